#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/PdfWriter.h"
#include "WriteTestFiles.h"
#include "support/ObjectBuilders.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;

namespace {

using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Name;

// A page object with a new content stream.
StreamModification PageRecord(int32_t page, const std::string& data) {
    StreamModification m;
    m.PageRef = MakeObj<PdfRef>(page, 0);
    m.PageDict = Dict({{"Type", Name("Page")}, {"Parent", MakeObj<PdfRef>(2, 0)}});
    m.Data = ToBytes(data);
    return m;
}

StreamModification StreamRecord(int32_t number, const std::string& data) {
    StreamModification m;
    m.StreamRef = MakeObj<PdfRef>(number, 0);
    m.PreviousDict = Dict({{"Length", MakeObj<PdfInt>(3)}});
    m.Data = ToBytes(data);
    return m;
}

ObjectModification Added(int32_t number) {
    ObjectModification m;
    m.ObjectNumber = number;
    m.Object = Dict({{"Type", Name("Font")}, {"BaseFont", Name("Helvetica")}});
    return m;
}

// An object whose text is about `size` bytes long.
ObjectModification Long(int32_t number, size_t size) {
    ObjectModification m;
    m.ObjectNumber = number;
    m.Object = Dict({{"Type", Name("Page")}, {"Note", MakeObj<PdfStr>(std::string(size, 'n'))}});
    return m;
}

std::string ThreePages() {
    return ClassicPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>"},
                       {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
                       {4, "<< /Type /Page /Parent 2 0 R >>"},
                       {5, StreamBody("", "BT ET")},
                       {6, "<< /Type /Page /Parent 2 0 R >>"}},
                      "/Root 1 0 R");
}

std::string ThreePagesXrefStream() {
    return XrefStreamPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
                          {4, "<< /Type /Page /Parent 2 0 R >>"},
                          {5, StreamBody("", "BT ET")}},
                         {}, 0, "/Root 1 0 R");
}

// Two objects a record, the pages written again and again: the list of
// written objects outgrows the writer's chunks, with equal numbers in
// several of them.
std::vector<StreamModification> ManyPageRecords() {
    std::vector<StreamModification> records;
    for (int i = 0; i < 5000; ++i) records.push_back(PageRecord(i % 3 == 0 ? 6 : 4, i % 2 ? "0 g" : "1 g"));
    return records;
}

// Objects kept for the end, more than a chunk of the written list.
std::vector<ObjectModification> ManyLaterObjects() {
    std::vector<ObjectModification> later;
    for (int i = 0; i < 3000; ++i) later.push_back(i % 500 == 0 ? Long(7 + i, 70000) : Added(7 + i));
    return later;
}

}  // namespace

