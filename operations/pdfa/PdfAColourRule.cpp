// Device colour against the output intent: DeviceRGB is allowed only with
// an RGB profile, DeviceCMYK only with a CMYK one (DeviceGray with any).
// Looked for in colour operators, colour spaces set by name, image
// XObjects and inline images, everywhere the document draws.

#include <exception>
#include <string>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/PdfAResourceWalk.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

enum class DeviceFamily { None, Gray, Rgb, Cmyk };

// Components of the first output intent's profile: its /N, else the colour
// space of its header; 3 (the sRGB intent conversion adds) without one.
int64_t IntentComponents(PdfDocument& document, const PdfDict& catalog) {
    auto intents = As<PdfArray>(document.Resolve(catalog.Get("OutputIntents")));
    if (!intents) return 3;
    for (const PdfObjPtr& item : intents->Items) {
        auto intent = As<PdfDict>(document.Resolve(item));
        auto profile = intent ? As<PdfStream>(document.Resolve(intent->Get("DestOutputProfile"))) : nullptr;
        if (!profile) continue;
        int64_t n = 0;
        if (profile->Dict->TryGetInt("N", n) && n > 0) return n;
        try {
            const Bytes data = profile->GetDecodedData();
            if (data.size() >= 20) {
                const std::string space(reinterpret_cast<const char*>(data.data()) + 16, 4);
                if (space == "RGB ") return 3;
                if (space == "CMYK") return 4;
                if (space == "GRAY") return 1;
            }
        } catch (const std::exception&) {
        }
        return 0;
    }
    return 3;
}

DeviceFamily FamilyOfName(std::string_view name) {
    if (name == "DeviceRGB" || name == "RGB") return DeviceFamily::Rgb;
    if (name == "DeviceCMYK" || name == "CMYK") return DeviceFamily::Cmyk;
    if (name == "DeviceGray" || name == "G") return DeviceFamily::Gray;
    return DeviceFamily::None;
}

class DeviceColourFinder {
public:
    DeviceColourFinder(PdfDocument& document, int64_t components) : document_(document), components_(components) {}

    // A colour space object's device family: a device name, or the base of
    // an indexed or pattern space, or the alternate of a separation or
    // DeviceN space. `resources` maps a resource name.
    DeviceFamily Family(const PdfObjPtr& space, const PdfDict* resources, int depth = 0) {
        if (depth > 8) return DeviceFamily::None;
        PdfObjPtr resolved = document_.Resolve(space);
        if (auto name = As<PdfName>(resolved)) {
            DeviceFamily family = FamilyOfName(name->Value);
            if (family != DeviceFamily::None || !resources) return family;
            auto spaces = As<PdfDict>(document_.Resolve(resources->Get("ColorSpace")));
            if (!spaces || !spaces->ContainsKey(name->Value)) return DeviceFamily::None;
            return Family(spaces->Get(name->Value), nullptr, depth + 1);
        }
        auto array = As<PdfArray>(resolved);
        if (!array || array->Items.empty()) return DeviceFamily::None;
        auto kind = As<PdfName>(document_.Resolve(array->Items[0]));
        if (!kind) return DeviceFamily::None;
        if ((kind->Value == "Indexed" || kind->Value == "I" || kind->Value == "Pattern") && array->Count() >= 2)
            return Family(array->Items[1], nullptr, depth + 1);
        if ((kind->Value == "Separation" || kind->Value == "DeviceN") && array->Count() >= 3)
            return Family(array->Items[2], nullptr, depth + 1);
        return DeviceFamily::None;
    }

    void Use(DeviceFamily family, const PdfDict* resources, int32_t page) {
        if (family == DeviceFamily::Rgb && components_ != 3 && !HasDefault(resources, "DefaultRGB") && !rgbPage_)
            rgbPage_ = page;
        if (family == DeviceFamily::Cmyk && components_ != 4 && !HasDefault(resources, "DefaultCMYK") && !cmykPage_)
            cmykPage_ = page;
    }

