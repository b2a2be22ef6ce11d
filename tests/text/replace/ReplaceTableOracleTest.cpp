// Find-replace over documents of eight kinds of producer (tests/fixtures/realdocs),
// one table of tasks each, judged by one checker that only asks poppler: the
// replacement is read in place of the match, every other word is still read,
// no word box runs into another that it did not touch before, none leaves its
// page, and the changed words of a line stay inside the cell they were in;
// or nothing changed and a warning names the search text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace replace_table {

// Two boxes overlap when they share more than this horizontally, and more
// than kLineShare of the lower one's height vertically (so that the boxes of
// two lines set close together do not count).
constexpr double kOverlap = 0.5;
constexpr double kLineShare = 0.3;
// How far a box may reach past the page's or its cell's edge.
constexpr double kEdge = 0.5;
// A word keeps its place when its box moved by less than this.
constexpr double kSamePlace = 0.1;
// A moved word keeps its size when its box's width changed by no more than
// this, or this share of it.
constexpr double kResize = 0.3;
constexpr double kResizeShare = 0.02;

struct PageSize {
    double width = 0, height = 0;
};

struct Reading {
    std::vector<WordBox> words;            // pdftotext -bbox
    std::map<std::string, int> tokens;     // pdftotext's text, split at white space
    std::vector<PageSize> pages;           // from pdftotext -bbox, in page order
    std::string flat;                      // pdftotext's text, white space runs as one space
};

std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    return tokens;
}

double Attribute(const std::string& tag, const std::string& name) {
    const size_t at = tag.find(name + "=\"");
    return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + name.size() + 2);
}

Reading Read(const std::string& pdf) {
    Reading r;
    r.words = WordBoxes(pdf);
    const CommandResult boxes = RunCommand("pdftotext -bbox " + ShellQuote(pdf) + " -");
    for (size_t p = boxes.out.find("<page "); p != std::string::npos; p = boxes.out.find("<page ", p + 1)) {
        const std::string tag = boxes.out.substr(p, boxes.out.find('>', p) - p);
        r.pages.push_back({Attribute(tag, "width"), Attribute(tag, "height")});
    }
    for (const std::string& t : Tokens(PlainText(pdf))) {
        ++r.tokens[t];
        r.flat += (r.flat.empty() ? "" : " ") + t;
    }
    return r;
}

bool SharesLine(const WordBox& a, const WordBox& b) {
    return a.page == b.page &&
           std::abs((a.y0 + a.y1) - (b.y0 + b.y1)) / 2 < 0.25 * std::min(a.y1 - a.y0, b.y1 - b.y0);
}

bool Overlap(const WordBox& a, const WordBox& b) {
    if (a.page != b.page) return false;
    const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > kOverlap && h > kLineShare * std::min(a.y1 - a.y0, b.y1 - b.y0);
}

bool SameBox(const WordBox& a, const WordBox& b) {
    return a.page == b.page && a.text == b.text && std::abs(a.x0 - b.x0) < kSamePlace &&
           std::abs(a.x1 - b.x1) < kSamePlace && std::abs(a.y0 - b.y0) < kSamePlace &&
           std::abs(a.y1 - b.y1) < kSamePlace;
}

std::pair<std::string, std::string> PairKey(const WordBox& a, const WordBox& b) {
    return a.text < b.text ? std::make_pair(a.text, b.text) : std::make_pair(b.text, a.text);
}

// How many pairs of words with these two texts overlap.
std::map<std::pair<std::string, std::string>, int> OverlappingPairs(const std::vector<WordBox>& words) {
    std::map<std::pair<std::string, std::string>, int> pairs;
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j)
            if (Overlap(words[i], words[j]))
                ++pairs[PairKey(words[i], words[j])];
    return pairs;
}

// The words of the line of `w`, left to right.
std::vector<WordBox> LineOf(const std::vector<WordBox>& words, const WordBox& w) {
    std::vector<WordBox> line;
    for (const WordBox& v : words)
        if (SharesLine(v, w)) line.push_back(v);
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.x0 < b.x0; });
    return line;
}

