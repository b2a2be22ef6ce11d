// Replacement text in page fonts whose embedded programs lack some of its
// letters, over fixtures made by independent producers and by hand
// (tests/content/fonts/make_coverage_fixtures.py): the new words read back
// (pdftotext), the files are sound (qpdf), and in the pages as rendered
// (pdftoppm) every letter of a new word has ink and none is drawn as a
// hollow box: a letter the page font cannot draw is shown in a fallback font.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

bool HaveCoverageOracles() {
    return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("mutool");
}

std::string CoverageFixturePath(const std::string& file, const std::string& folder = "coverage") {
    return SourcePath("tests/content/fonts/fixtures/" + folder + "/" + file);
}

// A grey page image (pdftoppm -gray, binary PGM).
struct GrayPage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool Ink(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && pixels[static_cast<size_t>(y) * width + x] < 128;
    }
};

constexpr int kCoverageDpi = 144;

GrayPage RenderGray(const std::string& pdf) {
    const std::string base = TempDir() + "/coverage-render";
    const CommandResult r =
        RunCommand("pdftoppm -q -gray -r " + std::to_string(kCoverageDpi) + " -f 1 -l 1 " + ShellQuote(pdf) + " " + base);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    GrayPage g;
    const Bytes data = ReadFile(base + "-1.pgm");
    const std::string text(data.begin(), data.end());
    // "P5\n<w> <h>\n255\n" then the samples.
    const std::regex header(R"(^P5\s+(\d+)\s+(\d+)\s+(\d+)\s)");
    std::smatch m;
    if (!std::regex_search(text, m, header)) return g;
    g.width = std::stoi(m[1]);
    g.height = std::stoi(m[2]);
    const size_t at = static_cast<size_t>(m.length(0));
    g.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    if (g.pixels.size() < static_cast<size_t>(g.width) * g.height) g.width = g.height = 0;
    return g;
}

struct GlyphCell {
    std::string c;
    double x0, y0, x1, y1;  // points, from the top left
};

// mutool's characters with their quads, in reading order.
std::vector<GlyphCell> StextCharacters(const std::string& pdf) {
    const CommandResult r = RunCommand("mutool draw -q -F stext -o - " + ShellQuote(pdf) + " 1");
    std::vector<GlyphCell> out;
    const std::regex ch(R"re(<char quad="([-\d.]+) ([-\d.]+) [-\d.]+ [-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+) ([-\d.]+)"[^>]* c="([^"]*)")re");
    // Characters outside ASCII come as numeric references.
    const std::regex reference(R"re(^&#(x?)([0-9a-fA-F]+);$)re");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), ch), end; it != end; ++it) {
        std::string c = (*it)[5];
        std::smatch m;
        if (std::regex_match(c, m, reference)) {
            const long cp = std::stol(m[2], nullptr, m[1].length() ? 16 : 10);
            c = Text::Utf8Encode(std::u16string(1, static_cast<char16_t>(cp)));
        } else if (c == "&amp;") {
            c = "&";
        } else if (c == "&lt;") {
            c = "<";
        } else if (c == "&gt;") {
            c = ">";
        } else if (c == "&quot;") {
            c = "\"";
        }
        out.push_back({c, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return out;
}

// What a letter's cell shows: no ink, a hollow box (ink at the four corners
// of its inked area and none in the middle), or a glyph.
enum class CellLook { Blank, Box, Glyph };

// The bounds (pixels) of the largest connected piece of ink in a cell (a
// neighbour's edge may reach into it); Count 0 when the cell has none.
struct InkPiece {
    size_t Count = 0;
    int X0 = 0, X1 = -1, Y0 = 0, Y1 = -1;
};

InkPiece LargestInk(const GrayPage& g, const GlyphCell& b) {
    const double s = kCoverageDpi / 72.0;
    const int x0 = static_cast<int>(b.x0 * s), x1 = static_cast<int>(b.x1 * s);
    const int y0 = static_cast<int>(b.y0 * s), y1 = static_cast<int>(b.y1 * s);
    const int cw = std::max(0, x1 - x0), ch = std::max(0, y1 - y0);
    std::vector<int> seen(static_cast<size_t>(cw) * ch, 0);
    InkPiece piece;
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
            if (!g.Ink(sx, sy) || seen[static_cast<size_t>(sy - y0) * cw + (sx - x0)]) continue;
            std::vector<std::pair<int, int>> stack{{sx, sy}};
            seen[static_cast<size_t>(sy - y0) * cw + (sx - x0)] = 1;
            size_t count = 0;
            int a0 = sx, a1 = sx, b0 = sy, b1 = sy;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                ++count;
                a0 = std::min(a0, x), a1 = std::max(a1, x), b0 = std::min(b0, y), b1 = std::max(b1, y);
                for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1 || !g.Ink(nx, ny)) continue;
                    int& mark = seen[static_cast<size_t>(ny - y0) * cw + (nx - x0)];
                    if (mark) continue;
                    mark = 1;
                    stack.push_back({nx, ny});
                }
            }
            if (count > piece.Count) piece = {count, a0, a1, b0, b1};
        }
    return piece;
}

