/*
 * Cuts PDF bytes into tokens, one per call. NextToken copies what NextView returns; NextView has
 * ReadToken skip white space and comments, then pick a reader by the first byte. Each reader
 * starts with Position on that byte, sets the token's type and text, and leaves Position just
 * after what it took. Text that differs from the data is rebuilt in the one shared scratch_, so
 * the next rebuilt token overwrites it. Input that stops inside a token ends that token at the end
 * of the data instead of raising an error.
 */
#include "core/syntax/PdfTokenizer.h"

#include <array>
#include <cstring>
#include <limits>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsOctal(uint8_t c) { return c >= '0' && c <= '7'; }

// The caller must have checked the byte with IsHexDigit: whatever is not 0-9 or a-f is computed as
// an upper-case digit, so "F" gives 15 but "G" would give 16.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Byte classes, by table: white space; neither white space nor a delimiter
// (a byte of a name, number or keyword); such a byte other than "#" (a name
// byte that stands for itself).
struct ByteClasses {
    std::array<bool, 256> White{};
    std::array<bool, 256> Regular{};
    std::array<bool, 256> PlainName{};
};

// Filled from IsWhitespace and IsDelimiter, so a change to either reaches the tables too.
const ByteClasses kBytes = [] {
    ByteClasses classes;
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        classes.White[c] = PdfTokenizer::IsWhitespace(b);
        classes.Regular[c] = !PdfTokenizer::IsWhitespace(b) && !PdfTokenizer::IsDelimiter(b);
        classes.PlainName[c] = classes.Regular[c] && b != '#';
    }
    return classes;
}();

// The index of the first byte from p on that is neither white space nor in
// a "%" comment (a comment runs to the next CR or LF).
int32_t SkipSpace(const uint8_t* data, int32_t p, int32_t end) {
    while (p < end) {
        const uint8_t c = data[p];
        if (kBytes.White[c]) {
            ++p;
        } else if (c == '%') {
            ++p;
            while (p < end && data[p] != '\r' && data[p] != '\n') ++p;
        } else {
            break;
        }
    }
    return p;
}

}  // namespace

int32_t PdfTokenizer::Length() const {
    // Positions are int32_t, so bytes past 2^31 - 1 are out of the tokenizer's reach. The sizes
    // are compared as size_t, before the narrowing cast.
    constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(Data.size() < kMax ? Data.size() : kMax);
}

void PdfTokenizer::SkipWhitespaceAndComments() {
    // A negative Position is kept, and ReadToken answers it with Eof.
    if (Position < 0) return;
    Position = SkipSpace(Data.data(), Position, Length());
}

// A string without escapes is its bytes between the parentheses (nested
// pairs included); from the first backslash on it is rebuilt in scratch_.
void PdfTokenizer::ReadLiteralString(PdfTokenView& token, int32_t end) {
    token.Type = PdfTokenType::String;
    const int32_t begin = Position + 1;
    int32_t p = begin;
    int depth = 1;
    const uint8_t* data = Data.data();
    while (p < end) {
        const uint8_t c = data[p];
        // The backslash is not consumed: the second loop meets it again, with depth as it stands
        // here.
        if (c == '\\') break;
        ++p;
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            // In "(a(b)c)" depth goes 1, 2, 1, 0, and the value is "a(b)c"; p is already past the
            // last parenthesis, hence p - 1.
            token.Value = View(begin, p - 1);
            Position = p;
            return;
        }
    }
    if (p >= end) {
        token.Value = View(begin, p);
        Position = p;
        return;
    }
    std::string& v = scratch_;
    // Keeps what the first loop passed. For "(a(b\)c))" that is "a(b" at depth 2; the escaped
    // parenthesis is then added without changing depth, and the value ends as "a(b)c)".
    v.assign(View(begin, p));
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
    token.Value = v;
    Position = p;
}

// Appends what the escape at p, just after the backslash, stands for and returns the index after
// it. The caller must ensure p < end, since the first byte is read unchecked.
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
            // CR LF counts as one line end, so neither byte reaches the string.
            if (p < end && data[p] == '\n') ++p;
            break;
        default:
            if (IsOctal(e)) {
                int value = e - '0';
                // Takes three octal digits at most, fewer if another byte comes first: "\053"
                // gives 5 * 8 + 3 = 43, and in "\0053" the final 3 is ordinary text.
                for (int k = 0; k < 2 && p < end && IsOctal(data[p]); ++k) value = value * 8 + (data[p++] - '0');
                // Three digits can exceed a byte; only the low eight bits are kept, so "\400"
                // (256) becomes 0.
                out += static_cast<char>(value & 0xFF);
            } else {
                out += static_cast<char>(e);  // "(", ")", "\\" and unknown escapes
            }
            break;
    }
    return p;
}

