#include "operations/metadata/PdfTextString.h"

#include <exception>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

// PDFDocEncoding where it differs from Latin-1: 18..1F and 80..A0 (9F is
// undefined and keeps its value).
constexpr char16_t kDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

// Characters that a reader of a literal string gives back unchanged: those
// PDFDocEncoding maps to themselves, apart from the undefined 7F, 9F and AD,
// which readers treat differently.
bool PdfDocKeepsByte(char16_t c) {
    if (c > 0xFF || c == 0x7F || c == 0x9F || c == 0xAD) return false;
    return PdfTextString::FromPdfDocByte(static_cast<uint8_t>(c)) == c;
}

int DateDigitsAt(std::string_view text, size_t at, int count) {
    if (text.size() < at + count) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The zone after the date digits in minutes east of UTC; none when there is
// no usable zone part.
std::optional<int> DateZoneMinutes(std::string_view text) {
    if (text.size() >= 2 && text[0] == 'D' && text[1] == ':') text.remove_prefix(2);
    size_t at = 0;
    while (at < text.size() && at < 14 && text[at] >= '0' && text[at] <= '9') ++at;
    if (at >= text.size()) return std::nullopt;
    const char sign = text[at];
    if (sign == 'Z') return 0;
    if (sign != '+' && sign != '-') return std::nullopt;
    const int hours = DateDigitsAt(text, at + 1, 2);
    if (hours < 0 || hours > 23) return std::nullopt;
    size_t next = at + 3;
    if (next < text.size() && text[next] == '\'') ++next;
    int minutes = DateDigitsAt(text, next, 2);
    if (minutes < 0) minutes = 0;
    if (minutes > 59) return std::nullopt;
    const int total = hours * 60 + minutes;
    return sign == '-' ? -total : total;
}

void AppendDateDigits(std::string& out, int value, int width) { out += Numbers::FormatIntPadded(value, width); }

}  // namespace

namespace PdfTextString {

char16_t FromPdfDocByte(uint8_t byte) {
    if (byte >= 0x18 && byte <= 0x1F) return kDocLow[byte - 0x18];
    if (byte >= 0x80 && byte <= 0xA0) return kDocHigh[byte - 0x80];
    return byte;
}

std::u16string DecodeBytes(const Bytes& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Text::Utf16BeDecode(bytes.data() + 2, bytes.size() - 2);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Text::Utf8Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
    std::u16string text;
    text.reserve(bytes.size());
    for (uint8_t b : bytes) text.push_back(FromPdfDocByte(b));
    return text;
}

std::u16string Decode(const PdfStr& value) { return DecodeBytes(value.GetBytes()); }

std::shared_ptr<PdfStr> Encode(std::u16string_view text) {
    bool literal = true;
    for (char16_t c : text)
        if (!PdfDocKeepsByte(c)) {
            literal = false;
            break;
        }
    if (literal) return std::make_shared<PdfStr>(Text::U16ToLow8(text), false);
    std::string digits = "FEFF";
    for (uint8_t b : Text::Utf16BeEncode(text)) digits += Numbers::FormatHex(b, 2);
    return std::make_shared<PdfStr>(std::move(digits), true);
}

std::optional<std::u16string> TextOf(PdfDocument& document, const PdfObjPtr& value) {
    if (auto str = As<PdfStr>(document.Resolve(value))) return Decode(*str);
    return std::nullopt;
}

}  // namespace PdfTextString

namespace PdfDateText {

std::optional<DateTime> Parse(std::string_view text) {
    std::optional<DateTime> digits = PdfDocument::ParsePdfDate(text);
    if (!digits) return std::nullopt;
    const std::optional<int> zone = DateZoneMinutes(text);
    if (!zone || *zone == 0) return digits;
    try {
        return digits->AddMinutes(-*zone);
    } catch (const std::exception&) {
        return digits;  // the moment lies outside years 1..9999: keep the digits
    }
}

std::string Format(const DateTime& value) {
    std::string out = "D:";
    AppendDateDigits(out, value.Year(), 4);
    AppendDateDigits(out, value.Month(), 2);
    AppendDateDigits(out, value.Day(), 2);
    AppendDateDigits(out, value.Hour(), 2);
    AppendDateDigits(out, value.Minute(), 2);
    AppendDateDigits(out, value.Second(), 2);
    if (value.Kind() == DateTimeKind::Utc) {
        out += 'Z';
        return out;
    }
    const int offset = DateTime::LocalOffsetMinutes(value);
    const int magnitude = offset < 0 ? -offset : offset;
    out += offset < 0 ? '-' : '+';
    AppendDateDigits(out, magnitude / 60, 2);
    out += '\'';
    AppendDateDigits(out, magnitude % 60, 2);
    out += '\'';
    return out;
}

}  // namespace PdfDateText

}  // namespace Vorn::Pagewright::Engine
