/*
 * Checks how tokens become objects: numbers, references, strings, names, arrays and dictionaries,
 * with their errors and limits. The caller reads the first token and hands it to ParseObject,
 * which pulls what else it needs from the same tokenizer and leaves the position after the object.
 * Most expectations compare the object's PDF text, which ParseAll joins with " | "; ErrorOf turns
 * an exception into text in the same way. The later tests look at state that outlives one call:
 * the nesting depth, stacks lent to several parsers, and references held after their array is
 * gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/syntax/PdfParser.h"
#include "support/ByteText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Testing::B;

// Parses a single object and can report where the tokenizer stopped. Callers often pass a
// temporary buffer that is gone once the call's statement ends, so the returned object must not
// depend on the input bytes.
PdfObjPtr ParseOne(const Bytes& data, int32_t* endPosition = nullptr) {
    PdfTokenizer t(data);
    PdfParser p(t);
    PdfObjPtr obj = p.ParseObject(t.NextToken());
    // Not reached when parsing throws, so the caller's variable then keeps its old value.
    if (endPosition) *endPosition = t.Position;
    return obj;
}

// The PDF text of every object parsed until Eof.
std::string ParseAll(const std::string& input) {
    Bytes data = B(input);
    PdfTokenizer t(data);
    PdfParser p(t);
    std::string out;
    for (;;) {
        // Eof is checked here because ParseObject treats it as an unexpected token and throws.
        PdfToken tok = t.NextToken();
        if (tok.Type == PdfTokenType::Eof) return out;
        if (!out.empty()) out += " | ";
        p.ParseObject(tok)->AppendPdf(out);
    }
}

std::string ErrorOf(const std::string& input) {
    try {
        ParseAll(input);
    } catch (const Exception& e) {
        // The kind goes in front so that a row tells an overflow from a syntax error as well as
        // checking the message.
        return std::string(e.KindName()) + ": " + e.what();
    }
    // Matches no expected error, so a row that parses without complaint fails.
    return "(no error)";
}

}  // namespace

// An integer becomes a reference only if another integer and then R follow; otherwise the parser
// returns to just after the first, so "1 2" gives two integers and "[1 2.0 R]" keeps R as a name.
// Input that ends inside an array or between dictionary entries closes the open object, but a key
// with no value is an error.
TEST(SyntaxParser, ObjectTable) {
    struct Case {
        const char* label;
        // Some inputs check how values are combined: in "<< /A 1 /B 2 /A 3 >>" the second /A
        // replaces the value but keeps the first one's place, so the result lists A 3 before B 2.
        std::string input;
        // The text is written afresh, not copied from the input: 007 becomes 7, 5. becomes 5.0,
        // and /A#41 becomes /AA. A keyword other than true, false or null becomes a name, so a
        // stray ) is written /#29, its byte value in hex. A reference keeps the low 32 bits of its
        // object number: 4294967297 is 2^32 + 1 and gives 1 0 R.
        std::string objects;
    } cases[] = {
        {"integer", "123", "123"},
        {"signed integers", "-5 +5 007", "-5 | 5 | 7"},
        {"reals", "3.5 5. -.5 +.25 1.2.3", "3.5 | 5.0 | -0.5 | 0.25 | 1.2 | 0.3"},
        {"real keeps kind", "2.0", "2.0"},
        {"reference", "12 0 R", "12 0 R"},
        {"two integers", "1 2", "1 | 2"},
        {"integer then R alone", "1 R", "1 | /R"},
        {"array with reference", "[1 2 R]", "[1 2 R]"},
        {"array of integers", "[1 2]", "[1 2]"},
        {"array stray R", "[1 R]", "[1 /R]"},
        {"array refs", "[1 0 R 2 0 R 3]", "[1 0 R 2 0 R 3]"},
        {"array refs among other items", "[4 0 R /N 5 6 R (s) 7 8 9 R 10]", "[4 0 R /N 5 6 R (s) 7 8 9 R 10]"},
        {"array refs in nested arrays and dicts",
         "[1 0 R [2 0 R 3 0 R] << /K [4 0 R 5 0 R] /P 6 0 R >> 7 0 R]",
         "[1 0 R [2 0 R 3 0 R] <</K [4 0 R 5 0 R]\n/P 6 0 R\n>> 7 0 R]"},
        {"array unterminated after refs", "[1 0 R 2 0 R 3 0", "[1 0 R 2 0 R 3 0]"},
        {"array ref after stray R", "[1 R 2 0 R 3 0 R]", "[1 /R 2 0 R 3 0 R]"},
        {"reference needs integer generation", "[1 2.0 R]", "[1 2.0 /R]"},
        {"array unterminated", "[1 [2", "[1 [2]]"},
        {"array empty", "[ ]", "[]"},
        {"names and keywords", "/A obj", "/A | /obj"},
        {"strings", "(a\\)b) <4G>", "(a\\)b) | <4G>"},
        {"booleans and null", "true false null", "true | false | null"},
        {"dict", "<< /Type /Page /Count 3 >>", "<</Type /Page\n/Count 3\n>>"},
        {"dict reference", "<</A 1 0 R>>", "<</A 1 0 R\n>>"},
        {"dict repeated key", "<< /A 1 /B 2 /A 3 >>", "<</A 3\n/B 2\n>>"},
        {"dict nested", "<</D<</E[1]>>>>", "<</D <</E [1]\n>>\n>>"},
        {"dict unterminated", "<< /A 1", "<</A 1\n>>"},
        {"dict unterminated after key", "<< /A 1 /B", "(error)"},
        {"dict null value kept", "<</A null>>", "<</A null\n>>"},
        {"dict keyword value", "<</A foo>>", "<</A /foo\n>>"},
        {"stray closers", "[ ) } ]", "[/#29 /#7D]"},
        {"stray brace in dict", "<< /A { >>", "<</A /#7B\n>>"},
        {"comments inside", "[1 % c ]\n2]", "[1 2]"},
        {"escaped key and value", "<< /A#41 /B#42 >>", "<</AA /BB\n>>"},
        {"escaped keys nested", "<</K#31 <</K#32 /V#33>> /K#34 [/X#35 (a\\(b) <4 1>]>>",
         "<</K1 <</K2 /V3\n>>\n/K4 [/X5 (a\\(b) <41>]\n>>"},
        {"escaped string then key", "<< /S (x\\061) /T#20 1 >>", "<</S (x1)\n/T#20 1\n>>"},
        {"integers at 18 and 19 digits", "999999999999999999 -999999999999999999 +0000000000000000001",
         "999999999999999999 | -999999999999999999 | 1"},
        {"generation at 9 and 10 digits", "[1 999999999 R 1 +0000000002 R 1 -0 R]",
         "[1 999999999 R 1 2 R 1 0 R]"},
        {"reference object number low 32 bits", "4294967297 0 R", "1 0 R"},
        {"big reference negative", "2147483648 0 R", "-2147483648 0 R"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string got;
        try {
            got = ParseAll(cases[i].input);
        } catch (const Exception&) {
            // Any exception will do here; the exact kinds and messages are compared in ErrorTable.
            got = "(error)";
        }
        EXPECT_EQ(got, cases[i].objects) << "case " << i << " (" << cases[i].label << ")";
    }
}

// In "<< /B 1 0 /C 2 >>" the value of /B is 1, since no R follows the 0. The 0 at offset 8 then
// stands where a key is expected, and the message names it. In the high byte row, the input byte
// E9 is shown in the message as the UTF-8 pair C3 A9.
TEST(SyntaxParser, ErrorTable) {
    struct Case {
        const char* label;
        std::string input;
        // The number rows sit one step past a limit or far beyond it: 2147483648 is one more than
        // the largest Int32 and -9223372036854775809 one less than the smallest Int64. Both raise
        // OverflowException, not the InvalidOperationException used for misplaced tokens.
        std::string error;
    } cases[] = {
        {"stray ]", "]", "InvalidOperationException: Unexpected token: ArrayEnd(])@0"},
        {"stray >>", "  >>", "InvalidOperationException: Unexpected token: DictEnd(>>)@2"},
        {"dict end in array", "[ /A >> ]", "InvalidOperationException: Unexpected token: DictEnd(>>)@5"},
        {"key without value", "<< /A >>", "InvalidOperationException: Unexpected token: DictEnd(>>)@6"},
        {"key at end", "<< /A", "InvalidOperationException: Unexpected token: Eof()@5"},
        {"integer key", "<< /B 1 0 /C 2 >>",
         "InvalidOperationException: Expected name key in dict, got: Integer(0)@8"},
        {"string key", "<< (k) 1 >>", "InvalidOperationException: Expected name key in dict, got: String(k)@3"},
        {"array end as key", "<< ] >>", "InvalidOperationException: Expected name key in dict, got: ArrayEnd(])@3"},
        {"high byte in message", "<< (\xE9) 1 >>",
         "InvalidOperationException: Expected name key in dict, got: String(\xC3\xA9)@3"},
        {"int64 overflow", "99999999999999999999",
         "OverflowException: Value was either too large or too small for an Int64."},
        {"int64 overflow negative", "[-9223372036854775809]",
         "OverflowException: Value was either too large or too small for an Int64."},
        {"generation overflow", "1 2147483648 R",
         "OverflowException: Value was either too large or too small for an Int32."},
        {"nesting", std::string(1001, '['), "InvalidOperationException: Nesting too deep"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ErrorOf(cases[i].input), cases[i].error) << "case " << i << " (" << cases[i].label << ")";
    }
    // The empty input: the caller hands the parser its Eof token.
    Bytes empty;
    PdfTokenizer t(empty);
    PdfParser p(t);
    try {
        // Called directly because ParseAll returns at Eof and would not pass that token on.
        p.ParseObject(t.NextToken());
        ADD_FAILURE() << "no error";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Unexpected token: Eof()@0");
    }
}

TEST(SyntaxParser, NumberLimits) {
    struct Case {
        std::string input;
        std::string text;
    } cases[] = {
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1 2147483647 R", "1 2147483647 R"},
        {"1 -2147483648 R", "1 -2147483648 R"},
        {"1 99999999999 x", "1 | 99999999999 | /x"},  // no R: no generation parse
        {"00000000000000000000000001", "1"},
        {"0." + std::string(400, '0') + "1", "0.0"},
        {"-0.0", "-0.0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ParseAll(cases[i].input), cases[i].text) << "case " << i;

    // 1 followed by 400 zeros is far above the largest double, about 1.8e308. The decimal point
    // makes it a real, which becomes infinity; as an integer it would raise an overflow.
    auto big = As<PdfReal>(ParseOne(B("1" + std::string(400, '0') + ".5")));
    ASSERT_NE(big, nullptr);
    // isinf is true for both infinities, so the sign is checked separately.
    EXPECT_TRUE(std::isinf(big->Value) && big->Value > 0);
    auto small = As<PdfReal>(ParseOne(B("-1" + std::string(400, '0') + ".")));
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(std::isinf(small->Value) && small->Value < 0);
}

TEST(SyntaxParser, ObjectKindsAndPositions) {
    int32_t end = 0;
    // An integer not followed by "G R" leaves the position just after it.
    auto i = ParseOne(B("7 8 9"), &end);
    ASSERT_TRUE(Is<PdfInt>(i));
    EXPECT_EQ(As<PdfInt>(i)->Value, 7);
    // The parser had read ahead to the 8 and the 9 to look for a reference, and must have gone
    // back.
    EXPECT_EQ(end, 1);

    auto r = As<PdfRef>(ParseOne(B("7 8 R x"), &end));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, PdfRef(7, 8));
    // The position is just after the R; the x is still unread.
    EXPECT_EQ(end, 5);

    // Compares pointers: null is one shared object, not a new one for each parse.
    EXPECT_EQ(ParseOne(B("null")), PdfNull::Instance());
    auto hex = As<PdfStr>(ParseOne(B("<48 65 6c>")));
    ASSERT_NE(hex, nullptr);
    EXPECT_TRUE(hex->IsHex);
    // Value holds the hex digits without their spaces, not the bytes they stand for, which would
    // be "Hel".
    EXPECT_EQ(hex->Value, "48656c");
    auto lit = As<PdfStr>(ParseOne(B("(48)")));
    ASSERT_NE(lit, nullptr);
    EXPECT_FALSE(lit->IsHex);
    EXPECT_TRUE(Is<PdfReal>(ParseOne(B("5."))));
    // A keyword with no meaning as an object still gives one, so the caller has to notice a stray
    // endobj.
    EXPECT_TRUE(Is<PdfName>(ParseOne(B("endobj"))));
    auto b = As<PdfBool>(ParseOne(B("false")));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->Value);

    // In a dictionary, /A 1 0 R stores a reference; /B 1 0 /C 2 stores 1 and fails at the 0.
    auto d = As<PdfDict>(ParseOne(B("<</A 1 0 R>>")));
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->GetRef("A"), nullptr);
}

// Arrays and dictionaries count towards one common depth, with 1000 allowed.
TEST(SyntaxParser, NestingLimit) {
    // Builds open repeated depth times, a 0, then close repeated as often: nested(2, "[", "]")
    // gives "[[0]]". An empty close leaves the input unterminated.
    auto nested = [](int depth, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "0";
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    struct Case {
        const char* label;
        // The mixed unit "[<</K " opens two levels, so 500 units reach exactly 1000 and 501 units
        // reach 1002. The inputs 100000 levels deep have no closers, so the limit has to act while
        // levels are being opened.
        std::string input;
        bool ok;
    } cases[] = {
        {"arrays at limit", nested(1000, "[", "]"), true},
        {"arrays past limit", nested(1001, "[", "]"), false},
        {"dicts at limit", nested(1000, "<</K ", ">>"), true},
        {"dicts past limit", nested(1001, "<</K ", ">>"), false},
        {"mixed past limit", nested(501, "[<</K ", ">>]"), false},
        {"mixed at limit", nested(500, "[<</K ", ">>]"), true},
        {"deep unterminated", std::string(100000, '['), false},
        {"deep unterminated dicts", nested(100000, "<</K ", ""), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        PdfTokenizer t(data);
        PdfParser p(t);
        bool ok = true;
        try {
            p.ParseObject(t.NextToken());
        } catch (const InvalidOperationException& e) {
            ok = false;
            // Any other message would mean that the input failed for a reason unrelated to depth.
            EXPECT_STREQ(e.what(), "Nesting too deep") << "case " << i;
        }
        EXPECT_EQ(ok, cases[i].ok) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(SyntaxParser, LentStacksAreLeftEmpty) {
    // Parsers that share stacks in turn, one failing deep inside an array
    // within a dictionary: each later object is whole and the stacks empty.
    PdfParseStacks stacks;
    struct Case {
        const char* label;
        std::string input;
        // The failing rows break at different points: /C has no value, 9 stands as a key, and 5
        // stands as a key after references were collected at two array levels. Each is followed by
        // a row that must parse normally.
        std::string text;
    } cases[] = {
        {"fails inside", "<< /A [1 2 << /B 3 /C >> ] >>", "(error)"},
        {"after failure", "<< /D [4 << /E 5 >>] /F 6 >>", "<</D [4 <</E 5\n>>]\n/F 6\n>>"},
        {"fails on key", "[7 << /G 8 9 >> ]", "(error)"},
        {"array after", "[10 [11]]", "[10 [11]]"},
        {"fails inside an array of references", "[1 0 R 2 0 R [3 0 R << /H 4 0 R 5 >>]]", "(error)"},
        {"references after failure", "[6 0 R [7 0 R 8 0 R] 9 0 R]", "[6 0 R [7 0 R 8 0 R] 9 0 R]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        PdfTokenizer t(data);
        // The parser gets a pointer to the caller's stacks, so they have to outlive it.
        PdfParser p(t, &stacks);
        std::string got;
        try {
            p.ParseObject(t.NextToken())->AppendPdf(got);
        } catch (const InvalidOperationException&) {
            got = "(error)";
        }
        EXPECT_EQ(got, cases[i].text) << "case " << i << " (" << cases[i].label << ")";
        // Checked after failures as well as successes, since an exception leaves the parser
        // halfway through an object.
        EXPECT_TRUE(stacks.Items.empty() && stacks.References.empty() && stacks.Entries.empty()) << "case " << i;
    }
}

TEST(SyntaxParser, DepthRecoversAfterError) {
    // After a failure deep inside, the same parser starts again from depth 0.
    Bytes data = B(std::string(1001, '[') + " " + std::string(1000, '[') + std::string(1000, ']'));
    PdfTokenizer t(data);
    PdfParser p(t);
    // The limit is hit at the last of the 1001 brackets.
    EXPECT_THROW(p.ParseObject(t.NextToken()), InvalidOperationException);
    // The first run of brackets fills offsets 0 to 1000 and the space is at 1001, so the second
    // array starts at 1002. The position is set by hand because the failed parse stopped inside
    // the first run.
    t.Position = 1002;
    auto a = As<PdfArray>(p.ParseObject(t.NextToken()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Count(), 1);

    Bytes bad = B("[[[ << 1 >> ]]]");
    PdfTokenizer t2(bad);
    PdfParser p2(t2);
    // Fails on the integer key, three arrays and one dictionary deep, by a route other than the
    // depth limit.
    EXPECT_THROW(p2.ParseObject(t2.NextToken()), InvalidOperationException);
    Bytes deep = B(std::string(1000, '['));
    // Data is a view, so deep has to stay alive while t2 reads it. p2 still works through t2 and
    // therefore sees the new input.
    t2.Data = deep;
    t2.Position = 0;
    // 1000 levels are exactly the limit, so even a single level left over from the failure would
    // make this throw.
    EXPECT_NO_THROW(p2.ParseObject(t2.NextToken()));
}

TEST(SyntaxParser, ArrayReferencesAreObjectsOfTheirOwn) {
    // A page tree node's kids: every reference its own object with its own
    // number, kept valid by any holder after the array and its other items
    // are gone, and changed alone.
    std::string text = "[";
    // Generations cycle through 0, 1 and 2, so a reference given its neighbour's generation would
    // be noticed.
    for (int i = 1; i <= 5000; ++i) text += std::to_string(i) + " " + std::to_string(i % 3) + " R ";
    text += "]";
    // Declared outside the block so that these items outlive the array they came from.
    std::vector<PdfObjPtr> kept;
    {
        auto array = As<PdfArray>(ParseOne(B(text)));
        ASSERT_TRUE(array);
        // Must hold before the loop, which indexes Items up to 4999.
        ASSERT_EQ(array->Count(), 5000);
        for (int i = 0; i < 5000; ++i) {
            auto ref = As<PdfRef>(array->Items[static_cast<size_t>(i)]);
            ASSERT_TRUE(ref) << i;
            EXPECT_EQ(ref->ObjectNumber, i + 1);
            EXPECT_EQ(ref->Generation, (i + 1) % 3);
        }
        kept = {array->Items[0], array->Items[2500], array->Items[4999]};
        // Changes one item and then reads both neighbours: if references shared their contents, 77
        // would show up there too.
        As<PdfRef>(array->Items[1])->ObjectNumber = 77;
        EXPECT_EQ(As<PdfRef>(array->Items[0])->ObjectNumber, 1);
        EXPECT_EQ(As<PdfRef>(array->Items[2])->ObjectNumber, 3);
        EXPECT_NE(array->Items[0].get(), array->Items[1].get());
    }
    std::string got;
    // The comma joins the two appends into one loop body, so each reference is followed by a
    // space, the last one included.
    for (const PdfObjPtr& ref : kept) ref->AppendPdf(got), got += ' ';
    // Items 0, 2500 and 4999 hold numbers 1, 2501 and 5000, whose remainders by 3 are 1, 2 and 2.
    EXPECT_EQ(got, "1 1 R 2501 2 R 5000 2 R ");
}
