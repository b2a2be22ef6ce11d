// Form reading and filling as whole commands on arbitrary bytes: the field
// list (whole and split), then a fill of every listed field (a text, the
// first option or state, or "Off"), plain, flattened, and split and aligned.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FuzzCommand.h"
#include "core/support/Bytes.h"
#include "features/forms/PdfFormFiller.h"

using namespace Vorn::Pagewright;

namespace {

// A JSON string of any UTF-16 text, every unit outside plain ASCII escaped.
void AppendJsonString(std::u16string& out, const std::u16string& text) {
    static const char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    for (char16_t c : text) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u' ' ||
            c == u'.' || c == u'_') {
            out += c;
            continue;
        }
        out += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    }
    out += u'"';
}

std::u16string FieldValues(const std::vector<PdfFormField>& fields) {
    std::u16string json = u"{";
    size_t n = 0;
    for (const PdfFormField& field : fields) {
        if (n++ == 16) break;
        if (json.size() > 1) json += u',';
        AppendJsonString(json, field.Name);
        json += u':';
        std::u16string value = u"Fuzz \u00E9 (1)";
        if (field.Type == PdfFormFieldType::Checkbox || field.Type == PdfFormFieldType::Radio)
            value = field.Options.empty() ? u"Off" : field.Options.back();
        else if (!field.Options.empty())
            value = field.Options.front();
        AppendJsonString(json, value);
    }
    json += u",\"no such field\":\"x\"}";
    return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    const std::u16string out = ws.Arg("out.pdf");
    FuzzCommand::Run({u"list-fields", u"--input", in});
    FuzzCommand::Run({u"list-fields", u"--input", in, u"--split-duplicate-widgets"});

    std::vector<PdfFormField> fields, split;
    try {
        fields = PdfFormFiller::GetFieldsCore(Bytes(data, data + size), false);
        split = PdfFormFiller::GetFieldsCore(Bytes(data, data + size), true);
    } catch (const std::exception&) {
        // The commands above have answered for these errors.
    }
    const std::u16string values = FieldValues(fields);
    FuzzCommand::Run({u"fill-form", u"--input", in, u"--output", out, u"--fields", values});
    FuzzCommand::Run({u"fill-form", u"--input", in, u"--output", out, u"--fields", values, u"--flatten"});
    FuzzCommand::Run({u"fill-form", u"--input", in, u"--output", out, u"--fields", FieldValues(split),
                      u"--split-duplicate-widgets", u"--align", u"Center"});
    ws.Clear();
    return 0;
}
