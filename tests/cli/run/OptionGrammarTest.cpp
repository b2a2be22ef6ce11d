/*
 * Tables fix the option grammar as the static CommandArgs functions apply it to a list of UTF-16
 * arguments. Finding comes first: an option is looked up after element 0 and gives a value, a flag
 * or a list of values. The parse functions then turn such text into integers, page lists,
 * conformance levels, enumeration values or JSON objects. Throughout, absent and empty are
 * different inputs, and each function has its own rule for blank text, white space and errors.
 * Outcome puts exceptions in the same text form as results, so a table can mix both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/run/CommandArgs.h"
#include "cli/shapes/PdfALevelShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/OutcomeText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

using Args = std::vector<std::u16string>;
using OptText = std::optional<std::u16string>;

std::string Show(const OptText& v) { return v ? "'" + Text::Utf8Encode(*v) + "'" : "absent"; }

// Elements are not quoted, so an empty one at the end shows only as a comma: [a.pdf,-x.pdf,] has
// three elements.
std::string Show(const std::vector<std::u16string>& v) {
    std::string s = "[";
    for (const auto& e : v) s += (s.size() > 1 ? "," : "") + Text::Utf8Encode(e);
    return s + "]";
}

using Testing::Outcome;

// Neither default is zero or false, so a result shows whether a member left out of the JSON kept
// its default.
struct Options {
    int32_t MaxDpi = 150;
    bool Compress = true;
};

}  // namespace

namespace Vorn::Pagewright::Cli {
template <>
struct JsonTypeInfo<Options> {
    // Conversion errors quote this name, while errors in a member name the member's type, such as
    // System.Int32.
    static constexpr const char* TypeName = "Test.Options";
    static const auto& Members() {
        // The order here is the order of the output. Names are written with a small first letter
        // and matched without regard to case when read.
        static const auto members =
            std::make_tuple(JsonField("MaxDpi", &Options::MaxDpi), JsonField("Compress", &Options::Compress));
        return members;
    }
};
}  // namespace Vorn::Pagewright::Cli

// The search looks at each element after the first and takes the next one as the value, whatever
// it looks like. It does not skip the values of other options: in x --text --input v, input has
// the value v although --input is also the value of text. A name in last place has nothing after
// it and counts as absent.
TEST(CliOptions, GetArgTable) {
    struct Case {
        const char* label;
        Args args;
        // Case is ignored for ASCII letters only. Full Unicode folding would match the Kelvin sign
        // with k, and the table requires that it does not.
        const char* name;
        const char* expected;
    } cases[] = {
        {"plain", {u"inspect", u"--input", u"a.pdf"}, "input", "'a.pdf'"},
        {"upper case", {u"inspect", u"--INPUT", u"a.pdf"}, "input", "'a.pdf'"},
        {"mixed case", {u"inspect", u"--Input", u"a.pdf"}, "input", "'a.pdf'"},
        {"any order", {u"x", u"--output", u"o", u"--input", u"i"}, "input", "'i'"},
        {"value beginning with --", {u"x", u"--output", u"--flatten"}, "output", "'--flatten'"},
        {"first occurrence wins", {u"x", u"--input", u"1", u"--input", u"2"}, "input", "'1'"},
        {"empty value is present", {u"x", u"--input", u"", u"--output", u"o"}, "input", "''"},
        {"last position has no value", {u"inspect", u"--input"}, "input", "absent"},
        {"element 0 is the command", {u"--input", u"a"}, "input", "absent"},
        {"value of another option", {u"x", u"--text", u"--input", u"v"}, "input", "'v'"},
        {"one hyphen", {u"x", u"-input", u"a"}, "input", "absent"},
        {"no prefix", {u"x", u"input", u"a"}, "input", "absent"},
        {"trailing space", {u"x", u"--input ", u"a"}, "input", "absent"},
        {"hyphenated name", {u"x", u"--OUTPUT-DIR", u"d"}, "output-dir", "'d'"},
        {"non-ASCII case is not ignored", {u"x", u"--\u0130nput", u"a"}, "input", "absent"},
        {"Kelvin sign", {u"x", u"--\u212Aey", u"a"}, "key", "absent"},
        {"absent", {u"x", u"--other", u"a"}, "input", "absent"},
        {"no options", {u"x"}, "input", "absent"},
        {"empty list", {}, "input", "absent"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Show(CommandArgs::GetArg(cases[i].args, Text::Utf8Decode(cases[i].name))), cases[i].expected)
            << "case " << i << " (" << cases[i].label << ")";
}

// The message uses the name as the caller asked for it, with the two hyphens added. Only absence
// is an error; an empty value is returned as it is.
TEST(CliOptions, RequireArg) {
    EXPECT_EQ(Outcome([] { return Show(CommandArgs::RequireArg({u"inspect", u"--input"}, u"input")); }),
              "ArgumentException: Missing required argument: --input");
    EXPECT_EQ(Outcome([] { return Show(CommandArgs::RequireArg({u"merge"}, u"output")); }),
              "ArgumentException: Missing required argument: --output");
    EXPECT_EQ(Outcome([] { return Show(CommandArgs::RequireArg({u"x", u"--Input", u""}, u"input")); }), "''");
}

// A flag needs no value, so unlike GetArg the search includes the last position. It compares the
// whole element, so --flattened is not --flatten.
TEST(CliOptions, HasFlagTable) {
    struct Case {
        Args args;
        bool expected;
    } cases[] = {
        {{u"fill-form", u"--flatten"}, true},                    // last position counts
        {{u"fill-form", u"--FLATTEN", u"x"}, true},
        {{u"fill-form", u"--output", u"--flatten"}, true},       // a value spelling the flag counts
        {{u"--flatten"}, false},                                 // element 0 is the command
        {{u"fill-form", u"--flattened"}, false},
        {{u"fill-form", u"flatten"}, false},
        {{u"fill-form"}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CommandArgs::HasFlag(cases[i].args, u"flatten"), cases[i].expected) << "case " << i;

    // With output given as --output --flatten, both hold.
    Args args{u"fill-form", u"--output", u"--flatten"};
    EXPECT_EQ(Show(CommandArgs::GetArg(args, u"output")), "'--flatten'");
    EXPECT_TRUE(CommandArgs::HasFlag(args, u"flatten"));
}

// The list runs from the element after the name to the next one that begins with two hyphens, or
// to the end. A single hyphen, a name such as -x.pdf and an empty string are all values, while a
// bare -- ends the list. A missing option and an option without values both give an empty list,
// not an error.
TEST(CliOptions, GetArgListTable) {
    struct Case {
        Args args;
        const char* expected;
    } cases[] = {
        {{u"merge", u"--inputs", u"a.pdf", u"b.pdf", u"--output", u"m.pdf"}, "[a.pdf,b.pdf]"},
        {{u"merge", u"--output", u"m.pdf", u"--INPUTS", u"a.pdf", u"-x.pdf", u""}, "[a.pdf,-x.pdf,]"},
        {{u"merge", u"--inputs", u"a", u"--inputs", u"b"}, "[a]"},  // first occurrence only
        {{u"merge", u"--inputs"}, "[]"},
        {{u"merge", u"--inputs", u"--", u"a"}, "[]"},
        {{u"merge", u"--output", u"m"}, "[]"},
        {{u"--inputs", u"a"}, "[]"},
        {{u"merge", u"x", u"--inputs", u"a", u"-", u"--x"}, "[a,-]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Show(CommandArgs::GetArgList(cases[i].args, u"inputs")), cases[i].expected) << "case " << i;
}

namespace {

// The message quotes the input as UTF-8 and untrimmed, so two spaces appear as two spaces.
std::string FormatError(const std::string& text) {
    return "FormatException: The input string '" + text + "' was not in a correct format.";
}
const char* const kOverflow = "OverflowException: Value was either too large or too small for an Int32.";

}  // namespace

// White space is allowed around the number but not between sign and digits. Only ASCII digits and
// ASCII white space count, although wider Unicode classes exist. Well-formed text that does not
// fit is an overflow and not a format error, even with 23 digits, which is more than a 64-bit
// integer can hold. The negative side reaches one further than the positive, so -2147483648 is
// accepted and 2147483648 is not.
TEST(CliOptions, ParseInt32Table) {
    struct Case {
        std::u16string text;
        // The no-break space literal is split before the 5, because the hex escape would otherwise
        // take the digit in.
        std::string expected;
    } cases[] = {
        {u"90", "90"},
        {u"+90", "90"},
        {u"-270", "-270"},
        {u" 42 ", "42"},
        {u"\t\n\v\f\r 7 \r\n", "7"},
        {u"-0", "0"},
        {u"0090", "90"},
        {u"2147483647", "2147483647"},
        {u"-2147483648", "-2147483648"},
        {u"2147483648", kOverflow},
        {u"3000000000", kOverflow},
        {u"-2147483649", kOverflow},
        {u"99999999999999999999999", kOverflow},
        {u"90.0", FormatError("90.0")},
        {u"1,000", FormatError("1,000")},
        {u"1e3", FormatError("1e3")},
        {u"", FormatError("")},
        {u"  ", FormatError("  ")},
        {u"-", FormatError("-")},
        {u"+-1", FormatError("+-1")},
        {u"- 1", FormatError("- 1")},
        {u"1 2", FormatError("1 2")},
        {u"0x10", FormatError("0x10")},
        {u"\u00A05", FormatError("\xC2\xA0" "5")},       // no-break space is not number white space
        {u"\u0663", FormatError("\xD9\xA3")},            // Arabic-Indic digit three
        {u"\uFF15", FormatError("\xEF\xBC\x95")},        // full-width digit five
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Outcome([&] { return std::to_string(CommandArgs::ParseInt32(cases[i].text)); }), cases[i].expected)
            << "case " << i;
}

// Wholly blank text means that no list was given. Otherwise the text is cut at commas, and each
// piece is trimmed and parsed as an integer, so an empty piece anywhere is an error. Order and
// duplicates are kept, and there is no range test: 0 and -3 pass through, and checking them
// against a document is left to the caller.
TEST(CliOptions, ParsePageListTable) {
    auto show = [](const std::optional<std::vector<int32_t>>& v) {
        if (!v) return std::string("absent");
        std::string s = "[";
        for (int32_t p : *v) s += (s.size() > 1 ? "," : "") + std::to_string(p);
        return s + "]";
    };
    struct Case {
        OptText text;
        // Errors quote the trimmed piece and not the whole text: 1, 2.0 reports '2.0', and 1, ,2
        // reports ''.
        std::string expected;
    } cases[] = {
        {std::nullopt, "absent"},
        {u"", "absent"},
        {u"   ", "absent"},
        {u"\u3000\u00A0\t", "absent"},
        {u"1", "[1]"},
        {u"3 , 1,2", "[3,1,2]"},
        {u"1,1", "[1,1]"},
        {u"0,-3,+4", "[0,-3,4]"},
        {u"\u00A01 ,\u20032\u3000", "[1,2]"},   // the trimming table, wider than number white space
        {u"1,,2", FormatError("")},
        {u"1,2,", FormatError("")},
        {u",1", FormatError("")},
        {u"1, ,2", FormatError("")},
        {u"1;2", FormatError("1;2")},
        {u"1, 2.0", FormatError("2.0")},
        {u"1-3", FormatError("1-3")},
        {u"1,3000000000", kOverflow},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Outcome([&] { return show(CommandArgs::ParsePageList(cases[i].text)); }), cases[i].expected)
            << "case " << i;
}

// Hyphens and slashes are dropped wherever they stand, case is ignored, and the rest must be a
// level with or without pdfa before it. So p-d-f/a--3/u becomes pdfa3u and gives PdfA3u, while
// A-2u becomes a2u and matches nothing. Unmatched text gives PdfA2b without an error, and that
// includes levels with a space around them, since nothing is trimmed.
TEST(CliOptions, ParsePdfALevelTable) {
    struct Case {
        OptText text;
        PdfALevel level;
    } cases[] = {
        {std::nullopt, PdfALevel::PdfA2b},
        {u"", PdfALevel::PdfA2b},
        {u"  ", PdfALevel::PdfA2b},
        {u"1b", PdfALevel::PdfA1b},
        {u"1B", PdfALevel::PdfA1b},
        {u"PDF/A-1b", PdfALevel::PdfA1b},
        {u"pdfa1b", PdfALevel::PdfA1b},
        {u"2b", PdfALevel::PdfA2b},
        {u"2u", PdfALevel::PdfA2u},
        {u"2U", PdfALevel::PdfA2u},
        {u"PDF/A-2u", PdfALevel::PdfA2u},
        {u"PDFA/2U", PdfALevel::PdfA2u},
        {u"3b", PdfALevel::PdfA3b},
        {u"pdfa-3b", PdfALevel::PdfA3b},
        {u"pdfa-3u", PdfALevel::PdfA3u},
        {u"3U", PdfALevel::PdfA3u},
        {u"p-d-f/a--3/u", PdfALevel::PdfA3u},
        {u"-/3u/-", PdfALevel::PdfA3u},
        {u"A-2u", PdfALevel::PdfA2b},
        {u"1a", PdfALevel::PdfA2b},
        {u"4b", PdfALevel::PdfA2b},
        {u" 3u", PdfALevel::PdfA2b},
        {u"3u ", PdfALevel::PdfA2b},
        {u"pdf a3u", PdfALevel::PdfA2b},
        {u"pdf_a3u", PdfALevel::PdfA2b},
        {u"\uFF13u", PdfALevel::PdfA2b},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CommandArgs::ParsePdfALevel(cases[i].text), cases[i].level) << "case " << i;
    // The level is printed by its name.
    EXPECT_EQ(CliJsonContext::Serialize(PdfALevel::PdfA3u), "\"PdfA3u\"");
    // Reading from JSON also ignores the case of the name, but it takes the member name and not
    // the shorter spellings above.
    EXPECT_EQ(CliJsonContext::Deserialize<PdfALevel>(u"\"pdfa1B\""), PdfALevel::PdfA1b);
}

// The text is either one signed 32-bit number or a list of member names separated by commas, with
// white space allowed around it. Values from a list are combined with a bitwise or: PdfA2b is 1
// and PdfA3b is 2, so together they give 3, which is also the value of PdfA2u. A number need not
// belong to a member. Empty names, mixed forms and numbers out of range give false, not an
// exception.
TEST(CliOptions, EnumerationTextTable) {
    struct Case {
        std::u16string text;
        std::optional<int32_t> value;
    } cases[] = {
        {u"PdfA3u", 4},
        {u"pdfa3u", 4},
        {u"PDFA2U", 3},
        {u"  PdfA3b\t", 2},
        {u"2", 2},
        {u" +2 ", 2},
        {u"-1", -1},
        {u"99", 99},             // no member needed
        {u"PdfA2b, PdfA3b", 3},  // 1 | 2
        {u"PdfA1b,PdfA1b", 0},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"Nope", std::nullopt},
        {u"PdfA1b,", std::nullopt},
        {u",PdfA1b", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"-2147483648", INT32_MIN},
        {u"+", std::nullopt},
        {u"1x", std::nullopt},
        {u"1 b", std::nullopt},
        {u"PdfA1b 2", std::nullopt},
        {u"Pdf\u0130", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The starting value is 1, which no row expects, so a call that returned true without
        // storing a result would be noticed.
        PdfALevel level = PdfALevel::PdfA2b;
        bool ok = CommandArgs::TryParseEnum(cases[i].text, level);
        EXPECT_EQ(ok, cases[i].value.has_value()) << "case " << i;
        // The second condition keeps the optional from being read when it is empty, in case the
        // parse succeeded where the row expects failure.
        if (ok && cases[i].value) {
            EXPECT_EQ(static_cast<int32_t>(level), *cases[i].value) << "case " << i;
        }
    }
}

// Blank text counts as absent and never reaches the parser; blank here includes the no-break space
// and U+2028, which JSON itself does not allow as white space. The text null also gives absent.
// Unknown members such as extra are skipped with their values, and members not named keep their
// defaults.
TEST(CliOptions, ParseJsonTable) {
    auto show = [](const std::optional<Options>& o) {
        return o ? CliJsonContext::Serialize(*o) : std::string("absent");
    };
    struct Case {
        OptText text;
        // Positions count bytes from zero. In {\"maxDpi\":\"300\"} the faulty string ends after 15
        // bytes, so 15 is reported; in {\"compress\":true,} the closing brace after the comma is
        // byte 17.
        std::string expected;
    } cases[] = {
        {std::nullopt, "absent"},
        {u"", "absent"},
        {u" \t\u00A0\u2028", "absent"},
        {u"null", "absent"},
        {u"  null\n", "absent"},
        {u"{}", "{\"maxDpi\":150,\"compress\":true}"},
        {u"{\"MAXDPI\":300,\"extra\":[1,2]}", "{\"maxDpi\":300,\"compress\":true}"},
        {u"{", "JsonException: Expected depth to be zero at the end of the JSON payload. There is an open "
               "JSON object or array that should be closed. Path: $ | LineNumber: 0 | BytePositionInLine: 1."},
        {u"{} {}", "JsonException: '{' is invalid after a single JSON value. Expected end of data. Path: $ | "
                   "LineNumber: 0 | BytePositionInLine: 3."},
        {u"[]", "JsonException: The JSON value could not be converted to Test.Options. Path: $ | "
                "LineNumber: 0 | BytePositionInLine: 1."},
        {u"{\"maxDpi\":\"300\"}", "JsonException: The JSON value could not be converted to System.Int32. "
                                  "Path: $.maxDpi | LineNumber: 0 | BytePositionInLine: 15."},
        {u"{\"compress\":true,}", "JsonException: The JSON object contains a trailing comma at the end "
                                  "which is not supported in this mode. Change the reader options. Path: $ "
                                  "| LineNumber: 0 | BytePositionInLine: 17."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Outcome([&] { return show(CommandArgs::ParseJson<Options>(cases[i].text)); }), cases[i].expected)
            << "case " << i;

    // Fixed-shape options skip the blank test: an empty or blank text is an error.
    EXPECT_EQ(Outcome([&] { return show(CliJsonContext::Deserialize<Options>(u"")); }),
              "JsonException: The input does not contain any JSON tokens. Expected the input to start with a "
              "valid JSON token, while isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 0.");
    // The parser works on UTF-8, where U+00A0 is the two bytes C2 A0, so the error names the first
    // of them. ParseJson returns absent for text made only of such spaces, so the choice between
    // the two calls decides whether a blank option is an error.
    EXPECT_EQ(Outcome([&] { return show(CliJsonContext::Deserialize<Options>(u"\u00A0")); }),
              "JsonException: '0xC2' is an invalid start of a value. Path: $ | LineNumber: 0 | "
              "BytePositionInLine: 0.");
}
