#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/support/Bytes.h"
#include "core/syntax/PdfToken.h"

namespace Vorn::Pagewright::Engine {

// The lexer of PDF syntax. Reads the bytes in place (never copied) from
// Position, which callers may set freely to jump or to restore after a
// look-ahead. Lenient: malformed input yields tokens, never errors.
class PdfTokenizer {
public:
    PdfTokenizer(std::span<const uint8_t> data, int32_t position = 0) : Data(data), Position(position) {}
    // The tokenizer refers to the bytes: a temporary would dangle.
    PdfTokenizer(Bytes&&, int32_t = 0) = delete;

    // Skips white space and comments, reads one token and leaves Position after it.
    PdfToken NextToken();
    // The same token read in place, without a copy of its text (see
    // PdfTokenView: valid until the next read).
    PdfTokenView NextView();
    // Moves Position past white space and "%" comments.
    void SkipWhitespaceAndComments();
    // A copy of length bytes from start; Position does not move.
    // InvalidOperationException "Stream read out of bounds: ..." outside the data.
    Bytes ReadBytes(int32_t start, int32_t length) const;
    // Moves Position just past the next occurrence of keyword at or after
    // Position; without one, to the first index where it no longer fits.
    void SkipPast(std::string_view keyword);

    // The escape of a literal string whose backslash precedes data[p]
    // (p < end): appends the byte it stands for (none for a line
    // continuation) and returns the index after it.
    static int32_t DecodeEscape(std::span<const uint8_t> data, int32_t p, int32_t end, std::string& out);

    // Number of readable bytes (the data size, at most INT32_MAX).
    int32_t Length() const;

    static bool IsWhitespace(uint8_t c) {
        return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    }
    static bool IsDelimiter(uint8_t c) {
        switch (c) {
            case '(': case ')': case '<': case '>': case '[':
            case ']': case '{': case '}': case '/': case '%':
                return true;
            default:
                return false;
        }
    }
    static bool IsHexDigit(uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    std::span<const uint8_t> Data;
    int32_t Position = 0;
    // Data is a window on a longer file: a token that reaches its end may
    // go on past it. Such a token (or the end itself) sets ReachedEnd.
    bool Window = false;
    bool ReachedEnd = false;

private:
    PdfTokenView ReadToken(int32_t end);
    std::string_view View(int32_t begin, int32_t end) const {
        return {reinterpret_cast<const char*>(Data.data()) + begin, static_cast<size_t>(end - begin)};
    }
    void ReadLiteralString(PdfTokenView& token, int32_t end);
    void ReadHexString(PdfTokenView& token, int32_t end);
    void ReadName(PdfTokenView& token, int32_t end);
    void ReadEscapedName(PdfTokenView& token, int32_t p, int32_t end);
    void ReadNumber(PdfTokenView& token, int32_t end);
    void ReadKeyword(PdfTokenView& token, int32_t end);

    // The text of the last token that is not its bytes as they stand.
    std::string scratch_;
};

}  // namespace Vorn::Pagewright::Engine
