#pragma once

// The error a call raises, as text.

#include <functional>
#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Testing {

// Kind and message of the exception f raises, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + Text::Utf8Encode(e.Message());
    }
    return "no error";
}

}  // namespace Vorn::Pagewright::Testing
