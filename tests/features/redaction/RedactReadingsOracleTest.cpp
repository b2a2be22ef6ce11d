#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_readings_oracle_test {

// One page drawing `content` with three fonts: F1 Helvetica (WinAnsi), F2
// Symbol (its own encoding: the bytes spell Latin letters, the glyphs are
// Greek) and F3 Helvetica whose ToUnicode reads every letter as its
// full-width form.
Bytes Page(const std::string& content) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>");
    b.Stream(4, "", content);
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    b.Object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 8 0 R >>");
    b.Stream(8, "",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /FW def "
             "1 begincodespacerange <00> <FF> endcodespacerange "
             "3 beginbfrange <20> <20> <3000> <41> <5A> <FF21> <61> <7A> <FF41> endbfrange "
             "endcmap CMapName currentdict /CMap defineresource pop end end");
    return b.FinishClassic("/Root 1 0 R");
}

std::string QdfText(const std::string& pdf) {
    const std::string qdf = pdf + ".qdf";
    const CommandResult r = RunCommand("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err;
    return Signatures::Str(ReadFile(qdf));
}

std::string Joined(const std::vector<std::u16string>& warnings) {
    std::string out;
    for (const std::u16string& w : warnings) out += Text::Utf8Encode(w) + "\n";
    return out;
}

// A term a reader reads in the page, however it is drawn: a character in a
// compatibility form (a vulgar fraction, an ordinal indicator, full-width
// letters) read as its plain form, a word letter-spaced so far that the
// layout parts its letters (its string still spells it), a string whose
// bytes spell the term in a font that draws other glyphs. Each is taken
// out: pdftotext reads it no more, nor do the decoded strings, and the
// words beside it stay.
TEST(RedactReadingsOracle, EveryReadingOfTheTermIsTakenOut) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf, poppler";
    struct Case {
        const char* name;
        std::string content;
        std::u16string term;
        // What pdftotext reads of the term before (UTF-8), and what it still
        // reads beside it after.
        std::string shown;
        std::string kept;
        // Bytes of the term as the strings store them (empty: not checked).
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"vulgar fraction", "BT /F1 12 Tf 40 200 Td (Add \\274 cup) Tj ET", u"1\u20444", "\u00BC", "cup", ""},
        {"ordinal indicator", "BT /F1 12 Tf 40 200 Td (Room N\\252 7 left) Tj ET", u"Na 7", "N\u00AA 7", "left", ""},
        {"full-width letters", "BT /F3 12 Tf 40 200 Td (Plan Beta) Tj ET", u"Plan", "\uFF30\uFF4C\uFF41\uFF4E",
         "\uFF22\uFF45\uFF54\uFF41", ""},
        {"letter-spaced word", "BT /F1 24 Tf 10 Tc 100 Tw 40 200 Td (Hello World) Tj ET", u"Hello", "H e l l o",
         "W o r l d", "Hello"},
        {"letter-spaced array", "BT /F1 24 Tf 40 200 Td [(H) -416 (e) -416 (l) -416 (l) -416 (o) -4166 (World)] TJ ET",
         u"Hello", "H e l l o", "World", "Hello"},
        {"bytes of another script", "BT /F2 12 Tf 40 200 Td (secret plans) Tj ET BT /F1 12 Tf 40 100 Td (Visible) Tj ET",
         u"secret", "", "Visible", "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = TempDir();
        const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
        WriteFile(in, Page(c.content));
        if (!c.shown.empty()) {
            ASSERT_NE(PlainText(in).find(c.shown), std::string::npos) << PlainText(in);
        }
        PdfRedaction item;
        item.Text = c.term;
        const PdfRedactionResult result = PdfRedactor::Redact(in, out, {item});
        EXPECT_EQ(result.RedactionsApplied, 1) << Joined(result.Warnings);
        const std::string text = PlainText(out);
        if (!c.shown.empty()) {
            EXPECT_EQ(text.find(c.shown), std::string::npos) << text;
        }
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        if (!c.stored.empty()) {
            EXPECT_EQ(QdfText(out).find(c.stored), std::string::npos);
        }
        EXPECT_EQ(RunCommand("qpdf --check '" + out + "'").exitCode, 0);
    }
}

