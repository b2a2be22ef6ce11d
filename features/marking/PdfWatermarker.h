#pragma once

// Text watermarks over the pages of a file, appended as one incremental
// update.
//
//   auto result = PdfWatermarker::AddWatermark("in.pdf", "out.pdf", u"DRAFT", nullptr);

#include <string>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "features/marking/WatermarkTypes.h"

namespace Vorn::Pagewright {

class PdfWatermarker {
public:
    // ArgumentNullException for an empty inputPath or outputPath, then
    // CheckText; null options mean the defaults. Writes outputPath.
    static PdfWatermarkResult AddWatermark(const std::string& inputPath, const std::string& outputPath,
                                           const std::u16string& text, const PdfWatermarkOptions* options);
    // The work over the input bytes: the output bytes and the result.
    // NotSupportedException for an encrypted document.
    static std::pair<Bytes, PdfWatermarkResult> AddWatermarkCore(InputBytes input, const std::u16string& text,
                                                                 const PdfWatermarkOptions& options);
    // ArgumentException "Watermark text cannot be null or empty." (text).
    static void CheckText(const std::u16string& text);
};

}  // namespace Vorn::Pagewright
