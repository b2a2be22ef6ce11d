/*
 * Tests JSON reading at two levels: the token loop of JsonReader, and whole values converted
 * through CliJsonContext. Failing input goes through JsonError, which turns the exception into its
 * message, so wording, path, line and byte position are compared as text. The tables are walked by
 * index, and the index is printed on failure because many rows share one assertion. Number, Base64
 * and date tests also write values back with Serialize, so they depend on the writer's format as
 * well as on the reader. The date test changes the process-wide time zone through ScopedTz, which
 * must stay alive while dates are read or formatted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

// Paths and decoded text are UTF-16, while the expected tables are narrow strings, so paths pass
// through here before being joined.
std::string Utf8(const std::u16string& s) { return Text::Utf8Encode(s); }

// The message of the JsonException the call raises, or "no error".
template <class F>
std::string JsonError(F&& f) {
    try {
        f();
    } catch (const JsonException& e) {
        // Only JsonException becomes text. Another exception type leaves the helper and fails the
        // test instead of being mistaken for a parse error.
        return e.what();
    }
    // Doubles as the success marker that the tables with good rows compare against, so changing
    // this text means changing those assertions too.
    return "no error";
}

// Gives each token a short label for the expected lists. There is no default branch, so compilers
// that warn about unhandled enumerators can point out a new token type here.
const char* Kind(JsonTokenType t) {
    switch (t) {
        case JsonTokenType::None: return "None";
        case JsonTokenType::StartObject: return "{";
        case JsonTokenType::EndObject: return "}";
        case JsonTokenType::StartArray: return "[";
        case JsonTokenType::EndArray: return "]";
        case JsonTokenType::PropertyName: return "name";
        case JsonTokenType::String: return "string";
        case JsonTokenType::Number: return "number";
        case JsonTokenType::True: return "true";
        case JsonTokenType::False: return "false";
        case JsonTokenType::Null: return "null";
    }
    // Reached only by a value outside the enumerators above; it also satisfies the return type.
    return "?";
}

// Every token of the text as "kind depth path line:position".
std::vector<std::string> Tokens(const std::string& text) {
    // The braces matter: JsonReader r(std::string(text)) with parentheses would declare a function
    // instead of a reader.
    JsonReader r{std::string(text)};
    std::vector<std::string> out;
    // State is sampled after each successful Read, so the position is the one just past the token:
    // the first '{' is reported as 0:1. Malformed text throws out of this loop, so the helper
    // suits valid input only.
    while (r.Read())
        out.push_back(std::string(Kind(r.TokenType())) + " " + std::to_string(r.CurrentDepth()) + " " +
                      Utf8(r.Path()) + " " + std::to_string(r.LineNumber()) + ":" +
                      std::to_string(r.BytePositionInLine()));
    return out;
}

}  // namespace

TEST(CliJsonReader, TokensWithDepthPathAndPosition) {
    // A container's start and end share the outer depth, and what is inside is one deeper. A name
    // token takes in its colon: "pairs" with quotes fills bytes 1 to 7 and the colon byte 8, which
    // gives 0:9. The newline restarts the byte count, so the second object, after one space, ends
    // its '{' at 1:2.
    const std::string text = "{\"pairs\":[{\"search\":\"a\"},\n {\"x\":[1, true]}],\"n\":null}";
    std::vector<std::string> expected = {
        "{ 0 $ 0:1",
        "name 1 $.pairs 0:9",
        "[ 1 $.pairs 0:10",
        "{ 2 $.pairs[0] 0:11",
        "name 3 $.pairs[0].search 0:20",
        "string 3 $.pairs[0].search 0:23",
        "} 2 $.pairs[0] 0:24",
        "{ 2 $.pairs[1] 1:2",
        "name 3 $.pairs[1].x 1:6",
        "[ 3 $.pairs[1].x 1:7",
        "number 4 $.pairs[1].x[0] 1:8",
        "true 4 $.pairs[1].x[1] 1:14",
        "] 3 $.pairs[1].x 1:15",
        "} 2 $.pairs[1] 1:16",
        "] 1 $.pairs 1:17",
        "name 1 $.n 1:22",
        "null 1 $.n 1:26",
        "} 0 $ 1:27",
    };
    EXPECT_EQ(Tokens(text), expected);

    // Names that would make the path ambiguous are bracketed; escapes are
    // decoded; positions count UTF-8 bytes.
    EXPECT_EQ(Tokens("{\"a.b\":[\"\xC3\xA9\"],\"\\u0041\":1}"),
              (std::vector<std::string>{"{ 0 $ 0:1", "name 1 $['a.b'] 0:7", "[ 1 $['a.b'] 0:8",
                                        "string 2 $['a.b'][0] 0:12", "] 1 $['a.b'] 0:13",
                                        "name 1 $.A 0:23", "number 1 $.A 0:24", "} 0 $ 0:25"}));
    // A CR alone does not end a line.
    EXPECT_EQ(Tokens("\r\n\r 7 \r"), (std::vector<std::string>{"number 0 $ 1:3"}));
}

TEST(CliJsonReader, ReadsFromUtf16AsUtf8Bytes) {
    // U+00E9 is two bytes, U+20AC three, a lone surrogate the three of U+FFFD.
    std::u16string text = u"[\"\u00E9\u20AC" + std::u16string(1, char16_t(0xD800)) + u"\",x]";
    // Counting bytes: [ and the quote make 2, the characters add 2 + 3 + 3, so the closing quote
    // is at 10, the comma at 11 and x at 12. Counting UTF-16 units would give 7. The lone
    // surrogate raises nothing by itself here; the error comes from the x after it.
    EXPECT_EQ(JsonError([&] { CliJsonContext::Deserialize<std::vector<std::u16string>>(text); }),
              "'x' is an invalid start of a value. Path: $[1] | LineNumber: 0 | BytePositionInLine: 12.");
    // A proper surrogate pair, unlike the lone one above, survives the trip through UTF-8
    // unchanged.
    auto v = CliJsonContext::Deserialize<std::vector<std::u16string>>(u"[\"\u00E9\u20AC\U0001F600\"]");
    // An empty result stands for JSON null, so it is ruled out before the dereference below.
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0], u"\u00E9\u20AC\U0001F600");
}

// Lines and bytes count from zero. A wrong character is reported at its own offset, as with the
// second value of [1 2] at byte 3, while text that stops too early is reported at its end, as with
// 1e at byte 2. The array index in the path moves on once an element is complete, so [1,] fails at
// $[1]. A property name leaves the path when its value is done and enters it only after its colon,
// so both {"a":1,} and {"a" 1} fail at plain $.
TEST(CliJsonReader, MalformedTextTable) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "The input does not contain any JSON tokens. Expected the input to start with a valid JSON "
             "token, while isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 0."},
        {" \n ", "The input does not contain any JSON tokens. Expected the input to start with a valid "
                 "JSON token, while isFinalBlock is true. Path: $ | LineNumber: 1 | BytePositionInLine: 1."},
        {"[1] // note", "'/' is invalid after a single JSON value. Expected end of data. Path: $ | "
                        "LineNumber: 0 | BytePositionInLine: 4."},
        {"[/* c */ 1]", "'/' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
        {"[1,]", "The JSON array contains a trailing comma at the end which is not supported in this mode. "
                 "Change the reader options. Path: $[1] | LineNumber: 0 | BytePositionInLine: 3."},
        {"{\"a\":1,}", "The JSON object contains a trailing comma at the end which is not supported in this "
                       "mode. Change the reader options. Path: $ | LineNumber: 0 | BytePositionInLine: 7."},
        {"['a']", "''' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
        {"{a:1}", "'a' is an invalid start of a property name. Expected a '\"'. Path: $ | LineNumber: 0 | "
                  "BytePositionInLine: 1."},
        {"NaN", "'N' is an invalid start of a value. Path: $ | LineNumber: 0 | BytePositionInLine: 0."},
        {"[Infinity]", "'I' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
        {"-Infinity", "'I' is invalid within a number, immediately after a sign character ('+' or '-'). "
                      "Expected a digit ('0'-'9'). Path: $ | LineNumber: 0 | BytePositionInLine: 1."},
        {"01", "Invalid leading zero before '1'. Path: $ | LineNumber: 0 | BytePositionInLine: 1."},
        {"+1", "'+' is an invalid start of a value. Path: $ | LineNumber: 0 | BytePositionInLine: 0."},
        {".5", "'.' is an invalid start of a value. Path: $ | LineNumber: 0 | BytePositionInLine: 0."},
        {"[1.]", "']' is invalid within a number, immediately after a decimal point ('.'). Expected a digit "
                 "('0'-'9'). Path: $[0] | LineNumber: 0 | BytePositionInLine: 3."},
        {"1e", "Expected a digit ('0'-'9'), but instead reached end of data. Path: $ | LineNumber: 0 | "
               "BytePositionInLine: 2."},
        {"1e+x", "'x' is invalid within a number, immediately after a sign character ('+' or '-'). Expected "
                 "a digit ('0'-'9'). Path: $ | LineNumber: 0 | BytePositionInLine: 3."},
        {"[12x]", "'x' is an invalid end of a number. Expected a delimiter. Path: $[0] | LineNumber: 0 | "
                  "BytePositionInLine: 3."},
        {"\"a\tb\"", "'0x09' is invalid within a JSON string. The string should be correctly escaped. Path: $ "
                     "| LineNumber: 0 | BytePositionInLine: 2."},
        {"[\"a\nb\"]", "'0x0A' is invalid within a JSON string. The string should be correctly escaped. "
                       "Path: $[0] | LineNumber: 0 | BytePositionInLine: 3."},
        {"\"\\x\"", "'x' is an invalid escapable character within a JSON string. The string should be "
                    "correctly escaped. Path: $ | LineNumber: 0 | BytePositionInLine: 2."},
        {"\"\\u12G4\"", "'G' is not a hex digit following '\\u' within a JSON string. The string should be "
                        "correctly escaped. Path: $ | LineNumber: 0 | BytePositionInLine: 5."},
        {"\"abc", "Expected end of string, but instead reached end of data. Path: $ | LineNumber: 0 | "
                  "BytePositionInLine: 4."},
        {"{\"a\" 1}", "'1' is invalid after a property name. Expected a ':'. Path: $ | LineNumber: 0 | "
                      "BytePositionInLine: 5."},
        {"{\"a\"", "Expected a value, but instead reached end of data. Path: $ | LineNumber: 0 | "
                   "BytePositionInLine: 4."},
        {"[1 2]", "'2' is invalid after a value. Expected either ',', '}', or ']'. Path: $[1] | LineNumber: 0 "
                  "| BytePositionInLine: 3."},
        {"[1}", "'}' is invalid without a matching open. Path: $[1] | LineNumber: 0 | BytePositionInLine: 2."},
        {"{\"a\":[1,2", "Expected depth to be zero at the end of the JSON payload. There is an open JSON "
                        "object or array that should be closed. Path: $.a[2] | LineNumber: 0 | "
                        "BytePositionInLine: 9."},
        {"[1,", "Expected start of a property name or value, but instead reached end of data. Path: $[1] | "
                "LineNumber: 0 | BytePositionInLine: 3."},
        {"1 2", "'2' is invalid after a single JSON value. Expected end of data. Path: $ | LineNumber: 0 | "
                "BytePositionInLine: 2."},
        {"{} {}", "'{' is invalid after a single JSON value. Expected end of data. Path: $ | LineNumber: 0 | "
                  "BytePositionInLine: 3."},
        {"[tru]", "'tru]' is an invalid JSON literal. Expected the literal 'true'. Path: $[0] | LineNumber: 0 "
                  "| BytePositionInLine: 4."},
        {"nul", "'nul' is an invalid JSON literal. Expected the literal 'null'. Path: $ | LineNumber: 0 | "
                "BytePositionInLine: 3."},
        {"[True]", "'T' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
        {"[\xC3\xA9]", "'0xC3' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
        {"\xEF\xBB\xBF[]", "'0xEF' is an invalid start of a value. Path: $ | LineNumber: 0 | BytePositionInLine: 0."},
        {"{\n  \"a\": {\n    \"b\": [1, x]}}", "'x' is an invalid start of a value. Path: $.a.b[1] | "
                                              "LineNumber: 2 | BytePositionInLine: 13."},
        {"[\f1]", "'0x0C' is an invalid start of a value. Path: $[0] | LineNumber: 0 | BytePositionInLine: 1."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got = JsonError([&] {
            JsonReader r{std::string(cases[i].text)};
            // The body is empty because the errors come out of Read itself. The text has to be
            // drained, since a fault such as the second value in "1 2" lies behind valid tokens.
            while (r.Read()) {
            }
        });
        // Comparing a std::string with a char pointer compares the characters, so the whole
        // message has to match, not just its start.
        EXPECT_EQ(got, cases[i].message) << "case " << i << " (" << cases[i].text << ")";
    }
}

// Objects and arrays count alike towards the limit: 64 open containers are accepted, and opening
// one more fails even though the text is otherwise well formed.
TEST(CliJsonReader, DepthLimitOf64) {
    // Wraps the number 1 in the given number of containers. For example, depth 2 with the object
    // opener gives {"a":{"a":1}}, so the innermost value sits inside exactly that many containers.
    auto nested = [](int depth, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "1";
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    // In the last two rows the outer object takes one level, so 63 arrays inside it reach the
    // limit of 64 and 64 arrays go one past it.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {nested(64, "[", "]"), true},
        {nested(65, "[", "]"), false},
        {nested(64, "{\"a\":", "}"), true},
        {nested(65, "{\"a\":", "}"), false},
        {"{\"skip\":" + nested(63, "[", "]") + "}", true},
        {"{\"skip\":" + nested(64, "[", "]") + "}", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got = JsonError([&] {
            JsonReader r{std::string(cases[i].text)};
            while (r.Read()) {
            }
        });
        if (cases[i].ok) {
            EXPECT_EQ(got, "no error") << "case " << i;
        } else {
            // The message goes on with "array" or "object" and then the path, which differ between
            // rows, so only the shared part is looked for here. Two full messages are checked
            // below.
            EXPECT_NE(got.find("The maximum configured depth of 64 has been exceeded. Cannot read next JSON "),
                      std::string::npos)
                << "case " << i << ": " << got;
        }
    }
    auto readAll = [](const std::string& text) {
        return JsonError([&] {
            JsonReader r{std::string(text)};
            while (r.Read()) {
            }
        });
    };
    // The 65th '[' is refused, and it stands at byte 64 counting from zero. By then 64 arrays are
    // open, each at its first element, hence 64 times [0]. The neighbouring literals are joined
    // before the + is applied, so the + works on a literal and a std::string.
    EXPECT_EQ(readAll(nested(65, "[", "]")),
              "The maximum configured depth of 64 has been exceeded. Cannot read next JSON array. Path: "
              "$" + [] { std::string p; for (int i = 0; i < 64; ++i) p += "[0]"; return p; }() +
              " | LineNumber: 0 | BytePositionInLine: 64.");
    // One array and 64 objects: the 64th object is the one that goes too deep. Each opener {"a":
    // is five bytes, so the refused brace is at 1 + 63 * 5 = 316, and 63 names are already in the
    // path. The message names the kind of container that was refused, here an object.
    EXPECT_EQ(readAll("[" + nested(64, "{\"a\":", "}") + "]"),
              "The maximum configured depth of 64 has been exceeded. Cannot read next JSON object. Path: "
              "$[0]" + [] { std::string p; for (int i = 0; i < 63; ++i) p += ".a"; return p; }() +
              " | LineNumber: 0 | BytePositionInLine: " + std::to_string(1 + 63 * 5) + ".");
}

// Escapes and raw UTF-8 lead to the same UTF-16 text, and raw DEL (U+007F) is accepted although
// lower control characters are not. An escaped surrogate must be a high one followed at once by a
// low one. The U+0000 row builds its expected text from a count, because a literal would end at
// the NUL and give an empty string.
TEST(CliJsonReader, StringDecoding) {
    struct Case {
        const char* json;
        std::u16string text;  // expected, or empty with fails
        bool fails;
    } cases[] = {
        {"\"plain\"", u"plain", false},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", u"\"\\/\b\f\n\r\t", false},
        {"\"\\u00e9\\u00C9\"", u"\u00E9\u00C9", false},
        {"\"\\uD83D\\uDE00\"", u"\U0001F600", false},
        {"\"\xF0\x9F\x98\x80 \x7F\"", u"\U0001F600 \u007F", false},
        {"\"\\u0000\"", std::u16string(1, u'\0'), false},
        {"\"\\uD83D\"", u"", true},            // lone high surrogate
        {"\"\\uDE00\\uD83D\"", u"", true},     // reversed pair
        {"\"\\uD83Dx\"", u"", true},
        {"\"\\uD83D\\u0041\"", u"", true},
        {"\"\xC3\"", u"", true},                // truncated UTF-8
        {"\"\xC0\xAF\"", u"", true},            // overlong
        {"\"\xED\xA0\x80\"", u"", true},        // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", u"", true},    // above U+10FFFF
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::optional<std::u16string> value;
        // The value is assigned inside the lambda, so after a failure it stays empty and only the
        // message is checked.
        std::string error = JsonError([&] { value = CliJsonContext::DeserializeUtf8<std::u16string>(cases[i].json); });
        if (cases[i].fails) {
            // The 63 characters are exactly the length of the expected text; the cut drops the
            // line and byte position, which differ from row to row. The rows that fail here are
            // reported as a failed conversion to the target type, not in the wording of the
            // malformed-text table.
            EXPECT_EQ(error.substr(0, 63), "The JSON value could not be converted to System.String. Path: $")
                << "case " << i;
        } else {
            EXPECT_EQ(error, "no error") << "case " << i;
            // Comparing an optional with a plain string is false when the optional is empty, so
            // this also proves that a value came back.
            EXPECT_EQ(value, cases[i].text) << "case " << i;
        }
    }
}

// JSON null gives an empty result for text, lists and nullable types but is an error for a plain
// int32_t. Conversion errors are placed just past the offending token, unlike malformed text,
// which is placed at the wrong byte.
TEST(CliJsonReader, TopLevelValues) {
    EXPECT_EQ(CliJsonContext::Deserialize<std::u16string>(u" null "), std::nullopt);
    EXPECT_EQ(CliJsonContext::Deserialize<std::vector<int32_t>>(u"null"), std::nullopt);
    EXPECT_EQ(CliJsonContext::Deserialize<std::optional<int32_t>>(u"null"), std::nullopt);
    EXPECT_EQ(CliJsonContext::Deserialize<int32_t>(u"\t-5\r\n"), -5);
    // The null token fills bytes 0 to 3, so the position just past it is 4.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<int32_t>(u"null"); }),
              "The JSON value could not be converted to System.Int32. Path: $ | LineNumber: 0 | "
              "BytePositionInLine: 4.");
    // A nullable target is named with its wrapper in the message, not as the plain inner type.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<std::optional<bool>>(u"1"); }),
              "The JSON value could not be converted to System.Nullable`1[System.Boolean]. Path: $ | "
              "LineNumber: 0 | BytePositionInLine: 1.");
    // The null is read in full before the x is found, so a null result does not end the check for
    // trailing text.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<std::u16string>(u"nullx"); }),
              "'x' is invalid after a single JSON value. Expected end of data. Path: $ | LineNumber: 0 | "
              "BytePositionInLine: 4.");
    // The error names the element type and the element's path rather than the list's. The string
    // "2" fills bytes 3 to 5, which puts the position at 6; a quoted number is not accepted as a
    // number.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<std::vector<int32_t>>(u"[1,\"2\"]"); }),
              "The JSON value could not be converted to System.Int32. Path: $[1] | LineNumber: 0 | "
              "BytePositionInLine: 6.");
    // The wrong kind of container is refused at its opening brace, hence byte 1 and not the end of
    // the text.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<std::vector<int32_t>>(u"{}"); }),
              "The JSON value could not be converted to System.Collections.Generic.List`1[System.Int32]. "
              "Path: $ | LineNumber: 0 | BytePositionInLine: 1.");
}

