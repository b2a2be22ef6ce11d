/*
 * Checks that writing a document to a path gives exactly the bytes that writing it into memory
 * gives, and that a write that fails or is dropped leaves nothing behind. The layout test loads a
 * source of several megabytes afresh for each write and compares both results. The document
 * writer, which takes objects one by one, and the output file class, whose content appears at a
 * regular path only with Commit, are then tested directly. Folder listings reveal leftover
 * temporary files, so the tests that use them need a folder that starts out empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfOutput.h"
#include "core/write/PdfWriter.h"
#include "WriteTestFiles.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;

namespace {

// Bytes that do not repeat in short runs, so a misplaced piece shows.
std::string Noise(size_t size, uint32_t seed) {
    // A linear congruential generator on unsigned 32-bit arithmetic, where overflow wraps by
    // definition. The letter is taken from the top byte because the low bits of such a generator
    // repeat after very few steps. Equal size and seed give equal text.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = static_cast<char>('a' + (seed >> 24) % 26);
    }
    return s;
}

// A one-page document with enough objects and data that an output passes
// the flush size several times: many small streams, one stream larger than
// the buffer, and a page content stream.
std::string LargeDocument() {
    std::vector<Obj> objects = OnePageObjects();
    // The page body is replaced as a whole so that its resources name object 6. The index is a
    // position in the list, not an object number, so this relies on the page being the third
    // entry.
    objects[2].body =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Big 6 0 R >> >> /Contents 4 0 R >>";
    objects.push_back({6, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", Noise(3 << 20, 6))});
    // Objects 7 to 39 hold from 46,979 to 78,883 bytes each, about two million together. The
    // uneven sizes make streams meet the end of the buffer at varying points.
    for (int32_t n = 7; n < 40; ++n)
        objects.push_back({n, StreamBody("/Kind /Filler", Noise(40000 + n * 997, static_cast<uint32_t>(n)))});
    return ClassicPdf(objects, "/Root 1 0 R");
}

std::string ReadText(const std::string& path) { return ToText(FileIO::ReadAllBytes(path)); }

// Names in a folder other than the expected ones (temporary files left).
std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting lets callers compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Object 4 is the page's content stream. With IsEncoded set the data goes out as given, and the
// empty dictionary means that no filter is named for it.
StreamModification ReplaceContent(const std::string& content) {
    StreamModification m;
    m.StreamRef = MakeObj<PdfRef>(4, 0);
    m.PreviousDict = MakeObj<PdfDict>();
    m.Data = ToBytes(content);
    m.IsEncoded = true;
    return m;
}

}  // namespace

// Every layout writes the same bytes to a file as into memory, also where
// the output runs past the buffer many times and one stream is larger than
// it.
TEST(WriteFileOutput, FileMatchesMemoryForEveryLayout) {
    const std::string source = LargeDocument();
    const std::string dir = Testing::TempDir();
    const std::vector<StreamModification> streams{ReplaceContent("BT /F1 9 Tf (New) Tj ET")};
    const std::vector<StreamModification> none;
    std::vector<ObjectModification> objects(1);
    // The source ends at object 39, so number 40 adds an object and does not replace one.
    objects[0].ObjectNumber = 40;
    objects[0].Object = MakeObj<PdfStream>(MakeObj<PdfDict>(), ToBytes(Noise(700000, 80)));

    struct Case {
        const char* label;
        // A function, not a finished value: each case asks for its options twice, once per write,
        // so neither write works with options the other has used.
        std::function<PdfWriteOptions()> options;
    };
    const std::vector<Case> cases = {
        {"incremental, streams", [&] { return PdfWriteOptions::Incremental(streams); }},
        {"incremental, streams and objects", [&] { return PdfWriteOptions::Incremental(streams, objects); }},
        {"incremental, no changes", [&] { return PdfWriteOptions::Incremental(none); }},
        {"full, streams", [&] { return PdfWriteOptions::Full(streams); }},
        {"full, streams and objects", [&] { return PdfWriteOptions::Full(streams, objects); }},
        {"full, no changes", [&] { return PdfWriteOptions::Full(none); }},
        {"keep numbers",
         [] {
             PdfWriteOptions o;
             o.Layout = PdfWriteLayout::KeepNumbers;
             o.Trailer = MakeObj<PdfDict>();
             o.Trailer->Set("Root", MakeObj<PdfRef>(1, 0));
             return o;
         }},
        {"renumbered",
         [] {
             PdfWriteOptions o;
             o.Layout = PdfWriteLayout::Renumbered;
             o.Version = "1.6";
             return o;
         }},
        {"built",
         [] {
             PdfWriteOptions o;
             o.Layout = PdfWriteLayout::Built;
             o.Build = [](PdfDocumentWriter& w) {
                 // Thirty streams of 90,000 bytes make 2.7 million before compression. Evenly
                 // mixed letters carry about 4.7 bits each, so more than half of that remains
                 // after it. The last argument alternates so that both of its values are run.
                 for (int i = 0; i < 30; ++i)
                     w.WriteFlateStream(w.NextObjectNumber++, MakeObj<PdfDict>(), ToBytes(Noise(90000, i)), i % 2 == 0);
                 auto trailer = MakeObj<PdfDict>();
                 trailer->Set("Info", MakeObj<PdfRef>(1, 0));
                 return trailer;
             };
             return o;
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto inMemory = LoadPdf(source);
        const std::string expected = ToText(PdfWriter::Write(*inMemory, cases[i].options()));
        // Without this check a case whose output fits the buffer would pass without ever testing a
        // flush in mid-write.
        ASSERT_GT(expected.size(), 2 * PdfOutput::kFlushSize) << cases[i].label;

        auto toFile = LoadPdf(source);
        const std::string path = dir + "/out" + std::to_string(i) + ".pdf";
        PdfWriter::WriteFile(path, *toFile, cases[i].options());
        const std::string written = ReadText(path);
        EXPECT_EQ(written.size(), expected.size()) << cases[i].label;
        // Compared as a plain condition, so a mismatch does not print two strings of several
        // megabytes; the size check before it gives the first hint.
        EXPECT_TRUE(written == expected) << cases[i].label;
    }
    EXPECT_EQ(FolderEntries(dir).size(), cases.size()) << "no temporary file is left";
}

TEST(WriteFileOutput, DocumentWriterToFile) {
    const std::string dir = Testing::TempDir();
    // Both writers get the same calls, so a difference can only come from the destination. Setting
    // the counter to 45 after object 39 leaves 40 to 44 unwritten, which puts a gap in the
    // numbering.
    auto fill = [](PdfDocumentWriter& w) {
        w.WriteObject(1, MakeObj<PdfInt>(5));
        for (int32_t n = 2; n < 40; ++n) w.WriteStream(n, MakeObj<PdfDict>(), ToBytes(Noise(n * 20000, n)));
        w.NextObjectNumber = 45;
        return w.Finish(nullptr);
    };
    PdfDocumentWriter memory("1.7");
    const Bytes expected = fill(memory);
    PdfDocumentWriter file("1.7", dir + "/w.pdf");
    EXPECT_TRUE(fill(file).empty()) << "nothing returned when writing to a file";
    // The writer is still in scope here, so Finish itself has to complete the file; the destructor
    // has not run yet.
    EXPECT_TRUE(FileIO::ReadAllBytes(dir + "/w.pdf") == expected);

    PdfDocumentWriter none("1.7", std::nullopt);
    none.WriteObject(1, MakeObj<PdfInt>(5));
    EXPECT_FALSE(none.Finish(nullptr).empty()) << "no path: into memory";
}

// A write that fails part way, after more than the buffer went to the file,
// leaves no file and an existing output as it was.
TEST(WriteFileOutput, FailureLeavesNothing) {
    const std::string dir = Testing::TempDir();
    auto failing = [] {
        PdfWriteOptions o;
        o.Layout = PdfWriteLayout::Built;
        // The return type must be spelled out: the body only throws, so it would be deduced as
        // void and not fit the callback.
        o.Build = [](PdfDocumentWriter& w) -> std::shared_ptr<PdfDict> {
            for (int i = 0; i < 8; ++i) w.WriteStream(w.NextObjectNumber++, MakeObj<PdfDict>(), ToBytes(Noise(1 << 20, i)));
            throw std::runtime_error("stopped");
        };
        return o;
    };
    auto doc = LoadPdf(ClassicPdf(OnePageObjects(), "/Root 1 0 R"));

    EXPECT_THROW(PdfWriter::WriteFile(dir + "/new.pdf", *doc, failing()), std::runtime_error);
    EXPECT_TRUE(FolderEntries(dir).empty()) << "neither the output nor a temporary file";

    // Second round, with a file already at the path: it must keep its content, so the new bytes
    // may not be written over it before the write has succeeded.
    FileIO::WriteAllBytes(dir + "/old.pdf", std::string_view("old"));
    EXPECT_THROW(PdfWriter::WriteFile(dir + "/old.pdf", *doc, failing()), std::runtime_error);
    EXPECT_EQ(ReadText(dir + "/old.pdf"), "old");
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"old.pdf"});
}

TEST(WriteFileOutput, OutputFileRules) {
    const std::string dir = Testing::TempDir();
    const Bytes part = ToBytes("%PDF-1.4\n");
    {
        // The output appears whole at Commit, not before.
        FileIO::OutputFile file(dir + "/a.pdf");
        file.Write(part);
        file.Write(part);
        EXPECT_FALSE(FileIO::FileExists(dir + "/a.pdf"));
        file.Commit();
        EXPECT_EQ(ReadText(dir + "/a.pdf"), "%PDF-1.4\n%PDF-1.4\n");
        // Commit ends the use of the object; a later Write raises and leaves the finished file
        // alone.
        EXPECT_THROW(file.Write(part), InvalidOperationException);
    }
    {
        // Not committed: nothing is left.
        FileIO::OutputFile file(dir + "/b.pdf");
        file.Write(part);
    }
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"a.pdf"});

    // An output written in place (here: its folder is missing) is held to
    // Commit, which raises what WriteAllBytes raises.
    const std::string missing = dir + "/no/such/x.pdf";
    FileIO::OutputFile late(missing);
    // The reference error comes from a direct write to the same path, so the test does not depend
    // on the wording of the message.
    const std::string expected = Testing::ErrorOf([&] { FileIO::WriteAllBytes(missing, part); });
    // ErrorOf gives "no error" when nothing is raised. Ruling that out here keeps the comparison
    // at Commit from passing with two successes.
    EXPECT_NE(expected, "no error");
    EXPECT_EQ(Testing::ErrorOf([&] { late.Write(part); }), "no error");
    EXPECT_EQ(Testing::ErrorOf([&] { late.Commit(); }), expected);
    FileIO::OutputFile noPath("");
    EXPECT_THROW(noPath.Commit(), ArgumentException);

    // An output that is not a regular file is written in place.
    FileIO::OutputFile device("/dev/null");
    device.Write(part);
    device.Commit();
}
