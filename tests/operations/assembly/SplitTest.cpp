/*
 * Splits PDFs into one-page files or extracts chosen pages, then loads the resulting bytes again
 * and checks the parsed objects. Inputs are written as object text through AssemblySource or
 * PdfBuilder, or come from fixtures, and the expected numbers, key orders and texts follow from
 * that source. The calls ending in Core work on bytes in memory, while the calls that take a path
 * are used for the error messages and for the files written to disk. The last test ties the two
 * together: what SplitPagesToFiles writes must equal, byte for byte, what SplitPagesCore returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "operations/assembly/PdfSplitter.h"
#include "operations/assembly/AssemblyTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::AssemblyTesting;

namespace {

// The decoded content of page n (1-based) of a new file.
std::string SplitPageContent(PdfDocument& doc, int n) {
    // Page 0 would wrap to a huge index here, which at() answers with an exception rather than a
    // wrong page.
    const Bytes content = doc.GetPageContent(doc.Pages.at(static_cast<size_t>(n - 1)));
    return std::string(content.begin(), content.end());
}

// The title is an indirect object, so a copy of /Info is complete only if object 81 comes along
// with object 80. Version 1.3 makes it visible in the output header that the version was taken
// from the input.
AssemblySource ThreePagesWithInfo() {
    AssemblySource file;
    file.pages = 3;
    file.version = "1.3";
    file.trailerExtra = "/Info 80 0 R";
    file.objects = {{80, "<< /Title 81 0 R /Producer (old) /CreationDate (D:2000) >>"}, {81, "(Three)"}};
    return file;
}

}  // namespace

TEST(OperationsAssemblySplit, OnePageFilesWithoutInfo) {
    const std::vector<Bytes> files = PdfSplitter::SplitPagesCore(ThreePagesWithInfo().Build());
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) {
        // Nine bytes are the eight characters of "%PDF-1.3" and the line break after them.
        EXPECT_EQ(std::string(files[i].begin(), files[i].begin() + 9), "%PDF-1.3\n") << i;
        auto doc = LoadAssembled(files[i]);
        ASSERT_EQ(doc->PageCount(), 1) << i;
        // The page's own text shows which source page landed in which file: files[0] must hold
        // "Page 1".
        EXPECT_EQ(SplitPageContent(*doc, 1), "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(i + 1) + ") Tj ET");
        // Splitting drops /Info although the source has one; extraction, tested below, keeps it.
        EXPECT_EQ(DictKeys(*doc->Trailer()), "Size Root") << i;
        // The new file is numbered afresh: 1 is the catalog, 2 the page tree root and 3 the page,
        // whatever number the page had in the source.
        EXPECT_EQ(doc->Trailer()->GetRef("Root")->ObjectNumber, 1);
        EXPECT_EQ(DictKeys(*doc->GetCatalog()), "Type Pages");
        EXPECT_EQ(doc->GetCatalog()->GetRef("Pages")->ObjectNumber, 2);
        EXPECT_EQ(doc->Pages[0].Ref.ObjectNumber, 3);
        EXPECT_EQ(CountPageObjects(*doc), 1);
    }
    // A document without pages splits into an empty list and raises nothing, whereas extracting
    // with an empty list of page numbers is an error.
    AssemblySource empty;
    empty.pages = 0;
    EXPECT_TRUE(PdfSplitter::SplitPagesCore(empty.Build()).empty());
}

TEST(OperationsAssemblySplit, ExtractInGivenOrderWithInfo) {
    // The list gives the order of the output, not just a selection: {3, 1} puts source page 3
    // first, and nothing sorts it.
    auto doc = LoadAssembled(PdfSplitter::ExtractPagesCore(ThreePagesWithInfo().Build(), {3, 1}));
    ASSERT_EQ(doc->PageCount(), 2);
    EXPECT_EQ(SplitPageContent(*doc, 1), "BT /F1 12 Tf 20 100 Td (Page 3) Tj ET");
    EXPECT_EQ(SplitPageContent(*doc, 2), "BT /F1 12 Tf 20 100 Td (Page 1) Tj ET");
    auto info = doc->GetInfo();
    ASSERT_TRUE(info);
    // Entries kept (the dates too), the producer replaced in its place, the
    // indirect title an object of the new file.
    EXPECT_EQ(DictKeys(*info), "Title Producer CreationDate");
    EXPECT_EQ(As<PdfStr>(info->Get("Producer"))->Value, "Vorn.Pagewright");
    // The title is still a reference in the new /Info, so it has to be resolved before its text
    // can be read; the producer is a direct string.
    EXPECT_EQ(As<PdfStr>(doc->Resolve(info->Get("Title")))->Value, "Three");

    // A page taken twice: two page objects sharing one content stream.
    auto twice = LoadAssembled(PdfSplitter::ExtractPagesCore(ThreePagesWithInfo().Build(), {2, 2}));
    ASSERT_EQ(twice->PageCount(), 2);
    EXPECT_NE(twice->Pages[0].Ref.ObjectNumber, twice->Pages[1].Ref.ObjectNumber);
    EXPECT_EQ(twice->Pages[0].Dict->GetRef("Contents")->ObjectNumber,
              twice->Pages[1].Dict->GetRef("Contents")->ObjectNumber);
}

TEST(OperationsAssemblySplit, Errors) {
    const Bytes three = ThreePagesWithInfo().Build();
    const std::string path = WriteAssemblyTemp(three, "three.pdf");
    const std::string encrypted = AssemblyCoreFixture("qpdf_encrypted_rc4.pdf");
    // Each row pairs a call with the full text of its error, exception name included. The lambdas
    // hold path and encrypted by reference, so both must outlive the table. {1, 4} shows that one
    // good number does not excuse a bad one, and the row with both an empty path and an empty list
    // shows that the path is checked first.
    struct Case {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { PdfSplitter::ExtractPages(path, {0}); },
         "ArgumentOutOfRangeException: Page number 0 is out of range. Document has 3 pages. (Parameter 'pageNumbers')"},
        {[&] { PdfSplitter::ExtractPages(path, {1, 4}); },
         "ArgumentOutOfRangeException: Page number 4 is out of range. Document has 3 pages. (Parameter 'pageNumbers')"},
        {[&] { PdfSplitter::ExtractPages(path, {}); },
         "ArgumentException: At least one page number is required. (Parameter 'pageNumbers')"},
        {[&] { PdfSplitter::ExtractPages("", {}); }, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {[&] { PdfSplitter::SplitPages(""); }, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {[&] { PdfSplitter::SplitPages(encrypted); },
         "NotSupportedException: Cannot split encrypted PDF files. Remove password protection first."},
        {[&] { PdfSplitter::ExtractPages(encrypted, {1}); },
         "NotSupportedException: Cannot extract pages from encrypted PDF files. Remove password protection first."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(AssemblyError(cases[i].call), cases[i].error) << "case " << i;

    // The default source has one page, so page 2 is the first number past the end. The Core call
    // must report it in the same words as the call that takes a path; the wording stays "1 pages"
    // for a single page.
    AssemblySource one;
    EXPECT_EQ(AssemblyError([&] { PdfSplitter::ExtractPagesCore(one.Build(), {2}); }),
              "ArgumentOutOfRangeException: Page number 2 is out of range. Document has 1 pages. (Parameter "
              "'pageNumbers')");
}

TEST(OperationsAssemblySplit, ReferencesToPagesNotTakenBecomeNull) {
    AssemblySource file;
    file.pages = 3;
    // Page 1 links to page 3 and page 2; page 3 links back to page 1.
    file.pageExtra = {"/Annots [<< /Subtype /Link /Rect [0 0 9 9] /Dest [5 0 R /Fit] >> 70 0 R]", "",
                      "/Annots [<< /Subtype /Link /Rect [0 0 9 9] /Dest [3 0 R /Fit] >>]"};
    // Object 70 reaches pages in two ways: its /Dest names page 2, and its action chain 71, 72
    // names page 2 and then page 3. A copier that followed these references blindly would pull
    // both pages into the output.
    file.objects = {{70, "<< /Subtype /Link /Rect [0 0 9 9] /Dest [4 0 R /Fit] /A 71 0 R >>"},
                    {71, "<< /S /GoTo /D [4 0 R /Fit] /Next [72 0 R] >>"},
                    {72, "<< /S /GoTo /D [5 0 R /Fit] >>"}};
    const Bytes source = file.Build();

    // Page 1 alone: both targets are gone, and so are plain copies of them;
    // the links that led there are left out.
    auto alone = LoadAssembled(PdfSplitter::ExtractPagesCore(source, {1}));
    // Only the page asked for is in the file, although its annotations lead to both of the others.
    EXPECT_EQ(CountPageObjects(*alone), 1);
    auto annots = As<PdfArray>(alone->Pages[0].Dict->Get("Annots"));
    ASSERT_TRUE(annots);
    // The /Annots entry itself stays and holds an empty array, so both the direct link and the
    // indirect one were removed from it.
    EXPECT_TRUE(annots->Items.empty());

    // Pages 1 and 3: the links between them name the written pages, in
    // both directions.
    auto both = LoadAssembled(PdfSplitter::ExtractPagesCore(source, {1, 3}));
    EXPECT_EQ(CountPageObjects(*both), 2);
    auto first = As<PdfDict>(both->Resolve(As<PdfArray>(both->Pages[0].Dict->Get("Annots"))->Items.at(0)));
    // The first item of a destination is its target page. It is compared with the number of the
    // written page, since source page 3 was object 5 and gets a new number in the output.
    EXPECT_EQ(As<PdfRef>(As<PdfArray>(first->Get("Dest"))->Items.at(0))->ObjectNumber, both->Pages[1].Ref.ObjectNumber);
    auto back = As<PdfDict>(both->Resolve(As<PdfArray>(both->Pages[1].Dict->Get("Annots"))->Items.at(0)));
    EXPECT_EQ(As<PdfRef>(As<PdfArray>(back->Get("Dest"))->Items.at(0))->ObjectNumber, both->Pages[0].Ref.ObjectNumber);
}

TEST(OperationsAssemblySplit, InheritedAttributesAndVersion) {
    auto source = LoadAssembled(ReadFile(AssemblyFixture("hand_tree.pdf")));
    // WriteSinglePage works on a document that is already loaded, and the page passed must be one
    // of that document's own. Pages[2] is the third page of the fixture.
    const Bytes bytes = PdfSplitter::WriteSinglePage(*source, source->Pages[2]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "%PDF-1.3\n");
    auto doc = LoadAssembled(bytes);
    const PdfDict& page = *doc->Pages.at(0).Dict;
    // A page taken out of its tree loses whatever its former parents supplied, so MediaBox,
    // Resources and Rotate must stand in the page's own dictionary. The list also fixes their
    // order, with Parent last.
    EXPECT_EQ(DictKeys(page), "Type Contents MediaBox Resources Rotate Parent");
    EXPECT_EQ(page.Get("MediaBox")->ToPdfString(), "[0 0 300 400]");
}

namespace {

// Three pages, each drawing an image of its own of 2 MiB of unfiltered
// bytes: the files they split into hold more than the splitter keeps in
// memory.
Bytes ThreeLargeImagePages() {
    // For i from 0 to 2, page 3 + i draws image 20 + i through content stream 10 + i, so no two
    // pages share an object that a split could leave out or mix up.
    PdfBuilder b("%PDF-1.4\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const int32_t side = 1024;
    // The seed is fixed, so every run builds the same file, and it carries on from one image to
    // the next, so the three images differ.
    uint32_t seed = 7;
    for (int i = 0; i < 3; ++i) {
        b.Object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im " +
                            std::to_string(20 + i) + " 0 R >> >> /Contents " + std::to_string(10 + i) + " 0 R >>");
        b.Stream(10 + i, "", "q 200 0 0 200 0 0 cm /Im Do Q");
        // 1024 * 1024 * 2 is 2,097,152 bytes, which matches the image declared below: 1024 by 2048
        // samples of one 8-bit gray component each.
        std::string samples(static_cast<size_t>(side) * side * 2, '\0');
        for (char& c : samples) {
            // A linear congruential step; unsigned overflow wraps by definition. The top byte is
            // used because the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        b.Stream(20 + i, "/Type /XObject /Subtype /Image /Width 1024 /Height 2048 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                 samples);
    }
    return b.FinishClassic("/Root 1 0 R");
}

}  // namespace

// The files written are the files SplitPages makes, whether they were held
// in memory or in the scratch file; a refusal of the names is raised.
TEST(OperationsAssemblySplit, FilesWrittenAsSplitPagesMakesThem) {
    const struct {
        const char* label;
        Bytes input;
        bool spilled;
    } cases[] = {
        {"small files held in memory", ThreePagesWithInfo().Build(), false},
        {"large files held in the scratch file", ThreeLargeImagePages(), true},
    };
    for (const auto& c : cases) {
        const std::vector<Bytes> expected = PdfSplitter::SplitPagesCore(c.input);
        ASSERT_EQ(expected.size(), 3u) << c.label;
        size_t total = 0;
        for (const Bytes& file : expected) total += file.size();
        // Guards the premise of each case: should the limit be raised above the size of the large
        // files, this fails instead of letting both cases run through memory unnoticed.
        EXPECT_EQ(total > PdfSplitter::kHeldFileBytes, c.spilled) << c.label;

        const std::string folder = TempDir();
        const std::string input = WriteAssemblyTemp(c.input, "input.pdf");
        // Starts at zero so that a callback that is never called shows up in the check for 3
        // below.
        size_t named = 0;
        // The callback is told how many files there will be and returns one path for each, in page
        // order. Its names count from 0, so page0.pdf holds page 1.
        const std::vector<std::string> paths = PdfSplitter::SplitPagesToFiles(input, [&](size_t count) {
            named = count;
            std::vector<std::string> names;
            for (size_t i = 0; i < count; ++i) names.push_back(folder + "/page" + std::to_string(i) + ".pdf");
            return names;
        });
        EXPECT_EQ(named, 3u) << c.label;
        ASSERT_EQ(paths.size(), 3u) << c.label;
        for (size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(ReadFile(paths[i]) == expected[i]) << c.label << " " << i;

        EXPECT_THROW(PdfSplitter::SplitPagesToFiles(input,
                                                    [](size_t) -> std::vector<std::string> {
                                                        // The return type is spelled out above because a
                                                        // body that only throws would deduce void and not
                                                        // fit the callback. The exception must reach the
                                                        // caller with its type unchanged, in the memory case
                                                        // and in the scratch file case.
                                                        throw IOException("refused");
                                                    }),
                     IOException)
            << c.label;
    }
}