    void Content(std::span<const uint8_t> data, const PdfDict* resources, int32_t page) {
        try {
            ContentStreamReader reader(data);
            while (const ContentOperator* op = reader.Next()) {
                const std::string& k = op->Operator;
                if (k == "rg" || k == "RG") {
                    Use(DeviceFamily::Rgb, resources, page);
                } else if (k == "k" || k == "K") {
                    Use(DeviceFamily::Cmyk, resources, page);
                } else if ((k == "cs" || k == "CS") && !op->Operands.empty()) {
                    Use(Family(op->Operands.back(), resources), resources, page);
                } else if (k == "BI" && op->InlineImageData) {
                    Use(InlineFamily(*op->InlineImageData, resources), resources, page);
                }
            }
        } catch (const std::exception&) {
            // What was read before the fault counts.
        }
    }

    void Image(const PdfDict& image, int32_t page) {
        if (image.ContainsKey("ColorSpace")) Use(Family(image.Get("ColorSpace"), nullptr), nullptr, page);
    }

    void Report(PdfAValidationResult& result) const {
        const std::u16string intent = components_ == 1   ? u"Gray"
                                      : components_ == 3 ? u"RGB"
                                      : components_ == 4 ? u"CMYK"
                                                         : Text::Latin1ToU16(Numbers::FormatInt(components_)) +
                                                               u"-component";
        const auto add = [&](int32_t page, const char16_t* space) {
            if (!page) return;
            result.Violations.push_back(PdfAViolation{
                u"COLOR_SPACE_MISMATCH",
                u"Page " + Text::Latin1ToU16(Numbers::FormatInt(page)) + u" uses " + space +
                    u" colour, which the output intent's " + intent + u" profile does not match.",
                false});
        };
        add(rgbPage_, u"DeviceRGB");
        add(cmykPage_, u"DeviceCMYK");
    }

private:
    bool HasDefault(const PdfDict* resources, const char* key) {
        if (!resources) return false;
        auto spaces = As<PdfDict>(document_.Resolve(resources->Get("ColorSpace")));
        return spaces && spaces->ContainsKey(key);
    }

    // The /CS (or /ColorSpace) of an inline image's dictionary.
    DeviceFamily InlineFamily(const Bytes& span, const PdfDict* resources) {
        const std::string_view text(reinterpret_cast<const char*>(span.data()), span.size());
        const size_t end = text.find("ID");
        const std::string_view head = text.substr(0, end);
        for (const char* key : {"/ColorSpace", "/CS"}) {
            size_t at = head.find(key);
            while (at != std::string_view::npos) {
                size_t pos = at + std::char_traits<char>::length(key);
                const bool whole = pos < head.size() && (head[pos] == '/' || head[pos] == ' ' || head[pos] == '\n' ||
                                                         head[pos] == '\r' || head[pos] == '\t');
                if (whole) {
                    while (pos < head.size() && head[pos] != '/' && head[pos] != '[') ++pos;
                    if (pos < head.size() && head[pos] == '[') pos = head.find('/', pos);
                    if (pos == std::string_view::npos || pos >= head.size()) return DeviceFamily::None;
                    size_t stop = pos + 1;
                    while (stop < head.size() && head[stop] > ' ' && head[stop] != '/' && head[stop] != '[' &&
                           head[stop] != ']')
                        ++stop;
                    const std::string name(head.substr(pos + 1, stop - pos - 1));
                    return Family(MakeObj<PdfName>(name), resources);
                }
                at = head.find(key, at + 1);
            }
        }
        return DeviceFamily::None;
    }

    PdfDocument& document_;
    int64_t components_;
    int32_t rgbPage_ = 0;
    int32_t cmykPage_ = 0;
};

}  // namespace

void PdfAConverter::CheckDeviceColour(PdfDocument& document, const PdfDict& catalog, PdfAValidationResult& result) {
    DeviceColourFinder finder(document, IntentComponents(document, catalog));
    PdfAResourceWalk::Visitor visitor;
    visitor.Content = [&](std::span<const uint8_t> data, const PdfDict* resources, int32_t page) {
        finder.Content(data, resources, page);
    };
    visitor.Image = [&](const PdfDict& image, int32_t page) { finder.Image(image, page); };
    PdfAResourceWalk::Walk(document, visitor);
    finder.Report(result);
}

}  // namespace Vorn::Pagewright