// Integers accept only plain digits with an optional minus, so 10.0 and 1e1 fail even though their
// value is whole. For double and float, a number too large for the type is an error, while one too
// small becomes zero and keeps its sign: -1e-400 reads as -0. Booleans come only from the bare
// literals.
TEST(CliJsonReader, NumberRules) {
    // Each row: the JSON value, then what each kind reads it as ("x" = error).
    struct Case {
        const char* json;
        const char* asInt32;
        const char* asInt64;
        const char* asDouble;
        // Float text is shorter because it has only the digits a float needs: 2147483647 rounds to
        // the nearest float, 2147483648, and is written as 2.1474836E+09.
        const char* asFloat;
        const char* asBool;
    } cases[] = {
        {"10", "10", "10", "10", "10", "x"},
        {"-0", "0", "0", "-0", "-0", "x"},
        {"10.0", "x", "x", "10", "10", "x"},
        {"1e1", "x", "x", "10", "10", "x"},
        {"1E+1", "x", "x", "10", "10", "x"},
        {"\"10\"", "x", "x", "x", "x", "x"},
        {"null", "x", "x", "x", "x", "x"},
        {"true", "x", "x", "x", "x", "true"},
        {"false", "x", "x", "x", "x", "false"},
        {"\"true\"", "x", "x", "x", "x", "x"},
        {"1", "1", "1", "1", "1", "x"},
        {"2147483647", "2147483647", "2147483647", "2147483647", "2.1474836E+09", "x"},
        {"2147483648", "x", "2147483648", "2147483648", "2.1474836E+09", "x"},
        {"-2147483648", "-2147483648", "-2147483648", "-2147483648", "-2.1474836E+09", "x"},
        {"-2147483649", "x", "-2147483649", "-2147483649", "-2.1474836E+09", "x"},
        {"9223372036854775807", "x", "9223372036854775807", "9.223372036854776E+18", "9.223372E+18", "x"},
        {"9223372036854775808", "x", "x", "9.223372036854776E+18", "9.223372E+18", "x"},
        {"0.1", "x", "x", "0.1", "0.1", "x"},
        {"1e308", "x", "x", "1E+308", "x", "x"},
        {"1e309", "x", "x", "x", "x", "x"},
        {"-1e309", "x", "x", "x", "x", "x"},
        {"1e-400", "x", "x", "0", "0", "x"},
        {"-1e-400", "x", "x", "-0", "-0", "x"},
        {"3.4028235e38", "x", "x", "3.4028235E+38", "3.4028235E+38", "x"},
        {"3.5e38", "x", "x", "3.5E+38", "x", "x"},
        {"1e-45", "x", "x", "1E-45", "1E-45", "x"},
        {"1e-50", "x", "x", "1E-50", "0", "x"},
        {"4.9e-324", "x", "x", "5E-324", "0", "x"},
        {"0.30000000000000004", "x", "x", "0.30000000000000004", "0.3", "x"},
    };
    // The tag argument only selects the type T; its value is not used.
    auto run = [](auto tag, const char* json) -> std::string {
        using T = decltype(tag);
        try {
            std::optional<T> v = CliJsonContext::DeserializeUtf8<T>(json);
            // Results are compared as the writer's text, which keeps -0 apart from 0 where a
            // numeric comparison would treat them as equal. No row expects "absent", so a null
            // accepted for one of these types would show up as a mismatch.
            return v ? CliJsonContext::Serialize(*v) : "absent";
        } catch (const JsonException&) {
            return "x";
        }
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(run(int32_t{}, c.json), c.asInt32) << "case " << i << " int32 " << c.json;
        EXPECT_EQ(run(int64_t{}, c.json), c.asInt64) << "case " << i << " int64 " << c.json;
        EXPECT_EQ(run(double{}, c.json), c.asDouble) << "case " << i << " double " << c.json;
        EXPECT_EQ(run(float{}, c.json), c.asFloat) << "case " << i << " float " << c.json;
        std::string b = run(bool{}, c.json);
        EXPECT_EQ(b, c.asBool) << "case " << i << " bool " << c.json;
    }
    // 1e39 fits a double but lies beyond the largest float, about 3.4e38, so it is refused instead
    // of becoming infinity.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<float>(u"1e39"); }),
              "The JSON value could not be converted to System.Single. Path: $ | LineNumber: 0 | "
              "BytePositionInLine: 4.");
}

