/*
 * Feeds CMap text to FontDecoder::ParseToUnicode and compares the resulting FontInfo maps, then
 * goes the other way and checks the CMaps and width arrays written from a FontInfo. Cmap wraps a
 * body in the surrounding operators, Parse runs it on a prepared font, and Entries and Reverse
 * print the two maps in stored order, so the comparisons cover order as well as content. Subtype,
 * Encoding, IsType0, EncodingCodeSpaceRead and CidToGid steer the reading and have to be set
 * before the parse. Size and time limits for huge ranges are tested as well.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/FontTestUtil.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace std::string_literals;

namespace {

// The default codespace has two-byte codes, which leaves a Type0 font composite; callers replace
// it only to test the codespace itself.
std::string Cmap(const std::string& body, const std::string& codespace = "<0000> <FFFF>") {
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n" + codespace +
           "\nendcodespacerange\n" + body + "\nendcmap\n";
}

// Encoding keeps its default, WinAnsiEncoding, so neither the Identity rule nor the glyph map
// filter applies to fonts made here.
FontInfo Parse(const std::string& text, const std::string& subtype = "Type0") {
    FontInfo font;
    font.Subtype = subtype;
    font.IsType0 = subtype == "Type0";
    FontDecoder::ParseToUnicode(Text::StringToBytes(text), font);
    return font;
}

// "code=text" of each ToUnicodeMap entry in order, texts as UTF-8.
std::string Entries(const FontInfo& font) {
    std::string out;
    for (const auto& [code, text] : font.ToUnicodeMap)
        out += (out.empty() ? "" : " ") + Numbers::FormatInt(code) + "=" + Utf8(text);
    return out;
}
// The keys are single UTF-16 units. A ligature or a surrogate pair therefore has no entry here,
// though it has one in ToUnicodeMap.
std::string Reverse(const FontInfo& font) {
    std::string out;
    for (const auto& [c, code] : font.ReverseToUnicodeMap)
        out += (out.empty() ? "" : " ") + Utf8(std::u16string(1, c)) + "=" + Numbers::FormatInt(code);
    return out;
}

}  // namespace

TEST(FontsCMap, Codespace) {
    // The ToUnicode codespace decides a composite font's code lengths only
    // where its encoding CMap does not: Identity codes are two bytes, and
    // an embedded CMap whose codespace was read cuts its own.
    struct Case {
        const char* label;
        const char* codespace;
        const char* subtype;
        const char* encoding;
        bool encodingSpaceRead;
        // IsType0 before the parse; the next field is its value afterwards. It is set apart from
        // the subtype, so a case can show that a two-byte codespace turns it back on for a Type0
        // font.
        bool startType0;
        bool type0;
    } cases[] = {
        {"one byte on Type0 clears", "<00> <FF>", "Type0", "WinAnsiEncoding", false, true, false},
        {"one byte on TrueType: unchanged", "<00> <FF>", "TrueType", "WinAnsiEncoding", false, false, false},
        {"two bytes on Type0", "<0000> <FFFF>", "Type0", "WinAnsiEncoding", false, true, true},
        {"two bytes set again on Type0", "<0000> <FFFF>", "Type0", "WinAnsiEncoding", false, false, true},
        {"two bytes on TrueType: unchanged", "<0000> <FFFF>", "TrueType", "WinAnsiEncoding", false, false, false},
        {"three characters count as one byte", "<000> <FFF>", "Type0", "WinAnsiEncoding", false, true, false},
        {"white space trimmed", "<  00  > <FF>", "Type0", "WinAnsiEncoding", false, true, false},
        {"no token: unchanged", "00 FF", "Type0", "WinAnsiEncoding", false, true, true},
        {"Identity-H keeps two bytes", "<00> <FF>", "Type0", "Identity-H", false, true, true},
        {"Identity-V keeps two bytes", "<00> <FF>", "Type0", "Identity-V", false, true, true},
        {"an embedded CMap read keeps its lengths", "<00> <FF>", "Type0", "WinAnsiEncoding", true, true, true},
        {"a predefined CMap not read: the ToUnicode decides", "<00> <FF>", "Type0", "UniGB-UCS2-H", false, true,
         false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FontInfo font;
        font.Subtype = cases[i].subtype;
        font.Encoding = cases[i].encoding;
        font.EncodingCodeSpaceRead = cases[i].encodingSpaceRead;
        font.IsType0 = cases[i].startType0;
        // The body is empty, so nothing but the codespace can change the font.
        FontDecoder::ParseToUnicode(Text::StringToBytes(Cmap("", cases[i].codespace)), font);
        EXPECT_EQ(font.IsType0, cases[i].type0) << "case " << i << " " << cases[i].label;
        // The ToUnicode codespace changes IsType0 at most; it does not fill in code lengths.
        EXPECT_FALSE(font.CodeLengths) << "case " << i << " " << cases[i].label;
    }
}

// Blocks are read by kind, bfchar before bfrange, whatever their order in the text: with the range
// for code 1 written first, the map still reads "2=A 1=A". The reverse map follows from the
// finished map and keeps the first code of a character, here A=2. When code 1 is set to A and then
// to B, A has no reverse entry left.
TEST(FontsCMap, Sections) {
    struct Case {
        const char* label;
        std::string body;
        // A std::string rather than a C string, because the empty token <> stands for U+0000 and a
        // C string would end there. In the same case <00414> gives A, its odd last digit being
        // dropped, while <004142> gives AB.
        std::string entries;
        std::string reverse;
    } cases[] = {
        {"bfchar", "2 beginbfchar\n<0003> <0020>\n<0004> <00660069>\nendbfchar", "3=  4=fi", " =3"},
        {"surrogate pair destination", "1 beginbfchar <0005> <D83DDE00> endbfchar", "5=\U0001F600", ""},
        {"bfrange with start", "1 beginbfrange\n<0010> <0012> <0041>\nendbfrange", "16=A 17=B 18=C",
         "A=16 B=17 C=18"},
        {"bfrange with array", "1 beginbfrange <0020> <0021> [<0061> <0062>] endbfrange", "32=a 33=b", "a=32 b=33"},
        {"bfrange above U+FFFF", "1 beginbfrange <0001> <0002> <0001F600> endbfrange",
         "1=\U0001F600 2=\U0001F601", ""},
        {"bfchar read before bfrange; first code keeps a character",
         "1 beginbfrange <0001> <0001> <0041> endbfrange 1 beginbfchar <0002> <0041> endbfchar", "2=A 1=A", "A=2"},
        {"later value wins in place", "2 beginbfchar <01> <41> <01> <42> endbfchar", "1=B", "B=1"},
        {"several blocks", "beginbfchar <01> <41> endbfchar beginbfchar <02> <42> endbfchar", "1=A 2=B",
         "A=1 B=2"},
        {"bfchar stops at a name", "beginbfchar <0001> <0041> <0002> /A <0003> <0043> endbfchar", "1=A", "A=1"},
        {"unpaired last token", "beginbfchar <0001> <0041> <0002> endbfchar", "1=A", "A=1"},
        {"low above high stores nothing",
         "beginbfrange <0005> <0004> <0041> <0006> <0006> <0042> endbfrange", "6=B", "B=6"},
        {"array short of tokens",
         "beginbfrange <0001> <0003> [<0041>] <0009> <0009> <0042> endbfrange", "1=A 9=B", "A=1 B=9"},
        {"array longer than the range",
         "beginbfrange <0001> <0001> [<0041> <0042>] <0009> <0009> <0043> endbfrange", "1=A 9=C", "A=1 C=9"},
        {"bfrange stops at anything else",
         "beginbfrange <0001> <0001> /A <0002> <0002> <0042> endbfrange", "", ""},
        {"unterminated block", "beginbfchar <01> <41>", "", ""},
        {"token text: short tokens", "beginbfchar <01> <41> <02> <> <03> <414> <04> <00414> <05> <004142> endbfchar",
         "1=A 2=\0 3=A 4=A 5=AB"s, "A=1 \0=2"s},
        {"token numbers: stray characters count 0, wrap at 32 bits",
         "beginbfchar <0x41> <0041> < 1FFFFFFFF > <0042> <\xC1\xC1> <0043> endbfchar", "65=A -1=B 0=C",
         "A=65 B=-1 C=0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        // Tokens are not held to the two-byte codespace used here: <01> and <0001> both mean code
        // 1. Code numbers keep their low 32 bits as a signed value, so <1FFFFFFFF> becomes -1.
        FontInfo font = Parse(Cmap(cases[i].body));
        EXPECT_EQ(Entries(font), cases[i].entries);
        EXPECT_EQ(Reverse(font), cases[i].reverse);
    }
}

// From <D7FF>, code 1 gets U+D7FF, codes 2 to 2049 fall on the 2048 surrogates and are skipped,
// and code 2050 gets U+E000. In a surrogate pair only the low half counts up: D83D DFFF has no
// successor, since the step does not carry into the high half. An eight-digit <0010FFFF> is one
// code point, while <00660069> is the two characters fi.
TEST(FontsCMap, BadRangeEntriesAreSkipped) {
    // A bfrange code whose destination is not valid text gets no entry;
    // the other codes of its entry and the rest of the map stay, and the
    // reverse map is built.
    struct Case {
        const char* label;
        const char* body;
        std::string entries;
        std::string reverse;
    } cases[] = {
        {"range running into the surrogates",
         "beginbfchar <0009> <0041> endbfchar beginbfrange <0001> <0003> <D7FF> <0040> <0040> <0042> endbfrange",
         "9=A 1=\uD7FF 64=B", "A=9 \uD7FF=1 B=64"},
        {"range running through the surrogates", "beginbfrange <0001> <0803> <D7FF> endbfrange",
         "1=\uD7FF 2050=\uE000 2051=\uE001", "\uD7FF=1 \uE000=2050 \uE001=2051"},
        {"range running past U+10FFFF", "beginbfrange <0001> <0002> <0010FFFF> <0005> <0005> <0043> endbfrange",
         "1=\U0010FFFF 5=C", "C=5"},
        {"lone surrogate destination", "beginbfrange <0001> <0001> <D800> <0002> <0002> <0041> endbfrange", "2=A",
         "A=2"},
        {"unpaired high surrogate in a longer destination",
         "beginbfrange <0001> <0001> <0041D800> <0002> <0002> <0042> endbfrange", "2=B", "B=2"},
        {"surrogate pair destination increments within the pair",
         "beginbfrange <0001> <0002> <D83DDE00> endbfrange", "1=\U0001F600 2=\U0001F601", ""},
        {"surrogate pair running out of the low surrogates", "beginbfrange <0001> <0002> <D83DDFFF> endbfrange",
         "1=\U0001F7FF", ""},
        {"ligature running past U+FFFF", "beginbfrange <0001> <0003> <0066FFFE> endbfrange",
         "1=f\uFFFE 2=f\uFFFF", ""},
        {"ligature destination: first code the text, then the last character grows",
         "beginbfrange <0030> <0032> <00660069> <0040> <0040> <0042> endbfrange", "48=fi 49=fj 50=fk 64=B", "B=64"},
        {"three-character destination", "beginbfrange <0005> <0005> <006600660069> endbfrange", "5=ffi", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        FontInfo font = Parse(Cmap(cases[i].body));
        EXPECT_EQ(Entries(font), cases[i].entries);
        EXPECT_EQ(Reverse(font), cases[i].reverse);
    }
}

TEST(FontsCMap, IdentityRangeOverAllCodes) {
    // One bfrange <0000> <FFFF> <0000>: every code shows its own value, but
    // for the surrogates, which are no text.
    FontInfo font = Parse(Cmap("1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange"));
    // The surrogates U+D800 to U+DFFF are 0x800 = 2048 codes.
    EXPECT_EQ(font.ToUnicodeMap.size(), 65536u - 2048u);
    EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0x61)), "a");
    EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0xD7FF)), "\uD7FF");
    // The first and last surrogates are absent while their neighbours D7FF and E000 are present,
    // which pins both ends of the gap.
    EXPECT_FALSE(font.ToUnicodeMap.Find(0xD800));
    EXPECT_FALSE(font.ToUnicodeMap.Find(0xDFFF));
    EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0xE000)), "\uE000");
    EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0xFFFF)), "\uFFFF");
    EXPECT_EQ(*font.ReverseToUnicodeMap.Find(u'\u00FC'), 0xFC);
    EXPECT_TRUE(font.IsType0);
}

TEST(FontsCMap, WideRangeOverASubsetKeepsItsGlyphs) {
    // The same range over an Identity-H subset with its own glyph map gives
    // text to the codes that reach a glyph only; without the map (or under
    // another encoding) every code keeps its text.
    const std::string range = Cmap("1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange");
    struct Case {
        const char* label;
        std::string encoding;
        bool map;
        size_t entries;
    };
    const Case cases[] = {
        {"Identity-H with a glyph map", "Identity-H", true, 3},
        {"Identity-V with a glyph map", "Identity-V", true, 3},
        {"Identity-H without a map", "Identity-H", false, 65536 - 2048},
        {"another encoding", "UniGB-UCS2-H", true, 65536 - 2048},
    };
    for (const Case& c : cases) {
        FontInfo font;
        font.Subtype = "Type0";
        font.IsType0 = true;
        font.Encoding = c.encoding;
        if (c.map) {
            // Glyph 0 counts as no glyph, and codes from 0x100 up lie beyond the map. Of the
            // 65,536 codes only the three set below reach a glyph, hence the 3 expected entries.
            std::vector<uint16_t> glyphs(0x100, 0);
            glyphs[0x41] = 3;
            glyphs[0x61] = 4;
            glyphs[0xFC] = 9;
            font.CidToGid = std::move(glyphs);
        }
        FontDecoder::ParseToUnicode(Text::StringToBytes(range), font);
        EXPECT_EQ(font.ToUnicodeMap.size(), c.entries) << c.label;
        // Fatal, because the next line dereferences the result of the same lookup.
        ASSERT_TRUE(font.ToUnicodeMap.Find(0x61)) << c.label;
        EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0x61)), "a") << c.label;
        EXPECT_EQ(Utf8(*font.ToUnicodeMap.Find(0xFC)), "\u00FC") << c.label;
        EXPECT_EQ(*font.ReverseToUnicodeMap.Find(u'A'), 0x41) << c.label;
    }
    // A narrow range is read whole whatever the glyph map says.
    FontInfo narrow;
    narrow.Subtype = "Type0";
    narrow.IsType0 = true;
    narrow.Encoding = "Identity-H";
    // With all glyphs 0 the wide-range rule would leave no entries. The 26 found below, 0x5A -
    // 0x41 + 1, show that it is not applied to a narrow range.
    narrow.CidToGid = std::vector<uint16_t>(0x100, 0);
    FontDecoder::ParseToUnicode(Text::StringToBytes(Cmap("1 beginbfrange\n<0041> <005A> <0041>\nendbfrange")),
                                narrow);
    EXPECT_EQ(narrow.ToUnicodeMap.size(), 26u);
}

TEST(FontsCMap, HostileRangesAreBounded) {
    // One range over all 32-bit codes is clipped to 65,536 codes.
    FontInfo wide = Parse(Cmap("beginbfrange <00000000> <7FFFFFFF> <E000> endbfrange"));
    // Without the clip this single line of input would ask for 2^31 entries.
    EXPECT_EQ(wide.ToUnicodeMap.size(), 65536u);
    // The destination counts on past U+FFFF: code 65535 gets 0xE000 + 0xFFFF = U+1DFFF.
    EXPECT_EQ(Utf8(*wide.ToUnicodeMap.Find(65535)), Utf8(u"\U0001DFFF"));

    // Twenty such ranges stop at 1,000,000 entries in all.
    std::string body = "beginbfrange\n";
    // k supplies the upper 16 bits of the codes, so k = 1 covers 00010000 to 0001FFFF. The ranges
    // do not overlap and starting at U+E000 keeps them clear of the surrogates, so they would
    // store 20 * 65,536 = 1,310,720 entries without the cap.
    for (int k = 0; k < 20; ++k) {
        std::string hi = Numbers::FormatHex(static_cast<uint64_t>(k), 4);
        body += "<" + hi + "0000> <" + hi + "FFFF> <E000>\n";
    }
    body += "endbfrange";
    auto start = std::chrono::steady_clock::now();
    FontInfo capped = Parse(Cmap(body));
    EXPECT_EQ(capped.ToUnicodeMap.size(), 1000000u);
    // A loose limit that allows for slow machines and is meant to catch only runaway growth in the
    // work.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);

    // Ranges whose codes soon get no valid text stop there: many of them
    // over all codes read quickly and store one code each.
    std::string invalid = "beginbfrange\n";
    // Stepping through each range in full would mean 40,000 * 65,536 codes, about 2.6 billion. The
    // first range has text for code 0 only, as the next value is past U+10FFFF. The second starts
    // on a lone surrogate and gives nothing at all, not even U+E000 for code 1.
    for (int k = 0; k < 20000; ++k) invalid += "<0000> <FFFF> <0010FFFF>\n<0000> <FFFF> <DFFF>\n";
    invalid += "endbfrange";
    start = std::chrono::steady_clock::now();
    FontInfo skipped = Parse(Cmap(invalid));
    EXPECT_EQ(Entries(skipped), "0=\U0010FFFF");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);

    // An array range over many codes takes only the tokens present.
    FontInfo arrays = Parse(Cmap("beginbfrange <0000> <7FFFFFF0> [<41> <42>] endbfrange"));
    // The two tokens go to codes 0 and 1, and the rest of the range is left without entries.
    EXPECT_EQ(Entries(arrays), "0=A 1=B");
}

// Strings CMap keywords and tokens together at random. The resulting maps are not examined; what
// counts is that each parse returns or throws the one accepted exception.
TEST(FontsCMap, GarbageNeverFails) {
    const std::string words[] = {"begincodespacerange", "endcodespacerange", "beginbfchar", "endbfchar",
                                 "beginbfrange", "endbfrange", "<", ">", "[", "]", "<0041>", "<FFFF>",
                                 "<00660069>", " ", "\n", "/A", "\xFF"};
    // A fixed seed, so each run reads the same 2000 texts and a failure can be repeated.
    uint32_t state = 7;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int k = 0; k < 40; ++k) {
            state = state * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few steps, so the word is picked
            // from the bits above the low eight.
            text += words[(state >> 8) % std::size(words)];
        }
        FontInfo font;
        font.Subtype = "Type0";
        // ArgumentOutOfRangeException is tolerated; any other exception escapes and fails the
        // test.
        try {
            FontDecoder::ParseToUnicode(Text::StringToBytes(text), font);
        } catch (const ArgumentOutOfRangeException&) {
        }
    }
}

TEST(FontsCMap, BuildCompositeCMap) {
    FontInfo font;
    font.IsType0 = true;
    // Set in descending order on purpose: the writer sorts by code, so 3 comes before 260, which
    // is 0x0104.
    font.ToUnicodeMap.Set(260, u"\U0001F600");
    font.ToUnicodeMap.Set(3, u" ");
    // IsType0 selects the two-byte codespace and four-digit codes. Text is written as UTF-16
    // units, so U+1F600 becomes the pair D83DDE00.
    const std::string expected =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
        "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "2 beginbfchar\n<0003> <0020>\n<0104> <D83DDE00>\nendbfchar\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    EXPECT_EQ(Text::BytesToString(FontDecoder::BuildToUnicodeCMap(font)), expected);

    // Read back: the same map, two-byte codes.
    FontInfo back;
    back.Subtype = "Type0";
    FontDecoder::ParseToUnicode(FontDecoder::BuildToUnicodeCMap(font), back);
    // The flag starts out false in a new record and is set by the two-byte codespace together with
    // the Type0 subtype.
    EXPECT_TRUE(back.IsType0);
    EXPECT_EQ(Entries(back), "3=  260=\U0001F600");
}

TEST(FontsCMap, BuildSimpleCMapBlocks) {
    FontInfo font;
    // Filled from high to low, so the ascending codes in the output come from the writer's
    // sorting.
    for (int code = 204; code >= 0; --code) font.ToUnicodeMap.Set(code, std::u16string(1, char16_t(0x4E00 + code)));
    // Code -1 sorts first and is written as its 32-bit pattern FFFFFFFF, wider than the two digits
    // of a simple font. Its empty text becomes <>.
    font.ToUnicodeMap.Set(-1, u"");
    const std::string text = Text::BytesToString(FontDecoder::BuildToUnicodeCMap(font));
    EXPECT_NE(text.find("<00> <FF>\nendcodespacerange\n100 beginbfchar\n<FFFFFFFF> <>\n<00> <4E00>\n"),
              std::string::npos);
    std::vector<std::string> counts;
    // The count is the text between the line break before the operator and the operator itself.
    for (size_t at = text.find(" beginbfchar"); at != std::string::npos; at = text.find(" beginbfchar", at + 1))
        counts.push_back(text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1));
    // 205 codes and the extra -1 make 206 entries, split into blocks of at most 100.
    EXPECT_EQ(counts, (std::vector<std::string>{"100", "100", "6"}));
    EXPECT_NE(text.find("<CC> <4ECC>\nendbfchar\nendcmap\n"), std::string::npos);

    FontInfo empty;
    // An empty map gets no block at all, rather than one with a count of 0.
    EXPECT_EQ(Text::BytesToString(FontDecoder::BuildToUnicodeCMap(empty)).find("beginbfchar"), std::string::npos);
}

TEST(FontsCMap, BuildWidthArray) {
    struct Case {
        const char* label;
        // A vector of pairs keeps the listed order, which shows that the array is sorted by code.
        // Codes 3, 4 and 5 then share one run, and 9 starts its own.
        std::vector<std::pair<int32_t, int32_t>> widths;
        const char* pdf;
    } cases[] = {
        {"runs", {{9, 250}, {4, 600}, {3, 500}, {5, 600}}, "[3 [500 600 600] 9 [250]]"},
        {"empty", {}, "[]"},
        {"negative codes sort first", {{0, 1}, {-1, 2}, {2, 3}}, "[-1 [2 1] 2 [3]]"},
        {"no run across the 32-bit edge", {{2147483647, 1}, {-2147483647 - 1, 2}}, "[-2147483648 [2] 2147483647 [1]]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FontInfo font;
        for (auto& [code, w] : cases[i].widths) font.Widths.Set(code, w);
        EXPECT_EQ(FontDecoder::BuildWidthArray(font)->ToPdfString(), cases[i].pdf)
            << "case " << i << " " << cases[i].label;
    }
}

// A font whose /W gave fractions keeps them when the array is written again
// (for glyphs added to it): only a width that no longer agrees with the
// written one, and the new ones, are whole numbers.
TEST(FontsCMap, BuildWidthArrayKeepsFractions) {
    // Widths holds whole numbers and ExactCodeWidths the fractions read earlier. 277 agrees with
    // 277.8, so the fraction is written; code 21 has no exact width and stays 500; for code 22 the
    // 410.5 no longer fits 333, so 333 wins.
    FontInfo font;
    font.Widths.Set(19, 277);
    font.Widths.Set(20, 722);
    font.Widths.Set(21, 500);
    font.Widths.Set(22, 333);
    font.ExactCodeWidths = std::make_shared<const std::unordered_map<int32_t, double>>(
        std::unordered_map<int32_t, double>{{19, 277.8}, {20, 722.2}, {22, 410.5}});
    EXPECT_EQ(FontDecoder::BuildWidthArray(font)->ToPdfString(), "[19 [277.8 722.2 500 333]]");
}

TEST(FontsInfo, NewRecord) {
    FontInfo f;
    EXPECT_EQ(f.Name, "");
    // This default matters to ToUnicode parsing: under it, unlike under Identity-H, a one-byte
    // codespace makes a Type0 font stop being composite.
    EXPECT_EQ(f.Encoding, "WinAnsiEncoding");
    EXPECT_EQ(f.Subtype, "");
    EXPECT_TRUE(f.ToUnicodeMap.empty() && f.ReverseToUnicodeMap.empty() && f.DifferencesMap.empty() &&
                f.ReverseDifferencesMap.empty() && f.Widths.empty());
    EXPECT_FALSE(f.FontRef || f.DescendantFontRef || f.ToUnicodeRef || f.EmbeddedProgram || f.GlyphToCharCache);
    EXPECT_EQ(f.DefaultWidth, 0);
    EXPECT_FALSE(f.HasToUnicode || f.IsType0 || f.HasWidths || f.ProgramLoadTried || f.IsBold || f.IsItalic ||
                 f.IsSerif || f.IsMonospace || f.GlyphsAdded);
}

TEST(FontsInfo, OverwriteKeepsPlace) {
    FontInfo f;
    f.ToUnicodeMap.Set(5, u"a");
    f.ToUnicodeMap.Set(1, u"b");
    // Setting a code again replaces its text where it stands instead of moving it to the end. The
    // order matters because the reverse map keeps the first code that shows a character.
    f.ToUnicodeMap.Set(5, u"c");
    EXPECT_EQ(Entries(f), "5=c 1=b");
}
