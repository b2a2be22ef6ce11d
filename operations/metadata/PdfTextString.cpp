/*
 * Turns text and dates into the string forms that Info values use, and reads such strings back.
 * Encode tests every character with PdfDocKeepsByte and picks one form for the whole string, while
 * TextOf resolves a value first and leaves the decoding to PdfStr. Format builds its date from
 * fixed-width digit groups and shares no state with the text functions.
 */
#include "operations/metadata/PdfTextString.h"

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Characters that a reader of a literal string gives back unchanged: those
// PDFDocEncoding maps to themselves, apart from the undefined 7F, 9F and AD,
// which readers treat differently.
bool PdfDocKeepsByte(char16_t c) {
    // The range test comes first so that the cast below cannot cut a wider character down to a
    // byte that happens to match.
    if (c > 0xFF || c == 0x7F || c == 0x9F || c == 0xAD) return false;
    return PdfStr::PdfDocChar(static_cast<uint8_t>(c)) == c;
}

void AppendDateDigits(std::string& out, int value, int width) { out += Numbers::FormatIntPadded(value, width); }

}  // namespace

namespace PdfTextString {

std::shared_ptr<PdfStr> Encode(std::u16string_view text) {
    bool literal = true;
    for (char16_t c : text)
        if (!PdfDocKeepsByte(c)) {
            literal = false;
            break;
        }
    // Empty text also ends up here, as an empty literal.
    if (literal) return std::make_shared<PdfStr>(Text::U16ToLow8(text), false);
    std::string digits = "FEFF";
    for (uint8_t b : Text::Utf16BeEncode(text)) digits += Numbers::FormatHex(b, 2);
    return std::make_shared<PdfStr>(std::move(digits), true);
}

std::optional<std::u16string> TextOf(PdfDocument& document, const PdfObjPtr& value) {
    if (auto str = As<PdfStr>(document.Resolve(value))) return str->GetText();
    return std::nullopt;
}

}  // namespace PdfTextString

namespace PdfDateText {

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
    // The sign is split off before dividing, so neither part comes out negative: -210 minutes
    // gives 210, then 3 and 30, written -03'30'.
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
