// The predefined CMaps of the Adobe collections: codes to CIDs through
// ranges, single codes and a CMap the text uses; CMaps with three-byte codes
// and names that are not plain CMap names are refused (CodeSpaceTest reads
// those of one- and two-byte codes).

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

TEST(PredefinedCMap, RefusedCMaps) {
    const struct {
        const char* label;
        std::string text;
    } rows[] = {
        {"three-byte codes", "1 begincodespacerange <000000> <FFFFFF> endcodespacerange"},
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