// Hex digits up to ">": in place unless white space stands between them.
void PdfTokenizer::ReadHexString(PdfTokenView& token, int32_t end) {
    token.Type = PdfTokenType::HexString;
    const int32_t begin = Position + 1;
    int32_t p = begin;
    const uint8_t* data = Data.data();
    while (p < end && data[p] != '>' && !kBytes.White[data[p]]) ++p;
    // The loop also stops at white space; only then is the text rebuilt.
    if (p >= end || Data[p] == '>') {
        token.Value = View(begin, p);
        Position = p < end ? p + 1 : p;
        return;
    }
    std::string& v = scratch_;
    v.assign(View(begin, p));
    while (p < end) {
        uint8_t c = Data[p++];
        if (c == '>') break;
        // "<48 65>" yields "4865". Only white space is left out: other bytes that are not hex
        // digits stay in the value, and an odd number of digits is not padded.
        if (!IsWhitespace(c)) v += static_cast<char>(c);
    }
    token.Value = v;
    Position = p;
}

// In place unless the name holds a "#" (an escape to undo, or a "#" kept).
[[gnu::always_inline]] inline void PdfTokenizer::ReadName(PdfTokenView& token, int32_t end) {
    token.Type = PdfTokenType::Name;
    const int32_t begin = Position + 1;
    const uint8_t* data = Data.data();
    int32_t p = begin;
    while (p < end && kBytes.PlainName[data[p]]) ++p;
    // A slash with no name byte after it gives a Name token with empty text.
    if (p >= end || Data[p] != '#') {
        token.Value = View(begin, p);
        Position = p;
        return;
    }
    // Position must still be on the slash here, because ReadEscapedName works out the start of the
    // name from it.
    ReadEscapedName(token, p, end);
}

// The rest of a name from the "#" at p, rebuilt in scratch_.
void PdfTokenizer::ReadEscapedName(PdfTokenView& token, int32_t p, int32_t end) {
    const int32_t begin = Position + 1;
    std::string& v = scratch_;
    v.assign(View(begin, p));
    while (p < end) {
        uint8_t c = Data[p];
        if (!kBytes.Regular[c]) break;
        // Without two hex digits inside the data the "#" stays as an ordinary byte. A decoded byte
        // is not looked at again: "A#20B" becomes "A B" as one name, and the "#" made by "#23"
        // starts no new escape.
        if (c == '#' && p + 2 < end && IsHexDigit(Data[p + 1]) && IsHexDigit(Data[p + 2])) {
            v += static_cast<char>(HexValue(Data[p + 1]) << 4 | HexValue(Data[p + 2]));
            p += 3;
        } else {
            v += static_cast<char>(c);
            ++p;
        }
    }
    token.Value = v;
    Position = p;
}

// Needs Position on a sign, a point or a digit, which ReadToken checks; so at least one byte is
// taken and callers make progress.
[[gnu::always_inline]] inline void PdfTokenizer::ReadNumber(PdfTokenView& token, int32_t end) {
    const uint8_t* data = Data.data();
    int32_t p = Position;
    // One sign at most: "--5" is read as the keyword "-" and then the integer -5.
    if (data[p] == '+' || data[p] == '-') ++p;
    bool point = false;
    bool digit = false;
    while (p < end) {
        const uint8_t c = data[p];
        if (c >= '0' && c <= '9') {
            digit = true;
            ++p;
        } else if (c == '.' && !point) {
            // A second point ends the number, so "1.2.3" is read as the reals 1.2 and .3.
            point = true;
            ++p;
        } else {
            break;
        }
    }
    // Always a view of the data, never of scratch_; the parser's ReferenceFollows relies on this
    // to keep the generation's text while it reads the next token.
    token.Value = View(Position, p);
    // "+", "-", ".", "+." and "-." hold no digit.
    token.Type = !digit ? PdfTokenType::Keyword : point ? PdfTokenType::Real : PdfTokenType::Integer;
    Position = p;
}

