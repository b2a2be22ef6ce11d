#pragma once

// PDF/A: a quick structural validation (eleven fixed rules: encryption, XMP
// identification, output intent, JavaScript, document ID, font embedding,
// Unicode maps, transparency, creation date) and a conversion that repairs
// what the rules mark as fixable and writes the document as a new file in
// which every object keeps its number.
//
//   PdfAValidationResult r = PdfAConverter::Validate("in.pdf", PdfALevel::PdfA2b);
//   PdfAConverter::Convert("in.pdf", "out.pdf", PdfALevel::PdfA2b);

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "operations/pdfa/PdfALevel.h"
#include "operations/pdfa/PdfAResults.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfArray;
class PdfDict;
class PdfDocument;
}  // namespace Engine

class PdfAConverter {
public:
    // ArgumentNullException ("path") for an empty path; file and load errors
    // propagate.
    static PdfAValidationResult Validate(const std::string& path, PdfALevel level);
    // ArgumentNullException ("inputPath", then "outputPath"); writes the
    // converted bytes whatever the result says. NotSupportedException for an
    // encrypted input.
    static void Convert(const std::string& inputPath, const std::string& outputPath, PdfALevel level);

    // ---- Internals ----

    static PdfAValidationResult ValidateCore(Bytes bytes, PdfALevel level);
    // The rules over a loaded document.
    static PdfAValidationResult ValidateDocument(Engine::PdfDocument& document, PdfALevel level);
    // Rule 8 and rule 9, appending to the result.
    static void CheckFontsEmbedded(Engine::PdfDocument& document, PdfAValidationResult& result);
    static void CheckToUnicodeMaps(Engine::PdfDocument& document, PdfAValidationResult& result);
    // The result and the output bytes (the input bytes for a compliant input).
    static std::pair<PdfAConversionResult, Bytes> ConvertCore(Bytes bytes, PdfALevel level);

    // [<md5> <md5>]: the lower-case MD5 hex digits of the bytes, twice.
    static std::shared_ptr<Engine::PdfArray> BuildDocumentId(std::span<const uint8_t> bytes);
    // "D:yyyyMMddHHmmss+00'00'" of a UTC time.
    static std::string FormatPdfDate(const DateTime& utc);
    // -1, 0 or 1 comparing the versions as decimal numbers (unreadable: 0).
    static int CompareVersions(std::string_view a, std::string_view b);
    static std::string ToLowerHex(std::span<const uint8_t> bytes);
    // The entry is present and not the PDF null.
    static bool HasNonNull(const Engine::PdfDict& dict, const std::string& key);
};

}  // namespace Vorn::Pagewright
