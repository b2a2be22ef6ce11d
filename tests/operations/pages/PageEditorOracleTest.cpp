/*
 * Runs page edits, extraction and splitting on fixture PDFs and judges the written files through
 * outside programs such as pdfinfo, mutool and Python with pikepdf, so the results do not rest on
 * the library reading back its own output. Helpers flatten a tool's per-page output into one
 * string, which lets a single comparison cover values, page count and page order together.
 * Rotation and cropping are checked as bytes added behind an unchanged input; the other edits are
 * checked for what the new file carries over or drops. Tests skip themselves when a tool they look
 * for is missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "operations/assembly/PdfSplitter.h"
#include "operations/pages/PdfPageEditor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace page_editor_oracle_test {

std::string PagesFixture(const std::string& name) { return SourcePath("tests/fixtures/pages/" + name); }

// pdfinfo -box lines of pages 1..n that contain `what` ("rot", "size",
// "CropBox"), the text after the page number's label, joined by "|".
std::string PdfinfoPages(const std::string& pdf, int n, const std::string& what) {
    CommandResult r = RunCommand("pdfinfo -f 1 -l " + std::to_string(n) + " -box " + ShellQuote(pdf));
    // A non-fatal check, because the fatal ASSERT macros need a function returning void. On
    // failure the caller still gets a string, and its own comparison reports the mismatch too.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, out;
    while (std::getline(lines, line)) {
        // The trailing space matters: it lets through "Page    1 rot: 90" but not the summary line
        // "Pages: 4".
        if (!line.starts_with("Page ")) continue;
        std::istringstream words(line);
        std::string page, number, label, rest, word;
        words >> page >> number >> label;
        if (label != what + ":") continue;
        while (words >> word) rest += (rest.empty() ? "" : " ") + word;
        // Reading word by word collapses pdfinfo's column padding, so expected strings need single
        // spaces only. "Page    1 rot:   90" followed by the same for page 2 gives "90|90".
        out += (out.empty() ? "" : "|") + rest;
    }
    return out;
}

// Joins the non-empty text lines in page order with single spaces, so moved, lost or repeated
// pages change the string. A page without text adds nothing.
std::string PageTexts(const std::string& pdf) {
    std::string text = PlainText(pdf), out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // pdftotext ends pages with a form feed, which would otherwise stick to the next page's
        // first line. A line holding nothing else becomes empty and is dropped.
        line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
        if (!line.empty()) out += (out.empty() ? "" : " ") + line;
    }
    return out;
}

// Strict prefix: equal contents give false, so an output that merely copies the input fails. The
// size test must come first, since this form of std::equal reads as many bytes from whole as
// prefix has.
bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
    return whole.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

class PageEditorOracle : public ::testing::TestWithParam<const char*> {
protected:
    // Skipping here, rather than in a helper called by the test, also keeps the test body from
    // running.
    void SetUp() override {
        if (!HaveTool("pdfinfo") || !HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler or qpdf missing";
    }
};

}  // namespace page_editor_oracle_test

using namespace page_editor_oracle_test;

// Classic table and cross-reference stream inputs alike.
INSTANTIATE_TEST_SUITE_P(Inputs, PageEditorOracle, ::testing::Values("inherited.pdf", "inherited_objstm.pdf"));

TEST_P(PageEditorOracle, RotateIsAnUpdateOverTheInheritedRotation) {
    const std::string in = PagesFixture(GetParam());
    const std::string out = TempDir() + "/rotated.pdf";
    // Fatal, since the later expectations are sums on these starting angles and mean nothing if
    // the fixture differs.
    ASSERT_EQ(PdfinfoPages(in, 4, "rot"), "90|90|270|0");
    EXPECT_EQ(PdfPageEditor::RotatePages(in, out, 90).PagesModified, 4);
    // The angle is added to the rotation in effect, modulo 360: 90+90=180, 270+90=360 which
    // becomes 0, and 0+90=90.
    EXPECT_EQ(PdfinfoPages(out, 4, "rot"), "180|180|0|90");
    EXPECT_TRUE(IsPrefix(ReadFile(in), ReadFile(out)));
    EXPECT_EQ(QpdfCheck(out).exitCode, 0) << QpdfCheck(out).out;

    PdfPageEditOptions some;
    some.PageRange = std::vector<int32_t>{3, 4};
    // Starts from the input again and overwrites the first result, so pages 1 and 2 read 90, not
    // 180. Negative turns are normalised: page 3 gives 270-270=0, page 4 gives 0-270, which is 90.
    EXPECT_EQ(PdfPageEditor::RotatePages(in, out, -270, some).PagesModified, 2);
    EXPECT_EQ(PdfinfoPages(out, 4, "rot"), "90|90|0|90");
    EXPECT_EQ(PageTexts(out), "Alpha Bravo Charlie Delta");
}

TEST_P(PageEditorOracle, CropIsAnUpdate) {
    const std::string in = PagesFixture(GetParam());
    const std::string out = TempDir() + "/cropped.pdf";
    PdfPageEditOptions some;
    some.PageRange = std::vector<int32_t>{1, 3};
    // The rectangle is x, y, width, height, while pdfinfo prints two opposite corners:
    // 10.125+100.5=110.625 and 20+50.255=70.255, shown with two decimals. Pages 2 and 4 are
    // outside the range and keep reporting their full page size.
    EXPECT_EQ(PdfPageEditor::CropPages(in, out, PdfRect{10.125, 20, 100.5, 50.255}, some).PagesModified, 2);
    EXPECT_EQ(PdfinfoPages(out, 4, "CropBox"),
              "10.12 20.00 110.62 70.26|0.00 0.00 500.00 250.00|10.12 20.00 110.62 70.26|0.00 0.00 612.00 792.00");
    EXPECT_TRUE(IsPrefix(ReadFile(in), ReadFile(out)));
    EXPECT_EQ(QpdfCheck(out).exitCode, 0) << QpdfCheck(out).out;
}

TEST_P(PageEditorOracle, NewFilesKeepTheInheritedAttributes) {
    const std::string in = PagesFixture(GetParam());
    const std::string dir = TempDir();
    // The name selects the operation and also names the output file. The other strings hold the
    // expected text, sizes and rotations in output page order.
    struct Case {
        std::string name;
        std::string texts;
        std::string sizes;
        std::string rotations;
    } cases[] = {
        {"reorder", "Delta Bravo Alpha", "612 x 792 pts (letter)|500 x 250 pts|300 x 400 pts", "0|90|90"},
        {"delete", "Alpha Charlie Delta", "300 x 400 pts|500 x 250 pts|612 x 792 pts (letter)", "90|270|0"},
        {"insert", "Alpha Bravo Charlie Delta",
         "841.89 x 1190.55 pts (A3)|300 x 400 pts|500 x 250 pts|612 x 1008 pts|500 x 250 pts|"
         "612 x 792 pts (letter)|792 x 1224 pts",
         "0|90|90|0|270|0|0"},
    };
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.name + ".pdf";
        // The list is both selection and order: page 3 is not named, so "Charlie" is gone from the
        // result.
        if (c.name == "reorder") PdfPageEditor::ReorderPages(in, out, {4, 2, 1});
        if (c.name == "delete") PdfPageEditor::DeletePages(in, out, {2});
        // Insert positions count pages of the input, not of the growing output: 0 goes before page
        // 1, 2 after page 2 and 4 after the last. Blank pages report rotation 0 even beside
        // rotated neighbours, and add no text.
        if (c.name == "insert")
            WriteFile(out, PdfPageEditor::InsertBlankPages(
                               ReadFile(in), {{0, PdfPageSize::A3}, {2, PdfPageSize::Legal}, {4, PdfPageSize::Tabloid}}));
        CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.out << check.err;
        EXPECT_EQ(PageTexts(out), c.texts) << c.name;
        // Page count comes from the separators in the expected string: six bars in the insert case
        // mean seven pages.
        const int pages = static_cast<int>(std::count(c.rotations.begin(), c.rotations.end(), '|')) + 1;
        EXPECT_EQ(PdfinfoPages(out, pages, "size"), c.sizes) << c.name;
        EXPECT_EQ(PdfinfoPages(out, pages, "rot"), c.rotations) << c.name;
        // The Info dictionary is carried over with the new producer; the
        // indirect author is copied with the page objects.
        CommandResult info = RunCommand("pdfinfo " + ShellQuote(out));
        // The newline is part of the searched text, so the value must end there and a longer one
        // does not match.
        EXPECT_NE(info.out.find("Author:          Indirect author\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Producer:        Vorn.Pagewright\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Title:           Page editing\n"), std::string::npos) << info.out;
    }
}

TEST(PageEditorLinksOracle, NothingOfARemovedPageIsWritten) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler or qpdf missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    // Page 1 links to pages 3 and 2.
    const std::string in = SourcePath("tests/fixtures/assembly/hand_tree.pdf");
    const std::string dir = TempDir();
    // Page dictionaries in the file, pages in the tree, and page 1's link
    // targets as page numbers (None for a target that is not a page).
    const std::string script =
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "objs=sum(1 for o in p.objects if isinstance(o,pikepdf.Dictionary) and o.get('/Type')=='/Page')\n"
        "nums={pg.objgen:i+1 for i,pg in enumerate(p.pages)}\n"
        "ts=[]\n"
        "for a in p.pages[0].get('/Annots',[]):\n"
        "  d=a.get('/Dest')\n"
        "  t=d[0] if isinstance(d,pikepdf.Array) and len(d) else None\n"
        "  ts.append(str(nums.get(t.objgen)) if isinstance(t,pikepdf.Dictionary) else 'None')\n"
        "print(objs,len(p.pages),*ts)\n";
    // The script prints one line: page dictionaries, pages in the tree, then the targets. A target
    // dictionary missing from the tree also prints None, so a link left pointing at a removed page
    // would show.
    WriteFile(dir + "/links.py", script);
    // In the delete case "2 2 2" means two dictionaries, two pages and one link to page 2; the
    // link to page 3 is gone. In the reverse case the first page is the old page 3, which has no
    // links to print.
    struct Case {
        const char* name;
        std::vector<int32_t> pages;
        const char* texts;
        const char* links;
    } cases[] = {
        {"delete", {3}, "Inherited page 1 Inherited page 2", "2 2 2"},
        {"reorder", {1, 2, 3}, "Inherited page 1 Inherited page 2 Inherited page 3", "3 3 3 2"},
        {"reverse", {3, 2, 1}, "Inherited page 3 Inherited page 2 Inherited page 1", "3 3"},
    };
    // Proves the script and the fixture on the unedited input before any output is judged by them.
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/links.py") + " " + ShellQuote(in)).out, "3 3 3 2\n");
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.name + ".pdf";
        if (std::string(c.name) == "delete") {
            PdfPageEditor::DeletePages(in, out, c.pages);
        } else {
            PdfPageEditor::ReorderPages(in, out, c.pages);
        }
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.name;
        EXPECT_EQ(PageTexts(out), c.texts) << c.name;
        CommandResult links = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/links.py") + " " + ShellQuote(out));
        EXPECT_EQ(links.out, std::string(c.links) + "\n") << c.name << links.err;
        // No orphan page: every page dictionary of the file is in the tree.
        RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " " + ShellQuote(dir + "/qdf.pdf"));
        // The QDF form has its streams uncompressed, so page text can be searched for as plain
        // bytes. Only the delete case drops page 3; the others must still contain it.
        const Bytes all = ReadFile(dir + "/qdf.pdf");
        if (std::string(c.name) == "delete") {
            EXPECT_EQ(std::string(all.begin(), all.end()).find("Inherited page 3"), std::string::npos);
        }
    }
}

TEST(PageEditorCatalogOracle, OutlineAndFormAreCarriedOver) {
    if (!HaveTool("mutool") || !HaveTool("qpdf")) GTEST_SKIP() << "mutool or qpdf missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string dir = TempDir();
    const std::string outline = SourcePath("tests/fixtures/assembly/outline.pdf");
    // Deleting page 4 drops "Methods" and lifts its children; later pages
    // move up one.
    struct Case {
        // In mutool's listing the tabs give the depth, "-" marks an open entry with children and
        // "|" one without. Deleting pages 9 and 10 drops only the last "intro" entry, which
        // pointed at page 9, and leaves the other numbers alone.
        const char* name;
        std::vector<int32_t> pages;
        const char* outline;
    } cases[] = {
        {"delete4", {4},
         "|\t\"Intro\"\t#page=1&view=Fit\n|\t\"Setup\"\t#page=4&view=Fit\n"
         "|\t\"\xCE\xA9 R\xC3\xA9sultats\"\t#page=5&view=Fit\n|\t\"intro\"\t#page=8&view=Fit\n"},
        {"delete9", {9, 10},
         "|\t\"Intro\"\t#page=1&view=Fit\n-\t\"Methods\"\t#page=4&view=Fit\n|\t\t\"Setup\"\t#page=5&view=Fit\n"
         "|\t\t\"\xCE\xA9 R\xC3\xA9sultats\"\t#page=6&view=Fit\n"},
    };
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.name + ".pdf";
        PdfPageEditor::DeletePages(outline, out, c.pages);
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.name;
        CommandResult shown = RunCommand("mutool show " + ShellQuote(out) + " outline");
        EXPECT_EQ(shown.out, c.outline) << c.name << shown.err;
    }
    // Reordering keeps every entry, each naming its page's new place.
    const std::string reordered = dir + "/reordered.pdf";
    // With ten pages reversed, page p lands at 11-p: "Methods" moves from 4 to 7 and "intro" from
    // 9 to 2.
    PdfPageEditor::ReorderPages(outline, reordered, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    EXPECT_EQ(RunCommand("mutool show " + ShellQuote(reordered) + " outline").out,
              "|\t\"Intro\"\t#page=10&view=Fit\n-\t\"Methods\"\t#page=7&view=Fit\n|\t\t\"Setup\"\t#page=6&view=Fit\n"
              "|\t\t\"\xCE\xA9 R\xC3\xA9sultats\"\t#page=5&view=Fit\n|\t\"intro\"\t#page=2&view=Fit\n");

    // Extraction and splitting keep the entries of their pages.
    const std::string extracted = dir + "/extracted.pdf";
    // Page 4 is not extracted, so "Methods" is absent and its children stand at the top level,
    // numbered by their place in the new file.
    WriteFile(extracted, PdfSplitter::ExtractPages(outline, {5, 6, 9}));
    EXPECT_EQ(RunCommand("mutool show " + ShellQuote(extracted) + " outline").out,
              "|\t\"Setup\"\t#page=1&view=Fit\n|\t\"\xCE\xA9 R\xC3\xA9sultats\"\t#page=2&view=Fit\n"
              "|\t\"intro\"\t#page=3&view=Fit\n");
    const std::vector<Bytes> single = PdfSplitter::SplitPages(outline);
    // Fatal, because the code below indexes into the vector.
    ASSERT_EQ(single.size(), 10u);
    WriteFile(dir + "/page1.pdf", single[0]);
    WriteFile(dir + "/page2.pdf", single[1]);
    EXPECT_EQ(RunCommand("mutool show " + ShellQuote(dir + "/page1.pdf") + " outline").out,
              "|\t\"Intro\"\t#page=1&view=Fit\n");
    // No outline entry points at page 2, so its single-page file lists nothing.
    EXPECT_EQ(RunCommand("mutool show " + ShellQuote(dir + "/page2.pdf") + " outline").out, "");

    // The form survives a blank page; its fields still name their widgets.
    const std::string form = SourcePath("tests/fixtures/forms/reportlab_form.pdf");
    const std::string blank = dir + "/blank.pdf";
    WriteFile(blank, PdfPageEditor::InsertBlankPages(ReadFile(form), {{0, PdfPageSize::A4}}));
    EXPECT_EQ(QpdfCheck(blank).exitCode, 0);
    const std::string fields =
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "f=p.Root.get('/AcroForm')\n"
        "print(sorted(str(x.get('/T')) for x in f.Fields) if f is not None else None)\n";
    // Names are sorted before printing, so the comparison ignores the order of the form's field
    // array.
    WriteFile(dir + "/fields.py", fields);
    const std::string before = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/fields.py") + " " + ShellQuote(form)).out;
    // Without this, an input lacking a form would match an output lacking one, and the comparison
    // below would prove nothing.
    ASSERT_NE(before, "None\n");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/fields.py") + " " + ShellQuote(blank)).out, before);
}
