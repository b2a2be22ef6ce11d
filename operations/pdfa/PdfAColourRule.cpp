// Device colour: which device spaces the document paints with, followed
// through its content as a reader draws it (pages, the forms they invoke
// with the colour they inherit, coloured tiling patterns, shadings, images,
// inline images, Type 3 glyphs and annotation appearances), and whether the
// output intent's profile matches them. DeviceRGB is allowed only with an
// RGB profile, DeviceCMYK only with a CMYK one, DeviceGray with any; every
// device space needs an output intent. A content stream starts in
// DeviceGray, so painting before any colour is set is DeviceGray. Above
// level 1, a device space that the resources replace by a default space
// (/DefaultGray, /DefaultRGB, /DefaultCMYK) is device-independent, and
// overprint mode 1 may not be in force where ICCBased CMYK colour is
// painted with overprinting on.

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

using Family = PdfAConverter::DeviceFamily;

// Components of the PDF/A output intent's profile (the /S /GTS_PDFA1 one,
// else the first with a profile): its /N, else the colour space of its
// header; 3 (the sRGB intent conversion adds) without one.
int64_t IntentComponents(PdfDocument& document, const PdfDict& catalog) {
    auto intents = As<PdfArray>(document.Resolve(catalog.Get("OutputIntents")));
    if (!intents) return 3;
    std::shared_ptr<PdfStream> chosen;
    for (const PdfObjPtr& item : intents->Items) {
        auto intent = As<PdfDict>(document.Resolve(item));
        auto profile = intent ? As<PdfStream>(document.Resolve(intent->Get("DestOutputProfile"))) : nullptr;
        if (!profile) continue;
        if (intent->GetName("S") == "GTS_PDFA1") {
            chosen = profile;
            break;
        }
        if (!chosen) chosen = profile;
    }
    if (!chosen) return 3;
    int64_t n = 0;
    if (chosen->Dict->TryGetInt("N", n) && n > 0) return n;
    try {
        const Bytes data = chosen->GetDecodedData();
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

Family FamilyOfName(std::string_view name) {
    if (name == "DeviceRGB" || name == "RGB") return Family::Rgb;
    if (name == "DeviceCMYK" || name == "CMYK") return Family::Cmyk;
    if (name == "DeviceGray" || name == "G") return Family::Gray;
    return Family::None;
}

// The graphics state a colour rule needs: the device family of the fill
// and stroke spaces (None for a device-independent space), whether each is
// a pattern space without a base or an ICCBased CMYK space, overprinting
// for each, the overprint mode and the text rendering mode.
struct ColourState {
    Family Fill = Family::Gray;
    Family Stroke = Family::Gray;
    bool FillPattern = false;
    bool StrokePattern = false;
    bool FillIccCmyk = false;
    bool StrokeIccCmyk = false;
    bool FillOverprint = false;
    bool StrokeOverprint = false;
    int64_t OverprintMode = 0;
    int64_t TextMode = 0;

    // All of it in one number, for telling states apart.
    int64_t Signature() const {
        int64_t bits = static_cast<int64_t>(Fill) | static_cast<int64_t>(Stroke) << 2;
        const bool flags[] = {FillPattern, StrokePattern, FillIccCmyk, StrokeIccCmyk, FillOverprint, StrokeOverprint};
        for (int i = 0; i < 6; ++i) bits |= static_cast<int64_t>(flags[i]) << (4 + i);
        return bits | (OverprintMode == 1 ? 1 : 0) << 10 | (TextMode & 0xFF) << 11;
    }
};

class DeviceColourScan {
public:
    DeviceColourScan(PdfDocument& document, PdfALevel level) : document_(document), level_(level) {}

    PdfAConverter::DeviceColourUse Run() {
        for (const PdfPage& page : document_.Pages) {
            if (!page.Dict) continue;
            page_ = page.PageNumber;
            auto resources = document_.PageResources(page);
            keep_.push_back(resources);
            Bytes content;
            try {
                content = document_.GetPageContent(page);
            } catch (const std::exception&) {
                content.clear();
            }
            ColourState state;
            if (!content.empty()) Content(content, resources.get(), state, 0);
            Annotations(*page.Dict);
        }
        return use_;
    }

private:
    // A colour space object's device family: a device name, or the base of
    // an indexed or pattern space, or the alternate of a separation or
    // DeviceN space. `resources` maps a resource name. `pattern` is set for
    // a pattern space without a base.
    Family SpaceFamily(const PdfObjPtr& space, const PdfDict* resources, bool* pattern = nullptr, int depth = 0) {
        if (depth > 8) return Family::None;
        PdfObjPtr resolved = document_.Resolve(space);
        if (auto name = As<PdfName>(resolved)) {
            if (name->Value == "Pattern") {
                if (pattern) *pattern = true;
                return Family::None;
            }
            Family family = FamilyOfName(name->Value);
            if (family != Family::None || !resources) return family;
            auto spaces = As<PdfDict>(document_.Resolve(resources->Get("ColorSpace")));
            if (!spaces || !spaces->ContainsKey(name->Value)) return Family::None;
            return SpaceFamily(spaces->Get(name->Value), nullptr, pattern, depth + 1);
        }
        auto array = As<PdfArray>(resolved);
        if (!array || array->Items.empty()) return Family::None;
        auto kind = As<PdfName>(document_.Resolve(array->Items[0]));
        if (!kind) return Family::None;
        if (kind->Value == "Pattern" && array->Count() < 2 && pattern) *pattern = true;
        if ((kind->Value == "Indexed" || kind->Value == "I" || kind->Value == "Pattern") && array->Count() >= 2)
            return SpaceFamily(array->Items[1], nullptr, nullptr, depth + 1);
        if ((kind->Value == "Separation" || kind->Value == "DeviceN") && array->Count() >= 3)
            return SpaceFamily(array->Items[2], nullptr, nullptr, depth + 1);
        return Family::None;
    }

    // A use of a device space, unless the resources replace it.
    void Use(Family family, const PdfDict* resources) {
        int32_t* first = family == Family::Gray   ? &use_.GrayPage
                         : family == Family::Rgb  ? &use_.RgbPage
                         : family == Family::Cmyk ? &use_.CmykPage
                                                  : nullptr;
        if (!first || *first) return;
        if (level_ != PdfALevel::PdfA1b && resources) {
            const char* key = family == Family::Gray ? "DefaultGray" : family == Family::Rgb ? "DefaultRGB" : "DefaultCMYK";
            auto spaces = As<PdfDict>(document_.Resolve(resources->Get("ColorSpace")));
            if (spaces && spaces->ContainsKey(key)) return;
        }
        *first = page_;
    }

    // Painting with the fill or the stroke colour.
    void Fill(const ColourState& state, const PdfDict* resources) {
        Use(state.Fill, resources);
        if (state.FillIccCmyk && state.FillOverprint && state.OverprintMode == 1 && !use_.OverprintPage)
            use_.OverprintPage = page_;
    }

    void Stroke(const ColourState& state, const PdfDict* resources) {
        Use(state.Stroke, resources);
        if (state.StrokeIccCmyk && state.StrokeOverprint && state.OverprintMode == 1 && !use_.OverprintPage)
            use_.OverprintPage = page_;
    }

    // /OP sets overprinting for stroking, and for filling too unless /op
    // is given.
    static void GraphicsState(const std::shared_ptr<PdfDict>& dict, ColourState& state) {
        if (!dict) return;
        if (auto op = As<PdfBool>(dict->Get("OP"))) state.StrokeOverprint = state.FillOverprint = op->Value;
        if (auto op = As<PdfBool>(dict->Get("op"))) state.FillOverprint = op->Value;
        int64_t mode = 0;
        if (dict->TryGetInt("OPM", mode)) state.OverprintMode = mode;
    }

    // An ICCBased space of four components, by name or as an array.
    bool IccCmyk(const PdfObjPtr& space, const PdfDict* resources) {
        PdfObjPtr resolved = document_.Resolve(space);
        if (auto name = As<PdfName>(resolved); name && resources) {
            auto spaces = As<PdfDict>(document_.Resolve(resources->Get("ColorSpace")));
            resolved = spaces ? document_.Resolve(spaces->Get(name->Value)) : nullptr;
        }
        auto array = As<PdfArray>(resolved);
        if (!array || array->Count() < 2) return false;
        auto kind = As<PdfName>(document_.Resolve(array->Items[0]));
        auto profile = As<PdfStream>(document_.Resolve(array->Items[1]));
        int64_t n = 0;
        return kind && kind->Value == "ICCBased" && profile && profile->Dict->TryGetInt("N", n) && n == 4;
    }

    std::shared_ptr<PdfObj> Resource(const PdfDict* resources, const char* kind, const PdfObjPtr& name) {
        auto key = As<PdfName>(name);
        if (!resources || !key) return nullptr;
        auto dict = As<PdfDict>(document_.Resolve(resources->Get(kind)));
        return dict ? document_.Resolve(dict->Get(key->Value)) : nullptr;
    }

    // A stream's content with a state it starts from, once per stream,
    // resources and state.
    void Stream(const std::shared_ptr<PdfStream>& stream, const PdfDict* inherited, const ColourState& state,
                int depth) {
        if (!stream || depth > Limits::kMaxPdfAColourNesting) return;
        auto own = As<PdfDict>(document_.Resolve(stream->Dict->Get("Resources")));
        const PdfDict* resources = own ? own.get() : inherited;
        const auto key = std::make_tuple(static_cast<const void*>(stream.get()), static_cast<const void*>(resources),
                                         state.Signature());
        if (!seen_.insert(key).second) return;
        // Held, so that no other object takes the address a key names.
        keep_.push_back(stream);
        keep_.push_back(own);
        Bytes content;
        try {
            content = stream->GetDecodedData();
        } catch (const std::exception&) {
            return;
        }
        ColourState copy = state;
        Content(content, resources, copy, depth + 1);
    }

    void Content(std::span<const uint8_t> data, const PdfDict* resources, ColourState& state, int depth) {
        std::vector<ColourState> saved;
        std::shared_ptr<PdfDict> font;
        try {
            ContentStreamReader reader(data);
            while (const ContentOperator* op = reader.Next()) {
                const std::string& k = op->Operator;
                const std::vector<PdfObjPtr>& args = op->Operands;
                if (k == "q") {
                    if (saved.size() < Limits::kMaxPdfAColourSavedStates) saved.push_back(state);
                } else if (k == "Q") {
                    if (!saved.empty()) {
                        state = saved.back();
                        saved.pop_back();
                    }
                } else if (k == "g" || k == "rg" || k == "k") {
                    state.Fill = k == "g" ? Family::Gray : k == "rg" ? Family::Rgb : Family::Cmyk;
                    state.FillPattern = state.FillIccCmyk = false;
                    Use(state.Fill, resources);
                } else if (k == "G" || k == "RG" || k == "K") {
                    state.Stroke = k == "G" ? Family::Gray : k == "RG" ? Family::Rgb : Family::Cmyk;
                    state.StrokePattern = state.StrokeIccCmyk = false;
                    Use(state.Stroke, resources);
                } else if ((k == "cs" || k == "CS") && !args.empty()) {
                    bool pattern = false;
                    const Family family = SpaceFamily(args.back(), resources, &pattern);
                    (k == "cs" ? state.Fill : state.Stroke) = family;
                    (k == "cs" ? state.FillPattern : state.StrokePattern) = pattern;
                    (k == "cs" ? state.FillIccCmyk : state.StrokeIccCmyk) = IccCmyk(args.back(), resources);
                    Use(family, resources);
                } else if ((k == "scn" || k == "SCN") && !args.empty() && (k == "scn" ? state.FillPattern : state.StrokePattern)) {
                    Pattern(Resource(resources, "Pattern", args.back()), resources, depth);
                } else if (k == "gs" && !args.empty()) {
                    GraphicsState(As<PdfDict>(Resource(resources, "ExtGState", args.back())), state);
                } else if (k == "f" || k == "F" || k == "f*") {
                    Fill(state, resources);
                } else if (k == "S" || k == "s") {
                    Stroke(state, resources);
                } else if (k == "B" || k == "B*" || k == "b" || k == "b*") {
                    Fill(state, resources);
                    Stroke(state, resources);
                } else if (k == "Tr" && !args.empty()) {
                    if (auto mode = As<PdfInt>(args.back())) state.TextMode = mode->Value;
                } else if (k == "Tf" && !args.empty()) {
                    font = As<PdfDict>(Resource(resources, "Font", args.front()));
                } else if (k == "Tj" || k == "TJ" || k == "'" || k == "\"") {
                    Text(state, font, resources, depth);
                } else if (k == "sh" && !args.empty()) {
                    if (auto shading = Resource(resources, "Shading", args.back())) Shading(shading, resources);
                } else if (k == "Do" && !args.empty()) {
                    XObject(Resource(resources, "XObject", args.back()), resources, state, depth);
                } else if (k == "BI" && op->InlineImageData) {
                    InlineImage(*op->InlineImageData, resources, state);
                }
            }
        } catch (const std::exception&) {
            // What was read before the fault counts.
        }
    }

    void Text(const ColourState& state, const std::shared_ptr<PdfDict>& font, const PdfDict* resources, int depth) {
        const int64_t mode = state.TextMode;
        if (mode == 0 || mode == 2 || mode == 4 || mode == 6) Fill(state, resources);
        if (mode == 1 || mode == 2 || mode == 5 || mode == 6) Stroke(state, resources);
        // A Type 3 glyph is drawn with the colour of the text showing it.
        if (!font || font->GetName("Subtype") != "Type3") return;
        // Its glyphs once per state, however much text it shows.
        if (!glyphsSeen_.insert({font.get(), state.Signature()}).second) return;
        keep_.push_back(font);
        auto procs = As<PdfDict>(document_.Resolve(font->Get("CharProcs")));
        if (!procs) return;
        auto own = As<PdfDict>(document_.Resolve(font->Get("Resources")));
        keep_.push_back(own);
        for (const auto& [name, proc] : procs->Entries)
            Stream(As<PdfStream>(document_.Resolve(proc)), own ? own.get() : resources, state, depth);
    }

    void Shading(const PdfObjPtr& shading, const PdfDict* resources) {
        auto dict = As<PdfDict>(shading);
        if (auto stream = As<PdfStream>(shading)) dict = stream->Dict;
        if (dict) Use(SpaceFamily(dict->Get("ColorSpace"), resources), resources);
    }

    // A coloured tiling pattern paints its own colours from a fresh state;
    // a shading pattern in its shading's space.
    void Pattern(const PdfObjPtr& pattern, const PdfDict* resources, int depth) {
        auto stream = As<PdfStream>(pattern);
        auto dict = stream ? stream->Dict : As<PdfDict>(pattern);
        if (!dict) return;
        int64_t type = 0, paint = 0;
        dict->TryGetInt("PatternType", type);
        dict->TryGetInt("PaintType", paint);
        if (type == 1 && paint == 1 && stream) {
            Stream(stream, nullptr, ColourState{}, depth);
        } else if (type == 2) {
            if (auto shading = document_.Resolve(dict->Get("Shading"))) Shading(shading, resources);
        }
    }

    void XObject(const PdfObjPtr& object, const PdfDict* resources, const ColourState& state, int depth) {
        auto stream = As<PdfStream>(object);
        if (!stream) return;
        const std::optional<std::string> subtype = stream->Dict->GetName("Subtype");
        if (subtype == "Form") {
            Stream(stream, resources, state, depth);
        } else if (subtype == "Image") {
            auto mask = As<PdfBool>(document_.Resolve(stream->Dict->Get("ImageMask")));
            if (mask && mask->Value)
                Use(state.Fill, resources);
            else if (stream->Dict->ContainsKey("ColorSpace"))
                Use(SpaceFamily(stream->Dict->Get("ColorSpace"), resources), resources);
        }
    }

    void Annotations(const PdfDict& page) {
        auto annots = As<PdfArray>(document_.Resolve(page.Get("Annots")));
        if (!annots) return;
        for (const PdfObjPtr& item : annots->Items) {
            auto annot = As<PdfDict>(document_.Resolve(item));
            auto ap = annot ? As<PdfDict>(document_.Resolve(annot->Get("AP"))) : nullptr;
            if (!ap) continue;
            for (const char* kind : {"N", "R", "D"}) {
                PdfObjPtr entry = document_.Resolve(ap->Get(kind));
                if (auto stream = As<PdfStream>(entry)) {
                    Stream(stream, nullptr, ColourState{}, 0);
                } else if (auto states = As<PdfDict>(entry)) {
                    for (const auto& [name, appearance] : states->Entries)
                        Stream(As<PdfStream>(document_.Resolve(appearance)), nullptr, ColourState{}, 0);
                }
            }
        }
    }

    // The /CS (or /ColorSpace) and /IM (or /ImageMask) of an inline image's
    // dictionary.
    void InlineImage(const Bytes& span, const PdfDict* resources, const ColourState& state) {
        const std::string_view text(reinterpret_cast<const char*>(span.data()), span.size());
        const std::string_view head = text.substr(0, text.find("ID"));
        if (InlineValue(head, {"/ImageMask", "/IM"}) == "true") {
            Use(state.Fill, resources);
            return;
        }
        const std::string name(InlineValue(head, {"/ColorSpace", "/CS"}));
        if (!name.empty()) Use(SpaceFamily(MakeObj<PdfName>(name), resources), resources);
    }

    // The first word after one of the keys (a name without its slash, the
    // first name of an array, or a keyword); empty without one.
    static std::string_view InlineValue(std::string_view head, std::initializer_list<const char*> keys) {
        const auto delimiter = [](char c) { return c <= ' ' || c == '/' || c == '[' || c == ']' || c == '<' || c == '>'; };
        for (const char* key : keys) {
            const size_t length = std::char_traits<char>::length(key);
            for (size_t at = head.find(key); at != std::string_view::npos; at = head.find(key, at + 1)) {
                size_t pos = at + length;
                if (pos >= head.size() || !delimiter(head[pos])) continue;
                while (pos < head.size() && (head[pos] <= ' ' || head[pos] == '[')) ++pos;
                if (pos < head.size() && head[pos] == '/') ++pos;
                size_t stop = pos;
                while (stop < head.size() && !delimiter(head[stop])) ++stop;
                return head.substr(pos, stop - pos);
            }
        }
        return {};
    }


    PdfDocument& document_;
    PdfALevel level_;
    int32_t page_ = 0;
    PdfAConverter::DeviceColourUse use_;
    std::set<std::tuple<const void*, const void*, int64_t>> seen_;
    std::set<std::pair<const void*, int64_t>> glyphsSeen_;
    std::vector<PdfObjPtr> keep_;
};

}  // namespace

PdfAConverter::DeviceColourUse PdfAConverter::FindDeviceColour(PdfDocument& document, PdfALevel level) {
    return DeviceColourScan(document, level).Run();
}

void PdfAConverter::CheckDeviceColour(PdfDocument& document, const PdfDict& catalog, const DeviceColourUse& use,
                                      PdfAValidationResult& result) {
    const int64_t components = IntentComponents(document, catalog);
    const std::u16string intent = components == 1   ? u"Gray"
                                  : components == 3 ? u"RGB"
                                  : components == 4 ? u"CMYK"
                                                    : Text::Latin1ToU16(Numbers::FormatInt(components)) +
                                                          u"-component";
    const auto add = [&](int32_t page, const char16_t* space) {
        result.Violations.push_back(PdfAViolation{
            u"COLOR_SPACE_MISMATCH",
            u"Page " + Text::Latin1ToU16(Numbers::FormatInt(page)) + u" uses " + space +
                u" colour, which the output intent's " + intent + u" profile does not match.",
            false});
    };
    if (use.RgbPage && components != 3) add(use.RgbPage, u"DeviceRGB");
    if (use.CmykPage && components != 4) add(use.CmykPage, u"DeviceCMYK");
    // Level 1 has no overprint rule.
    if (use.OverprintPage && result.TargetLevel != PdfALevel::PdfA1b)
        result.Violations.push_back(PdfAViolation{
            u"ICC_CMYK_OVERPRINT",
            u"Page " + Text::Latin1ToU16(Numbers::FormatInt(use.OverprintPage)) +
                u" paints ICCBased CMYK colour with overprinting on and overprint mode 1, which PDF/A forbids.",
            false});
}

}  // namespace Vorn::Pagewright
