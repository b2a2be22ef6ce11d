/*
 * Turns the fields of a form into the public list of entries, starting from a path or from bytes
 * already loaded. The path variant only loads the bytes and hands them on. The other one opens the
 * document, reads the fields, has captions written into them, and then builds one entry per field
 * or per widget. Captions must be resolved before the entries are built, since each entry copies
 * the caption of its field.
 */
#include "features/forms/PdfFormFiller.h"

#include <exception>

#include "core/security/EntryDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/forms/DuplicateWidgetDetector.h"
#include "features/forms/FieldLabelResolver.h"
#include "features/forms/FormDocument.h"
#include "features/forms/FormFieldReader.h"

namespace Vorn::Pagewright {

using namespace Engine;

PdfFormFieldType PdfFormFiller::MapFieldType(const std::optional<std::string>& fieldType, int64_t flags) {
    if (!fieldType) return PdfFormFieldType::Unknown;
    const std::string& t = *fieldType;
    if (t == "Tx") return PdfFormFieldType::Text;
    if (t == "Btn") {
        // Tested before the radio bit, so a button with both bits set is listed as Unknown.
        if (flags & FieldFlags::Pushbutton) return PdfFormFieldType::Unknown;
        if (flags & FieldFlags::Radio) return PdfFormFieldType::Radio;
        return PdfFormFieldType::Checkbox;
    }
    if (t == "Ch") return (flags & FieldFlags::Combo) ? PdfFormFieldType::Dropdown : PdfFormFieldType::Listbox;
    if (t == "Sig") return PdfFormFieldType::Signature;
    return PdfFormFieldType::Unknown;
}

std::vector<PdfFormField> PdfFormFiller::GetFields(const std::string& path, bool splitDuplicateWidgets) {
    return GetFieldsCore(EntryDocument::ReadInputFile(path, "path"), splitDuplicateWidgets);
}

std::vector<PdfFormField> PdfFormFiller::GetFieldsCore(InputBytes data, bool splitDuplicateWidgets) {
    auto doc = FormDocument::Open(std::move(data));
    std::vector<FormFieldInfo> fields = FormFieldReader::GetFields(*doc);
    try {
        FieldLabelResolver::ResolveLabels(*doc, fields);
    } catch (const std::exception&) {
        // Labels are a convenience: the listing keeps those set so far.
    }
    std::vector<PdfFormField> result;
    for (const FormFieldInfo& field : fields) {
        // Asked for even when splitting is off, because an unsplit entry reports the outcome in
        // HasDuplicateWidgets.
        std::optional<std::vector<PdfRef>> widgets = DuplicateWidgetDetector::GetSplittableWidgets(*doc, field);
        // An empty FieldType stands for a field without /FT anywhere.
        const std::optional<std::string> type =
            field.FieldType.empty() ? std::nullopt : std::optional<std::string>(field.FieldType);
        PdfFormField entry;
        entry.Type = MapFieldType(type, field.Flags);
        entry.Value = field.Value;
        entry.IsReadOnly = field.IsReadOnly;
        entry.Options = field.Options;
        if (splitDuplicateWidgets && widgets) {
            // Numbers start at 1: a field "Date" with two such widgets gives "Date_1" and
            // "Date_2", and its caption "Day" gives "Day (1)" and "Day (2)". Type, value, options
            // and the read-only flag are the same in both.
            for (size_t k = 1; k <= widgets->size(); ++k) {
                const std::u16string number = Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(k)));
                PdfFormField split = entry;
                split.Name = field.Name + u"_" + number;
                if (field.DisplayName) split.DisplayName = *field.DisplayName + u" (" + number + u")";
                split.HasDuplicateWidgets = true;
                result.push_back(std::move(split));
            }
        } else {
            entry.Name = field.Name;
            entry.DisplayName = field.DisplayName;
            entry.HasDuplicateWidgets = widgets.has_value();
            result.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace Vorn::Pagewright
