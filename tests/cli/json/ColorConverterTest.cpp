/*
 * Pins down how colours and signature rectangles are read from and written to JSON, down to the
 * exact error text and byte position. Marking, a small options type registered through
 * JsonTypeInfo, carries a colour in two kinds of holder; ReadMarking reads it and writes it back,
 * so one string shows either the result or the error. Further tests cover colours at top level and
 * in lists, round trips of extreme numbers, and the rectangle type, whose member names follow the
 * same matching rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "cli/json/JsonConverters.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

// An options type holding colours as the library's option types do.
struct Marking {
    // A null pointer and an empty optional both stand for no colour, and neither is written.
    std::shared_ptr<PdfColor> TextColor;
    std::optional<PdfColor> BackgroundColor;
    // Input without a size keeps this 10, which is why it turns up in most expected texts.
    int32_t Size = 10;
};

}  // namespace

namespace Vorn::Pagewright::Cli {
// The specialization must stand in the Cli namespace and come before the first use of Marking with
// CliJsonContext.
template <>
struct JsonTypeInfo<Marking> {
    static constexpr const char* TypeName = "Test.Marking";
    // The tuple is built on the first call and shared afterwards. Its order is the order of
    // writing, and TextColor appears in the JSON as textColor.
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("TextColor", &Marking::TextColor),
                                                    JsonField("BackgroundColor", &Marking::BackgroundColor),
                                                    JsonField("Size", &Marking::Size));
        return members;
    }
};
}  // namespace Vorn::Pagewright::Cli

namespace {

// The marking read from the JSON text, written back, or the error message.
std::string ReadMarking(const std::string& json) {
    // Only JsonException becomes text; any other exception escapes and fails the test.
    try {
        std::optional<Marking> m = CliJsonContext::DeserializeUtf8<Marking>(json);
        return m ? CliJsonContext::Serialize(*m) : "absent";
    } catch (const JsonException& e) {
        return e.what();
    }
}

// Expected output for a marking with just a text colour and the default size.
std::string Colour(const char* rgb) { return std::string("{\"textColor\":") + rgb + ",\"size\":10}"; }

// The line number is fixed at 0, so inputs must stay on one line.
std::string CannotConvert(const char* path, int position) {
    return std::string("The JSON value could not be converted to Vorn.Pagewright.PdfColor. Path: ") + path +
           " | LineNumber: 0 | BytePositionInLine: " + std::to_string(position) + ".";
}

std::string ReadTooMuch(const char* path, int position) {
    return std::string("The converter 'Vorn.Pagewright.Cli.PdfColorConverter' read too much or not enough. "
                       "Path: ") +
           path + " | LineNumber: 0 | BytePositionInLine: " + std::to_string(position) + ".";
}

}  // namespace

// The expected results show a colour being read as pairs of a name token and a value token until
// an object ends, without skipping nested values. In {"x":["G",0.5,"y"],"R":1} the pairs are x
// with the opening bracket, G with 0.5, y with the closing bracket, and R with 1, which gives R 1
// and G 0.5. Just R and r count as the red name; RED is ignored.
TEST(CliColorConverter, ReadTable) {
    struct Case {
        const char* label;
        std::string json;
        // Positions count the bytes up to the end of the token where reading stopped. In
        // {"textColor":{"R":"1"}} the value begins after 18 bytes and is 3 long, hence 21. In
        // {"textColor":5,"size":1} the walk goes on from the 5, takes size and 1 as a pair and
        // ends on the outer closing brace at 24, so it has read too much.
        std::string expected;
    } cases[] = {
        {"upper-case names", "{\"textColor\":{\"R\":1,\"G\":0.5,\"B\":0}}", Colour("{\"R\":1,\"G\":0.5,\"B\":0}")},
        {"lower-case names", "{\"textColor\":{\"r\":1,\"g\":0.5,\"b\":0}}", Colour("{\"R\":1,\"G\":0.5,\"B\":0}")},
        {"any order", "{\"textColor\":{\"B\":0.25,\"r\":-2}}", Colour("{\"R\":-2,\"G\":0,\"B\":0.25}")},
        {"other spellings pass", "{\"textColor\":{\"RED\":1,\"Green\":1}}", Colour("{\"R\":0,\"G\":0,\"B\":0}")},
        {"empty object", "{\"textColor\":{}}", Colour("{\"R\":0,\"G\":0,\"B\":0}")},
        {"member given twice", "{\"textColor\":{\"R\":1,\"R\":0.25}}", Colour("{\"R\":0.25,\"G\":0,\"B\":0}")},
        {"unknown scalar member", "{\"textColor\":{\"R\":1,\"name\":\"x\",\"G\":1}}",
         Colour("{\"R\":1,\"G\":1,\"B\":0}")},
        {"unknown null and boolean", "{\"textColor\":{\"a\":null,\"b2\":true,\"B\":2}}",
         Colour("{\"R\":0,\"G\":0,\"B\":2}")},
        {"no range check", "{\"textColor\":{\"R\":300,\"G\":-1e300,\"B\":1e-300}}",
         Colour("{\"R\":300,\"G\":-1E+300,\"B\":1E-300}")},
        {"null colour", "{\"textColor\":null,\"backgroundColor\":null}", "{\"size\":10}"},
        {"after the colour", "{\"backgroundColor\":{\"G\":1},\"size\":3}",
         "{\"backgroundColor\":{\"R\":0,\"G\":1,\"B\":0},\"size\":3}"},
        // Token by token: strings inside an unknown array are met as names.
        {"array walked token by token", "{\"textColor\":{\"x\":[\"G\",0.5,\"y\"],\"R\":1}}",
         Colour("{\"R\":1,\"G\":0.5,\"B\":0}")},
        {"null met as a name", "{\"textColor\":{\"x\":[null,1,\"y\"],\"B\":1}}",
         Colour("{\"R\":0,\"G\":0,\"B\":1}")},
        // Failures.
        {"unknown member with an object", "{\"textColor\":{\"R\":1,\"x\":{\"a\":1}}}",
         ReadTooMuch("$.textColor", 31)},
        {"unknown member with an array", "{\"textColor\":{\"x\":[1,2]}}", CannotConvert("$.textColor", 20)},
        {"R as a string", "{\"textColor\":{\"R\":\"1\"}}", CannotConvert("$.textColor", 21)},
        {"R as null", "{\"textColor\":{\"R\":null}}", CannotConvert("$.textColor", 22)},
        {"R as true", "{\"textColor\":{\"R\":true}}", CannotConvert("$.textColor", 22)},
        {"R as an object", "{\"textColor\":{\"R\":{}}}", CannotConvert("$.textColor", 19)},
        {"R too large", "{\"textColor\":{\"R\":1e400}}", CannotConvert("$.textColor", 23)},
        {"colour as a number", "{\"textColor\":5,\"size\":1}", ReadTooMuch("$.textColor", 24)},
        {"colour as a number, last", "{\"textColor\":5}", ReadTooMuch("$.textColor", 15)},
        {"colour as a string", "{\"textColor\":\"red\"}", ReadTooMuch("$.textColor", 19)},
        {"colour as a boolean", "{\"size\":1,\"textColor\":true}", ReadTooMuch("$.textColor", 27)},
        {"colour as an array", "{\"textColor\":[1,2,3]}", CannotConvert("$.textColor", 15)},
        {"walk into the next member", "{\"textColor\":5,\"size\":[1]}", CannotConvert("$.textColor", 24)},
        {"malformed text inside", "{\"textColor\":{\"R\":1,}}",
         "The JSON object contains a trailing comma at the end which is not supported in this mode. Change "
         "the reader options. Path: $.textColor | LineNumber: 0 | BytePositionInLine: 20."},
        {"truncated inside", "{\"textColor\":{\"R\":1",
         "Expected depth to be zero at the end of the JSON payload. There is an open JSON object or array "
         "that should be closed. Path: $.textColor | LineNumber: 0 | BytePositionInLine: 19."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadMarking(cases[i].json), cases[i].expected) << "case " << i << " (" << cases[i].label << ")";
}

TEST(CliColorConverter, TopLevelAndInLists) {
    auto c = CliJsonContext::Deserialize<PdfColor>(u"{\"R\":0.1,\"G\":0.2,\"B\":0.3}");
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, PdfColor(0.1, 0.2, 0.3));
    // A JSON null at top level gives an empty optional, not a black colour.
    EXPECT_EQ(CliJsonContext::Deserialize<PdfColor>(u"null"), std::nullopt);
    // Returns the message, so that success and failure can be compared in the same way.
    auto err = [](const char16_t* json) {
        try {
            CliJsonContext::Deserialize<std::vector<std::shared_ptr<PdfColor>>>(json);
        } catch (const JsonException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(err(u"[{\"R\":1},null,{\"G\":2}]"), "no error");
    // The inner closing brace, at byte 16, is taken as the end of the colour, which leaves the
    // outer object unfinished.
    EXPECT_EQ(err(u"[{\"R\":1},{\"x\":{}}]"), ReadTooMuch("$[1]", 16));
    // Here the token after the 5 is the closing bracket at byte 11. It cannot serve as a name, so
    // the error is a failed conversion and not a read too far.
    EXPECT_EQ(err(u"[{\"R\":1},5]"), CannotConvert("$[1]", 11));
    try {
        CliJsonContext::Deserialize<PdfColor>(u"5");
        ADD_FAILURE() << "no error";
    } catch (const JsonException& e) {
        // No token follows the 5, so the position stays at 1, and the path is the root.
        EXPECT_EQ(std::string(e.what()), CannotConvert("$", 1));
    }
}

TEST(CliColorConverter, WriteAndRoundTrip) {
    EXPECT_EQ(CliJsonContext::Serialize(PdfColor(1, 0.5, 0)), "{\"R\":1,\"G\":0.5,\"B\":0}");
    // One third has no short decimal form, and the last colour takes the smallest and the largest
    // positive double, so a writer that drops digits or range would show here.
    const PdfColor colours[] = {
        PdfColor(0.1, 1.0 / 3, -0.0),
        PdfColor(1e-300, 123456789.125, 2.5e17),
        PdfColor(std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -1),
    };
    for (size_t i = 0; i < std::size(colours); ++i) {
        Marking m;
        m.TextColor = std::make_shared<PdfColor>(colours[i]);
        m.BackgroundColor = colours[i];
        std::string text = CliJsonContext::Serialize(m);
        auto back = CliJsonContext::DeserializeUtf8<Marking>(text);
        // Both holders must be filled before the loop below dereferences them.
        ASSERT_TRUE(back && back->TextColor && back->BackgroundColor) << "case " << i;
        for (const PdfColor* p : {back->TextColor.get(), &*back->BackgroundColor}) {
            EXPECT_EQ(std::signbit(p->R()), std::signbit(colours[i].R())) << "case " << i;
            EXPECT_EQ(*p, colours[i]) << "case " << i << " " << text;
        }
    }
    // JSON has no form for NaN or infinity, so writing must throw instead of printing something
    // unreadable.
    EXPECT_THROW(CliJsonContext::Serialize(PdfColor(std::nan(""), 0, 0)), ArgumentException);
    EXPECT_THROW(CliJsonContext::Serialize(PdfColor(0, 0, -std::numeric_limits<double>::infinity())),
                 ArgumentException);
}

// Members are written with a capital first letter and read with either case of that letter. WIDTH
// in full capitals is ignored and leaves 0, and of two Height members the last one, 9, wins.
TEST(CliColorConverter, SignatureRectangle) {
    EXPECT_EQ(CliJsonContext::Serialize(PdfSignatureRectangle{1, 2.5, 200, 50}),
              "{\"X\":1,\"Y\":2.5,\"Width\":200,\"Height\":50}");
    struct Case {
        const char16_t* json;
        PdfSignatureRectangle expected;
    } cases[] = {
        {u"{\"X\":1,\"Y\":2,\"Width\":3,\"Height\":4}", {1, 2, 3, 4}},
        {u"{\"x\":1,\"y\":2,\"width\":3,\"height\":4}", {1, 2, 3, 4}},
        {u"{\"WIDTH\":3,\"HEIGHT\":4,\"w\":5}", {0, 0, 0, 0}},
        {u"{\"Height\":4,\"Height\":9}", {0, 0, 0, 9}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CliJsonContext::Deserialize<PdfSignatureRectangle>(cases[i].json), cases[i].expected)
            << "case " << i;
    try {
        CliJsonContext::Deserialize<PdfSignatureRectangle>(u"{\"X\":\"1\"}");
        ADD_FAILURE() << "no error";
    } catch (const JsonException& e) {
        // In {"X":"1"} the string token ends at byte 8, which is the position reported.
        EXPECT_EQ(std::string(e.what()),
                  "The JSON value could not be converted to Vorn.Pagewright.PdfSignatureRectangle. Path: $ | "
                  "LineNumber: 0 | BytePositionInLine: 8.");
    }
}
