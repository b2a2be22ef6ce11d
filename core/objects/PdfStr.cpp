/*
 * Converts a string object between its stored characters, its bytes and its text. IsHex decides
 * how AppendPdf and GetBytes read Value. GetText takes the bytes from GetBytes and picks a
 * decoding by their leading mark, with PdfDocChar handling unmarked bytes one by one. FromText
 * goes the other way and chooses between the literal and the hex form.
 */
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

// PDFDocEncoding where it differs from ISO 8859-1: 0x18-0x1F and 0x80-0xA0.
// 0x9F has no character and reads as its code.
constexpr char16_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kPdfDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

}  // namespace

char16_t PdfStr::PdfDocChar(uint8_t b) {
    // Both bounds are inclusive, hence tables of 8 and 33 entries: 0x80 reads index 0 (U+2022) and
    // 0xA0 reads index 32 (U+20AC).
    if (b >= 0x18 && b <= 0x1F) return kPdfDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return kPdfDoc80[b - 0x80];
    return b;
}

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
    // Escaping each parenthesis keeps an unbalanced one from ending the string early or leaving it
    // open. A raw carriage return would be read back as a line feed, so it is escaped too.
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
        // A lone last digit is the high half, so "415" gives 41 50. A stray character still takes
        // up its place: "4G" gives 40.
        int lo = i + 1 < Value.size() ? HexValue(static_cast<unsigned char>(Value[i + 1])) : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::u16string PdfStr::GetText() const {
    Bytes bytes = GetBytes();
    // The size is tested first so that a short string is not read past its end. The mark itself is
    // dropped: FE FF 00 41 gives "A".
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Text::Utf16BeDecode(bytes.data() + 2, bytes.size() - 2);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Text::Utf8Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
    std::u16string text;
    text.reserve(bytes.size());
    for (uint8_t b : bytes) text.push_back(PdfDocChar(b));
    return text;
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
    // The digits open with the mark that GetText looks for, so U+20AC is stored as FEFF20AC.
    std::string digits = "FEFF";
    digits.reserve(4 + encoded.size() * 2);
    for (uint8_t b : encoded) {
        digits += kHex[b >> 4];
        digits += kHex[b & 15];
    }
    return std::make_shared<PdfStr>(std::move(digits), true);
}

}  // namespace Vorn::Pagewright::Engine