// The height in pixels of the ink in a cell's middle columns (its outer
// fifths left out: a neighbour may reach into them); thin strokes may break
// a glyph's ink into pieces, so every piece counts. 0 without ink.
int InkHeight(const GrayPage& g, const GlyphCell& b) {
    const double s = kCoverageDpi / 72.0, margin = (b.x1 - b.x0) / 5;
    const int x0 = static_cast<int>((b.x0 + margin) * s), x1 = static_cast<int>((b.x1 - margin) * s);
    const int y0 = static_cast<int>(b.y0 * s), y1 = static_cast<int>(b.y1 * s);
    int top = y1, bottom = y0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (g.Ink(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom >= top ? bottom - top + 1 : 0;
}

CellLook InspectCell(const GrayPage& g, const GlyphCell& b) {
    const InkPiece piece = LargestInk(g, b);
    const size_t best = piece.Count;
    const int ix0 = piece.X0, ix1 = piece.X1, iy0 = piece.Y0, iy1 = piece.Y1;
    if (best == 0) return CellLook::Blank;
    // A box: ink all along the edges of its bounds, none in the middle.
    const int w = ix1 - ix0, h = iy1 - iy0;
    if (w < 3 || h < 3) return CellLook::Glyph;
    // An edge pixel counts when it or the one inside it has ink (strokes
    // fall between pixels).
    int edge = 0, inked = 0;
    for (int x = ix0; x <= ix1; ++x, edge += 2)
        inked += (g.Ink(x, iy0) || g.Ink(x, iy0 + 1)) + (g.Ink(x, iy1) || g.Ink(x, iy1 - 1));
    for (int y = iy0; y <= iy1; ++y, edge += 2)
        inked += (g.Ink(ix0, y) || g.Ink(ix0 + 1, y)) + (g.Ink(ix1, y) || g.Ink(ix1 - 1, y));
    bool middle = false;
    for (int y = iy0 + h / 4; y <= iy1 - h / 4 && !middle; ++y)
        for (int x = ix0 + w / 4; x <= ix1 - w / 4 && !middle; ++x) middle = g.Ink(x, y);
    return inked * 10 >= edge * 9 && !middle ? CellLook::Box : CellLook::Glyph;
}

// The cells of the first run of characters spelling word.
std::vector<GlyphCell> NewWordCells(const std::vector<GlyphCell>& chars, const std::u16string& word) {
    std::vector<std::string> letters;
    for (char16_t c : word) letters.push_back(Text::Utf8Encode(std::u16string(1, c)));
    for (size_t i = 0; i + letters.size() <= chars.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < letters.size() && match; ++k) match = chars[i + k].c == letters[k];
        if (match) return std::vector<GlyphCell>(chars.begin() + static_cast<std::ptrdiff_t>(i),
                                               chars.begin() + static_cast<std::ptrdiff_t>(i + letters.size()));
    }
    return {};
}

}  // namespace

