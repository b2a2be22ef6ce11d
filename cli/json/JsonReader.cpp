/*
 * Reads JSON text held in memory one token at a time, allowing no comments, no trailing commas and
 * a single top-level value. Each Read settles the bookkeeping left by the previous token, skips
 * white space and picks a Consume method from the previous token's type and the innermost open
 * frame. Frames hold the current member name or index of the open containers, and error paths are
 * built from them. A token's text stays a span into text_ and is converted only when a TryGet
 * method asks. Syntax faults throw JsonException, whereas the TryGet methods return false.
 */
#include "cli/json/JsonReader.h"

#include <charconv>
#include <cmath>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

std::u16string Ascii(std::string_view text) { return Text::Latin1ToU16(text); }

// A byte as messages show it: itself when printable ASCII, else "0xAB".
std::string Printable(uint8_t b) {
    // A single byte of a multi-byte UTF-8 character is shown in hex too, which keeps the text
    // plain ASCII for the Ascii call in FailAtByte.
    if (b >= 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
    return "0x" + Numbers::FormatHex(b, 2);
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A number may be followed by one of these or by the end of the text, which ConsumeNumber tests
// separately; so 12x is refused.
bool IsDelimiter(char c) { return IsJsonSpace(c) || c == ',' || c == '}' || c == ']'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        uint32_t cp;
        // n is the number of continuation bytes and cp starts with the payload bits of the lead
        // byte. C0 and C1 could only begin overlong forms, and F5 upward only values that are too
        // large, so they are refused with the stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07;
        else return false;
        // The character needs n + 1 bytes: E2 82 at the end leaves 2 bytes for n = 2 and fails
        // before the loop could read past the text.
        if (s.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            uint8_t c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // The lead byte alone does not settle these cases: E0 80 80 would spell U+0000 in three
        // bytes, and ED A0 80 would spell the surrogate D800. Two-byte forms need no test, since
        // C2 already starts at U+0080.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Needs four checked hex digits at the position, because a -1 from HexValue would be folded into
// the result unnoticed.
uint16_t Hex4(std::string_view s, size_t at) {
    uint16_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = static_cast<uint16_t>(v * 16 + HexValue(s[at + k]));
    return v;
}

// Decodes the bytes between the quotes of a validated string token. Strict:
// fails on invalid UTF-8 and on escapes that leave a lone surrogate. Lossy:
// U+FFFD for invalid UTF-8, lone surrogates kept.
bool DecodeString(std::string_view raw, bool escaped, bool strict, std::u16string& out) {
    out.clear();
    if (strict && !IsValidUtf8(raw)) return false;
    if (!escaped) {
        out = Text::Utf8Decode(raw);
        return true;
    }
    size_t i = 0;
    while (i < raw.size()) {
        // The run up to the next backslash is decoded in one call. A backslash byte never occurs
        // inside a multi-byte UTF-8 character, so the cut does not split one.
        size_t next = raw.find('\\', i);
        if (next == std::string_view::npos) next = raw.size();
        if (next > i) out += Text::Utf8Decode(raw.substr(i, next - i));
        i = next;
        if (i >= raw.size()) break;
        // The tokenizer checked every escape: a letter follows, and \u has
        // four hex digits.
        char e = raw[i + 1];
        i += 2;
        switch (e) {
            case 'b': out.push_back(u'\b'); continue;
            case 'f': out.push_back(u'\f'); continue;
            case 'n': out.push_back(u'\n'); continue;
            case 'r': out.push_back(u'\r'); continue;
            case 't': out.push_back(u'\t'); continue;
            case 'u': break;
            // The quote, the backslash and the slash stand for themselves.
            default: out.push_back(static_cast<char16_t>(e)); continue;
        }
        char16_t unit = Hex4(raw, i);
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') {
                char16_t low = Hex4(raw, i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.push_back(unit);
                    out.push_back(low);
                    i += 6;
                    continue;
                }
            }
            // In the lossy form the high unit is appended alone below, and whatever follows it is
            // decoded on its own in the next round.
            if (strict) return false;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (strict) return false;
        }
        out.push_back(unit);
    }
    return true;
}

// Member names that would make the path ambiguous are written ['name'].
bool NeedsBrackets(std::u16string_view name) {
    // The member "a b" is shown as $['a b'] and "ab" as $.ab; an empty name needs no brackets and
    // leaves a bare dot.
    for (char16_t c : name) {
        switch (c) {
            case u'.': case u' ': case u'\'': case u'/': case u'"': case u'[': case u']':
            case u'(': case u')': case u'\t': case u'\n': case u'\r': case u'\f': case u'\b':
            case u'\\': case 0x0085: case 0x2028: case 0x2029: return true;
            default: break;
        }
    }
    return false;
}

// Judges the spelling, not the value: 1.0 and 1e2 do not count as integers although both are
// whole.
bool IsIntegerForm(std::string_view s) { return s.find_first_of(".eE") == std::string_view::npos; }

// Reads exactly count digits, no sign or space allowed, and sets out only on success. The callers
// ask for at most four digits, so the sum cannot overflow.
bool ParseDigits(std::u16string_view s, size_t at, size_t count, int& out) {
    if (at + count > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
        char16_t c = s[at + k];
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

}  // namespace

JsonReader::JsonReader(std::string utf8) : text_(std::move(utf8)) {}

// Converting to UTF-8 lets both constructors share one tokenizer; offsets and reported columns
// therefore count bytes, not characters.
JsonReader::JsonReader(std::u16string_view text) : text_(Text::Utf8Encode(text)) {}

// ---------------------------------------------------------------------------
// Errors

std::u16string JsonReader::Path() const {
    // While a path is pinned it wins over the live frames, so an error raised after the reader has
    // moved on still names the place where the pin was set.
    if (pinnedPath_) return *pinnedPath_;
    std::u16string path = u"$";
    // Goes from the outermost container inward: in {"a":{"b": the two frames give $.a.b. An object
    // frame with no current name adds nothing.
    for (const Frame& f : frames_) {
        if (!f.isObject) {
            path += u'[';
            path += Ascii(Numbers::FormatInt(f.index));
            path += u']';
        } else if (f.hasName) {
            std::u16string name;
            DecodeString(std::string_view(text_).substr(f.nameStart, f.nameLength), f.nameEscaped,
                         false, name);
            if (NeedsBrackets(name)) {
                path += u"['";
                path += name;
                path += u"']";
            } else {
                path += u'.';
                path += name;
            }
        }
    }
    return path;
}

std::u16string JsonReader::PositionSuffix() const {
    return u" Path: " + Path() + u" | LineNumber: " + Ascii(Numbers::FormatInt(line_)) +
           u" | BytePositionInLine: " + Ascii(Numbers::FormatInt(BytePositionInLine())) + u".";
}

void JsonReader::ThrowCannotConvert(std::string_view typeName) const {
    ThrowWithPosition(u"The JSON value could not be converted to " + Text::Utf8Decode(typeName) +
                      u".");
}

void JsonReader::ThrowWithPosition(std::u16string message) const {
    throw JsonException(message + PositionSuffix());
}

void JsonReader::Fail(size_t offset, std::u16string message) const {
    // Faults are found on the current line: white space that ends a line
    // moves lineStart_ before anything after it is examined.
    int64_t column = offset >= lineStart_ ? static_cast<int64_t>(offset - lineStart_) : 0;
    throw JsonException(message + u" Path: " + Path() + u" | LineNumber: " +
                        Ascii(Numbers::FormatInt(line_)) + u" | BytePositionInLine: " +
                        Ascii(Numbers::FormatInt(column)) + u".");
}

// The offset must lie inside the text, because the byte there is quoted; at the end of the input
// callers use Fail instead.
void JsonReader::FailAtByte(size_t offset, std::string_view before, std::string_view after) const {
    std::string text(before);
    text += '\'';
    text += Printable(static_cast<uint8_t>(text_[offset]));
    text += '\'';
    text += after;
    Fail(offset, Ascii(text));
}

// Only the outermost pin owns the path. A nested one finds it already set, leaves it alone and
// does not clear it when destroyed.
JsonReader::PathPin::PathPin(JsonReader& reader) : reader_(reader), owner_(!reader.pinnedPath_) {
    if (owner_) reader_.pinnedPath_ = reader_.Path();
}

JsonReader::PathPin::~PathPin() {
    if (owner_) reader_.pinnedPath_.reset();
}

// ---------------------------------------------------------------------------
// Tokens

void JsonReader::ApplyPending() {
    // Finishing a value is put off until the next Read, so that while its token is current the
    // path still names it. In an object the name is then dropped; in an array the index moves on.
    if (pendingComplete_) {
        pendingComplete_ = false;
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.isObject) f.hasName = false;
            else ++f.index;
        }
    }
    // A container's frame opens only when the reader moves past its start token, so an error about
    // the container as a whole carries its own path and not that of a member.
    if (pendingPush_) {
        pendingPush_ = false;
        Frame f;
        f.isObject = pendingPushObject_;
        frames_.push_back(f);
    }
}

void JsonReader::SkipWhiteSpace() {
    while (pos_ < text_.size() && IsJsonSpace(text_[pos_])) {
        // Only a line feed starts a new line; a carriage return is plain white space, so a CR LF
        // pair counts once.
        if (text_[pos_] == '\n') {
            ++line_;
            lineStart_ = pos_ + 1;
        }
        ++pos_;
    }
}

bool JsonReader::AtEnd() {
    if (token_ == JsonTokenType::None)
        Fail(pos_, u"The input does not contain any JSON tokens. Expected the input to start with a "
                   u"valid JSON token, while isFinalBlock is true.");
    // Pending work has been applied by now, so even a lone { has its frame on the stack and is
    // refused here.
    if (!frames_.empty())
        Fail(pos_, u"Expected depth to be zero at the end of the JSON payload. There is an open JSON "
                   u"object or array that should be closed.");
    ended_ = true;
    return false;
}

bool JsonReader::Read() {
    if (ended_) return false;
    ApplyPending();
    SkipWhiteSpace();
    if (pos_ >= text_.size()) return AtEnd();
    char c = text_[pos_];
    // The previous token decides what may follow. After a property name the colon has already been
    // consumed, so a value comes next, just as at the start of the text.
    switch (token_) {
        case JsonTokenType::None:
        case JsonTokenType::PropertyName:
            ConsumeValue(c);
            return true;
        // A closing bracket right after the opening one is accepted here, which is how {} and []
        // pass; after a comma it is an error.
        case JsonTokenType::StartObject:
            if (c == '}') ConsumeEnd(true);
            else if (c == '"') ConsumeString(JsonTokenType::PropertyName);
            else FailAtByte(pos_, "", " is an invalid start of a property name. Expected a '\"'.");
            return true;
        case JsonTokenType::StartArray:
            if (c == ']') ConsumeEnd(false);
            else ConsumeValue(c);
            return true;
        default: break;
    }
    // After a complete value.
    if (frames_.empty()) FailAtByte(pos_, "", " is invalid after a single JSON value. Expected end of data.");
    // A frame is certain to be open past the check above, and its kind decides which bracket may
    // close it and whether a name or a value follows a comma.
    bool inObject = frames_.back().isObject;
    if (c == '}' || c == ']') {
        if ((c == '}') != inObject) FailAtByte(pos_, "", " is invalid without a matching open.");
        ConsumeEnd(inObject);
        return true;
    }
    if (c != ',') FailAtByte(pos_, "", " is invalid after a value. Expected either ',', '}', or ']'.");
    ++pos_;
    SkipWhiteSpace();
    if (pos_ >= text_.size())
        Fail(pos_, u"Expected start of a property name or value, but instead reached end of data.");
    c = text_[pos_];
    if (inObject) {
        if (c == '}')
            Fail(pos_, u"The JSON object contains a trailing comma at the end which is not supported "
                       u"in this mode. Change the reader options.");
        if (c != '"') FailAtByte(pos_, "", " is an invalid start of a property name. Expected a '\"'.");
        ConsumeString(JsonTokenType::PropertyName);
    } else {
        if (c == ']')
            Fail(pos_, u"The JSON array contains a trailing comma at the end which is not supported in "
                       u"this mode. Change the reader options.");
        ConsumeValue(c);
    }
    return true;
}

void JsonReader::ConsumeValue(char c) {
    switch (c) {
        case '{': ConsumeStart(true); return;
        case '[': ConsumeStart(false); return;
        case '"': ConsumeString(JsonTokenType::String); return;
        case 't': ConsumeLiteral("true", JsonTokenType::True); return;
        case 'f': ConsumeLiteral("false", JsonTokenType::False); return;
        case 'n': ConsumeLiteral("null", JsonTokenType::Null); return;
        default: break;
    }
    // Forms such as +1 and .5 are not JSON numbers and fall through to the error.
    if (c == '-' || IsDigit(c)) {
        ConsumeNumber();
        return;
    }
    FailAtByte(pos_, "", " is an invalid start of a value.");
}

void JsonReader::ConsumeStart(bool isObject) {
    // The new frame is not on the stack yet, so kMaxDepth nested containers pass and the next one
    // is refused.
    if (frames_.size() >= static_cast<size_t>(kMaxDepth))
        Fail(pos_, Ascii("The maximum configured depth of " + Numbers::FormatInt(kMaxDepth) +
                         " has been exceeded. Cannot read next JSON " +
                         (isObject ? "object." : "array.")));
    ++pos_;
    token_ = isObject ? JsonTokenType::StartObject : JsonTokenType::StartArray;
    pendingPush_ = true;
    pendingPushObject_ = isObject;
}

void JsonReader::ConsumeEnd(bool isObject) {
    ++pos_;
    // The frame is removed at once, so the pending completion applies to the enclosing frame, for
    // which the whole container is one finished value.
    frames_.pop_back();
    token_ = isObject ? JsonTokenType::EndObject : JsonTokenType::EndArray;
    pendingComplete_ = true;
}

void JsonReader::ConsumeLiteral(std::string_view literal, JsonTokenType type) {
    // n counts the matching characters. For trux it is 3 and the message quotes trux, including
    // the wrong character; for text that ends after tr it quotes only tr.
    size_t n = 0;
    while (n < literal.size() && pos_ + n < text_.size() && text_[pos_ + n] == literal[n]) ++n;
    if (n < literal.size()) {
        size_t shown = pos_ + n < text_.size() ? n + 1 : n;
        Fail(pos_ + n, u"'" + Text::Utf8Decode(std::string_view(text_).substr(pos_, shown)) +
                           u"' is an invalid JSON literal. Expected the literal '" + Ascii(literal) +
                           u"'.");
    }
    valueStart_ = pos_;
    valueLength_ = literal.size();
    // What follows the literal is not examined here; in truex the x is reported by the next Read.
    pos_ += literal.size();
    token_ = type;
    pendingComplete_ = true;
}

void JsonReader::ConsumeNumber() {
    // Checks the form only and leaves conversion to the TryGet methods. The reader's state is not
    // changed until the whole number has passed.
    const size_t start = pos_;
    size_t i = pos_;
    const size_t end = text_.size();
    auto needDigit = [&](const char* after) {
        if (i >= end) Fail(i, u"Expected a digit ('0'-'9'), but instead reached end of data.");
        if (!IsDigit(text_[i]))
            FailAtByte(i, "", std::string(" is invalid within a number, immediately after ") + after +
                                  ". Expected a digit ('0'-'9').");
    };
    // ConsumeValue enters with a minus or a digit, so once this step is done the integer part is
    // sure to begin with a digit.
    if (text_[i] == '-') {
        ++i;
        needDigit("a sign character ('+' or '-')");
    }
    // A leading zero must be the whole integer part: 0, -0 and 0.5 pass, 01 does not.
    if (text_[i] == '0') {
        ++i;
        if (i < end && IsDigit(text_[i])) FailAtByte(i, "Invalid leading zero before ", ".");
    } else {
        while (i < end && IsDigit(text_[i])) ++i;
    }
    if (i < end && text_[i] == '.') {
        ++i;
        needDigit("a decimal point ('.')");
        while (i < end && IsDigit(text_[i])) ++i;
    }
    if (i < end && (text_[i] == 'e' || text_[i] == 'E')) {
        ++i;
        // The sign of the exponent is optional but a digit is not: 1e5 and 1e-5 pass, 1e and 1e+
        // fail.
        if (i < end && (text_[i] == '+' || text_[i] == '-')) ++i;
        needDigit("a sign character ('+' or '-')");
        while (i < end && IsDigit(text_[i])) ++i;
    }
    if (i < end && !IsDelimiter(text_[i]))
        FailAtByte(i, "", " is an invalid end of a number. Expected a delimiter.");
    valueStart_ = start;
    valueLength_ = i - start;
    pos_ = i;
    token_ = JsonTokenType::Number;
    pendingComplete_ = true;
}

void JsonReader::ConsumeString(JsonTokenType type) {
    size_t i = pos_ + 1;
    const size_t end = text_.size();
    // Remembered with the token so that DecodeString can decode a string without backslashes in a
    // single call.
    bool escaped = false;
    for (;;) {
        if (i >= end) Fail(i, u"Expected end of string, but instead reached end of data.");
        uint8_t b = static_cast<uint8_t>(text_[i]);
        // An escaped quote does not end the string here, because the escape branch below steps
        // past it together with its backslash.
        if (b == '"') break;
        // Refusing raw control characters also means that no string contains a line break, so
        // line_ and lineStart_ need no update in this loop.
        if (b < 0x20)
            FailAtByte(i, "", " is invalid within a JSON string. The string should be correctly escaped.");
        if (b != '\\') {
            ++i;
            continue;
        }
        escaped = true;
        if (++i >= end) Fail(i, u"Expected end of string, but instead reached end of data.");
        char e = text_[i];
        if (e == 'u') {
            for (int k = 1; k <= 4; ++k) {
                if (i + k >= end) Fail(i + k, u"Expected end of string, but instead reached end of data.");
                if (HexValue(text_[i + k]) < 0)
                    FailAtByte(i + k, "", " is not a hex digit following '\\u' within a JSON string. The "
                                          "string should be correctly escaped.");
            }
            // i stands on the u, so five steps pass it and its four digits.
            i += 5;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                   e == 't') {
            ++i;
        } else {
            FailAtByte(i, "", " is an invalid escapable character within a JSON string. The string "
                              "should be correctly escaped.");
        }
    }
    // The span leaves out both quotes: for "ab" starting at offset 0, valueStart_ is 1, the length
    // is 2 and pos_ becomes 4.
    valueStart_ = pos_ + 1;
    valueLength_ = i - valueStart_;
    valueEscaped_ = escaped;
    pos_ = i + 1;
    if (type == JsonTokenType::PropertyName) {
        // The colon is consumed together with the name. A member is complete only with its value,
        // so pendingComplete_ is not set on this branch.
        SkipWhiteSpace();
        if (pos_ >= end) Fail(pos_, u"Expected a value, but instead reached end of data.");
        if (text_[pos_] != ':')
            FailAtByte(pos_, "", " is invalid after a property name. Expected a ':'.");
        ++pos_;
        // Names are read only inside an object whose frame ApplyPending has already pushed, so
        // back() exists. The frame keeps offsets into text_, and the name is decoded only if a
        // path is needed.
        Frame& f = frames_.back();
        f.hasName = true;
        f.nameStart = valueStart_;
        f.nameLength = valueLength_;
        f.nameEscaped = escaped;
    } else {
        pendingComplete_ = true;
    }
    token_ = type;
}

void JsonReader::Skip() {
    // From a name this skips the member's value, from a start token the rest of that container; on
    // a scalar nothing moves. The reader is left on the value's last token, not past it.
    if (token_ == JsonTokenType::PropertyName) Read();
    if (token_ != JsonTokenType::StartObject && token_ != JsonTokenType::StartArray) return;
    // The start token's frame is not pushed yet and the matching end token's is already popped, so
    // the two agree in depth, while the end of a nested container lies deeper.
    const int depth = CurrentDepth();
    for (;;) {
        if (!Read()) return;
        bool isEnd = token_ == JsonTokenType::EndObject || token_ == JsonTokenType::EndArray;
        if (isEnd && CurrentDepth() == depth) return;
    }
}

// ---------------------------------------------------------------------------
// Values

std::string_view JsonReader::ValueSpan() const {
    // For strings and names this is the text between the quotes with its escapes still in place.
    // Start and end tokens do not set it, so it then still covers an earlier token.
    return std::string_view(text_).substr(valueStart_, valueLength_);
}

bool JsonReader::TryGetString(std::u16string& out) const {
    if (token_ != JsonTokenType::String && token_ != JsonTokenType::PropertyName) return false;
    // Decodes strictly, so bad UTF-8 or a lone surrogate gives false and out may hold only part of
    // the text. Path decodes the lossy way instead, so that an error can still be reported.
    return DecodeString(ValueSpan(), valueEscaped_, true, out);
}

bool JsonReader::TryGetInt64(int64_t& out) const {
    if (token_ != JsonTokenType::Number || !IsIntegerForm(ValueSpan())) return false;
    return Numbers::TryParseInt64(ValueSpan(), out);
}

bool JsonReader::TryGetInt32(int32_t& out) const {
    if (token_ != JsonTokenType::Number || !IsIntegerForm(ValueSpan())) return false;
    // The range is narrower than in TryGetInt64: 3000000000 is refused here and accepted there.
    return Numbers::TryParseInt32(ValueSpan(), out);
}

bool JsonReader::TryGetDouble(double& out) const {
    if (token_ != JsonTokenType::Number) return false;
    double v = Numbers::ParseDouble(ValueSpan());
    // A number can be well formed and still have no finite double; it is refused and out keeps its
    // earlier content.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

bool JsonReader::TryGetSingle(float& out) const {
    if (token_ != JsonTokenType::Number) return false;
    std::string_view s = ValueSpan();
    float v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is refused; underflow reads as zero of the same sign.
        double d = Numbers::ParseDouble(s);
        // from_chars reports one error code for both directions, so the size of the double tells
        // them apart: 1e60 lies above 1 and 1e-60 below it.
        if (std::fabs(d) > 1) return false;
        v = std::signbit(d) ? -0.0f : 0.0f;
    } else if (r.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------------------
// Dates and Base64

std::optional<DateTime> JsonReader::ParseDate(std::u16string_view s) {
    int year, month, day;
    // The length test comes first because it protects the direct reads of s[4] and s[7].
    if (s.size() < 10 || !ParseDigits(s, 0, 4, year) || s[4] != u'-' || !ParseDigits(s, 5, 2, month) ||
        s[7] != u'-' || !ParseDigits(s, 8, 2, day))
        return std::nullopt;
    if (s.size() == 10) return DateTime::TryCreate(year, month, day);
    int hour, minute, second = 0;
    // Minutes are required once there is a T, while seconds may be missing and stay 0. The test
    // for 16 characters has to come before s[13] is read.
    if (s[10] != u'T' || !ParseDigits(s, 11, 2, hour) || s.size() < 16 || s[13] != u':' ||
        !ParseDigits(s, 14, 2, minute))
        return std::nullopt;
    size_t i = 16;
    int64_t fraction = 0;
    if (i < s.size() && s[i] == u':') {
        if (!ParseDigits(s, i + 1, 2, second)) return std::nullopt;
        i += 3;
        if (i < s.size() && s[i] == u'.') {
            size_t digits = 0;
            for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits) {
                // The fraction is gathered in ticks, seven digits to the second. Further digits,
                // up to 16 in all, are accepted but dropped, so .12345678 gives 1234567.
                if (digits < 7) fraction = fraction * 10 + (s[i] - u'0');
            }
            if (digits == 0 || digits > 16) return std::nullopt;
            // Short fractions are scaled up: .5 starts as 5 and becomes 5000000 ticks, half a
            // second.
            for (size_t k = digits; k < 7; ++k) fraction *= 10;
        }
    }
    DateTimeKind kind = DateTimeKind::Unspecified;
    int offsetMinutes = 0;
    bool hasOffset = false;
    if (i < s.size() && s[i] == u'Z') {
        kind = DateTimeKind::Utc;
        ++i;
    } else if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        int oh, om;
        if (!ParseDigits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != u':' ||
            !ParseDigits(s, i + 4, 2, om) || om > 59)
            return std::nullopt;
        // +05:30 gives 330 minutes. Offsets up to 14:00 are accepted in either direction, so the
        // limit is tested before the sign is applied.
        offsetMinutes = oh * 60 + om;
        if (offsetMinutes > 14 * 60) return std::nullopt;
        if (s[i] == u'-') offsetMinutes = -offsetMinutes;
        hasOffset = true;
        i += 6;
    }
    // The text must be used up, so anything after the time or the offset makes it no date.
    if (i != s.size()) return std::nullopt;
    auto clock = DateTime::TryCreate(year, month, day, hour, minute, second, 0, kind);
    if (!clock) return std::nullopt;
    // A whole second plus at most 9,999,999 ticks stays within the range.
    DateTime value(clock->Ticks() + fraction, kind);
    // A text ending in Z keeps the kind Utc, and one with neither Z nor offset stays Unspecified;
    // neither is converted.
    if (!hasOffset) return value;
    // Subtracting the offset gives UTC: 12:00+02:00 becomes 10:00. The range is checked on the
    // plain tick count, before a DateTime is built from it and turned into local time.
    int64_t utc = value.Ticks() - offsetMinutes * DateTime::TicksPerMinute;
    if (utc < DateTime::MinTicks || utc > DateTime::MaxTicks) return std::nullopt;
    return DateTime(utc, DateTimeKind::Utc).ToLocalTime();
}

std::optional<Bytes> JsonReader::DecodeBase64(std::u16string_view s) {
    auto value = [](char16_t c) -> int {
        if (c >= u'A' && c <= u'Z') return c - u'A';
        if (c >= u'a' && c <= u'z') return c - u'a' + 26;
        if (c >= u'0' && c <= u'9') return c - u'0' + 52;
        if (c == u'+') return 62;
        if (c == u'/') return 63;
        return -1;
    };
    // Padding is mandatory, so the length must be a multiple of four. Empty text passes and gives
    // empty bytes.
    if (s.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(s.size() / 4 * 3);
    for (size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        int pad = 0;
        // Padding is recognised only at the end of the last group. An = anywhere else reaches the
        // lookup, which gives -1, and the text is refused.
        if (last && s[i + 3] == u'=') pad = s[i + 2] == u'=' ? 2 : 1;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int d = k < 4 - static_cast<size_t>(pad) ? value(s[i + k]) : 0;
            if (d < 0) return std::nullopt;
            // Four six-bit values make 24 bits. For TQ== they are 19, 16, 0 and 0, so v is
            // 0x4D0000 and, with two pads, only the byte 0x4D is written.
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

}  // namespace Vorn::Pagewright::Cli
