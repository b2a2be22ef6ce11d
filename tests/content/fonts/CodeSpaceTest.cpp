// Codes cut from shown strings by a CMap's codespace: shortest range first,
// each byte within its range; bytes no range holds take the length of the
// range their first byte starts; the length a code is written in.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/cjk/PredefinedCMap.h"
#include "content/fonts/CodeSpace.h"

using namespace Vorn::Pagewright::Engine;

namespace {

// The lengths of the codes Next cuts from bytes, in order (an incomplete
// code at the end stops the cut).
std::vector<size_t> Cut(const CodeSpace& space, const std::vector<uint8_t>& bytes) {
    std::vector<size_t> lengths;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = space.Next(bytes.data() + i, bytes.size() - i);
        if (n == 0) break;
        lengths.push_back(n);
        i += n;
    }
    return lengths;
}

}  // namespace

TEST(CodeSpace, CutsMixedCodesShortestFirst) {
    // 90ms-RKSJ-H's codespace, and EUC-H's, read from CMap text with two
    // sections and a token that is no range.
    const CodeSpace rksj = CodeSpace::Read(
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "2 begincodespacerange <A0> <DF> <E040> <FCFC> endcodespacerange");
    const CodeSpace euc = CodeSpace::Read(
        "3 begincodespacerange <00> <80> <8EA0> <8EDF> <A1A1> <FEFE> <zz> <12> endcodespacerange");
    ASSERT_EQ(rksj.Ranges().size(), 4u);
    ASSERT_EQ(euc.Ranges().size(), 3u);
    EXPECT_TRUE(rksj.Mixed());
    EXPECT_TRUE(rksj.HasOneByteCodes());
    EXPECT_FALSE(rksj.AllTwoByte());
    const struct {
        const char* label;
        const CodeSpace& space;
        std::vector<uint8_t> bytes;
        std::vector<size_t> lengths;
    } rows[] = {
        {"ASCII and Shift-JIS", rksj, {0x41, 0x93, 0xFA, 0x20, 0x96, 0x7B, 0x42}, {1, 2, 1, 2, 1}},
        {"half-width katakana", rksj, {0xB1, 0xB2, 0xE0, 0x40}, {1, 1, 2}},
        // 81 20: the first byte starts a two-byte range, the second is
        // outside it: one two-byte code (it shows .notdef).
        {"a lead byte with a bad trail", rksj, {0x81, 0x20, 0x41}, {2, 1}},
        // FD starts no range: the shortest length.
        {"a byte no range starts", rksj, {0xFD, 0x41}, {1, 1}},
        {"a lead byte at the end", rksj, {0x41, 0x93}, {1}},
        {"EUC", euc, {0x41, 0xC6, 0xFC, 0x8E, 0xB1, 0x20}, {1, 2, 2, 1}},
    };
    for (const auto& r : rows) EXPECT_EQ(Cut(r.space, r.bytes), r.lengths) << r.label;
    // The length a code is written in: the range that holds it.
    EXPECT_EQ(rksj.LengthOf(0x41), 1u);
    EXPECT_EQ(rksj.LengthOf(0), 1u);
    EXPECT_EQ(rksj.LengthOf(0x93FA), 2u);
    EXPECT_EQ(rksj.LengthOf(0xB1), 1u);
    EXPECT_EQ(euc.LengthOf(0xC6FC), 2u);
    EXPECT_EQ(euc.LengthOf(0x90), 1u);  // in no range: the length its value needs
    EXPECT_EQ(euc.LengthOf(0x1234), 2u);
}

TEST(CodeSpace, PredefinedCMapsOfMixedCodes) {
    // One-byte and two-byte codes map to CIDs by value; a two-byte code
    // below 256 cannot take a one-byte code's place.
    const std::string text =
        "3 begincodespacerange <00> <80> <8140> <9FFC> <E040> <FCFC> endcodespacerange\n"
        "2 begincidrange <20> <7e> 231 <8140> <817e> 633 endcidrange\n"
        "2 begincidchar <0041> 9 <a0> 327 endcidchar\n";
    auto cmap = PredefinedCMap::Parse(text, "Japan1", nullptr);
    ASSERT_TRUE(cmap);
    ASSERT_TRUE(cmap->Space);
    EXPECT_TRUE(cmap->Space->Mixed());
    EXPECT_EQ(cmap->CidOf(0x20), 231);
    EXPECT_EQ(cmap->CidOf(0x41), 264);
    EXPECT_EQ(cmap->CidOf(0x8141), 634);
    EXPECT_EQ(cmap->CidOf(0xA0), 327);
    EXPECT_EQ(cmap->CodeOf(634), 0x8141);
    // All two-byte codes: no codespace kept.
    auto ucs2 = PredefinedCMap::Parse("1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                      "1 begincidrange <0041> <0042> 34 endcidrange",
                                      "Japan1", nullptr);
    ASSERT_TRUE(ucs2);
    EXPECT_FALSE(ucs2->Space);
    EXPECT_EQ(ucs2->CidOf(0x41), 34);
    // The installed RKSJ and EUC CMaps cut their codes; the two-byte ones
    // need no codespace.
    if (!PredefinedCMap::Find("Japan1", "90ms-RKSJ-H")) GTEST_SKIP() << "the Adobe-Japan1 CMaps are not installed";
    for (const char* name : {"90ms-RKSJ-H", "90msp-RKSJ-H", "90ms-RKSJ-V", "EUC-H"}) {
        auto space = PredefinedCMap::CodeSpaceOf(name);
        ASSERT_TRUE(space) << name;
        EXPECT_TRUE(space->Mixed()) << name;
    }
    EXPECT_FALSE(PredefinedCMap::CodeSpaceOf("UniJIS-UCS2-H"));
    EXPECT_FALSE(PredefinedCMap::CodeSpaceOf("../Adobe-Japan1/90ms-RKSJ-H"));
}
