#include "core/syntax/PdfTokenizer.h"

#include <cstring>
#include <limits>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsOctal(uint8_t c) { return c >= '0' && c <= '7'; }

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

int32_t PdfTokenizer::Length() const {
    constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(Data.size() < kMax ? Data.size() : kMax);
}

void PdfTokenizer::SkipWhitespaceAndComments() {
    const int32_t end = Length();
    if (Position < 0) return;
    while (Position < end) {
        uint8_t c = Data[Position];
        if (IsWhitespace(c)) {
            ++Position;
        } else if (c == '%') {
            ++Position;
            while (Position < end && Data[Position] != '\r' && Data[Position] != '\n') ++Position;
        } else {
            break;
        }
    }
}

PdfToken PdfTokenizer::NextToken() {
    PdfToken token = ReadToken();
    if (Window && Position >= Length()) ReachedEnd = true;
    return token;
}

// Inlined into NextToken, its one caller.
[[gnu::always_inline]] inline PdfToken PdfTokenizer::ReadToken() {
    SkipWhitespaceAndComments();
    const int32_t end = Length();
    PdfToken token;
    token.Position = Position;
    if (Position < 0 || Position >= end) {
        token.Type = PdfTokenType::Eof;
        return token;
    }
    uint8_t c = Data[Position];
    switch (c) {
        case '(':
            ReadLiteralString(token, end);
            return token;
        case '/':
            ReadName(token, end);
            return token;
        case '<':
            if (Position + 1 < end && Data[Position + 1] == '<') {
                token.Type = PdfTokenType::DictStart;
                token.Value = "<<";
                Position += 2;
            } else {
                ReadHexString(token, end);
            }
            return token;
        case '>':
            if (Position + 1 < end && Data[Position + 1] == '>') {
                token.Type = PdfTokenType::DictEnd;
                token.Value = ">>";
                Position += 2;
            } else {
                token.Type = PdfTokenType::Keyword;
                token.Value = ">";
                Position += 1;
            }
            return token;
        case '[':
            token.Type = PdfTokenType::ArrayStart;
            token.Value = "[";
            Position += 1;
            return token;
        case ']':
            token.Type = PdfTokenType::ArrayEnd;
            token.Value = "]";
            Position += 1;
            return token;
        default:
            break;
    }
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))
        ReadNumber(token, end);
    else
        ReadKeyword(token, end);
    return token;
}

void PdfTokenizer::ReadLiteralString(PdfToken& token, int32_t end) {
    token.Type = PdfTokenType::String;
    std::string& v = token.Value;
    int32_t p = Position + 1;
    int depth = 1;
    while (p < end) {
        uint8_t c = Data[p++];
        if (c == '(') {
            ++depth;
            v += static_cast<char>(c);
        } else if (c == ')') {
            if (--depth == 0) break;
            v += static_cast<char>(c);
        } else if (c == '\\') {
            if (p >= end) break;  // a backslash at the very end is dropped
            p = DecodeEscape(Data, p, end, v);
        } else {
            v += static_cast<char>(c);
        }
    }
    Position = p;
}

int32_t PdfTokenizer::DecodeEscape(std::span<const uint8_t> data, int32_t p, int32_t end, std::string& out) {
    const uint8_t e = data[p++];
    switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\n': break;  // line continuation
        case '\r':
            if (p < end && data[p] == '\n') ++p;
            break;
        default:
            if (IsOctal(e)) {
                int value = e - '0';
                for (int k = 0; k < 2 && p < end && IsOctal(data[p]); ++k) value = value * 8 + (data[p++] - '0');
                out += static_cast<char>(value & 0xFF);
            } else {
                out += static_cast<char>(e);  // "(", ")", "\\" and unknown escapes
            }
            break;
    }
    return p;
}

void PdfTokenizer::ReadHexString(PdfToken& token, int32_t end) {
    token.Type = PdfTokenType::HexString;
    int32_t p = Position + 1;
    while (p < end) {
        uint8_t c = Data[p++];
        if (c == '>') break;
        if (!IsWhitespace(c)) token.Value += static_cast<char>(c);
    }
    Position = p;
}

void PdfTokenizer::ReadName(PdfToken& token, int32_t end) {
    token.Type = PdfTokenType::Name;
    int32_t p = Position + 1;
    while (p < end) {
        uint8_t c = Data[p];
        if (IsWhitespace(c) || IsDelimiter(c)) break;
        if (c == '#' && p + 2 < end && IsHexDigit(Data[p + 1]) && IsHexDigit(Data[p + 2])) {
            token.Value += static_cast<char>(HexValue(Data[p + 1]) << 4 | HexValue(Data[p + 2]));
            p += 3;
        } else {
            token.Value += static_cast<char>(c);
            ++p;
        }
    }
    Position = p;
}

void PdfTokenizer::ReadNumber(PdfToken& token, int32_t end) {
    int32_t p = Position;
    if (Data[p] == '+' || Data[p] == '-') ++p;
    bool point = false;
    bool digit = false;
    while (p < end) {
        uint8_t c = Data[p];
        if (c >= '0' && c <= '9') {
            digit = true;
            ++p;
        } else if (c == '.' && !point) {
            point = true;
            ++p;
        } else {
            break;
        }
    }
    token.Value.assign(reinterpret_cast<const char*>(Data.data()) + Position, static_cast<size_t>(p - Position));
    // "+", "-", ".", "+." and "-." hold no digit.
    token.Type = !digit ? PdfTokenType::Keyword : point ? PdfTokenType::Real : PdfTokenType::Integer;
    Position = p;
}

void PdfTokenizer::ReadKeyword(PdfToken& token, int32_t end) {
    int32_t p = Position;
    while (p < end && !IsWhitespace(Data[p]) && !IsDelimiter(Data[p])) ++p;
    // ")", "{" and "}" start no keyword; take them alone so callers progress.
    if (p == Position) ++p;
    token.Value.assign(reinterpret_cast<const char*>(Data.data()) + Position, static_cast<size_t>(p - Position));
    if (token.Value == "true" || token.Value == "false")
        token.Type = PdfTokenType::Boolean;
    else if (token.Value == "null")
        token.Type = PdfTokenType::Null;
    else
        token.Type = PdfTokenType::Keyword;
    Position = p;
}

Bytes PdfTokenizer::ReadBytes(int32_t start, int32_t length) const {
    if (start < 0 || length < 0 ||
        static_cast<int64_t>(start) + static_cast<int64_t>(length) > static_cast<int64_t>(Data.size())) {
        std::string msg = "Stream read out of bounds: start=";
        Numbers::AppendInt(msg, start);
        msg += ", length=";
        Numbers::AppendInt(msg, length);
        msg += ", data.length=";
        Numbers::AppendInt(msg, static_cast<int64_t>(Data.size()));
        throw InvalidOperationException(msg);
    }
    return Bytes(Data.begin() + start, Data.begin() + start + length);
}

void PdfTokenizer::SkipPast(std::string_view keyword) {
    const int64_t end = Length();
    const auto k = static_cast<int64_t>(keyword.size());
    int64_t i = Position < 0 ? 0 : Position;
    if (k == 0) {
        if (i <= end) Position = static_cast<int32_t>(i);
        return;
    }
    if (i + k <= end) {
        const void* hit = memmem(Data.data() + i, static_cast<size_t>(end - i), keyword.data(), keyword.size());
        if (hit) {
            Position = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - Data.data() + k);
            return;
        }
        i = end - k + 1;  // the first index where the keyword no longer fits
    }
    Position = static_cast<int32_t>(i);
}

}  // namespace Vorn::Pagewright::Engine
