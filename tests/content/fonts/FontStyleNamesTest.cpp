// The style a font's name tells.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "content/fonts/FontStyleNames.h"
#include "content/fonts/FontTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Fam = NameStyle::Family;
// The name tells nothing about weight or slant. This is not the same as false, which means the
// name does tell, and says upright or not bold.
constexpr std::optional<bool> kUnsaid = std::nullopt;

}  // namespace

// Family and style are judged separately, so one can be known without the other: Georgia is a
// serif face of unsaid style, while MyriadPro-Semibold has an unknown family but a readable style.
TEST(FontStyleNames, FamiliesAndFacesOfTeXUrwAndCommonNames) {
    const struct {
        const char* name;
        Fam kind;
        // Short forms count as much as full words: in CMBXTI10, BX gives bold and TI italic. Medi
        // and DemiBold are bold too, but Semibold is not. A plain CMR10 or an ending such as Regu
        // gives false for both, whereas a bare name like F15 leaves both unsaid.
        std::optional<bool> bold, italic;
    } cases[] = {
        // pdfTeX's Computer Modern and EC fonts.
        {"ABCDEF+CMR10", Fam::Serif, false, false},
        {"CMBX12", Fam::Serif, true, false},
        {"CMTI10", Fam::Serif, false, true},
        {"CMSL10", Fam::Serif, false, true},
        {"CMBXTI10", Fam::Serif, true, true},
        {"CMMI10", Fam::Serif, false, true},
        {"CMTT10", Fam::Mono, false, false},
        {"CMITT10", Fam::Mono, false, true},
        {"CMSS10", Fam::Sans, false, false},
        {"CMSSBX10", Fam::Sans, true, false},
        {"CMSSI10", Fam::Sans, false, true},
        {"SFRM1000", Fam::Serif, false, false},
        {"SFBX1200", Fam::Serif, true, false},
        {"SFTT1000", Fam::Mono, false, false},
        // Latin Modern and TeX Gyre, as pdfTeX, XeTeX and LuaTeX name them.
        {"LMRoman10-Regular", Fam::Serif, false, false},
        {"LMRoman10-BoldItalic", Fam::Serif, true, true},
        {"LMRomanSlant10-Regular", Fam::Serif, false, true},
        {"LMSans10-Bold", Fam::Sans, true, false},
        {"LMMono10-Regular", Fam::Mono, false, false},
        {"QWERTY+LMRoman12-Italic", Fam::Serif, false, true},
        {"TeXGyreTermes-Bold", Fam::Serif, true, false},
        {"texgyrepagella-italic", Fam::Serif, false, true},
        {"TeXGyreHeros-Regular", Fam::Sans, false, false},
        {"TeXGyreCursor-Regular", Fam::Mono, false, false},
        // URW's short style words.
        {"NimbusRomNo9L-Regu", Fam::Serif, false, false},
        {"NimbusRomNo9L-Medi", Fam::Serif, true, false},
        {"NimbusRomNo9L-ReguItal", Fam::Serif, false, true},
        {"NimbusRomNo9L-MediItal", Fam::Serif, true, true},
        {"NimbusSanL-Bold", Fam::Sans, true, false},
        {"NimbusMonL-ReguObli", Fam::Mono, false, true},
        {"URWPalladioL-Roma", Fam::Serif, false, false},
        {"URWBookmanL-DemiBold", Fam::Serif, true, false},
        {"C059-BdIta", Fam::Serif, true, true},
        {"NimbusRoman-Italic", Fam::Serif, false, true},
        // Common names.
        {"Arial-BoldMT", Fam::Sans, true, false},
        {"TimesNewRomanPS-BoldItalicMT", Fam::Serif, true, true},
        {"Times-Roman", Fam::Serif, false, false},
        {"Helvetica-Oblique", Fam::Sans, false, true},
        {"CourierNewPSMT", Fam::Mono, kUnsaid, kUnsaid},
        {"Georgia", Fam::Serif, kUnsaid, kUnsaid},
        {"MyriadPro-Semibold", Fam::Unknown, false, false},
        {"F15", Fam::Unknown, kUnsaid, kUnsaid},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same three checks.
        SCOPED_TRACE(c.name);
        // The whole name goes in, subset tag included, so Read itself has to look past a prefix
        // such as ABCDEF+.
        const NameStyle style = FontStyleNames::Read(c.name);
        EXPECT_EQ(style.Kind, c.kind);
        // Optionals are compared, and an empty one equals only another empty one: answering false
        // where the name is silent fails the row.
        EXPECT_EQ(style.Bold, c.bold);
        EXPECT_EQ(style.Italic, c.italic);
    }
}
