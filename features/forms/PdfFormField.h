#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vorn::Pagewright {

enum class PdfFormFieldType { Text, Checkbox, Radio, Dropdown, Listbox, Signature, Unknown };

// One listed form field (or one widget of a split field).
struct PdfFormField {
    // Full name; for a split widget "name_k".
    std::u16string Name;
    // The caption found on the field's page; for a split widget "label (k)".
    std::optional<std::u16string> DisplayName;
    PdfFormFieldType Type = PdfFormFieldType::Text;
    std::optional<std::u16string> Value;
    // Choice texts, or a button's appearance state names.
    std::vector<std::u16string> Options;
    bool IsReadOnly = false;
    // The field's widgets stand at distinct places.
    bool HasDuplicateWidgets = false;
};

}  // namespace Vorn::Pagewright
