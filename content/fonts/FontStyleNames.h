#pragma once

// The style a font's name tells: its family's kind (serif, sans serif,
// monospaced) and whether it is bold or italic. Knows the style words of
// common names ("Bold", "Italic", "Oblique", "Slanted"), the short forms of
// the URW names (NimbusRomNo9L-MediItal, URWBookmanL-DemiBold, C059-BdIta),
// TeX's Computer Modern and EC names (CMBX12, CMTI10, CMTT10, SFRM1000) and
// the Latin Modern and TeX Gyre families.
//
//   NameStyle style = FontStyleNames::Read("ABCDEF+CMBX12");   // serif, bold, not italic

#include <optional>
#include <string_view>

namespace Vorn::Pagewright::Engine {

struct NameStyle {
    enum class Family { Unknown, Serif, Sans, Mono };
    Family Kind = Family::Unknown;
    // None where the name does not say (no style part, or one the rules do
    // not read); a name whose style part says "Regular", "Roman", "Book" or
    // the like says false for both.
    std::optional<bool> Bold;
    std::optional<bool> Italic;
};

namespace FontStyleNames {

// The style of a /BaseFont or /FontName (a subset prefix is skipped).
NameStyle Read(std::string_view name);

}  // namespace FontStyleNames

}  // namespace Vorn::Pagewright::Engine
