#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "features/signatures/PdfSigner.h"
#include "features/signatures/SigningCertificate.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redaction_oracle_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

// Grey level (0 black .. 255 white) of one point (PDF user space, origin at
// the lower left) of a page rendered by pdftoppm at 72 dpi; -1 on failure.
int GreyAt(const std::string& pdf, int page, double x, double y, const std::string& options = "") {
    const double pageHeight = 792;
    const std::string base = TempDir() + "/redaction_render";
    const std::string p = std::to_string(page);
    CommandResult r = RunCommand("pdftoppm -r 72 -gray -singlefile " + options + " -f " + p + " -l " + p + " " + ShellQuote(pdf) +
                                 " " + ShellQuote(base));
    if (r.exitCode != 0) return -1;
    const Bytes img = ReadFile(base + ".pgm");
    // "P5\n<w> <h>\n255\n" then the pixels.
    std::string head(img.begin(), img.begin() + std::min<size_t>(img.size(), 64));
    int w = 0, h = 0, maxval = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3) return -1;
    const size_t start = static_cast<size_t>(consumed) + 1;
    const int px = static_cast<int>(x), py = static_cast<int>(pageHeight - y);
    if (px < 0 || py < 0 || px >= w || py >= h) return -1;
    const size_t at = start + static_cast<size_t>(py) * w + px;
    return at < img.size() ? img[at] : -1;
}

const WordBox* FindWord(const std::vector<WordBox>& words, const std::string& text, int page = 1) {
    for (const WordBox& w : words)
        if (w.text == text && w.page == page) return &w;
    return nullptr;
}

PdfRedaction Term(std::u16string text, bool regex = false) {
    PdfRedaction item;
    item.Text = std::move(text);
    item.IsRegex = regex;
    return item;
}

class RedactionOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(RedactionOracle, NothingRecoverableAndTheRestInPlace) {
    for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::string input = Fixture(GetParam());
    const std::string output = TempDir() + "/redacted_" + GetParam();
    PdfRedaction area;
    area.Area = PdfRect{72, 640, 228, 20};
    const PdfRedactionResult result =
        PdfRedactor::Redact(input, output, {Term(u"ACME-SECRET"), Term(u"\\d{3}-\\d{4}", true), area});
    EXPECT_GE(result.RedactionsApplied, 4);
    EXPECT_EQ(QpdfCheck(output).exitCode, 0) << QpdfCheck(output).out;

    const std::string text = PlainText(output);
    for (const char* gone : {"ACME", "SECRET", "555-1234", "Inside", "area words"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    for (const char* kept : {"Hello", "world", "Call", "today", "Outside stays here", "Second page text"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost\n" << text;

    // Every decoded object: neither the term's bytes nor their hex form.
    const std::string qdf = output + ".qdf";
    CommandResult q = RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output) + " " + ShellQuote(qdf));
    ASSERT_LE(q.exitCode, 3) << q.err;
    const Bytes all = ReadFile(qdf);
    std::string lower(all.begin(), all.end());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* needle : {"acme-secret", "41434d452d534543524554", "555-1234", "3535352d31323334", "inside"})
        EXPECT_EQ(lower.find(needle), std::string::npos) << needle;

    // Neighbouring words where they stood.
    const std::vector<WordBox> before = WordBoxes(input), after = WordBoxes(output);
    for (const char* word : {"Hello", "world", "Call", "today", "Outside"}) {
        const WordBox* a = FindWord(before, word);
        const WordBox* b = FindWord(after, word);
        ASSERT_TRUE(a && b) << word;
        EXPECT_NEAR(a->x0, b->x0, 0.05) << word;
        EXPECT_NEAR(a->x1, b->x1, 0.05) << word;
        EXPECT_NEAR(a->y0, b->y0, 0.05) << word;
    }
    // Black where the term, the number and the area were.
    for (const char* word : {"ACME-SECRET", "555-1234"}) {
        const WordBox* w = FindWord(before, word);
        ASSERT_TRUE(w) << word;
        EXPECT_LT(GreyAt(output, 1, (w->x0 + w->x1) / 2, 792 - (w->y0 + w->y1) / 2), 60) << word;
    }
    EXPECT_LT(GreyAt(output, 1, 186, 650), 60) << "area";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RedactionOracle, ::testing::Values("reportlab.pdf", "gs.pdf", "objstm.pdf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(RedactionFieldOracle, ValueRewrittenAndReadBackByPikepdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    for (const char* name : {"reportlab.pdf", "objstm.pdf"}) {
        const std::string output = TempDir() + "/field_" + name;
        PdfRedactor::Redact(Fixture(name), output, {Term(u"ACME-SECRET")});
        CommandResult r = RunCommand(
            "/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
            "f=p.Root.AcroForm; print(str(f.Fields[0].V)); print(bool(f.NeedAppearances)); "
            "print('/AP' in f.Fields[0])\" " +
            ShellQuote(output));
        EXPECT_EQ(r.out, "ref  7\nTrue\nFalse\n") << name << r.err;
        // The widget is boxed on its page (under the appearance a viewer
        // draws again for the field).
        EXPECT_LT(GreyAt(output, 1, 400, 410, "-hide-annotations"), 60) << name;
        EXPECT_EQ(PlainText(output).find("SECRET"), std::string::npos) << name;
    }
}

TEST(RedactionFieldOracle, TermOnlyInASharedFormOfPageTwo) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    const std::string output = TempDir() + "/shared_form.pdf";
    PdfRedaction item = Term(u"Shared");
    item.PageNumber = 2;
    const PdfRedactionResult result = PdfRedactor::Redact(Fixture("reportlab.pdf"), output, {item});
    EXPECT_EQ(result.PagesModified, 1);
    EXPECT_EQ(PlainText(output).find("Shared"), std::string::npos);
}

