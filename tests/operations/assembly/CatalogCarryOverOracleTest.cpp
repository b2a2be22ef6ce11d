// The document-wide parts of the catalog in files made of pages: merged
// forms keep every input's fields (renamed as qpdf renames them), named
// destinations, page labels, /Lang and /ViewerPreferences; page edits,
// extraction and splits keep each page's label. Checked with pikepdf,
// qpdf and PDFBox.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/support/FileIO.h"
#include "operations/assembly/PdfMerger.h"
#include "operations/assembly/PdfSplitter.h"
#include "operations/pages/PdfPageEditor.h"
#include "AssemblyTestUtil.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace catalog_carry_over_oracle_test {

std::string CarryAssembly(const std::string& name) { return SourcePath("tests/fixtures/assembly/" + name); }
std::string CarryForms(const std::string& name) { return SourcePath("tests/fixtures/forms/" + name); }

bool CatalogHavePikepdf() { return RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode == 0; }

// catalog_oracle.py's facts whose lines start with one of the prefixes
// (all of them for none).
std::string CatalogFacts(const std::string& pdf, const std::vector<std::string>& prefixes = {}) {
    CommandResult r = RunCommand("/usr/bin/python3 " +
                                 ShellQuote(SourcePath("tests/operations/assembly/catalog_oracle.py")) + " " +
                                 ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, out;
    while (std::getline(lines, line)) {
        bool take = prefixes.empty();
        for (const std::string& prefix : prefixes) take = take || line.starts_with(prefix + " ");
        if (take) out += line + "\n";
    }
    return out;
}

std::string CatalogLabels(const std::string& pdf) { return CatalogFacts(pdf, {"labels"}); }

const char* const kCatalogPdfboxJars[] = {"/usr/share/java/pdfbox2.jar", "/usr/share/java/fontbox2.jar",
                                   "/usr/share/java/commons-logging.jar"};

bool HaveCatalogPdfbox() {
    if (!HaveTool("java")) return false;
    for (const char* jar : kCatalogPdfboxJars)
        if (!FileIO::FileExists(jar)) return false;
    return true;
}

// PDFBox's terminal fields (name and whether the first widget knows its
// page) and page labels of each file, one run for all of them.
std::string CatalogPdfboxFacts(const std::vector<std::string>& pdfs) {
    std::string classPath, files;
    for (const char* jar : kCatalogPdfboxJars) classPath += (classPath.empty() ? "" : ":") + std::string(jar);
    for (const std::string& pdf : pdfs) files += " " + ShellQuote(pdf);
    CommandResult r = RunCommand(JavaCommand() + " -Djava.util.logging.config.file=/dev/null -cp " + classPath + " " +
                                 ShellQuote(SourcePath("tests/operations/assembly/PdfboxCatalog.java")) + files +
                                 " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
}

class CatalogOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CatalogHavePikepdf() || !HaveTool("qpdf")) GTEST_SKIP() << "pikepdf or qpdf missing";
    }
};

}  // namespace catalog_carry_over_oracle_test

using namespace catalog_carry_over_oracle_test;

