#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Pagewright::Engine {

enum class PdfTokenType : int32_t {
    Integer = 0,
    Real = 1,
    Name = 2,
    String = 3,
    HexString = 4,
    Boolean = 5,
    Null = 6,
    ArrayStart = 7,
    ArrayEnd = 8,
    DictStart = 9,
    DictEnd = 10,
    Keyword = 11,
    Eof = 12,
};

// The member name of a token type, e.g. "ArrayEnd".
const char* PdfTokenTypeName(PdfTokenType type);

// Type name + "(" + value + ")@" + position, e.g. "ArrayEnd(])@120".
std::string PdfTokenText(PdfTokenType type, std::string_view value, int64_t position);

// One lexical token (a small value type).
struct PdfToken {
    // One character per byte: number text, name without slash (#xx undone),
    // string content (escapes undone), hex digit text, keyword, delimiter, or
    // empty for Eof.
    std::string Value;
    // Index in the data of the token's first byte (for Eof, where the end was met).
    int64_t Position = 0;
    PdfTokenType Type = PdfTokenType::Eof;

    // Type name + "(" + value + ")@" + position, e.g. "ArrayEnd(])@120".
    std::string ToString() const { return PdfTokenText(Type, Value, Position); }

    bool Is(PdfTokenType type, std::string_view value) const { return Type == type && Value == value; }
};

// A token read in place: Value is the token's text as PdfToken holds it,
// viewing the tokenizer's data, or its scratch buffer where the text differs
// from the bytes (a name with "#", a literal string with an escape, a hex
// string with white space). Valid until the tokenizer's next read.
struct PdfTokenView {
    std::string_view Value;
    int64_t Position = 0;
    PdfTokenType Type = PdfTokenType::Eof;

    std::string ToString() const { return PdfTokenText(Type, Value, Position); }

    bool Is(PdfTokenType type, std::string_view value) const { return Type == type && Value == value; }
};

}  // namespace Vorn::Pagewright::Engine
