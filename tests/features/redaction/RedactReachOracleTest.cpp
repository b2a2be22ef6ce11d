/*
 * Redacts whole PDF files and checks, with qpdf and the poppler tools, what becomes of a term that
 * lies outside the glyphs a page shows. Each test writes its input to a temporary directory, runs
 * PdfRedactor::Redact from path to path, then searches the decoded objects from QdfText() and the
 * warnings from JoinedWarnings(). Text meant for display is expected to lose the term; text that
 * something acts on, such as a script or a link target, keeps it and is named in a warning. A test
 * skips itself where a tool it needs is absent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "features/signatures/PdfSigner.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_reach_oracle_test {

// A page whose term hides in every place a document keeps text outside
// the glyphs shown: marked-content replacement texts, the structure tree,
// annotations, actions, attachments, scripts, names, labels, layers, a
// Type 3 glyph procedure and the page's XMP packet. All uncompressed.
Bytes Hiding(const std::string& term) {
    const std::string t = term;
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R /MarkInfo << /Marked true >> "
                "/OCProperties << /OCGs [21 0 R] /D << /Order [21 0 R] >> >> "
                "/Names << /EmbeddedFiles 22 0 R /JavaScript 25 0 R /Dests 27 0 R >> /OpenAction 26 0 R "
                "/PageLabels << /Nums [0 << /S /D /P (" + t + "-) >>] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /StructParents 0 "
                "/Resources << /Font << /F1 5 0 R /T3 30 0 R >> >> /Annots [10 0 R 11 0 R 12 0 R] "
                "/AA << /O 28 0 R >> /Metadata 29 0 R >>");
    // The strings drawn here never spell the term: "Z.F." and "zf" are what the page paints, while
    // /ActualText, /Alt and /E carry the term beside them. "Visible words" is the control text
    // that has to survive.
    b.Stream(4, "", "/Span << /ActualText (" + t + ") /MCID 0 >> BDC BT /F1 12 Tf 40 150 Td (Z.F.) Tj ET EMC\n"
                    "/Figure << /Alt (a " + t + " drawing) >> BDC 0 0 m 10 10 l S EMC\n"
                    "/Span << /E (" + t + ") >> BDC BT /F1 12 Tf 40 120 Td (zf) Tj ET EMC\n"
                    "BT /F1 12 Tf 40 90 Td (Visible words) Tj ET\nBT /T3 10 Tf 40 60 Td (a) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Object(10, "<< /Type /Annot /Subtype /Text /Rect [200 150 220 170] /Subj (" + t + " notes) /Contents (kept) >>");
    // The /F of this action and of the next one names a file to open. Cutting the term out would
    // point the link at another file, so both are expected to stay and be reported.
    b.Object(11, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F (" + t + ".exe) >> >>");
    b.Object(12, "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /GoToR /F (" + t +
                     ".pdf) /D [0 /Fit] >> >>");
    b.Object(20, "<< /Type /StructTreeRoot /K [31 0 R] >>");
    b.Object(21, "<< /Type /OCG /Name (" + t + " layer) >>");
    b.Object(22, "<< /Names [(notes.txt) 23 0 R] >>");
    b.Object(23, "<< /Type /Filespec /F (" + t + ".txt) /UF (" + t + ".txt) /Desc (about " + t +
                     ") /EF << /F 24 0 R >> >>");
    b.Stream(24, "/Type /EmbeddedFile", t + " data");
    b.Object(25, "<< /Names [(opening) 26 0 R] >>");
    b.Object(26, "<< /S /JavaScript /JS (app.alert\\('" + t + "'\\)) >>");
    b.Object(27, "<< /Names [(" + t + "-dest) [3 0 R /Fit]] >>");
    b.Object(28, "<< /S /JavaScript /JS (var x = '" + t + "';) >>");
    b.Stream(29, "/Type /Metadata /Subtype /XML",
             "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
             "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
             "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>" + t +
             " page</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
    b.Object(30, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /a 32 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                 "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << >> >>");
    // Three strings of one structure element hold the term, each with its own surrounding words,
    // so that the decoded output shows which of them was rewritten.
    b.Object(31, "<< /Type /StructElem /S /Span /P 20 0 R /Pg 3 0 R /K 0 /Alt (" + t + " alt) /ActualText (" + t +
                     ") /T (" + t + " title) >>");
    // The term sits in a comment inside the glyph procedure. The line break after it is needed: a
    // comment runs to the end of its line and would otherwise swallow the operators that paint the
    // glyph.
    b.Stream(32, "", "1000 0 0 0 1000 1000 d1 % " + t + "\n0 0 1000 1000 re f");
    return b.FinishClassic("/Root 1 0 R");
}

PdfRedaction ReachItem(const std::u16string& text) {
    PdfRedaction item;
    item.Text = text;
    return item;
}

// Puts each warning on a line of its own in one UTF-8 string, which can then be searched and
// counted. The result is empty exactly when there are no warnings, which the page label test
// relies on.
std::string JoinedWarnings(const std::vector<std::u16string>& warnings) {
    std::string out;
    for (const std::u16string& w : warnings) out += Text::Utf8Encode(w) + "\n";
    return out;
}

// The decoded file as qpdf writes it: every string and stream readable.
std::string QdfText(const std::string& pdf) {
    const std::string qdf = pdf + ".qdf";
    // qpdf exits with 3 when it has written the file but had warnings, so that counts as success
    // too. Turning object streams off keeps each object in plain sight instead of packed into a
    // compressed stream.
    const CommandResult r = RunCommand("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err;
    return Signatures::Str(ReadFile(qdf));
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa". The term used here cannot overlap itself.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}


TEST(RedactReachOracle, DisplayStringsRewrittenTheRestNamed) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("pdfdetach")) GTEST_SKIP() << "qpdf, poppler";
    const std::string dir = TempDir();
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    WriteFile(in, Hiding("ZEBRAFISH"));
    // The extractor reads the replacement text: the term is page text.
    EXPECT_NE(PlainText(in).find("ZEBRAFISH"), std::string::npos);
    const PdfRedactionResult result = PdfRedactor::Redact(in, out, {ReachItem(u"ZEBRAFISH")});
    const std::string warnings = JoinedWarnings(result.Warnings);
    EXPECT_EQ(PlainText(out).find("ZEBRAFISH"), std::string::npos);
    EXPECT_NE(PlainText(out).find("Visible words"), std::string::npos);
    const CommandResult detach = RunCommand("pdfdetach -list '" + out + "'");
    EXPECT_EQ(detach.out.find("ZEBRAFISH"), std::string::npos) << detach.out;
    // The attachment itself has to stay in the list; only its names and description lose the term.
    EXPECT_NE(detach.out.find("1 embedded files"), std::string::npos) << detach.out;
    // Rewritten: marked-content texts (3), the element (3), the subject,
    // the layer, the file names and description (3), the page's packet,
    // the page-label prefix.
    EXPECT_GE(result.RedactionsApplied, 13) << warnings;
    // What is left of the term is in the places named below, one each.
    const std::string decoded = QdfText(out);
    // Each fragment is what remains once the term is cut out, so "(a ZEBRAFISH drawing)" becomes
    // "(a  drawing)" with both spaces kept. Pieces such as " alt)" would be found with the term
    // still in front of them; they show that the neighbouring words survived, and the count at the
    // end of the test shows that the term did not.
    for (const std::string kept : {"/ActualText ()", "(a  drawing)", " alt)", " title)", " notes)", " layer)",
                                   ".txt)", "about )", "<dc:title> page", "/P (-)"})
        EXPECT_NE(decoded.find(kept), std::string::npos) << kept;
    // Left where rewriting would change what the file does, each named (by
    // the output's object numbers).
    struct Kept {
        const char* label;
        const char* text;  // still in the decoded file
        const char* warning;
    };
    // Each place listed holds the term exactly once, since the size of this table is also the
    // expected count of warnings and of remaining terms. A new place in Hiding() that keeps the
    // term needs a row here.
    const Kept kept[] = {
        {"attached data", "ZEBRAFISH data", "(an attached file, in its data)"},
        {"opening script", "app.alert", "(a JavaScript action, in /JS)"},
        {"page script", "var x = 'ZEBRAFISH'", "(a JavaScript action, in /JS)"},
        {"glyph procedure", "% ZEBRAFISH", "(a Type 3 glyph procedure, in its data)"},
        {"launch target", "ZEBRAFISH.exe", "(an annotation, in /F)"},
        {"remote target", "ZEBRAFISH.pdf", "(an annotation, in /F)"},
        {"destination name", "ZEBRAFISH-dest", "(an object, in /Names)"},
    };
    for (const Kept& k : kept) {
        EXPECT_NE(decoded.find(k.text), std::string::npos) << k.label;
        EXPECT_NE(warnings.find(k.warning), std::string::npos) << k.label << "\n" << warnings;
    }
    EXPECT_EQ(warnings.find("Nothing was redacted"), std::string::npos) << warnings;
    // The searches above cannot tell the two script rows apart, as their warnings read alike, nor
    // would they notice a place that is not listed. Comparing both totals with the seven rows
    // closes these gaps.
    EXPECT_EQ(Occurrences(warnings, "remains in object"), std::size(kept)) << warnings;
    EXPECT_EQ(Occurrences(decoded, "ZEBRAFISH"), std::size(kept));
}

// Page labels wherever the number tree keeps them: in the catalog, in an
// indirect root, in a kid node, as indirect label dictionaries. Only the
// prefix changes; every page keeps its numbering style and start.
TEST(RedactReachOracle, PageLabelPrefixesLoseTheTerm) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf";
    struct Case {
        const char* label;
        const char* labels;                    // the catalog's /PageLabels
        std::vector<std::string> objects;      // objects 10 and up
        std::vector<const char*> expected;     // in the decoded output
    };
    // In the last row the tree is followed from root 10 to kid 11, which labels page 0 through
    // object 12 and page 1 directly. Cutting the term from "x ZEBRAFISH y" leaves "x  y" with two
    // spaces. /St 5 and /S /A are looked for to show that start and style come through.
    const std::vector<Case> cases = {
        {"in the catalog", "<< /Nums [0 << /S /r /P (ZEBRAFISH-) >> 1 << /S /D /St 5 /P (A-ZEBRAFISH) >>] >>", {},
         {"/P (-)", "/P (A-)", "/St 5"}},
        {"an indirect root", "10 0 R", {"<< /Nums [0 << /P (ZEBRAFISH) >>] >>"}, {"/P ()"}},
        {"a kid node and an indirect label", "10 0 R",
         {"<< /Kids [11 0 R] >>", "<< /Limits [0 1] /Nums [0 12 0 R 1 << /S /A /P (x ZEBRAFISH y) >>] >>",
          "<< /Type /PageLabel /S /D /P (pre ZEBRAFISH) >>"},
         {"/P (pre )", "/P (x  y)", "/S /A"}},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.Object(1, std::string("<< /Type /Catalog /Pages 2 0 R /PageLabels ") + c.labels + " >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
        b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
        // The first string becomes object 10, the next 11 and so on; the references inside the
        // rows count on this numbering.
        for (size_t i = 0; i < c.objects.size(); ++i) b.Object(static_cast<int>(10 + i), c.objects[i]);
        const std::string dir = TempDir();
        const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
        WriteFile(in, b.FinishClassic("/Root 1 0 R"));
        const PdfRedactionResult result = PdfRedactor::Redact(in, out, {ReachItem(u"ZEBRAFISH")});
        const std::string warnings = JoinedWarnings(result.Warnings);
        // An exact comparison: a label prefix can be rewritten fully, so there is no place left to
        // name and no other warning is accepted.
        EXPECT_EQ(warnings, "") << c.label;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;
        const std::string decoded = QdfText(out);
        EXPECT_EQ(decoded.find("ZEBRAFISH"), std::string::npos) << c.label;
        for (const char* part : c.expected) EXPECT_NE(decoded.find(part), std::string::npos) << c.label << ": " << part;
    }
}

TEST(RedactReachOracle, NothingMatchedKeepsTheInputAndItsSignatures) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfsig, qpdf";
    using Signatures::AppendUpdate;
    const Bytes plain = Signatures::OnePage();
    const Bytes signedFile = PdfSigner::SignCore(plain, Signatures::Options());
    // The appended revision writes object 1 again without the term, which then remains only in the
    // bytes of the earlier revision.
    const Bytes earlierTerm = AppendUpdate(
        Signatures::OnePage("/Extra (ZEBRAFISH) "), {{1, "<< /Type /Catalog /Pages 2 0 R >>"}});
    PdfBuilder scripted;
    scripted.Object(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R >>");
    scripted.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    scripted.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
    scripted.Object(5, "<< /S /JavaScript /JS (app.alert\\('ZEBRAFISH'\\)) >>");
    struct Case {
        const char* label;
        Bytes input;
        bool copied;    // the output is the input's bytes
        bool nothing;   // "Nothing was redacted"
        const char* warning;
    };
    // A copy is expected whenever no byte has to change. Two revisions alone do not force a
    // rewrite, but a term in the earlier one does, because copying would carry it along. The
    // script row is copied as well, yet it must not say "Nothing was redacted": it names the place
    // where the term remains.
    const std::vector<Case> cases = {
        {"one revision, no term", plain, true, true, nullptr},
        {"signed, no term", signedFile, true, true, nullptr},
        {"two revisions, no term", AppendUpdate(plain, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}), true, true,
         nullptr},
        {"the term in an earlier revision only", earlierTerm, false, false, nullptr},
        {"the term in a script only", scripted.FinishClassic("/Root 1 0 R"), true, false,
         "'ZEBRAFISH' remains in object 5 (a JavaScript action, in /JS)"},
    };
    for (const Case& c : cases) {
        const std::string dir = TempDir();
        const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
        WriteFile(in, c.input);
        const PdfRedactionResult result = PdfRedactor::Redact(in, out, {ReachItem(u"ZEBRAFISH")});
        const std::string warnings = JoinedWarnings(result.Warnings);
        const Bytes written = ReadFile(out);
        EXPECT_EQ(written == c.input, c.copied) << c.label << "\n" << warnings;
        EXPECT_EQ(warnings.find("Nothing was redacted") != std::string::npos, c.nothing) << c.label << "\n" << warnings;
        // Checked for each row, the signed one above all: its bytes are copied, so its signature
        // is still there and must not be reported as removed.
        EXPECT_EQ(warnings.find("signature(s) removed"), std::string::npos) << c.label;
        if (c.warning) {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.label << "\n" << warnings;
        }
        if (!c.copied) {
            EXPECT_EQ(QdfText(out).find("ZEBRAFISH"), std::string::npos) << c.label;
        }
        if (!c.copied) {
            EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;
        }
    }
    const std::string dir = TempDir();
    WriteFile(dir + "/signed.pdf", signedFile);
    // The signed file goes through once more with a term it does not hold, and pdfsig judges the
    // output. A valid signature shows that the signed bytes are untouched, and "Total document
    // signed" that nothing was appended after them.
    PdfRedactor::Redact(dir + "/signed.pdf", dir + "/out.pdf", {ReachItem(u"zzzzqq")});
    const CommandResult sig = Pdfsig(dir + "/out.pdf");
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << sig.out;
}

}  // namespace redact_reach_oracle_test
