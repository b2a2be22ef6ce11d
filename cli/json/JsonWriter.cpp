/*
 * Builds JSON text call by call in out_, or in check mode follows the same calls without producing
 * text. Names and values pass through BeforeValue, which hands a full buffer to the sink, writes a
 * due comma and clears needComma_. Finishing a value or closing a container sets the flag again,
 * so one flag serves all nesting levels. The writer counts depth but does not record which kind of
 * container is open, so callers must pair and order the calls themselves.
 */
#include "cli/json/JsonWriter.h"

#include <array>
#include <cmath>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnitEscape(std::string& out, char16_t unit) {
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 0xF]);
    out.push_back(kHex[(unit >> 8) & 0xF]);
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Printable ASCII written as itself (the escaped characters excluded).
// Printable ASCII but for the marks that are always escaped.
constexpr std::array<bool, 128> kPlainAscii = [] {
    std::array<bool, 128> plain{};
    for (int c = 0x20; c <= 0x7E; ++c) plain[static_cast<size_t>(c)] = true;
    // The switch in AppendEscapedUnits must have a case for each mark excluded here; without one
    // the mark would still be written as itself.
    for (char c : {'\\', '"', '&', '\'', '+', '<', '>', '`'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

// The range test must come first, as larger units would index past the table.
bool IsPlainAscii(char16_t c) { return c < 128 && kPlainAscii[c]; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void ThrowNonFinite() {
    throw ArgumentException(
        "Number values that are not finite, such as NaN and infinity, cannot be written as valid "
        "JSON.");
}

// The escaped form of the text without quotes. A high surrogate waiting from
// the text before (pendingHigh) pairs with a low one at the start; unless the
// text is the last, a high surrogate at its end waits in pendingHigh.
void AppendEscapedUnits(std::string& out, std::u16string_view text, char16_t& pendingHigh, bool last) {
    size_t i = 0;
    if (pendingHigh) {
        if (!text.empty() && IsLow(text[0])) {
            AppendUnitEscape(out, pendingHigh);
            AppendUnitEscape(out, text[0]);
            i = 1;
        } else if (!text.empty() || last) {
            // The waiting half has no partner, so U+FFFD replaces it. The index stays 0, and the
            // loop below still handles the first unit of this text.
            AppendUnitEscape(out, 0xFFFD);
        }
        // An empty part that is not the last settles nothing, so the half goes on waiting.
        if (!text.empty() || last) pendingHigh = 0;
    }
    for (; i < text.size(); ++i) {
        // A run of printable ASCII that needs no escape is copied in one go.
        size_t end = i;
        while (end < text.size() && IsPlainAscii(text[end])) ++end;
        if (end > i) {
            const size_t at = out.size();
            out.resize(at + (end - i));
            // Narrowing loses nothing, because the run holds only units below 128.
            for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
            i = end;
            if (i == text.size()) break;
        }
        char16_t c = text[i];
        switch (c) {
            // Each continue belongs to the for loop, so it skips the tests below and steps to the
            // next unit.
            case u'\\': out += "\\\\"; continue;
            case u'\b': out += "\\b"; continue;
            case u'\f': out += "\\f"; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            case u'"':
            case u'&':
            case u'\'':
            case u'+':
            case u'<':
            case u'>':
            case u'`': AppendUnitEscape(out, c); continue;
            default: break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUnitEscape(out, c);
            // The increment consumes the low half too; otherwise the next round would see it as
            // unpaired.
            AppendUnitEscape(out, text[++i]);
        } else if (IsHigh(c) && i + 1 == text.size() && !last) {
            pendingHigh = c;
        } else if (IsHigh(c) || IsLow(c)) {
            AppendUnitEscape(out, 0xFFFD);
        } else {
            AppendUnitEscape(out, c);
        }
    }
}

// The escaped form of text one byte per character (Latin-1), with quotes:
// plain characters are copied, the rest go through the one escaping rule.
void AppendEscapedNarrow(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        // Runs that need no escape go in one append; a byte is never a surrogate.
        size_t end = i;
        while (end < text.size() && IsPlainAscii(static_cast<unsigned char>(text[end]))) ++end;
        out.append(text.data() + i, end - i);
        if (end == text.size()) break;
        // The cast goes through unsigned char because char may be signed: byte 0xE9 would
        // otherwise widen to 0xFFE9.
        const char16_t unit = static_cast<unsigned char>(text[end]);
        char16_t pendingHigh = 0;
        AppendEscapedUnits(out, std::u16string_view(&unit, 1), pendingHigh, true);
        i = end + 1;
    }
    out.push_back('"');
}

}  // namespace

void JsonWriter::AppendEscaped(std::string& out, std::u16string_view text) {
    // Room for the quotes and for text without escapes; each escape makes the string grow beyond
    // it.
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    char16_t pendingHigh = 0;
    AppendEscapedUnits(out, text, pendingHigh, true);
    out.push_back('"');
}

std::string JsonWriter::FormatDouble(double value) {
    if (!std::isfinite(value)) ThrowNonFinite();
    // 17 significant digits are enough to tell any two doubles apart.
    return Numbers::FormatShortest(value, 17);
}

// Floats keep their own path with 9 digits: widened to double, 0.1f would come out as
// 0.10000000149011612.
std::string JsonWriter::FormatFloat(float value) {
    if (!std::isfinite(value)) ThrowNonFinite();
    return Numbers::FormatShortest(value, 9);
}

std::string JsonWriter::EncodeBase64(const Bytes& data) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: 4D 61 6E gives 19, 22, 5, 46,
        // which is "TWFu".
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = data.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits and padding fills the group: 4D gives "TQ==", 4D 61
        // gives "TWE=".
        uint32_t v = uint32_t(data[i]) << 16;
        if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string JsonWriter::FormatDate(const DateTime& value) {
    int year, month, day;
    value.GetDate(year, month, day);
    std::string out = Numbers::FormatIntPadded(year, 4);
    out += '-';
    out += Numbers::FormatIntPadded(month, 2);
    out += '-';
    out += Numbers::FormatIntPadded(day, 2);
    out += 'T';
    out += Numbers::FormatIntPadded(value.Hour(), 2);
    out += ':';
    out += Numbers::FormatIntPadded(value.Minute(), 2);
    out += ':';
    out += Numbers::FormatIntPadded(value.Second(), 2);
    if (int64_t fraction = value.SubsecondTicks()) {
        // Padding to seven digits keeps the leading zeros: 500000 ticks become "0500000", then
        // "05". The value is not zero, so a digit always remains.
        std::string digits = Numbers::FormatIntPadded(fraction, 7);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += '.';
        out += digits;
    }
    switch (value.Kind()) {
        case DateTimeKind::Utc: out += 'Z'; break;
        case DateTimeKind::Local: {
            int minutes = DateTime::LocalOffsetMinutes(value);
            out += minutes < 0 ? '-' : '+';
            // The sign is already written, and division and remainder would each carry it again:
            // -330 has to give "-05:30".
            if (minutes < 0) minutes = -minutes;
            out += Numbers::FormatIntPadded(minutes / 60, 2);
            out += ':';
            out += Numbers::FormatIntPadded(minutes % 60, 2);
            break;
        }
        case DateTimeKind::Unspecified: break;
    }
    return out;
}

void JsonWriter::Spill() {
    if (!sink_ || out_.size() < chunkSize_) return;
    // The sink gets a view of out_, which is cleared next, so it must use or copy the text before
    // it returns. The piece is the whole buffer and can exceed chunkSize_.
    sink_(out_);
    out_.clear();
}

void JsonWriter::BeforeValue() {
    if (check_) {
        needComma_ = false;
        return;
    }
    Spill();
    // Written after the spill, so the comma opens the next piece.
    if (needComma_) out_.push_back(',');
    needComma_ = false;
}

void JsonWriter::Open(char c) {
    // Tested before any change and in check mode too: with 64 containers open, the next one raises
    // and leaves text and depth as they were.
    if (depth_ >= kMaxDepth)
        throw JsonException("The maximum nesting depth of 64 was exceeded while writing JSON.");
    BeforeValue();
    if (!check_) out_.push_back(c);
    ++depth_;
}

void JsonWriter::Close(char c) {
    if (!check_) out_.push_back(c);
    if (depth_ > 0) --depth_;
    // The closed container is itself a finished value, so whatever follows it at the outer level
    // needs a comma.
    needComma_ = true;
}

void JsonWriter::StartObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::StartArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

// Leaves needComma_ false, so the value after the colon gets no comma.
void JsonWriter::PropertyName(std::u16string_view name) {
    BeforeValue();
    if (check_) return;
    AppendEscaped(out_, name);
    out_.push_back(':');
}

void JsonWriter::PropertyName(std::string_view asciiName) {
    BeforeValue();
    if (check_) return;
    AppendEscapedNarrow(out_, asciiName);
    out_.push_back(':');
}

void JsonWriter::Null() { RawValue("null"); }
void JsonWriter::Bool(bool value) { RawValue(value ? "true" : "false"); }

void JsonWriter::Int(int64_t value) {
    BeforeValue();
    if (!check_) Numbers::AppendInt(out_, value);
    needComma_ = true;
}

void JsonWriter::Double(double value) {
    // Checks finiteness without formatting; the empty RawValue only keeps the comma state in step.
    if (check_) {
        if (!std::isfinite(value)) ThrowNonFinite();
        return RawValue({});
    }
    RawValue(FormatDouble(value));
}

void JsonWriter::Float(float value) {
    if (check_) {
        if (!std::isfinite(value)) ThrowNonFinite();
        return RawValue({});
    }
    RawValue(FormatFloat(value));
}

void JsonWriter::String(std::u16string_view text) {
    BeforeValue();
    if (!check_) AppendEscaped(out_, text);
    needComma_ = true;
}

// Bytes are taken as Latin-1, not UTF-8, so text beyond ASCII belongs in String.
void JsonWriter::AsciiString(std::string_view text) {
    BeforeValue();
    if (!check_) AppendEscapedNarrow(out_, text);
    needComma_ = true;
}

// Until EndString only StringPart may follow, as other calls would write into the open string.
void JsonWriter::BeginString() {
    BeforeValue();
    pendingHigh_ = 0;
    if (!check_) out_.push_back('"');
}

void JsonWriter::StringPart(std::u16string_view text) {
    if (check_) return;
    // Spilling inside a string is possible because a waiting high surrogate lives in pendingHigh_,
    // not in out_.
    Spill();
    AppendEscapedUnits(out_, text, pendingHigh_, false);
}

void JsonWriter::EndString() {
    if (!check_) {
        AppendEscapedUnits(out_, {}, pendingHigh_, true);
        out_.push_back('"');
    }
    needComma_ = true;
}

void JsonWriter::Base64(const Bytes& data) {
    BeforeValue();
    if (check_) {
        needComma_ = true;
        return;
    }
    out_.push_back('"');
    out_ += EncodeBase64(data);
    out_.push_back('"');
    needComma_ = true;
}

void JsonWriter::Date(const DateTime& value) {
    // Formatted before the mode is looked at, so anything FormatDate raises is raised in check
    // mode as well.
    std::string text = FormatDate(value);
    BeforeValue();
    if (check_) {
        needComma_ = true;
        return;
    }
    out_.push_back('"');
    out_ += text;
    out_.push_back('"');
    needComma_ = true;
}

void JsonWriter::RawValue(std::string_view jsonText) {
    BeforeValue();
    if (!check_) out_.append(jsonText);
    needComma_ = true;
}

}  // namespace Vorn::Pagewright::Cli
