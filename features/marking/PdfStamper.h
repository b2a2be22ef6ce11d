#pragma once

// Stamping a page of another PDF over or under the pages of a file,
// appended as one incremental update.
//
//   auto result = PdfStamper::StampOverlay("in.pdf", "out.pdf", logoBytes, nullptr);

#include <string>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "features/marking/StampTypes.h"

namespace Vorn::Pagewright {

class PdfStamper {
public:
    // Null options mean the defaults. Write outputPath.
    static PdfStampResult StampOverlay(const std::string& inputPath, const std::string& outputPath,
                                       const Bytes& stampBytes, const PdfStampOptions* options);
    static PdfStampResult StampUnderlay(const std::string& inputPath, const std::string& outputPath,
                                        const Bytes& stampBytes, const PdfStampOptions* options);
    // NotSupportedException "Encrypted PDF files are not supported." for the
    // target, then "Stamp PDF is encrypted." for the stamp.
    static std::pair<Bytes, PdfStampResult> StampCore(InputBytes target, Bytes stamp, bool overlay,
                                                      const PdfStampOptions* options);

private:
    static PdfStampResult Stamp(const std::string& inputPath, const std::string& outputPath,
                                const Bytes& stampBytes, bool overlay, const PdfStampOptions* options);
};

}  // namespace Vorn::Pagewright