// Four characters carry three bytes, with = filling the last group; length, padding and alphabet
// all have to be right. In aGl= the three letters hold 18 bits for 16 bits of data, and l differs
// from k only in the spare low bits, so it still reads as "hi". Spaces and line breaks inside the
// string are errors, and so is a bare number.
TEST(CliJsonReader, Base64Table) {
    struct Case {
        const char* json;
        const char* bytes;  // nullptr: error
    } cases[] = {
        {"\"\"", ""},
        {"\"aGk=\"", "hi"},
        {"\"aGk\\u003D\"", "hi"},  // escapes are decoded first
        {"\"aGVsbG8=\"", "hello"},
        {"\"aGVsbA==\"", "hell"},
        {"\"aGVs\"", "hel"},
        {"\"aGl=\"", "hi"},        // unused bits are ignored
        {"\"aGk\"", nullptr},      // padding required
        {"\"aG k=\"", nullptr},
        {"\"aGk=\\n\"", nullptr},
        {"\"a===\"", nullptr},
        {"\"====\"", nullptr},
        {"\"aG=k\"", nullptr},
        {"\"aGk=aGk=\"", nullptr},
        {"\"aGk-\"", nullptr},     // URL alphabet is not Base64
        {"12", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::optional<Bytes> v;
        std::string error = JsonError([&] { v = CliJsonContext::DeserializeUtf8<Bytes>(cases[i].json); });
        if (!cases[i].bytes) {
            // Here too the cut length, 55, equals the length of the expected text; it ends after
            // the type name, so path and position are not compared.
            EXPECT_EQ(error.substr(0, 55), "The JSON value could not be converted to System.Byte[].") << "case " << i;
            continue;
        }
        // Stops the test on an unexpected error, so the empty optional is not dereferenced below.
        ASSERT_EQ(error, "no error") << "case " << i;
        EXPECT_EQ(Text::BytesToString(*v), cases[i].bytes) << "case " << i;
    }
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    // Steps of 37 give lengths 0, 37, 74 and so on up to 222. Their remainders by 3 run 0, 1, 2 in
    // turn, so inputs needing no, two and one padding character are all written and read back.
    for (size_t n = 0; n <= all.size(); n += 37) {
        Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(CliJsonContext::DeserializeUtf8<Bytes>(CliJsonContext::Serialize(part)), part) << n;
    }
}

namespace {

// Runs the body under a fixed TZ and restores the previous one afterwards.
class ScopedTz {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the variable changes. The final 1 tells setenv to overwrite an
    // existing value, and tzset makes the C library take up the new zone.
    explicit ScopedTz(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // A variable that was unset before is removed again rather than left as an empty string, and
    // tzset is repeated so that later tests see the previous zone.
    ~ScopedTz() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which is different from TZ being set to an empty string.
    std::optional<std::string> old_;
};

// Adds the numeric kind to the formatted date, so a value with the right text but the wrong kind
// still fails.
std::string DescribeDate(const DateTime& d) {
    return JsonWriter::FormatDate(d) + "/" + std::to_string(static_cast<int>(d.Kind()));
}

}  // namespace

TEST(CliJsonReader, DatesBothWays) {
    // POSIX counts offsets west of Greenwich as positive, so the minus sign here puts the zone
    // ahead of UTC. It has to be set before the first date is read, because values with an offset
    // are converted to local time.
    ScopedTz tz("XYZ-01:30");  // local time is UTC+01:30, no daylight saving
    // Suffixes for the kind number that DescribeDate adds: 1 is expected for text ending in Z, 2
    // for text with a numeric offset, even +00:00, and 0 for text with neither.
    const char* U = "/1";
    const char* L = "/2";
    const char* S = "/0";
    // An offset is resolved to UTC and then to local time: 05:06:07-02:00 is 07:06:07 UTC and
    // 08:36:07+01:30. Crossing midnight moves the date, as in the -14:00 row. Up to 16 fraction
    // digits are accepted but only seven are kept, cut and not rounded: .123456789 becomes
    // .1234567. Offsets may reach 14:00 and no further. A date alone means midnight, and seconds
    // may be left out, but a fraction needs seconds and a zone needs a time.
    struct Case {
        const char* text;
        std::string read;  // FormatDate of the value read and its kind; empty: error
    } cases[] = {
        {"2021-03-04T05:06:07Z", std::string("2021-03-04T05:06:07Z") + U},
        {"2021-03-04T05:06:07.1234567Z", std::string("2021-03-04T05:06:07.1234567Z") + U},
        {"2021-03-04T05:06:07.5Z", std::string("2021-03-04T05:06:07.5Z") + U},
        {"2021-03-04T05:06:07.123456789Z", std::string("2021-03-04T05:06:07.1234567Z") + U},
        {"2021-03-04T05:06:07.1234567890123456Z", std::string("2021-03-04T05:06:07.1234567Z") + U},
        {"2021-03-04T05:06:07.12345678901234567Z", ""},
        {"2021-03-04T05:06:07", std::string("2021-03-04T05:06:07") + S},
        {"2021-03-04T05:06", std::string("2021-03-04T05:06:00") + S},
        {"2021-03-04T05:06Z", std::string("2021-03-04T05:06:00Z") + U},
        {"2021-03-04", std::string("2021-03-04T00:00:00") + S},
        {"2021-03-04T05:06:07+01:30", std::string("2021-03-04T05:06:07+01:30") + L},
        {"2021-03-04T05:06:07+00:00", std::string("2021-03-04T06:36:07+01:30") + L},
        {"2021-03-04T05:06:07-02:00", std::string("2021-03-04T08:36:07+01:30") + L},
        {"2021-03-04T23:30:00.25-14:00", std::string("2021-03-05T15:00:00.25+01:30") + L},
        {"2021-03-04T05:06:07+14:01", ""},
        {"2021-03-04T05:06:07+01", ""},
        {"2021-03-04T05:06:07+0100", ""},
        {"2021-03-04T05:06:07+01:60", ""},
        {"2021-03-04T05:06:07z", ""},
        {"2021-03-04t05:06:07", ""},
        {"2021-03-04 05:06:07", ""},
        {"2021-03-04T05:06:07.", ""},
        {"2021-03-04T05:06.5", ""},
        {"2021-03-04T05", ""},
        {"2021-03-04T", ""},
        {"2021-02-29", ""},
        {"2020-02-29T00:00:00Z", std::string("2020-02-29T00:00:00Z") + U},
        {"2021-13-01", ""},
        {"0000-01-01", ""},
        {"9999-12-31T23:59:59.9999999Z", std::string("9999-12-31T23:59:59.9999999Z") + U},
        {"9999-12-31T23:59:59-01:00", ""},  // the UTC moment is past the range
        {"2021-03-04T24:00:00", ""},
        {"2021-03-04T05:60:00", ""},
        {"2021-03-04T05:06:60", ""},
        {"2021-3-4", ""},
        {" 2021-03-04", ""},
        {"2021-03-04Z", ""},
        {"", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The text goes between quotes unescaped, which works because no row contains a quote, a
        // backslash or a control character.
        std::string json = std::string("\"") + cases[i].text + "\"";
        std::optional<DateTime> v;
        std::string error = JsonError([&] { v = CliJsonContext::DeserializeUtf8<DateTime>(json); });
        // A bad date is reported just past the whole string token, so the byte position equals the
        // size of the text with its quotes: 2021-3-4 gives 10.
        if (cases[i].read.empty()) {
            EXPECT_EQ(error, "The JSON value could not be converted to System.DateTime. Path: $ | LineNumber: 0 | "
                             "BytePositionInLine: " + std::to_string(json.size()) + ".")
                << "case " << i << " " << cases[i].text;
            continue;
        }
        ASSERT_EQ(error, "no error") << "case " << i << " " << cases[i].text;
        EXPECT_EQ(DescribeDate(*v), cases[i].read) << "case " << i << " " << cases[i].text;
        // What is written reads back as the same moment and kind.
        auto back = CliJsonContext::DeserializeUtf8<DateTime>(CliJsonContext::Serialize(*v));
        ASSERT_TRUE(back) << "case " << i;
        // Ticks are compared without regard to kind, so the kind gets its own check below.
        EXPECT_EQ(back->Ticks(), v->Ticks()) << "case " << i;
        EXPECT_EQ(back->Kind(), v->Kind()) << "case " << i;
    }
    // Without quotes the digits are a valid JSON number, so this fails as a conversion and not as
    // malformed text; 8 is the position after the last digit.
    EXPECT_EQ(JsonError([] { CliJsonContext::Deserialize<DateTime>(u"20210304"); }),
              "The JSON value could not be converted to System.DateTime. Path: $ | LineNumber: 0 | "
              "BytePositionInLine: 8.");
    EXPECT_EQ(CliJsonContext::Deserialize<std::optional<DateTime>>(u"null"), std::nullopt);
}
