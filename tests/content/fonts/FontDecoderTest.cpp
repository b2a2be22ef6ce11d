/*
 * Checks how the codes of a PDF font turn into text and widths, and how text turns back into
 * codes. Many fonts here are FontInfo values filled by hand, which sets just the maps whose
 * precedence is at stake; where a glyph program is needed, it comes from a built-in face or a test
 * document. Cases often run as a table over shared font objects, and the calls can change those
 * objects: decoding fills caches, and encoding loads programs and adds glyphs. The order of calls
 * therefore matters, and some checks rest on what an earlier call left behind.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/FontTestUtil.h"
#include "content/truetype/SfntBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace std::string_literals;

namespace {

// A composite font with two-byte codes that are the CIDs themselves. It has no ToUnicode map,
// widths or program, so each test adds what it is about.
FontInfo Composite() {
    FontInfo f;
    f.Subtype = "Type0";
    f.IsType0 = true;
    f.Encoding = "Identity-H";
    return f;
}

std::shared_ptr<TrueTypeFontProgram> Arimo() {
    static auto program = TrueTypeFontProgram::Parse(BuiltInFace("Arimo-Regular.ttf"), 0);
    return program;
}

// Keeps the string's form in the result, angle brackets for hexadecimal and parentheses for
// literal, so that one comparison checks both the codes and how they are written.
std::string Codes(const std::shared_ptr<PdfStr>& s) { return (s->IsHex ? "<" : "(") + s->Value + (s->IsHex ? ">" : ")"); }

}  // namespace

TEST(FontsDecoder, DecodeText) {
    FontInfo compositeMap = Composite();
    compositeMap.HasToUnicode = true;
    compositeMap.ToUnicodeMap.Set(3, u" ");
    compositeMap.ToUnicodeMap.Set(0x4142, u"fi");
    FontInfo simpleMap;
    simpleMap.HasToUnicode = true;
    simpleMap.ToUnicodeMap.Set(0x41, u"Z");
    FontInfo compositeBare = Composite();
    FontInfo compositeCMap = Composite();
    compositeCMap.Encoding = "UniGB-UCS2-H";
    FontInfo compositeProgram = Composite();
    compositeProgram.EmbeddedProgram = Arimo();
    FontInfo differences;
    differences.DifferencesMap.Set(0x41, u"\u00DF");
    // ToUnicode before /Differences before the base encoding before WinAnsi;
    // a code may show several characters or none.
    FontInfo layered;
    // Each code is settled at its own layer: 0x41 by ToUnicode over /Differences, 0x42 by an empty
    // ToUnicode text, 0x43 by /Differences over the base encoding, 0x44 by the base encoding, 0x45
    // and 0x80 by WinAnsi. "ABCDE\x80" thus reads fi, nothing, sharp s, alpha, E, euro.
    layered.HasToUnicode = true;
    layered.ToUnicodeMap.Set(0x41, u"fi");
    layered.ToUnicodeMap.Set(0x42, u"");
    layered.DifferencesMap.Set(0x41, u"x");
    layered.DifferencesMap.Set(0x43, u"\u00DF");
    layered.EncodingMap.Set(0x43, u"y");
    layered.EncodingMap.Set(0x44, u"\u03B1");
    FontInfo baseEncoding;
    baseEncoding.EncodingMap.Set(0x80, u"\u00C4");
    // Composite strings are cut into two-byte codes: 00034142FFFF is 0003, 4142 and FFFF, and the
    // last has no entry, so it reads U+FFFD. An odd trailing byte is dropped, but an odd
    // hexadecimal digit counts as if followed by 0: 41434 ends in 0x40, the @ sign. CID D800 is
    // half a surrogate pair and cannot stand as a character. The s suffix keeps the zero character
    // at the start of an expected text.
    struct Case {
        const char* label;
        FontInfo* font;
        PdfStr str;
        std::u16string text;
    } cases[] = {
        {"no font: WinAnsi", nullptr, Lit("\x80\x81 A"), u"\u20AC\u0081 A"},
        {"composite map, missing code", &compositeMap, Hex("00034142FFFF"), u" fi\uFFFD"},
        {"composite map, odd byte ignored", &compositeMap, Hex("000341"), u" "},
        {"simple map, missing byte via WinAnsi", &simpleMap, Lit("AB\x80"), u"ZB\u20AC"},
        {"composite Identity-H without map or program: the CIDs as characters", &compositeBare, Hex("00410042D800"), u"AB\uFFFD"},
        {"composite with another CMap, no map or program: WinAnsi bytes", &compositeCMap, Hex("0041"), u"\0A"s},
        {"composite through the program", &compositeProgram, Hex("00240003FFFF00"), u"A \uFFFD"},
        {"differences", &differences, Lit("AB\x80"), u"\u00DFB\u20AC"},
        {"simple map over differences and encoding", &layered, Lit("ABCDE\x80"), u"fi\u00DF\u03B1E\u20AC"},
        {"simple map, hexadecimal with odd digit", &layered, Hex("41434"), u"fi\u00DF@"},
        {"base encoding, hexadecimal", &baseEncoding, Hex("8041"), u"\u00C4A"},
        {"empty string", &layered, Lit(""), u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Utf8(FontDecoder::DecodeText(cases[i].font, cases[i].str)), Utf8(cases[i].text))
            << "case " << i << " " << cases[i].label;
    // The one-unit table of a font's one-byte codes reads each code as
    // AppendCodeText does; fonts with a code of several units or none, and
    // composite fonts, have none.
    struct Table {
        FontInfo* font;
        bool single;
    } tables[] = {{nullptr, true},         {&simpleMap, true},      {&differences, true},
                  {&baseEncoding, true},   {&layered, false},       {&compositeMap, false},
                  {&compositeBare, false}, {&compositeProgram, false}};
    for (size_t i = 0; i < std::size(tables); ++i) {
        // layered has no table because 0x41 gives two units and 0x42 none, which one char16_t per
        // code cannot hold. Callers have to test for null before indexing, as the loop condition
        // below does.
        const char16_t* units = FontDecoder::SingleUnitCodeTexts(tables[i].font);
        ASSERT_EQ(units != nullptr, tables[i].single) << "table " << i;
        for (int32_t code = 0; units && code < 256; ++code) {
            std::u16string text;
            FontDecoder::AppendCodeText(tables[i].font, code, text);
            ASSERT_EQ(text, std::u16string(1, units[code])) << "table " << i << " code " << code;
        }
    }
    // Glyph 3 shows U+0020 and U+00A0: the first character seen wins.
    ASSERT_TRUE(compositeProgram.GlyphToCharCache.has_value());
    // The cache is filled by decoding through the program, so this check has to follow the cases
    // above.
    EXPECT_EQ(*compositeProgram.GlyphToCharCache->Find(3), u' ');

    // Numbers and names between the strings add no text, not even a space for the gap of -200. A
    // reads Z through the map, and B falls back to WinAnsi.
    PdfArray tj({std::make_shared<PdfStr>(Lit("A")), MakeObj<PdfInt>(-200), MakeObj<PdfName>("x"),
                 std::make_shared<PdfStr>(Lit("B"))});
    EXPECT_EQ(FontDecoder::GetTjArrayText(&simpleMap, tj), u"ZB");
}

TEST(FontsDecoder, DecodeTextLoadingCmap) {
    // A composite font without ToUnicode under a named CMap (so not loaded
    // while reading fonts): decoding with the document loads it.
    Bytes face = BuiltInFace("Arimo-Regular.ttf");
    // The references rely on objects being numbered from 1 in the order listed: 6 0 R is the font
    // file, the last string.
    auto doc = LoadPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 4 0 R >> >> >>",
                        "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /DescendantFonts [5 0 R] >>",
                        "<< /FontDescriptor << /FontFile2 6 0 R >> >>", StreamBody(std::string(face.begin(), face.end()))});
    auto fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
    FontInfo& f = **fonts.Find("F");
    EXPECT_FALSE(f.ProgramLoadTried);
    // This call has to come first. Without a document nothing is loaded and the bytes 00 and 24
    // read as WinAnsi; the next call loads the program and leaves its map in the font, and the
    // same code is then glyph 36, which shows A.
    EXPECT_EQ(FontDecoder::DecodeTextLoadingCmap(&f, Hex("0024"), nullptr), u"\0$"s);
    EXPECT_EQ(FontDecoder::DecodeTextLoadingCmap(&f, Hex("0024"), doc.get()), u"A");
    EXPECT_TRUE(f.HasToUnicode);
}

TEST(FontsDecoder, Widths) {
    FontInfo simple;
    simple.HasWidths = true;
    simple.Widths.Set(65, 600);
    simple.Widths.Set(66, 600);
    simple.Widths.Set(67, 600);
    FontInfo composite = Composite();
    composite.HasWidths = true;
    composite.DefaultWidth = 1000;
    composite.Widths.Set(0x0102, 250);
    FontInfo huge;
    huge.HasWidths = true;
    huge.Widths.Set(65, 2147483647);
    FontInfo none;
    none.Widths.Set(65, 600);  // widths without HasWidths do not count
    // Z has no entry and the default is 0, so "ABZ" is 600 + 600. The composite string is 0102,
    // 0103, 0102 and a dropped byte: 250 + 1000 + 250. Twice 2147483647 is 4294967294, which is -2
    // in 32 bits. Without a font or widths the result is -1.
    struct Case {
        const char* label;
        const FontInfo* font;
        PdfStr str;
        int32_t width;
    } cases[] = {
        {"simple", &simple, Lit("ABZ"), 1200},
        {"composite with default", &composite, Hex("010201030102FF"), 1500},
        {"wraps at 32 bits", &huge, Lit("AA"), -2},
        {"no widths", &none, Lit("A"), -1},
        {"no font", nullptr, Lit("A"), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FontDecoder::GetStringWidth(cases[i].font, cases[i].str), cases[i].width)
            << "case " << i << " " << cases[i].label;

    auto tj = [](std::vector<PdfObjPtr> items) { return PdfArray(std::move(items)); };
    auto s = [](const char* t) { return std::make_shared<PdfStr>(Lit(t)); };
    // Numbers in the array are subtracted from the sum of widths: 1800 + 120 = 1920.
    EXPECT_EQ(FontDecoder::GetTjArrayWidth(&simple, tj({s("AB"), MakeObj<PdfInt>(-120), s("C")})), 1920);
    // The fraction is cut off first: 1800 - 50 = 1750.
    EXPECT_EQ(FontDecoder::GetTjArrayWidth(&simple, tj({s("AB"), MakeObj<PdfReal>(50.9), s("C")})), 1750);
    // The integer is taken in 32 bits, so 4294967301 counts as 5 and the result is 600 - 5; the
    // name adds nothing.
    EXPECT_EQ(FontDecoder::GetTjArrayWidth(&simple, tj({s("A"), MakeObj<PdfInt>(4294967296 + 5), MakeObj<PdfName>("n")})),
              595);
    EXPECT_EQ(FontDecoder::GetTjArrayWidth(&none, tj({MakeObj<PdfInt>(5)})), -1);
    EXPECT_EQ(FontDecoder::GetTjArrayWidth(nullptr, tj({})), -1);
}

TEST(FontsDecoder, LookupTablesFollowChangesToTheFont) {
    // Simple fonts decode, measure and look characters up through tables
    // built on first use: whatever changes the font later must show in the
    // next result.
    FontInfo f;
    f.HasWidths = true;
    f.Widths.Set(65, 600);
    f.DifferencesMap.Set(0x41, u"x");
    using Missing = std::optional<std::vector<int32_t>>;
    // The steps change one font in turn, so each expected value builds on those before. The width
    // goes from 600 to 600 + 250, then to 600 + 250 + 100 once C has a default. When the ToUnicode
    // flag is set, characters are sought in the reverse map, so y is missing too until it gets an
    // entry there.
    struct Step {
        const char* label;
        std::function<void(FontInfo&)> change;
        std::u16string text;  // of "ABC"
        int32_t width;        // of "ABC"
        Missing missing;      // of "y\u0100"
    } steps[] = {
        {"first use", [](FontInfo&) {}, u"xBC", 600, std::vector<int32_t>{1}},
        {"width added", [](FontInfo& font) { font.Widths.Set(66, 250); }, u"xBC", 850, std::vector<int32_t>{1}},
        {"default width", [](FontInfo& font) { font.DefaultWidth = 100; }, u"xBC", 950, std::vector<int32_t>{1}},
        {"ToUnicode entry and flag",
         [](FontInfo& font) {
             font.ToUnicodeMap.Set(0x42, u"yz");
             font.HasToUnicode = true;
         },
         u"xyzC", 950, std::vector<int32_t>{0, 1}},
        {"reverse entry", [](FontInfo& font) { font.ReverseToUnicodeMap.Set(u'y', 0x42); }, u"xyzC", 950,
         std::vector<int32_t>{1}},
        {"overwritten in place, then invalidated",
         [](FontInfo& font) {
             font.Widths.Set(65, 1000);
             font.DifferencesMap.Set(0x41, u"w");
             // Both entries above existed already, so their maps did not grow as in the steps that
             // add one; this call makes the tables follow the new values.
             font.InvalidateTables();
         },
         u"wyzC", 1350, std::vector<int32_t>{1}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].change(f);
        EXPECT_EQ(Utf8(FontDecoder::DecodeText(&f, Lit("ABC"))), Utf8(steps[i].text)) << "step " << steps[i].label;
        EXPECT_EQ(FontDecoder::GetStringWidth(&f, Lit("ABC")), steps[i].width) << "step " << steps[i].label;
        EXPECT_EQ(FontDecoder::FindMissingChars(&f, u"y\u0100", nullptr), steps[i].missing)
            << "step " << steps[i].label;
    }
    // A copy reads its own entries, and the original keeps its own.
    FontInfo copy = f;
    // f has been measured by now, so a copy that went on using its tables would still give 1000.
    copy.Widths.Set(65, 1);
    EXPECT_EQ(FontDecoder::GetStringWidth(&copy, Lit("A")), 1);
    EXPECT_EQ(FontDecoder::GetStringWidth(&f, Lit("A")), 1000);
    FontInfo assigned = f;
    // Measuring before the next assignment gives this object a result of its own, which must not
    // outlive the values it came from.
    EXPECT_EQ(FontDecoder::GetStringWidth(&assigned, Lit("A")), 1000);
    assigned = copy;
    EXPECT_EQ(FontDecoder::GetStringWidth(&assigned, Lit("A")), 1);
}

TEST(FontsDecoder, EncodeWithoutAddingGlyphs) {
    FontInfo simpleMap;
    simpleMap.HasToUnicode = true;
    simpleMap.ReverseToUnicodeMap.Set(u'A', 0x141);
    FontInfo compositeMap = Composite();
    compositeMap.HasToUnicode = true;
    compositeMap.ReverseToUnicodeMap.Set(u'A', 0x1234);
    FontInfo plain;
    FontInfo compositeBare = Composite();
    FontInfo differences;  // code 0x41 shows sharp s; U+00E9 is at 0x80
    differences.DifferencesMap.Set(0x41, u"\u00DF");
    differences.DifferencesMap.Set(0x80, u"\u00E9");
    differences.ReverseDifferencesMap.Set(u'\u00DF', 0x41);
    differences.ReverseDifferencesMap.Set(u'\u00E9', 0x80);
    // A character without a code becomes ? in a one-byte font and 0000 in a composite one with
    // ToUnicode, which is written in hexadecimal even when hex is false. In the last row A and the
    // euro have the WinAnsi codes 0x41 and 0x80, which this font shows as sharp s and e acute, so
    // writing them would show the wrong characters; B at 0x42 is untouched.
    struct Case {
        const char* label;
        const FontInfo* font;
        std::u16string text;
        bool hex;
        std::string mapped;  // EncodeTextMapped
    } cases[] = {
        {"simple map: low byte of the code", &simpleMap, u"A", false, "(A)"},
        {"simple map: WinAnsi fallback", &simpleMap, u"\u00E9\u20AC", true, "<E980>"},
        {"simple map: no code", &simpleMap, u"\u03A9", false, "(?)"},
        {"composite map", &compositeMap, u"A\u00E9", false, "<12340000>"},
        {"no ToUnicode: WinAnsi", &plain, u"\u20AC", false, "(\x80)"},
        {"composite without ToUnicode: one WinAnsi byte each", &compositeBare, u"AB", false, "(AB)"},
        {"no font", nullptr, u"Ab", true, "<4162>"},
        {"differences first", &differences, u"\u00DF\u00E9", true, "<4180>"},
        {"redefined WinAnsi code is not used", &differences, u"A\u20ACB", false, "(??B)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        EXPECT_EQ(Codes(FontDecoder::EncodeTextMapped(cases[i].font, cases[i].text, cases[i].hex)), cases[i].mapped);
        // Without a document, EncodeText is the same.
        EXPECT_EQ(Codes(FontDecoder::EncodeText(const_cast<FontInfo*>(cases[i].font), cases[i].text, cases[i].hex,
                                                nullptr)),
                  cases[i].mapped);
    }
    EXPECT_EQ(Codes(FontDecoder::EncodeWithCodeMap(plain, u"\u00E9\u03A9", false)), "(\xE9?)");
    // EncodeTextMapped wrote WinAnsi bytes for this font above; EncodeWithCodeMap keeps to
    // two-byte codes and gives 0000 where the map has none.
    EXPECT_EQ(Codes(FontDecoder::EncodeWithCodeMap(compositeBare, u"A", false)), "<0000>");
}

TEST(FontsDecoder, EncodeAddingGlyphsToIdentityFont) {
    EmbeddedFontsFixture fx;
    FontInfo& f = fx.Type0();
    ASSERT_TRUE(f.HasToUnicode);
    EXPECT_FALSE(f.ProgramLoadTried);  // it has ToUnicode: nothing loaded while reading

    // B (glyph 37) shows Z already: no code. C (glyph 38) is added. U+4E2D
    // is not in the program.
    auto first = FontDecoder::EncodeText(&f, u"ACB\u4E2D", false, fx.doc.get());
    EXPECT_EQ(Codes(first), "<0024002600000000>");
    EXPECT_TRUE(f.GlyphsAdded);
    // Adding a glyph records it in three places: the map for decoding, the reverse map for the
    // next encoding, and the widths, so that new text can also be measured.
    EXPECT_EQ(*f.ToUnicodeMap.Find(38), u"C");
    EXPECT_EQ(*f.ReverseToUnicodeMap.Find(u'C'), 38);
    EXPECT_EQ(*f.Widths.Find(38), 722);
    EXPECT_EQ(FontDecoder::DecodeText(&f, *first), u"AC\uFFFD\uFFFD");

    // A second encoding finds C in the reverse map; the missing list now
    // leaves it out.
    f.GlyphsAdded = false;
    EXPECT_EQ(Codes(FontDecoder::EncodeText(&f, u"C", false, fx.doc.get())), "<0026>");
    // The flag was cleared by hand before the call, so it would be true here if C had been added
    // again.
    EXPECT_FALSE(f.GlyphsAdded);
    // The numbers are positions in the text: B at 2 and U+4E2D at 3, while Z at 4 has a code that
    // shows it.
    EXPECT_EQ(FontDecoder::FindMissingChars(&f, u"ACB\u4E2DZ", fx.doc.get()), (std::vector<int32_t>{2, 3}));
    // e acute has no code yet, but the program has its glyph and it can be added, so it is not
    // missing. When nothing is missing the result is nullopt, not an empty list.
    EXPECT_EQ(FontDecoder::FindMissingChars(&f, u"ACZ\u00E9", fx.doc.get()), std::nullopt);

    // Without a document nothing is added.
    EXPECT_EQ(Codes(FontDecoder::EncodeText(&f, u"\u00E9", true, nullptr)), "<0000>");
    EXPECT_EQ(FontDecoder::AddGlyphForChar(nullptr, f, u'\u00E9'), 0);
    EXPECT_EQ(FontDecoder::AddGlyphForChar(fx.doc.get(), f, u'\u00E9'), 112);
    // Asking again gives the same glyph number, so a repeated character keeps one code.
    EXPECT_EQ(FontDecoder::AddGlyphForChar(fx.doc.get(), f, u'\u00E9'), 112);
}

TEST(FontsDecoder, EncodeAddingGlyphsToSimpleFont) {
    EmbeddedFontsFixture fx;
    FontInfo& f = fx.Simple();
    ASSERT_TRUE(f.HasToUnicode);
    // Decoding first builds the font's tables before the program is loaded;
    // encoding must still see the program's glyphs.
    EXPECT_EQ(FontDecoder::DecodeText(&f, Lit("A")), u"A");
    EXPECT_FALSE(f.ProgramLoadTried);
    // A: reverse map and glyph; e acute: WinAnsi byte, the program has it;
    // U+0100: in the reverse map but not in the program, so code 0;
    // U+03A9: nothing.
    EXPECT_EQ(Codes(FontDecoder::EncodeText(&f, u"A\u00E9\u0100\u03A9", true, fx.doc.get())), "<41E9003F>");
    EXPECT_TRUE(f.ProgramLoadTried);
    EXPECT_FALSE(f.GlyphsAdded);
}

TEST(FontsDecoder, FindMissingChars) {
    EmbeddedFontsFixture fx;
    FontInfo plain;
    FontInfo differences;
    differences.DifferencesMap.Set(0x41, u"\u00DF");
    differences.ReverseDifferencesMap.Set(u'\u00DF', 0x41);
    FontInfo simpleMap;
    simpleMap.HasToUnicode = true;
    simpleMap.ReverseToUnicodeMap.Set(u'x', 1);
    FontInfo otherEncoding = Composite();
    otherEncoding.Encoding = "UniGB-UCS2-H";
    FontInfo identityNoDoc = Composite();
    // Results are positions in the UTF-16 text. With /Differences, A at 1 is missing because 0x41
    // now shows sharp s. The composite rows give nullopt although U+4E2D was not matched to any
    // glyph, so nullopt there is no promise that the text can be written. In the last row the
    // space at 2 has no width either and is listed with the rest.
    struct Case {
        const char* label;
        FontInfo* font;
        std::u16string text;
        PdfDocument* doc;
        std::optional<std::vector<int32_t>> missing;
    } cases[] = {
        {"no font", nullptr, u"\u4E2D", nullptr, std::nullopt},
        {"WinAnsi font", &plain, u"a\u4E2D\u20AC\u0080\u03A9", nullptr, std::vector<int32_t>{1, 4}},
        {"differences", &differences, u"\u00DFAB", nullptr, std::vector<int32_t>{1}},
        {"ToUnicode font", &simpleMap, u"xy", nullptr, std::vector<int32_t>{1}},
        {"composite, other encoding", &otherEncoding, u"\u4E2D", fx.doc.get(), std::nullopt},
        {"Identity-H without document", &identityNoDoc, u"\u4E2D", nullptr, std::nullopt},
        // Widths [667 0] from 65: A fine, B zero width, C no width and DefaultWidth 0,
        // U+0100 not in the program, U+4E2D no code at all.
        {"simple font with program", &fx.Simple(), u"AB C\u0100\u4E2D", fx.doc.get(),
         std::vector<int32_t>{1, 2, 3, 4, 5}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FontDecoder::FindMissingChars(cases[i].font, cases[i].text, cases[i].doc), cases[i].missing)
            << "case " << i << " " << cases[i].label;
}