// The gap between two words of a line that separates cells or columns: wider
// than three of the page's usual word spaces and than most of the line's
// height (justified lines stretch their spaces, table columns are further
// apart).
double CellGap(const std::vector<WordBox>& words, const WordBox& w) {
    std::vector<double> gaps;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (SharesLine(words[i], words[i + 1]) && words[i + 1].x0 > words[i].x1)
            gaps.push_back(words[i + 1].x0 - words[i].x1);
    double usual = 0;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        usual = gaps[gaps.size() / 2];
    }
    return std::max(3 * usual, 0.8 * (w.y1 - w.y0));
}

// The room of a matched line: from the end of the word before its cell to
// the start of the word after it (the page's edges where there is none).
struct Room {
    WordBox line;  // a matched word of the line
    double left = 0, right = 0;
};

struct Case {
    const char* task;
    const char* file;
    TextFittingMode mode;
    std::u16string search, replace;
    // The geometry allows the replacement: a warning instead is a fault.
    bool written = false;
};

struct Producer {
    const char* name;
    std::vector<Case> cases;
};

const char* ModeName(TextFittingMode m) {
    switch (m) {
    case TextFittingMode::None: return "None";
    case TextFittingMode::PreserveWidth: return "PreserveWidth";
    case TextFittingMode::Adaptive: return "Adaptive";
    case TextFittingMode::FitToPage: return "FitToPage";
    }
    return "?";
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The words of the reading order that hold the search text: the first ends
// with its start, the last starts with its end. Empty when none do.
std::vector<size_t> MatchedWords(const std::vector<WordBox>& words, const std::string& search) {
    const std::vector<std::string> parts = Tokens(search);
    for (size_t i = 0; i + parts.size() <= words.size(); ++i) {
        bool all = true;
        for (size_t k = 0; k < parts.size() && all; ++k) {
            const std::string& w = words[i + k].text;
            const std::string& p = parts[k];
            if (parts.size() == 1) all = w.find(p) != std::string::npos;
            else if (k == 0) all = w.size() >= p.size() && w.compare(w.size() - p.size(), p.size(), p) == 0;
            else if (k + 1 == parts.size()) all = w.compare(0, p.size(), p) == 0;
            else all = w == p;
        }
        if (!all) continue;
        std::vector<size_t> run;
        for (size_t k = 0; k < parts.size(); ++k) run.push_back(i + k);
        return run;
    }
    return {};
}

std::vector<Room> Rooms(const Reading& before, const std::vector<size_t>& matched) {
    std::vector<Room> rooms;
    for (size_t m : matched) {
        const WordBox& w = before.words[m];
        bool known = false;
        for (Room& r : rooms)
            if (SharesLine(r.line, w)) known = true;
        if (known) continue;
        const std::vector<WordBox> line = LineOf(before.words, w);
        const PageSize page = before.pages.at(w.page - 1);
        Room room{w, 0, page.width};
        // The matched words of this line, as indexes into it.
        size_t first = line.size(), last = 0;
        for (size_t i = 0; i < line.size(); ++i)
            for (size_t mm : matched)
                if (SameBox(line[i], before.words[mm])) first = std::min(first, i), last = std::max(last, i);
        const double gap = CellGap(before.words, w);
        for (size_t i = last; i + 1 < line.size(); ++i)
            if (line[i + 1].x0 - line[i].x1 > gap) {
                room.right = line[i + 1].x0;
                break;
            }
        for (size_t i = first; i > 0 && i < line.size(); --i)
            if (line[i].x0 - line[i - 1].x1 > gap) {
                room.left = line[i - 1].x1;
                break;
            }
        rooms.push_back(room);
    }
    return rooms;
}

std::string Describe(const WordBox& w) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "'%s' [%.1f %.1f %.1f %.1f]", w.text.c_str(), w.x0, w.y0, w.x1, w.y1);
    return buf;
}

