// The terms come out of what a page's annotations draw: a free-text box's
// appearance (the box kept, the other words still drawn), a copy of the
// annotation an application keeps with an appearance of its own, a
// button's caption and the form its appearance draws (the appearance
// kept), a field's value and a hidden box's appearance. Checked with
// poppler, mupdf and qpdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_appearances_oracle_test {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

std::string Decoded(const std::string& pdf) {
    const std::string qdf = pdf + ".qdf";
    RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(qdf));
    const Bytes bytes = ReadFile(qdf);
    return std::string(bytes.begin(), bytes.end());
}

TEST(RedactAppearancesOracle, AnnotationsDrawNoTerm) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("mutool")) GTEST_SKIP() << "qpdf, poppler, mupdf";
    struct Case {
        const char* label;
        std::u16string term;
        std::string gone;
        // Words still shown (pdftotext), each with its count.
        std::vector<std::pair<std::string, size_t>> kept;
        // A field value was rewritten: viewers draw the fields again.
        bool redrawn;
    } cases[] = {
        {"in the page, a free-text box and its copy, a caption and a field", u"Northwind", "Northwind",
         {{"Traders", 2}, {"Ltd", 1}, {"Shipping", 1}}, true},
        // The caption's glyphs leave the button's appearance, which is
        // kept: no field is drawn again.
        {"in a button's caption only", u"Shipping", "Shipping", {{"Northwind", 4}, {"Depot", 1}}, false},
    };
    const std::string in = SourcePath("tests/fixtures/replace/annotation-appearances.pdf");
    for (const Case& c : cases) {
        const std::string out = TempDir() + "/redact-appearances.pdf";
        PdfRedaction item;
        item.Text = c.term;
        const PdfRedactionResult result = PdfRedactor::Redact(in, out, {item});
        EXPECT_TRUE(result.Warnings.empty()) << c.label;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;

        const std::string poppler = PlainText(out);
        const std::string mupdf = RunCommand("mutool draw -q -F txt -o - " + ShellQuote(out) + " 2>/dev/null").out;
        const std::string decoded = Decoded(out);
        ASSERT_NE(decoded.find("endobj"), std::string::npos) << c.label;
        EXPECT_EQ(poppler.find(c.gone), std::string::npos) << c.label << "\n" << poppler;
        EXPECT_EQ(mupdf.find(c.gone), std::string::npos) << c.label << "\n" << mupdf;
        EXPECT_EQ(decoded.find(c.gone), std::string::npos) << c.label;
        EXPECT_EQ(Lower(decoded).find(Hex(c.gone)), std::string::npos) << c.label;
        for (const auto& [word, count] : c.kept) EXPECT_EQ(Count(poppler, word), count) << c.label << ": " << word;
        EXPECT_EQ(decoded.find("/NeedAppearances true") != std::string::npos, c.redrawn) << c.label;
    }
}

}  // namespace redact_appearances_oracle_test
