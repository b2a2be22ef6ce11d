#pragma once

// PDF/A: a quick structural validation (fixed rules: encryption, XMP
// identification, output intent, JavaScript, document ID, font embedding,
// Unicode maps, transparency, empty information entries the XMP lacks, soft
// masks, annotation flags, a form asking for rebuilt appearances, an
// identification of another level, device colour the output intent does not
// match) and a conversion that repairs what the rules mark as fixable and
// writes the document as a new file in which every object keeps its number.
//
//   PdfAValidationResult r = PdfAConverter::Validate("in.pdf", PdfALevel::PdfA2b);
//   PdfAConverter::Convert("in.pdf", "out.pdf", PdfALevel::PdfA2b);

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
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
    // converted bytes whatever the result says, and returns the result.
    // NotSupportedException for an encrypted input.
    static PdfAConversionResult Convert(const std::string& inputPath, const std::string& outputPath,
                                        PdfALevel level);

    // ---- Internals ----

    static PdfAValidationResult ValidateCore(InputBytes bytes, PdfALevel level);
    // The rules over a loaded document.
    static PdfAValidationResult ValidateDocument(Engine::PdfDocument& document, PdfALevel level);
    // Rule 8 and rule 9, appending to the result: every font object the
    // document draws with (pages, forms, appearances, Type 3 resources,
    // patterns), a failure per font name reported once.
    static void CheckFontsEmbedded(Engine::PdfDocument& document, PdfAValidationResult& result);
    static void CheckToUnicodeMaps(Engine::PdfDocument& document, PdfAValidationResult& result);
    // Information entries and their XMP properties.
    static constexpr std::array<std::pair<const char*, std::u16string_view>, 6> kInfoXmpProperties = {{
        {"Title", u"dc:title"},
        {"Author", u"dc:creator"},
        {"Subject", u"dc:description"},
        {"Keywords", u"pdf:Keywords"},
        {"Creator", u"xmp:CreatorTool"},
        {"Producer", u"pdf:Producer"},
    }};
    // The rules after transparency: empty information entries the XMP
    // lacks, soft masks (PDF/A-1b), annotation flags, /NeedAppearances and
    // the level of the identification. `xmp` is the catalog's metadata packet, when present.
    static void CheckPageRules(Engine::PdfDocument& document, const std::optional<Bytes>& xmp,
                               PdfAValidationResult& result);
    // The device colour spaces the document paints with: the first page
    // (1-based) that uses each, 0 for none. Above level 1, a space the
    // resources replace by a default space does not count.
    enum class DeviceFamily { None, Gray, Rgb, Cmyk };
    struct DeviceColourUse {
        int32_t GrayPage = 0;
        int32_t RgbPage = 0;
        int32_t CmykPage = 0;
        // ICCBased CMYK painted with overprinting on in overprint mode 1.
        int32_t OverprintPage = 0;
        bool Any() const { return GrayPage || RgbPage || CmykPage; }
    };
    static DeviceColourUse FindDeviceColour(Engine::PdfDocument& document, PdfALevel level);
    // Device colour that the output intent's profile does not match:
    // DeviceRGB needs an RGB profile, DeviceCMYK a CMYK one; a document
    // without an intent is judged against the sRGB intent conversion gives
    // it. Above level 1, also ICCBased CMYK overprinted in mode 1.
    static void CheckDeviceColour(Engine::PdfDocument& document, const Engine::PdfDict& catalog,
                                  const DeviceColourUse& use, PdfAValidationResult& result);
    // Where an annotation is stored: its own object, or directly in an
    // array that is an object of its own or the page dictionary's /Annots.
    struct AnnotationPlace {
        int32_t Number = 0;
        int32_t Container = 0;
        bool InPageDict = false;
    };
    using AnnotationVisitor = std::function<void(const Engine::PdfDict& annot, const AnnotationPlace& place)>;
    // Each annotation of each page once, in page and /Annots order.
    static void ForEachAnnotation(Engine::PdfDocument& document, const AnnotationVisitor& visit);
    // The annotation needs the Print flag at the level.
    static bool LacksPrintFlag(const Engine::PdfDict& annot, PdfALevel level);
    // The result and the output bytes (the input bytes for a compliant input).
    static std::pair<PdfAConversionResult, Bytes> ConvertCore(InputBytes bytes, PdfALevel level);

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