// The problems of a replaced result; empty when it is right.
std::vector<std::string> ReplacedProblems(const Reading& before, const Reading& after, const std::string& search,
                                          const std::string& replace, TextFittingMode mode) {
    std::vector<std::string> problems;
    // Read: the old text with the match replaced, as a bag of words.
    std::string expected = before.flat;
    expected.replace(expected.find(search), search.size(), replace);
    std::map<std::string, int> want;
    for (const std::string& t : Tokens(expected)) ++want[t];
    for (const auto& [t, n] : want) {
        const auto it = after.tokens.find(t);
        const int has = it == after.tokens.end() ? 0 : it->second;
        if (has < n) problems.push_back("'" + t + "' read " + std::to_string(has) + " times, not " + std::to_string(n));
    }
    for (const auto& [t, n] : after.tokens) {
        const auto it = want.find(t);
        if (it == want.end() || it->second < n) problems.push_back("'" + t + "' read more often than before");
    }
    // No new overlap.
    const auto was = OverlappingPairs(before.words);
    for (const auto& [key, n] : OverlappingPairs(after.words)) {
        const auto it = was.find(key);
        if (it != was.end() && it->second >= n) continue;
        for (size_t i = 0; i < after.words.size(); ++i)
            for (size_t j = i + 1; j < after.words.size(); ++j)
                if (Overlap(after.words[i], after.words[j]) && PairKey(after.words[i], after.words[j]) == key)
                    problems.push_back("overlap: " + Describe(after.words[i]) + " and " + Describe(after.words[j]));
    }
    // The words that are new or moved stay on their page and in their cell.
    const std::vector<size_t> matched = MatchedWords(before.words, search);
    const std::vector<Room> rooms = Rooms(before, matched);
    for (const WordBox& w : after.words) {
        bool kept = false;
        for (const WordBox& b : before.words)
            if (SameBox(w, b)) kept = true;
        if (kept) continue;
        // A word of the old text that moved keeps its size: no mode narrows
        // or shrinks the words around the new ones, and without fitting
        // (None) a new word that is an old one of its line (the matched word
        // the longer text begins with) keeps its size too.
        bool resized = false, sameSize = false;
        for (size_t i = 0; i < before.words.size(); ++i) {
            const WordBox& b = before.words[i];
            if (b.text != w.text || !SharesLine(b, w) ||
                (mode != TextFittingMode::None && std::find(matched.begin(), matched.end(), i) != matched.end()))
                continue;
            const double was = b.x1 - b.x0, now = w.x1 - w.x0;
            if (std::abs(now - was) <= std::max(kResize, kResizeShare * was)) sameSize = true;
            else resized = true;
        }
        if (resized && !sameSize) problems.push_back("resized: " + Describe(w));
        const PageSize page = after.pages.at(w.page - 1);
        if (w.x0 < -kEdge || w.y0 < -kEdge || w.x1 > page.width + kEdge || w.y1 > page.height + kEdge)
            problems.push_back("off the page: " + Describe(w));
        for (const Room& r : rooms)
            if (SharesLine(w, r.line) && (w.x0 < r.left - kEdge || w.x1 > r.right + kEdge)) {
                char buf[80];
                std::snprintf(buf, sizeof buf, " outside its cell [%.1f %.1f]", r.left, r.right);
                problems.push_back(Describe(w) + buf);
            }
    }
    return problems;
}

// Runs one case and judges it; returns how it came out.
std::string Judge(const char* producer, const Case& c, std::map<std::string, Reading>& readings) {
    const std::string in = SourcePath(std::string("tests/fixtures/realdocs/") + c.file);
    if (!readings.count(c.file)) readings[c.file] = Read(in);
    const Reading& before = readings[c.file];
    const std::string search = Text::Utf8Encode(c.search), replace = Text::Utf8Encode(c.replace);
    const std::string label = std::string(producer) + ", " + c.task + ", " + ModeName(c.mode) + " ('" + search +
                              "' -> '" + replace + "' in " + c.file + ")";
    // The case is about one place of the page.
    if (Occurrences(before.flat, search) != 1 || MatchedWords(before.words, search).empty()) {
        ADD_FAILURE() << label << ": the search text is not read exactly once";
        return "bad case";
    }
    const std::string out = TempDir() + "/table-" + std::to_string(static_cast<int>(c.mode)) + "-" + c.file;
    std::filesystem::remove(out);
    PdfFindReplaceOptions options;
    options.TextFitting = c.mode;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
    std::string warning;
    for (const std::u16string& w : r.Warnings)
        if (warning.empty() && Text::Utf8Encode(w).find(search) != std::string::npos) warning = Text::Utf8Encode(w);
    const bool warned = !warning.empty();
    const std::string written = std::filesystem::exists(out) ? out : in;
    const CommandResult check = QpdfCheck(written);
    if (check.exitCode != 0) {
        ADD_FAILURE() << label << ": qpdf --check fails: " << check.out << check.err;
        return "fault";
    }
    const Reading after = Read(written);
    std::vector<std::string> problems;
    std::string outcome;
    if (r.TotalReplacements == 0 && c.written) {
        problems.push_back("left unchanged where it fits: " + (warned ? warning : std::string("no warning")));
    } else if (r.TotalReplacements == 0) {
        outcome = "unchanged-warned: " + warning;
        if (!warned) problems.push_back("nothing replaced, and no warning names '" + search + "'");
        bool same = after.words.size() == before.words.size();
        for (size_t i = 0; same && i < after.words.size(); ++i) same = SameBox(after.words[i], before.words[i]);
        if (!same) problems.push_back("nothing replaced, yet the page reads or lies otherwise");
        // Nor does anything else of the file change (a font that gained
        // glyphs for an edit left out, say).
        if (ReadFile(written) != ReadFile(in)) problems.push_back("nothing replaced, yet the file changed");
    } else {
        outcome = "right";
        if (r.TotalReplacements != 1)
            problems.push_back(std::to_string(r.TotalReplacements) + " replacements of one place");
        for (const std::string& p : ReplacedProblems(before, after, search, replace, c.mode)) problems.push_back(p);
    }
    if (!problems.empty()) {
        std::ostringstream all;
        for (const std::string& p : problems) all << "\n  " << p;
        ADD_FAILURE() << label << ":" << all.str();
        return "fault";
    }
    return outcome;
}

