/*
 * Checks what the content stream parser makes of raw bytes, through both its ways in: Parse, which
 * returns a list of operators, and ContentStreamReader, which hands out one operator per Next call
 * and may reuse its operands on a later call. Describe turns operators into one line of text with
 * keyword, operands and span, so table cases become string comparisons. Streamed and
 * ParsedLikeStreamed bring both ways into the same text and so hold them to the same result.
 * Further tests cover the integer and operator limits and the lifetime of operators, operands and
 * arena blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/stream/ContentArena.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/ByteText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Testing::B;

// "keyword(operand text ...)@offset+length" per operator, joined by " | ".
// Operand text is the object model's PDF syntax, which tells the kinds apart
// (1 vs 1.0, (a) vs <61>, /N, [..], <<..>>).
std::string Describe(const ContentOperatorList& ops) {
    std::string out;
    for (const auto& op : ops) {
        if (!out.empty()) out += " | ";
        out += op->Operator;
        if (!op->Operands.empty()) {
            out += '(';
            for (size_t i = 0; i < op->Operands.size(); ++i) {
                if (i) out += ' ';
                // Dereferences without a check, so the operators described here must not hold a
                // null operand.
                op->Operands[i]->AppendPdf(out);
            }
            out += ')';
        }
        out += '@' + std::to_string(op->SourceOffset) + '+' + std::to_string(op->SourceLength);
    }
    return out;
}

std::string Parsed(const std::string& s) { return Describe(ContentStreamParser::Parse(B(s))); }

}  // namespace

// Two span rules run through the table. With operands, a span starts at the first of them: in
// "q\n%c\n 1 w" the w operator starts at 6 and the comment is in no span. Without operands, it
// starts where the previous operator ended: in "1 w\n  \n%c\nQ" the Q has 3+8, which takes in the
// gap and the comment.
TEST(StreamContentParser, OperatorTable) {
    struct Case {
        // Text that looks like a number is split where it stops being one: 1.2.3 gives the
        // operands 1.2 and 0.3, and --2 gives an operator named - followed by the operand -2.
        const char* label;
        // Stray closers do not fail the parse. At top level ] and >> become name operands, written
        // with escapes as /#5D and /#3E#3E, while ), { and } are operators. Inside an array those
        // three and plain keywords become names, and so does R: "[1 0 R] d" gives three items and
        // no reference.
        std::string input;
        // A dictionary ends at a key that is not a name: "<< 3 /X >> BDC" gives an empty
        // dictionary, then /X and >> as further operands. A >> in the place of a value is taken as
        // that value. A repeated key keeps its first position but its last value. An array or
        // dictionary left open takes the remaining input with it and gives no operator.
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"white space and comments only", " \r\n\t\f\0 % note\n%x"s, ""},
        {"q then cm", "q 1 0 0 1 50 50 cm", "q@0+1 | cm(1 0 0 1 50 50)@2+16"},
        {"comment before BT", "% comment\nBT", "BT@0+12"},
        {"trailing operand dropped", "10 20 Td 5", "Td(10 20)@0+8"},
        {"TJ array", "[(a) 120 (b)] TJ", "TJ([(a) 120 (b)])@0+16"},
        {"BDC with dictionary", "/P <</MCID 3>> BDC", "BDC(/P <</MCID 3\n>>)@0+18"},
        {"dictionary key not a name", "<< 3 /X >> BDC", "BDC(<<>> /X /#3E#3E)@0+14"},
        {"dictionary missing value", "<</A >> /B 1>> x", "x(<</A /#3E#3E\n/B 1\n>>)@0+16"},
        {"dictionary repeated key", "<</A 1 /B 2 /A 3>> x", "x(<</A 3\n/B 2\n>>)@0+20"},
        {"dictionary key at end", "<</A", ""},
        {"booleans and null", "true false null x", "x(true false null)@0+17"},
        {"no references", "[1 0 R] d", "d([1 0 /R])@0+9"},
        {"reference outside array", "1 0 R x", "R(1 0)@0+5 | x@5+2"},
        {"keywords in array", "[q BI Q] x", "x([/q /BI /Q])@0+10"},
        {"keywords in dictionary", "<</K Tj>> x", "x(<</K /Tj\n>>)@0+11"},
        {"stray ] at top level", "] Tj", "Tj(/#5D)@0+4"},
        {"stray >> at top level", ">> Tj", "Tj(/#3E#3E)@0+5"},
        {"lone >", "1 > 2 x", ">(1)@0+3 | x(2)@4+3"},
        {"open array swallows keywords", "[1 2 Tj", ""},
        {"open array then operator", "[1 2 Tj\n", ""},
        {"open dictionary", "<</A 1 Tj", ""},
        {"reals", "0.5 -.25 5. +.5 w", "w(0.5 -0.25 5.0 0.5)@0+17"},
        {"integers with sign", "+5 -3 0042 x", "x(5 -3 42)@0+12"},
        {"hex string", "<48 6 5> Tj", "Tj(<4865>)@0+11"},
        {"literal string escapes", "(a\\)b\\n) Tj", "Tj((a\\)b\\n))@0+11"},
        {"name escape", "/A#20B 12 Tf", "Tf(/A#20B 12)@0+12"},
        {"names adjacent", "/F1 12 Tf/F2 9 Tf", "Tf(/F1 12)@0+9 | Tf(/F2 9)@9+8"},
        {"stray closers", ") { }", ")@0+1 | {@1+2 | }@3+2"},
        {"stray closers as operands", "[{ 1 }) ] x", "x([/#7B 1 /#7D /#29])@0+11"},
        {"comment between operand and keyword", "1 %c\n w", "w(1)@0+7"},
        {"keyword ends at delimiter", "ET/F1 1 Tf", "ET@0+2 | Tf(/F1 1)@2+8"},
        {"operator without operands after one with", "1 w\n  \n%c\nQ", "w(1)@0+3 | Q@3+8"},
        {"gap before operand not in span", "q\n%c\n 1 w", "q@0+1 | w(1)@6+3"},
        {"int64 limits", "-9223372036854775808 9223372036854775807 x",
         "x(-9223372036854775808 9223372036854775807)@0+42"},
        {"keyword number-like", "- . 1.2.3 x", "-@0+1 | .@1+2 | x(1.2 0.3)@4+7"},
        {"doubled sign", "--2 x", "-@0+1 | x(-2)@1+4"},
        {"comment ended by CR", "%c\rq", "q@0+4"},
        {"white space bytes", "q\0\t\n\f\r Q"s, "q@0+1 | Q@1+7"},
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.input), c.expected) << "case " << i << ": " << c.label;
        ++i;
    }
}

// Looks at the objects themselves, where the table above sees just their text.
TEST(StreamContentParser, OperandKinds) {
    auto ops = ContentStreamParser::Parse(B("1 1.0 (s) <73> /N true null [] <<>> k"));
    ASSERT_EQ(ops.size(), 1u);
    const auto& o = ops[0]->Operands;
    ASSERT_EQ(o.size(), 9u);
    EXPECT_EQ(As<PdfInt>(o[0])->Value, 1);
    EXPECT_EQ(As<PdfReal>(o[1])->Value, 1.0);
    ASSERT_TRUE(Is<PdfStr>(o[2]));
    EXPECT_FALSE(As<PdfStr>(o[2])->IsHex);
    EXPECT_EQ(As<PdfStr>(o[2])->Value, "s");
    ASSERT_TRUE(Is<PdfStr>(o[3]));
    EXPECT_TRUE(As<PdfStr>(o[3])->IsHex);
    // The digits stay as text: 73 is not decoded, although it is the hex code of the letter s in
    // the operand before it.
    EXPECT_EQ(As<PdfStr>(o[3])->Value, "73");
    EXPECT_EQ(As<PdfName>(o[4])->Value, "N");
    EXPECT_TRUE(As<PdfBool>(o[5])->Value);
    // Null is a single shared object, so the pointers are compared.
    EXPECT_EQ(o[6].get(), PdfNull::Instance().get());
    EXPECT_TRUE(Is<PdfArray>(o[7]));
    EXPECT_TRUE(Is<PdfDict>(o[8]));
}

// Guards against operands leaking into the next operator: Q must have none after two operators
// that had one each.
TEST(StreamContentParser, OperatorsAreIndependent) {
    auto ops = ContentStreamParser::Parse(B("1 w 2 w Q"));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->Operands.size(), 1u);
    EXPECT_EQ(ops[1]->Operands.size(), 1u);
    EXPECT_TRUE(ops[2]->Operands.empty());
    EXPECT_NE(ops[0].get(), ops[1].get());
    // The parser sets only keyword, operands, image bytes and span.
    for (const auto& op : ops) {
        EXPECT_FALSE(op->InlineImageData);
        EXPECT_FALSE(op->Modified);
    }
}

// These defaults matter to code that builds operators: with a span of 0+0 the serializer renders
// an operator from its operands, even while Modified is false.
TEST(StreamContentParser, NewOperatorDefaults) {
    ContentOperator op;
    EXPECT_EQ(op.Operator, "");
    EXPECT_TRUE(op.Operands.empty());
    EXPECT_FALSE(op.InlineImageData);
    EXPECT_EQ(op.SourceOffset, 0);
    EXPECT_EQ(op.SourceLength, 0);
    EXPECT_FALSE(op.Modified);
}

// A number that does not fit fails the whole parse, at whatever depth it stands, and even as a
// trailing operand that would otherwise be dropped. The caller gets no partial list.
TEST(StreamContentParser, IntegerOutside64BitsFails) {
    struct Case {
        const char* label;
        std::string input;
    } cases[] = {
        {"twenty digits", "12345678901234567890 w"},
        {"just above the maximum", "9223372036854775808 w"},
        {"just below the minimum", "-9223372036854775809 w"},
        {"inside an array", "[1 [99999999999999999999]] TJ"},
        {"inside a dictionary", "/P <</MCID 99999999999999999999>> BDC"},
        {"as a trailing operand", "q 99999999999999999999"},
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_THROW(ContentStreamParser::Parse(B(c.input)), OverflowException) << "case " << i << ": " << c.label;
        ++i;
    }
    // Inline-image header tokens are skipped, not converted.
    EXPECT_EQ(Parsed("BI /W 99999999999999999999 ID x EI"), "BI@0+34");
}

TEST(StreamContentParser, InputNotChangedAndImageBytesCopied) {
    Bytes data = B("BI /W 1 ID x EI Q");
    const Bytes before = data;
    auto ops = ContentStreamParser::Parse(data);
    EXPECT_EQ(data, before);
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_TRUE(ops[0]->InlineImageData);
    // The image starts at offset 0, so a pointer into the input would equal data.data(). A
    // different address shows that the bytes were copied.
    EXPECT_NE(ops[0]->InlineImageData->data(), data.data());
}

// The operand read for each token is the object the document tokenizer
// makes of the same bytes: escapes, unusual names and hex text included.
TEST(StreamContentParser, OperandsAsTheTokenizerReadsThem) {
    const std::string tokens[] = {
        "()",
        "(plain text longer than a short string)",
        "(a(b)c)",
        "(a\\(b)",
        "(tab\\tnl\\ncr\\rbs\\bff\\f)",
        "(\\101\\7\\0777\\8)",
        "(line\\\ncontinued\\\r\nand\\\rmore)",
        "(\\\\)",
        "(\\q unknown escape)",
        "(raw \r\n bytes \xE9\xFF)",
        "<>",
        "< 4 1\n42 >",
        "<4G z>",
        "<414>",
        "/",
        "/A#42C",
        "/A#4",
        "/A#G1#",
        "/#E9#e9",
        "/a.b-c*d\xE9",
        "0",
        "-0",
        "+17",
        "00000000000000000000000000042",
        "-9223372036854775808",
        "9223372036854775807",
        "999999999999999999",
        "-999999999999999999",
        "+000000000000000001",
        "1234567890123456789",
        "3.25",
        "-.5",
        "6.",
        "0.000000000000000000001",
        "12345678901234567890.5",
        "true",
        "false",
        "null",
    };
    int i = 0;
    for (const std::string& token : tokens) {
        // The blank ends the token, and x gives it an operator to belong to, since operands with
        // no keyword after them are dropped.
        const Bytes data = B(token + " x");
        PdfTokenizer tokenizer(data);
        // The expected object is made from the same buffer by the tokenizer, so the table lists no
        // results. The test holds the two readers to agreement, not to a written-out answer.
        const PdfObjPtr expected = ScalarFromToken(tokenizer.NextToken());
        const auto ops = ContentStreamParser::Parse(data);
        ASSERT_EQ(ops.size(), 1u) << "case " << i << ": " << token;
        // A token that the parser split in two would show up here as a second operand.
        ASSERT_EQ(ops[0]->Operands.size(), 1u) << "case " << i << ": " << token;
        const PdfObjPtr& got = ops[0]->Operands[0];
        ASSERT_TRUE(expected && got) << "case " << i << ": " << token;
        EXPECT_EQ(got->Kind(), expected->Kind()) << "case " << i << ": " << token;
        EXPECT_EQ(got->ToPdfString(), expected->ToPdfString()) << "case " << i << ": " << token;
        // The PDF text has gone through escaping, so the stored value and the hex flag are
        // compared directly as well.
        if (auto str = As<PdfStr>(got)) {
            EXPECT_EQ(str->Value, As<PdfStr>(expected)->Value) << "case " << i << ": " << token;
            EXPECT_EQ(str->IsHex, As<PdfStr>(expected)->IsHex) << "case " << i << ": " << token;
        }
        if (auto name = As<PdfName>(got)) { EXPECT_EQ(name->Value, As<PdfName>(expected)->Value) << "case " << i; }
        ++i;
    }
}

// Operators and operands share their stream's storage: whatever is kept
// stays valid after the list (and any other part of it) is gone, and an
// operand an engine sets in place of a parsed one mixes freely.
TEST(StreamContentParser, PartsOutliveTheirList) {
    // Both are declared outside the block so that they outlast the list they are taken from.
    std::shared_ptr<ContentOperator> kept;
    PdfObjPtr operand;
    {
        auto ops = ContentStreamParser::Parse(B("q (a string that needs its own storage) Tj [(x) 5] TJ Q"));
        ASSERT_EQ(ops.size(), 4u);
        kept = ops[1];
        operand = ops[2]->Operands[0];
        // The change is made through the list but checked through kept, since both point to the
        // same operator.
        ops[1]->Operands[0] = MakeObj<PdfStr>("replaced");
    }
    EXPECT_EQ(kept->Operator, "Tj");
    EXPECT_EQ(As<PdfStr>(kept->Operands[0])->Value, "replaced");
    // Growing the operand list must still work once the operator list it came from is gone.
    kept->Operands.push_back(MakeObj<PdfInt>(1));
    // From here operand is the last part of the parse still held, so the array and its items have
    // to stay alive through this one pointer.
    kept.reset();
    ASSERT_TRUE(Is<PdfArray>(operand));
    EXPECT_EQ(operand->ToPdfString(), "[(x) 5]");
}

// Takes 40 blocks from one arena, large and small in turn. A block with 16-byte alignment thus
// keeps following a small one, and the arena has to restore the alignment wherever the small block
// upset it.
TEST(StreamContentParser, ArenaServesAlignedBlocksPastItsFirst) {
    ContentArena* arena = ContentArena::Create(0);
    // The alignment pads 3000 bytes to a size of 3008, so twenty of these need at least 60160
    // bytes, the figure Reserved is checked against.
    struct alignas(16) Wide {
        char Bytes[3000];
    };
    std::vector<std::shared_ptr<Wide>> wide;
    std::vector<std::shared_ptr<int64_t>> small;
    for (int i = 0; i < 20; ++i) {
        // allocate_shared puts the object and its control block into one allocation, and the
        // control block keeps a copy of the allocator for giving the memory back.
        wide.push_back(std::allocate_shared<Wide>(ArenaAllocator<Wide>(arena)));
        small.push_back(std::allocate_shared<int64_t>(ArenaAllocator<int64_t>(arena), i));
        // Marks the last byte of the block. If a later allocation overlapped it, the check after
        // the loop would be likely to find another value.
        wide.back()->Bytes[2999] = static_cast<char>(i);
    }
    EXPECT_GE(arena->Reserved(), 20 * sizeof(Wide));
    // The raw pointer is not used after this call, because the arena's lifetime now depends on the
    // objects alone.
    arena->Release();  // the objects keep the arena
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wide[i].get()) % 16, 0u) << i;
        EXPECT_EQ(wide[i]->Bytes[2999], static_cast<char>(i)) << i;
        EXPECT_EQ(*small[i], i) << i;
    }
    // Letting the large blocks go must not end the arena while small ones still live in it.
    wide.clear();
    EXPECT_EQ(*small[19], 19);
    small.clear();  // the last one frees the arena (the leak checker sees any slip)
}

namespace {

// Describe's text for the operators a streaming read gives.
std::string Streamed(const std::string& s) {
    const Bytes data = B(s);
    ContentStreamReader reader(data);
    ContentOperatorList copies;
    while (const ContentOperator* op = reader.Next()) {
        auto copy = std::make_shared<ContentOperator>();
        copy->Operator = op->Operator;
        // Stores the operand's text as a name instead of keeping its pointer. A kept pointer would
        // hold the operand and so stop the reader from reusing it, and the reuse is what the
        // comparison is meant to exercise.
        for (const PdfObjPtr& operand : op->Operands) copy->Operands.push_back(MakeObj<PdfName>(operand->ToPdfString()));
        copy->SourceOffset = op->SourceOffset;
        copy->SourceLength = op->SourceLength;
        // Describe does not print image data, so its size is added to the keyword: a ten-byte
        // image shows as BI[10].
        if (op->InlineImageData) copy->Operator += "[" + std::to_string(op->InlineImageData->size()) + "]";
        copies.push_back(copy);
    }
    return Describe(copies);
}

// The same, from the list Parse gives, in Streamed's form.
std::string ParsedLikeStreamed(const std::string& s) {
    ContentOperatorList copies;
    for (const auto& op : ContentStreamParser::Parse(B(s))) {
        auto copy = std::make_shared<ContentOperator>(*op);
        // Clears the copy's list alone; the loop below still reads the operands of the parsed
        // operator.
        copy->Operands.clear();
        for (const PdfObjPtr& operand : op->Operands) copy->Operands.push_back(MakeObj<PdfName>(operand->ToPdfString()));
        if (op->InlineImageData) copy->Operator += "[" + std::to_string(op->InlineImageData->size()) + "]";
        copies.push_back(copy);
    }
    return Describe(copies);
}

}  // namespace

// A streaming read reuses the previous operator's operands: it must read
// every stream exactly as the list parse does, whatever kinds follow each
// other in the reused slots.
TEST(StreamContentParser, StreamingReadGivesTheParsedOperators) {
    // The streams put short and long strings, empty and nested arrays and operands of other kinds
    // one after another in the same positions, so content left over in a reused slot would show in
    // the text.
    const std::string streams[] = {
        "",
        "   % only a comment\n",
        "BT /F1 12 Tf 1 0 0 1 50 800 Tm (Page 1 line 1: the quick brown fox) Tj T* ET",
        "BT /F1 12 Tf 1 0 0 1 50 800 Tm (a long string that needs its own storage) Tj (b) Tj <4142> Tj ET",
        "[(A) -120 (W) 30.5 <41>] TJ [(longer than a short string once more) 5] TJ [] TJ 1 2 Td",
        "(x) Tj 1.5 Tw /N1 gs (\\101\\(esc\\)) Tj /A#42 gs 7 Tz <  4 1 > Tj",
        "/P <</MCID 3 /Alt (text)>> BDC [1 [2 [3]]] d0 EMC",
        "1 0 0 1 0 0 cm q 0.5 g 10 10 100 100 re f Q true false null 3 x",
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI (after) Tj",
        "1 2 3 leftover operands at the end 4 5",
        "( unbalanced string to the end",
        "BT 12 TL (one) ' 1 2 (two) \" ET",
    };
    int i = 0;
    for (const std::string& s : streams) {
        EXPECT_EQ(Streamed(s), ParsedLikeStreamed(s)) << "case " << i << ": " << s;
        ++i;
    }
}

// An operand someone still holds is never reused by a streaming read.
TEST(StreamContentParser, StreamingReadLeavesHeldOperandsAlone) {
    const Bytes data = B("(first string, held) Tj [(in an array) 7] TJ 1 2 Td (second) Tj [(next) 8] TJ 3 4 Td");
    ContentStreamReader reader(data);
    const ContentOperator* op = reader.Next();
    ASSERT_TRUE(op);
    // The copied pointer is what holds the operand. The pointer op does not, and it is replaced at
    // the next call.
    const PdfObjPtr heldString = op->Operands[0];
    op = reader.Next();
    ASSERT_TRUE(op);
    const PdfObjPtr heldArray = op->Operands[0];
    op = reader.Next();
    ASSERT_TRUE(op);
    const PdfObjPtr heldInt = op->Operands[0];
    // The remaining three operators repeat the shapes of the first three, a string, an array and
    // two integers, so objects reused in spite of being held would be overwritten here.
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(reader.Next());
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(heldString->ToPdfString(), "(first string, held)");
    EXPECT_EQ(heldArray->ToPdfString(), "[(in an array) 7]");
    EXPECT_EQ(heldInt->ToPdfString(), "1");
}

// An array held past its operator and let go later is read afresh when
// its place comes round again: none of its old items show through.
TEST(StreamContentParser, StreamingReadRefillsAnArrayLetGoLater) {
    const Bytes data = B("[(a) 1 [(b)]] TJ 5 w [(c) 2 [(d) 3]] TJ [(e)] TJ [[(f)] 4] TJ");
    ContentStreamReader reader(data);
    const ContentOperator* op = reader.Next();
    ASSERT_TRUE(op);
    PdfObjPtr held = op->Operands[0];
    // Steps over "5 w", so that the next array is read while the first one is still held.
    ASSERT_TRUE(reader.Next());
    op = reader.Next();
    ASSERT_TRUE(op);
    EXPECT_EQ(op->Operands[0]->ToPdfString(), "[(c) 2 [(d) 3]]");
    EXPECT_EQ(held->ToPdfString(), "[(a) 1 [(b)]]");
    // Lets the array go, so that its place may be filled again. The next array, [(e)], is shorter
    // than the old one, and [[(f)] 4] starts with an array where the old one had a string, so
    // leftover items would show.
    held.reset();
    const char* expected[] = {"[(e)]", "[[(f)] 4]"};
    for (const char* text : expected) {
        op = reader.Next();
        ASSERT_TRUE(op) << text;
        ASSERT_EQ(op->Operands.size(), 1u) << text;
        EXPECT_EQ(op->Operands[0]->ToPdfString(), text);
    }
    EXPECT_FALSE(reader.Next());
}

TEST(StreamContentParser, StreamingReadRaisesAnIntegerOutside64Bits) {
    const Bytes data = B("1 w 99999999999999999999 w");
    ContentStreamReader reader(data);
    // The reader converts numbers as it goes: "1 w" comes back before the bad number is reached,
    // whereas Parse would return nothing for the same bytes.
    ASSERT_TRUE(reader.Next());
    EXPECT_THROW(reader.Next(), OverflowException);
}

// A stream of more operators than a list may hold is refused before its
// list is built; long streams of fewer operators, and the streaming read of
// any stream (shown on the cheapest one), are not bound.
TEST(StreamContentParser, OperatorLimit) {
    // The inputs are sized from the constant, but the expected messages spell out 2000000, so a
    // new limit means changing those texts too.
    const auto limit = static_cast<size_t>(ContentStreamParser::kMaxOperators);
    const auto repeat = [](const std::string& piece, size_t times) {
        std::string out;
        // Reserving the full size first avoids repeated regrowth while the pieces are appended,
        // about ten million bytes for the (a)Tj case.
        out.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* label;
        std::string data;
        bool refused;
        size_t operators;  // in the list, or read by the streaming reader
        bool streamed;     // read by the streaming reader too
    };
    // The second case counts limit + 2 because BT and ET stand around the repeated pieces. The
    // third has more bytes than the limit but just three operators, so a check on the byte length
    // alone would wrongly refuse it.
    const Case cases[] = {
        // ")" alone is a one-byte operator: the fewest bytes one can take.
        {"one past the limit in one-byte operators", std::string(limit + 1, ')'), true, limit + 1, true},
        {"one past the limit with operands", "BT " + repeat("(a)Tj", limit) + " ET", true, limit + 2, false},
        {"longer than the limit in bytes, few operators", "BT (" + std::string(limit + 10, 'x') + ") Tj ET", false, 3,
         true},
    };
    for (const Case& c : cases) {
        const Bytes data(c.data.begin(), c.data.end());
        if (c.refused) {
            // A try block takes the place of EXPECT_THROW because the kind name and the message
            // are checked as well.
            try {
                ContentStreamParser::Parse(data);
                // Reached when Parse returns normally; without it a missing error would pass
                // unnoticed.
                ADD_FAILURE() << c.label << ": no error";
            } catch (const InvalidDataException& e) {
                EXPECT_STREQ(e.KindName(), "InvalidDataException") << c.label;
                EXPECT_EQ(e.Message(), u"The content stream holds more than 2000000 operators.") << c.label;
            }
        } else {
            EXPECT_EQ(ContentStreamParser::Parse(data).size(), c.operators) << c.label;
        }
        if (!c.streamed) continue;
        ContentStreamReader reader(data);
        size_t read = 0;
        while (reader.Next()) ++read;
        // For the refused one-byte case this count is limit + 1, so the reader goes on where the
        // list parse gives up.
        EXPECT_EQ(read, c.operators) << c.label;
    }
    // Callers that know the page say which one it is.
    const ContentOperatorLimitException error;
    // ForPage puts the page number in front and continues the sentence in lower case. The kind
    // name stays the same, so callers that go by the kind need no second case for it.
    EXPECT_EQ(error.ForPage(7).Message(), u"Page 7: the content stream holds more than 2000000 operators.");
    EXPECT_STREQ(error.ForPage(7).KindName(), "InvalidDataException");
}