[[gnu::always_inline]] inline void PdfTokenizer::ReadKeyword(PdfTokenView& token, int32_t end) {
    int32_t p = Position;
    const uint8_t* data = Data.data();
    while (p < end && kBytes.Regular[data[p]]) ++p;
    // ")", "{" and "}" start no keyword; take them alone so callers progress.
    if (p == Position) ++p;
    token.Value = View(Position, p);
    token.Type = PdfTokenType::Keyword;
    // Spares other keywords the comparisons; a new word of another length would need this test
    // widened.
    if (token.Value.size() == 4 || token.Value.size() == 5) {
        if (token.Value == "true" || token.Value == "false")
            token.Type = PdfTokenType::Boolean;
        else if (token.Value == "null")
            token.Type = PdfTokenType::Null;
    }
    Position = p;
}

// Inlined into NextView, its one caller, with the readers of names,
// numbers and keywords.
[[gnu::always_inline]] inline PdfTokenView PdfTokenizer::ReadToken(int32_t end) {
    if (Position >= 0) Position = SkipSpace(Data.data(), Position, end);
    PdfTokenView token;
    // Set after the skip, so it is the token's own first byte, or where the end was met.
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
            // A "<" that is the last byte falls to ReadHexString, which gives an empty HexString.
            if (Position + 1 < end && Data[Position + 1] == '<') {
                token.Type = PdfTokenType::DictStart;
                token.Value = View(Position, Position + 2);
                Position += 2;
            } else {
                ReadHexString(token, end);
            }
            return token;
        case '>':
            if (Position + 1 < end && Data[Position + 1] == '>') {
                token.Type = PdfTokenType::DictEnd;
                token.Value = View(Position, Position + 2);
                Position += 2;
            } else {
                // A single ">" closes nothing here, as ReadHexString consumes its own; it is taken
                // alone as a keyword.
                token.Type = PdfTokenType::Keyword;
                token.Value = View(Position, Position + 1);
                Position += 1;
            }
            return token;
        case '[':
            token.Type = PdfTokenType::ArrayStart;
            token.Value = View(Position, Position + 1);
            Position += 1;
            return token;
        case ']':
            token.Type = PdfTokenType::ArrayEnd;
            token.Value = View(Position, Position + 1);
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

PdfTokenView PdfTokenizer::NextView() {
    const int32_t end = Length();
    PdfTokenView token = ReadToken(end);
    // A token touching the end of a window may go on beyond it: "12" could be the start of "123".
    // The flag is only ever set here, not cleared.
    if (Window && Position >= end) ReachedEnd = true;
    return token;
}

PdfToken PdfTokenizer::NextToken() {
    const PdfTokenView view = NextView();
    PdfToken token;
    // Copies the text, so unlike the view it survives later reads.
    token.Value.assign(view.Value);
    token.Position = view.Position;
    token.Type = view.Type;
    return token;
}

Bytes PdfTokenizer::ReadBytes(int32_t start, int32_t length) const {
    // The sum is made in 64 bits, since two large int32_t values would overflow. An empty range at
    // the very end passes. Position plays no part and is not moved.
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

// Moves Position to just after the next occurrence of the keyword at or after it. The search takes
// raw bytes, so it also matches inside strings, comments or longer words.
void PdfTokenizer::SkipPast(std::string_view keyword) {
    const int64_t end = Length();
    const auto k = static_cast<int64_t>(keyword.size());
    int64_t i = Position < 0 ? 0 : Position;
    if (k == 0) {
        // An empty keyword changes nothing, except that a negative Position becomes 0.
        if (i <= end) Position = static_cast<int32_t>(i);
        return;
    }
    // With too few bytes left for the keyword, Position stays where it is, or becomes 0 if it was
    // negative.
    if (i + k <= end) {
        const void* hit = memmem(Data.data() + i, static_cast<size_t>(end - i), keyword.data(), keyword.size());
        if (hit) {
            Position = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - Data.data() + k);
            return;
        }
        // Not found does not mean the end of the data: with 20 bytes and "endstream" (9), Position
        // becomes 20 - 9 + 1 = 12, and the next token is read from there.
        i = end - k + 1;  // the first index where the keyword no longer fits
    }
    Position = static_cast<int32_t>(i);
}

}  // namespace Vorn::Pagewright::Engine