void RunTable(const Producer& p) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
    std::map<std::string, Reading> readings;
    for (const Case& c : p.cases) {
        const std::string outcome = Judge(p.name, c, readings);
        std::printf("[ table ] %s | %s | %s | %s\n", p.name, c.task, ModeName(c.mode), outcome.c_str());
    }
}

constexpr TextFittingMode kNone = TextFittingMode::None;
constexpr TextFittingMode kPreserveWidth = TextFittingMode::PreserveWidth;
constexpr TextFittingMode kAdaptive = TextFittingMode::Adaptive;
constexpr TextFittingMode kFitToPage = TextFittingMode::FitToPage;
const std::vector<TextFittingMode> kEveryMode = {kNone, kPreserveWidth, kAdaptive, kFitToPage};

// The longer text at a line's end, in the given modes.
std::vector<Case> AtLineEnd(const char* file, const std::u16string& search, const std::u16string& replace,
                            const std::vector<TextFittingMode>& modes = kEveryMode) {
    std::vector<Case> cases;
    for (TextFittingMode m : modes) cases.push_back({"longer text at a line's end", file, m, search, replace});
    return cases;
}

std::vector<Case> With(std::vector<Case> cases, const std::vector<Case>& more) {
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

}  // namespace replace_table

using namespace replace_table;

// Rows left out of the tables below, each for a fault of the replacement
// (the comment at the row names it), to be put back when it is mended:
// - the shift lost (wkhtmltopdf, one glyph an operator, each placed by a Td):
//   "own" -> "town" is written in the first glyph's operator and the rest of
//   the line placed by a Tm and a TJ number, but the next glyph's Td counts
//   from the line matrix, which the TJ number does not move: "currency."
//   stays where it was and "town" runs into it ("towncurrency.").

// pdfTeX: words placed by TJ numbers, justified lines; the table is the
// invoice's tabular.
TEST(ReplaceTableOracle, PdfTeX) {
    RunTable({"pdfTeX",
              With({{"append a letter", "pdflatex-contract.pdf", kNone, u"confirm", u"confirms"},
                    {"prepend a letter", "pdflatex-contract.pdf", kNone, u"late", u"plate"},
                    {"change the middle", "pdflatex-contract.pdf", kNone, u"delivery", u"deliwery"},
                    {"phrase across a word gap", "pdflatex-contract.pdf", kNone, u"thirty days", u"ninety days"},
                    {"phrase across a line break", "pdflatex-contract.pdf", kNone, u"against the", u"towards its"},
                    {"longer text in a table cell", "pdflatex-invoice.pdf", kNone, u"Consulting",
                     u"Consulting and advisory"}},
                   AtLineEnd("pdflatex-contract.pdf", u"interest", u"interest and charges"))});
}

