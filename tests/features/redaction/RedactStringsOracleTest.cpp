#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_strings_oracle_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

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

struct Case {
    const char* label;
    const char* fixture;
    PdfRedaction item;
    // Lower-case texts absent from every view, and texts each view keeps.
    std::vector<std::string> gone;
    std::vector<std::string> kept;
    // Exact lines: pdfinfo "Title:" value, the link's URI.
    std::string title;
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

std::vector<Case> Cases() {
    const std::vector<std::string> kept = {"Kept Author", "Kept chapter", "Kept Creator", "public",
                                           "Tip",         "kept",         "https://example.com/"};
    std::vector<Case> cases;
    cases.push_back({"plain term", "strings.pdf", Item(u"ACME-SECRET"), {"acme-secret", "acme", "secret"}, kept,
                     "Quarterly  report \xE2\x86\x92 draft", "https://example.com//page", nullptr});
    cases.push_back({"regex ignoring case", "strings.pdf", Item(u"acme-\\w+", true, false),
                     {"acme-secret", "acme", "secret"}, kept, "Quarterly  report \xE2\x86\x92 draft",
                     "https://example.com//page", nullptr});
    PdfRedaction replaced = Item(u"ACME-SECRET");
    replaced.ReplaceWith = u"[X]";
    cases.push_back({"replacement", "strings.pdf", replaced, {"acme-secret"}, kept,
                     "Quarterly [X] report \xE2\x86\x92 draft", "https://example.com/[X]/page", nullptr});
    cases.push_back({"unsearchable XMP", "strings-jpx-xmp.pdf", Item(u"ACME-SECRET"), {}, kept,
                     "Quarterly  report \xE2\x86\x92 draft", "https://example.com//page",
                     "XMP metadata stream"});
    return cases;
}

std::string PdfinfoTitle(const std::string& pdf) {
    const std::string report = RunCommand("pdfinfo " + ShellQuote(pdf)).out;
    const size_t at = report.find("Title:");
    if (at == std::string::npos) return "";
    size_t start = report.find_first_not_of(' ', at + 6);
    return report.substr(start, report.find('\n', start) - start);
}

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
        const std::string qdf = output + ".qdf";
        ASSERT_LE(RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output) + " " + ShellQuote(qdf))
                      .exitCode,
                  3);
        const Bytes qdfBytes = ReadFile(qdf);
        const std::string objects = Lower(std::string(qdfBytes.begin(), qdfBytes.end()));

        const std::vector<std::pair<const char*, std::string>> views = {
            {"pdfinfo", Lower(info)}, {"mutool outline", Lower(outline)}, {"pikepdf", Lower(walk.out)}};
        for (const std::string& gone : c.gone) {
            for (const auto& [view, text] : views) EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << view;
            EXPECT_EQ(objects.find(gone), std::string::npos) << gone << " in the qdf objects";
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
        EXPECT_NE(objects.find(" mark) tj"), std::string::npos);
        EXPECT_NE(walk.out.find("TITLE-UTF16"), std::string::npos) << "the Title keeps its encoding";
        EXPECT_EQ(PdfinfoTitle(output), c.title);
        EXPECT_EQ(LinkUri(output), c.uri + "\n");
        if (!c.warning) {
            EXPECT_NE(meta.find("Kept Creator"), std::string::npos) << meta;
        }
    }
}

TEST(RedactStringsOracle, AnItemOfOnePageLeavesDocumentStringsAlone) {
    for (const char* tool : {"pdfinfo", "mutool"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string output = TempDir() + "/strings_page.pdf";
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

}  // namespace redact_strings_oracle_test
