/*
 * Runs the writers over damaged and ordinary PDF files to see that they neither crash nor throw.
 * WriteEverything loads a file, builds changes from its pages, and passes them through the
 * incremental and full rewrites and then through the object copier into a new document. The output
 * is not compared with anything: a test passes when each call returns. One test damages two small
 * files in a repeatable way, the other reads the PDF fixtures on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfRewriter.h"
#include "WriteTestFiles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;

namespace {

// Every writer over one (possibly broken) document. Only loading may fail.
void WriteEverything(const Bytes& file) {
    PdfDocument doc(file);
    try {
        // A file that can't be loaded ends the check without a failure. The writer calls stay
        // outside the try block, so an exception from one of them fails the test.
        doc.Load();
    } catch (const std::exception&) {
        return;
    }
    std::vector<StreamModification> mods;
    for (const PdfPage& page : doc.Pages) {
        StreamModification m;
        m.PageRef = MakeObj<PdfRef>(page.Ref);
        m.PageDict = page.Dict;
        m.Data = ToBytes("q Q");
        mods.push_back(m);
        if (auto ref = doc.GetPageContentRef(page)) {
            StreamModification r;
            r.StreamRef = MakeObj<PdfRef>(*ref);
            r.Data = ToBytes("Q q");
            // When the reference leads to something other than a stream, PreviousDict stays unset
            // and the writers get the record that way.
            if (auto s = As<PdfStream>(doc.ResolveObject(*ref))) r.PreviousDict = s->Dict;
            mods.push_back(r);
        }
    }
    ObjectModification added;
    // In the handmade inputs 3 is the page itself, so this object competes with the page's own
    // record for one number.
    added.ObjectNumber = 3;
    added.Object = MakeObj<PdfInt>(1);
    PdfRewriter::WriteIncrementalWithObjectMods(doc, mods, {added});
    PdfRewriter::WriteFullWithObjectMods(doc, mods, {added});
    PdfRewriter::WriteFull(doc, mods);

    PdfDocumentWriter writer(doc.Version);
    PdfObjectCopier copier(doc, writer);
    for (const PdfPage& page : doc.Pages) copier.CopyObject(page.Dict);
    // Copies by number whatever the pages did or didn't reach, with generation 0 even where the
    // entry has another.
    for (const auto& entry : doc.Xref()) copier.CopyReference(PdfRef(entry.first, 0));
    auto trailer = MakeObj<PdfDict>();
    for (const auto& [key, value] : doc.Trailer()->Entries) trailer->Set(key, value);
    writer.Finish(trailer);
}

}  // namespace

TEST(WriteMutation, BrokenInputsNeverCrashTheWriters) {
    std::vector<Obj> objects = OnePageObjects();
    // Object 6 names itself as both kid and parent, so code that follows references meets a loop.
    objects.push_back({6, "<< /Kids [6 0 R 2 0 R] /Parent 6 0 R >>"});
    const std::string inputs[] = {
        ClassicPdf(objects, "/Root 1 0 R /Info 5 0 R"),
        XrefStreamPdf({objects[0], objects[3]}, {objects[1], objects[2], objects[4], objects[5]}, 7,
                      "/Root 1 0 R"),
    };
    uint64_t state = 12345;
    // The state wraps at 64 bits. The shift keeps the upper 31 bits, as the low bits of such a
    // generator repeat after short periods.
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    };
    for (const std::string& input : inputs) {
        WriteEverything(ToBytes(input));
        for (int i = 0; i < 300; ++i) {
            Bytes file = ToBytes(input);
            const uint32_t kind = next() % 4;
            if (kind == 0) {
                // Cuts the file to between 0 and size - 1 bytes, so it may end up empty.
                file.resize(next() % file.size());
            } else {
                const int flips = 1 + static_cast<int>(next() % 4);
                for (int f = 0; f < flips; ++f) {
                    const size_t at = next() % file.size();
                    // Kind 1 writes a random byte, 2 a zero digit and 3 a space. A digit or space
                    // often leaves text that still parses but with other numbers, which gets
                    // damage past loading and into the writers.
                    file[at] = kind == 1 ? static_cast<uint8_t>(next()) : kind == 2 ? '0' : ' ';
                }
            }
            SCOPED_TRACE("mutation " + Numbers::FormatInt(i));
            WriteEverything(file);
        }
    }
}

TEST(WriteMutation, EveryFixtureOfTheCorpus) {
    const std::string dir = Testing::SourcePath("tests/fixtures/core");
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no fixture corpus";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes the runs comparable.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        WriteEverything(Testing::ReadFile(file));
    }
}