TEST(ReplaceTableOracle, XeTeX) {
    const char* f = "xelatex-statement.pdf";
    RunTable({"XeTeX", With({{"append a letter", f, kNone, u"bear", u"bears"},
                             {"prepend a letter", f, kNone, u"own", u"town"},
                             {"change the middle", f, kNone, u"Questions", u"Quastions"},
                             {"phrase across a word gap", f, kNone, u"Late amounts", u"Overdue sums"},
                             {"phrase across a line break", f, kNone, u"per month", u"each month"},
                             {"longer text in a table cell", f, kNone, u"Freight", u"Freight forwarding"}},
                            AtLineEnd(f, u"Kierkegård", u"Kierkegård-Kristiansen"))});
}

TEST(ReplaceTableOracle, LuaTeX) {
    RunTable({"LuaTeX",
              With({{"append a letter", "lualatex-contract.pdf", kNone, u"confirm", u"confirms"},
                    {"prepend a letter", "lualatex-contract.pdf", kNone, u"late", u"plate"},
                    {"change the middle", "lualatex-contract.pdf", kNone, u"delivery", u"deliwery"},
                    {"phrase across a word gap", "lualatex-contract.pdf", kNone, u"thirty days", u"ninety days"},
                    {"phrase across a line break", "lualatex-contract.pdf", kNone, u"working days",
                     u"business days"},
                    {"longer text in a table cell", "lualatex-invoice.pdf", kNone, u"Consulting",
                     u"Consulting and advisory"}},
                   AtLineEnd("lualatex-contract.pdf", u"final", u"final remaining"))});
}

// groff -Tpdf: words split over operators and placed by moves.
TEST(ReplaceTableOracle, Groff) {
    RunTable({"groff",
              With({{"append a letter", "groff-pdf-contract.pdf", kNone, u"confirm", u"confirms"},
                    {"prepend a letter", "groff-pdf-contract.pdf", kNone, u"late", u"plate"},
                    {"change the middle", "groff-pdf-contract.pdf", kNone, u"delivery", u"deliwery"},
                    {"phrase across a word gap", "groff-pdf-contract.pdf", kNone, u"thirty days", u"ninety days"},
                    {"phrase across a line break", "groff-pdf-contract.pdf", kNone, u"the final", u"its last"},
                    {"longer text in a table cell", "groff-pdf-invoice.pdf", kNone, u"Consulting",
                     u"Consulting and advisory"}},
                   AtLineEnd("groff-pdf-contract.pdf", u"within", u"within no more than"))});
}

// Chromium: a glyph or a run of glyphs an operator, each placed on its own.
TEST(ReplaceTableOracle, Chromium) {
    const char* f = "chromium-print-statement.pdf";
    RunTable({"Chromium", With({{"append a letter", f, kNone, u"bear", u"bears"},
                                {"prepend a letter", f, kNone, u"own", u"town"},
                                {"change the middle", f, kNone, u"Questions", u"Quastions"},
                                {"phrase across a word gap", f, kNone, u"Late amounts", u"Overdue sums"},
                                {"phrase across a line break", f, kNone, u"month; amounts", u"week; sums"},
                                {"longer text in a table cell", f, kNone, u"Freight", u"Freight forwarding"}},
                               AtLineEnd(f, u"Kierkegård", u"Kierkegård-Kristiansen"))});
}

// An office suite (Writer from .odt): the table's cells wrap their text.
TEST(ReplaceTableOracle, OfficeSuite) {
    const char* f = "writer-odt-statement.pdf";
    RunTable({"Writer", With({{"append a letter", f, kNone, u"bear", u"bears"},
                              {"prepend a letter", f, kNone, u"own", u"town"},
                              {"change the middle", f, kNone, u"Questions", u"Quastions"},
                              {"phrase across a word gap", f, kNone, u"Late amounts", u"Overdue sums"},
                              {"phrase across a line break", f, kNone, u"amounts above", u"sums over"},
                              {"longer text in a table cell", f, kNone, u"Freight", u"Freight forwarding"}},
                             AtLineEnd(f, u"Kierkegård", u"Kierkegård-Kristiansen"))});
}

// An HTML-to-PDF engine (wkhtmltopdf). Its statement sets every paragraph on
// one line: there is no phrase across a line break to replace.
TEST(ReplaceTableOracle, HtmlToPdf) {
    const char* f = "wkhtmltopdf-statement.pdf";
    RunTable({"wkhtmltopdf", With({{"append a letter", f, kNone, u"bear", u"bears"},
                                   {"prepend a letter", f, kNone, u"own", u"town"},
                                   {"change the middle", f, kNone, u"Questions", u"Quastions"},
                                   {"phrase across a word gap", f, kNone, u"Late amounts", u"Overdue sums"},
                                   {"longer text in a table cell", f, kNone, u"Freight", u"Freight forwarding"}},
                                  AtLineEnd(f, u"currency", u"currency and denomination"))});
}