// An annotation of the page whose /P names a page object outside the page
// tree (left by a tool that took one page out of a longer document): /P
// is made to name the page that lists it, and the rewrite leaves the
// stale page, its tree and what they draw out of the file.
TEST(RedactReadingsOracle, StalePageOfAnAnnotationIsLeftOut) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf, poppler";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [10 0 R] >>");
    b.Stream(4, "", "BT /F1 12 Tf 40 200 Td (ZEBRA crossing) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Object(10, "<< /Type /Annot /Subtype /Link /Rect [40 100 80 120] /Border [0 0 0] /P 20 0 R >>");
    // The longer document's tree: the stale page and another one.
    b.Object(20, "<< /Type /Page /Parent 22 0 R /MediaBox [0 0 400 300] /Contents 21 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> /Annots [10 0 R] >>");
    b.Stream(21, "", "BT /F1 12 Tf 40 200 Td (ZEBRA crossing) Tj ET");
    b.Object(22, "<< /Type /Pages /Kids [23 0 R 20 0 R] /Count 2 >>");
    b.Object(23, "<< /Type /Page /Parent 22 0 R /MediaBox [0 0 400 300] /Contents 24 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.Stream(24, "", "BT /F1 12 Tf 40 200 Td (ZEBRA herd) Tj ET");
    const std::string dir = TempDir();
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    WriteFile(in, b.FinishClassic("/Root 1 0 R"));
    PdfRedaction item;
    item.Text = u"ZEBRA";
    const PdfRedactionResult result = PdfRedactor::Redact(in, out, {item});
    const std::string warnings = Joined(result.Warnings);
    EXPECT_EQ(result.RedactionsApplied, 1) << warnings;
    EXPECT_EQ(warnings.find("outside the page tree"), std::string::npos) << warnings;
    const std::string decoded = QdfText(out);
    EXPECT_EQ(decoded.find("ZEBRA"), std::string::npos);
    EXPECT_EQ(decoded.find("herd"), std::string::npos);
    EXPECT_NE(PlainText(out).find("crossing"), std::string::npos);
    EXPECT_EQ(RunCommand("qpdf --check '" + out + "'").exitCode, 0);
    // The link stays, on the page that shows it.
    const CommandResult page = RunCommand("qpdf --show-npages '" + out + "'");
    EXPECT_EQ(page.out, "1\n");
    EXPECT_NE(decoded.find("/Subtype /Link"), std::string::npos);
}

// A phrase the page's content begins and a form XObject it draws ends
// reads as one on the page: its glyphs are taken out of each stream. A form
// drawn twice keeps its glyphs (its other placement shows them as they
// are) and the match is named; the page's own part of the phrase stays
// with it, so that the page reads as it did.
TEST(RedactReadingsOracle, PhraseAcrossThePageAndAForm) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf, poppler";
    for (const int draws : {1, 2}) {
        SCOPED_TRACE(draws);
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
                    "/Resources << /Font << /F1 5 0 R >> /XObject << /Fx 6 0 R >> >> >>");
        std::string content = "BT /F1 12 Tf 72 220 Td (Page 1 - red) Tj ET\nq /Fx Do Q";
        if (draws == 2) content += "\nq 1 0 0 1 0 -100 cm /Fx Do Q";
        b.Stream(4, "", content);
        b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        b.Stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /Font << /F1 5 0 R >> >>",
                 "BT /F1 12 Tf 72 206 Td (Page 1 - blue) Tj ET");
        const std::string dir = TempDir();
        const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
        WriteFile(in, b.FinishClassic("/Root 1 0 R"));
        PdfRedaction item;
        item.Text = u"red Page";
        const PdfRedactionResult result = PdfRedactor::Redact(in, out, {item});
        const std::string warnings = Joined(result.Warnings);
        const std::string text = PlainText(out);
        EXPECT_EQ(RunCommand("qpdf --check '" + out + "'").exitCode, 0);
        if (draws == 1) {
            EXPECT_EQ(result.RedactionsApplied, 1) << warnings;
            EXPECT_EQ(text.find("red"), std::string::npos) << text;
            EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
            EXPECT_NE(text.find("1 - blue"), std::string::npos) << text;
            const std::string decoded = QdfText(out);
            EXPECT_EQ(decoded.find("(Page 1 - blue)"), std::string::npos);
            EXPECT_EQ(decoded.find("red"), std::string::npos);
        } else {
            EXPECT_EQ(result.RedactionsApplied, 0) << warnings;
            EXPECT_NE(warnings.find("'red Page' reads across the page's content and XObject /Fx"), std::string::npos)
                << warnings;
            EXPECT_NE(text.find("Page 1 - red"), std::string::npos) << text;
        }
    }
}

}  // namespace redact_readings_oracle_test
