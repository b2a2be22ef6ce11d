#pragma once

// Draws one line of Helvetica text over selected pages, upright in the
// displayed page whatever its /Rotate and whatever matrix the page's own
// content leaves in force. Adds a font and a graphics state (two new numbers
// of the document), referred to by every marked page as /_WmF and /_WmGS.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/interpret/Matrix.h"
#include "core/document/PdfDocument.h"
#include "core/write/ObjectModification.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/StreamModification.h"
#include "features/marking/WatermarkTypes.h"

namespace Vorn::Pagewright::Engine {

class WatermarkEngineResult {
public:
    std::vector<StreamModification> StreamModifications;
    // The font, then the graphics state.
    std::vector<ObjectModification> ObjectModifications;
    int32_t PagesWatermarked = 0;
    // The pages of the document.
    int32_t TotalPages = 0;
};

namespace WatermarkEngine {

// With a writer, each page's record goes to it as the page is done (and
// StreamModifications stays empty); the pages are visited one at a time.
WatermarkEngineResult Apply(PdfDocument& document, const std::u16string& text,
                            const PdfWatermarkOptions& options, PdfUpdateWriter* writer = nullptr);

// The matrix the content leaves in force: q/Q stack and "cm" with six
// operands; identity when the content does not parse.
Matrix GetResidualMatrix(const Bytes& content);
// False (and the identity) when |det| < 1e-12.
bool TryInvert(const Matrix& m, Matrix& inverse);
// Every entry within 1e-9 of the identity.
bool IsIdentity(const Matrix& m);
// The inherited /Rotate as 0, 90, 180 or 270 (other angles give 0).
int32_t GetRotation(PdfDocument& document, const PdfPage& page);
// The translation to the /MediaBox lower-left corner (identity without a box).
Matrix GetMediaBoxOrigin(PdfDocument& document, const PdfPage& page);
// The watermark operators, beginning with a line feed. origin: the
// translation to the media box corner, emitted when not zero.
std::string BuildPageContent(const std::u16string& text, const PdfWatermarkOptions& options,
                             const PdfPage& page, const Matrix& residual, int32_t rotation,
                             const Matrix& origin = Matrix::Identity());
// The six Tm operands for a displayed page of width x height.
std::string BuildTextMatrix(WatermarkPosition position, double width, double height, double fontSize,
                            double textWidth);
// Backslash before ( ) and \.
std::u16string EscapeText(const std::u16string& text);
// Whole values as integers, others with at most four decimals.
std::string FormatNumber(double value);
std::shared_ptr<PdfDict> BuildPageDictionary(PdfDocument& document, const PdfPage& page,
                                             const std::shared_ptr<PdfRef>& fontRef,
                                             const std::shared_ptr<PdfRef>& stateRef);

}  // namespace WatermarkEngine

}  // namespace Vorn::Pagewright::Engine
