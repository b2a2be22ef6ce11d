#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine {

// Field flags (/Ff bit values).
namespace FieldFlags {
inline constexpr int64_t ReadOnly = 0x1;
inline constexpr int64_t Radio = 0x8000;
inline constexpr int64_t Pushbutton = 0x10000;
inline constexpr int64_t Combo = 0x20000;
}  // namespace FieldFlags

// One terminal field of a form's field tree as the reader found it.
class FormFieldInfo {
public:
    // Full name: partial names joined by ".".
    std::u16string Name;
    // /FT without the slash: the terminal's own, else the nearest ancestor's.
    std::string FieldType;
    // Own /V as text (string or name); none for any other /V.
    std::optional<std::u16string> Value;
    // Set by label resolution only.
    std::optional<std::u16string> DisplayName;
    // "Ch": /Opt texts; "Btn": appearance state names.
    std::vector<std::u16string> Options;
    // Reference the terminal dictionary was reached by; 0 0 when direct.
    PdfRef Reference{0, 0};
    // The document's own object, not a copy.
    std::shared_ptr<PdfDict> Dictionary = MakeObj<PdfDict>();
    // Own /Ff when a direct integer, else 0 (never inherited).
    int64_t Flags = 0;
    bool IsReadOnly = false;
};

}  // namespace Vorn::Pagewright::Engine
