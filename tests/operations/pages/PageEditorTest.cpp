/*
 * Checks page rotation, cropping, reordering, deletion and blank page insertion against small PDFs
 * built in memory. PageOperations is tested on a loaded PdfDocument: rotating and cropping hand
 * back a list of modified objects, while reordering and deleting hand back the bytes of a new
 * file. PdfPageEditor is tested on top of that with paths or bytes, which adds file errors,
 * encryption, option handling and the written output. Results are turned into short strings and
 * compared exactly, so entry order, number format and object numbers are all part of what is
 * expected. Many of those strings follow from the objects in EditFile, so a change there means
 * recalculating them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfRewriter.h"
#include "operations/pages/PageOperations.h"
#include "operations/pages/PdfPageEditor.h"
#include "support/OutcomeText.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace page_editor_test {

// Four pages: 1 without /Rotate, 2 with its own /Rotate 270, 3 under a
// middle node with /Rotate 90, 4 with a real /Rotate 90.0. Each page shows
// "P<n>"; the Info dictionary (optional) is object 20.
Bytes EditFile(const std::string& info = "") {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The leaves in order are objects 3, 4, 5 and 6, so page n is object n + 2. Object 9 is a
    // node, not a page, and /Count 4 includes the page below it. /MediaBox stands only here, so a
    // page has one only by inheritance.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 300] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Rotate 270 /Contents 10 0 R >>");
    b.Object(5, "<< /Type /Page /Parent 9 0 R /Contents 10 0 R >>");
    b.Object(6, "<< /Type /Page /Parent 2 0 R /Rotate 90.0 /Contents 10 0 R >>");
    b.Object(9, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate 90 >>");
    b.Stream(10, "", "BT ET");
    // Without info the trailer names no /Info at all, which the layout test relies on. Object 21
    // exists so that Info values can refer to it indirectly.
    if (!info.empty()) {
        b.Object(20, info);
        b.Object(21, "(Indirect value)");
    }
    return b.FinishClassic(info.empty() ? "/Root 1 0 R" : "/Root 1 0 R /Info 20 0 R");
}

std::unique_ptr<PdfDocument> Load(const Bytes& bytes) {
    // Construction and loading are separate steps; the tests read Pages and PageCount only after
    // Load has run.
    auto doc = std::make_unique<PdfDocument>(bytes);
    doc->Load();
    return doc;
}

// Line feeds as spaces, none before ">>" (dictionaries put one entry on a
// line).
std::string Flat(const std::string& text) {
    std::string out;
    // "/Count 4\n>>" becomes "/Count 4>>", while "/Page\n/Parent" becomes "/Page /Parent". For a
    // line feed in the last position compare starts at text.size(), which std::string permits; the
    // empty rest differs from ">>", so a space is added.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') out += text[i];
        else if (text.compare(i + 1, 2, ">>") != 0) out += ' ';
    }
    return out;
}

// "number:text" of each modification, joined by "|".
std::string Mods(const std::vector<ObjectModification>& mods) {
    std::string out;
    // The list's own order is kept, so comparing this string also checks the order in which the
    // modifications are returned.
    for (const ObjectModification& m : mods)
        out += (out.empty() ? "" : "|") + std::to_string(m.ObjectNumber) + ":" + Flat(m.Object->ToPdfString());
    return out;
}

// The /Rotate of each modified page, joined by ",".
std::string Rotations(const std::vector<ObjectModification>& mods) {
    std::string out;
    // Each modified object must be a dictionary with its own /Rotate. That holds when every page
    // is an indirect object; a direct page comes back inside its parent node instead and needs
    // Mods.
    for (const ObjectModification& m : mods)
        out += (out.empty() ? "" : ",") + As<PdfDict>(m.Object)->Get("Rotate")->ToPdfString();
    return out;
}

std::string TempFile(const std::string& name, const Bytes& bytes) {
    std::string p = TempDir() + "/" + name;
    WriteFile(p, bytes);
    return p;
}

// Page count and "key=value" of one key of every page of a file.
std::string PageKey(const Bytes& file, const std::string& key) {
    auto doc = Load(file);
    std::string out = std::to_string(doc->PageCount());
    // Only the page's own dictionary is read, so an inherited value shows as "-". EditFile itself
    // would give "4 - 270 - 90.0" for /Rotate, although page 3 is turned by its node.
    for (const PdfPage& p : doc->Pages) {
        PdfObjPtr v = p.Dict->Get(key);
        out += " " + (v ? v->ToPdfString() : std::string("-"));
    }
    return out;
}

}  // namespace page_editor_test

using namespace page_editor_test;

TEST(PageEditorRotate, AddsToTheCurrentRotationInheritedOrOwn) {
    auto doc = Load(EditFile());
    // Each result is the current angle plus degrees, brought into 0 to 270. The current angles are
    // 0, 270, 90 and 0, so -90 gives 270, 180, 0 and 270, and 450 acts like 90: page 2 goes from
    // 270 to 360, which is 0.
    struct Case {
        int32_t degrees;
        std::string rotations;  // pages 1 to 4
    } cases[] = {
        // Page 3 inherits /Rotate 90 from its node; page 4's real /Rotate
        // is no integer and counts as 0.
        {90, "90,0,180,90"},
        {-90, "270,180,0,270"},
        {0, "0,270,90,0"},
        {450, "90,0,180,90"},
        {-720, "0,270,90,0"},
        {180, "180,90,270,180"},
    };
    // All rows run on the same loaded document, so they hold only as long as Rotate works on
    // clones. If it changed the cached pages, each row would start from the angles the row before
    // it left.
    for (const Case& c : cases) {
        // Starts at a value no count can have, so a call that leaves it unset fails the check
        // below.
        int32_t changed = -1;
        std::vector<ObjectModification> mods = PageOperations::Rotate(*doc, c.degrees, std::nullopt, &changed);
        EXPECT_EQ(Rotations(mods), c.rotations) << "for " << c.degrees;
        // The count is of the pages selected, not of angles that differ: with 0 degrees page 2
        // stays at 270 and is still counted.
        EXPECT_EQ(changed, 4) << "for " << c.degrees;
    }
    // The clone keeps the page's entries in their order, /Rotate replaced in
    // its place or appended; the cached page stays unchanged.
    std::vector<ObjectModification> mods = PageOperations::Rotate(*doc, 90, std::vector<int32_t>{2, 1});
    // The page list was {2, 1}, yet object 3 comes before object 4: modifications follow the page
    // order of the document, not the order of the list.
    EXPECT_EQ(Mods(mods),
              "3:<</Type /Page /Parent 2 0 R /Contents 10 0 R /Rotate 90>>|"
              "4:<</Type /Page /Parent 2 0 R /Rotate 0 /Contents 10 0 R>>");
    EXPECT_EQ(doc->Pages[1].Dict->Get("Rotate")->ToPdfString(), "270");
}

TEST(PageEditorRotate, AngleIsCheckedAfterTheFileIsOpened) {
    const std::string in = TempFile("in.pdf", EditFile());
    const std::string out = TempDir() + "/out.pdf";
    for (int32_t degrees : {45, -45, 91, 1}) {
        // A missing input is reported before the angle ...
        EXPECT_EQ(Outcome([&] {
                      // The comparison takes only the first 22 characters, a cut-off type name, so
                      // the wording of the message is left open.
                      PdfPageEditor::RotatePages("/nonexistent/in.pdf", out, degrees);
                      return std::string("no error");
                  }).substr(0, 22),
                  "DirectoryNotFoundExcep")
            << degrees;
        // ... and an angle that is not a multiple of 90 on a readable file changes nothing.
        EXPECT_EQ(Outcome([&] {
                      PdfPageEditor::RotatePages(in, out, degrees);
                      return std::string("no error");
                  }),
                  "ArgumentException: Rotation must be a multiple of 90 degrees. (Parameter 'degrees')")
            << degrees;
        EXPECT_FALSE(FileIO::FileExists(out)) << degrees;
    }
}

TEST(PageEditorRotate, PageRangeAndUnchangedOutput) {
    const Bytes input = EditFile();
    const std::string in = TempFile("in.pdf", input);
    const std::string out = TempDir() + "/out.pdf";

    PdfPageEditOptions only2;
    only2.PageRange = std::vector<int32_t>{2};
    EXPECT_EQ(PdfPageEditor::RotatePages(in, out, 90, only2).PagesModified, 1);
    Bytes rotated = ReadFile(out);
    // The size is asserted first because std::equal reads input.size() bytes from rotated.
    // Together the two checks show that the original bytes stay in front and the change is
    // appended after them.
    ASSERT_GT(rotated.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), rotated.begin()));
    // Page 2 goes from 270 to 360, written as 0. Pages 1, 3 and 4 are as before: page 3 still only
    // inherits its angle, and page 4 keeps the real number 90.0 as it was written.
    EXPECT_EQ(PageKey(rotated, "Rotate"), "4 - 0 - 90.0");

    // An empty range selects no page: the output is the input.
    PdfPageEditOptions none;
    none.PageRange = std::vector<int32_t>{};
    EXPECT_EQ(PdfPageEditor::RotatePages(in, out, 90, none).PagesModified, 0);
    // The path still holds the rotated file from above, so this also shows that an existing output
    // is replaced when no page is selected.
    EXPECT_EQ(ReadFile(out), input);
    EXPECT_EQ(PdfPageEditor::CropPages(in, out, PdfRect{0, 0, 10, 10}, none).PagesModified, 0);
    EXPECT_EQ(ReadFile(out), input);
    // Options without a range mean every page.
    EXPECT_EQ(PdfPageEditor::RotatePages(in, out, 0, PdfPageEditOptions{}).PagesModified, 4);
}

// A page list naming a page the document lacks is refused at its first such
// number, whatever the command, and nothing is written.
TEST(PageEditorPageLists, NumbersOutsideTheDocumentAreRefused) {
    const std::string in = TempFile("in.pdf", EditFile());
    const std::string out = TempDir() + "/refused.pdf";
    const std::string outside = "ArgumentOutOfRangeException: Page number ";
    const std::string tail = " is out of range. Document has 4 pages. (Parameter 'pageNumbers')";
    struct Case {
        const char* label;
        std::vector<int32_t> pages;
        std::string outcome;
    } cases[] = {
        {"past the end", {7}, outside + "7" + tail},
        {"zero after a good number", {2, 0}, outside + "0" + tail},
        {"negative", {-1, 9}, outside + "-1" + tail},
        {"last page", {4}, "ok"},
    };
    using Edit = std::function<void(const std::vector<int32_t>&)>;
    // The three commands take their page list in different ways, two through options and one as an
    // argument. Wrapping them in one signature lets every row run against each and expect the same
    // message.
    const std::pair<const char*, Edit> edits[] = {
        {"rotate", [&](const std::vector<int32_t>& pages) {
             PdfPageEditOptions options;
             options.PageRange = pages;
             PdfPageEditor::RotatePages(in, out, 90, options);
         }},
        {"crop", [&](const std::vector<int32_t>& pages) {
             PdfPageEditOptions options;
             options.PageRange = pages;
             PdfPageEditor::CropPages(in, out, PdfRect{0, 0, 10, 10}, options);
         }},
        {"delete", [&](const std::vector<int32_t>& pages) { PdfPageEditor::DeletePages(in, out, pages); }},
    };
    for (const auto& [name, editRow] : edits) {
        const Edit& edit = editRow;  // a lambda cannot capture a structured binding in clang 14
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ", " + c.label);
            // The "last page" row does write the file. Without this removal it would still be
            // there for the first row of the next command, which expects no output.
            FileIO::DeleteFile(out);
            EXPECT_EQ(Outcome([&] {
                          edit(c.pages);
                          return std::string("ok");
                      }),
                      c.outcome);
            EXPECT_EQ(FileIO::FileExists(out), c.outcome == "ok");
        }
    }
}

TEST(PageEditorRotate, DirectPageIsChangedThroughItsParent) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Pages 2 and 3 are written straight into /Kids and have no object number of their own, so the
    // only way to change them is to write a new version of object 2.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> "
                "<< /Type /Page /Parent 2 0 R /Rotate 90 >>] /Count 3 /MediaBox [0 0 20 20] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    auto doc = Load(b.FinishClassic("/Root 1 0 R"));
    ASSERT_EQ(doc->PageCount(), 3);
    int32_t changed = 0;
    std::vector<ObjectModification> mods = PageOperations::Rotate(*doc, 90, std::nullopt, &changed);
    // The count is three pages although only two objects are modified, since both direct pages are
    // changed within object 2.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(Mods(mods),
              "3:<</Type /Page /Parent 2 0 R /Rotate 90>>|"
              "2:<</Type /Pages /Kids [3 0 R <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Rotate 90>> "
              "<</Type /Page /Parent 2 0 R /Rotate 180>>] /Count 3 /MediaBox [0 0 20 20]>>");
    // The written update reads back with every page turned.
    Bytes out = PdfRewriter::WriteIncrementalWithObjectMods(*doc, {}, mods);
    // The first two pages had no angle and now have 90; the third had 90 and now has 180.
    EXPECT_EQ(PageKey(out, "Rotate"), "3 90 90 180");
}

TEST(PageEditorCrop, OneRoundedArrayForEveryPage) {
    auto doc = Load(EditFile());
    int32_t changed = 0;
    std::vector<ObjectModification> mods =
        PageOperations::SetCropBox(*doc, std::vector<int32_t>{4, 1}, 0.125, 0, 1, 1, &changed);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(changed, 2);
    auto first = As<PdfDict>(mods[0].Object);
    auto second = As<PdfDict>(mods[1].Object);
    // The list {4, 1} again comes back in page order: page 1 is object 3 and page 4 is object 6.
    EXPECT_EQ(mods[0].ObjectNumber, 3);
    EXPECT_EQ(mods[1].ObjectNumber, 6);
    // The box is x, y, x + width, y + height. Both 0.125 and 0.125 + 1 = 1.125 lie exactly halfway
    // between two hundredths, and rounding to even gives 0.12 and 1.12.
    EXPECT_EQ(first->Get("CropBox")->ToPdfString(), "[0.12 0.0 1.12 1.0]");
    // Compares the pointers, not the contents: both pages hold the same array object.
    EXPECT_EQ(first->Get("CropBox"), second->Get("CropBox"));

    // Negative sizes are neither refused nor sorted: 10 + -5 gives 5 and 20 + -30 gives -10, so
    // the second corner lies below and left of the first. In the last row -1.255 + 612 = 610.745
    // is written as 610.74, and 1e-9 disappears in the rounding.
    struct Case {
        PdfRect rect;
        std::string box;
    } cases[] = {
        {{10, 20, -5, -30}, "[10.0 20.0 5.0 -10.0]"},
        // 0.005 rounds to even; 0.005 + 0.1 is just above 0.105.
        {{0.005, 0.015, 0.1, 0.2}, "[0.0 0.02 0.11 0.22]"},
        {{-1.255, 1e-9, 612, 792}, "[-1.25 0.0 610.74 792.0]"},
    };
    for (const Case& c : cases) {
        auto m = PageOperations::SetCropBox(*doc, std::vector<int32_t>{1}, c.rect.X, c.rect.Y, c.rect.Width,
                                            c.rect.Height);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(As<PdfDict>(m[0].Object)->Get("CropBox")->ToPdfString(), c.box) << c.box;
    }
}

TEST(PageEditorNewFiles, OrderChecksAndResults) {
    const std::string in = TempFile("in.pdf", EditFile());
    const std::string out = TempDir() + "/out.pdf";
    // The order is checked from front to back and the first bad number decides the message: {5, 1,
    // 1} reports 5 before the repeated 1, and {2, 2, -3} reports the repeated 2 before -3. In {3,
    // 1} page 3 shows 90 as its own entry, because the new file has no middle node to inherit it
    // from.
    struct Case {
        std::vector<int32_t> order;
        std::string outcome;  // page count and /Rotate of each page, or the error
    } cases[] = {
        {{3, 1}, "2 90 -"},
        {{4, 3, 2, 1}, "4 90.0 90 270 -"},
        {{1, 1}, "ArgumentException: Duplicate page number 1 in order."},
        {{0}, "ArgumentException: Page number 0 is out of range (1-4)."},
        {{5, 1, 1}, "ArgumentException: Page number 5 is out of range (1-4)."},
        {{2, 2, -3}, "ArgumentException: Duplicate page number 2 in order."},
        {{}, "ArgumentException: Cannot delete all pages."},
    };
    for (const Case& c : cases) {
        // Clears the result of an earlier row, so that the check for a missing file below speaks
        // about this row alone.
        FileIO::DeleteFile(out);
        EXPECT_EQ(Outcome([&] {
                      PdfPageEditor::ReorderPages(in, out, c.order);
                      return PageKey(ReadFile(out), "Rotate");
                  }),
                  c.outcome)
            << c.outcome;
        if (c.outcome.starts_with("ArgumentException")) {
            EXPECT_FALSE(FileIO::FileExists(out));
        }
    }

    // Unlike an order, a deletion list may repeat a number: {4, 4, 1} removes pages 4 and 1 and
    // leaves the pages with 270 and 90. A list that covers every page gets the same error as an
    // empty order.
    struct DeleteCase {
        std::vector<int32_t> pages;
        std::string outcome;
    } deletions[] = {
        {{2}, "3 - 90 90.0"},
        {{4, 4, 1}, "2 270 90"},
        {{1, 2, 3, 4}, "ArgumentException: Cannot delete all pages."},
    };
    for (const DeleteCase& c : deletions) {
        EXPECT_EQ(Outcome([&] {
                      PdfPageEditor::DeletePages(in, out, c.pages);
                      return PageKey(ReadFile(out), "Rotate");
                  }),
                  c.outcome)
            << c.outcome;
    }
}

TEST(PageEditorNewFiles, LayoutAndInheritedAttributes) {
    auto doc = Load(EditFile());
    // Page 3 (old object 5) becomes object 3 and page 2 becomes object 4, following the requested
    // order. Both point to 5 0 R afterwards, so the content stream they share is copied once.
    Bytes file = PageOperations::Reorder(*doc, {3, 2});
    const std::string text = Flat(std::string(file.begin(), file.end()));
    // The pages take the first numbers after catalog and root (what they
    // pull in comes after them); the source version; a page gets the
    // inherited /MediaBox and /Rotate.
    EXPECT_TRUE(text.starts_with("%PDF-1.7 ")) << text.substr(0, 20);
    EXPECT_NE(text.find("3 0 obj <</Type /Page /Contents 5 0 R /MediaBox [0 0 200 300] /Rotate 90 /Parent 2 0 R>>"),
              std::string::npos)
        << text;
    // This page has its own /Rotate, which keeps its place and value; only the missing /MediaBox
    // is added from the root. /Parent moves to the end and names the new root.
    EXPECT_NE(text.find("4 0 obj <</Type /Page /Rotate 270 /Contents 5 0 R /MediaBox [0 0 200 300] /Parent 2 0 R>>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj 2 0 obj "
                        "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>"),
              std::string::npos)
        << text;
    // The closing ">>" right after /Root shows it is the trailer's last entry; the source has no
    // Info dictionary, so none is made up.
    EXPECT_NE(text.find("/Root 1 0 R>>"), std::string::npos);
    EXPECT_EQ(text.find("/Info"), std::string::npos);
}

TEST(PageEditorNewFiles, InfoIsCopiedWithProducerLast) {
    auto doc = Load(EditFile("<< /Producer (Old) /Title (T) /Author 21 0 R /Keywords [21 0 R (k)] >>"));
    Bytes file = PageOperations::DeletePages(*doc, {1, 2, 3});
    auto copy = Load(file);
    ASSERT_EQ(copy->PageCount(), 1);
    std::shared_ptr<PdfDict> info = copy->GetInfo();
    ASSERT_TRUE(info);
    // The source has /Producer first. It is not updated in its place but left out of the copied
    // entries and added at the end with a new value.
    EXPECT_EQ(info->Entries.Keys(), (std::vector<std::string>{"Title", "Author", "Keywords", "Producer"}));
    EXPECT_EQ(info->Get("Producer")->ToPdfString(), "(Vorn.Pagewright)");
    // References in Info values name objects of the new file.
    auto author = As<PdfStr>(copy->Resolve(info->Get("Author")));
    ASSERT_TRUE(author);
    EXPECT_EQ(author->Value, "Indirect value");
    auto keywords = As<PdfArray>(info->Get("Keywords"));
    ASSERT_TRUE(keywords);
    // Both values referred to object 21 in the source. Equal reference text here means they share
    // one copied object instead of getting one each.
    EXPECT_EQ(keywords->Items[0]->ToPdfString(), info->Get("Author")->ToPdfString());
    // The trailer names /Root, then /Info.
    const std::string text = Flat(std::string(file.begin(), file.end()));
    EXPECT_NE(text.find("/Root 1 0 R /Info "), std::string::npos) << text.substr(text.size() - 120);
}

TEST(PageEditorNewFiles, BlankPages) {
    auto doc = Load(EditFile());
    // The number is the page after which the blank one goes, 0 meaning before the first. Nine
    // insertions give 4 + 7 = 11 pages, because positions -1 and 5 lie outside 0 to 4 and are
    // dropped without an error. Insertions at the same position keep their list order: A4 before
    // Tabloid at 0, Letter before A5 at 2. The undefined size 17 falls back to 612 x 792.
    std::vector<PdfBlankPageInsertion> insertions = {
        {2, PdfPageSize::Letter}, {0, PdfPageSize::A4},  {-1, PdfPageSize::A3},
        {5, PdfPageSize::A3},     {2, PdfPageSize::A5}, {4, static_cast<PdfPageSize>(17)},
        {0, PdfPageSize::Tabloid}, {1, PdfPageSize::Legal}, {3, PdfPageSize::A3},
    };
    Bytes file = PdfPageEditor::InsertBlankPages(EditFile(), insertions);
    EXPECT_EQ(PageKey(file, "MediaBox"),
              "11 [0 0 595.28 841.89] [0 0 792.0 1224.0] [0 0 200 300] [0 0 612.0 1008.0] [0 0 200 300] "
              "[0 0 612.0 792.0] [0 0 419.53 595.28] [0 0 200 300] [0 0 841.89 1190.55] [0 0 200 300] "
              "[0 0 612.0 792.0]");
    // Catalog and root are objects 1 and 2, the four pages 3 to 6 and their shared content stream
    // 7, which makes the first blank page object 8.
    const std::string text = Flat(std::string(file.begin(), file.end()));
    // Blank pages are numbered after the copied ones.
    EXPECT_NE(text.find("8 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89]>>"), std::string::npos)
        << text.substr(0, 200);
    // No insertion: the pages in a new file.
    EXPECT_EQ(PageKey(PdfPageEditor::InsertBlankPages(EditFile(), {}), "Rotate"), "4 - 270 90 90.0");

    // The pair is width, then height, in the order of the last two /MediaBox numbers.
    EXPECT_EQ(PdfPageEditor::GetPageSizePoints(PdfPageSize::A3), (std::pair<double, double>(841.89, 1190.55)));
    EXPECT_EQ(PdfPageEditor::GetPageSizePoints(static_cast<PdfPageSize>(-1)), (std::pair<double, double>(612, 792)));
}

TEST(PageEditorEntries, EncryptedAndFileErrors) {
    const std::string encrypted = SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf");
    const std::string out = TempDir() + "/out.pdf";
    const std::string refused = "NotSupportedException: Encrypted PDF files are not supported.";
    // Outcome is given a callable that returns a string, while these calls are made for their
    // errors alone. The wrapper adds "no error", so a call that does not throw fails the
    // comparison.
    auto run = [](auto f) {
        return Outcome([&] {
            f();
            return std::string("no error");
        });
    };
    EXPECT_EQ(run([&] { PdfPageEditor::RotatePages(encrypted, out, 90); }), refused);
    EXPECT_EQ(run([&] { PdfPageEditor::CropPages(encrypted, out, PdfRect{}); }), refused);
    EXPECT_EQ(run([&] { PdfPageEditor::ReorderPages(encrypted, out, {1}); }), refused);
    EXPECT_EQ(run([&] { PdfPageEditor::DeletePages(encrypted, out, {1}); }), refused);
    // There is nothing to insert, yet the bytes are still opened, so the encryption is noticed.
    // This entry takes and returns bytes and has no output path.
    EXPECT_EQ(run([&] { PdfPageEditor::InsertBlankPages(ReadFile(encrypted), {}); }), refused);
    EXPECT_FALSE(FileIO::FileExists(out));
    // The file is opened before the angle is checked: an encrypted file is refused first.
    EXPECT_EQ(run([&] { PdfPageEditor::RotatePages(encrypted, out, 30); }), refused);
    // The 18 characters include the colon, so a longer type name such as
    // ArgumentOutOfRangeException would not match.
    EXPECT_EQ(run([&] { PdfPageEditor::RotatePages("", out, 90); }).substr(0, 18), "ArgumentException:");
    EXPECT_EQ(run([&] { PdfPageEditor::DeletePages("/nonexistent/x.pdf", out, {1}); }).substr(0, 22),
              "DirectoryNotFoundExcep");
}