TEST_F(CatalogOracle, MergedFormsHoldEveryInputsFieldsNamedAsQpdfNamesThem) {
    const std::string dir = TempDir();
    struct Case {
        const char* label;
        std::vector<std::string> inputs;
        const char* form;  // the form facts but the fields
    } cases[] = {
        {"same form twice", {CarryForms("reportlab_form.pdf"), CarryForms("reportlab_form.pdf")},
         "form NeedAppearances False\nform DA /Helv 0 Tf 0 g\nform DR-fonts /Helv\n"},
        {"three inputs, one without a form",
         {CarryAssembly("catalog_parts.pdf"), CarryAssembly("plain.pdf"), CarryAssembly("catalog_parts.pdf")},
         "form NeedAppearances True\nform DA /Helv 0 Tf 0 g\nform DR-fonts /Helv\n"},
        {"form after a plain file", {CarryAssembly("plain.pdf"), CarryForms("reportlab_form.pdf"), CarryAssembly("catalog_parts.pdf")},
         "form NeedAppearances True\nform DA /Helv 0 Tf 0 g\nform DR-fonts /Helv\n"},
    };
    for (const Case& c : cases) {
        const std::string ours = dir + "/ours.pdf";
        const std::string theirs = dir + "/qpdf.pdf";
        WriteFile(ours, PdfMerger::Merge(c.inputs));
        std::string pages;
        for (const std::string& input : c.inputs) pages += " " + ShellQuote(input);
        ASSERT_EQ(RunCommand("qpdf --empty --pages" + pages + " -- " + ShellQuote(theirs)).exitCode, 0) << c.label;
        EXPECT_EQ(QpdfCheck(ours).exitCode, 0) << c.label << QpdfCheck(ours).out;
        const std::string fields = CatalogFacts(ours, {"field"});
        EXPECT_NE(fields, "") << c.label;
        EXPECT_EQ(fields, CatalogFacts(theirs, {"field"})) << c.label;
        EXPECT_EQ(CatalogFacts(ours, {"form"}), c.form) << c.label;
    }
    // Nested fields are renamed at the top of the clash; kids follow their
    // parent. (qpdf renames a field again when its widgets are on two
    // pages of one input, "copy+1" here; a field keeps one name.)
    const std::string nested = dir + "/nested.pdf";
    WriteFile(nested, PdfMerger::Merge({CarryForms("tree_form.pdf"), CarryForms("tree_form.pdf")}));
    EXPECT_EQ(QpdfCheck(nested).exitCode, 0);
    EXPECT_EQ(CatalogFacts(nested, {"field"}),
              "field person.first - p1\nfield person.last - p1\nfield person - p1\nfield grp.opt - p1\n"
              "field copy /Btn p2\nfield same /Tx p1\nfield loose /Tx p1\nfield choix \xC3\xA9\xE4\xB8\xAD /Ch p1\n"
              "field sig /Sig p2\nfield odd /Zz p2\n"
              "field person+1.first - p3\nfield person+1.last - p3\nfield person+1 - p3\nfield grp+1.opt - p3\n"
              "field copy+1 /Btn p4\nfield same+1 /Tx p3\nfield loose+1 /Tx p3\n"
              "field choix \xC3\xA9\xE4\xB8\xAD+1 /Ch p3\nfield sig+1 /Sig p4\nfield odd+1 /Zz p4\n");
}

TEST_F(CatalogOracle, MergeKeepsNamedDestinationsLabelsAndTheFirstInputsSettings) {
    const std::string dir = TempDir();
    const std::string parts = CarryAssembly("catalog_parts.pdf");
    const std::string plain = CarryAssembly("plain.pdf");
    const std::string merged = dir + "/merged.pdf";
    WriteFile(merged, PdfMerger::Merge({parts, plain, parts}));
    EXPECT_EQ(QpdfCheck(merged).exitCode, 0) << QpdfCheck(merged).out;
    // The second copy's names get "+1"; its links and outline item follow
    // them to its own pages.
    EXPECT_EQ(CatalogFacts(merged, {"labels", "dest", "link", "outline", "catalog"}),
              "labels i,ii,1,A-G,1,2,i,ii,1,A-G\n"
              "dest Chap -> 2\ndest Chap+1 -> 8\ndest end -> 4\ndest end+1 -> 10\n"
              "dest intro -> 1\ndest intro+1 -> 7\n"
              "link 1 -> 4\nlink 2 -> 2\nlink 7 -> 10\nlink 8 -> 8\n"
              "outline 1|Intro|1\noutline 1|Intro|7\n"
              "catalog Lang de-CH\ncatalog PageMode /UseNone\ncatalog ViewerPreferences /DisplayDocTitle=True\n");
    // An input without labels keeps the numbers readers show for it; the
    // settings are the first input's (none here).
    const std::string plainFirst = dir + "/plain_first.pdf";
    WriteFile(plainFirst, PdfMerger::Merge({plain, parts}));
    EXPECT_EQ(CatalogFacts(plainFirst, {"labels", "dest", "link", "catalog"}),
              "labels 1,2,i,ii,1,A-G\ndest Chap -> 4\ndest end -> 6\ndest intro -> 3\nlink 3 -> 6\nlink 4 -> 4\n"
              "catalog PageMode /UseNone\n");
    // Files without labels get none.
    const std::string none = dir + "/none.pdf";
    WriteFile(none, PdfMerger::Merge({plain, CarryForms("reportlab_form.pdf")}));
    EXPECT_EQ(CatalogLabels(none), "");

    if (HaveCatalogPdfbox()) {
        EXPECT_EQ(CatalogPdfboxFacts({merged, plainFirst}),
                  "name p\nagree p\nname+1 p\nagree+1 p\ni,ii,1,A-G,1,2,i,ii,1,A-G\n"
                  "name p\nagree p\n1,2,i,ii,1,A-G\n");
    }
}

