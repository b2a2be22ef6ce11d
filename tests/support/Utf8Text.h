#pragma once

// UTF-16 text written as UTF-8 for test expectations.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/Text.h"

namespace Vorn::Pagewright::Testing::Utf8Text {

inline std::string Utf8(const std::u16string& s) { return Text::Utf8Encode(s); }
inline std::string U8(std::u16string_view s) { return Text::Utf8Encode(s); }

}  // namespace Vorn::Pagewright::Testing::Utf8Text

namespace Vorn::Pagewright::Testing::Utf8OrNull {

// The text as UTF-8, or "(null)" when there is none.
inline std::string U8(const std::optional<std::u16string>& s) { return s ? Text::Utf8Encode(*s) : "(null)"; }

}  // namespace Vorn::Pagewright::Testing::Utf8OrNull
