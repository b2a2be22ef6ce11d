#pragma once

// Bates numbering of a loaded document: which pages get which number, the
// stamp content drawn upright whatever the page's /Rotate, the shared
// Helvetica font object, and the record in the XMP packet.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/support/Bytes.h"
#include "core/write/PdfUpdateWriter.h"
#include "features/marking/BatesStampTypes.h"

namespace Vorn::Pagewright::Engine {

class BatesStampEngine {
public:
    // The whole run (nothing is written). NotSupportedException for signed
    // input without AllowSignedInput.
    // With a writer, each page's record goes to it as the page is done (and
    // StreamModifications stays empty); the pages are visited one at a time.
    static BatesStampEngineResult StampDocument(PdfDocument& document, const BatesStampOptions& options,
                                                PdfUpdateWriter* writer = nullptr);

    static bool IsPageSelected(const BatesStampOptions& options, int32_t pageNumber);
    static int32_t CountSelectedPages(const PdfDocument& document, const BatesStampOptions& options);
    // The highest number the run can issue; it only sets the digit width.
    static int64_t GetBatesNumber(const BatesStampOptions& options, int32_t pageCount, int32_t selected);
    // Decimal digits of a positive number; 1 for zero and negatives.
    static int32_t CountDigits(int64_t value);
    // The catalog's /AcroForm /SigFlags is a direct integer with bit 1 set.
    static bool HasSignatures(PdfDocument& document);
    // The number text: zero-padded to `digits` characters, a minus sign first.
    static std::u16string FormatBatesNumber(int64_t counter, int32_t digits);

    // The stamp bytes of one page (ISO-8859-1).
    static Bytes BuildPageContent(PdfDocument& document, const PdfPage& page, const BatesStampOptions& options,
                                  const std::u16string& label);
    static void BuildTextBlock(std::u16string& out, const std::u16string& escaped,
                               const std::optional<PdfColor>& background, double x, double y, double size,
                               double width, const PdfColor& color);
    // 0, 90, 180 or 270 from the first integer /Rotate of the page or its
    // ancestors (at most 32 dictionaries); 0 otherwise.
    static int32_t GetPageRotation(PdfDocument& document, const std::shared_ptr<PdfDict>& page);
    static std::optional<std::string> GetRotationMatrix(int32_t rotation, double width, double height);
    static std::pair<double, double> GetTextPosition(BatesPosition position, double width, double height,
                                                     double size, double textWidth, double margin);
    // A copy of the page dictionary without /Contents whose direct
    // /Resources /Font holds /_BatF.
    static std::shared_ptr<PdfDict> AddFontResource(PdfDocument& document, const PdfPage& page,
                                                    const std::shared_ptr<PdfRef>& fontRef);
    static std::u16string EscapeText(const std::u16string& text);
    // A whole number below 1e15 as an integer, else "0.####".
    static std::string FormatNumber(double value);

    // ---- XMP record ----

    // Adds the metadata stream (and a catalog copy when needed) to the
    // result's object modifications; never raises. A new packet object takes
    // reservedNumber when one is given.
    static void WriteXmpRecord(PdfDocument& document, const BatesStampOptions& options,
                               BatesStampEngineResult& result, int32_t reservedNumber = 0);
    // The record needs a new object number (the packet cannot replace the
    // one /Metadata names); asked before the pages with the result's object
    // modifications as WriteXmpRecord will see them.
    static bool NeedsXmpNumber(PdfDocument& document, const BatesStampEngineResult& result);
    static Bytes InsertXmpRecord(const Bytes& packet, const BatesStampOptions& options,
                                 const BatesStampEngineResult& result);
    static std::u16string BuildXmpPacket(const BatesStampOptions& options, const BatesStampEngineResult& result);
    static void BuildBatesXmpRecord(std::u16string& out, const BatesStampOptions& options,
                                    const BatesStampEngineResult& result);
    static std::u16string EscapeXml(const std::u16string& text);
    // The namespace URI of the vornBates prefix.
    static constexpr const char* kXmpNamespace = "http://ns.vorn-pdf.org/bates/1.0/";
};

}  // namespace Vorn::Pagewright::Engine
