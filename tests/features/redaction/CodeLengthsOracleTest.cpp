// Find-replace and redaction in fonts whose codes mix one- and two-byte
// codes (tests/content/fonts/make_codespace_fixtures.py: an embedded CMap
// over an Arimo subset, and 90ms-RKSJ-H): the new text is written in codes
// of the lengths the font's codespace gives, the removed glyphs are whole
// codes, and pdftotext and mutool read the result as we say.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/cjk/PredefinedCMap.h"
#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string CodeLengthFixture(const std::string& file) {
    return SourcePath("tests/content/fonts/fixtures/codespace/" + file);
}

// The text pdftotext reads, white space collapsed.
std::string CollapsedWords(const std::string& pdf) {
    std::string out;
    for (char c : PlainText(pdf)) {
        const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

TEST(CodeLengthsOracle, ReplacementsWriteCodesOfTheirLengths) {
    if (!HaveTool("pdftotext") || !HaveTool("mutool") || !HaveTool("qpdf"))
        GTEST_SKIP() << "poppler-utils, mupdf-tools and qpdf needed";
    const bool japan1 = Engine::PredefinedCMap::CodeSpaceOf("90ms-RKSJ-H") != nullptr;
    const struct {
        const char* file;
        const char16_t* search;
        const char16_t* replace;
        const char* reads;
    } rows[] = {
        // One-byte letters for a word with a two-byte letter, and the other way.
        {"embedded-cmap.pdf", u"K\u00F6ln", u"Bonn", "Grüße aus Bonn"},
        {"embedded-cmap.pdf", u"aus", u"\u00F6\u00DF", "Grüße öß Köln"},
        {"rksj-mixed.pdf", u"Tokyo", u"Kyoto\u99C5", "Kyoto駅 2024 日本語 ok 東京AB C駅"},
        {"rksj-mixed.pdf", u"\u6771\u4EAC", u"\u4EAC\u90FD", "Tokyo 2024 日本語 ok 京都AB C駅"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(Text::Utf8Encode(r.search));
        if (std::string(r.file) == "rksj-mixed.pdf" && !japan1) continue;
        const std::string out = TempDir() + "/code-lengths-replaced.pdf";
        const PdfFindReplaceResult result =
            PdfFindReplacer::ReplaceText(CodeLengthFixture(r.file), out, r.search, r.replace);
        EXPECT_EQ(result.TotalReplacements, 1);
        ExpectSoundFile(out, r.file);
        EXPECT_EQ(CollapsedWords(out), r.reads);
        // The embedded font draws every letter of the new text itself.
        if (std::string(r.file) == "embedded-cmap.pdf") {
            for (const TraceSpan& span : MutoolTraceSpans(out)) EXPECT_EQ(span.font, "ABCDEF+Arimo") << span.text;
        }
    }
}

TEST(CodeLengthsOracle, RedactionRemovesWholeCodes) {
    if (!HaveTool("pdftotext") || !HaveTool("mutool")) GTEST_SKIP() << "poppler-utils and mupdf-tools needed";
    const bool japan1 = Engine::PredefinedCMap::CodeSpaceOf("90ms-RKSJ-H") != nullptr;
    const struct {
        const char* file;
        std::vector<std::u16string> terms;
        const char* reads;
    } rows[] = {
        {"embedded-cmap.pdf", {u"Gr\u00FC\u00DFe"}, "aus Köln"},
        {"embedded-cmap.pdf", {u"K\u00F6ln"}, "Grüße aus"},
        {"rksj-mixed.pdf", {u"\u65E5\u672C", u"AB"}, "Tokyo 2024 東京 C駅 語 ok"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        if (std::string(r.file) == "rksj-mixed.pdf" && !japan1) continue;
        const std::string out = TempDir() + "/code-lengths-redacted.pdf";
        std::vector<PdfRedaction> items;
        for (const std::u16string& term : r.terms) {
            PdfRedaction item;
            item.Text = term;
            items.push_back(item);
        }
        const PdfRedactionResult result = PdfRedactor::Redact(CodeLengthFixture(r.file), out, items);
        EXPECT_EQ(result.RedactionsApplied, static_cast<int32_t>(r.terms.size()));
        ExpectSoundFile(out, r.file);
        EXPECT_EQ(CollapsedWords(out), r.reads);
        std::string mutoolText;
        for (const TraceSpan& span : MutoolTraceSpans(out)) mutoolText += span.text;
        for (const std::u16string& term : r.terms)
            EXPECT_EQ(mutoolText.find(Text::Utf8Encode(term)), std::string::npos) << mutoolText;
    }
}
