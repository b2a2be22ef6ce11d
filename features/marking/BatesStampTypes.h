#pragma once

// Options and results of Bates numbering.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/graphics/PdfColor.h"
#include "core/write/ObjectModification.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright {

// Where a Bates line stands on the visual page.
enum class BatesPosition : int32_t { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };

struct BatesStampOptions {
    std::u16string Prefix;
    std::u16string Suffix;
    int32_t StartNumber = 1;
    // Minimum width of the number (zero-padded).
    int32_t Digits = 6;
    BatesPosition Position = BatesPosition::BottomRight;
    float FontSize = 10;
    // Null: black.
    std::optional<PdfColor> TextColor;
    // Null: no box behind the text.
    std::optional<PdfColor> BackgroundColor;
    float MarginInches = 0.5f;
    // A second line; nothing when absent or empty.
    std::optional<std::u16string> ConfidentialityLabel;
    // None: next to the number.
    std::optional<BatesPosition> ConfidentialityPosition;
    // None: FontSize.
    std::optional<float> ConfidentialityFontSize;
    // 1-based page numbers to stamp; none: every page.
    std::optional<std::vector<int32_t>> PageRange;
    // Leave page 1 unstamped (only without PageRange).
    bool SkipFirstPage = false;
    // Pages left unstamped still take a number.
    bool CounterAdvancesOnSkippedPages = true;
    // Stamp a signed document with a warning instead of refusing it.
    bool AllowSignedInput = false;
    // Record the numbering in the XMP packet.
    bool WriteXmpMetadata = true;
};

struct BatesStampResult {
    int32_t FirstNumber = 0;
    int32_t LastNumber = 0;
    int32_t PagesStamped = 0;
    int32_t DigitsUsed = 0;
    std::vector<std::u16string> Warnings;
};

namespace Engine {

// What a Bates run changes: one page modification per stamped page, the
// font object and then the metadata objects.
struct BatesStampEngineResult {
    std::vector<StreamModification> StreamModifications;
    std::vector<ObjectModification> ObjectModifications;
    std::vector<std::u16string> Warnings;
    int32_t FirstNumber = 0;
    int32_t LastNumber = 0;
    int32_t PagesStamped = 0;
    int32_t DigitsUsed = 0;
};

}  // namespace Engine

}  // namespace Vorn::Pagewright
