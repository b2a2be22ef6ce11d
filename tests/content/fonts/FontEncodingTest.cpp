/*
 * Checks how page fonts turn codes into text, text into codes and strings into widths, and which
 * characters a font is reported unable to draw. Most tests put a font dictionary into a one-page
 * PDF built in memory, load it, and question the resulting FontInfo through FontDecoder. The font
 * is object 4 and the page names it F, so the objects a font refers to must follow in the order of
 * their numbers, from 5. The last two tests also run the CFF and Type1 program readers directly,
 * on whole, cut and damaged data. The name test needs no document at all.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "content/fonts/CffFontProgram.h"
#include "content/fonts/Type1FontProgram.h"
#include "content/fonts/FontTestUtil.h"
#include "support/TestSupport.h"
#include "core/support/Numbers.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// A Type1 program with a cleartext /Encoding (TeX fonts name fi at 12), its
// encrypted part stood in for by junk bytes.
std::string Type1Program(const std::string& encoding) {
    // The text ends with the newline after eexec, so its size, written as /Length1, is exactly the
    // offset at which the four junk bytes of /Length2 begin. Text added after that newline would
    // shift the boundary.
    const std::string clear = "%!PS-AdobeFont-1.0: CMR10 003.002\n/FontName /CMR10 def\n/Encoding " + encoding +
                              "\ncurrentdict end\ncurrentfile eexec\n";
    return PdfBuilder::StreamBody("/Length1 " + std::to_string(clear.size()) + " /Length2 4 /Length3 0",
                                  clear + "\x8a\x01\x7f\xff");
}

// The loop first fills all 256 codes with .notdef, and the three puts then override single codes.
// Bytes 0C, 41 and 7B (12, 65 and 123) thus read as the fi ligature, A and an en dash.
const std::string kTexEncoding =
    "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\ndup 65 /A put\ndup 123 /endash put\n"
    "readonly def";

// Turns the result of FindMissingChars into text a table can hold: positions 0 and 2 give "0,2".
// No value gives "none" while an empty list gives an empty string, so a row expecting "none" also
// demands that the result holds no list.
std::string Indices(const std::optional<std::vector<int32_t>>& missing) {
    if (!missing) return "none";
    std::string out;
    for (int32_t i : *missing) out += (out.empty() ? "" : ",") + Numbers::FormatInt(i);
    return out;
}

}  // namespace

// Each row pairs a font dictionary with raw bytes and the text they must decode to. The byte 27
// shows the choice of base encoding well: it is a right quote under StandardEncoding but a
// straight quote under WinAnsi.
TEST(FontsEncodings, DecodingThroughTheFontsEncoding) {
    struct Case {
        const char* label;
        std::string font;
        // The order matters: the first entry becomes object 5 and the second object 6, which the 5
        // 0 R and 6 0 R in the rows rely on.
        std::vector<std::string> extra;  // objects from 5
        // A hexadecimal escape takes every hexadecimal digit that follows it, so a literal such as
        // "\x0C" "A{" is split to keep the A out of the escape.
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"MacRoman by name", "/Subtype /TrueType /Encoding /MacRomanEncoding", {}, "A\x80\x8E\xCA", u"A\u00C4\u00E9 "},
        {"MacRoman as base of Differences",
         "/Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /B] >>",
         {},
         "A\x80",
         u"B\u00C4"},
        {"StandardEncoding by name", "/Subtype /Type1 /Encoding /StandardEncoding", {}, "'`\xAE\xAF\xEA",
         u"\u2019\u2018\uFB01\uFB02\u0152"},
        {"MacExpertEncoding", "/Subtype /Type1 /Encoding /MacExpertEncoding", {}, "\x57\x48", u"\uFB01\u00BD"},
        {"WinAnsi by name stays WinAnsi", "/Subtype /Type1 /Encoding /WinAnsiEncoding", {}, "'\x80", u"'\u20AC"},
        {"standard Latin Type1 without /Encoding: StandardEncoding", "/Subtype /Type1 /BaseFont /Helvetica", {},
         "'A\xAE", u"\u2019A\uFB01"},
        {"Symbol built-in encoding", "/Subtype /Type1 /BaseFont /Symbol", {}, "abgW", u"\u03B1\u03B2\u03B3\u2126"},
        // The dingbats' own glyph names: in the Dingbats block by code, some
        // elsewhere (telephone, circled digits, arrows), the bracket ornaments.
        {"ZapfDingbats built-in encoding: the dingbats it draws", "/Subtype /Type1 /BaseFont /ZapfDingbats", {},
         "!T %\xAC\xD5\x80 ", u"\u2701\u2734 \u260E\u2460\u2192\u2768 "},
        {"ZapfDingbats with Differences naming its glyphs",
         "/Subtype /Type1 /BaseFont /ABCDEF+ZapfDingbats /Encoding << /Differences [65 /a12 /a190] >>", {}, "AB",
         u"\u261E\u27BD"},
        {"a1 in another font is no dingbat",
         "/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /a1] >>", {}, "A", u"A"},
        {"TrueType without /Encoding, not embedded, of a standard face: StandardEncoding",
         "/Subtype /TrueType /BaseFont /Arial", {}, "'\x80", u"\u2019\u20AC"},
        {"TrueType without /Encoding of another face: WinAnsi", "/Subtype /TrueType /BaseFont /Verdana", {}, "'\x80",
         u"'\u20AC"},
        {"Differences without BaseEncoding over StandardEncoding",
         "/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [65 /B] >>",
         {},
         "A'\xEA",
         u"B\u2019\u0152"},
        {"embedded Type1: the program's own encoding (TeX fi at 12)",
         "/Subtype /Type1 /BaseFont /CMR10 /FontDescriptor 5 0 R",
         {"<< /Type /FontDescriptor /FontFile 6 0 R >>", Type1Program(kTexEncoding)},
         "\x0C" "A{",
         u"\uFB01A\u2013"},
        {"embedded Type1 declaring StandardEncoding",
         "/Subtype /Type1 /BaseFont /CMR10 /FontDescriptor 5 0 R",
         {"<< /Type /FontDescriptor /FontFile 6 0 R >>", Type1Program("StandardEncoding def")},
         "'\xAE",
         u"\u2019\uFB01"},
        {"ToUnicode gaps fall back to the font's encoding",
         "/Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R",
         {StreamBody("begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <005A> endbfchar")},
         "A'",
         u"Z\u2019"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        // The lambda is called on the spot to join the font, as the first extra object, with the
        // row's own objects. LoadFonts numbers them 4, 5 and so on.
        Loaded l = LoadFonts("<< /F 4 0 R >>", [&] {
            std::vector<std::string> objects{Simple(cases[i].font)};
            objects.insert(objects.end(), cases[i].extra.begin(), cases[i].extra.end());
            return objects;
        }());
        // No document is passed, so decoding must manage with what the FontInfo alone gives, even
        // for encodings that come from an embedded program. Both sides are compared as UTF-8,
        // which makes a mismatch readable.
        EXPECT_EQ(Utf8(FontDecoder::DecodeText(&l["F"], Lit(cases[i].bytes))), Utf8(cases[i].text));
    }
}

// Encoding and the missing check answer different questions. For "ABC" in the subset without C,
// encoding still writes 43 because WinAnsi has that code, while FindMissingChars reports position
// 2 because the glyph is absent.
TEST(FontsEncodings, EncodingAndMissingCharacters) {
    // These become objects 5 and 6. The stream is plain text that yields no CFF glyph names, so
    // /CharSet is left to tell which glyphs exist: it lists neither C nor edieresis, and the rows
    // build on those two gaps.
    const std::vector<std::string> subset{
        "<< /Type /FontDescriptor /FontFile3 6 0 R /CharSet (/A/B/D/ecircumflex/space) >>",
        StreamBody("not a CFF program", "/Subtype /Type1C")};
    struct Case {
        const char* label;
        std::string font;
        std::vector<std::string> extra;
        std::u16string text;
        const char* hex;      // EncodeText with the document
        // Positions in the text, counted from 0. A glyph also counts as missing when its width is
        // 0 or its code lies outside /Widths: the space (32) comes before /FirstChar 65, although
        // /CharSet lists it.
        const char* missing;  // FindMissingChars
    } cases[] = {
        {"Differences without BaseEncoding: a Differences code",
         "/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [200 /ecircumflex] >>", {}, u"\u00EA",
         "C8", "none"},
        {"Differences without BaseEncoding: no code in StandardEncoding",
         "/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [200 /ecircumflex] >>", {}, u"e\u00EB",
         "653F", "1"},
        {"Differences without BaseEncoding: StandardEncoding codes",
         "/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [200 /ecircumflex] >>", {}, u"'\u2019",
         "A927", "none"},
        {"a code Differences redefines is not the base's",
         "/Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [65 /B] >>", {}, u"AB", "3F41", "0"},
        {"MacRoman TrueType", "/Subtype /TrueType /Encoding /MacRomanEncoding", {}, u"\u00C4\u00E9", "808E", "none"},
        {"MacRoman lacks the character", "/Subtype /TrueType /Encoding /MacRomanEncoding", {}, u"\u00BDa", "3F61",
         "0"},
        {"WinAnsi TrueType unchanged", "/Subtype /TrueType", {}, u"\u00EA\u20AC", "EA80", "none"},
        {"embedded subset: glyph not in /CharSet",
         "/Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding /FirstChar 65 "
         "/Widths [722 667 667 722] /FontDescriptor 5 0 R",
         subset, u"ABC", "414243", "2"},
        {"embedded subset: width 0 in /Widths",
         "/Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding /FirstChar 65 "
         "/Widths [722 0 667 722] /FontDescriptor 5 0 R",
         subset, u"ABD", "414244", "1"},
        {"embedded subset: code outside /Widths",
         "/Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding /FirstChar 65 "
         "/Widths [722 667 667 722] /FontDescriptor 5 0 R",
         subset, u"A ", "4120", "1"},
        {"embedded subset through Differences",
         "/Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding << /Differences [1 /ecircumflex /edieresis] >> "
         "/FirstChar 1 /Widths [444 444] /FontDescriptor 5 0 R",
         subset, u"\u00EA\u00EB", "0102", "1"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        std::vector<std::string> objects{Simple(cases[i].font)};
        objects.insert(objects.end(), cases[i].extra.begin(), cases[i].extra.end());
        Loaded l = LoadFonts("<< /F 4 0 R >>", objects);
        EXPECT_EQ(FontDecoder::EncodeText(&l["F"], cases[i].text, true, l.doc.get())->Value, cases[i].hex);
        EXPECT_EQ(Indices(FontDecoder::FindMissingChars(&l["F"], cases[i].text, l.doc.get())), cases[i].missing);
    }
}

// Fonts without /Widths must be measured from built-in metrics, chosen by the font's name and then
// by the glyph name each code has in its encoding. That is why the same byte 27 is 333 wide as
// quoteright and 180 as quotesingle.
TEST(FontsEncodings, StandardFontWidths) {
    struct Case {
        const char* label;
        const char* font;
        std::string bytes;
        // The sum over the string in thousandths of the font size, or -1 when no widths are known.
        // For "Peace" in Helvetica it is 667 + 556 + 556 + 500 + 556 = 2835. A code without a
        // glyph adds 0, even in Courier.
        int32_t width;
    } cases[] = {
        {"Helvetica", "/Subtype /Type1 /BaseFont /Helvetica", "WorldPeace", 5446},
        {"Helvetica word", "/Subtype /Type1 /BaseFont /Helvetica", "Peace", 2835},
        {"Courier: 600 a glyph", "/Subtype /Type1 /BaseFont /Courier-BoldOblique", "abc", 1800},
        {"Courier: unused code 0", "/Subtype /Type1 /BaseFont /Courier", "a\x80", 600},
        {"Times-Roman", "/Subtype /Type1 /BaseFont /Times-Roman", "A", 722},
        {"Times-Roman, StandardEncoding's quoteright", "/Subtype /Type1 /BaseFont /Times-Roman", "'", 333},
        {"Times-Roman, WinAnsi's quotesingle", "/Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding",
         "'", 180},
        {"Symbol", "/Subtype /Type1 /BaseFont /Symbol", "a", 631},
        {"ZapfDingbats", "/Subtype /Type1 /BaseFont /ZapfDingbats", "!", 974},
        {"Arial by its alternative name", "/Subtype /TrueType /BaseFont /Arial,Bold", "W", 944},
        {"Differences name the glyph", "/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /W] >>",
         "A", 944},
        {"own /Widths win", "/Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [100]", "A", 100},
        {"other fonts have none", "/Subtype /Type1 /BaseFont /Garamond", "A", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        Loaded l = LoadFonts("<< /F 4 0 R >>", {Simple(cases[i].font)});
        EXPECT_EQ(FontDecoder::GetStringWidth(&l["F"], Lit(cases[i].bytes)), cases[i].width);
    }
}

// A name maps to one of the standard fonts only when both family and style are recognized, with a
// subset tag ignored. ArialNarrow and Helvetica-Light give an empty name, so matching the start of
// a name would be too loose.
TEST(FontsEncodings, StandardFontNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Helvetica", "Helvetica"},
        {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
        {"Arial", "Helvetica"},
        {"Arial,BoldItalic", "Helvetica-BoldOblique"},
        {"Arial-ItalicMT", "Helvetica-Oblique"},
        {"TimesNewRomanPS-BoldMT", "Times-Bold"},
        {"TimesNewRoman,Italic", "Times-Italic"},
        {"Times-Roman", "Times-Roman"},
        {"CourierNew", "Courier"},
        {"Courier-Oblique", "Courier-Oblique"},
        {"ABCDEF+Symbol", "Symbol"},
        {"ZapfDingbats", "ZapfDingbats"},
        {"ArialNarrow", ""},
        {"Helvetica-Light", ""},
        {"Garamond", ""},
    };
    for (const auto& [name, standard] : cases) EXPECT_EQ(FontDecoder::StandardFontName(name), standard) << name;
}

TEST(FontsEncodings, CidToGidMapStream) {
    // CIDs are the characters' code points, mapped to the face's glyphs for
    // a..z only (as PHP generators write them); no ToUnicode.
    Bytes face = Resources::ToBytes(*Resources::FindBySuffix(".Fonts.Arimo-Regular.ttf", false));
    auto program = TrueTypeFontProgram::Parse(face, 0);
    ASSERT_TRUE(program);
    // Two bytes for each CID from 0 to 127. Entries left at zero mean glyph 0, the .notdef glyph,
    // which is what makes A missing further down.
    std::string map(2 * 128, '\0');
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        int32_t glyph = 0, width = 0;
        // A letter the face lacked would leave a zero entry and spoil the later checks, so the
        // test stops here.
        ASSERT_TRUE(program->TryGetGlyph(c, glyph, width));
        // Glyph numbers are stored high byte first. For k, CID 107, they go to bytes 214 and 215.
        map[2 * c] = static_cast<char>(glyph >> 8);
        map[2 * c + 1] = static_cast<char>(glyph & 0xFF);
    }
    // In order, these are objects 4 to 8: the composite font, its descendant, the descriptor, the
    // map and the face.
    Loaded l = LoadFonts("<< /F 4 0 R >>",
                         {"<< /Type /Font /Subtype /Type0 /BaseFont /Arimo /Encoding /Identity-H "
                          "/DescendantFonts [5 0 R] >>",
                          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arimo /FontDescriptor 6 0 R "
                          "/CIDToGIDMap 7 0 R /DW 500 >>",
                          "<< /Type /FontDescriptor /FontFile2 8 0 R >>", StreamBody(map),
                          StreamBody(std::string(face.begin(), face.end()))});
    FontInfo& font = l["F"];
    // Identity-H makes the code 006B the CID 107. The font has no /ToUnicode, so the map and the
    // embedded face are what tie that code to k.
    EXPECT_EQ(Utf8(FontDecoder::DecodeText(&font, Hex("006B006C006D"))), "klm");
    EXPECT_EQ(FontDecoder::EncodeText(&font, u"klm", true, l.doc.get())->Value, "006B006C006D");
    EXPECT_EQ(Indices(FontDecoder::FindMissingChars(&font, u"kAm", l.doc.get())), "1");
    // All three letters already had codes, so neither encoding nor the missing check may have
    // added glyphs to the font.
    EXPECT_FALSE(font.GlyphsAdded);
}

TEST(FontsEncodings, CffProgramOfAGhostscriptSubset) {
    // The Type1C subset ghostscript embedded for Times-Roman: its charset and
    // custom encoding (as fontTools reads them).
    PdfDocument gs(ReadFile(SourcePath("tests/content/fonts/fixtures/gs-subset.pdf")));
    gs.Load();
    ASSERT_EQ(gs.PageCount(), 1);
    auto fonts = FontDecoder::GetPageFonts(gs, gs.Pages[0]);
    ASSERT_EQ(fonts.size(), 1u);
    auto fontDict = As<PdfDict>(gs.ResolveObject(*(*fonts.begin()).second->FontRef));
    auto descriptor = As<PdfDict>(gs.Resolve(fontDict->Get("FontDescriptor")));
    auto stream = As<PdfStream>(gs.Resolve(descriptor->Get("FontFile3")));
    ASSERT_TRUE(stream);
    // The same bytes serve the direct reading, the rebuilt font and both damage loops, so those
    // loops change copies only.
    const Bytes data = stream->GetDecodedData();
    auto program = CffFontProgram::Read(data);
    ASSERT_TRUE(program);
    std::string names;
    // Names are joined in glyph order, which makes the comparison check the order of the charset
    // as well as its content.
    for (const std::string& n : program->GlyphNames) names += n + " ";
    EXPECT_EQ(names, ".notdef n o p q r s t u a L d e h i T l m space quoteright fi ");
    // The entries below are indexed by character code, so the size has to be certain first.
    ASSERT_EQ(program->Encoding.size(), 256u);
    EXPECT_EQ(program->Encoding[39], "quoteright");
    EXPECT_EQ(program->Encoding[174], "fi");
    EXPECT_EQ(program->Encoding[76], "L");
    // Code 120 is x, which the subset lacks; a code without a glyph holds an empty name.
    EXPECT_EQ(program->Encoding[120], "");

    // The same program in a font with neither /Encoding nor /CharSet: its
    // own encoding decodes, its charset decides what is missing.
    Loaded l = LoadFonts("<< /F 4 0 R >>",
                         {Simple("/Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /FontDescriptor 5 0 R"),
                          "<< /Type /FontDescriptor /FontFile3 6 0 R >>",
                          StreamBody(std::string(data.begin(), data.end()), "/Subtype /Type1C")});
    EXPECT_EQ(Utf8(FontDecoder::DecodeText(&l["F"], Lit("\xAE'Lo"))), "\uFB01\u2019Lo");
    // Only x, at position 2, is absent from the charset; the quote at position 3 is found as
    // quoteright.
    EXPECT_EQ(Indices(FontDecoder::FindMissingChars(&l["F"], u"Lox\u2019", l.doc.get())), "2");

    // Truncated and damaged copies never fail.
    for (size_t size : {size_t(0), size_t(1), size_t(4), size_t(20), size_t(60), data.size() / 2, data.size() - 1}) {
        // The result is ignored on purpose: only a crash or an exception can fail these loops.
        Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        CffFontProgram::Read(cut);
    }
    for (size_t at = 0; at < std::min<size_t>(data.size(), 200); ++at) {
        Bytes bad = data;
        // Flipping all eight bits guarantees a changed byte, and the fresh copy keeps the damage
        // to one byte per run.
        bad[at] = static_cast<uint8_t>(bad[at] ^ 0xFF);
        CffFontProgram::Read(bad);
    }
}

TEST(FontsEncodings, Type1ProgramGlyphNames) {
    // A whole Type1 program from fonts-urw-base35 (binary eexec part), and the
    // same with the encrypted part in hexadecimal.
    const std::string path = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-urw-base35 not installed";
    const Bytes program = ReadFile(path);
    // The 0 gives no offset for the encrypted part, so the reader has to find it by itself.
    auto names = Type1FontProgram::ReadGlyphNames(program, 0);
    ASSERT_TRUE(names);
    for (const char* glyph : {".notdef", "A", "fi", "quoteright", "Euro"}) EXPECT_TRUE(names->count(glyph)) << glyph;
    EXPECT_FALSE(names->count("a1"));

    const std::string text(program.begin(), program.end());
    // Skips the five letters of eexec and the one separator after them, to the first encrypted
    // byte.
    const size_t start = text.find("eexec") + 6;
    std::string hex = text.substr(0, start);
    static const char kDigits[] = "0123456789abcdef";
    // Converts up to the end of the file, so anything behind the encrypted part becomes digits
    // too.
    for (size_t i = start; i < text.size(); ++i) {
        // The cast comes before the shift because char may be signed, and a byte such as A3 would
        // otherwise give a negative index. It is written as "a3".
        hex += kDigits[static_cast<uint8_t>(text[i]) >> 4];
        hex += kDigits[static_cast<uint8_t>(text[i]) & 15];
        // Breaks the line after every 32 bytes, or 64 digits, so the reader must also skip white
        // space between digits.
        if ((i - start) % 32 == 31) hex += '\n';
    }
    // The clear part was copied unchanged, so the same offset holds for the hexadecimal copy.
    auto hexNames = Type1FontProgram::ReadGlyphNames(Bytes(hex.begin(), hex.end()), static_cast<int64_t>(start));
    ASSERT_TRUE(hexNames);
    EXPECT_EQ(hexNames->size(), names->size());

    // Truncated and junk programs give none or what was read, never an error.
    for (size_t size : {size_t(0), size_t(10), start, start + 3, start + 100, program.size() / 2})
        Type1FontProgram::ReadGlyphNames(std::span<const uint8_t>(program.data(), std::min(size, program.size())), 0);
    // Without readable glyph names the result holds no value, which differs from an empty set.
    EXPECT_FALSE(Type1FontProgram::ReadGlyphNames(Text::StringToBytes("%!PS junk eexec \x01\x02"), 0));
}
