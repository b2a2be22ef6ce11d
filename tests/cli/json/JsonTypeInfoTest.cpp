/*
 * Tests how described types are written as JSON. Enums and structs are described by
 * specializations of JsonEnumInfo and JsonTypeInfo, and CliJsonContext::Serialize follows those
 * descriptions to produce text that is compared whole. The specializations stand before the tests
 * because C++ requires them to be declared before a use that would instantiate the general
 * template. Sample gathers many kinds of member in one struct, so its default and filled forms
 * show which members are written and how.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "cli/run/CliResponse.h"
#include "core/support/Exceptions.h"
#include "core/support/InsertionOrderedMap.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

// The jump to 5 makes the number differ from the position in the member list, so a name has to be
// found by value and not by index.
enum class Corner { TopLeft, TopCenter, BottomRight = 5 };
// All is 4 + 8 + 16, the sum of the other nonzero members, so 28 can be written either as one name
// or as three.
enum class Access : int32_t { None = 0, Print = 4, Modify = 8, Copy = 16, All = 28 };
enum class Bits : int32_t { One = 1, Two = 2 };  // flags without a zero member

// The fields are declared in the opposite order to their description below, which shows that the
// description decides the JSON order.
struct Inner {
    int32_t Level = 0;
    std::u16string Title;
};

struct Sample {
    int32_t PageCount = 0;
    int64_t Offset = 0;
    double Width = 0;
    float Size = 0;
    bool IsRegex = false;
    std::u16string Name;
    // When empty, the member is left out of the object, whereas an empty Name is still written as
    // "".
    std::optional<std::u16string> Note;
    std::optional<int32_t> Page;
    std::vector<int32_t> Pages;
    std::optional<std::vector<std::u16string>> Tags;
    // A null pointer leaves the member out, in the same way as an empty optional.
    std::shared_ptr<Inner> Child;
    std::vector<Inner> Children;
    Corner Where = Corner::TopLeft;
    Access Rights = Access::None;
    std::optional<Corner> MaybeWhere;
    Bytes Data;
    DateTime Stamp;
    std::optional<DateTime> Modified;
    InsertionOrderedMap<std::u16string, std::u16string> Info;
    // Values inside a map may be null and are then written as null; only null members of the
    // struct itself are dropped.
    InsertionOrderedMap<std::u16string, std::optional<int32_t>> Counts;
};

}  // namespace

namespace Vorn::Pagewright::Cli {

// An explicit specialization must be declared in a namespace that encloses its primary template,
// so the descriptions live here while the described types stay in the unnamed namespace.
template <>
struct JsonEnumInfo<Corner> {
    static constexpr const char* TypeName = "Test.Corner";
    static constexpr bool IsFlags = false;
    static constexpr std::array<JsonEnumMember<Corner>, 3> Members{{
        {"TopLeft", Corner::TopLeft},
        {"TopCenter", Corner::TopCenter},
        {"BottomRight", Corner::BottomRight},
    }};
};

// Copy (16) is listed before Print (4), so the expected "Print, Copy" for 20 cannot come from
// following this list.
template <>
struct JsonEnumInfo<Access> {
    static constexpr const char* TypeName = "Test.Access";
    static constexpr bool IsFlags = true;
    static constexpr std::array<JsonEnumMember<Access>, 5> Members{{
        {"None", Access::None},
        {"Copy", Access::Copy},
        {"Print", Access::Print},
        {"Modify", Access::Modify},
        {"All", Access::All},
    }};
};

template <>
struct JsonEnumInfo<Bits> {
    static constexpr const char* TypeName = "Test.Bits";
    static constexpr bool IsFlags = true;
    static constexpr std::array<JsonEnumMember<Bits>, 2> Members{{{"One", Bits::One}, {"Two", Bits::Two}}};
};

template <>
struct JsonTypeInfo<Inner> {
    static constexpr const char* TypeName = "Test.Inner";
    // The tuple is built on the first call and shared by reference afterwards. Its order is the
    // order of the JSON members, so moving an entry changes the output.
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("Title", &Inner::Title), JsonField("Level", &Inner::Level));
        return members;
    }
};

template <>
struct JsonTypeInfo<Sample> {
    static constexpr const char* TypeName = "Test.Sample";
    static const auto& Members() {
        // Names are given in their C++ form and come out in camel case. PageTotal has no field
        // behind it: its value is computed from the whole object when written, so a PageCount of 3
        // gives 6.
        static const auto members = std::make_tuple(
            JsonField("PageCount", &Sample::PageCount), JsonField("Offset", &Sample::Offset),
            JsonField("Width", &Sample::Width), JsonField("Size", &Sample::Size),
            JsonField("IsRegex", &Sample::IsRegex), JsonField("Name", &Sample::Name),
            JsonField("Note", &Sample::Note), JsonField("Page", &Sample::Page),
            JsonField("Pages", &Sample::Pages), JsonField("Tags", &Sample::Tags),
            JsonField("Child", &Sample::Child), JsonField("Children", &Sample::Children),
            JsonField("Where", &Sample::Where), JsonField("Rights", &Sample::Rights),
            JsonField("MaybeWhere", &Sample::MaybeWhere), JsonField("Data", &Sample::Data),
            JsonField("Stamp", &Sample::Stamp), JsonField("Modified", &Sample::Modified),
            JsonField("Info", &Sample::Info), JsonField("Counts", &Sample::Counts),
            JsonReadOnly<Sample, int32_t>("PageTotal",
                                          [](const Sample& s) { return s.PageCount * 2; }));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli

// A leading run of capitals is lowered, except that its last capital stays when a lowercase letter
// follows: XMLData gives xmlData and URLs gives urLs. The first letter is lowered in any case. In
// "AB C" the run ends at a space, so B is lowered too. A name that does not start with a capital
// is unchanged.
TEST(CliJsonTypeInfo, CamelCaseTable) {
    struct Case {
        const char* property;
        const char* json;
    } cases[] = {
        {"PageCount", "pageCount"}, {"IsRegex", "isRegex"}, {"X", "x"},     {"R", "r"},
        {"XMLData", "xmlData"},     {"ID", "id"},           {"URLs", "urLs"}, {"already", "already"},
        {"", ""},                   {"A B", "a B"},         {"AB C", "ab C"}, {"_Name", "_Name"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(JsonCamelCase(cases[i].property), cases[i].json) << "case " << i;
}

TEST(CliJsonTypeInfo, DefaultsWriteEveryNonNullMemberInOrder) {
    Sample s;
    // Zero, false, empty text, empty lists and empty maps are all written. The six members that
    // are null by default (note, page, tags, child, maybeWhere and modified) are missing from the
    // text.
    EXPECT_EQ(CliJsonContext::Serialize(s),
              "{\"pageCount\":0,\"offset\":0,\"width\":0,\"size\":0,\"isRegex\":false,\"name\":\"\","
              "\"pages\":[],\"children\":[],\"where\":\"TopLeft\",\"rights\":\"None\",\"data\":\"\","
              "\"stamp\":\"0001-01-01T00:00:00\",\"info\":{},\"counts\":{},\"pageTotal\":0}");
}

TEST(CliJsonTypeInfo, FilledMembers) {
    Sample s;
    s.PageCount = 3;
    // Too large for 32 bits, so it shows that the full 64-bit value is written.
    s.Offset = 5000000000;
    s.Width = 612.5;
    // Written as 0.3, which means the float is formatted as a float; widened to double first, it
    // would show extra digits.
    s.Size = 0.3f;
    s.IsRegex = true;
    s.Name = u"caf\u00E9 & <b>";
    // Present but empty, so it is written as "", unlike the default empty optional, which is left
    // out.
    s.Note = u"";
    s.Page = -1;
    s.Pages = {3, 1, 2};
    s.Tags = std::vector<std::u16string>{u"a", u"b"};
    s.Child = std::make_shared<Inner>(Inner{2, u"Ch"});
    s.Children = {Inner{1, u"A"}, Inner{}};
    s.Where = Corner::BottomRight;
    s.Rights = Access::Print;
    s.MaybeWhere = Corner::TopCenter;
    s.Data = {'h', 'i'};
    s.Modified = DateTime(2021, 3, 4, 5, 6, 7, DateTimeKind::Utc);
    // Map keys are data and keep their case: "Title" stays as it is, while the member name Info
    // becomes "info". Entries come out in the order they were set.
    s.Info.Set(u"Title", u"T");
    s.Info.Set(u"author", u"\"q\"");
    s.Counts.Set(u"Zed", 1);
    s.Counts.Set(u"Nil", std::nullopt);
    EXPECT_EQ(CliJsonContext::Serialize(s),
              "{\"pageCount\":3,\"offset\":5000000000,\"width\":612.5,\"size\":0.3,\"isRegex\":true,"
              "\"name\":\"caf\\u00E9 \\u0026 \\u003Cb\\u003E\",\"note\":\"\",\"page\":-1,"
              "\"pages\":[3,1,2],\"tags\":[\"a\",\"b\"],\"child\":{\"title\":\"Ch\",\"level\":2},"
              "\"children\":[{\"title\":\"A\",\"level\":1},{\"title\":\"\",\"level\":0}],"
              "\"where\":\"BottomRight\",\"rights\":\"Print\",\"maybeWhere\":\"TopCenter\","
              "\"data\":\"aGk=\",\"stamp\":\"0001-01-01T00:00:00\","
              "\"modified\":\"2021-03-04T05:06:07Z\",\"info\":{\"Title\":\"T\",\"author\":\"\\u0022q\\u0022\"},"
              "\"counts\":{\"Zed\":1,\"Nil\":null},\"pageTotal\":6}");
}

// A value equal to a declared member is written as that name, and for flags a value that is a full
// sum of members as their names joined by commas. Anything else is written as a number. For 13,
// Print and Modify account for 12 but 1 is left over, so the whole value becomes 13 rather than a
// partial list.
TEST(CliJsonTypeInfo, EnumerationNames) {
    struct CornerCase {
        Corner value;
        const char* json;
    } corners[] = {
        {Corner::TopLeft, "\"TopLeft\""},
        {Corner::BottomRight, "\"BottomRight\""},
        {static_cast<Corner>(42), "42"},
        {static_cast<Corner>(-3), "-3"},
    };
    for (size_t i = 0; i < std::size(corners); ++i)
        EXPECT_EQ(CliJsonContext::Serialize(corners[i].value), corners[i].json) << "corner case " << i;

    struct AccessCase {
        int32_t value;
        const char* json;
    } access[] = {
        {0, "\"None\""},
        {16, "\"Copy\""},
        {28, "\"All\""},                    // a declared member beats a combination
        {12, "\"Print, Modify\""},          // smallest first, whatever the declaration order
        {20, "\"Print, Copy\""},
        {1, "1"},                           // no combination makes it up
        {13, "13"},
        {-1, "-1"},
    };
    for (size_t i = 0; i < std::size(access); ++i)
        EXPECT_EQ(CliJsonContext::Serialize(static_cast<Access>(access[i].value)), access[i].json)
            << "access case " << i;

    // Access writes 0 as its member None, but Bits has no such member, so zero falls back to the
    // number.
    EXPECT_EQ(CliJsonContext::Serialize(static_cast<Bits>(0)), "0");
    EXPECT_EQ(CliJsonContext::Serialize(static_cast<Bits>(3)), "\"One, Two\"");
}

// Null is kept as null at the top level and in lists, where dropping it would shift the elements
// after it.
TEST(CliJsonTypeInfo, NullValuesAtTopLevelAndInLists) {
    EXPECT_EQ(CliJsonContext::Serialize(std::optional<int32_t>()), "null");
    EXPECT_EQ(CliJsonContext::Serialize(std::shared_ptr<Inner>()), "null");
    std::vector<std::shared_ptr<Inner>> list{nullptr, std::make_shared<Inner>()};
    EXPECT_EQ(CliJsonContext::Serialize(list), "[null,{\"title\":\"\",\"level\":0}]");
    std::vector<std::optional<std::u16string>> texts{std::nullopt, u"x"};
    EXPECT_EQ(CliJsonContext::Serialize(texts), "[null,\"x\"]");
}

TEST(CliJsonTypeInfo, EnvelopeShapes) {
    Inner data{4, u"t"};
    std::vector<Inner> empty;
    CliResponse<Inner> ok;
    ok.Success = true;
    // Data holds a plain pointer to the local variable, so that variable has to outlive the
    // Serialize call below.
    ok.Data = &data;
    CliResponse<std::vector<Inner>> okEmpty;
    okEmpty.Success = true;
    // The pointer is set although the list is empty, so "data":[] is written; the bare response,
    // with no data, omits the member.
    okEmpty.Data = &empty;
    CliUntypedResponse bare;
    bare.Success = true;
    // Success is left at its default, which the expected text shows to be false; it is written all
    // the same.
    CliUntypedResponse fail;
    fail.Error = u"JsonException";
    fail.Message = u"bad \u2014 value";
    EXPECT_EQ(CliJsonContext::Serialize(ok), "{\"success\":true,\"data\":{\"title\":\"t\",\"level\":4}}");
    EXPECT_EQ(CliJsonContext::Serialize(okEmpty), "{\"success\":true,\"data\":[]}");
    EXPECT_EQ(CliJsonContext::Serialize(bare), "{\"success\":true}");
    EXPECT_EQ(CliJsonContext::Serialize(fail),
              "{\"success\":false,\"error\":\"JsonException\",\"message\":\"bad \\u2014 value\"}");
}

// JSON has no notation for NaN, so one such member makes the whole call throw and no partial text
// is returned. The exception is an ArgumentException, not the JsonException that reading errors
// raise.
TEST(CliJsonTypeInfo, NonFiniteMemberFailsTheWholeValue) {
    Sample s;
    s.Width = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CliJsonContext::Serialize(s), ArgumentException);
}
