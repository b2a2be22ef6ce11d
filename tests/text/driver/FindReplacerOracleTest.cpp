/*
 * Runs the find/replace driver on whole PDF files and lets independent tools judge the output: the
 * file must be sound, its extracted text must show the replacement, and words that were not
 * touched must stay in place. The main test takes its rows from a table of fixtures, search texts,
 * fitting modes and ways of saving. Two more tests cover a form whose page inherits its resources,
 * and styling with and without a change of text. Each writes to the temporary directory and leaves
 * the input alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "DriverTestUtil.h"
#include "text/driver/DocumentDriver.h"
#include "text/driver/PdfFindReplacer.h"
#include "support/BytePrefix.h"
#include "support/DriverFixtures.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::IsPrefix;
using Vorn::Pagewright::Testing::Driver::Fixture;

// Each test asks this first and is skipped, not failed, on a machine that lacks one of the tools.
bool HaveOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

// One run of the driver. A row whose search equals its replacement expects the output to be a
// plain copy of the input, and its text fields are then not looked at.
struct Case {
    const char* fixture;
    std::u16string search, replace;
    TextFittingMode mode;
    // True appends the changes behind the input's bytes, false writes the file anew; the test
    // checks that the output begins with the input in the first case only.
    bool incremental;
    const char* newText;  // in pdftotext's output afterwards
    // An empty string is found in any text, so a row that changes text needs a real word here.
    const char* oldWord;  // gone afterwards
    // Looked up before and after the run, so it must be a word on the line that the replacement
    // leaves alone, such as Lorem when dolor becomes bumpier.
    const char* lineWord; // a word of the replaced line, for the width check (PreserveWidth)
};

const Case kCases[] = {
    {"helvetica.pdf", u"Acme", u"Zeta", TextFittingMode::None, true, "Invoice for Zeta Corporation", "Acme", ""},
    {"helvetica.pdf", u"Acme", u"Zeta", TextFittingMode::None, false, "Second page mentions Zeta again", "Acme", ""},
    {"helvetica-objstm.pdf", u"EUR", u"USD", TextFittingMode::None, true, "Amount due: 120.00 USD", "EUR", ""},
    {"helvetica-objstm.pdf", u"EUR", u"USD", TextFittingMode::None, false, "Amount due: 120.00 USD", "EUR", ""},
    {"helvetica-classic.pdf", u"Corporation", u"Ltd", TextFittingMode::FitToPage, true, "Invoice for Acme Ltd",
     "Corporation", ""},
    {"times-gs.pdf", u"dolor", u"bumpier", TextFittingMode::PreserveWidth, true, "Lorem ipsum bumpier sit amet",
     "dolor", "Lorem"},
    {"times-gs.pdf", u"ipsum dolor", u"mix", TextFittingMode::PreserveWidth, false, "Lorem mix sit amet", "ipsum",
     "Lorem"},
    {"ttf-subset.pdf", u"brave", u"weird", TextFittingMode::PreserveWidth, true, "Hello weird new world", "brave",
     "Hello"},
    {"ttf-subset.pdf", u"brave new", u"wide", TextFittingMode::PreserveWidth, true, "Hello wide world", "brave",
     "Hello"},
    {"ttf-subset.pdf", u"Keep", u"Keep", TextFittingMode::None, true, "Keep this line", "", ""},
};

}  // namespace

TEST(FindReplacerOracle, FixturesFromIndependentTools) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const std::string label = "case " + std::to_string(i) + " " + c.fixture;
        const std::string in = Fixture(c.fixture);
        const std::string out = TempDir() + "/out.pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        options.UseIncrementalUpdate = c.incremental;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
        EXPECT_GE(r.TotalReplacements, 1) << label;
        EXPECT_TRUE(r.Warnings.empty()) << label;

        const Bytes input = ReadFile(in), output = ReadFile(out);
        // Without styling such a pair still counts as a replacement but changes nothing, so the
        // output must equal the input byte for byte. The checks below would not fit and are
        // skipped.
        const bool unchanged = c.search == c.replace;
        if (unchanged) {
            EXPECT_EQ(output, input) << label;
            continue;
        }
        // Checked both ways: a full rewrite that still began with the whole input would fail as
        // well.
        EXPECT_EQ(IsPrefix(input, output), c.incremental) << label;
        if (!c.incremental) {
            EXPECT_EQ(std::string(output.begin(), output.begin() + 5), "%PDF-") << label;
        }
        ExpectSoundFile(out, label);

        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.newText), std::string::npos) << label << "\n" << text;
        EXPECT_EQ(text.find(c.oldWord), std::string::npos) << label << "\n" << text;

        // Words the replacement did not touch keep their boxes.
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        // Words without a counterpart are passed over below, so this count keeps the comparison
        // from succeeding with nothing compared.
        int kept = 0;
        for (const WordBox& b : before) {
            bool onReplacedLine = false;
            // Boxes hold single words, so only the first word of a phrase is looked for: "ipsum
            // dolor" is found by ipsum. Words on the same page within 0.5 of that height count as
            // being on the replaced line and are left out, since they may move.
            for (const WordBox& w : before)
                if (w.page == b.page && std::fabs(w.y0 - b.y0) <= 0.5 &&
                    Text::Utf8Decode(w.text).find(c.search.substr(0, c.search.find(u' '))) != std::u16string::npos)
                    onReplacedLine = true;
            if (onReplacedLine) continue;
            for (const WordBox& a : after) {
                // The partner is the first box with the same page, text and height; the horizontal
                // position is left out of the search because it is what is being tested.
                if (a.page != b.page || a.text != b.text || std::fabs(a.y0 - b.y0) > 0.5) continue;
                EXPECT_NEAR(a.x0, b.x0, 0.05) << label << " word " << b.text;
                EXPECT_NEAR(a.x1, b.x1, 0.05) << label << " word " << b.text;
                ++kept;
                break;
            }
        }
        EXPECT_GT(kept, 0) << label;

        if (c.mode == TextFittingMode::PreserveWidth) {
            double l0 = 0, r0 = 0, l1 = 0, r1 = 0;
            ASSERT_TRUE(LineExtent(before, c.lineWord, l0, r0)) << label;
            ASSERT_TRUE(LineExtent(after, c.lineWord, l1, r1)) << label;
            // The line must start where it did, while its width may differ by 0.5, since the new
            // text is only scaled to fit the old width.
            EXPECT_NEAR(l1, l0, 0.05) << label;
            EXPECT_NEAR(r1 - l1, r0 - l0, 0.5) << label;
        }
    }
}

// A page that inherits /Resources from its page-tree node, its text inside a
// form: the form is searched and replaced, as extraction reads it.
TEST(FindReplacerOracle, FormOfAPageInheritingResources) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = TempDir() + "/inherited.pdf", out = TempDir() + "/inherited-out.pdf";
    // Neither the page nor the form has /Resources of its own. Both /Fm1 and the /F1 used inside
    // the form can only be found through the page-tree node, object 2.
    WriteFile(in, BuildFile({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> "
                                 "/XObject << /Fm1 6 0 R >> >> >>"},
                             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>"},
                             {4, StreamObject("q /Fm1 Do Q")},
                             {5, kHelvetica},
                             {6, FormObject("BT /F1 10 Tf 10 50 Td (Made by Acme) Tj ET")}}));
    // Makes sure that the hand-built input is readable in the first place, so that a later failure
    // points to the replacement.
    ASSERT_NE(PlainText(in).find("Made by Acme"), std::string::npos);
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Acme", u"Zeta", std::nullopt);
    EXPECT_EQ(r.TotalReplacements, 1);
    EXPECT_EQ(r.PagesModified, 1);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, "inherited resources");
    const std::string text = PlainText(out);
    EXPECT_NE(text.find("Made by Zeta"), std::string::npos) << text;
    EXPECT_EQ(text.find("Acme"), std::string::npos) << text;
}

// A styled replacement that changes no text still styles it: the pages are
// modified and no warning is given.
TEST(FindReplacerOracle, StylingWithoutTextChange) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = Fixture("helvetica.pdf"), out = TempDir() + "/styled.pdf";
    PdfFindReplaceOptions bold;
    bold.ReplacementBold = true;
    PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Acme", u"Acme", bold);
    // The same text for search and replacement left the file untouched in the table above; with
    // bold set, both pages that mention Acme have to be rewritten.
    EXPECT_EQ(r.PagesModified, 2);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, "styled unchanged text");
    EXPECT_NE(PlainText(out).find("Invoice for Acme Corporation"), std::string::npos);

    PdfFindReplaceOptions red;
    red.ReplacementTextColor = PdfColor(1, 0, 0);
    // Starts again from the fixture, not from the bold output, and overwrites that file.
    r = PdfFindReplacer::ReplaceText(in, out, u"Acme", u"Zeta", red);
    EXPECT_EQ(r.PagesModified, 2);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, "styled replacement");
    EXPECT_NE(PlainText(out).find("Invoice for Zeta Corporation"), std::string::npos);
}
