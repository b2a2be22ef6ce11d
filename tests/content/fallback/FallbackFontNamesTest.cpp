/*
 * Checks how a font's style flags become a fallback resource name, how such names are turned into
 * others or read back, and how wide a text comes out when measured through them. The name tests
 * are tables of input and expected output. The measuring tests share a fixture that swaps in its
 * own face provider and gives the CJK font locator no folders, so widths come from the faces a
 * test registers or from fixed estimates. Faces must therefore be registered before the measuring
 * call, and the recorded names show which faces were asked for. The last test stands outside the
 * fixture and reads the built-in faces.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "content/fallback/FallbackFontNames.h"
#include "content/fallback/FallbackFontProvider.h"
#include "content/fonts/FontInfo.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Engine {
namespace {

// Style flags: M monospace, S serif, B bold, I italic; "null" for no font.
std::shared_ptr<FontInfo> Styled(std::string_view flags) {
    // A null font and a font with no flags are different inputs: "null" gives no object, while ""
    // gives a plain sans-serif font. Both must lead to "__FB".
    if (flags == "null") return nullptr;
    auto font = std::make_shared<FontInfo>();
    // Flags are found by letter, so their order is free: "SB" and "BS" give the same font.
    font->IsMonospace = flags.find('M') != std::string_view::npos;
    font->IsSerif = flags.find('S') != std::string_view::npos;
    font->IsBold = flags.find('B') != std::string_view::npos;
    font->IsItalic = flags.find('I') != std::string_view::npos;
    return font;
}

TEST(FallbackNames, ResourceNameByStyle) {
    struct Row { const char* flags; const char* name; };
    const Row rows[] = {
        {"null", "__FB"}, {"", "__FB"},         {"B", "__FBB"},      {"I", "__FBI"},
        {"BI", "__FBBI"}, {"S", "__FBT"},       {"SB", "__FBTB"},    {"SI", "__FBTI"},
        {"SBI", "__FBTBI"}, {"M", "__FBC"},     {"MB", "__FBCB"},    {"MI", "__FBCI"},
        {"MBI", "__FBCBI"}, {"MS", "__FBC"},    {"MSBI", "__FBCBI"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto font = Styled(rows[i].flags);
        EXPECT_EQ(FallbackFontNames::GetResourceName(font.get()), rows[i].name)
            << "case " << i << " flags '" << rows[i].flags << "'";
    }
}

// The U goes in right after "__FB" and the style letters follow it, so "__FBTB" becomes "__FBUTB".
// A name without that prefix, such as "__F" or the empty one, gives the plain "__FBU".
TEST(FallbackNames, UnicodeAndCjkNames) {
    struct Row { const char* simple; const char* unicodeName; };
    const Row rows[] = {
        {"__FB", "__FBU"}, {"__FBTB", "__FBUTB"}, {"__FBCBI", "__FBUCBI"}, {"__FBI", "__FBUI"},
        {"__F", "__FBU"},  {"", "__FBU"},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::GetUnicodeResourceName(rows[i].simple), rows[i].unicodeName) << "case " << i;

    // CJK names carry a script letter but no style. None and a value outside the enum, here 99,
    // both fall back to simplified Han.
    struct CjkRow { CjkScript script; const char* name; };
    const CjkRow cjk[] = {
        {CjkScript::HanSimplified, "__FBUZS"}, {CjkScript::HanTraditional, "__FBUZT"},
        {CjkScript::Japanese, "__FBUZJ"},      {CjkScript::Korean, "__FBUZK"},
        {CjkScript::None, "__FBUZS"},          {static_cast<CjkScript>(99), "__FBUZS"},
    };
    for (size_t i = 0; i < std::size(cjk); ++i)
        EXPECT_EQ(FallbackFontNames::GetCjkResourceName(cjk[i].script), cjk[i].name) << "case " << i;
}

// Two different fallbacks are at work. Once a name starts with "__FBUZ", anything but exactly one
// of J, K or T after it reads as simplified Han, so "__FBUZJJ" and "__FBUZj" do too. Without that
// exact, case-sensitive prefix at the very start the result is None.
TEST(FallbackNames, ParseCjkResourceName) {
    struct Row { const char* name; CjkScript script; };
    const Row rows[] = {
        {"__FBUZJ", CjkScript::Japanese},       {"__FBUZK", CjkScript::Korean},
        {"__FBUZT", CjkScript::HanTraditional}, {"__FBUZS", CjkScript::HanSimplified},
        {"__FBUZX", CjkScript::HanSimplified},  {"__FBUZ", CjkScript::HanSimplified},
        {"__FBUZJJ", CjkScript::HanSimplified}, {"__FBUZj", CjkScript::HanSimplified},
        {"__FBUTB", CjkScript::None},           {"__FBU", CjkScript::None},
        {"__fbuzJ", CjkScript::None},           {"", CjkScript::None},
        {"X__FBUZJ", CjkScript::None},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::ParseCjkResourceName(rows[i].name), rows[i].script)
            << "case " << i << " '" << rows[i].name << "'";
}

// One character is enough to need the Unicode face: it must be 256 or above and also have no
// WinAnsi byte. The euro sign is U+20AC but has byte 0x80, so it stays with the simple face, while
// U+0100 does not.
TEST(FallbackNames, NeedsUnicodeFallback) {
    struct Row { std::u16string text; bool needs; };
    const Row rows[] = {
        {u"", false},
        {u"plain ASCII", false},
        {u"caf\u00E9", false},          // below 256
        {u"\u00FF\u0081\u0001", false}, // below 256, even where WinAnsi has no entry
        {u"5 \u20AC", false},           // WinAnsi 0x80
        {u"\u2014\u0153\u2122", false}, // WinAnsi em dash, oe, trade mark
        {u"\u03A9", true},
        {u"abc\u0100", true},
        {u"\u4E2D", true},
        {std::u16string(1, u'\xD800'), true},  // lone surrogate
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::NeedsUnicodeFallback(rows[i].text), rows[i].needs) << "case " << i;
}

// Only the twelve simple names map to a styled base font, and they must match exactly. A trailing
// space, lower case or the U of a Unicode name gives plain Helvetica, so "__FBUTB" loses its bold
// serif style.
TEST(FallbackNames, StandardBaseFont) {
    struct Row { const char* name; const char* base; };
    const Row rows[] = {
        {"__FB", "Helvetica"},          {"__FBB", "Helvetica-Bold"},
        {"__FBI", "Helvetica-Oblique"}, {"__FBBI", "Helvetica-BoldOblique"},
        {"__FBT", "Times-Roman"},       {"__FBTB", "Times-Bold"},
        {"__FBTI", "Times-Italic"},     {"__FBTBI", "Times-BoldItalic"},
        {"__FBC", "Courier"},           {"__FBCB", "Courier-Bold"},
        {"__FBCI", "Courier-Oblique"},  {"__FBCBI", "Courier-BoldOblique"},
        {"__FBU", "Helvetica"},         {"__FBUTB", "Helvetica"},
        {"__FBUCBI", "Helvetica"},      {"__FBUZJ", "Helvetica"},
        {"", "Helvetica"},              {"__fbtb", "Helvetica"},
        {"__FBTB ", "Helvetica"},       {"F1", "Helvetica"},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::GetStandardBaseFont(rows[i].name), rows[i].base)
            << "case " << i << " '" << rows[i].name << "'";
}

TEST(FallbackNames, HelveticaWidthTable) {
    struct Row { int32_t width; std::u16string chars; };
    const Row rows[] = {
        {191, u"'"},
        {278, u" !\",./:;I\\`fijlrt|"},
        {333, u"()-[]"},
        {334, u"{}"},
        {389, u"*"},
        {469, u"^"},
        {500, u"Jsvxyz"},
        {556, u"#$0123456789?L_abcdeghknopqu"},
        {584, u"+<=>~"},
        {611, u"FTZ"},
        {667, u"&ABEKPRSVXY"},
        {722, u"CDHNUw"},
        {778, u"GOQ"},
        {833, u"Mm"},
        {889, u"%"},
        {944, u"W"},
        {1015, u"@"},
        // Outside U+0020..U+007E.
        {500, u"\u0000\t\u001F\u007F\u00A0\u00E9\u20AC\u4E2D\uFFFF"},
    };
    // Indexed by the character code itself, so 0x7F slots reach up to 0x7E. A character listed in
    // two rows would count 2 and a forgotten one 0, and either fails the check below.
    std::vector<int> seen(0x7F, 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        for (char16_t c : rows[i].chars) {
            EXPECT_EQ(FallbackFontNames::GetHelveticaWidth(c), rows[i].width)
                << "case " << i << " U+" << std::hex << static_cast<int>(c);
            // The upper bound also keeps the index inside the vector.
            if (c >= 0x20 && c < 0x7F) ++seen[c];
        }
    }
    // The rows cover the printable ASCII range exactly once.
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(seen[c], 1) << "U+" << std::hex << c;
}

// Fallback faces supplied by the test; every name asked for is recorded.
class FallbackNamesMeasure : public ::testing::Test {
protected:
    // With an empty folder list and no Windows folder, a CJK font can only come from the one a
    // test passes in. Without this, results would depend on the fonts installed on the machine.
    void SetUp() override {
        CjkFontLocatorTestHooks::Reset();
        CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{});
        CjkFontLocatorTestHooks::SetWindowsFolderQuery([] { return std::optional<std::string>(); });
        FallbackFontTestHooks::SetProvider(
            [this](std::string_view name, std::shared_ptr<const FallbackFontData>& data) {
                // Recorded before the lookup, so names that have no face are listed too.
                requested.emplace_back(name);
                auto* face = faces.Find(std::string(name));
                // A miss clears the output as well as returning false, so no face from an earlier
                // call is left in it.
                data = face ? *face : nullptr;
                return data != nullptr;
            });
    }
    // The provider captures the fixture, so it has to be taken out before the fixture is
    // destroyed. The folder override is undone with nullopt, since an empty vector would still be
    // a list, just one with no folders.
    void TearDown() override {
        FallbackFontTestHooks::SetProvider({});
        CjkFontLocatorTestHooks::SetFontFolders(std::nullopt);
        CjkFontLocatorTestHooks::SetWindowsFolderQuery({});
        CjkFontLocatorTestHooks::Reset();
    }

    // A simple face whose code c is c + 100 wide, with codes 'z' and 0xE9 missing.
    static std::shared_ptr<FallbackFontData> SimpleFace() {
        auto face = std::make_shared<FallbackFontData>();
        // Widths start at code 32, so 'A' (65) sits at index 33 and is 165 wide.
        for (int code = 32; code < 256; ++code) face->Widths[code - 32] = code + 100;
        // A width of 0 means the face lacks the code, which makes the measuring code use its
        // estimate.
        face->Widths['z' - 32] = 0;
        face->Widths[0xE9 - 32] = 0;
        return face;
    }
    // An extended face with a program holding Omega (617 after scaling) and
    // U+0100 (a zero advance, which the program reports as half an em).
    static std::shared_ptr<FallbackFontData> ExtendedFace(bool withProgram = true) {
        auto face = std::make_shared<FallbackFontData>();
        if (withProgram) {
            auto program = std::make_shared<TrueTypeFontProgram>();
            program->CharToGlyph.Set(u'\u03A9', 1);
            program->CharToGlyph.Set(u'\u0100', 2);
            // Indexed by glyph number, with glyph 0 unused by the mapping above. Omega's 1234
            // units at 2000 per em make 617 thousandths.
            program->GlyphAdvances = {0, 1234, 0};
            program->UnitsPerEm = 2000;
            face->Program = program;
        }
        return face;
    }

    // Keyed by resource name. A test may replace an entry between two measurements, and the next
    // one sees the new face.
    InsertionOrderedMap<std::string, std::shared_ptr<const FallbackFontData>> faces;
    // Names in the order they were asked for, repeats included. Tests clear it between
    // measurements to look at one call alone.
    std::vector<std::string> requested;
};

// No face is registered, so each character takes its Helvetica estimate whatever the style: 'A' is
// 667 for the bold serif font and for a null one. Characters outside printable ASCII count 500, so
// Omega and 'A' make 1167.
TEST_F(FallbackNamesMeasure, WithoutFacesUsesEstimates) {
    auto font = Styled("SB");
    struct Row { std::u16string text; int32_t width; };
    const Row rows[] = {
        {u"", 0},
        {u"A", 667},
        {u"Hi!", 722 + 278 + 278},
        {u"\u03A9A", 500 + 667},
        {u"\t\u00E9\u20AC", 1500},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::MeasureTextWidth(rows[i].text, font.get()), rows[i].width) << "case " << i;
    // Also with a null font.
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A", nullptr), 667);
}

// "SB" leads to "__FBTB" for characters with a byte and "__FBUTB" for the others. The last row
// uses every source in turn: 165 from the simple face, 617 from the program and 500 as the
// estimate for 'z', 1282 in all.
TEST_F(FallbackNamesMeasure, SimpleAndExtendedFaces) {
    faces.Set("__FBTB", SimpleFace());
    faces.Set("__FBUTB", ExtendedFace());
    auto font = Styled("SB");
    struct Row { std::u16string text; int32_t width; };
    const Row rows[] = {
        {u"A", 'A' + 100},
        {u"z", 500},                          // face has no width: estimate
        {u"\u00E9", 500},                     // likewise, for a byte above 127
        {u"\u20AC", 0x80 + 100},              // WinAnsi byte 0x80
        {u"\u0081", 0x81 + 100},              // below 256, its own byte
        {u"\t", 500},                         // control bytes are never looked up
        {u"\u03A9", 617},                     // extended face's program
        {u"\u0100", 500},                     // zero advance counts half an em
        {u"\u0101", 500},                     // not in the program
        {u"A\u03A9z", 'A' + 100 + 617 + 500},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(FallbackFontNames::MeasureTextWidth(rows[i].text, font.get()), rows[i].width) << "case " << i;
}

TEST_F(FallbackNamesMeasure, LooksUpExtendedFaceOnlyWhenNeeded) {
    faces.Set("__FBC", SimpleFace());
    auto font = Styled("MS");
    // U+00E9 has no width in the simple face, yet the extended face is not asked for, because the
    // character has a byte. It takes the 500 estimate.
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A\u00E9", font.get()), 'A' + 100 + 500);
    EXPECT_EQ(requested, (std::vector<std::string>{"__FBC"}));

    requested.clear();
    // Omega has no byte, so "__FBUC" is asked for after the simple face. It is not registered yet,
    // and the estimate stands in again.
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A\u03A9", font.get()), 'A' + 100 + 500);
    EXPECT_EQ(requested, (std::vector<std::string>{"__FBC", "__FBUC"}));

    // An extended face without a program measures nothing.
    faces.Set("__FBUC", ExtendedFace(false));
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"\u03A9", font.get()), 500);
    // The extended face is never used for characters that have a byte.
    faces.Set("__FBUC", ExtendedFace());
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"z\u03A9", font.get()), 500 + 617);
}

// With no CJK font to be found, the Han character is handled like any other character without a
// byte. The extended face does not hold it, so the sum is 165 + 500 + 617 = 1282, and no "__FBUZ"
// name is asked for.
TEST_F(FallbackNamesMeasure, CjkTextWithoutSystemFontUsesFallbackFaces) {
    faces.Set("__FB", SimpleFace());
    faces.Set("__FBU", ExtendedFace());
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A\u4E2D\u03A9", nullptr), 'A' + 100 + 500 + 617);
    EXPECT_EQ(requested, (std::vector<std::string>{"__FB", "__FBU"}));
}

TEST_F(FallbackNamesMeasure, CjkTextMeasuresInSystemFont) {
    // The user's font answers for every script; Arimo has Latin but no Han.
    const std::string path = Testing::SourcePath("resources/fonts/Arimo-Regular.ttf");
    const CjkFontCandidate user{path, 0};
    auto cjk = CjkFontLocator::ResolveFont(CjkScript::HanSimplified, user);
    // The program is dereferenced below, so the test has to stop here if either pointer is null.
    ASSERT_TRUE(cjk && cjk->Program);
    int32_t glyph = 0;
    int32_t widthA = 0;
    int32_t widthW = 0;
    // Expected widths are read from the font itself, which ties the test to no fixed numbers. The
    // glyph number is only a required output.
    ASSERT_TRUE(cjk->Program->TryGetGlyph(u'A', glyph, widthA));
    ASSERT_TRUE(cjk->Program->TryGetGlyph(u'W', glyph, widthW));

    // Registered so that a wrong turn to the simple face would show up, both as 165 for 'A' and as
    // a recorded name.
    faces.Set("__FB", SimpleFace());
    // One Han character moves the whole text to the user's font, Latin letters included. The Han
    // character is missing there and counts 500.
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A\u4E2DW", nullptr, user), widthA + 500 + widthW);
    EXPECT_TRUE(requested.empty());
    // Text without CJK characters does not use it.
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"A", nullptr, user), 'A' + 100);
}

// No hooks are set here, so the provider hands out its own faces.
TEST(FallbackNames, MeasuresInBuiltInFaces) {
    std::shared_ptr<const FallbackFontData> simple;
    std::shared_ptr<const FallbackFontData> extended;
    // The order matters: the extended face is dereferenced only after its lookup has succeeded.
    if (!FallbackFontProvider::TryGet("__FBT", simple) || !FallbackFontProvider::TryGet("__FBUT", extended) ||
        !extended->Program)
        GTEST_SKIP() << "built-in faces not available";
    auto font = Styled("S");
    int32_t glyph = 0;
    int32_t omega = 0;
    ASSERT_TRUE(extended->Program->TryGetGlyph(u'\u03A9', glyph, omega));
    // The sum mixes two sources, as measuring does: 'H' and 'i' by code from the simple face,
    // Omega from the extended face's program.
    const int32_t expected = simple->Widths['H' - 32] + simple->Widths['i' - 32] + omega;
    EXPECT_EQ(FallbackFontNames::MeasureTextWidth(u"Hi\u03A9", font.get()), expected);
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
