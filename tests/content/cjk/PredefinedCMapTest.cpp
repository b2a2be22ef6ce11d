// The predefined CMaps of the Adobe collections and the CMaps fonts embed:
// codes of one to four bytes to CIDs through ranges, single codes and a
// CMap the text uses; names that are not plain CMap names are refused
// (CodeSpaceTest reads the codespaces of one- and two-byte codes).

#include <string>

#include <gtest/gtest.h>

#include "content/cjk/PredefinedCMap.h"

using namespace Vorn::Pagewright::Engine;

namespace {

std::string UsedCMap(std::string_view ordering, std::string_view name) {
    if (ordering != "Japan1" || name != "Base-H") return {};
    return "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
           "2 begincidrange <0020> <007e> 1 <3042> <3043> 842 endcidrange\n";
}

}  // namespace

TEST(PredefinedCMap, CodesToCids) {
    const std::string text =
        "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/Base-H usecmap\n"
        "3 begincodespacerange\n  <0000> <D7FF>\n  <D800DC00> <DBFFDFFF>\n  <E000> <FFFF>\nendcodespacerange\n"
        "1 beginnotdefrange\n<0000> <001f> 1\nendnotdefrange\n"
        "2 begincidchar\n<0041> 500 % a later entry wins\n<d840dc0b> 13729\nendcidchar\n"
        "1 begincidrange\n<65e5> <65e6> 3668\nendcidrange\nendcmap\n";
    auto cmap = PredefinedCMap::Parse(text, "Japan1", UsedCMap);
    ASSERT_TRUE(cmap);
    const struct {
        int32_t code, cid;
    } rows[] = {{0x20, 1}, {0x40, 33}, {0x41, 500}, {0x42, 35}, {0x3043, 843}, {0x65E5, 3668},
                {0x65E6, 3669}, {0x0010, 0}, {0xD840, 0}, {0x65E7, 0}, {-1, 0}, {0x10000, 0}};
    for (const auto& r : rows) EXPECT_EQ(cmap->CidOf(r.code), r.cid) << "code " << r.code;
    EXPECT_EQ(cmap->CodeOf(3669), 0x65E6);
    EXPECT_EQ(cmap->CodeOf(34), -1);  // its code now shows CID 500
    EXPECT_EQ(cmap->CodeOf(0), -1);
}

TEST(PredefinedCMap, CodesOfThreeAndFourBytes) {
    // A UTF-8 CMap as PDF libraries embed it: one-byte ASCII, two-, three-
    // and four-byte codes, each range's CIDs the code points. Codes are
    // their bytes' value; four-byte ones from 80 00 00 00 on read as
    // negative 32-bit values, as the decoder cuts them.
    const std::string text =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "4 begincodespacerange\n<00> <7F>\n<C280> <DFBF>\n<E0A080> <EFBFBF>\n<F0908080> <F48FBFBF>\n"
        "endcodespacerange\n"
        "4 begincidrange\n<00> <7F> 0\n<C380> <C3BF> 192\n<E28280> <E282BF> 8384\n"
        "<F09F9880> <F09F98BF> 1000\nendcidrange\n"
        "2 begincidchar\n<E282AC> 8364\n<E282AC> 8365 % the later entry wins\nendcidchar\nendcmap\n";
    auto cmap = PredefinedCMap::Parse(text, "", nullptr);
    ASSERT_TRUE(cmap);
    ASSERT_TRUE(cmap->Space);
    EXPECT_TRUE(cmap->Space->Mixed());
    const auto four = static_cast<int32_t>(0xF09F9881u);
    const struct {
        int32_t code, cid;
    } rows[] = {{0x41, 0x41},     {0xC3BC, 0xFC},       {0xE282AC, 8365}, {0xE28280, 8384},
                {0xE282BF, 8447}, {0xE28380, 0},        {four, 1001},      {0xC280, 0},
                {0x10000, 0},     {-1, 0}};
    for (const auto& r : rows) EXPECT_EQ(cmap->CidOf(r.code), r.cid) << "code " << r.code;
    EXPECT_EQ(cmap->CodeOf(0xFC), 0xC3BC);
    EXPECT_EQ(cmap->CodeOf(8365), 0xE282AC);
    EXPECT_EQ(cmap->CodeOf(1001), -1);  // its one code is a four-byte one past 7F FF FF FF
}

TEST(PredefinedCMap, RefusedCMaps) {
    const struct {
        const char* label;
        std::string text;
    } rows[] = {
        {"three-byte codes mapping nothing", "1 begincodespacerange <000000> <FFFFFF> endcodespacerange"},
        {"a codespace of five bytes", "1 begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange "
                                      "1 begincidchar <0000000041> 34 endcidchar"},
        {"maps nothing", "1 begincodespacerange <0000> <FFFF> endcodespacerange"},
        {"uses a CMap that is not there", "/Missing-H usecmap 1 begincidchar <0041> 34 endcidchar"},
    };
    for (const auto& r : rows) EXPECT_FALSE(PredefinedCMap::Parse(r.text, "Japan1", UsedCMap)) << r.label;
    // A name that is no plain CMap name never becomes a path.
    for (const char* name : {"../Adobe-GB1/UniGB-UCS2-H", "/etc/passwd", "", "UniJIS UCS2"})
        EXPECT_FALSE(PredefinedCMap::Find("Japan1", name)) << name;
    EXPECT_FALSE(PredefinedCMap::Find("../..", "H"));
    EXPECT_FALSE(PredefinedCMap::Find("Identity", "UniJIS-UCS2-H"));
}