std::string ReadFileText(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Every object of a file as qpdf writes it uncompressed (earlier revisions
// are gone from that view only if they are gone from the file's current
// objects; the raw bytes are checked too).
std::string QdfText(const std::string& pdf) {
    const std::string qdf = TempDir() + "/qdf.pdf";
    RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(qdf));
    const Bytes bytes = ReadFile(qdf);
    return std::string(bytes.begin(), bytes.end());
}

TEST(RedactionRevisionOracle, ATermOnlyInAnEarlierRevisionIsGone) {
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    // Cut at its second %%EOF the input shows the term; its current page does not.
    const std::string input = Fixture("revisions.pdf");
    ASSERT_NE(ReadFileText(input).find("ACME-SECRET"), std::string::npos);
    const std::string output = TempDir() + "/revisions_out.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Term(u"ACME-SECRET")});
    EXPECT_EQ(result.RedactionsApplied, 0);
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(result.Warnings[0]),
              "'ACME-SECRET' was found only in an earlier revision of the file, which the output leaves out.");
    EXPECT_EQ(QpdfCheck(output).exitCode, 0);
    EXPECT_EQ(ReadFileText(output).find("ACME-SECRET"), std::string::npos);
    EXPECT_EQ(ReadFileText(output).find("/Prev"), std::string::npos);
    EXPECT_EQ(QdfText(output).find("ACME-SECRET"), std::string::npos);
    EXPECT_NE(PlainText(output).find("Final public notes"), std::string::npos);
}

TEST(RedactionSignatureOracle, SignaturesOfARedactedFileAreRemovedWithAWarning) {
    for (const char* tool : {"qpdf", "pdfsig", "pdftotext"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    PdfSignOptions sign;
    sign.Certificate = SigningCertificate::LoadFile(SourcePath("tests/fixtures/signatures/signer.p12"), u"test-pass");
    const std::string dir = TempDir();
    const std::string signedPdf = dir + "/signed.pdf";
    WriteFile(signedPdf, PdfSigner::SignCore(ReadFile(Fixture("reportlab.pdf")), sign));
    ASSERT_NE(RunCommand("pdfsig " + ShellQuote(signedPdf)).out.find("Signature #1"), std::string::npos);

    const std::string output = dir + "/signed_redacted.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(signedPdf, output, {Term(u"ACME-SECRET")});
    EXPECT_GT(result.RedactionsApplied, 0);
    ASSERT_FALSE(result.Warnings.empty());
    EXPECT_EQ(Text::Utf8Encode(result.Warnings.back()),
              "1 digital signature(s) removed: a redacted file cannot keep them.");
    EXPECT_EQ(QpdfCheck(output).exitCode, 0);
    const CommandResult sig = RunCommand("pdfsig " + ShellQuote(output));
    // The field stays, unsigned.
    EXPECT_NE(sig.out.find("is not signed"), std::string::npos) << sig.out;
    EXPECT_EQ(sig.out.find("Signer Certificate"), std::string::npos) << sig.out;
    EXPECT_EQ(PlainText(output).find("ACME-SECRET"), std::string::npos);

    // Nothing signed, nothing said.
    const PdfRedactionResult plain = PdfRedactor::Redact(Fixture("reportlab.pdf"), dir + "/plain.pdf", {Term(u"ACME-SECRET")});
    for (const std::u16string& w : plain.Warnings)
        EXPECT_EQ(Text::Utf8Encode(w).find("signature"), std::string::npos) << Text::Utf8Encode(w);
}

}  // namespace redaction_oracle_test
