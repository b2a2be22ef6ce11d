// Page text as a reader sees it, on one-page documents from real producers
// (tests/fixtures/layout: TeX word kerns, letter spacing, a Tc-spread table
// row, a phrase across a line end, two columns, turned text, a /Rotate 90
// page): every word pdftotext -bbox reads is a word of ours, and we read no
// word it does not. The words pdftotext read when the fixture was made are
// in the JSON beside it; where pdftotext reads turned text in fragments,
// mutool's reading is the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/extract/PageTextExtractor.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace layout_fixtures_test {

// The "text" members of the words of the JSON's first page (pdftotext
// -bbox), or the words of one of its text members.
std::vector<std::string> JsonWords(const std::string& json, const std::string& member) {
    std::vector<std::string> words;
    if (member == "words") {
        const std::string key = "\"text\": \"";
        size_t at = json.find("\"words\"");
        while (at != std::string::npos && (at = json.find(key, at)) != std::string::npos) {
            at += key.size();
            std::string word;
            for (; at < json.size() && json[at] != '"'; ++at) {
                if (json[at] == '\\' && at + 1 < json.size()) {
                    ++at;
                    if (json[at] == 'u' && at + 4 < json.size()) {
                        const char32_t c = static_cast<char32_t>(std::stoul(json.substr(at + 1, 4), nullptr, 16));
                        word += Text::Utf8Encode(std::u16string(1, static_cast<char16_t>(c)));
                        at += 4;
                        continue;
                    }
                }
                word += json[at];
            }
            words.push_back(word);
        }
        return words;
    }
    const std::string key = "\"" + member + "\": \"";
    size_t at = json.find(key);
    if (at == std::string::npos) return words;
    at += key.size();
    std::string text;
    for (; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] == '\\' && at + 1 < json.size()) {
            ++at;
            if (json[at] == 'n' || json[at] == 'f') {
                text += ' ';
                continue;
            }
            if (json[at] == 'u' && at + 4 < json.size()) {
                const char32_t c = static_cast<char32_t>(std::stoul(json.substr(at + 1, 4), nullptr, 16));
                text += Text::Utf8Encode(std::u16string(1, static_cast<char16_t>(c)));
                at += 4;
                continue;
            }
        }
        text += json[at];
    }
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> OurWords(const std::string& pdf) {
    PdfDocument doc(ReadFile(pdf));
    doc.Load();
    std::istringstream in(Text::Utf8Encode(PageTextExtractor::ExtractPageText(doc, doc.Pages.at(0))));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Words of a that b lacks (as multisets).
std::vector<std::string> Missing(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " | ") + w;
    return s;
}

}  // namespace layout_fixtures_test

using namespace layout_fixtures_test;

TEST(LayoutFixturesOracle, WordsAsPdftotextReadsThem) {
    struct Case {
        const char* fixture;
        const char* reference;  // "words" (pdftotext -bbox) or "mutoolText"
    } cases[] = {
        {"tj-word-kern", "words"},        {"tj-letter-spaced", "words"},
        {"writer-amounts-table", "words"}, {"ps2pdf-tc-row", "words"},
        {"line-break-phrase", "words"},   {"two-column", "words"},
        {"rotate90-page", "words"},       {"turned-text-inkscape", "mutoolText"},
        {"turned-text-draw", "mutoolText"},
    };
    for (const Case& c : cases) {
        const std::string base = SourcePath(std::string("tests/fixtures/layout/") + c.fixture);
        const Bytes json = ReadFile(base + ".json");
        const std::vector<std::string> want = JsonWords(std::string(json.begin(), json.end()), c.reference);
        ASSERT_FALSE(want.empty()) << c.fixture;
        const std::vector<std::string> got = OurWords(base + ".pdf");
        EXPECT_EQ(Join(Missing(want, got)), "") << c.fixture << ": words we do not read";
        EXPECT_EQ(Join(Missing(got, want)), "") << c.fixture << ": words the reference does not read";
    }
}

// Marked content whose /ActualText says what its glyphs read as, beyond the
// inline case (tests/fixtures/layout/make_marked_content.py): properties
// named in the resources' /Properties (the PDF rule; pdftotext and mutool
// read the glyphs there instead), and a sequence around a form's Do, whose
// glyphs read as the sequence's text, as pdftotext reads it; a form's own
// sequence after one on the page keeps its text.
TEST(LayoutFixturesOracle, MarkedContentReadsItsActualText) {
    const std::string path = SourcePath("tests/fixtures/layout/marked-content.pdf");
    PdfDocument doc(ReadFile(path));
    doc.Load();
    const struct {
        size_t page;
        const char* text;
    } cases[] = {
        {0, "Northwind Traders\nShip to Harbour Street\nLayer text shown"},
        {1, "Your Invoice total\nAmount paid due now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::Utf8Encode(PageTextExtractor::ExtractPageText(doc, doc.Pages.at(c.page))), c.text)
            << "page " << c.page + 1;
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const CommandResult r = PdftotextPage(path, 2, "-q -enc UTF-8");
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream in(r.out);
    std::vector<std::string> theirs;
    for (std::string w; in >> w;) theirs.push_back(w);
    std::istringstream ours(cases[1].text);
    std::vector<std::string> words;
    for (std::string w; ours >> w;) words.push_back(w);
    EXPECT_EQ(Join(Missing(theirs, words)), "");
    EXPECT_EQ(Join(Missing(words, theirs)), "");
}
