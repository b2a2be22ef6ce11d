// Glyph positions against pdftotext -bbox: every word pdftotext reports is
// found as a sequence of our glyphs starting and ending where its box does
// (within 0.1 pt along the baseline). The fixtures are made by
// tests/fixtures/glyphs/make_glyph_fixtures.py (by hand, pdflatex, groff).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/cjk/PredefinedCMap.h"
#include "content/fonts/FontDecoder.h"
#include "content/interpret/ContentWalker.h"
#include "content/interpret/GlyphIterator.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

struct PageGlyphs {
    std::vector<Glyph> Glyphs;
    double Height = 0;
};

// One glyph list per page; the document must outlive the glyphs' fonts.
struct GlyphPages {
    std::unique_ptr<PdfDocument> Doc;
    std::vector<ContentOperatorList> Operators;
    std::vector<PageGlyphs> Pages;
};

GlyphPages LoadGlyphPages(const std::string& path) {
    GlyphPages loaded;
    loaded.Doc = std::make_unique<PdfDocument>(ReadFile(path));
    loaded.Doc->Load();
    for (const PdfPage& page : loaded.Doc->Pages) {
        FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*loaded.Doc, page);
        const Bytes content = loaded.Doc->GetPageContent(page);
        loaded.Operators.push_back(ContentStreamParser::Parse(content));
        PageGlyphs pg;
        pg.Glyphs = GlyphIterator::Collect(loaded.Operators.back(), fonts);
        pg.Height = page.Height;
        loaded.Pages.push_back(std::move(pg));
    }
    return loaded;
}

// Whether glyphs from `from` on spell the word and lie where its box does:
// the start of the first and the end of the last glyph's width, along the
// baseline's main axis, in pdftotext's coordinates (y down).
bool SpellsWordAt(const PageGlyphs& page, size_t from, const WordBox& word, std::string& why) {
    const std::u16string want = Text::Utf8Decode(word.text);
    std::u16string got;
    size_t k = from;
    while (k < page.Glyphs.size() && got.size() < want.size()) got += page.Glyphs[k++].Text;
    if (got != want) return false;
    const Glyph& first = page.Glyphs[from];
    const Glyph& last = page.Glyphs[k - 1];
    const Point dir = last.Baseline();
    const double x0 = first.Start.X, y0 = page.Height - first.Start.Y;
    const double x1 = last.Start.X + dir.X * last.Width, y1 = page.Height - (last.Start.Y + dir.Y * last.Width);
    double lo, hi, wantLo, wantHi;
    if (std::abs(dir.X) >= std::abs(dir.Y)) {
        lo = std::min(x0, x1), hi = std::max(x0, x1), wantLo = word.x0, wantHi = word.x1;
    } else {
        lo = std::min(y0, y1), hi = std::max(y0, y1), wantLo = word.y0, wantHi = word.y1;
    }
    if (std::abs(lo - wantLo) > 0.1 || std::abs(hi - wantHi) > 0.1) {
        why = word.text + ": ours " + std::to_string(lo) + ".." + std::to_string(hi) + ", pdftotext " +
              std::to_string(wantLo) + ".." + std::to_string(wantHi);
        return false;
    }
    return true;
}

void ExpectWordsAtTheirBoxes(const std::string& file, size_t minWords,
                             const std::string& folder = "tests/fixtures/glyphs/") {
    const std::string path = SourcePath(folder + file);
    const GlyphPages loaded = LoadGlyphPages(path);
    const std::vector<WordBox> words = WordBoxes(path);
    ASSERT_GE(words.size(), minWords);
    size_t found = 0;
    for (const WordBox& word : words) {
        ASSERT_GE(word.page, 1);
        ASSERT_LE(static_cast<size_t>(word.page), loaded.Pages.size());
        const PageGlyphs& page = loaded.Pages[static_cast<size_t>(word.page - 1)];
        std::string why;
        bool ok = false;
        for (size_t g = 0; g < page.Glyphs.size() && !ok; ++g) ok = SpellsWordAt(page, g, word, why);
        EXPECT_TRUE(ok) << file << ": word \"" << word.text << "\" not at its box " << why;
        if (ok) ++found;
    }
    EXPECT_EQ(found, words.size()) << file;
}

}  // namespace

TEST(GlyphIteratorOracle, HandMadeGlyphsAtPdftotextBoxes) {
    // TJ kerning (a positive number joins "WorldAgain"), Tc, Tw and Tz that
    // carry on into later text objects, a rotated Tm, a cm with text rise, a
    // Type 3 font whose matrix is 0.01 and an Identity-H font.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not available";
    ExpectWordsAtTheirBoxes("hand-glyphs.pdf", 14);
}

TEST(GlyphIteratorOracle, ProducerGlyphsAtPdftotextBoxes) {
    // pdflatex: TJ kerning, ligatures (one code showing "ffi"), a bold font;
    // groff: words placed by moves.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not available";
    for (const char* file : {"tex-invoice.pdf", "tex-letter.pdf", "groff-letter.pdf"}) {
        SCOPED_TRACE(file);
        ExpectWordsAtTheirBoxes(file, 20);
    }
}

