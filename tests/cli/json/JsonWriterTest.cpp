/*
 * Tables and short call sequences fix the exact text that JsonWriter gives for strings, numbers,
 * dates and Base64, and the rules for commas, nesting and errors. The formatting functions are
 * called directly on single values, while writer objects are driven by start, value and end calls
 * and then read through Text() and Depth(). WriteSample makes one sequence of calls on a
 * collecting writer, a writer with a sink and a checking writer, so their results can be compared.
 * The date cases also depend on the process time zone, which ScopedTz changes for one case at a
 * time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json/JsonWriter.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using Vorn::Pagewright::Cli::JsonWriter;

namespace {

// AppendEscaped adds to the end of its target and writes the surrounding quotation marks itself,
// so starting from an empty string yields one complete JSON string.
std::string Escaped(std::u16string_view text) {
    std::string out;
    JsonWriter::AppendEscaped(out, text);
    return out;
}

}  // namespace

TEST(CliJsonWriter, EscapingTable) {
    struct Case {
        const char* label;
        std::u16string text;
        const char* json;
    } cases[] = {
        {"plain", u"abc XYZ 019", "\"abc XYZ 019\""},
        {"empty", u"", "\"\""},
        {"slash stays", u"a/b", "\"a/b\""},
        {"printable edges", u" ~!#$%()*,-.:;=?@[]^_{|}", "\" ~!#$%()*,-.:;=?@[]^_{|}\""},
        {"quotation mark", u"\"", "\"\\u0022\""},
        {"ampersand", u"&", "\"\\u0026\""},
        {"apostrophe", u"'", "\"\\u0027\""},
        {"plus", u"+", "\"\\u002B\""},
        {"less/greater", u"<>", "\"\\u003C\\u003E\""},
        {"grave", u"`", "\"\\u0060\""},
        {"backslash", u"C:\\dir\\f.pdf", "\"C:\\\\dir\\\\f.pdf\""},
        {"short escapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other controls", std::u16string(u"\u0000\u0001\u001F", 3), "\"\\u0000\\u0001\\u001F\""},
        {"vertical tab", u"\v", "\"\\u000B\""},
        {"DEL", u"\u007F", "\"\\u007F\""},
        {"latin-1", u"\u00E9\u00A0\u00FF", "\"\\u00E9\\u00A0\\u00FF\""},
        {"em dash, BMP top", u"\u2014\uFFFF", "\"\\u2014\\uFFFF\""},
        {"surrogate pair", u"\U0001F600", "\"\\uD83D\\uDE00\""},
        {"lone high", std::u16string(1, char16_t(0xD83D)) + u"x", "\"\\uFFFDx\""},
        {"lone low", std::u16string(1, char16_t(0xDE00)), "\"\\uFFFD\""},
        {"high at end", u"a" + std::u16string(1, char16_t(0xDBFF)), "\"a\\uFFFD\""},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\"\\uFFFD\\uFFFD\""},
        {"two highs then low", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         "\"\\uFFFD\\uD83D\\uDE00\""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Escaped(cases[i].text), cases[i].json) << "case " << i << " (" << cases[i].label << ")";
}

// The digits are the fewest that read back as the same double, so 0.1 + 0.2 needs seventeen while
// the smallest denormal needs one. 1e16 is still written out in full and 1e17 takes an exponent;
// on the small side the change falls between 0.0001 and 0.00001. The exponent has a sign and at
// least two digits, and negative zero keeps its minus.
TEST(CliJsonWriter, DoubleTable) {
    struct Case {
        double value;
        const char* json;
    } cases[] = {
        {1.0, "1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "10000000000000000"},
        {1e17, "1E+17"},
        {1e20, "1E+20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e-5, "1.5E-05"},
        {-0.0, "-0"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {612, "612"},
        {123456789012345678.0, "1.2345678901234568E+17"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(JsonWriter::FormatDouble(cases[i].value), cases[i].json) << "case " << i;
}

// A float needs its own shortest form: 0.3f widened to double would print as 0.30000001192092896,
// not 0.3. The exponent also starts earlier than for doubles, with 1e8 written in full and 1e9 as
// 1E+09.
TEST(CliJsonWriter, FloatTable) {
    struct Case {
        float value;
        const char* json;
    } cases[] = {
        {0.3f, "0.3"},
        {0.1f, "0.1"},
        {1.0f, "1"},
        {-0.0f, "-0"},
        {1e8f, "100000000"},
        {1e9f, "1E+09"},
        {16777216.0f, "16777216"},
        {0.00001f, "1E-05"},
        {12.75f, "12.75"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(JsonWriter::FormatFloat(cases[i].value), cases[i].json) << "case " << i;
}

// JSON has no spelling for NaN or the infinities, so the writer must refuse them instead of
// producing text that no parser accepts.
TEST(CliJsonWriter, NonFiniteNumbersRaiseArgumentErrors) {
    const double dv[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i < std::size(dv); ++i) {
        // A new writer for each value keeps the expected text at a single bracket, whatever the
        // earlier cases did.
        JsonWriter w;
        w.StartArray();
        try {
            w.Double(dv[i]);
            ADD_FAILURE() << "case " << i << ": no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.KindName(), "ArgumentException") << "case " << i;
        }
        // The value has to be tested before anything is appended, or the array would be left with
        // part of a number in it.
        EXPECT_EQ(w.Text(), "[") << "case " << i << ": nothing of the number is written";
    }
    // The float overload makes its own test, here with no container open. The second call also
    // shows that a refused value leaves the writer able to report the next one.
    JsonWriter w;
    EXPECT_THROW(w.Float(std::numeric_limits<float>::quiet_NaN()), ArgumentException);
    EXPECT_THROW(w.Float(-std::numeric_limits<float>::infinity()), ArgumentException);
}

// The caller only names values and containers; the writer works out each comma and colon. A comma
// is due before every element or property except the first in its container, so the empty array
// and object get none inside but still count as elements for what follows them.
TEST(CliJsonWriter, SeparatorsAndNesting) {
    JsonWriter w;
    w.StartObject();
    w.PropertyName("a");
    w.Int(-5);
    w.PropertyName(u"b\u00E9");
    w.StartArray();
    w.EndArray();
    w.PropertyName("c");
    w.StartArray();
    w.Bool(true);
    w.Null();
    w.StartObject();
    w.EndObject();
    w.String(u"x");
    w.AsciiString("Name");
    // The lowest 64-bit value has no positive counterpart, so code that negates first and then
    // prints digits would overflow here.
    w.Int(INT64_MIN);
    w.EndArray();
    w.PropertyName("d");
    w.Float(0.5f);
    w.EndObject();
    EXPECT_EQ(w.Text(),
              "{\"a\":-5,\"b\\u00E9\":[],\"c\":[true,null,{},\"x\",\"Name\",-9223372036854775808],"
              "\"d\":0.5}");
    // Depth counts the containers still open, and zero means that each start had its end.
    EXPECT_EQ(w.Depth(), 0);
}

// Arrays and objects share one limit: 64 open arrays are accepted and an object as the next level
// is refused.
TEST(CliJsonWriter, DepthLimit) {
    JsonWriter w;
    for (int i = 0; i < JsonWriter::kMaxDepth; ++i) w.StartArray();
    EXPECT_EQ(w.Depth(), 64);
    try {
        w.StartObject();
        ADD_FAILURE() << "65th level accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.KindName(), "JsonException");
    }
    // The refused start must not have changed the depth or the text. Otherwise these 64 ends would
    // not match, or a stray brace would stand between the two runs of brackets.
    for (int i = 0; i < JsonWriter::kMaxDepth; ++i) w.EndArray();
    EXPECT_EQ(w.Text(), std::string(64, '[') + std::string(64, ']'));
}

TEST(CliJsonWriter, StringPartsWriteTheirConcatenation) {
    const char16_t high = 0xD83D, low = 0xDE00;
    const std::u16string h(1, high), l(1, low);
    struct Case {
        const char* label;
        std::vector<std::u16string> parts;
    } cases[] = {
        {"no parts", {}},
        {"empty parts", {u"", u""}},
        {"plain", {u"ab", u"c&d", u"\n\n", u"e"}},
        {"pair split", {u"x" + h, l + u"y"}},
        {"pair split by an empty part", {h, u"", l}},
        {"high before text", {h, u"x"}},
        {"high at the end", {u"a", h}},
        {"high then a pair", {h, h + l}},
        {"low alone at a start", {u"a", l}},
        {"two highs then a low", {h, h, l}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        JsonWriter w;
        w.BeginString();
        std::u16string joined;
        for (const std::u16string& part : cases[i].parts) {
            w.StringPart(part);
            joined += part;
        }
        w.EndString();
        // The expected text comes from escaping the joined string in one go, so where the parts
        // were cut must leave no trace.
        EXPECT_EQ(w.Text(), Escaped(joined)) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(CliJsonWriter, NarrowTextEscapesAsItsWideForm) {
    // The text mixes characters that need escaping with the byte E9, which is not valid UTF-8 on
    // its own; narrow text is taken byte by byte as U+0000 to U+00FF.
    const std::string narrow = "a\"&<+`'\\\n\x01\x7F\xE9 z";
    std::u16string wide;
    // Where char is signed, E9 would widen to FFE9 without the cast and the two writers would be
    // given different text.
    for (char c : narrow) wide.push_back(static_cast<unsigned char>(c));
    JsonWriter a, b;
    a.StartObject();
    a.PropertyName(narrow);
    a.AsciiString(narrow);
    a.EndObject();
    b.StartObject();
    b.PropertyName(std::u16string_view(wide));
    b.String(wide);
    b.EndObject();
    EXPECT_EQ(a.Text(), b.Text());
}

namespace {

// The same calls for each writer: nested values, long strings, a string in parts.
void WriteSample(JsonWriter& w) {
    w.StartObject();
    w.PropertyName("items");
    w.StartArray();
    // The strings grow from 0 to 39 characters, and each character takes six bytes once escaped.
    // That is 780 characters or 4680 bytes, far above the sink limit used below.
    for (int i = 0; i < 40; ++i) {
        w.StartObject();
        w.PropertyName("n");
        w.Int(i);
        w.PropertyName(u"text");
        w.String(std::u16string(static_cast<size_t>(i), u'\u00E9'));
        w.PropertyName("x");
        w.Double(i / 8.0);
        w.EndObject();
    }
    w.EndArray();
    w.PropertyName("joined");
    w.BeginString();
    for (int i = 0; i < 30; ++i) w.StringPart(u"part <" + std::u16string(static_cast<size_t>(i), u'x') + u">");
    w.EndString();
    w.EndObject();
}

}  // namespace

// With a limit of 100, the writer hands over text once enough has gathered, so no piece is shorter
// than that. Cutting must not alter a single byte compared with the writer that keeps everything.
TEST(CliJsonWriter, SinkTakesTheTextInPieces) {
    JsonWriter whole;
    WriteSample(whole);

    std::vector<std::string> pieces;
    JsonWriter streamed([&pieces](std::string_view piece) { pieces.emplace_back(piece); }, 100);
    WriteSample(streamed);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_GE(piece.size(), 100u);
        joined += piece;
    }
    EXPECT_GT(pieces.size(), 10u);
    // The tail that never reached the sink stays in Text(), so a caller must append it after the
    // last piece to have the complete document.
    EXPECT_EQ(joined + streamed.Text(), whole.Text());
    EXPECT_LT(streamed.Text().size(), whole.Text().size());
}

// Check mode keeps the nesting state and makes the same tests on values, but Text() stays empty. A
// caller can thus find out whether a sequence of calls would fail before producing output.
TEST(CliJsonWriter, CheckingWriterWritesNothingAndRaisesTheSameErrors) {
    JsonWriter check(JsonWriter::Mode::Check);
    WriteSample(check);
    EXPECT_EQ(check.Text(), "");
    EXPECT_EQ(check.Depth(), 0);

    JsonWriter nan(JsonWriter::Mode::Check);
    nan.StartArray();
    EXPECT_THROW(nan.Double(std::nan("")), ArgumentException);
    EXPECT_THROW(nan.Float(std::numeric_limits<float>::infinity()), ArgumentException);

    JsonWriter deep(JsonWriter::Mode::Check);
    for (int i = 0; i < JsonWriter::kMaxDepth; ++i) deep.StartArray();
    EXPECT_THROW(deep.StartObject(), JsonException);
    EXPECT_EQ(deep.Text(), "");
}

// Three bytes become four characters; one byte left over gives two characters and ==, two give
// three and =. FB FF BF splits into the six-bit values 62, 63, 62, 63, which are + and / in the
// standard alphabet.
TEST(CliJsonWriter, Base64Table) {
    struct Case {
        Bytes data;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x00}, "AAA="},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(JsonWriter::EncodeBase64(cases[i].data), cases[i].text) << "case " << i;
        JsonWriter w;
        w.Base64(cases[i].data);
        EXPECT_EQ(w.Text(), std::string("\"") + cases[i].text + "\"") << "case " << i;
    }
}

namespace {

// Sets TZ for one scope and restores it.
class ScopedTz {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards. The environment belongs to the whole process, so other threads must not
    // read TZ meanwhile.
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
    }
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    ~ScopedTz() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

// The kind decides the ending: Z for Utc, an offset for Local, nothing when no kind is given. A
// tick is 100 nanoseconds, so the fraction has up to seven digits with trailing zeros dropped: 10
// ticks give .000001 and 500 milliseconds give .5.
TEST(CliJsonWriter, DateTable) {
    struct Case {
        // POSIX zone text counts hours west of Greenwich, so its sign is the reverse of the
        // printed offset: JST-9 gives +09:00 and NST+3:30 gives -03:30.
        const char* tz;
        DateTime value;
        const char* text;
    } cases[] = {
        {"UTC", DateTime(2024, 2, 29, 13, 5, 9, DateTimeKind::Utc), "2024-02-29T13:05:09Z"},
        {"UTC", DateTime(2024, 2, 29, 13, 5, 9, 500, DateTimeKind::Utc), "2024-02-29T13:05:09.5Z"},
        {"UTC", DateTime(2024, 2, 29, 13, 5, 9).AddTicks(1234567), "2024-02-29T13:05:09.1234567"},
        {"UTC", DateTime(2024, 2, 29, 13, 5, 9).AddTicks(10), "2024-02-29T13:05:09.000001"},
        {"UTC", DateTime(1, 1, 1), "0001-01-01T00:00:00"},
        {"UTC", DateTime(DateTime::MaxTicks, DateTimeKind::Utc), "9999-12-31T23:59:59.9999999Z"},
        {"UTC", DateTime(2020, 6, 1, 0, 0, 0, DateTimeKind::Local), "2020-06-01T00:00:00+00:00"},
        {"JST-9", DateTime(2020, 6, 1, 8, 0, 0, DateTimeKind::Local), "2020-06-01T08:00:00+09:00"},
        {"NST+3:30", DateTime(2020, 6, 1, 8, 0, 0, DateTimeKind::Local), "2020-06-01T08:00:00-03:30"},
        {"NST+3:30", DateTime(2020, 6, 1, 8, 0, 0, DateTimeKind::Utc), "2020-06-01T08:00:00Z"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ScopedTz tz(cases[i].tz);
        EXPECT_EQ(JsonWriter::FormatDate(cases[i].value), cases[i].text) << "case " << i;
    }
    // Through a writer the same text gains quotation marks and commas. Neither date is Local, so
    // the result does not depend on the zone of the machine.
    JsonWriter w;
    w.StartArray();
    w.Date(DateTime(2000, 1, 2, DateTimeKind::Utc));
    w.Date(DateTime(2000, 1, 3));
    w.EndArray();
    EXPECT_EQ(w.Text(), "[\"2000-01-02T00:00:00Z\",\"2000-01-03T00:00:00\"]");
}
