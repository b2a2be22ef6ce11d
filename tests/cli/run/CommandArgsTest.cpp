/*
 * These tests read options through a CommandArgs object, which holds an argument list and, for
 * passwords, a way to look up environment variables. The first test runs each read beside the
 * static function for the same list and name, so the object cannot drift from the grammar. The
 * others set out how the strict, required and lenient reads treat absent, empty and malformed
 * values. Show and Outcome turn values, absence and exceptions into text, so one string comparison
 * covers every result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/CommandArgs.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/OutcomeText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

using Args = std::vector<std::u16string>;

using Testing::Outcome;

// The quotation marks keep a present but empty value, shown as '', apart from an absent one.
std::string Show(const std::optional<std::u16string>& v) { return v ? "'" + Text::Utf8Encode(*v) + "'" : "absent"; }
std::string Show(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "absent"; }
std::string Show(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "absent"; }
std::string Show(const std::optional<std::vector<int32_t>>& v) {
    if (!v) return "absent";
    std::string s = "[";
    // The string starts with its bracket, so a length above 1 means that a number has already been
    // written and a comma is due.
    for (int32_t p : *v) s += (s.size() > 1 ? "," : "") + std::to_string(p);
    return s + "]";
}

// The map is captured by value because the returned function is used after the parameter has gone.
EnvironmentLookup Environment(std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        // An unknown name gives nullopt and a variable set to nothing gives an empty string; the
        // password cases rely on the difference.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// The zero defaults show up in results: reading {\"x\":1} leaves Y alone and prints
// {\"x\":1,\"y\":0}.
struct Rect {
    double X = 0, Y = 0;
};

}  // namespace

namespace Vorn::Pagewright::Cli {
// A specialization has to stand in the namespace of its template, which is why the unnamed
// namespace is closed first. TypeName is the name that conversion errors print, as in the wrong
// shape case below.
template <>
struct JsonTypeInfo<Rect> {
    static constexpr const char* TypeName = "Test.Rect";
    static const auto& Members() {
        // The tuple is built on the first call and lives until the program ends, so the returned
        // reference stays valid. Its order is the order of the members in the output, where X and
        // Y appear in lower case.
        static const auto members = std::make_tuple(JsonField("X", &Rect::X), JsonField("Y", &Rect::Y));
        return members;
    }
};
}  // namespace Vorn::Pagewright::Cli

// Every read gives what the option grammar gives for the same list.
TEST(CliCommandArgs, ReadsMatchTheOptionGrammar) {
    // The lists gather the awkward inputs: names in upper case, an option in last place, an option
    // name standing as a value, a name in element 0, a longer name that begins like a shorter one,
    // page lists that are blank or broken, and no arguments at all.
    const Args lists[] = {
        {u"x", u"--input", u"a.pdf", u"--PAGES", u" 3 , 1,2", u"--structured"},
        {u"x", u"--input"},
        {u"x", u"--output", u"--input", u"--input", u"b"},
        {u"--input", u"a"},
        {u"x", u"--inputs", u"a", u"-b", u"", u"--pages", u"1,,2"},
        {u"x", u"--pages", u"   ", u"--input", u"\u00E9.pdf"},
        {},
    };
    for (size_t i = 0; i < std::size(lists); ++i) {
        const Args& list = lists[i];
        // One object serves every name and every kind of read, so a read must not use up or change
        // the list.
        CommandArgs args(list);
        EXPECT_EQ(args.All(), list) << "list " << i;
        for (std::u16string_view name : {u"input", u"output", u"pages", u"inputs", u"structured", u"none"}) {
            const std::string label = "list " + std::to_string(i) + " --" + Text::Utf8Encode(name);
            EXPECT_EQ(Show(args.Get(name)), Show(CommandArgs::GetArg(list, name))) << label;
            // Require may throw, so both sides run inside Outcome and the kind and message of the
            // error must agree too. The optional is there only to select a Show overload.
            EXPECT_EQ(Outcome([&] { return Show(std::optional(args.Require(name))); }),
                      Outcome([&] { return Show(std::optional(CommandArgs::RequireArg(list, name))); }))
                << label;
            // A path is the option's text as UTF-8, so the accented file name must come out as the
            // encoded bytes.
            EXPECT_EQ(Outcome([&] { return Show(std::optional(args.RequirePath(name))); }),
                      Outcome([&] { return Show(std::optional(Text::Utf8Encode(CommandArgs::RequireArg(list, name)))); }))
                << label;
            std::optional<std::u16string> value = CommandArgs::GetArg(list, name);
            EXPECT_EQ(Show(args.GetPath(name)),
                      Show(value ? std::optional(Text::Utf8Encode(*value)) : std::nullopt))
                << label;
            EXPECT_EQ(args.Flag(name), CommandArgs::HasFlag(list, name)) << label;
            EXPECT_EQ(args.List(name), CommandArgs::GetArgList(list, name)) << label;
            // The list 1,,2 makes both sides throw, and then it is the errors that are compared.
            EXPECT_EQ(Outcome([&] { return Show(args.PageList(name)); }),
                      Outcome([&] { return Show(CommandArgs::ParsePageList(CommandArgs::GetArg(list, name))); }))
                << label;
            // No Outcome is needed here, because text that names no level, such as a.pdf, gives
            // the default level and not an exception.
            EXPECT_EQ(args.Level(name), CommandArgs::ParsePdfALevel(CommandArgs::GetArg(list, name))) << label;
        }
    }
}

// The three reads differ in what they forgive. RequireInt32 throws when the option or its value is
// missing, GetInt32 accepts absence but not bad text, and TryGetInt32 turns both into absent. An
// empty value is present, so the first two report it as a format error and not as a missing
// argument.
TEST(CliCommandArgs, IntegerReads) {
    struct Case {
        Args args;
        const char* require;  // RequireInt32
        const char* get;      // GetInt32 (strict)
        const char* tryGet;   // TryGetInt32 (lenient)
    } cases[] = {
        {{u"x", u"--n", u"+90"}, "90", "90", "90"},
        {{u"x", u"--n", u" -1 "}, "-1", "-1", "-1"},
        {{u"x", u"--n"}, "ArgumentException: Missing required argument: --n", "absent", "absent"},
        {{u"x"}, "ArgumentException: Missing required argument: --n", "absent", "absent"},
        {{u"x", u"--n", u"abc"}, "FormatException: The input string 'abc' was not in a correct format.",
         "FormatException: The input string 'abc' was not in a correct format.", "absent"},
        {{u"x", u"--n", u""}, "FormatException: The input string '' was not in a correct format.",
         "FormatException: The input string '' was not in a correct format.", "absent"},
        {{u"x", u"--n", u"3000000000"}, "OverflowException: Value was either too large or too small for an Int32.",
         "OverflowException: Value was either too large or too small for an Int32.", "absent"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandArgs args(cases[i].args);
        EXPECT_EQ(Outcome([&] { return std::to_string(args.RequireInt32(u"n")); }), cases[i].require) << "case " << i;
        EXPECT_EQ(Outcome([&] { return Show(args.GetInt32(u"n")); }), cases[i].get) << "case " << i;
        EXPECT_EQ(Outcome([&] { return Show(args.TryGetInt32(u"n")); }), cases[i].tryGet) << "case " << i;
    }
}

TEST(CliCommandArgs, JsonReads) {
    auto show = [](const std::optional<Rect>& r) { return r ? CliJsonContext::Serialize(*r) : std::string("absent"); };
    // This is the parser's own message for empty text, so seeing it proves that the text reached
    // the parser.
    const std::string blank = "JsonException: The input does not contain any JSON tokens. Expected the input to "
                              "start with a valid JSON token, while isFinalBlock is true. Path: $ | LineNumber: 0 | "
                              "BytePositionInLine: 0.";
    const std::string missing = "ArgumentException: Missing required argument: --rect";
    struct Case {
        const char* label;
        Args args;
        // The columns belong to Json, RequireJson and DirectJson. Json treats an empty value like
        // an absent option, while the other two pass it to the parser. Only RequireJson objects to
        // a missing option, and even it accepts the text null, which yields no object. Text of the
        // wrong shape is an error for all three.
        std::string lenient, required, direct;
    } cases[] = {
        {"object", {u"x", u"--rect", u"{\"x\":1}"}, "{\"x\":1,\"y\":0}", "{\"x\":1,\"y\":0}", "{\"x\":1,\"y\":0}"},
        {"null", {u"x", u"--rect", u"null"}, "absent", "absent", "absent"},
        {"empty", {u"x", u"--rect", u""}, "absent", blank, blank},
        {"absent", {u"x"}, "absent", missing, "absent"},
        {"last", {u"x", u"--rect"}, "absent", missing, "absent"},
        {"wrong shape", {u"x", u"--rect", u"[]"},
         "JsonException: The JSON value could not be converted to Test.Rect. Path: $ | LineNumber: 0 | "
         "BytePositionInLine: 1.",
         "JsonException: The JSON value could not be converted to Test.Rect. Path: $ | LineNumber: 0 | "
         "BytePositionInLine: 1.",
         "JsonException: The JSON value could not be converted to Test.Rect. Path: $ | LineNumber: 0 | "
         "BytePositionInLine: 1."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandArgs args(cases[i].args);
        const std::string label = std::string("case ") + std::to_string(i) + " (" + cases[i].label + ")";
        EXPECT_EQ(Outcome([&] { return show(args.Json<Rect>(u"rect")); }), cases[i].lenient) << label;
        EXPECT_EQ(Outcome([&] { return show(args.RequireJson<Rect>(u"rect")); }), cases[i].required) << label;
        EXPECT_EQ(Outcome([&] { return show(args.DirectJson<Rect>(u"rect")); }), cases[i].direct) << label;
    }
}

// The option is looked at first and the variable only when the option has no value. Presence
// decides, not length: an empty option still wins over the variable, and an empty variable
// satisfies RequirePassword.
TEST(CliCommandArgs, PasswordsFallBackToTheEnvironment) {
    const std::string missing = "ArgumentException: Missing required argument: --password";
    struct Case {
        const char* label;
        Args args;
        // The literals with accents are split before cret because a hex escape takes in every hex
        // digit after it, and c is one.
        std::map<std::string, std::string> env;
        std::string get, require;
    } cases[] = {
        {"option wins", {u"x", u"--password", u"opt"}, {{"PW", "env"}}, "'opt'", "'opt'"},
        {"empty option is a password", {u"x", u"--password", u""}, {{"PW", "env"}}, "''", "''"},
        {"environment", {u"x"}, {{"PW", "s\xC3\xA9" "cret"}}, "'s\xC3\xA9" "cret'", "'s\xC3\xA9" "cret'"},
        {"option last counts as absent", {u"x", u"--password"}, {{"PW", "env"}}, "'env'", "'env'"},
        {"empty variable is a password", {u"x"}, {{"PW", ""}}, "''", "''"},
        {"other variable", {u"x"}, {{"PW2", "env"}}, "absent", missing},
        {"neither", {u"x"}, {}, "absent", missing},
        {"option case ignored", {u"x", u"--PASSWORD", u"opt"}, {}, "'opt'", "'opt'"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The lookup is passed in, so the cases do not depend on variables set on the machine.
        CommandArgs args(cases[i].args, Environment(cases[i].env));
        const std::string label = std::string("case ") + std::to_string(i) + " (" + cases[i].label + ")";
        EXPECT_EQ(Show(args.GetPassword(u"password", "PW")), cases[i].get) << label;
        EXPECT_EQ(Outcome([&] { return Show(std::optional(args.RequirePassword(u"password", "PW"))); }),
                  cases[i].require)
            << label;
    }
    // Without an environment only the option counts.
    CommandArgs bare({u"x"}, nullptr);
    // A null lookup behaves like an environment without variables and gives absent, with no
    // exception.
    EXPECT_EQ(Show(bare.GetPassword(u"password", "PW")), "absent");
}

TEST(CliCommandArgs, ProcessEnvironment) {
    ::setenv("VORN_PDF_TEST_ONLY_VARIABLE", "v\xC3\xA9", 1);
    EXPECT_EQ(Show(ProcessEnvironment("VORN_PDF_TEST_ONLY_VARIABLE")), "'v\xC3\xA9'");
    // Without a second argument the object falls back to the environment of the process.
    CommandArgs args({u"x"});
    EXPECT_EQ(Show(args.GetPassword(u"password", "VORN_PDF_TEST_ONLY_VARIABLE")), "'v\xC3\xA9'");
    ::unsetenv("VORN_PDF_TEST_ONLY_VARIABLE");
    // The variable is read anew at each call, so removing it shows at once.
    EXPECT_EQ(Show(ProcessEnvironment("VORN_PDF_TEST_ONLY_VARIABLE")), "absent");
}