TEST(GlyphCoverageOracle, NewWordsAreDrawnWithGlyphsThatExist) {
    if (!HaveCoverageOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    const struct {
        const char* label;
        const char* file;
        std::u16string search, replace;
        const char* text;  // pdftotext afterwards, UTF-8
        const char* folder = "coverage";
    } cases[] = {
        {"TrueType subset without O", "winansi-subset.pdf", u"Kestrel", u"Osprey", "Osprey approved"},
        {"TrueType subset without j", "winansi-subset.pdf", u"approved", u"Rejected", "Kestrel Rejected"},
        {"reportlab subset of codes 0-127", "reportlab-subset.pdf", u"Kestrel", u"\u00C9clair", "\xC3\x89" "clair"},
        {"ghostscript Type1C subset", "gs-type1c.pdf", u"sprey", u"Osprey", "Kestrel Osprey"},
        {"Type 3 glyph procedures", "type3-names.pdf", u"power", u"\u017Dlu\u0165ou\u010Dk\u00FD",
         "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD"},
        {"form XObject header", "form-header.pdf", u"Notes", u"Board", "Acceptance Board:"},
        // Subsets that keep empty slots for the glyphs they left out
        // (make_blank_glyph_fixtures.py).
        {"TrueType subset whose T and a have no contours", "blank-glyphs-truetype.pdf", u"rders", u"Traders",
         "Freight Traders", "blank"},
        {"CFF subset whose T and a draw nothing", "blank-glyphs-cff.pdf", u"rders", u"Traders", "Freight Traders",
         "blank"},
        // One- and two-byte codes of an embedded CMap (make_codespace_fixtures.py).
        {"embedded CMap of mixed code lengths", "embedded-cmap.pdf", u"K\u00F6ln", u"D\u00FCren",
         "Gr\xC3\xBC\xC3\x9F" "e aus D\xC3\xBC" "ren", "codespace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = TempDir() + "/coverage-out.pdf";
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(CoverageFixturePath(c.file, c.folder), out, c.search, c.replace);
        EXPECT_EQ(r.TotalReplacements, 1);
        for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
        EXPECT_EQ(QpdfCheck(out).exitCode, 0);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        const CommandResult trace = RunCommand("mutool draw -o /dev/null " + ShellQuote(out) + " 2>&1");
        EXPECT_EQ(trace.out.find("cannot render glyph"), std::string::npos) << trace.out;

        const GrayPage page = RenderGray(out);
        ASSERT_GT(page.width, 0);
        const std::vector<GlyphCell> cells = NewWordCells(StextCharacters(out), c.replace);
        ASSERT_EQ(cells.size(), c.replace.size()) << "the new word is not on the page";
        for (const GlyphCell& cell : cells) {
            SCOPED_TRACE(cell.c);
            EXPECT_EQ(InspectCell(page, cell), CellLook::Glyph);
        }
    }
}

TEST(GlyphCoverageOracle, RenderCheckSeesBlanksAndBoxes) {
    // The same check on the fixtures' own words, and on a page whose font
    // draws a letter as nothing: what it calls a glyph has ink.
    if (!HaveCoverageOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    const std::string path = CoverageFixturePath("winansi-subset.pdf");
    const GrayPage page = RenderGray(path);
    const std::vector<GlyphCell> cells = NewWordCells(StextCharacters(path), u"Kestrel");
    ASSERT_EQ(cells.size(), 7u);
    for (const GlyphCell& cell : cells) EXPECT_EQ(InspectCell(page, cell), CellLook::Glyph) << cell.c;
    // A cell beside the text is blank.
    EXPECT_EQ(InspectCell(page, GlyphCell{"", 300, 20, 320, 40}), CellLook::Blank);

    // The subset has no O: its code draws the .notdef box.
    const Bytes bytes = ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("(Kestrel approved)");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "(O strel approved)");
    const std::string boxed = TempDir() + "/coverage-boxed.pdf";
    WriteFile(boxed, text);
    const std::vector<GlyphCell> drawn = NewWordCells(StextCharacters(boxed), u"O strel");
    ASSERT_EQ(drawn.size(), 7u);
    const GrayPage boxedPage = RenderGray(boxed);
    EXPECT_EQ(InspectCell(boxedPage, drawn[0]), CellLook::Box)
        << drawn[0].x0 << " " << drawn[0].y0 << " " << drawn[0].x1 << " " << drawn[0].y1 << " " << boxedPage.width;
}

namespace {

struct TracedGlyph {
    std::string font, c;
    int glyph;
};

// mutool's glyphs in drawing order, each with the font of its span.
std::vector<TracedGlyph> TraceGlyphs(const std::string& pdf) {
    const CommandResult r = RunCommand("mutool trace " + ShellQuote(pdf) + " 2>/dev/null");
    std::vector<TracedGlyph> out;
    const std::regex item(R"re(<span font="([^"]*)"|<g unicode="([^"]*)" glyph="(\d+)")re");
    std::string font;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), item), end; it != end; ++it) {
        if ((*it)[1].matched)
            font = (*it)[1];
        else
            out.push_back({font, (*it)[2], std::stoi((*it)[3])});
    }
    return out;
}

}  // namespace