// Records handed over one by one give the file the whole write gives for
// the same records, into memory and into a file.
TEST(WriteUpdateWriter, StreamedUpdateIsTheWholeWrite) {
    const std::string classic = ThreePages();
    const std::string xrefStream = ThreePagesXrefStream();
    struct Case {
        const char* label;
        std::string input;
        std::vector<StreamModification> records;
        std::vector<ObjectModification> objects;
        // Handed over with the records, written after the objects.
        std::vector<ObjectModification> later = {};
    } cases[] = {
        {"new page content, objects numbered first", classic,
         {PageRecord(4, "1 0 0 rg"), PageRecord(6, "0 g")}, {Added(7), Added(8)}},
        {"replaced stream and new content", classic, {StreamRecord(5, "q Q"), PageRecord(4, "0 g")}, {Added(7)}},
        {"a page without an object of its own is skipped", classic,
         {PageRecord(0, "0 g"), PageRecord(6, "0 g")}, {}},
        {"objects only", classic, {}, {Added(7)}},
        {"input without a final line feed", classic.substr(0, classic.size() - 1), {PageRecord(4, "0 g")},
         {Added(7)}},
        {"cross-reference stream", xrefStream, {PageRecord(4, "0 g"), StreamRecord(5, "q Q")},
         {Added(7)}},
        {"nothing changed", classic, {}, {}},
        {"page objects kept for the end", classic, {StreamRecord(5, "q Q")}, {Added(7)}, {Added(3), Added(4)}},
        {"later objects only", classic, {}, {}, {Added(4)}},
        {"later objects past the part kept in memory", classic, {StreamRecord(5, "q Q")}, {},
         {Long(3, 200000), Long(4, 100000), Long(6, 300000), Added(1)}},
        {"more objects than a chunk of the written list", classic, ManyPageRecords(), {Added(7)}},
        {"more objects than a chunk, cross-reference stream", xrefStream, ManyPageRecords(), {Added(7)}},
        {"more later objects than a chunk", classic, {StreamRecord(5, "q Q")}, {}, ManyLaterObjects()},
        {"more later objects than a chunk, cross-reference stream", xrefStream, {StreamRecord(5, "q Q")}, {},
         ManyLaterObjects()},
    };
    const std::string path = Testing::TempDir() + "/streamed-update.pdf";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto expectedDoc = LoadPdf(c.input);
        std::vector<ObjectModification> all = c.objects;
        all.insert(all.end(), c.later.begin(), c.later.end());
        const Bytes expected = PdfWriter::Write(*expectedDoc, PdfWriteOptions::Incremental(c.records, all));
        for (const bool toFile : {false, true}) {
            auto doc = LoadPdf(c.input);
            PdfUpdateWriter writer(*doc, toFile ? std::optional<std::string>(path) : std::nullopt);
            for (const ObjectModification& mod : c.objects) writer.Cover(mod.ObjectNumber);
            for (const StreamModification& mod : c.records) writer.Add(mod);
            for (const ObjectModification& mod : c.later) writer.AddLater(mod);
            ASSERT_TRUE(writer.Finish(c.objects)) << "case " << i << " " << c.label;
            EXPECT_EQ(toFile ? Testing::ReadFile(path) : writer.TakeBytes(), expected)
                << "case " << i << " " << c.label << (toFile ? " (file)" : " (memory)");
        }
    }
}

// An object numbered among the new content (its number known only after
// the first page was written) cannot be written the way the whole write
// numbers it: Finish writes nothing and asks for the work to be done again,
// and the records held by Holding give the whole write.
TEST(WriteUpdateWriter, LateNumberAsksForHolding) {
    const std::string input = ThreePages();
    const std::string path = Testing::TempDir() + "/late-number.pdf";
    FileIO::DeleteFile(path);
    const std::vector<StreamModification> records{PageRecord(4, "0 g"), PageRecord(6, "0 g")};
    const std::vector<ObjectModification> objects{Added(7)};
    {
        auto doc = LoadPdf(input);
        PdfUpdateWriter writer(*doc, path);
        for (const StreamModification& mod : records) writer.Add(mod);
        EXPECT_FALSE(writer.Finish(objects));
    }
    EXPECT_FALSE(FileIO::FileExists(path));

    auto expectedDoc = LoadPdf(input);
    const Bytes expected = PdfWriter::Write(*expectedDoc, PdfWriteOptions::Incremental(records, objects));
    auto doc = LoadPdf(input);
    PdfUpdateWriter writer(*doc, path, PdfUpdateWriter::Mode::Holding);
    for (const StreamModification& mod : records) writer.Add(mod);
    ASSERT_TRUE(writer.Finish(objects));
    EXPECT_EQ(Testing::ReadFile(path), expected);
}

// The output's own error (a folder that is not there) comes at Finish, after
// every record was handed over, as it does when the update is written after
// the work.
TEST(WriteUpdateWriter, OutputErrorAtFinish) {
    auto doc = LoadPdf(ThreePages());
    PdfUpdateWriter writer(*doc, Testing::TempDir() + "/no-such-folder/out.pdf");
    EXPECT_NO_THROW(writer.Add(PageRecord(4, "0 g")));
    EXPECT_NO_THROW(writer.Add(PageRecord(6, "0 g")));
    EXPECT_THROW(writer.Finish({}), DirectoryNotFoundException);
}
