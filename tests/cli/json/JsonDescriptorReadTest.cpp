/*
 * Reads JSON text into small sample types through their compile-time descriptors and compares
 * either the rewritten object or the exact error message. ReadBack turns each outcome of a read
 * into one string, and With derives the expected string from the written defaults by swapping a
 * single member's text. The expected strings therefore rest on the writer too: its camel-case
 * names, its member order and its omission of empty optionals. The descriptors have to stand
 * before the helpers, because a template specialization must be declared before the first use that
 * would instantiate it.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "core/support/Exceptions.h"
#include "core/support/InsertionOrderedMap.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

enum class Position : int32_t { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
// All is exactly 1 | 2 | 4, so a full combination has a name of its own and is expected back as
// "All" rather than as three names.
enum class Rights : int32_t { None = 0, Print = 1, Modify = 2, Copy = 4, All = 7 };
enum class Fitting : int32_t { None, PreserveWidth, FitToPage, Adaptive };

struct Pair {
    // Starts as an empty string, not as null, so a member absent from the input reads back as ""
    // and can be told apart from an explicit null.
    std::optional<std::u16string> Search = u"";
    std::optional<std::u16string> Replace = u"";
    bool IsRegex = false;
};

struct Options {
    std::u16string Prefix = u"P";
    int32_t StartNumber = 1;
    int64_t Offset = 0;
    float FontSize = 10;
    double Margin = 0.5;
    bool Skip = true;
    Position Where = Position::BottomRight;
    std::optional<Position> OtherWhere = Position::TopLeft;
    std::optional<int32_t> Digits = 6;
    // Deliberately not empty: reading [1] has to give [1], and a reader that appended to the
    // default would show up as [9,9,1].
    std::vector<int32_t> Pages = {9, 9};
    std::optional<std::vector<int32_t>> PageRange = std::vector<int32_t>{1};
    Fitting TextFitting = Fitting::None;
    // Starts with an object, so a null in the input visibly clears the pointer, while
    // {"isregex":true} still leaves both texts of the nested object at "".
    std::shared_ptr<Pair> Child = std::make_shared<Pair>();
    std::vector<Pair> Pairs;
    InsertionOrderedMap<std::u16string, std::u16string> Info;
    Rights Access = Rights::None;
    Bytes Data;
    // Empty by default and then left out of the written text, which is why the date case inserts a
    // whole member instead of calling With.
    std::optional<DateTime> When;
};

// A type without a default constructor, made by its descriptor.
struct Made {
    explicit Made(int32_t seed) : Value(seed) {}
    int32_t Value;
};

}  // namespace

namespace Vorn::Pagewright::Cli {

// The unnamed namespace is closed before this point because a specialization must be declared in a
// namespace that encloses its template. TypeName is the text that the expected error messages
// carry for this type.
template <>
struct JsonEnumInfo<Position> {
    static constexpr const char* TypeName = "Test.Position";
    static constexpr bool IsFlags = false;
    static constexpr std::array<JsonEnumMember<Position>, 6> Members{{
        {"TopLeft", Position::TopLeft},
        {"TopCenter", Position::TopCenter},
        {"TopRight", Position::TopRight},
        {"BottomLeft", Position::BottomLeft},
        {"BottomCenter", Position::BottomCenter},
        {"BottomRight", Position::BottomRight},
    }};
};

template <>
struct JsonEnumInfo<Rights> {
    static constexpr const char* TypeName = "Test.Rights";
    static constexpr bool IsFlags = true;
    static constexpr std::array<JsonEnumMember<Rights>, 5> Members{{
        {"None", Rights::None},
        {"Print", Rights::Print},
        {"Modify", Rights::Modify},
        {"Copy", Rights::Copy},
        {"All", Rights::All},
    }};
};

template <>
struct JsonEnumInfo<Fitting> {
    static constexpr const char* TypeName = "Test.Fitting";
    static constexpr bool IsFlags = false;
    static constexpr std::array<JsonEnumMember<Fitting>, 4> Members{{
        {"None", Fitting::None},
        {"PreserveWidth", Fitting::PreserveWidth},
        {"FitToPage", Fitting::FitToPage},
        {"Adaptive", Fitting::Adaptive},
    }};
};

template <>
struct JsonTypeInfo<Pair> {
    static constexpr const char* TypeName = "Test.Pair";
    static const auto& Members() {
        // A function-local static, so the tuple is built once on the first call and the returned
        // reference stays valid for later callers. Names are given here with a capital, while the
        // written text has them in camel case, as in "isRegex".
        static const auto members = std::make_tuple(JsonField("Search", &Pair::Search),
                                                    JsonField("Replace", &Pair::Replace),
                                                    JsonField("IsRegex", &Pair::IsRegex));
        return members;
    }
};

template <>
struct JsonTypeInfo<Options> {
    static constexpr const char* TypeName = "Test.Options";
    static const auto& Members() {
        // The order here is the order in the written text. The date case cuts the last 13
        // characters, the length of "computed":2 with its quotes and closing brace, so Computed
        // must stay last and When directly before it.
        static const auto members = std::make_tuple(
            JsonField("Prefix", &Options::Prefix), JsonField("StartNumber", &Options::StartNumber),
            JsonField("Offset", &Options::Offset), JsonField("FontSize", &Options::FontSize),
            JsonField("Margin", &Options::Margin), JsonField("Skip", &Options::Skip),
            JsonField("Where", &Options::Where), JsonField("OtherWhere", &Options::OtherWhere),
            JsonField("Digits", &Options::Digits), JsonField("Pages", &Options::Pages),
            JsonField("PageRange", &Options::PageRange), JsonField("TextFitting", &Options::TextFitting),
            // No storage of its own: true selects PreserveWidth, false changes nothing.
            JsonProperty<Options, bool>(
                "PreserveTextWidth", [](const Options& o) { return o.TextFitting == Fitting::PreserveWidth; },
                [](Options& o, bool v) {
                    // Since this setter and the one of TextFitting write the same field, the later
                    // of the two in the input decides. FitToPage followed by true ends as
                    // PreserveWidth; the reverse order ends as FitToPage.
                    if (v) o.TextFitting = Fitting::PreserveWidth;
                }),
            JsonField("Child", &Options::Child), JsonField("Pairs", &Options::Pairs),
            JsonField("Info", &Options::Info), JsonField("Access", &Options::Access),
            JsonField("Data", &Options::Data), JsonField("When", &Options::When),
            JsonReadOnly<Options, int32_t>("Computed", [](const Options& o) { return o.StartNumber * 2; }));
        return members;
    }
};

template <>
struct JsonTypeInfo<Made> {
    static constexpr const char* TypeName = "Test.Made";
    // Made cannot be default-constructed, so the reader needs this starting object. The seed 7 is
    // what an empty JSON object must read back as, which shows that the object came from here.
    static Made Create() { return Made(7); }
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Value", &Made::Value));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli

namespace {

// Gives one comparable string for three outcomes: the rewritten value, "absent" when the read
// yields no value, or the message of a JsonException. Other exceptions are not caught and make the
// test fail.
template <class T = Options>
std::string ReadBack(const char* json) {
    try {
        std::optional<T> v = CliJsonContext::DeserializeUtf8<T>(json);
        return v ? CliJsonContext::Serialize(*v) : "absent";
    } catch (const JsonException& e) {
        return e.what();
    }
}

std::string Defaults() { return CliJsonContext::Serialize(Options()); }

// The default text with one member's text replaced.
std::string With(const std::string& member, const std::string& value) {
    // The search takes the first occurrence of the quoted name with its colon, so the member must
    // be given in camel case, as written. Members of nested objects are matched too if they come
    // first.
    std::string text = Defaults();
    std::string key = "\"" + member + "\":";
    size_t at = text.find(key);
    // This text equals no real output, so a misspelled member makes the comparison fail and names
    // the culprit.
    if (at == std::string::npos) return "no member " + member;
    at += key.size();
    // Values here are scalars, flat arrays or flat objects.
    size_t end = at;
    int depth = 0;
    // Commas and brackets inside a quoted string must not end the value or change the depth, so
    // strings are passed over separately.
    bool inString = false;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (inString) {
            // Steps over the escaped character as well, otherwise an escaped quote would be taken
            // for the end of the string.
            if (c == '\\') ++end;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 belongs to the surrounding object, so the value ends
            // before it. This is how the last member ends, having no comma after it.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    // For prefix and "a", the default "prefix":"P", becomes "prefix":"a", with the comma and
    // everything after it kept.
    return text.substr(0, at) + value + text.substr(end);
}

}  // namespace

// Input that names a member in another ASCII case must still set it, while unknown and read-only
// members are skipped together with their nested content, even a lone surrogate inside it.
// Whatever the input leaves out keeps its default.
TEST(CliJsonReaderObjects, DefaultsAndMemberMatching) {
    struct Case {
        const char* label;
        const char* json;
        // Owns its text because the expectation is computed at run time. Where one input changes
        // two written members, the second is patched by length: "computed":2 has 12 characters and
        // becomes "computed":8 for a start number of 4, and "preserveTextWidth":false has 25.
        std::string expected;
    } cases[] = {
        {"empty object keeps the defaults", "{}", Defaults()},
        {"null object is absent", "null", "absent"},
        {"any ASCII case", "{\"PREFIX\":\"a\",\"sTARTnUMBER\":1}", With("prefix", "\"a\"")},
        {"later duplicate wins", "{\"prefix\":\"a\",\"Prefix\":\"b\"}", With("prefix", "\"b\"")},
        {"non-ASCII case is no match", "{\"pr\\u0130fix\":\"a\"}", Defaults()},
        {"unknown member with nested value",
         "{\"zzz\":{\"a\":[1,{\"b\":\"\\uD800\"}],\"c\":null},\"prefix\":\"x\"}", With("prefix", "\"x\"")},
        {"read-only member skipped", "{\"computed\":{\"x\":[1]},\"startNumber\":4}",
         With("startNumber", "4").replace(With("startNumber", "4").find("\"computed\":2"), 12,
                                          "\"computed\":8")},
        {"setters in input order", "{\"textFitting\":\"FitToPage\",\"preserveTextWidth\":true}",
         With("textFitting", "\"PreserveWidth\"").replace(
             With("textFitting", "\"PreserveWidth\"").find("\"preserveTextWidth\":false"), 25,
             "\"preserveTextWidth\":true")},
        {"setters in input order, reversed", "{\"preserveTextWidth\":true,\"textFitting\":\"FitToPage\"}",
         With("textFitting", "\"FitToPage\"")},
        {"false sets nothing", "{\"textFitting\":\"Adaptive\",\"preserveTextWidth\":false}",
         With("textFitting", "\"Adaptive\"")},
        {"list replaces the default", "{\"pages\":[1]}", With("pages", "[1]")},
        {"empty list", "{\"pages\":[]}", With("pages", "[]")},
        {"list given twice", "{\"pages\":[1],\"pages\":[2,3]}", With("pages", "[2,3]")},
        {"nested object from its defaults", "{\"child\":{\"isregex\":true}}",
         With("child", "{\"search\":\"\",\"replace\":\"\",\"isRegex\":true}")},
        {"array of objects", "{\"pairs\":[{\"search\":\"a\"},{\"Replace\":\"b\"}]}",
         With("pairs", "[{\"search\":\"a\",\"replace\":\"\",\"isRegex\":false},"
                       "{\"search\":\"\",\"replace\":\"b\",\"isRegex\":false}]")},
        {"map keys as written, duplicate keeps its place",
         "{\"info\":{\"Title\":\"a\",\"title\":\"b\",\"Title\":\"c\"}}",
         With("info", "{\"Title\":\"c\",\"title\":\"b\"}")},
        {"64-bit integer", "{\"offset\":-9223372036854775808}", With("offset", "-9223372036854775808")},
        {"32-bit float", "{\"fontSize\":0.1}", With("fontSize", "0.1")},
        {"byte array", "{\"data\":\"AAEC\"}", With("data", "\"AAEC\"")},
        {"date", "{\"when\":\"2020-01-02T03:04:05.5Z\"}",
         Defaults().substr(0, Defaults().size() - 13) + "\"when\":\"2020-01-02T03:04:05.5Z\",\"computed\":2}"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadBack(cases[i].json), cases[i].expected) << "case " << i << " (" << cases[i].label << ")";

    EXPECT_EQ(ReadBack<Made>("{}"), "{\"value\":7}");
    EXPECT_EQ(ReadBack<Made>("{\"value\":3}"), "{\"value\":3}");
}

TEST(CliJsonReaderObjects, NullsAndWrongKinds) {
    // pos is the zero-based count of bytes up to the end of the refused token. In {"prefix":null}
    // the name and colon end at byte 10 and null adds 4, giving 14. For an array or object of the
    // wrong kind only the opening bracket counts, so {"startNumber":[1]} gives 16.
    auto err = [](const char* type, const char* path, int pos) {
        return std::string("The JSON value could not be converted to ") + type + ". Path: " + path +
               " | LineNumber: 0 | BytePositionInLine: " + std::to_string(pos) + ".";
    };
    struct Case {
        const char* label;
        const char* json;
        // An empty string means that the read must succeed. Otherwise the message names the type
        // that refused the value: an optional integer appears as a Nullable, but a bad element of
        // an optional list is reported as the plain element type with its index in the path.
        std::string expected;
    } cases[] = {
        // Null where the C++ type can hold it.
        {"optional enum", "{\"otherWhere\":null}", ""},
        {"optional integer", "{\"digits\":null}", ""},
        {"optional list", "{\"pageRange\":null}", ""},
        {"object pointer", "{\"child\":null}", ""},
        {"optional text in nested object", "{\"child\":{\"search\":null}}", ""},
        // Null where it cannot.
        {"text", "{\"prefix\":null}", err("System.String", "$.prefix", 14)},
        {"integer", "{\"startNumber\":null}", err("System.Int32", "$.startNumber", 19)},
        {"boolean", "{\"skip\":null}", err("System.Boolean", "$.skip", 12)},
        {"enum", "{\"where\":null}", err("Test.Position", "$.where", 13)},
        {"list", "{\"pages\":null}", err("System.Collections.Generic.List`1[System.Int32]", "$.pages", 13)},
        {"map", "{\"info\":null}",
         err("System.Collections.Generic.Dictionary`2[System.String,System.String]", "$.info", 12)},
        {"element of an object array", "{\"pairs\":[{\"search\":\"a\"},null]}", err("Test.Pair", "$.pairs[1]", 29)},
        {"map value", "{\"info\":{\"a\":\"1\",\"b\":null}}", err("System.String", "$.info.b", 25)},
        {"date", "{\"when\":\"yesterday\"}", err("System.Nullable`1[System.DateTime]", "$.when", 19)},
        // Wrong kinds.
        {"number for text", "{\"prefix\":5}", err("System.String", "$.prefix", 11)},
        {"string for integer", "{\"startNumber\":\"10\"}", err("System.Int32", "$.startNumber", 19)},
        {"string for optional integer", "{\"digits\":\"5\"}", err("System.Nullable`1[System.Int32]", "$.digits", 13)},
        {"bad optional enum", "{\"otherWhere\":\"Nope\"}", err("System.Nullable`1[Test.Position]", "$.otherWhere", 20)},
        {"number for object", "{\"child\":5}", err("Test.Pair", "$.child", 10)},
        {"object for list", "{\"pairs\":{}}", err("System.Collections.Generic.List`1[Test.Pair]", "$.pairs", 10)},
        {"array for integer", "{\"startNumber\":[1]}", err("System.Int32", "$.startNumber", 16)},
        {"element of wrong kind", "{\"pageRange\":[1,true]}", err("System.Int32", "$.pageRange[1]", 20)},
        {"special characters in a key", "{\"info\":{\"a.b\":5}}", err("System.String", "$.info['a.b']", 16)},
        {"top-level array element", "[{},null]", err("Test.Options", "$[1]", 8)},
        {"name with a lone surrogate", "{\"\\uD800\":1}", err("Test.Options", "$.\xEF\xBF\xBD", 10)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got;
        try {
            // The first character picks the target type, so a case that starts with a bracket is
            // read as a list of Options and its error path begins with an index.
            if (cases[i].json[0] == '[')
                CliJsonContext::DeserializeUtf8<std::vector<Options>>(cases[i].json);
            else
                CliJsonContext::DeserializeUtf8<Options>(cases[i].json);
        } catch (const JsonException& e) {
            got = e.what();
        }
        EXPECT_EQ(got, cases[i].expected) << "case " << i << " (" << cases[i].label << ")";
    }
    // The nulls were stored as such.
    auto o = CliJsonContext::Deserialize<Options>(
        u"{\"otherWhere\":null,\"digits\":null,\"pageRange\":null,\"child\":null}");
    // The loop above only shows that nulls raise no error; these checks show that they replaced
    // the engaged defaults. The assertion has to come first because the lines below dereference
    // the result.
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->OtherWhere);
    EXPECT_FALSE(o->Digits);
    EXPECT_FALSE(o->PageRange);
    EXPECT_FALSE(o->Child);
    // Errors on later lines count lines and restart byte positions.
    EXPECT_EQ(ReadBack("{\n  \"prefix\": \"a\",\n  \"startNumber\": \"x\"\n}"),
              "The JSON value could not be converted to System.Int32. Path: $.startNumber | LineNumber: 2 | "
              "BytePositionInLine: 20.");
    // A top-level map refuses a null value, naming its key.
    using TextMap = InsertionOrderedMap<std::u16string, std::u16string>;
    // The path starts directly at the key, as no member encloses the map. The null ends at byte
    // 26.
    EXPECT_EQ(ReadBack<TextMap>("{\"Title\":\"t\",\"Author\":null}"), err("System.String", "$.Author", 26));
}

// An enumeration accepts names in any ASCII case, a decimal integer, or that integer as text with
// spaces around it. Names joined by commas are combined bitwise even for Position, which is no
// flags type. Names and numbers cannot be mixed in one list, and a value beyond 32 bits is
// refused.
TEST(CliJsonReaderObjects, EnumerationForms) {
    struct Case {
        const char* json;
        // A value without a matching member is written as a bare number, so both 42 and "42" come
        // back as 42.
        const char* written;  // nullptr: error
    } cases[] = {
        {"\"BottomRight\"", "\"BottomRight\""},
        {"\"bottomright\"", "\"BottomRight\""},
        {"\"BOTTOMRIGHT\"", "\"BottomRight\""},
        {"\"5\"", "\"BottomRight\""},
        {"\" 5 \"", "\"BottomRight\""},
        {"\"\\u00A05\\t\"", "\"BottomRight\""},
        {"\"+5\"", "\"BottomRight\""},
        {"5", "\"BottomRight\""},
        {"-0", "\"TopLeft\""},
        {"\"TopLeft,TopCenter\"", "\"TopCenter\""},
        {"\" topleft , TOPCENTER \"", "\"TopCenter\""},
        {"\"TopCenter,TopRight\"", "\"BottomLeft\""},  // 1 | 2
        {"42", "42"},
        {"\"42\"", "42"},
        {"\"-1\"", "-1"},
        {"-2147483648", "-2147483648"},
        {"\"Nope\"", nullptr},
        {"\"\"", nullptr},
        {"\"  \"", nullptr},
        {"\"TopLeft,,TopCenter\"", nullptr},
        {"\"TopLeft,\"", nullptr},
        {"\"TopLeft, 5\"", nullptr},
        {"\"5x\"", nullptr},
        {"\"5,1\"", nullptr},
        {"\"\\uFF15\"", nullptr},  // a full-width digit is no number
        {"\"2147483648\"", nullptr},
        {"2147483648", nullptr},
        {"5.0", nullptr},
        {"5e0", nullptr},
        {"true", nullptr},
        {"null", nullptr},
        {"[5]", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string json = std::string("{\"where\":") + cases[i].json + "}";
        std::string got = ReadBack(json.c_str());
        if (!cases[i].written) {
            // The first 54 characters are the fixed wording plus the type name. The byte position
            // after them differs with the length of each input, so only the path is looked at
            // further.
            EXPECT_EQ(got.substr(0, 54), "The JSON value could not be converted to Test.Position")
                << "case " << i << " " << cases[i].json;
            EXPECT_NE(got.find("Path: $.where | "), std::string::npos) << "case " << i;
        } else {
            EXPECT_EQ(got, With("where", cases[i].written)) << "case " << i << " " << cases[i].json;
        }
    }

    struct FlagCase {
        const char* json;
        // Combinations are written in the order of the members, not of the input: 6 is 2 | 4 and
        // gives "Modify, Copy". A bit that no member has, such as 8, leaves the plain number.
        const char* written;
    } flags[] = {
        {"\"Print, Modify\"", "\"Print, Modify\""},
        {"\"print,copy\"", "\"Print, Copy\""},
        {"\"Copy,Print,Modify\"", "\"All\""},
        {"6", "\"Modify, Copy\""},
        {"8", "8"},
        {"\"None\"", "\"None\""},
    };
    for (size_t i = 0; i < std::size(flags); ++i) {
        std::string json = std::string("{\"access\":") + flags[i].json + "}";
        EXPECT_EQ(ReadBack(json.c_str()), With("access", flags[i].written)) << "flag case " << i;
    }
}
