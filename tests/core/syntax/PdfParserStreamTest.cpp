/*
 * Exercises how an indirect object is read, above all how the end of its stream data is found: the
 * Length entry is used where it agrees with the text, and a scan for endstream takes over where it
 * does not. ParseIndirect steps over the header, lets the parser take the object and then reads
 * one more token, which shows where parsing stopped. Tokenizer and parser work on one shared
 * position, so the order of these calls matters. FindEndstream is also called directly to test the
 * scan by itself, and the last test walks a small file of several objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/syntax/PdfParser.h"
#include "support/ByteText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Testing::B;

// Pairs the object with the token read after it, so a table row can check both what was parsed and
// how much input was used up.
struct Parsed {
    PdfObjPtr obj;
    std::string next;  // the token after the object, without its position
};

// Parses the indirect object whose header "N G obj" starts the input.
// With an owner, stream data is borrowed from data instead of copied.
Parsed ParseIndirect(const Bytes& data, std::shared_ptr<const void> owner = nullptr) {
    PdfTokenizer t(data);
    PdfParser p(t);
    p.Owner = std::move(owner);
    // The object number and the generation are read and thrown away: ParseIndirectObject expects
    // the tokenizer to stand just after the obj keyword.
    t.NextToken();
    t.NextToken();
    PdfToken obj = t.NextToken();
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(obj.Is(PdfTokenType::Keyword, "obj"));
    Parsed r;
    r.obj = p.ParseIndirectObject();
    // Read from the same tokenizer the parser used, so this is the first token the parser left
    // behind.
    PdfToken next = t.NextToken();
    r.next = std::string(PdfTokenTypeName(next.Type)) + "(" + next.Value + ")";
    return r;
}

}  // namespace

// A length is accepted when endstream follows the bytes it covers, with white space allowed
// between. Length 14 over "0123456789AB\nendstream" ends after the first e of endstream, so it is
// dropped and the scan returns the 12 bytes before the line end. Length 13 over "abc endstream" is
// followed by a line end and the closing endstream, so it stands although the data itself contains
// that word.
TEST(SyntaxParserStream, StreamData) {
    // "|" marks the first data byte (removed before parsing).
    struct Case {
        const char* label;
        std::string input;
        // The bytes expected in the stream. The scan takes off the line ends before endstream,
        // while an accepted length keeps what it covers: Length 4 over "\nabc" keeps the leading
        // LF, because a single line end belongs to the stream keyword.
        std::string data;
        // The endstream after the data is used up with the stream but endobj is not, so rows that
        // have one expect Keyword(endobj). In "abcdef" with Length 3 there is no endstream to
        // find, and reading goes on at def.
        std::string next;
    } cases[] = {
        // A length after which "endstream" does not follow: the data runs to
        // the "endstream" the scan finds.
        {"length shorter than data", "1 0 obj\n<</Length 10>>\nstream\n|0123456789AB\nendstream\nendobj",
         "0123456789AB", "Keyword(endobj)"},
        {"length into endstream", "1 0 obj\n<</Length 14>>\nstream\n|0123456789AB\nendstream\nendobj",
         "0123456789AB", "Keyword(endobj)"},
        {"length into the next object",
         "1 0 obj <</Length 30>>stream\n|abc\nendstream\nendobj\n2 0 obj (padding padding) endobj", "abc",
         "Keyword(endobj)"},
        {"length then white space then endstream", "1 0 obj <</Length 3>>stream\n|abc \t\r\nendstream\nendobj",
         "abc", "Keyword(endobj)"},
        {"length short and no endstream: the length stands", "1 0 obj <</Length 3>>stream\n|abcdef", "abc",
         "Keyword(def)"},
        {"length exact to end", "1 0 obj <</Length 3>>\nstream\n|abc", "abc", "Eof()"},
        {"length one past end", "1 0 obj <</Length 4>>\nstream\n|abc", "abc", "Eof()"},
        {"indirect length", "1 0 obj <</Length 5 0 R>>\nstream\n|abc\r\n\r\nendstream\nendobj", "abc",
         "Keyword(endobj)"},
        {"length past end of file", "1 0 obj <</Length 1000>>stream\n|hello\nendstream endobj", "hello",
         "Keyword(endobj)"},
        {"length zero", "1 0 obj <</Length 0>>stream\n|ab\nendstream endobj", "ab", "Keyword(endobj)"},
        {"length negative", "1 0 obj <</Length -3>>stream\n|ab\nendstream endobj", "ab", "Keyword(endobj)"},
        {"length real", "1 0 obj <</Length 2.0>>stream\n|abc\nendstream endobj", "abc", "Keyword(endobj)"},
        {"length beyond 32 bits: scanned, not narrowed", "1 0 obj <</Length 4294967297>>\nstream\n|xyz\nendstream\nendobj",
         "xyz", "Keyword(endobj)"},
        {"length 4294967306", "1 0 obj <</Length 4294967306>>\nstream\n|0123456789AB\nendstream\nendobj",
         "0123456789AB", "Keyword(endobj)"},
        {"length 2^31", "1 0 obj <</Length 2147483648>>\nstream\n|xyz\nendstream\nendobj", "xyz",
         "Keyword(endobj)"},
        {"length low 32 bits negative", "1 0 obj <</Length 4294967295>>\nstream\n|xyz\nendstream\nendobj", "xyz",
         "Keyword(endobj)"},
        {"no length", "1 0 obj <<>>\nstream\n|data\nendstream\nendobj", "data", "Keyword(endobj)"},
        {"CR only", "1 0 obj <</Length 3>>\nstream\r|abc\nendstream", "abc", "Eof()"},
        {"CR LF", "1 0 obj <</Length 3>>\nstream\r\n|abc\nendstream", "abc", "Eof()"},
        {"one LF only", "1 0 obj <</Length 4>>\nstream\n|\nabc\nendstream", "\nabc", "Eof()"},
        {"LF CR keeps CR", "1 0 obj <</Length 4>>\nstream\n|\rabc\nendstream", "\rabc", "Eof()"},
        {"no end of line", "1 0 obj <</Length 5>>stream|[abc]endstream", "[abc]", "Eof()"},
        {"comment before stream", "1 0 obj <</Length 3>> % c\nstream\n|abcendstream", "abc", "Eof()"},
        {"scan strips every CR LF", "1 0 obj <<>>stream\n|abc\r\n\r\nendstream endobj", "abc", "Keyword(endobj)"},
        {"scan passes endstream without endobj", "1 0 obj <<>>\nstream\n|ab endstream cd\nendstream\nendobj",
         "ab endstream cd", "Keyword(endobj)"},
        {"scan passes endstream followed by other text",
         "1 0 obj <<>>stream\n|a\nendstream x endobj\nendstream\nendobj 2 0 obj", "a\nendstream x endobj",
         "Keyword(endobj)"},
        {"scan white space before endobj", "1 0 obj <<>>stream\n|abc\r\nendstream \t\r\n endobj", "abc",
         "Keyword(endobj)"},
        {"scan no room for endobj", "1 0 obj <<>>\nstream\n|abc\nendstream\n", "abc", "Eof()"},
        {"scan without endstream", "1 0 obj <<>>\nstream\n|abc", "abc", "Eof()"},
        {"scan empty data", "1 0 obj <<>>\nstream\n|endstream\nendobj", "", "Keyword(endobj)"},
        {"length covers endstream text", "1 0 obj <</Length 13>>stream\n|abc endstream\nendstream\nendobj",
         "abc endstream", "Keyword(endobj)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string input = cases[i].input;
        // Once the bar is erased, its index is the index of the first data byte, so mark also
        // serves as the expected DataOffset and as the offset into the borrowed buffer.
        size_t mark = input.find('|');
        // Stops at a row without a bar, since erase would throw when given npos.
        ASSERT_NE(mark, std::string::npos) << "case " << i;
        input.erase(mark, 1);
        Bytes data = B(input);
        Parsed r = ParseIndirect(data);
        auto s = As<PdfStream>(r.obj);
        ASSERT_NE(s, nullptr) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(s->Data, B(cases[i].data)) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(s->DataOffset, static_cast<int32_t>(mark)) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(r.next, cases[i].next) << "case " << i << " (" << cases[i].label << ")";
        // The parser attaches no resolver, not even in the row whose Length is 5 0 R; that row
        // finds its end without looking the reference up.
        EXPECT_FALSE(s->Resolver) << "case " << i;
        ASSERT_NE(s->Dict, nullptr) << "case " << i;
        EXPECT_FALSE(s->Data.IsBorrowed()) << "case " << i;
        // Borrowed from the input: the same bytes and end, no copy.
        auto held = std::make_shared<const Bytes>(data);
        // The owner handed over is the very buffer being parsed. Borrowed data points into that
        // buffer, so owner and input must belong together.
        Parsed borrowed = ParseIndirect(*held, held);
        auto bs = As<PdfStream>(borrowed.obj);
        ASSERT_NE(bs, nullptr) << "case " << i;
        EXPECT_EQ(bs->Data, B(cases[i].data)) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(borrowed.next, cases[i].next) << "case " << i << " (" << cases[i].label << ")";
        // Empty data has no bytes to point at, so it may be reported either way, as in the row
        // where endstream directly follows the stream line.
        EXPECT_TRUE(bs->Data.IsBorrowed() || bs->Data.empty()) << "case " << i;
        // The same address, not just equal bytes, shows that nothing was copied.
        if (!bs->Data.empty()) { EXPECT_EQ(bs->Data.data(), held->data() + mark) << "case " << i; }
    }
}

TEST(SyntaxParserStream, DictionaryIsKept) {
    Bytes data = B("7 0 obj <</Length 2 /Filter /FlateDecode>>\nstream\nxy\nendstream\nendobj");
    auto s = As<PdfStream>(ParseIndirect(data).obj);
    ASSERT_NE(s, nullptr);
    // The text form ends each entry with a line end, the last one included, which puts the closing
    // >> on a line of its own.
    EXPECT_EQ(s->Dict->ToPdfString(), "<</Length 2\n/Filter /FlateDecode\n>>");
    // Stream data is its own copy, not a view of the file.
    EXPECT_NE(static_cast<const void*>(s->Data.data()), static_cast<const void*>(data.data() + s->DataOffset));
}

// Without a stream, an endobj after the body is used up along with the object, and a missing one
// is tolerated. In "1 0 obj 42 2 0 obj" the parser looks past 42 for a generation and an R, finds
// 2 and 0 instead, and goes back to just after 42, so the next token is Integer(2). With no body
// at all, endobj itself is taken as the body and comes out as a name.
TEST(SyntaxParserStream, ObjectsWithoutStream) {
    struct Case {
        const char* label;
        std::string input;
        std::string text;
        std::string next;
    } cases[] = {
        {"with endobj", "1 0 obj 42 endobj 2 0 obj", "42", "Integer(2)"},
        {"missing endobj", "1 0 obj 42 2 0 obj", "42", "Integer(2)"},
        {"dict", "1 0 obj <</A 1>>endobj", "<</A 1\n>>", "Eof()"},
        {"comment before endobj", "1 0 obj [1] %x\nendobj", "[1]", "Eof()"},
        {"reference body", "1 0 obj 5 0 R endobj", "5 0 R", "Eof()"},
        {"empty body", "1 0 obj endobj", "/endobj", "Eof()"},
        {"stream keyword case", "1 0 obj <<>> STREAM", "<<>>", "Keyword(STREAM)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        Parsed r = ParseIndirect(data);
        // Must stop here on null, as the next check dereferences the object.
        ASSERT_NE(r.obj, nullptr) << "case " << i;
        EXPECT_EQ(r.obj->ToPdfString(), cases[i].text) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(r.next, cases[i].next) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(SyntaxParserStream, Errors) {
    struct Case {
        const char* label;
        std::string input;
        // The number after @ is the byte offset where the offending token starts: "1 0 obj" is 7
        // bytes long, so its Eof is at 7, and the ] in "1 0 obj ]" is at 8.
        std::string message;
    } cases[] = {
        {"array with stream", "1 0 obj [1 2] stream\nab\nendstream", "Stream object must have a dictionary"},
        {"integer with stream", "1 0 obj 5 stream\nab", "Stream object must have a dictionary"},
        {"nothing after obj", "1 0 obj", "Unexpected token: Eof()@7"},
        {"stray end", "1 0 obj ]", "Unexpected token: ArrayEnd(])@8"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        try {
            ParseIndirect(data);
            // Reached when parsing succeeds. It records a failure without throwing, so the
            // remaining rows still run.
            ADD_FAILURE() << "case " << i << ": no error";
        } catch (const InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), cases[i].message.c_str()) << "case " << i << " (" << cases[i].label << ")";
        }
    }
}

// A candidate endstream counts when endobj follows, directly or after white space, or when too few
// bytes remain for endobj to fit; otherwise the search goes on. In "1 endstream 2 endstream
// endobj" the first is passed over because a 2 follows it, giving "1 endstream 2 " with its last
// space, since only CR and LF are stripped. If no candidate counts, the data runs to the end of
// the input.
TEST(SyntaxParserStream, FindEndstream) {
    struct Case {
        const char* label;
        std::string input;
        // Values outside the input are tolerated: -5 acts like 0, and 100 in a three-byte input
        // gives empty data. Stripping line ends must not go back before start: in "a\r\nendstream"
        // with start 2 the LF is removed and the CR at 1 is left alone.
        int32_t start;
        std::string data;
    } cases[] = {
        {"CR LF CR LF stripped", "abc\r\n\r\nendstream endobj", 0, "abc"},
        {"no room for endobj", "abc\nendstream", 0, "abc"},
        {"endobj directly after", "a endstreamendobj", 0, "a "},
        {"rejected candidate only", "abc endstream xxxxxxxx", 0, "abc endstream xxxxxxxx"},
        {"form feed is not skipped", "a endstream\fendobj", 0, "a endstream\fendobj"},
        {"case-sensitive", "a\nENDSTREAM endobj", 0, "a\nENDSTREAM endobj"},
        {"from start", "xx\n\nendstream endobj", 1, "x"},
        {"start at endstream", "abc endstream\r\n\t endobj", 4, ""},
        {"only line ends", "\r\nendstream endobj", 0, ""},
        {"line ends before start kept out", "a\r\nendstream endobj", 2, ""},
        {"empty data", "", 0, ""},
        {"start past end", "abc", 100, ""},
        {"negative start", "ab\nendstream", -5, "ab"},
        {"later candidate", "1 endstream 2 endstream endobj", 0, "1 endstream 2 "},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = B(cases[i].input);
        PdfTokenizer t(data);
        PdfParser p(t);
        EXPECT_EQ(p.FindEndstream(cases[i].start), B(cases[i].data)) << "case " << i << " (" << cases[i].label << ")";
        // The scan works from its argument and leaves the tokenizer where it was.
        EXPECT_EQ(t.Position, 0) << "case " << i;
    }
}

TEST(SyntaxParserStream, ObjectsInSequence) {
    std::string file =
        "%PDF-1.7\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
        "2 0 obj <</Length 5>>stream\nhello\nendstream\nendobj\n"
        "3 0 obj [(a) <62> /c 1.5] endobj\n";
    Bytes data = B(file);
    PdfTokenizer t(data);
    PdfParser p(t);
    std::string out;
    for (;;) {
        // The first call also skips the %PDF-1.7 line, which reads as a comment.
        PdfToken num = t.NextToken();
        if (num.Type == PdfTokenType::Eof) break;
        if (num.Is(PdfTokenType::Keyword, "endobj")) continue;  // left after stream data
        // An ASSERT leaves the test at once; going on from a token that is not an object number
        // would misread the rest of the file.
        ASSERT_EQ(num.Type, PdfTokenType::Integer);
        // Skips the generation, which the expected text does not show.
        t.NextToken();
        ASSERT_TRUE(t.NextToken().Is(PdfTokenType::Keyword, "obj"));
        auto obj = p.ParseIndirectObject();
        out += num.Value + ": ";
        if (auto s = As<PdfStream>(obj))
            out += "stream " + std::string(s->Data.begin(), s->Data.end());
        else
            out += obj->ToPdfString();
        out += "\n";
    }
    // Objects 1 and 3 take their endobj with them, while object 2 leaves its own for the loop to
    // skip.
    EXPECT_EQ(out,
              "1: <</Type /Catalog\n/Pages 2 0 R\n>>\n"
              "2: stream hello\n"
              "3: [(a) <62> /c 1.5]\n");
}