TEST(GlyphCoverageOracle, XeTeXSmallCapitalsStayOutOfOrdinaryText) {
    // xdvipdfmx draws "Northwind Partners" and \textsc{Approved Orders}
    // through one Identity-H CFF subset whose ToUnicode maps each small
    // capital to the capital letter (tools/make-smallcaps-fixture.py). A new
    // word in the ordinary line takes the capitals and lowercase letters the
    // line draws, never a small capital of the same letter; a capital the
    // subset holds only as a small capital (D) is drawn in the fallback font.
    // In the render every capital of the new word stands as tall as the
    // line's lining figures "12", as capitals do (small capitals: about
    // two thirds).
    if (!HaveCoverageOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    // The CIDs of the small capitals (xetex-smallcaps.json): d e o p r s v.
    const std::vector<int> smallCaps{0x122, 0x123, 0x133, 0x135, 0x137, 0x138, 0x13E};
    const struct {
        const char* label;
        std::u16string search, replace;
        const char* text;
        std::vector<int> capitals;  // the page font's CIDs for the new word's capitals
        std::string fallback;       // the new word's letters drawn in the fallback font
    } cases[] = {
        {"P: capital and small capital", u"Harbour", u"Port", "12 Port Street", {0x31}, ""},
        {"S: capital and small capital", u"Northwind", u"Stonewood", "Stonewood Partners", {0x34}, ""},
        {"O: the capital of the small-capital line", u"Partners", u"Ordered", "Northwind Ordered", {0x30}, ""},
        // The subset has no lowercase p either.
        {"D: only a small capital in the subset", u"Partners", u"Depots", "Northwind Depots", {}, "Dp"},
    };
    const std::string path = CoverageFixturePath("xetex-smallcaps.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = TempDir() + "/smallcaps-out.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(path, out, c.search, c.replace);
        EXPECT_EQ(r.TotalReplacements, 1);
        for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
        EXPECT_EQ(QpdfCheck(out).exitCode, 0);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The small-capital line is as it was.
        EXPECT_NE(text.find("APPROVED ORDERS"), std::string::npos) << text;

        const std::vector<TracedGlyph> glyphs = TraceGlyphs(out);
        const std::string word = Text::Utf8Encode(c.replace);
        size_t at = glyphs.size();
        for (size_t i = 0; i + word.size() <= glyphs.size() && at == glyphs.size(); ++i) {
            bool match = true;
            for (size_t k = 0; k < word.size() && match; ++k) match = glyphs[i + k].c == std::string(1, word[k]);
            if (match) at = i;
        }
        ASSERT_LT(at, glyphs.size()) << "the new word is not drawn";
        const std::string pageFont = glyphs.front().font;
        std::vector<int> capitals;
        std::string fallback;
        for (size_t k = 0; k < word.size(); ++k) {
            const TracedGlyph& g = glyphs[at + k];
            SCOPED_TRACE(g.c);
            if (g.font != pageFont) {
                fallback += word[k];
                continue;
            }
            EXPECT_EQ(std::find(smallCaps.begin(), smallCaps.end(), g.glyph), smallCaps.end()) << g.glyph;
            if (std::isupper(static_cast<unsigned char>(word[k]))) capitals.push_back(g.glyph);
        }
        EXPECT_EQ(capitals, c.capitals);
        EXPECT_EQ(fallback, c.fallback);

        const GrayPage page = RenderGray(out);
        ASSERT_GT(page.width, 0);
        const std::vector<GlyphCell> chars = StextCharacters(out);
        const std::vector<GlyphCell> cells = NewWordCells(chars, c.replace);
        ASSERT_EQ(cells.size(), c.replace.size()) << "the new word is not on the page";
        for (const GlyphCell& cell : cells) EXPECT_EQ(InspectCell(page, cell), CellLook::Glyph) << cell.c;
        const std::vector<GlyphCell> figures = NewWordCells(chars, u"12");
        ASSERT_EQ(figures.size(), 2u);
        const int figureHeight = InkHeight(page, figures[0]);
        ASSERT_GT(figureHeight, 0);
        for (const GlyphCell& cell : cells) {
            if (!std::isupper(static_cast<unsigned char>(cell.c[0]))) continue;
            const int height = InkHeight(page, cell);
            EXPECT_GE(height * 10, figureHeight * 9) << cell.c << ": " << height << " px, the figure 1 " << figureHeight;
        }
    }
}

TEST(GlyphCoverageOracle, XeTeXSmallCapitalLineKeepsItsSmallCapitals) {
    // A new word in the \textsc line takes the small capitals that line
    // draws, D among them (the subset has no capital D): the same face and
    // form as the words around it, nothing in the fallback font.
    if (!HaveCoverageOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    const std::string path = CoverageFixturePath("xetex-smallcaps.pdf");
    const std::string out = TempDir() + "/smallcaps-line-out.pdf";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(path, out, u"ORDERS", u"DEEDS");
    EXPECT_EQ(r.TotalReplacements, 1);
    for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
    const std::string text = PlainText(out);
    EXPECT_NE(text.find("APPROVED DEEDS"), std::string::npos) << text;
    const std::vector<TracedGlyph> glyphs = TraceGlyphs(out);
    size_t at = glyphs.size();
    for (size_t i = 0; i + 5 <= glyphs.size() && at == glyphs.size(); ++i) {
        std::string word;
        for (size_t k = 0; k < 5; ++k) word += glyphs[i + k].c;
        if (word == "DEEDS") at = i;
    }
    ASSERT_LT(at, glyphs.size()) << "the new word is not drawn";
    const std::vector<int> expected{0x122, 0x123, 0x123, 0x122, 0x138};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(glyphs[at + k].font, glyphs.front().font) << k;
        EXPECT_EQ(glyphs[at + k].glyph, expected[k]) << k;
    }
}