TEST_F(CatalogOracle, PagesKeepTheirLabels) {
    const std::string dir = TempDir();
    const std::string parts = CarryAssembly("catalog_parts.pdf");
    const std::string out = dir + "/out.pdf";
    struct Case {
        const char* label;
        const char* qpdfPages;  // the same pages by qpdf, "" for none
        const char* labels;
    } cases[] = {
        {"reorder", "4,1,2,3", "A-G,i,ii,1"},
        {"delete", "1,3,4", "i,1,A-G"},
        {"extract", "3,4,3", "1,A-G,1"},
        {"insert", "", "i,i,ii,iii,1,A-G,A-H"},
    };
    for (const Case& c : cases) {
        const std::string name = c.label;
        if (name == "reorder") PdfPageEditor::ReorderPages(parts, out, {4, 1, 2, 3});
        if (name == "delete") PdfPageEditor::DeletePages(parts, out, {2});
        if (name == "extract") WriteFile(out, PdfSplitter::ExtractPages(parts, {3, 4, 3}));
        if (name == "insert")
            WriteFile(out, PdfPageEditor::InsertBlankPages(ReadFile(parts), {{0, PdfPageSize::A4},
                                                                             {2, PdfPageSize::A4},
                                                                             {4, PdfPageSize::Letter}}));
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;
        EXPECT_EQ(CatalogLabels(out), "labels " + std::string(c.labels) + "\n") << c.label;
        if (*c.qpdfPages) {
            const std::string theirs = dir + "/qpdf.pdf";
            ASSERT_EQ(RunCommand("qpdf " + ShellQuote(parts) + " --pages . " + c.qpdfPages + " -- " +
                                 ShellQuote(theirs)).exitCode, 0);
            EXPECT_EQ(CatalogLabels(out), CatalogLabels(theirs)) << c.label;
        }
    }
    // Split files each keep their page's label; a section keeps its pages'.
    const std::vector<Bytes> single = PdfSplitter::SplitPages(parts);
    ASSERT_EQ(single.size(), 4u);
    std::string split;
    for (size_t i = 0; i < single.size(); ++i) {
        WriteFile(out, single[i]);
        split += CatalogLabels(out);
    }
    EXPECT_EQ(split, "labels i\nlabels ii\nlabels 1\nlabels A-G\n");
    const std::vector<PdfBookmarkSegment> sections = PdfSplitter::SplitByBookmarks(parts, std::nullopt);
    ASSERT_EQ(sections.size(), 1u);
    WriteFile(out, sections[0].Data);
    EXPECT_EQ(CatalogLabels(out), "labels i,ii,1,A-G\n");
    // The rest of the catalog comes along too.
    PdfPageEditor::DeletePages(parts, out, {1});
    EXPECT_EQ(CatalogFacts(out, {"field", "dest", "link", "catalog"}),
              "field agree /Btn p2\ndest Chap -> 1\ndest end -> 3\nlink 1 -> 1\n"
              "catalog Lang de-CH\ncatalog PageMode /UseNone\ncatalog ViewerPreferences /DisplayDocTitle=True\n");
}

