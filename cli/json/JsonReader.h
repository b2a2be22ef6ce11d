#pragma once

// Pull reader of strict JSON over UTF-8 text, one token at a time.
//
// Exactly one value with JSON white space (space, tab, CR, LF) around it;
// comments, trailing commas, single quotes, NaN/Infinity, leading zeros,
// leading '+' or '.', raw control characters in strings, bad escapes and
// nesting deeper than 64 are errors. Malformed text raises JsonException
// with a message naming the fault and the suffix
//   " Path: $.pairs[0].search | LineNumber: 0 | BytePositionInLine: 17."
// Line numbers count LF bytes; byte positions count UTF-8 bytes from the
// start of the line.
//
// The path follows the value being read: a member name from its name token
// until the next token after its value, an array index from the element's
// first token until the next token after it. A start token does not yet
// count as inside its container, an end token no longer does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Cli {

enum class JsonTokenType : uint8_t {
    None,
    StartObject,
    EndObject,
    StartArray,
    EndArray,
    PropertyName,
    String,
    Number,
    True,
    False,
    Null,
};

class JsonReader {
public:
    // Open arrays and objects allowed at once; opening one more is an error.
    static constexpr int kMaxDepth = Limits::kMaxJsonDepth;

    explicit JsonReader(std::string utf8);
    // The text as UTF-8 bytes: option values arrive as UTF-16 text, and byte
    // positions count the bytes of this encoding (lone surrogates become the
    // three bytes of U+FFFD).
    explicit JsonReader(std::u16string_view text);

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Moves to the next token. False once the one value has been read and
    // only white space follows. JsonException for malformed text.
    bool Read();
    // From a property name: reads past its value. From a start token: reads
    // to its matching end token. Otherwise nothing.
    void Skip();

    JsonTokenType TokenType() const { return token_; }
    // Containers enclosing the token; a start or end token is counted
    // outside its own container.
    int CurrentDepth() const { return static_cast<int>(frames_.size()); }
    // 0-based line and byte position in that line, just after the token.
    int64_t LineNumber() const { return line_; }
    int64_t BytePositionInLine() const { return static_cast<int64_t>(pos_ - lineStart_); }
    int64_t BytesConsumed() const { return static_cast<int64_t>(pos_); }
    // "$", then ".name" (or "['name']" for a name with special characters)
    // per member and "[i]" per array element.
    std::u16string Path() const;

    // Raw bytes of the token's value: the text between the quotes of a string
    // or property name (escapes not decoded), the text of a number.
    std::string_view ValueSpan() const;
    // Decoded text of a String or PropertyName token. False for any other
    // token, an escape giving a lone surrogate, or invalid UTF-8.
    bool TryGetString(std::u16string& out) const;
    // Number tokens only. Integers: integer form (no fraction, no exponent)
    // within range. Reals: finite at their precision (underflow gives 0).
    bool TryGetInt32(int32_t& out) const;
    bool TryGetInt64(int64_t& out) const;
    bool TryGetDouble(double& out) const;
    bool TryGetSingle(float& out) const;

    // JsonException "The JSON value could not be converted to {typeName}."
    // with the path and position suffix.
    [[noreturn]] void ThrowCannotConvert(std::string_view typeName) const;
    // JsonException with the message followed by the path and position suffix.
    [[noreturn]] void ThrowWithPosition(std::u16string message) const;
    // " Path: … | LineNumber: … | BytePositionInLine: …."
    std::u16string PositionSuffix() const;

    // While alive, Path() stays what it was at construction: a value that a
    // converter reads as a unit reports errors at its own path.
    class PathPin {
    public:
        explicit PathPin(JsonReader& reader);
        ~PathPin();
        PathPin(const PathPin&) = delete;
        PathPin& operator=(const PathPin&) = delete;

    private:
        JsonReader& reader_;
        bool owner_;
    };

    // ISO 8601 text of a date and time: "yyyy-MM-dd", or that date with "T",
    // "HH:mm", optionally ":ss" and a fraction of 1 to 16 digits (the first
    // seven kept), optionally "Z" (UTC) or "+HH:mm"/"-HH:mm" (converted to
    // local time); without either the kind is unspecified.
    static std::optional<DateTime> ParseDate(std::u16string_view text);
    // Standard Base64 with padding, no white space; unused low bits ignored.
    static std::optional<Bytes> DecodeBase64(std::u16string_view text);

private:
    struct Frame {
        bool isObject = false;
        bool hasName = false;
        size_t nameStart = 0, nameLength = 0;
        bool nameEscaped = false;
        int64_t index = 0;
    };

    void ApplyPending();
    bool AtEnd();
    void ConsumeValue(char c);
    void ConsumeString(JsonTokenType type);
    void ConsumeNumber();
    void ConsumeLiteral(std::string_view literal, JsonTokenType type);
    void ConsumeStart(bool isObject);
    void ConsumeEnd(bool isObject);
    void SkipWhiteSpace();
    [[noreturn]] void Fail(size_t offset, std::u16string message) const;
    [[noreturn]] void FailAtByte(size_t offset, std::string_view before, std::string_view after) const;

    std::string text_;
    size_t pos_ = 0;
    size_t lineStart_ = 0;
    int64_t line_ = 0;

    JsonTokenType token_ = JsonTokenType::None;
    size_t valueStart_ = 0, valueLength_ = 0;
    bool valueEscaped_ = false;

    std::vector<Frame> frames_;
    // Deferred path changes (see the file comment).
    bool pendingPush_ = false, pendingPushObject_ = false, pendingComplete_ = false;
    bool ended_ = false;
    std::optional<std::u16string> pinnedPath_;
};

}  // namespace Vorn::Pagewright::Cli
