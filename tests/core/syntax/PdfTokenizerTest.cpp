/*
 * Checks the lowest reading layer, which turns bytes into tokens, each with a type, a decoded text
 * and the offset where it starts. The tokenizer looks at the caller's bytes in place, and its
 * public Position is where the next read begins; callers may save it, set it or move it out of
 * range. Tokens drives it to Eof and joins the results, so a table row covers types, texts and
 * offsets at once. The remaining tests cover the helpers that skip, search and copy, and check
 * that reading moves forward for all byte values.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/Exceptions.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/ByteText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Testing::B;

// Every token up to and including Eof, as "Type(value)@pos" joined by " | ".
std::string Tokens(const Bytes& data, int32_t start = 0) {
    PdfTokenizer t(data, start);
    std::string out;
    // The bound keeps a tokenizer that stops advancing from hanging the test. The table inputs
    // yield far fewer than 1000 tokens, so reaching it means no progress.
    for (int guard = 0; guard < 1000; ++guard) {
        PdfToken tok = t.NextToken();
        if (!out.empty()) out += " | ";
        out += tok.ToString();
        if (tok.Type == PdfTokenType::Eof) return out;
    }
    return out + " | (no progress)";
}

}  // namespace

// Malformed input still gives tokens and not errors: an unterminated string ends with the data, a
// bad name escape such as /A#zz keeps its characters, and a lone > becomes a keyword.
TEST(SyntaxTokenizer, TokenTable) {
    struct Case {
        const char* label;
        // Inputs containing a NUL byte carry the s suffix, as a plain literal would be cut off at
        // that byte. "1\0" and "2" are written as two pieces because "\02" in one literal would be
        // read as a single octal escape.
        std::string input;
        // The offset is the token's first byte and the text is what remains after decoding, so
        // /A#42C gives ABC at 0 with Eof at 6. Octal escapes take at most three digits: \1234 is
        // \123, the letter S, followed by a 4. They keep the low 8 bits, so \777, which is 511,
        // becomes FF. A second point or a sign ends a number: 1.2.3 gives 1.2 and .3, and 3-4
        // gives 3 and -4.
        std::string tokens;
    } cases[] = {
        {"empty", "", "Eof()@0"},
        {"white space only", " \t\r\n\f\0"s, "Eof()@6"},
        {"integers", "0 -12 +7 0042", "Integer(0)@0 | Integer(-12)@2 | Integer(+7)@6 | Integer(0042)@9 | Eof()@13"},
        {"two points", "1.2.3", "Real(1.2)@0 | Real(.3)@3 | Eof()@5"},
        {"reals", "+.5 -.5 5. .25", "Real(+.5)@0 | Real(-.5)@4 | Real(5.)@8 | Real(.25)@11 | Eof()@14"},
        {"sign keywords", "+ - . +. -.", "Keyword(+)@0 | Keyword(-)@2 | Keyword(.)@4 | Keyword(+.)@6 | Keyword(-.)@9 | Eof()@11"},
        {"double sign", "--5", "Keyword(-)@0 | Integer(-5)@1 | Eof()@3"},
        {"no exponent", "1e5", "Integer(1)@0 | Keyword(e5)@1 | Eof()@3"},
        {"number then sign", "3-4", "Integer(3)@0 | Integer(-4)@1 | Eof()@3"},
        {"delimiters", "[]<<>>", "ArrayStart([)@0 | ArrayEnd(])@1 | DictStart(<<)@2 | DictEnd(>>)@4 | Eof()@6"},
        {"lone >", "> >", "Keyword(>)@0 | Keyword(>)@2 | Eof()@3"},
        {"stray closers", ") { }", "Keyword())@0 | Keyword({)@2 | Keyword(})@4 | Eof()@5"},
        {"stray closers adjacent", "){}x", "Keyword())@0 | Keyword({)@1 | Keyword(})@2 | Keyword(x)@3 | Eof()@4"},
        {"keywords", "true false null obj R", "Boolean(true)@0 | Boolean(false)@5 | Null(null)@11 | Keyword(obj)@16 | Keyword(R)@20 | Eof()@21"},
        {"keyword case-sensitive", "True NULL", "Keyword(True)@0 | Keyword(NULL)@5 | Eof()@9"},
        {"keyword then name", "abc/def", "Keyword(abc)@0 | Name(def)@3 | Eof()@7"},
        {"comment", "% note\r1%x\n2", "Integer(1)@7 | Integer(2)@11 | Eof()@12"},
        {"comment to end", "1 %only", "Integer(1)@0 | Eof()@7"},
        {"name escape", "/A#42C", "Name(ABC)@0 | Eof()@6"},
        {"name escape at end", "/A#4", "Name(A#4)@0 | Eof()@4"},
        {"name bad escape", "/A#zz", "Name(A#zz)@0 | Eof()@5"},
        {"name escape of nul", "/#00", "Name(\0)@0 | Eof()@4"s},
        {"name empty", "/ /", "Name()@0 | Name()@2 | Eof()@3"},
        {"name stops at delimiter", "/A/B[", "Name(A)@0 | Name(B)@2 | ArrayStart([)@4 | Eof()@5"},
        {"name high bytes", "/\xE9t\xE9", "Name(\xE9t\xE9)@0 | Eof()@4"},
        {"hex with spaces", "<48 65\n6c>", "HexString(48656c)@0 | Eof()@10"},
        {"hex keeps bad digits", "<4G>", "HexString(4G)@0 | Eof()@4"},
        {"hex lone <", "<", "HexString()@0 | Eof()@1"},
        {"hex unterminated", "<41 4", "HexString(414)@0 | Eof()@5"},
        {"hex empty", "<>", "HexString()@0 | Eof()@2"},
        {"literal nested", "(a(b)c)", "String(a(b)c)@0 | Eof()@7"},
        {"literal escapes", "(\\n\\r\\t\\b\\f\\(\\)\\\\)", "String(\n\r\t\b\f()\\)@0 | Eof()@18"},
        {"literal octal", "(\\101\\0612)", "String(A12)@0 | Eof()@11"},
        {"literal octal short", "(\\7x\\18)", "String(\x07x\x01\x38)@0 | Eof()@8"},
        {"literal octal four digits", "(\\1234)", "String(S4)@0 | Eof()@7"},
        {"literal octal modulo", "(\\777)", "String(\xFF)@0 | Eof()@6"},
        {"literal octal nul", "(\\0)", "String(\0)@0 | Eof()@4"s},
        {"literal unknown escape", "(\\q)", "String(q)@0 | Eof()@4"},
        {"literal line continuation LF", "(a\\\nb)", "String(ab)@0 | Eof()@6"},
        {"literal line continuation CRLF", "(a\\\r\nb)", "String(ab)@0 | Eof()@7"},
        {"literal line continuation CR", "(a\\\rb)", "String(ab)@0 | Eof()@6"},
        {"literal raw newline kept", "(a\r\nb)", "String(a\r\nb)@0 | Eof()@6"},
        {"literal unterminated", "(abc", "String(abc)@0 | Eof()@4"},
        {"literal unterminated nested", "(a(b)", "String(a(b))@0 | Eof()@5"},
        {"literal trailing backslash", "(x\\", "String(x)@0 | Eof()@3"},
        {"literal escaped paren keeps depth", "(a\\(b)c", "String(a(b)@0 | Keyword(c)@6 | Eof()@7"},
        {"literal comment char", "(%x)", "String(%x)@0 | Eof()@4"},
        // Text read in place up to the first escape, rebuilt from there on.
        {"literal escape after nested", "(a(b)c\\n)", "String(a(b)c\n)@0 | Eof()@9"},
        {"literal nested escaped closer", "(a(\\)b)c)", "String(a()b)c)@0 | Eof()@9"},
        {"hex space first", "< 41>", "HexString(41)@0 | Eof()@5"},
        {"name escape first", "/#41B", "Name(AB)@0 | Eof()@5"},
        {"name hash before delimiter", "/A#/B", "Name(A#)@0 | Name(B)@3 | Eof()@5"},
        {"escaped names in a row", "/A#42 /C#44", "Name(AB)@0 | Name(CD)@6 | Eof()@11"},
        {"nul is white space", "1\0" "2"s, "Integer(1)@0 | Integer(2)@2 | Eof()@3"},
        {"indirect header", "12 0 obj", "Integer(12)@0 | Integer(0)@3 | Keyword(obj)@5 | Eof()@8"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Tokens(B(cases[i].input)), cases[i].tokens) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(SyntaxTokenizer, TokenText) {
    // The fields are set by position, in the order text, offset, type, so reordering them in
    // PdfToken affects these lines.
    PdfToken t{"]", 120, PdfTokenType::ArrayEnd};
    EXPECT_EQ(t.ToString(), "ArrayEnd(])@120");
    EXPECT_EQ((PdfToken{"", 7, PdfTokenType::Eof}).ToString(), "Eof()@7");
    // Listed in the numeric order of the enum, from 0 for Integer to 12 for Eof. A type inserted
    // in the middle shifts the rest and needs its name inserted here and the loop bound raised.
    const char* names[] = {"Integer", "Real", "Name", "String", "HexString", "Boolean", "Null",
                           "ArrayStart", "ArrayEnd", "DictStart", "DictEnd", "Keyword", "Eof"};
    for (int i = 0; i <= 12; ++i)
        EXPECT_STREQ(PdfTokenTypeName(static_cast<PdfTokenType>(i)), names[i]) << "case " << i;
}

TEST(SyntaxTokenizer, StartsAtGivenPositionAndLeavesPositionAfterToken) {
    Bytes data = B("xxx /Name 12");
    // Offset 3 is the space before the name, so the first token starts at 4.
    PdfTokenizer t(data, 3);
    PdfToken name = t.NextToken();
    EXPECT_EQ(name.ToString(), "Name(Name)@4");
    // The name covers offsets 4 to 8. The position stops right after it and does not skip the
    // following space.
    EXPECT_EQ(t.Position, 9);
    // Look-ahead: remember, read, restore.
    int32_t save = t.Position;
    EXPECT_EQ(t.NextToken().ToString(), "Integer(12)@10");
    // Setting Position back is all that is needed to read the same token again.
    t.Position = save;
    EXPECT_EQ(t.NextToken().Position, 10);
    EXPECT_EQ(t.NextToken().ToString(), "Eof()@12");
    // Reading at the end can be repeated: each call gives Eof at the same offset.
    EXPECT_EQ(t.NextToken().ToString(), "Eof()@12");
}

TEST(SyntaxTokenizer, PositionOutsideDataIsEof) {
    Bytes data = B("1 2");
    PdfTokenizer t(data);
    // The data is 3 bytes long, so 3 is the first offset past the end; the others lie further out
    // or below zero.
    for (int32_t pos : {3, 4, 1000000, -1, std::numeric_limits<int32_t>::min()}) {
        t.Position = pos;
        PdfToken tok = t.NextToken();
        EXPECT_EQ(tok.Type, PdfTokenType::Eof) << "position " << pos;
        // Eof carries the position exactly as it was set, not moved back into the data.
        EXPECT_EQ(tok.Position, pos);
        t.SkipWhitespaceAndComments();
        EXPECT_EQ(t.Position, pos);
    }
}

TEST(SyntaxTokenizer, WorksOnSpanInPlace) {
    Bytes data = B("[1]");
    // The view leaves out the closing bracket although it is next in memory. Eof at 2 shows that
    // the length of the view is the limit, not that of the buffer.
    PdfTokenizer t(std::span<const uint8_t>(data.data(), 2));  // sees "[1" only
    // The same address shows that the tokenizer did not copy the bytes.
    EXPECT_EQ(t.Data.data(), data.data());
    EXPECT_EQ(t.NextToken().Type, PdfTokenType::ArrayStart);
    EXPECT_EQ(t.NextToken().ToString(), "Integer(1)@1");
    EXPECT_EQ(t.NextToken().ToString(), "Eof()@2");
}

TEST(SyntaxTokenizer, SkipWhitespaceAndComments) {
    struct Case {
        std::string input;
        // end is the first byte that is neither white space nor part of a comment, or the length
        // of the data. In "%a\n%b\r\n x" two comments and a space are passed in one call, stopping
        // at the x at 8. A start already on such a byte does not move.
        int32_t start, end;
    } cases[] = {
        {"  x", 0, 2}, {"%a\n%b\r\n x", 0, 8}, {"%a", 0, 2}, {"x ", 0, 0}, {"a  ", 1, 3}, {"", 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        PdfTokenizer t(data, cases[i].start);
        t.SkipWhitespaceAndComments();
        EXPECT_EQ(t.Position, cases[i].end) << "case " << i;
    }
}

TEST(SyntaxTokenizer, ReadBytes) {
    Bytes data = B("0123456789");
    // Position 4 differs from the starts used below, so a read that depended on it would return
    // other bytes.
    PdfTokenizer t(data, 4);
    EXPECT_EQ(t.ReadBytes(2, 3), B("234"));
    // A read of no bytes is allowed exactly at the end; one offset further, at 11, it is an error
    // even though nothing would be read.
    EXPECT_EQ(t.ReadBytes(10, 0), Bytes{});
    EXPECT_EQ(t.ReadBytes(0, 10), data);
    // ReadBytes takes an absolute start and does not move the tokenizer.
    EXPECT_EQ(t.Position, 4);

    struct Case {
        // In the last row start and length are both the largest int32_t, so their sum does not fit
        // in 32 bits. The bounds check has to reject them without relying on a wrapped sum.
        int32_t start, length;
        const char* message;
    } cases[] = {
        {-1, 2, "Stream read out of bounds: start=-1, length=2, data.length=10"},
        {8, 3, "Stream read out of bounds: start=8, length=3, data.length=10"},
        {11, 0, "Stream read out of bounds: start=11, length=0, data.length=10"},
        {2, -1, "Stream read out of bounds: start=2, length=-1, data.length=10"},
        {2147483647, 2147483647,
         "Stream read out of bounds: start=2147483647, length=2147483647, data.length=10"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        try {
            t.ReadBytes(cases[i].start, cases[i].length);
            ADD_FAILURE() << "case " << i << ": no error";
        } catch (const InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), cases[i].message) << "case " << i;
        }
    }
}

// The search starts at the current position, matches case exactly and leaves the position just
// after the keyword: in "abc endstream x" it is found at 4 and ends at 13.
TEST(SyntaxTokenizer, SkipPast) {
    struct Case {
        const char* label;
        std::string input;
        int32_t start;
        const char* keyword;
        // Without a match the position moves to the first offset at which the keyword no longer
        // fits: for 10 bytes and a keyword of 6 that is 10 - 6 + 1 = 5. A start already beyond
        // that point, such as 7, stays, and so does 0 in data shorter than the keyword.
        int32_t end;
    } cases[] = {
        {"found", "abc endstream x", 0, "endstream", 13},
        {"found at start", "endstream", 0, "endstream", 9},
        {"first at or after position", "endobj endobj", 1, "endobj", 13},
        {"at position", "xx endobj", 3, "endobj", 9},
        {"case-sensitive", "ENDOBJ endobj", 0, "endobj", 13},
        {"missing", "0123456789", 0, "endobj", 5},
        {"missing short data", "abc", 0, "endobj", 0},
        {"missing past fit", "0123456789", 7, "endobj", 7},
        {"partial at end", "xx endob", 0, "endobj", 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        PdfTokenizer t(data, cases[i].start);
        t.SkipPast(cases[i].keyword);
        EXPECT_EQ(t.Position, cases[i].end) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(SyntaxTokenizer, AlwaysProgresses) {
    // Every byte value, alone and repeated, must yield tokens that move forward.
    for (int b = 0; b < 256; ++b) {
        // Five equal bytes also cover pairs such as << and >>, as well as an odd one left over.
        Bytes data(5, static_cast<uint8_t>(b));
        PdfTokenizer t(data);
        int32_t last = -1;
        // Each token uses up at least one byte, so five bytes give at most five tokens and ten
        // rounds are enough to reach Eof.
        for (int n = 0; n < 10; ++n) {
            PdfToken tok = t.NextToken();
            // White space and comment bytes come here in the first round, as they yield no token
            // at all.
            if (tok.Type == PdfTokenType::Eof) break;
            ASSERT_GT(t.Position, last) << "byte " << b;
            last = t.Position;
        }
        // Also fails if the loop ran out of rounds with input still unread.
        EXPECT_EQ(t.NextToken().Type, PdfTokenType::Eof) << "byte " << b;
    }
}
