#include "core/objects/PdfStr.h"

#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // stray characters count as 0
}

}  // namespace

void PdfStr::AppendPdf(std::string& out) const {
    if (IsHex) {
        out += '<';
        // Digit text that begins with '<' (read from "< <41>") would turn
        // the opening into "<<", a dictionary; a blank keeps it a string.
        if (!Value.empty() && Value[0] == '<') out += ' ';
        out += Value;
        out += '>';
        return;
    }
    out += '(';
    for (char c : Value) {
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    out += ')';
}

Bytes PdfStr::GetBytes() const {
    if (!IsHex) return Text::StringToBytes(Value);
    Bytes out;
    out.reserve(Value.size() / 2 + 1);
    for (size_t i = 0; i < Value.size(); i += 2) {
        int hi = HexValue(static_cast<unsigned char>(Value[i]));
        int lo = i + 1 < Value.size() ? HexValue(static_cast<unsigned char>(Value[i + 1])) : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::u16string PdfStr::GetText() const {
    Bytes bytes = GetBytes();
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Text::Utf16BeDecode(bytes.data() + 2, bytes.size() - 2);
    if (!IsHex) return Text::Latin1ToU16(Value);
    return Text::Latin1ToU16(bytes);
}

std::shared_ptr<PdfStr> PdfStr::FromText(std::u16string_view text) {
    bool wide = false;
    for (char16_t c : text)
        if (c > 255) {
            wide = true;
            break;
        }
    if (!wide) return std::make_shared<PdfStr>(Text::U16ToLow8(text), false);
    static const char kHex[] = "0123456789ABCDEF";
    Bytes encoded = Text::Utf16BeEncode(text);
    std::string digits = "FEFF";
    digits.reserve(4 + encoded.size() * 2);
    for (uint8_t b : encoded) {
        digits += kHex[b >> 4];
        digits += kHex[b & 15];
    }
    return std::make_shared<PdfStr>(std::move(digits), true);
}

}  // namespace Vorn::Pagewright::Engine