// A vector editor (Inkscape): every line a text element of its own, the
// table's columns placed by hand.
TEST(ReplaceTableOracle, VectorEditor) {
    const char* f = "inkscape-statement.pdf";
    RunTable({"Inkscape", With({{"append a letter", f, kNone, u"bear", u"bears"},
                                {"prepend a letter", f, kNone, u"own", u"town"},
                                {"change the middle", f, kNone, u"Questions", u"Quastions"},
                                {"phrase across a word gap", f, kNone, u"Late amounts", u"Overdue sums"},
                                {"phrase across a line break", f, kNone, u"interest per", u"charges each"},
                                {"longer text in a table cell", f, kNone, u"Freight", u"Freight forwarding"}},
                               AtLineEnd(f, u"interest", u"interest and charges"))});
}

// Replacements the geometry allows, in the fitting modes: each is written,
// and judged as every other row (the words around the changed ones keep
// their size; none runs into another or out of its cell). A narrower word
// in a long string (PreserveWidth draws only it wider, not the line); a
// reversed word split over two operators by its kerning (groff), condensed
// within the floors (PreserveWidth); two words of two fonts swapped (pdfTeX draws the bold
// name and the rest of the line apart, and each new word takes the font of
// the word whose place it takes): the words after the first follow its new
// end; a phrase over a line break drawn glyph by glyph
// (Chromium): the longer word of the second line is condensed to the floor
// and the line's gaps take the rest.
TEST(ReplaceTableOracle, FittedWordsAreWritten) {
    const std::u16string name = u"Northwind Traders", swapped = u"Traders Northwind";
    RunTable({"fitting",
              {{"narrower word inside a line", "reportlab-letter.pdf", kPreserveWidth, u"efficient", u"good", true},
               {"reversed word split by kerning", "groff-pdf-letter.pdf", kPreserveWidth, u"Yours", u"sruoY", true},
               {"words of two fonts swapped", "pdflatex-invoice.pdf", kPreserveWidth, name, swapped, true},
               {"words of two fonts swapped", "pdflatex-invoice.pdf", kFitToPage, name, swapped, true},
               {"words of two fonts swapped", "pdflatex-invoice.pdf", kAdaptive, name, swapped, true},
               {"phrase across a line break", "chromium-report.pdf", kPreserveWidth, u"Payment from", u"from Payment",
                true}}});
}

// Rewrites that were left undone with a warning although the line had the
// room: each must now be made, and read right. The faults they show: a
// word's last letter drawn with the letter spacing that makes the word gap
// (groff), which made a same-width word read narrower and pulled the next
// word into it; a span starting in a ' operator; a narrower text whose last
// word goes on in the next operator; a justified line's word gap drawn
// by a TJ number inside the change (pango), which piled up after the new
// words inside the last one.
TEST(ReplaceTableOracle, MadeWhereTheLineHasRoom) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
    const std::vector<Case> cases = {
        {"a word gap drawn by the last letter's spacing", "groff-ps2pdf-contract.pdf", kNone, u"make", u"ekam"},
        {"a word gap drawn by the last letter's spacing", "groff-ps2pdf-contract.pdf", kAdaptive, u"make", u"ekam"},
        {"a span starting in a ' operator", "groff-ps2pdf-letter.pdf", kAdaptive, u"found", u"dnuof"},
        {"a narrower line piece whose last word goes on", "groff-ps2pdf-contract.pdf", kAdaptive, u"the final",
         u"final the"},
        {"a justified line's gap drawn by a number", "pango-report.pdf", kNone, u"Traders thanks",
         u"thanks Traders"},
        {"a justified line's gap drawn by a number", "pango-report.pdf", kAdaptive, u"Traders thanks",
         u"thanks Traders"},
    };
    std::map<std::string, Reading> readings;
    for (const Case& c : cases) {
        const std::string outcome = Judge("made", c, readings);
        EXPECT_EQ(outcome, "right") << c.task << ", " << ModeName(c.mode) << " in " << c.file;
    }
}
