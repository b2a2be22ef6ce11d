/*
 * Writes names in PDF syntax: both AppendName overloads emit the slash and pass one unit at a time
 * to AppendUnit, which escapes where needed. "A B" becomes "/A#20B".
 */
#include "core/objects/PdfName.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool NeedsEscape(unsigned char c) {
    if (c < 33 || c > 126) return true;
    switch (c) {
        // "#" starts an escape and the others are PDF delimiters, which would end the name.
        case '#': case '(': case ')': case '<': case '>':
        case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

void AppendUnit(std::string& out, char16_t unit) {
    static const char kHex[] = "0123456789ABCDEF";
    auto low = static_cast<unsigned char>(unit & 0xFF);
    // Only the low byte is written, so units differing just in their high byte give the same
    // escape.
    if (unit > 126 || NeedsEscape(low)) {
        out += '#';
        out += kHex[low >> 4];
        out += kHex[low & 15];
    } else {
        out += static_cast<char>(low);
    }
}

}  // namespace

void PdfName::AppendName(std::string& out, std::string_view value) {
    out += '/';
    for (char ch : value) AppendUnit(out, static_cast<unsigned char>(ch));
}

void PdfName::AppendName(std::string& out, std::u16string_view value) {
    out += '/';
    for (char16_t unit : value) AppendUnit(out, unit);
}

void PdfName::AppendPdf(std::string& out) const { AppendName(out, Value); }

std::string PdfName::ToString() const { return "/" + Value; }

}  // namespace Vorn::Pagewright::Engine
