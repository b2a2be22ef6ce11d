// Glyph bounds read from Type 2 charstrings: small CFF fonts assembled here
// (one operator family per glyph, subroutines, hostile charstrings that must
// end as "not known" without crashing or running away), and the CID-keyed
// subset XeTeX embeds (tops as fontTools' ControlBoundsPen measures them).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/CffFontProgram.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphCoverage.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using ByteString = std::vector<uint8_t>;

// A charstring from its text: numbers (written as 16-bit integers, or as
// 16.16 fixed when they hold a point) and operator names; "raw:N" puts the
// byte N as it is.
ByteString Charstring(const std::string& text) {
    // Operators are byte sequences because some take two bytes: 12 is an escape and the next byte
    // picks the operator, so flex is 12 35. A new name has to be added here, since a token no
    // other branch takes goes to std::stoi, which throws on letters.
    static const std::map<std::string, std::vector<uint8_t>> ops = {
        {"hstem", {1}},           {"vstem", {3}},         {"vmoveto", {4}},       {"rlineto", {5}},
        {"hlineto", {6}},         {"vlineto", {7}},       {"rrcurveto", {8}},     {"callsubr", {10}},
        {"return", {11}},         {"endchar", {14}},      {"hstemhm", {18}},      {"hintmask", {19}},
        {"cntrmask", {20}},       {"rmoveto", {21}},      {"hmoveto", {22}},      {"vstemhm", {23}},
        {"rcurveline", {24}},     {"rlinecurve", {25}},   {"vvcurveto", {26}},    {"hhcurveto", {27}},
        {"callgsubr", {29}},      {"vhcurveto", {30}},    {"hvcurveto", {31}},    {"hflex", {12, 34}},
        {"flex", {12, 35}},       {"hflex1", {12, 36}},   {"flex1", {12, 37}},    {"add", {12, 10}},
        {"neg", {12, 14}},        {"random", {12, 23}},
    };
    ByteString out;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        if (auto op = ops.find(token); op != ops.end()) {
            out.insert(out.end(), op->second.begin(), op->second.end());
        } else if (token.rfind("raw:", 0) == 0) {
            // Raw bytes carry what the text form cannot name: mask data, one bit per stem (nine
            // stems need two bytes after hintmask), and malformed input such as a 28 with too
            // little behind it.
            out.push_back(static_cast<uint8_t>(std::stoi(token.substr(4))));
        } else if (token.find('.') != std::string::npos) {
            // Scaling by 65536 puts the fraction in the low 16 bits. 0.5 becomes 32768, written as
            // 255 0 0 128 0, high byte first.
            const int32_t v = static_cast<int32_t>(std::stod(token) * 65536);
            out.push_back(255);
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
        } else {
            // Byte 28 announces a signed 16-bit integer, high byte first: -106 becomes 28 255 150.
            // A value outside that range would lose its upper bits in the casts.
            const int v = std::stoi(token);
            out.push_back(28);
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// Builds a CFF INDEX: a two-byte count, the size of one offset, count + 1 offsets, then the items
// back to back. Offsets count from the byte before the data, so the first is 1, and each one ends
// an item and starts the next. Items of 3 and 2 bytes give the offsets 1, 4 and 6.
ByteString Index(const std::vector<ByteString>& items) {
    ByteString out{static_cast<uint8_t>(items.size() >> 8), static_cast<uint8_t>(items.size())};
    // An INDEX without items is its two count bytes alone; an offset size after them would shift
    // whatever follows.
    if (items.empty()) return out;
    out.push_back(4);
    uint32_t offset = 1;
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    put(offset);
    for (const ByteString& item : items) put(offset += static_cast<uint32_t>(item.size()));
    for (const ByteString& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

void PutInt(ByteString& dict, int32_t v) {
    dict.push_back(29);
    for (int s = 24; s >= 0; s -= 8) dict.push_back(static_cast<uint8_t>(v >> s));
}

// A name-keyed CFF font: header, Name, Top DICT (CharStrings, Private),
// String and Global Subr INDEXes, the CharStrings, the Private DICT with its
// local Subrs.
ByteString NameKeyedCff(const std::vector<ByteString>& glyphs, const std::vector<ByteString>& global = {},
                        const std::vector<ByteString>& local = {}) {
    const ByteString header{1, 0, 4, 4};
    const ByteString names = Index({ByteString{'T'}});
    const ByteString strings = Index({});
    const ByteString globals = Index(global);
    const ByteString charStrings = Index(glyphs);
    // The Top DICT's length does not depend on the offsets it holds
    // (five-byte integers): 5 + 1 + 5 + 5 + 1.
    const size_t topLength = 17;
    // A Top DICT of zeros measures the INDEX that will wrap the real one: 3 + 2 * 4 + 17 = 28
    // bytes. The real DICT cannot be written yet, because it holds offsets of parts that lie
    // beyond it.
    const ByteString topIndexShape = Index({ByteString(topLength, 0)});
    // The sum has to cover the parts written before the CharStrings below. Without global
    // subroutines it is 4 + 12 + 28 + 2 + 2 = 48.
    const size_t charStringsAt = header.size() + names.size() + topIndexShape.size() + strings.size() + globals.size();
    const size_t privateAt = charStringsAt + charStrings.size();
    ByteString priv;
    if (!local.empty()) {
        PutInt(priv, 6);  // this DICT's own length: the Subrs follow it
        priv.push_back(19);
    }
    ByteString top;
    PutInt(top, static_cast<int32_t>(charStringsAt));
    top.push_back(17);
    // Operator 18 takes the size first and the offset second. Without local subroutines the size
    // is 0 and the offset is the end of the font.
    PutInt(top, static_cast<int32_t>(priv.size()));
    PutInt(top, static_cast<int32_t>(privateAt));
    top.push_back(18);
    EXPECT_EQ(top.size(), topLength);
    ByteString out = header;
    const ByteString topIndex = Index({top});
    for (const ByteString* part : std::vector<const ByteString*>{&names, &topIndex, &strings, &globals, &charStrings, &priv})
        out.insert(out.end(), part->begin(), part->end());
    // The Private DICT is the last part written so far, so the INDEX lands 6 bytes past the DICT's
    // start, where its Subrs offset points.
    if (!local.empty()) {
        const ByteString subrs = Index(local);
        out.insert(out.end(), subrs.begin(), subrs.end());
    }
    return out;
}

}  // namespace

// The cases share one font, one glyph each, so a single ReadBounds call traces them all. The
// expected boxes come from summing the operands' deltas, and control points count even where the
// curve does not reach them.
TEST(CffBounds, OperatorFamiliesTraceTheirPoints) {
    // In the first row rmoveto takes two of its three operands, so 500 is the width and the pen
    // starts at (50,60). In the vhcurveto row the first curve ends at (150,150); the last goes by
    // (150,160) and (170,190) to (210,195), where the fifth operand adds the final 5 to y. In
    // flex1 the first five deltas sum to 50 across and 5 up, so the last operand is horizontal and
    // y returns to 0.
    const struct {
        const char* label;
        const char* charstring;
        double xMin, yMin, xMax, yMax;
    } cases[] = {
        // width 500 first, then a box from (50,60)
        {"rmoveto rlineto, width", "500 50 60 rmoveto 200 0 0 300 -200 0 rlineto endchar", 50, 60, 250, 360},
        {"hmoveto hlineto vlineto", "40 hmoveto 100 200 -100 hlineto 20 50 vlineto endchar", 40, 0, 140, 220},
        {"vmoveto with width, hlineto", "300 10 vmoveto 80 hlineto endchar", 0, 10, 80, 10},
        {"stems, then a hint mask of two bytes (9 stems)",
         "0 10 20 10 40 10 60 10 80 10 hstemhm 0 5 10 5 20 5 30 5 hintmask raw:255 raw:128 "
         "0 0 rmoveto 100 100 rlineto endchar",
         0, 0, 100, 100},
        {"implicit vertical stems before the mask",
         "0 10 hstemhm 0 10 20 10 hintmask raw:224 10 10 rmoveto 0 700 rlineto endchar", 10, 10, 10, 710},
        {"cntrmask", "0 10 20 10 hstem cntrmask raw:192 0 0 rmoveto 5 5 rlineto endchar", 0, 0, 5, 5},
        {"rrcurveto: control points bound the curve", "0 0 rmoveto 0 100 100 100 100 0 rrcurveto endchar", 0, 0,
         200, 200},
        {"hhcurveto with a leading dy", "0 0 rmoveto 10 20 30 40 50 hhcurveto endchar", 0, 0, 100, 50},
        {"vvcurveto with a leading dx", "0 0 rmoveto 10 20 30 40 50 vvcurveto endchar", 0, 0, 40, 110},
        {"hvcurveto then vhcurveto, last with a fifth operand",
         "0 0 rmoveto 100 50 50 100 hvcurveto 0 0 rmoveto 0 0 0 0 hvcurveto 10 20 30 40 5 vhcurveto endchar", 0, 0,
         210, 195},
        {"rcurveline", "0 0 rmoveto 10 10 10 10 10 10 0 -100 rcurveline endchar", 0, -70, 30, 30},
        {"rlinecurve", "0 0 rmoveto 0 500 10 10 10 10 10 10 rlinecurve endchar", 0, 0, 30, 530},
        {"flex", "0 0 rmoveto 10 20 10 20 10 20 10 -20 10 -20 10 -20 50 flex endchar", 0, 0, 60, 60},
        {"hflex", "0 0 rmoveto 10 10 30 10 10 10 10 hflex endchar", 0, 0, 60, 30},
        {"hflex1", "0 0 rmoveto 10 5 10 5 10 10 10 -5 10 hflex1 endchar", 0, 0, 60, 10},
        {"flex1 ending on the start's y", "0 0 rmoveto 10 5 10 5 10 5 10 -5 10 -5 10 flex1 endchar", 0, 0, 60, 15},
        {"fixed-point operands", "0.5 0.5 rmoveto 10.25 700.75 rlineto endchar", 0.5, 0.5, 10.75, 701.25},
        {"arithmetic: 100 + 200, negated", "0 0 rmoveto 100 200 add 0 rlineto 0 50 neg rlineto endchar", 0, -50, 300,
         0},
    };
    // Glyph 0 is a bare endchar, known but with nothing drawn. It shifts the cases by one, hence
    // the i + 1 below.
    std::vector<ByteString> glyphs{Charstring("endchar")};
    for (const auto& c : cases) glyphs.push_back(Charstring(c.charstring));
    const ByteString cff = NameKeyedCff(glyphs);
    const auto bounds = CffFontProgram::ReadBounds(cff);
    ASSERT_TRUE(bounds);
    ASSERT_EQ(bounds->size(), glyphs.size());
    EXPECT_TRUE((*bounds)[0].Known);
    EXPECT_FALSE((*bounds)[0].Drawn);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const CffFontProgram::GlyphBounds& b = (*bounds)[i + 1];
        // The bounds of a glyph that is not known are not worth comparing; a failure here ends the
        // test, and later cases are not reached.
        ASSERT_TRUE(b.Known);
        ASSERT_TRUE(b.Drawn);
        EXPECT_NEAR(b.XMin, c.xMin, 1e-3);
        EXPECT_NEAR(b.YMin, c.yMin, 1e-3);
        EXPECT_NEAR(b.XMax, c.xMax, 1e-3);
        EXPECT_NEAR(b.YMax, c.yMax, 1e-3);
    }
}

TEST(CffBounds, SubroutinesAndHostileCharstrings) {
    // Local subrs (bias 107): 0 draws up; 1 calls itself; 2..11 each call
    // the next and 12 draws, so a call of 3 nests ten deep and one of 2
    // eleven; 15 ends the glyph; 20..28 each call the next ten times and
    // 29 draws (10^9 calls within the depth bound). Global subr 0 (bias
    // 107 too) draws right.
    std::vector<ByteString> local(30, Charstring("return"));
    local[0] = Charstring("0 700 rlineto return");
    local[1] = Charstring("-106 callsubr return");
    for (int i = 2; i < 12; ++i) local[static_cast<size_t>(i)] = Charstring(std::to_string(i + 1 - 107) + " callsubr return");
    local[12] = Charstring("0 5 rlineto return");
    local[15] = Charstring("endchar");
    for (int i = 20; i < 29; ++i) {
        std::string text;
        // Entries 20 to 29 nest ten deep, which the depth bound allows, so it takes a limit on the
        // work done to stop this glyph.
        for (int k = 0; k < 10; ++k) text += std::to_string(i + 1 - 107) + " callsubr ";
        local[static_cast<size_t>(i)] = Charstring(text + "return");
    }
    local[29] = Charstring("1 1 rlineto return");
    const std::vector<ByteString> global{Charstring("300 0 rlineto return")};
    // Type 2 charstrings allow 48 operands on the stack; these 49 pass that by one before rmoveto
    // is reached.
    std::string overflow;
    for (int i = 0; i < 49; ++i) overflow += "1 ";
    // Adding 107 to an operand gives the entry called: -92 is 15, -87 is 20, while 500 and -50
    // give 607 and 57, past their INDEXes. In the row cut short, 28 needs two bytes and finds one.
    // In the last row hstem takes pairs, so the odd first operand, 500, is the width.
    const struct {
        const char* label;
        std::string charstring;
        bool known;
        double yMax;  // 0: draws nothing
    } cases[] = {
        {"local and global subroutines", "0 0 rmoveto -107 callsubr -107 callgsubr endchar", true, 700},
        {"endchar inside a subroutine", "0 0 rmoveto 0 20 rlineto -92 callsubr", true, 20},
        {"a chain of calls ten deep", "0 0 rmoveto -104 callsubr endchar", true, 5},
        {"a chain eleven deep", "0 0 rmoveto -105 callsubr endchar", false, 0},
        {"a subroutine that calls itself", "0 0 rmoveto -106 callsubr endchar", false, 0},
        {"a fan-out past the work bound", "0 0 rmoveto -87 callsubr endchar", false, 0},
        {"a subroutine past the INDEX", "0 0 rmoveto 500 callsubr endchar", false, 0},
        {"a global subroutine past its INDEX", "0 0 rmoveto -50 callgsubr endchar", false, 0},
        {"a call without an operand", "callsubr endchar", false, 0},
        {"stack overflow", overflow + "rmoveto endchar", false, 0},
        {"an operand cut short at the end", "0 0 rmoveto 0 10 rlineto raw:28 raw:1", false, 0},
        {"an operator this reader does not follow", "0 0 rmoveto 0 10 rlineto random endchar", false, 0},
        {"a reserved operator", "0 0 rmoveto raw:2 endchar", false, 0},
        {"an accented endchar of two standard glyphs", "0 0 rmoveto 0 10 rlineto 0 0 65 194 endchar", false, 0},
        {"a mask past the end of the charstring", "0 10 20 10 40 10 60 10 80 10 hstemhm hintmask", false, 0},
        {"a moveto without operands", "rmoveto endchar", false, 0},
        {"an empty charstring (a subset's left-out glyph)", "", true, 0},
        {"only a width and stems", "500 0 10 hstem endchar", true, 0},
    };
    std::vector<ByteString> glyphs{Charstring("endchar")};
    for (const auto& c : cases) glyphs.push_back(Charstring(c.charstring));
    // Broken and sound charstrings sit in one font, so the known rows also show that a glyph the
    // reader gives up on does not cost the others their bounds.
    const ByteString cff = NameKeyedCff(glyphs, global, local);
    // steady_clock does not jump with the system time, and the span covers ReadBounds alone. The
    // limit matters for the fan-out glyph, whose billion calls have to be abandoned early.
    const auto start = std::chrono::steady_clock::now();
    const auto bounds = CffFontProgram::ReadBounds(cff);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(bounds);
    EXPECT_LT(seconds, 2.0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const CffFontProgram::GlyphBounds& b = (*bounds)[i + 1];
        EXPECT_EQ(b.Known, c.known);
        if (!c.known) continue;
        // A yMax of 0 is the table's mark for nothing drawn, so a new known case that draws needs
        // a top other than 0.
        EXPECT_EQ(b.Drawn, c.yMax != 0);
        if (b.Drawn) {
            EXPECT_NEAR(b.YMax, c.yMax, 1e-3);
        }
    }

    // The font cut short anywhere: no bounds, or glyphs not known, or the
    // bounds of the whole font; never a crash.
    for (size_t keep = 0; keep < cff.size(); keep += 3) {
        const ByteString cut(cff.begin(), cff.begin() + static_cast<std::ptrdiff_t>(keep));
        const auto partial = CffFontProgram::ReadBounds(cut);
        if (!partial) continue;
        ASSERT_LE(partial->size(), bounds->size());
        for (size_t g = 0; g < partial->size(); ++g) {
            const CffFontProgram::GlyphBounds& b = (*partial)[g];
            if (!b.Known) continue;
            SCOPED_TRACE(keep);
            EXPECT_EQ(b.Drawn, (*bounds)[g].Drawn);
            // No tolerance is needed: a glyph still known after the cut has to come from the same
            // operands and give the same sum.
            EXPECT_EQ(b.YMax, (*bounds)[g].YMax);
        }
    }
}

TEST(CffBounds, XeTeXSubsetGlyphTops) {
    // The CID-keyed CFF subset of xetex-smallcaps.pdf (one Font DICT through
    // FDSelect): capitals stand at 692-709, the small capitals at 452-462,
    // ascenders at 726 (fontTools' ControlBoundsPen gives the same tops).
    auto doc = std::make_unique<PdfDocument>(
        ReadFile(SourcePath("tests/content/fonts/fixtures/coverage/xetex-smallcaps.pdf")));
    doc->Load();
    FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
    // Find yields a pointer to the map's entry, which itself points to the font, hence two
    // dereferences.
    FontInfo& font = **fonts.Find("F1");
    ASSERT_TRUE(FontDecoder::ProgramCids(doc.get(), font));
    // There is one entry for each two-byte CID, 0 to 65535, so a CID serves as the index directly.
    ASSERT_EQ(font.CffGlyphTops.size(), 65536u);
    const struct {
        int cid;
        int top;
    } tops[] = {
        {0x22, 700},  {0x29, 692},  {0x2F, 692},  {0x30, 709},  {0x31, 692},  {0x34, 709},  // A H N O P S
        {0x43, 726},  {0x45, 726},  {0x49, 726},  {0x42, 469},                             // b d h a
        {0x122, 452}, {0x123, 452}, {0x133, 462}, {0x135, 452}, {0x137, 452}, {0x138, 462}, {0x13E, 452},
    };
    for (const auto& t : tops) {
        SCOPED_TRACE(t.cid);
        EXPECT_EQ(font.CffGlyphTops[static_cast<size_t>(t.cid)], t.top);
    }
    // A CID the subset left out is not measured.
    EXPECT_EQ(font.CffGlyphTops[0x23], FontInfo::kUnknownGlyphTop);
    EXPECT_EQ(font.DescriptorAscent, 726);
}

TEST(CffBounds, SimpleType1CTopsByCode) {
    // ghostscript's Type1C subset of gs-type1c.pdf (WinAnsi codes): the
    // glyph each code names, measured (fontTools' ControlBoundsPen: K 729,
    // l 729, e 539, p 539); codes whose glyph the subset lacks, and the
    // space, are not measured.
    auto doc = std::make_unique<PdfDocument>(
        ReadFile(SourcePath("tests/content/fonts/fixtures/coverage/gs-type1c.pdf")));
    doc->Load();
    FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
    ASSERT_EQ(fonts.size(), 1u);
    FontInfo& font = *fonts.begin()->second;
    const std::vector<int16_t>* tops = FontDecoder::SimpleCffTops(doc.get(), font);
    ASSERT_TRUE(tops);
    // These tops are indexed by character code, not by glyph or CID: 'K' reads entry 75.
    EXPECT_EQ((*tops)['K'], 729);
    EXPECT_EQ((*tops)['l'], 729);
    EXPECT_EQ((*tops)['e'], 539);
    EXPECT_EQ((*tops)['p'], 539);
    EXPECT_EQ((*tops)['O'], FontInfo::kUnknownGlyphTop);
    EXPECT_EQ((*tops)[' '], FontInfo::kUnknownGlyphTop);
}
