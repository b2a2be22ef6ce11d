// The terms come out of what a page's annotations draw: a free-text box's
// appearance (the box kept, the other words still drawn), a copy of the
// annotation an application keeps with an appearance of its own, a
// button's caption and the form its appearance draws, a field's value and
// a hidden box's appearance. Checked with poppler, mupdf and qpdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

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

TEST(RedactAppearancesOracle, AnnotationsDrawNoTerm) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("mutool")) GTEST_SKIP() << "qpdf, poppler, mupdf";
    const std::string in = SourcePath("tests/fixtures/replace/annotation-appearances.pdf");
    const std::string out = TempDir() + "/redact-appearances.pdf";
    ASSERT_EQ(Count(PlainText(in), "Northwind"), 4u);
    PdfRedaction item;
    item.Text = u"Northwind";
    const PdfRedactionResult result = PdfRedactor::Redact(in, out, {item});
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);

    const std::string poppler = PlainText(out);
    const std::string mupdf = RunCommand("mutool draw -q -F txt -o - " + ShellQuote(out) + " 2>/dev/null").out;
    const std::string qdf = out + ".qdf";
    RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " " + ShellQuote(qdf));
    const Bytes bytes = ReadFile(qdf);
    const std::string decoded(bytes.begin(), bytes.end());
    ASSERT_NE(decoded.find("endobj"), std::string::npos);
    EXPECT_EQ(poppler.find("Northwind"), std::string::npos) << poppler;
    EXPECT_EQ(mupdf.find("Northwind"), std::string::npos) << mupdf;
    EXPECT_EQ(decoded.find("Northwind"), std::string::npos);
    EXPECT_EQ(Lower(decoded).find(Hex("Northwind")), std::string::npos);
    // The page's line and the free-text box, which keeps its appearance,
    // still show the rest of their words.
    EXPECT_EQ(Count(poppler, "Traders"), 2u) << poppler;
    EXPECT_NE(poppler.find("Ltd"), std::string::npos) << poppler;
}

}  // namespace redact_appearances_oracle_test
