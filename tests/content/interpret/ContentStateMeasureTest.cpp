#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "content/interpret/ContentState.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// The operand of the one show operator in `content`.
PdfObjPtr Shown(const std::string& content) {
    auto ops = ContentStreamParser::Parse(Bytes(content.begin(), content.end()));
    return ops.at(0)->Operands.at(0);
}

// Size 10, Tc 1, Tw 2, Tz 50: a glyph of width w advances (w/100 + 1) / 2,
// a single-byte space 1 more.
ContentState StateWith(FontInfoPtr font) {
    ContentState state;
    TextState& text = state.Graphics().Text;
    text.Font = std::move(font);
    text.FontSize = 10;
    text.CharSpacing = 1;
    text.WordSpacing = 2;
    text.HorizontalScaling = 50;
    return state;
}

// A simple font with widths for "A" (500) and the space (250) only.
FontInfoPtr SimpleFont() {
    auto font = std::make_shared<FontInfo>();
    font->Widths.Set(65, 500);
    font->Widths.Set(32, 250);
    font->HasWidths = true;
    return font;
}

}  // namespace

TEST(ContentStateMeasure, SimpleFontStringsAndArrays) {
    const ContentState state = StateWith(SimpleFont());
    struct Case {
        const char* label;
        const char* content;
        double advance;
    } cases[] = {
        {"widths, a code without one, the space", "(AB A) Tj", 3 + 0.5 + 2.75 + 3},
        {"hex string", "<41 42> Tj", 3.5},
        {"empty string", "() Tj", 0},
        {"TJ numbers move back by thousandths", "[(A) -500 (B) 250] TJ", 3 + 2.5 + 0.5 - 1.25},
        {"TJ of numbers only", "[100 -200.5] TJ", -0.5 + 1.0025 * 1},
        {"byte 0xFF has no width", "<FF> Tj", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(state.MeasureAdvance(*Shown(c.content)), c.advance) << c.label;
}

TEST(ContentStateMeasure, FontsWithoutWidthsAndCompositeFonts) {
    auto bare = std::make_shared<FontInfo>();
    bare->Widths.Set(65, 500);  // not used: the font says it has no widths
    EXPECT_DOUBLE_EQ(StateWith(bare).MeasureAdvance(*Shown("(A A) Tj")), 0.5 + 1.5 + 0.5);
    EXPECT_DOUBLE_EQ(StateWith(nullptr).MeasureAdvance(*Shown("(AB) Tj")), 1);

    auto composite = std::make_shared<FontInfo>();
    composite->IsType0 = true;
    composite->HasWidths = true;
    composite->DefaultWidth = 1000;
    composite->Widths.Set(0x41, 600);
    composite->Widths.Set(0x4100, 200);
    const ContentState state = StateWith(composite);
    struct Case {
        const char* label;
        const char* content;
        double advance;
    } cases[] = {
        // Two-byte code 32 is no word space; absent codes take /DW.
        {"width, default width, code 0x0020", "<0041 0020 0042> Tj", 3.5 + 5.5 + 5.5},
        {"big-endian codes", "<4100> Tj", 1.5},
        {"odd trailing byte ignored", "<004100> Tj", 3.5},
        {"TJ", "[<0041> 1000 <0041>] TJ", 3.5 - 5 + 3.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(state.MeasureAdvance(*Shown(c.content)), c.advance) << c.label;
}

// The per-code table follows the font's widths when they change after a
// first measure.
TEST(ContentStateMeasure, WidthsAddedAfterFirstMeasure) {
    FontInfoPtr font = SimpleFont();
    const ContentState state = StateWith(font);
    EXPECT_DOUBLE_EQ(state.MeasureAdvance(*Shown("(B) Tj")), 0.5);
    font->Widths.Set(66, 300);
    EXPECT_DOUBLE_EQ(state.MeasureAdvance(*Shown("(B) Tj")), 2);
    font->Widths.Set(66, 700);
    font->InvalidateTables();
    EXPECT_DOUBLE_EQ(state.MeasureAdvance(*Shown("(B) Tj")), 4);
}

// Widths that are not whole tenths sum to the double a glyph-by-glyph sum
// in order gives.
TEST(ContentStateMeasure, SumIsTheInOrderSum) {
    auto font = std::make_shared<FontInfo>();
    font->HasWidths = true;
    for (int code = 0; code < 256; ++code) font->Widths.Set(code, 100 + code * 7);
    ContentState state = StateWith(font);
    state.Graphics().Text.FontSize = 9.7;
    state.Graphics().Text.CharSpacing = 0.13;
    state.Graphics().Text.HorizontalScaling = 93;
    const std::string text = "The quick brown fox, 0123456789 \x80\xE9\xFF";
    double expected = 0;
    for (unsigned char c : text) {
        double glyph = (100.0 + c * 7) / 1000 * 9.7 + 0.13;
        if (c == 32) glyph += 2;
        expected += glyph * (93.0 / 100);
    }
    auto str = MakeObj<PdfStr>(text);
    EXPECT_EQ(state.MeasureAdvance(*str), expected);
}

// Long strings are summed from a table of each code's advance, kept with
// the font's tables for the next string measured the same way: every change
// of size, spacing, scale or widths between two strings must be seen, and
// each total stays the in-order sum.
TEST(ContentStateMeasure, LongStringsFollowEveryChangeOfMeasure) {
    FontInfoPtr font = std::make_shared<FontInfo>();
    font->HasWidths = true;
    for (int code = 0; code < 256; ++code) font->Widths.Set(code, 200 + code * 3);
    ContentState state = StateWith(font);
    TextState& text = state.Graphics().Text;
    const std::string line = "Page 12 line 40: the quick brown fox jumps over the lazy dog";
    auto inOrder = [&](int widthBase) {
        double sum = 0;
        for (unsigned char c : line) {
            double glyph = (widthBase + c * 3.0) / 1000 * text.FontSize.value_or(0) + text.CharSpacing;
            if (c == 32) glyph += text.WordSpacing;
            sum += glyph * (text.HorizontalScaling / 100);
        }
        return sum;
    };
    struct Step {
        const char* label;
        std::function<void()> change;
        int widthBase;
    } steps[] = {
        {"first string", [] {}, 200},
        {"same measure again", [] {}, 200},
        {"font size", [&] { text.FontSize = 11.3; }, 200},
        {"character spacing", [&] { text.CharSpacing = -0.25; }, 200},
        {"word spacing", [&] { text.WordSpacing = 0.7; }, 200},
        {"horizontal scale", [&] { text.HorizontalScaling = 87; }, 200},
        {"negative zero spacing", [&] { text.CharSpacing = -0.0; }, 200},
        {"widths changed (tables rebuilt)",
         [&] {
             for (int code = 0; code < 256; ++code) font->Widths.Set(code + 256, 1);
             for (int code = 0; code < 256; ++code) font->Widths.Set(code, 100 + code * 3);
         },
         100},
        {"widths replaced in place (tables invalidated)",
         [&] {
             for (int code = 0; code < 256; ++code) font->Widths.Set(code, 300 + code * 3);
             font->InvalidateTables();
         },
         300},
    };
    auto str = MakeObj<PdfStr>(line);
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(state.MeasureAdvance(*str), inOrder(step.widthBase)) << step.label;
        // A short string between two long ones is summed directly.
        EXPECT_EQ(state.MeasureAdvance(*MakeObj<PdfStr>("fox")),
                  [&] {
                      double sum = 0;
                      for (unsigned char c : std::string("fox"))
                          sum += ((step.widthBase + c * 3.0) / 1000 * text.FontSize.value_or(0) + text.CharSpacing) *
                                 (text.HorizontalScaling / 100);
                      return sum;
                  }())
            << step.label;
    }
}
