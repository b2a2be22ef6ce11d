/*
 * Redacts fixture files and generated pages, then lets other programs judge the output instead of
 * the library itself. qpdf checks the structure and unpacks the objects, pdftotext and pdftoppm
 * show what a reader can still extract or see, and pikepdf and pdfsig look at form fields and
 * signatures. A test writes its output to a temporary directory, runs the tool on it and searches
 * the text or pixels that come back, and it is skipped when a tool it asks for is missing. PDF
 * space has y growing upwards while word boxes and images count from the top, so coordinates are
 * flipped against a page height of 792.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // The flip below relies on a page 792 points high. At 72 dpi one point is one pixel, so no
    // scaling is needed.
    const double pageHeight = 792;
    const std::string base = TempDir() + "/redaction_render";
    const std::string p = std::to_string(page);
    // With -singlefile the output is named base + ".pgm" without a page number, and -gray makes it
    // one byte per pixel. The same page is given as first and last.
    CommandResult r = RunCommand("pdftoppm -r 72 -gray -singlefile " + options + " -f " + p + " -l " + p + " " + ShellQuote(pdf) +
                                 " " + ShellQuote(base));
    if (r.exitCode != 0) return -1;
    const Bytes img = ReadFile(base + ".pgm");
    // "P5\n<w> <h>\n255\n" then the pixels.
    std::string head(img.begin(), img.begin() + std::min<size_t>(img.size(), 64));
    int w = 0, h = 0, maxval = 0, consumed = 0;
    // %n stores how many characters were read and does not count in the return value, so three
    // fields mean success.
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3) return -1;
    // Exactly one whitespace byte follows the maximum value, and the pixels begin right after it.
    const size_t start = static_cast<size_t>(consumed) + 1;
    // Image rows count from the top: y = 650 becomes row 142.
    const int px = static_cast<int>(x), py = static_cast<int>(pageHeight - y);
    if (px < 0 || py < 0 || px >= w || py >= h) return -1;
    const size_t at = start + static_cast<size_t>(py) * w + px;
    return at < img.size() ? img[at] : -1;
}

// Returns the first match in list order, or null. The pointer goes into the caller's vector, which
// therefore has to outlive it and stay unchanged.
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

// The parameter is the name of a fixture file, so one test body runs against PDFs laid out in
// different ways.
class RedactionOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(RedactionOracle, NothingRecoverableAndTheRestInPlace) {
    // GTEST_SKIP returns from the test body, so nothing below runs without all three tools.
    for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::string input = Fixture(GetParam());
    const std::string output = TempDir() + "/redacted_" + GetParam();
    PdfRedaction area;
    // Spans x 72 to 300 and y 640 to 660. The pixel check at the end of the test looks at its
    // middle, (186, 650).
    area.Area = PdfRect{72, 640, 228, 20};
    const PdfRedactionResult result =
        PdfRedactor::Redact(input, output, {Term(u"ACME-SECRET"), Term(u"\\d{3}-\\d{4}", true), area});
    // The area counts once per page, so on two pages it gives 2, and each of the two terms gives
    // at least 1.
    EXPECT_GE(result.RedactionsApplied, 4);
    EXPECT_EQ(QpdfCheck(output).exitCode, 0) << QpdfCheck(output).out;

    const std::string text = PlainText(output);
    // Parts of the term are searched as well as the number, since a partial removal could leave
    // "ACME" or "SECRET" behind by itself.
    for (const char* gone : {"ACME", "SECRET", "555-1234", "Inside", "area words"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
    for (const char* kept : {"Hello", "world", "Call", "today", "Outside stays here", "Second page text"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost\n" << text;

    // Every decoded object: neither the term's bytes nor their hex form.
    const std::string qdf = output + ".qdf";
    // Writes streams uncompressed and takes objects out of object streams, so that a plain byte
    // search reaches all of them.
    CommandResult q = RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output) + " " + ShellQuote(qdf));
    ASSERT_LE(q.exitCode, 3) << q.err;
    const Bytes all = ReadFile(qdf);
    std::string lower(all.begin(), all.end());
    // Lowering the case lets one needle match hex strings written with either kind of digit. The
    // lambda takes unsigned char because std::tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* needle : {"acme-secret", "41434d452d534543524554", "555-1234", "3535352d31323334", "inside"})
        EXPECT_EQ(lower.find(needle), std::string::npos) << needle;

    // Neighbouring words where they stood.
    const std::vector<WordBox> before = WordBoxes(input), after = WordBoxes(output);
    for (const char* word : {"Hello", "world", "Call", "today", "Outside"}) {
        const WordBox* a = FindWord(before, word);
        const WordBox* b = FindWord(after, word);
        ASSERT_TRUE(a && b) << word;
        // Both edges are compared, so a word that was stretched or squeezed fails as well as one
        // that moved. The tolerance is a twentieth of a point.
        EXPECT_NEAR(a->x0, b->x0, 0.05) << word;
        EXPECT_NEAR(a->x1, b->x1, 0.05) << word;
        EXPECT_NEAR(a->y0, b->y0, 0.05) << word;
    }
    // Black where the term, the number and the area were.
    for (const char* word : {"ACME-SECRET", "555-1234"}) {
        // The word is gone from the output, so its place comes from the input. Its box counts y
        // from the top and GreyAt from the bottom, hence 792 minus the middle.
        const WordBox* w = FindWord(before, word);
        ASSERT_TRUE(w) << word;
        EXPECT_LT(GreyAt(output, 1, (w->x0 + w->x1) / 2, 792 - (w->y0 + w->y1) / 2), 60) << word;
    }
    EXPECT_LT(GreyAt(output, 1, 186, 650), 60) << "area";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RedactionOracle, ::testing::Values("reportlab.pdf", "gs.pdf", "objstm.pdf"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // name is cut at the dot: "reportlab.pdf" gives "reportlab".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(RedactionFieldOracle, ValueRewrittenAndReadBackByPikepdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    // Importing the module is the test for its presence, done with the same interpreter that the
    // check below runs.
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    for (const char* name : {"reportlab.pdf", "objstm.pdf"}) {
        const std::string output = TempDir() + "/field_" + name;
        PdfRedactor::Redact(Fixture(name), output, {Term(u"ACME-SECRET")});
        // Prints three lines: the field's value, the NeedAppearances flag, and whether the field
        // still has an /AP entry.
        CommandResult r = RunCommand(
            "/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
            "f=p.Root.AcroForm; print(str(f.Fields[0].V)); print(bool(f.NeedAppearances)); "
            "print('/AP' in f.Fields[0])\" " +
            ShellQuote(output));
        // The two blanks stood on either side of the term and both stay. The old appearance would
        // still draw the term, so it has to go, and NeedAppearances asks the viewer to build a new
        // one from the value.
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
    // Limits the item to page 2, so one page counts as modified.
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

// The redactor finds nothing to redact on the current pages, yet it must write a new file without
// the older revision instead of handing back the input.
TEST(RedactionRevisionOracle, ATermOnlyInAnEarlierRevisionIsGone) {
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    // Cut at its second %%EOF the input shows the term; its current page does not.
    const std::string input = Fixture("revisions.pdf");
    // Makes sure that the input has the term in plain bytes. Otherwise its absence from the output
    // would prove nothing.
    ASSERT_NE(ReadFileText(input).find("ACME-SECRET"), std::string::npos);
    const std::string output = TempDir() + "/revisions_out.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Term(u"ACME-SECRET")});
    // No redaction is counted, since leaving out the old revision is not a match on a page. The
    // warning is what tells the caller about it.
    EXPECT_EQ(result.RedactionsApplied, 0);
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(result.Warnings[0]),
              "'ACME-SECRET' was found only in an earlier revision of the file, which the output leaves out.");
    EXPECT_EQ(QpdfCheck(output).exitCode, 0);
    // The raw bytes and the unpacked objects are searched separately: the first covers data that
    // no object table reaches, the second covers text hidden by compression.
    EXPECT_EQ(ReadFileText(output).find("ACME-SECRET"), std::string::npos);
    EXPECT_EQ(ReadFileText(output).find("/Prev"), std::string::npos);
    EXPECT_EQ(QdfText(output).find("ACME-SECRET"), std::string::npos);
    // The content of the current revision must come through the rewrite.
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
    // Confirms that the signing worked, so the later checks really compare a signed input with an
    // unsigned output.
    ASSERT_NE(RunCommand("pdfsig " + ShellQuote(signedPdf)).out.find("Signature #1"), std::string::npos);

    const std::string output = dir + "/signed_redacted.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(signedPdf, output, {Term(u"ACME-SECRET")});
    EXPECT_GT(result.RedactionsApplied, 0);
    // Guards the call to back() below, which is undefined on an empty list. The note on signatures
    // is expected after any other warnings.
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


// A one-page file (612 x 792) with `content`, Helvetica as /F1, a fully
// transparent fill state as /G0 and a text field "f" whose value holds
// SECRET, its widget at [100 300 300 330] on the page.
std::string PageWithContent(const std::string& content) {
    // The object number is the index plus one, so the references in these strings depend on the
    // order of the list. A new object belongs at the end.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] /Resources << /Font "
        "<< /F1 5 0 R >> /ExtGState << /G0 7 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /FT /Tx /T (f) /V (SECRET field) /Type /Annot /Subtype /Widget /Rect [100 300 300 330] /P 3 0 R >>",
        "<< /Type /ExtGState /ca 0 /CA 0 >>",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is added, since the cross-reference table must
        // point to the first byte of "N 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Object 0, the head of the free list, has an entry of its own, so seven objects make a
    // section of eight, and /Size below is eight too.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        // A cross-reference entry is exactly 20 bytes: ten digits, a blank, five digits, a blank,
        // the letter n, a blank and a line feed. With the final zero that is 21, which fits in 24.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A page rendered in grey at 72 dpi without its annotations (row 0 at the top).
struct GreyPage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Rows follow each other from the top without padding. The indexes are not checked, so callers
    // keep x below width and y below height.
    int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Every failure gives a page of width 0, which the caller tests before it reads pixels.
// Annotations are hidden, so a black widget area must come from the page content and not from the
// field's appearance.
GreyPage RenderGrey(const std::string& pdf) {
    GreyPage g;
    const std::string base = TempDir() + "/redaction_grey";
    if (RunCommand("pdftoppm -r 72 -gray -singlefile -hide-annotations " + ShellQuote(pdf) + " " + ShellQuote(base))
            .exitCode != 0)
        return g;
    const Bytes img = ReadFile(base + ".pgm");
    std::string head(img.begin(), img.begin() + std::min<size_t>(img.size(), 64));
    int maxval = 0, consumed = 0;
    // A partial match may already have set width or height, so a fresh GreyPage is returned in
    // place of g. The check for too few pixels does the same.
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxval, &consumed) != 3) return GreyPage{};
    g.pixels.assign(img.begin() + consumed + 1, img.end());
    if (g.pixels.size() < static_cast<size_t>(g.width) * g.height) return GreyPage{};
    return g;
}

TEST(RedactionBoxOracle, BoxesShowWhateverStateThePageContentLeaves) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    // Grey square and a kept word (ink that must stay as it was), the term,
    // then what each case leaves in force at the end of the content.
    const std::string body =
        "q 0.5 g 400 100 50 50 re f Q BT /F1 12 Tf 100 600 Td (SECRET) Tj ET BT /F1 12 Tf 100 200 Td (Keep) Tj ET";
    // Each content ends with something that would spoil a box drawn after it: a clip that cuts it
    // off, a matrix that moves it, a fill alpha of 0 that hides it, or a text object that is still
    // open. The first case leaves nothing behind and serves as the plain comparison.
    struct Case {
        const char* label;
        std::string content;
        // The content as viewers read it, where the renderer stops at a Q
        // without its q (other viewers pass over such a Q).
        std::string reference = "";
    } cases[] = {
        {"balanced content", body},
        {"a clip left in force", body + " 21.01 1.44 522 16.56 re W n"},
        {"a matrix left in force", body + " 2 0 0 2 -300 -300 cm"},
        {"a fill colour with alpha 0 left in force", body + " /G0 gs 1 0 0 rg"},
        {"an unbalanced q with a clip and a matrix", body + " q 0 0 10 10 re W n 0.5 0 0 0.5 0 0 cm"},
        {"a stray Q in front and a clip", "Q " + body + " 0 0 10 10 re W n", body + " 0 0 10 10 re W n"},
        {"an open text object", body + " BT /F1 12 Tf 300 700 Td 3 Tr (Open) Tj"},
    };
    // PDF rectangles (x0, y0, x1, y1): the area, the field's widget and the term.
    struct Box {
        const char* name;
        double x0, y0, x1, y1;
    };
    // The same rectangle as areaItem below, given by its corners: 100 + 200 = 300 and 500 + 40 =
    // 540.
    const Box area{"area", 100, 500, 300, 540};
    const Box widget{"widget", 100, 300, 300, 330};
    // SECRET starts at (100, 600) and is about 48.7 points wide in Helvetica at 12 points, so this
    // rectangle ends well before the word does.
    const Box term{"term", 101, 599, 140, 607};
    PdfRedaction areaItem;
    areaItem.Area = PdfRect{100, 500, 200, 40};
    for (const Case& c : cases) {
        const std::string input = TempDir() + "/box_state_in.pdf";
        const std::string output = TempDir() + "/box_state_out.pdf";
        WriteFile(input, PageWithContent(c.content));
        PdfRedactor::Redact(input, output, {Term(u"SECRET"), areaItem});
        // Replaces the input after the redaction has read it, so that the picture taken before
        // comes from the reference content. Done earlier, it would change what is redacted.
        if (!c.reference.empty()) WriteFile(input, PageWithContent(c.reference));
        const GreyPage before = RenderGrey(input);
        const GreyPage after = RenderGrey(output);
        // A width of 0 means that a rendering failed. Equal sizes allow one pair of indexes to be
        // used on both images.
        ASSERT_TRUE(before.width > 0 && before.width == after.width && before.height == after.height) << c.label;
        // Tests the middle of a pixel in PDF coordinates: column 425, row 667 is the point (425.5,
        // 124.5). A positive margin widens the box and a negative one shrinks it.
        auto inside = [&](const Box& b, int x, int y, double margin) {
            const double px = x + 0.5, py = 792 - (y + 0.5);
            return px >= b.x0 - margin && px <= b.x1 + margin && py >= b.y0 - margin && py <= b.y1 + margin;
        };
        // Each box black all over.
        for (const Box& b : {area, widget, term}) {
            int light = 0;
            // The box is shrunk by 1.5 points because pixels at its edge may be blended with the
            // white around them.
            for (int y = 0; y < after.height; ++y)
                for (int x = 0; x < after.width; ++x)
                    if (inside(b, x, y, -1.5) && after.At(x, y) > 40) ++light;
            EXPECT_EQ(light, 0) << c.label << ": " << b.name;
        }
        // Everything else as it was (the term's own box reaches beyond its glyphs).
        const Box termBox{"term", 90, 590, 170, 620};
        // Pixels within 2 points of a box are left out for the same reason. Beyond that the two
        // images must agree exactly, which would reveal content moved, clipped or recoloured by
        // the redaction.
        int changed = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                if (!inside(area, x, y, 2) && !inside(widget, x, y, 2) && !inside(termBox, x, y, 2) &&
                    before.At(x, y) != after.At(x, y))
                    ++changed;
        EXPECT_EQ(changed, 0) << c.label;
        // The ink kept is there at all (the square and the kept word).
        EXPECT_LT(after.At(425, 792 - 125), 200) << c.label;
    }
}

}  // namespace redaction_oracle_test
