#pragma once

// UTF-16 code units written as hex in tests.

#include <string>
#include <string_view>

namespace Vorn::Pagewright::Testing {

// "0041 00DF": each code unit as four hex digits, blank-separated.
inline std::string Hex(std::u16string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char16_t c : s) {
        if (!out.empty()) out.push_back(' ');
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 0xF]);
    }
    return out;
}

}  // namespace Vorn::Pagewright::Testing
