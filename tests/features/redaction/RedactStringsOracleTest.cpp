/*
 * Checks that redacting a term also removes it from strings a PDF holds outside its page text,
 * such as information fields, outline titles, link addresses, field values, annotations and XMP.
 * Each test runs PdfRedactor::Redact on a fixture or on a file built in memory, then rereads the
 * output with outside tools, so the verdict does not rest on the redactor's own report alone.
 * Cases supplies the inputs and expected results of the first test; the other two cover an item
 * tied to one page and a phrase broken by line ends. When a tool on a test's list is missing, that
 * test is skipped, not failed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_strings_oracle_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of UTF-8 text or raw PDF data can be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Every string pikepdf finds in any object (dictionaries, arrays, stream
// dictionaries), decoded as text, one a line; then the decoded XMP packet.
const char* kPikepdfStrings = R"PY(
import pikepdf, sys
p = pikepdf.open(sys.argv[1])
out = []
def walk(o, depth=0):
    if depth > 50: return
    if isinstance(o, pikepdf.String): out.append(str(o))
    elif isinstance(o, pikepdf.Array):
        for x in o: walk(x, depth + 1)
    elif isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
        for k in o.keys():
            v = o.get(k)
            if not (isinstance(v, pikepdf.Object) and v.is_indirect): walk(v, depth + 1)
for obj in p.objects:
    walk(obj)
print("\n".join(out))
if "/Metadata" in p.Root:
    try: print(p.Root.Metadata.read_bytes().decode("utf-8", "replace"))
    except Exception as e: print("undecodable", e)
t = p.docinfo.get("/Title")
print("TITLE-UTF16" if t is not None and bytes(t)[:2] == b"\xfe\xff" else "TITLE-PDFDOC")
)PY";

// One redaction item with what the output must show afterwards. A non-null warning also changes
// other expectations: one rewrite fewer is counted and the XMP is not searched for the term.
struct Case {
    const char* label;
    const char* fixture;
    PdfRedaction item;
    // Lower-case texts absent from every view, and texts each view keeps.
    std::vector<std::string> gone;
    // Looked up with their case as written, in the pikepdf output, whereas the texts in gone are
    // searched in lower-cased views.
    std::vector<std::string> kept;
    // Exact lines: pdfinfo "Title:" value, the link's URI.
    std::string title;
    // Without the line end that LinkUri's result carries; the test appends it before comparing.
    std::string uri;
    const char* warning;  // a warning holding this text, or none
};

PdfRedaction Item(std::u16string text, bool regex = false, bool caseSensitive = true) {
    PdfRedaction item;
    item.Text = std::move(text);
    item.IsRegex = regex;
    item.CaseSensitive = caseSensitive;
    return item;
}

// The expected titles and addresses show that just the match goes and the text around it stays:
// "Quarterly ACME-SECRET report" becomes "Quarterly  report" with both spaces, and
// "/ACME-SECRET/page" becomes "//page". The bytes E2 86 92 are a right arrow in UTF-8, a character
// PDFDocEncoding lacks, so the Title has to stay UTF-16.
std::vector<Case> Cases() {
    const std::vector<std::string> kept = {"Kept Author", "Kept chapter", "Kept Creator", "public",
                                           "Tip",         "kept",         "https://example.com/"};
    std::vector<Case> cases;
    cases.push_back({"plain term", "strings.pdf", Item(u"ACME-SECRET"), {"acme-secret", "acme", "secret"}, kept,
                     "Quarterly  report \xE2\x86\x92 draft", "https://example.com//page", nullptr});
    // The lower-case pattern finds the upper-case term only because caseSensitive is false, and
    // \w+ takes the word after the hyphen.
    cases.push_back({"regex ignoring case", "strings.pdf", Item(u"acme-\\w+", true, false),
                     {"acme-secret", "acme", "secret"}, kept, "Quarterly  report \xE2\x86\x92 draft",
                     "https://example.com//page", nullptr});
    PdfRedaction replaced = Item(u"ACME-SECRET");
    replaced.ReplaceWith = u"[X]";
    cases.push_back({"replacement", "strings.pdf", replaced, {"acme-secret"}, kept,
                     "Quarterly [X] report \xE2\x86\x92 draft", "https://example.com/[X]/page", nullptr});
    // The gone list is empty, so the search loop checks nothing here; what this case proves is the
    // warning, the lower count and the other strings' exact values.
    cases.push_back({"unsearchable XMP", "strings-jpx-xmp.pdf", Item(u"ACME-SECRET"), {}, kept,
                     "Quarterly  report \xE2\x86\x92 draft", "https://example.com//page",
                     "XMP metadata stream"});
    return cases;
}

// Returns the value pdfinfo prints after "Title:", or an empty string when there is no such line.
// Only the padding before the value is skipped (6 is the length of the label), so double spaces
// inside the title survive for the exact comparison.
std::string PdfinfoTitle(const std::string& pdf) {
    const std::string report = RunCommand("pdfinfo " + ShellQuote(pdf)).out;
    const size_t at = report.find("Title:");
    if (at == std::string::npos) return "";
    size_t start = report.find_first_not_of(' ', at + 6);
    return report.substr(start, report.find('\n', start) - start);
}

// Joins the addresses of all links on the first page without a separator, so an exact comparison
// works because one link is expected. Python's print ends the result with a line feed.
std::string LinkUri(const std::string& pdf) {
    return RunCommand("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                      "print(''.join(str(a.A.URI) for a in p.pages[0].Annots if a.Subtype == '/Link'))\" " +
                      ShellQuote(pdf))
        .out;
}

TEST(RedactStringsOracle, DocumentStringsLoseTheTerm) {
    for (const char* tool : {"qpdf", "pdfinfo", "mutool"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string script = TempDir() + "/strings_walk.py";
    WriteFile(script, Text::StringToBytes(kPikepdfStrings));
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        const std::string input = Fixture(c.fixture);
        const std::string output = TempDir() + "/strings_out.pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {c.item});
        EXPECT_EQ(QpdfCheck(output).exitCode, 0) << QpdfCheck(output).out;
        // Title, Subject, Keywords, outline title, URI, note, stamp
        // appearance, field value (and its box) and tooltip, XMP.
        EXPECT_EQ(result.RedactionsApplied, c.warning ? 10 : 11);
        // Every warning must contain the expected text; any other one fails the test, and so does
        // any warning at all in a case that expects none.
        bool warned = false;
        for (const std::u16string& w : result.Warnings) {
            const std::string text = Text::Utf8Encode(w);
            if (c.warning && text.find(c.warning) != std::string::npos) warned = true;
            else ADD_FAILURE() << "warning: " << text;
        }
        EXPECT_EQ(warned, c.warning != nullptr);

        const std::string info = RunCommand("pdfinfo " + ShellQuote(output)).out;
        const std::string meta = RunCommand("pdfinfo -meta " + ShellQuote(output)).out;
        const std::string outline = RunCommand("mutool show " + ShellQuote(output) + " outline").out;
        const CommandResult walk = RunCommand("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(output));
        ASSERT_EQ(walk.exitCode, 0) << walk.err;
        // The QDF form has its streams uncompressed and its objects outside object streams, so a
        // plain byte search reaches strings in dictionaries and in content streams alike.
        const std::string qdf = output + ".qdf";
        ASSERT_LE(RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output) + " " + ShellQuote(qdf))
                      .exitCode,
                  3);
        const Bytes qdfBytes = ReadFile(qdf);
        // Lower-casing the whole file changes operators and hex digits too, which is why the
        // searches below look for "tj" and would match hex strings written in either case.
        const std::string objects = Lower(std::string(qdfBytes.begin(), qdfBytes.end()));

        const std::vector<std::pair<const char*, std::string>> views = {
            {"pdfinfo", Lower(info)}, {"mutool outline", Lower(outline)}, {"pikepdf", Lower(walk.out)}};
        for (const std::string& gone : c.gone) {
            for (const auto& [view, text] : views) EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << view;
            EXPECT_EQ(objects.find(gone), std::string::npos) << gone << " in the qdf objects";
            // Where the packet could not be searched it is left as it was, so it may still hold
            // the term.
            if (!c.warning) {
                EXPECT_EQ(Lower(meta).find(gone), std::string::npos) << gone << " in the XMP";
            }
        }
        // The UTF-16 form of "ACME" in a hex string.
        EXPECT_EQ(objects.find("00410043004d0045"), std::string::npos);
        for (const std::string& k : c.kept)
            if (!c.warning || k != "Kept Creator") {  // only in the XMP packet
                EXPECT_NE(walk.out.find(k), std::string::npos) << k << " lost";
            }
        EXPECT_NE(outline.find("Kept chapter"), std::string::npos) << outline;
        EXPECT_NE(PlainText(output).find("Visible page words"), std::string::npos);
        // The stamp's appearance keeps the rest of its text.
        EXPECT_NE(objects.find("(stamp "), std::string::npos);
        // The text after the term must still end in a show operator, so the stamp's string was cut
        // around the match and not dropped whole.
        EXPECT_NE(objects.find(" mark) tj"), std::string::npos);
        EXPECT_NE(walk.out.find("TITLE-UTF16"), std::string::npos) << "the Title keeps its encoding";
        EXPECT_EQ(PdfinfoTitle(output), c.title);
        EXPECT_EQ(LinkUri(output), c.uri + "\n");
        if (!c.warning) {
            EXPECT_NE(meta.find("Kept Creator"), std::string::npos) << meta;
        }
    }
}

// An item with a page number must not touch strings that belong to the document as a whole, while
// strings on that page's annotations are still rewritten.
TEST(RedactStringsOracle, AnItemOfOnePageLeavesDocumentStringsAlone) {
    for (const char* tool : {"pdfinfo", "mutool"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string output = TempDir() + "/strings_page.pdf";
    // The link sits on page 1, so its address must lose the term in the first pass and keep it in
    // the second. Both passes write the same output file, each from the untouched fixture.
    for (int page : {1, 2}) {
        PdfRedaction item = Item(u"ACME-SECRET");
        item.PageNumber = page;
        PdfRedactor::Redact(Fixture("strings.pdf"), output, {item});
        // Information, XMP and outline belong to no page.
        EXPECT_NE(PdfinfoTitle(output).find("ACME-SECRET"), std::string::npos) << page;
        EXPECT_NE(RunCommand("pdfinfo -meta " + ShellQuote(output)).out.find("ACME-SECRET"), std::string::npos);
        EXPECT_NE(RunCommand("mutool show " + ShellQuote(output) + " outline").out.find("ACME-SECRET"),
                  std::string::npos);
        // The link and the note of page 1 follow the item's page.
        EXPECT_EQ(LinkUri(output).find("ACME-SECRET") == std::string::npos, page == 1) << page;
    }
}

// A phrase that a string breaks over lines reads as the phrase wherever the
// lines are shown: the page draws "with respect" / "to which" on two lines,
// the multi-line field's value holds "respect\rto", the document's subject
// "respect\r\nto", and a script (which redaction does not rewrite) has it
// over a line feed.
Bytes BrokenPhraseFile() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 31 0 R /OpenAction 60 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The doubled backslashes put the escapes \r\n into the PDF literal string, and a PDF reader
    // decodes them to a real carriage return and line feed.
    b.Object(7, "<< /Subject (terms with respect\\r\\nto us) /Title (Kept title) >>");
    b.Object(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 20 0 R "
                 "/Annots [30 0 R] >>");
    b.Stream(20, "", "BT /F1 12 Tf 72 700 Td (any document with respect) Tj 0 -14 Td (to which this applies) Tj ET\n");
    // Builds a UTF-16BE hex string after the byte order mark FEFF, four digits a character: 'k'
    // becomes 006B and the carriage return 000D. Padding with zeros is right only because the text
    // is ASCII.
    std::string value = "<FEFF";
    for (char c : std::string("kept words with respect\rto the form")) {
        char four[8];
        std::snprintf(four, sizeof four, "%04X", static_cast<unsigned char>(c));
        value += four;
    }
    value += ">";
    // Flag 4096 is bit 13 of /Ff, which marks a text field as multi-line.
    b.Object(30, "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (note) /V " + value +
                     " /DA (/F1 10 Tf 0 g) /Rect [72 400 372 440] /P 10 0 R /AP << /N 50 0 R >> >>");
    b.Object(31, "<< /Fields [30 0 R] /DA (/F1 10 Tf 0 g) /DR << /Font << /F1 5 0 R >> >> >>");
    b.Stream(50, "/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F1 5 0 R >> >>",
             "BT /F1 10 Tf 2 26 Td (kept words with respect) Tj 0 -12 Td (to the form) Tj ET\n");
    b.Object(60, "<< /S /JavaScript /JS (var note = 'with respect\\nto';) >>");
    return b.FinishClassic("/Root 1 0 R /Info 7 0 R");
}

// The text with its white space taken out, lower case.
std::string Squeezed(const std::string& text) {
    // Example: "with respect" and "to which" on two lines become "withrespecttowhich", so a search
    // for "respectto" finds the phrase whatever white space the extractor puts at the break.
    std::string out;
    for (unsigned char c : text)
        if (!std::isspace(c)) out += static_cast<char>(std::tolower(c));
    return out;
}

TEST(RedactStringsOracle, PhraseBrokenOverLinesLeavesNoStringHoldingIt) {
    for (const char* tool : {"qpdf", "pdftotext", "pdfinfo"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string input = TempDir() + "/broken_phrase.pdf", output = TempDir() + "/broken_phrase_out.pdf";
    WriteFile(input, BrokenPhraseFile());
    // Proves that the phrase can be found in the input; otherwise its absence from the output
    // would show nothing.
    ASSERT_NE(Squeezed(PlainText(input)).find("respectto"), std::string::npos);
    const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Item(u"respect to")});
    EXPECT_EQ(QpdfCheck(output).exitCode, 0) << QpdfCheck(output).out;
    // Only the script is left, and named by its number in the output.
    ASSERT_EQ(result.Warnings.size(), 1u);
    const std::string warning = Text::Utf8Encode(result.Warnings[0]);
    std::smatch named;
    // The whole message must match, and its group captures the object number, which is then used
    // to fetch that object from the output. A number taken from the input file would fail there if
    // objects were renumbered.
    ASSERT_TRUE(std::regex_match(warning, named,
                                 std::regex("'respect to' remains in object ([0-9]+) \\(a JavaScript action, in "
                                            "/JS\\), which redaction does not rewrite\\.")))
        << warning;
    // qpdf prints the line feed inside the string as the escape \n, so the search is for a
    // backslash and an n.
    EXPECT_NE(RunCommand("qpdf --show-object=" + named[1].str() + " " + ShellQuote(output)).out.find("respect\\nto"),
              std::string::npos);

    const std::string page = PlainText(output);
    EXPECT_EQ(Squeezed(page).find("respectto"), std::string::npos) << page;
    EXPECT_NE(page.find("any document with"), std::string::npos) << page;
    EXPECT_NE(page.find("which this applies"), std::string::npos) << page;
    // Prints three lines: the field's value, whether the field still has an appearance, and the
    // Subject. Using repr makes a leftover carriage return or line feed visible as an escape.
    const CommandResult strings = RunCommand(
        "/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f=p.Root.AcroForm.Fields[0]; "
        "print(repr(str(f.V))); print('/AP' in f); print(repr(str(p.docinfo.Subject)))\" " + ShellQuote(output));
    ASSERT_EQ(strings.exitCode, 0) << strings.err;
    // The line break goes with the phrase: "with respect\rto the" becomes "with  the", keeping the
    // space on each side. The field must have no /AP, since the old appearance drew the phrase
    // over two lines.
    EXPECT_EQ(strings.out, "'kept words with  the form'\nFalse\n'terms with  us'\n");
}

}  // namespace redact_strings_oracle_test
