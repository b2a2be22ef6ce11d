#pragma once

// Compact JSON writer of the tool's output contract: no white space, every
// character outside printable ASCII (and a few HTML-sensitive marks) escaped
// as \uXXXX, so the text is pure ASCII; shortest round-trip numbers.
//
// The text is kept in the writer (Text, Take) or, with a sink, handed to the
// sink in pieces of about kChunkSize bytes as it grows; what is left at the
// end stays in the writer. A checking writer writes nothing and raises what
// writing the same calls would raise (the depth limit, non-finite numbers).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"

namespace Vorn::Pagewright::Cli {

class JsonWriter {
public:
    // Open arrays and objects allowed at once; opening one more raises
    // JsonException.
    static constexpr int kMaxDepth = 64;
    // Text kept before it goes to the sink.
    static constexpr size_t kChunkSize = 64 * 1024;

    using Sink = std::function<void(std::string_view)>;
    enum class Mode { Write, Check };

    JsonWriter() = default;
    explicit JsonWriter(Mode mode) : check_(mode == Mode::Check) {}
    // Pieces of the text go to the sink once at least chunkSize bytes wait.
    explicit JsonWriter(Sink sink, size_t chunkSize = kChunkSize) : sink_(std::move(sink)), chunkSize_(chunkSize) {}

    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();

    // A member name inside an object; the next call writes its value.
    void PropertyName(std::u16string_view name);
    void PropertyName(std::string_view asciiName);

    void Null();
    void Bool(bool value);
    void Int(int64_t value);
    // Shortest round-trip text; NaN and infinities raise ArgumentException.
    void Double(double value);
    void Float(float value);
    void String(std::u16string_view text);
    // A string from ASCII text (enumeration names and other fixed words).
    void AsciiString(std::string_view text);
    // One string written in parts, as String would write their concatenation
    // (a surrogate pair may be split between parts).
    void BeginString();
    void StringPart(std::u16string_view text);
    void EndString();
    // A string holding the standard Base64 form of the bytes (with padding).
    void Base64(const Bytes& data);
    // ISO 8601 text of a date (see FormatDate).
    void Date(const DateTime& value);
    // Writes already formed, already escaped value text (e.g. a date).
    void RawValue(std::string_view jsonText);

    int Depth() const { return depth_; }
    bool Checking() const { return check_; }
    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

    // Escaping of strings, member names and map keys.
    static void AppendEscaped(std::string& out, std::u16string_view text);
    // The number forms of the contract (ArgumentException for NaN/infinity).
    static std::string FormatDouble(double value);
    static std::string FormatFloat(float value);
    static std::string EncodeBase64(const Bytes& data);
    // "yyyy-MM-ddTHH:mm:ss", then "." and up to seven fraction digits without
    // trailing zeros (none for a whole second), then "Z" for UTC, the local
    // offset "+hh:mm" or "-hh:mm" for local time, nothing for unspecified.
    static std::string FormatDate(const DateTime& value);

private:
    void BeforeValue();
    void Open(char c);
    void Close(char c);
    void Spill();

    std::string out_;
    Sink sink_;
    size_t chunkSize_ = kChunkSize;
    bool check_ = false;
    // A high surrogate at the end of the last string part, not yet written.
    char16_t pendingHigh_ = 0;
    int depth_ = 0;
    bool needComma_ = false;
};

}  // namespace Vorn::Pagewright::Cli