TEST(GlyphIteratorOracle, MixedCodeLengthsAtPdftotextBoxes) {
    // Strings mixing one- and two-byte codes, cut by the font's codespace
    // (90ms-RKSJ-H, an embedded CMap; make_codespace_fixtures.py): every
    // word at its box, word spacing on the one-byte space, widths by code.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not available";
    const std::string folder = "tests/content/fonts/fixtures/codespace/";
    ExpectWordsAtTheirBoxes("embedded-cmap.pdf", 3, folder);
    // Codes cut by the encoding CMap and widths by the CIDs it gives
    // (make_cmap_fixtures.py): a UTF-8 CMap of one- to four-byte codes, and
    // Identity-H fonts whose ToUnicode says one byte or covers all codes.
    for (const char* file : {"utf8-cmap.pdf", "identity-bytespace.pdf", "identity-ucs-range.pdf"}) {
        SCOPED_TRACE(file);
        ExpectWordsAtTheirBoxes(file, 3, "tests/content/fonts/fixtures/cmap/");
    }
    if (!PredefinedCMap::CodeSpaceOf("90ms-RKSJ-H")) GTEST_SKIP() << "the Adobe-Japan1 CMaps are not installed";
    const GlyphPages rksj = LoadGlyphPages(SourcePath(folder + "rksj-mixed.pdf"));
    ExpectWordsAtTheirBoxes("rksj-mixed.pdf", 6, folder);
    std::vector<int32_t> lengths;
    std::u16string text;
    for (const Glyph& g : rksj.Pages[0].Glyphs) {
        if (g.OperatorIndex != rksj.Pages[0].Glyphs[0].OperatorIndex) break;
        lengths.push_back(g.ByteLength);
        text += g.Text;
        // The one-byte space takes the 5 of Tw; every code here is 500 or 1000 wide.
        if (g.Code == 0x20) {
            EXPECT_NEAR(g.Advance, 0.5 * 16 + 5, 1e-9);
        }
    }
    EXPECT_EQ(Text::Utf8Encode(text), "Tokyo 2024 \u65E5\u672C\u8A9E ok");
    EXPECT_EQ(lengths, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1}));
}

TEST(GlyphIteratorOracle, GlyphTextsJoinToTheDecodedOperatorText) {
    // Per operator, the glyphs' texts in order are the operator's decoded
    // text, and their byte ranges tile its strings.
    for (const char* file : {"hand-glyphs.pdf", "tex-invoice.pdf", "groff-letter.pdf"}) {
        SCOPED_TRACE(file);
        const GlyphPages loaded = LoadGlyphPages(SourcePath(std::string("tests/fixtures/glyphs/") + file));
        ASSERT_FALSE(loaded.Pages.empty());
        const ContentOperatorList& ops = loaded.Operators[0];
        std::vector<std::u16string> texts(ops.size());
        bool ligature = false;
        for (const Glyph& g : loaded.Pages[0].Glyphs) {
            ASSERT_GE(g.OperatorIndex, 0);
            ASSERT_EQ(g.Operator, ops[static_cast<size_t>(g.OperatorIndex)].get());
            texts[static_cast<size_t>(g.OperatorIndex)] += g.Text;
            EXPECT_GT(g.ByteLength, 0);
            ligature = ligature || g.Text == u"ffi";
        }
        const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*loaded.Doc, loaded.Doc->Pages[0]);
        ContentState state;
        for (size_t i = 0; i < ops.size(); ++i) {
            state.Apply(*ops[i], fonts);
            if (!ShowsText(KeywordOf(*ops[i]))) continue;
            FontInfo* font = state.Graphics().Text.Font.get();
            std::u16string decoded;
            if (const auto str = As<PdfStr>(ops[i]->Operands.back())) decoded = FontDecoder::DecodeText(font, *str);
            if (const auto array = As<PdfArray>(ops[i]->Operands.back()))
                decoded = FontDecoder::GetTjArrayText(font, *array);
            EXPECT_EQ(Text::Utf8Encode(texts[i]), Text::Utf8Encode(decoded)) << "operator " << i;
        }
        if (std::string(file) == "tex-invoice.pdf") { EXPECT_TRUE(ligature) << "the ffi ligature is one glyph"; }
    }
}

TEST(GlyphIteratorOracle, WalkerAdapterAgreesWithTheOwnLoop) {
    // Through a ContentWalker the same glyphs come out, at the same places.
    const GlyphPages loaded = LoadGlyphPages(SourcePath("tests/fixtures/glyphs/hand-glyphs.pdf"));
    const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*loaded.Doc, loaded.Doc->Pages[0]);
    std::vector<Glyph> walked;
    GlyphVisitorAdapter adapter([&](const Glyph& g) { walked.push_back(g); });
    ContentWalker walker(loaded.Doc.get(), adapter);
    walker.Walk(loaded.Operators[0], nullptr, fonts);
    const std::vector<Glyph>& own = loaded.Pages[0].Glyphs;
    ASSERT_EQ(walked.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(walked[i].Operator, own[i].Operator) << i;
        EXPECT_NEAR(walked[i].Start.X, own[i].Start.X, 1e-9) << i;
        EXPECT_NEAR(walked[i].End.Y, own[i].End.Y, 1e-9) << i;
        EXPECT_EQ(walked[i].Code, own[i].Code) << i;
    }
}
