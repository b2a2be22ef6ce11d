#pragma once

// Bates numbering of a PDF file, written as an incremental update.
//
//   BatesStampOptions options;
//   options.Prefix = u"ACME-";
//   BatesStampResult r = PdfBatesStamper::Stamp("in.pdf", "out.pdf", &options);
//
// No page selected: the output is a byte copy of the input.

#include <string>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "features/marking/BatesStampTypes.h"

namespace Vorn::Pagewright {

class PdfBatesStamper {
public:
    // ArgumentNullException ("inputPath", then "outputPath") for an empty
    // path; the file errors; NotSupportedException for encrypted or signed
    // input. Null options: the defaults.
    static BatesStampResult Stamp(const std::string& inputPath, const std::string& outputPath,
                                  const BatesStampOptions* options);

    // The output bytes and the result of a run over file bytes.
    static std::pair<Bytes, BatesStampResult> StampCore(InputBytes bytes, const BatesStampOptions& options);
};

}  // namespace Vorn::Pagewright