// Links and named destinations that lead to a page left out of the new
// file are not carried over (they would lead to null, which mutool calls an
// invalid page object); those that lead to a kept page are.
TEST_F(CatalogOracle, DestinationsToPagesLeftOutAreDropped) {
    const std::string parts = CarryAssembly("catalog_parts.pdf");
    const std::string out = TempDir() + "/dests.pdf";
    // catalog_parts.pdf: "intro" leads to page 1, "end" to page 4, /Dests
    // Chap to page 2; page 1's link goes to "end", page 2's to Chap.
    struct Case {
        const char* label;
        std::vector<int32_t> pages;  // extracted, in this order
        const char* facts;
    } cases[] = {
        {"page 1 alone", {1}, "dest intro -> 1\n"},
        {"page 2 alone", {2}, "dest Chap -> 1\nlink 1 -> 1\n"},
        {"pages 4 and 1", {4, 1}, "dest end -> 1\ndest intro -> 2\nlink 2 -> 1\n"},
        {"every page", {1, 2, 3, 4}, "dest Chap -> 2\ndest end -> 4\ndest intro -> 1\nlink 1 -> 4\nlink 2 -> 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(out, PdfSplitter::ExtractPages(parts, c.pages));
        EXPECT_EQ(QpdfCheck(out).exitCode, 0);
        EXPECT_EQ(CatalogFacts(out, {"dest", "link"}), c.facts);
        const CommandResult shown = RunCommand("mutool show " + ShellQuote(out) + " trailer/Root/Names 2>&1; mutool draw -q -o /dev/null " +
                                               ShellQuote(out) + " 2>&1");
        EXPECT_EQ(shown.out.find("invalid page object"), std::string::npos) << shown.out;
    }
    // A split part keeps the destinations of its own pages.
    const std::vector<Bytes> single = PdfSplitter::SplitPages(parts);
    ASSERT_EQ(single.size(), 4u);
    WriteFile(out, single[3]);
    EXPECT_EQ(CatalogFacts(out, {"dest", "link"}), "dest end -> 1\n");
}

TEST_F(CatalogOracle, LabelTreesWithKidsGapsAndLoops) {
    // Page 1 lies before the first range (readers number it 1); the ranges
    // sit in a kid that also lists itself.
    AssemblyTesting::AssemblySource file;
    file.pages = 4;
    file.catalogExtra = "/PageLabels 50 0 R";
    file.objects = {{50, "<< /Kids [51 0 R] >>"},
                    {51, "<< /Limits [1 3] /Kids [51 0 R] /Nums [1 << /S /R /St 3 >> 3 << /P (x-) >>] >>"}};
    const std::string in = AssemblyTesting::WriteAssemblyTemp(file.Build(), "labels_in.pdf");
    ASSERT_EQ(CatalogLabels(in), "labels 1,III,IV,x-\n");
    const std::string out = TempDir() + "/labels_out.pdf";
    PdfPageEditor::ReorderPages(in, out, {4, 3, 1, 2});
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
    EXPECT_EQ(CatalogLabels(out), "labels x-,IV,1,III\n");
    // A blank page continues the prefix-only range: its label is the prefix.
    WriteFile(out, PdfPageEditor::InsertBlankPages(ReadFile(in), {{4, PdfPageSize::A4}, {1, PdfPageSize::A4}}));
    EXPECT_EQ(CatalogLabels(out), "labels 1,2,III,IV,x-,x-\n");
}
