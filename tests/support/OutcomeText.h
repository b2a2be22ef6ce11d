#pragma once

#include <string>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Testing {

// "Kind: message" of what the call raises (one of our exception kinds), or
// the text it returns.
template <class F>
std::string Outcome(F&& f) {
    try {
        return f();
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
}

}  // namespace Vorn::Pagewright::Testing
