#pragma once

// Width of filled text in a field's default appearance font, for centred and
// right-aligned appearances: the standard Helvetica, Times-Roman or Courier
// metrics when the font is one of them, else the document's own widths.
//
//   double w = TextWidthEstimator::EstimateTextWidth(u"Ab", "/Helv 10 Tf 0 g", dr, &doc, 10);
//   // -1: unknown

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/PdfDict.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace TextWidthEstimator {

// Advance widths (thousandths of an em) of the codes 32 to 126 in
// WinAnsiEncoding (39 quotesingle, 96 grave), taken from the standard font
// metrics on first use.
using WidthTable = std::array<int32_t, 95>;
const WidthTable& HelveticaWidths();
const WidthTable& TimesWidths();
const WidthTable& CourierWidths();

// Multiplier for bold fonts.
inline constexpr double kBoldFactor = 1.05;

// A default appearance string split at every single space; runs of spaces
// give empty tokens.
std::vector<std::string_view> SplitTokens(std::string_view da);
// A DA number: white space around, a leading sign, group commas, a point, an
// exponent. anyStyle also takes a trailing sign, parentheses for a negative
// value and the currency sign U+00A4. Non-finite values do not read.
bool TryReadNumber(std::string_view token, bool anyStyle, double& value);

struct DefaultAppearance {
    // A font name was found before the first "Tf" at index 2 or later.
    bool Found = false;
    std::string FontName;
    // 0 when the size token does not read.
    double FontSize = 0;
};
DefaultAppearance ParseDefaultAppearance(const std::optional<std::string>& da);

struct StandardWidths {
    const WidthTable* Table = nullptr;
    bool Bold = false;
};
// The table for a base font name (subset prefix dropped) or, failing that,
// a font resource name (Helv, TiRo, Cour and their styles).
StandardWidths SelectStandardWidths(std::string_view baseFont, std::string_view resourceName);
// Characters outside 32..126 count as a space.
double SumStandardWidths(std::u16string_view text, const WidthTable& table, bool bold, double fontSize);

// Width in points; 0 for an empty text, -1 when it cannot be estimated.
// fontSize > 0 overrides the DA size. Never raises.
double EstimateTextWidth(std::u16string_view text, const std::optional<std::string>& da,
                         const std::shared_ptr<PdfDict>& fontResources, PdfDocument* document, double fontSize);

}  // namespace TextWidthEstimator

}  // namespace Vorn::Pagewright::Engine
