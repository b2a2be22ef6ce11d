#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/graphics/PdfColor.h"
#include "text/model/TextFittingMode.h"

namespace Vorn::Pagewright {

// Options of text replacement; a new instance carries the defaults.
class PdfFindReplaceOptions {
public:
    // False: searches ignore case (invariant simple upper case per unit).
    bool CaseSensitive = true;
    // A match must not touch a letter or digit on either side.
    bool WholeWordOnly = false;
    // Every pair's Search is a regular expression.
    bool UseRegex = false;
    // True: an incremental update of the input; false: a full rewrite.
    bool UseIncrementalUpdate = true;
    // 1-based pages to search; absent: every page; empty: no page.
    std::optional<std::vector<int32_t>> PageRange;
    // Carried with the options; text replacement does not read it.
    bool PreserveFormFields = true;
    TextFittingMode TextFitting = TextFittingMode::None;
    // False: text in the simple fallback faces uses a standard-14 font
    // instead of an embedded face.
    bool EmbedFallbackFonts = true;
    // Percent; lower bound of horizontal compression (never below 50).
    int32_t MinHorizontalScale = 70;
    // How far the adaptive mode may reduce the font size.
    double MaxFontSizeReduction = 1.5;
    // UTF-8 path of a TrueType-outline CJK font (.ttf or .ttc) tried first.
    std::optional<std::string> CjkFontPath;
    // Face index inside a collection named by CjkFontPath.
    int32_t CjkFontIndex = 0;
    // Fill colour of replaced text.
    std::optional<PdfColor> ReplacementTextColor;
    // Colour of a rectangle drawn behind replaced text.
    std::optional<PdfColor> ReplacementHighlightColor;
    bool ReplacementBold = false;
    bool ReplacementUnderline = false;
    bool ReplacementStrikethrough = false;

    // Stored in TextFitting: true exactly when it is PreserveWidth. Setting
    // true selects PreserveWidth; setting false changes nothing.
    bool PreserveTextWidth() const { return TextFitting == TextFittingMode::PreserveWidth; }
    void SetPreserveTextWidth(bool value) {
        if (value) TextFitting = TextFittingMode::PreserveWidth;
    }
};

}  // namespace Vorn::Pagewright
