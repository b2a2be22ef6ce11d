#pragma once

// Compact JSON writer of the tool's output contract: no white space, every
// character outside printable ASCII (and a few HTML-sensitive marks) escaped
// as \uXXXX, so the text is pure ASCII; shortest round-trip numbers.

#include <cstdint>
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
    // A string holding the standard Base64 form of the bytes (with padding).
    void Base64(const Bytes& data);
    // ISO 8601 text of a date (see FormatDate).
    void Date(const DateTime& value);
    // Writes already formed, already escaped value text (e.g. a date).
    void RawValue(std::string_view jsonText);

    int Depth() const { return depth_; }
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

    std::string out_;
    int depth_ = 0;
    bool needComma_ = false;
};

}  // namespace Vorn::Pagewright::Cli
