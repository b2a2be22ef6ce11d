/*
 * Checks how a list of content stream operators is written back to bytes, either by copying an
 * operator's span from the source or by rendering its keyword and operands anew. The table tests
 * build operators by hand through OpRow and Make, so span, Modified flag and image bytes can be
 * set to combinations a parse would not give, such as a negative offset. The round-trip tests
 * parse a stream and hand the same bytes to SerializeContent, because the spans are offsets into
 * exactly that buffer. Whole outputs are compared, so one extra or missing LF fails a case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "support/ByteText.h"
#include "support/ObjectBuilders.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;
using Vorn::Pagewright::Testing::Objects::Real;

using Testing::B;
// Copies by iterator range, so NUL bytes and bytes above 0x7F survive the change of type.
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One operator as a table row. The constructor's defaults let a row stop after its operands: it
// then has a zero span, no change mark and no image, like an operator built in code rather than
// parsed.
struct OpRow {
    OpRow(std::string k, std::vector<PdfObjPtr> o, int32_t off = 0, int32_t len = 0, bool mod = false,
           std::optional<std::string> img = std::nullopt)
        : keyword(std::move(k)), operands(std::move(o)), offset(off), length(len), modified(mod), image(std::move(img)) {}
    std::string keyword;
    std::vector<PdfObjPtr> operands;
    int32_t offset = 0;
    // Length 0 means there is no source span to copy, so the row is rendered even when source
    // bytes are supplied.
    int32_t length = 0;
    bool modified = false;
    // Absent and empty are different states: nullopt leaves InlineImageData unset, an empty string
    // sets it to zero bytes. The table has a BI row for each, and both write nothing.
    std::optional<std::string> image;
};

// Builds a new operator from a row. The operand pointers are copied, not the objects, so the row
// and the operator refer to the same operands.
ContentOperatorPtr Make(const OpRow& row) {
    auto op = std::make_shared<ContentOperator>();
    op->Operator = row.keyword;
    op->Operands = row.operands;
    op->SourceOffset = row.offset;
    op->SourceLength = row.length;
    op->Modified = row.modified;
    if (row.image) op->InlineImageData = B(*row.image);
    return op;
}

PdfObjPtr LitString(const std::string& v) { return MakeObj<PdfStr>(v, false); }
// The value of a hex string is its digits as text, not the bytes they encode, so "0041" is written
// as <0041>.
PdfObjPtr HexString(const std::string& v) { return MakeObj<PdfStr>(v, true); }

}  // namespace

TEST(SerializeContentRules, OneOperatorTable) {
    // Source: "12.50 w\n(a\\051) Tj" with spans at 0+7 (w) and 8+10 (Tj).
    const Bytes source = B("12.50 w\n(a\\051) Tj");
    // The source is 18 bytes long, so the span 8+10 ends exactly at its end and is copied, while
    // 8+11 would reach 19 and falls back to rendering. The escape shows which way was taken: the
    // copy keeps \051, the rendering writes \) instead.
    struct Case {
        const char* label;
        // With INT32_MAX as both offset and length, the end of the span does not fit in 32 bits,
        // so a bounds check that adds the two as int32_t would overflow instead of rejecting the
        // span.
        OpRow op;
        // False calls the overload without a source, where even a row with a valid span has to be
        // rendered.
        bool withSource;
        // Reals tell copy and rendering apart as well: 12.50 in the source becomes 12.5 when
        // rendered. The value 100 comes out as 100.0, so that it is still a real when read again.
        std::string expected;
    } cases[] = {
        {"copied span gets an LF", {"w", {Real(12.5)}, 0, 7}, true, "12.50 w\n"},
        {"span ending in LF gets no second LF", {"w", {Real(12.5)}, 0, 8}, true, "12.50 w\n"},
        {"copied span keeps escapes", {"Tj", {LitString("a)")}, 8, 10}, true, "(a\\051) Tj\n"},
        {"modified span re-rendered", {"w", {Real(12.5)}, 0, 7, true}, true, "12.5 w\n"},
        {"built operator re-rendered", {"w", {Real(12.5)}, 0, 0}, true, "12.5 w\n"},
        {"span past the end re-rendered", {"Tj", {LitString("a)")}, 8, 11}, true, "(a\\)) Tj\n"},
        {"negative offset re-rendered", {"w", {Int(1)}, -2, 4}, true, "1 w\n"},
        {"huge span re-rendered", {"w", {Int(1)}, INT32_MAX, INT32_MAX}, true, "1 w\n"},
        {"no source re-rendered", {"w", {Real(12.5)}, 0, 7}, false, "12.5 w\n"},
        {"Tz real", {"Tz", {Real(85.5)}}, false, "85.5 Tz\n"},
        {"integral real keeps a decimal", {"Tz", {Real(100)}}, false, "100.0 Tz\n"},
        {"BT without operands", {"BT", {}}, false, "BT\n"},
        {"TJ array", {"TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{LitString("Ab"), Int(-120)})}}, false,
         "[(Ab) -120] TJ\n"},
        {"string escapes", {"Tj", {LitString("a(b)c\\d\n")}}, false, "(a\\(b\\)c\\\\d\\n) Tj\n"},
        {"hex string", {"Tj", {HexString("0041")}}, false, "<0041> Tj\n"},
        {"name and size", {"Tf", {Name("F1"), Int(12)}}, false, "/F1 12 Tf\n"},
        {"name escapes", {"gs", {Name("A B")}}, false, "/A#20B gs\n"},
        {"dictionary", {"BDC", {Name("P"), [] { auto d = MakeObj<PdfDict>(); d->Set("MCID", Int(3)); return d; }()}},
         false, "/P <</MCID 3\n>> BDC\n"},
        {"bool and null", {"x", {MakeObj<PdfBool>(true), PdfNull::Instance()}}, false, "true null x\n"},
        {"absent operand leaves its blank", {"x", {nullptr, Int(2)}}, false, " 2 x\n"},
        {"no operands and no keyword", {"", {}}, false, "\n"},
        {"operands and no keyword", {"", {Int(1)}}, false, "1 \n"},
        {"image ending in EI gets an LF", {"BI", {}, 0, 0, false, "BI ID x EI"}, false, "BI ID x EI\n"},
        {"image ending in LF gets none", {"BI", {}, 0, 0, false, "BI ID x EI\n"}, false, "BI ID x EI\n"},
        {"image without bytes is dropped", {"BI", {Int(1)}, 0, 7}, true, ""},
        {"image with empty bytes writes nothing", {"BI", {}, 0, 0, false, ""}, false, ""},
        {"modified image written as is", {"BI", {Int(7)}, 0, 7, true, "BI /W 1 ID x EI"}, true,
         "BI /W 1 ID x EI\n"},
        {"image bytes win over the span", {"BI", {}, 0, 7, false, "BI ID x EI"}, true, "BI ID x EI\n"},
        {"keyword bi is no image", {"bi", {}, 0, 0}, false, "bi\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        ContentOperatorList ops{Make(c.op)};
        Bytes out = c.withSource ? ContentSerializer::SerializeContent(ops, source)
                                 : ContentSerializer::SerializeContent(ops);
        EXPECT_EQ(S(out), c.expected) << "case " << i << ": " << c.label;
        ++i;
    }
}

TEST(SerializeContentRules, ListLevel) {
    EXPECT_TRUE(ContentSerializer::SerializeContent({}).empty());
    // Source bytes alone produce no output; what is written follows the operator list.
    EXPECT_TRUE(ContentSerializer::SerializeContent({}, B("q")).empty());

    // Order kept, nothing between operators, absent entries skipped, list unchanged.
    const Bytes source = B("q  1 w");
    // The list names w (3+3) before q (0+1), against their order in the source. Q has no span and
    // is rendered, and the null entry adds neither bytes nor an LF.
    ContentOperatorList ops{Make({"Q", {}, 0, 0}), nullptr, Make({"w", {Int(1)}, 3, 3}), Make({"q", {}, 0, 1})};
    ContentOperatorList copy = ops;
    EXPECT_EQ(S(ContentSerializer::SerializeContent(ops, source)), "Q\n1 w\nq\n");
    // This compares pointers, so it shows that no entry was replaced or removed. The two checks
    // after it look inside an operator, because a change there would show through both lists.
    EXPECT_EQ(ops, copy);
    EXPECT_EQ(ops[2]->SourceOffset, 3);
    EXPECT_FALSE(ops[2]->Modified);

    // With the source absent everything is re-rendered, inline images excepted.
    ContentOperatorList mixed{Make({"w", {Real(0.25)}, 0, 6}), Make({"BI", {}, 0, 0, false, "BI ID \xff EI"}),
                              Make({"BI", {}, 0, 0}), Make({"Q", {}, 0, 1})};
    // The BI without image bytes vanishes together with its LF, so four operators give three
    // lines.
    EXPECT_EQ(S(ContentSerializer::SerializeContent(mixed)), "0.25 w\nBI ID \xff EI\nQ\n");
    // An empty source acts like a missing one: the span 0+6 of w does not fit into zero bytes.
    EXPECT_EQ(S(ContentSerializer::SerializeContent(mixed, Bytes{})), "0.25 w\nBI ID \xff EI\nQ\n");
}

// The image case needs the s suffix because it holds a NUL byte, at which a plain literal would be
// cut short. The unclosed image in the last case takes the final LF as data, so no second one is
// added.
TEST(SerializeContentRoundTrip, CanonicalStreamsAreByteIdentical) {
    // Byte identity holds when every operator but the first has operands and
    // each is followed by one LF: an operator without operands owns the gap
    // before it, so the LF written after its predecessor joins its bytes.
    const std::string cases[] = {
        "",
        "q\n1 0 0 1 50.500 50 cm\n/F1 12 Tf\n(a\\)b) Tj\n[(A) -120.0 <0042>] TJ\n",
        "%comment kept inside a span\nQ\n0 g\n",
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x00\xff\nEI\n1 w\n"s,
        "/P <</MCID 3 /Alt (x)>> BDC\n] x\n>> y\n",
        "BI ID abc\n",
    };
    int i = 0;
    for (const auto& c : cases) {
        Bytes data = B(c);
        auto ops = ContentStreamParser::Parse(data);
        EXPECT_EQ(S(ContentSerializer::SerializeContent(ops, data)), c) << "case " << i;
        ++i;
    }
}

// Shows what a rewrite changes even when no operator is touched. In "q 1 0 0 1 50 50 cm   BT  ET"
// the blank before the cm operands is lost, because a span with operands starts at the first of
// them, while BT and ET keep their leading blanks.
TEST(SerializeContentRoundTrip, UnchangedOperatorsKeepTheirBytes) {
    struct Case {
        const char* label;
        std::string input;
        // In "BT\nET" the LF belongs to ET's span, and the serializer adds its own after BT, which
        // makes two. Parsing and writing that output again would add one more.
        std::string expected;
    } cases[] = {
        {"gaps become one LF", "q 1 0 0 1 50 50 cm   BT  ET", "q\n1 0 0 1 50 50 cm\n   BT\n  ET\n"},
        {"comment after operands dropped", "1 w %gone\n2 w", "1 w\n2 w\n"},
        {"comment before operator kept", "1 w\n%kept\nQ", "1 w\n\n%kept\nQ\n"},
        {"trailing operands and comments dropped", "Q 5 %x", "Q\n"},
        {"precision and spacing kept", "1.500   -0 +3 Td", "1.500   -0 +3 Td\n"},
        {"adjacent operators split", "ET/F1 1 Tf(x)Tj", "ET\n/F1 1 Tf\n(x)Tj\n"},
        {"image then operator", "BI ID x EI/F1 1 Tf", "BI ID x EI\n/F1 1 Tf\n"},
        {"unclosed image", "BI ID abc", "BI ID abc\n"},
        {"references stay as written", "[1 0 R] 0 d", "[1 0 R] 0 d\n"},
        {"CR LF", "q\r\n0 0 m\r\nQ\r\n", "q\n0 0 m\n\r\nQ\n"},
        {"LF before an operator without operands doubles", "BT\nET", "BT\n\nET\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        Bytes data = B(c.input);
        auto ops = ContentStreamParser::Parse(data);
        EXPECT_EQ(S(ContentSerializer::SerializeContent(ops, data)), c.expected) << "case " << i << ": " << c.label;
        ++i;
    }
}

TEST(SerializeContentRoundTrip, ModifiedOperatorReRendered) {
    Bytes data = B("q 1 0 0 1 50.50 50 cm\nBT /F1 12.0 Tf (a\\)b) Tj ET Q");
    auto ops = ContentStreamParser::Parse(data);
    // Stops on a wrong count, since the fixed indices below could otherwise run past the end of
    // the list.
    ASSERT_EQ(ops.size(), 7u);
    // Change the cm translation and the shown string; insert a new operator.
    ops[1]->Operands[4] = MakeObj<PdfReal>(60.25);
    // Without this mark the source span would be copied and the new operand would not reach the
    // output.
    ops[1]->Modified = true;
    ops[4]->Operands[0] = MakeObj<PdfStr>("c(d", false);
    ops[4]->Modified = true;
    auto tz = std::make_shared<ContentOperator>();
    tz->Operator = "Tz";
    tz->Operands.push_back(MakeObj<PdfReal>(85.5));
    tz->Modified = true;
    // Inserting at index 4 moves Tj to 5, so the edits made by index have to come before it, and
    // the string is later read from again[5].
    ops.insert(ops.begin() + 4, tz);
    // Tf keeps its 12.0 and BT its leading LF, hence the empty line, because both are copied from
    // the source.
    EXPECT_EQ(S(ContentSerializer::SerializeContent(ops, data)),
              "q\n1 0 0 1 60.25 50 cm\n\nBT\n/F1 12.0 Tf\n85.5 Tz\n(c\\(d) Tj\n ET\n Q\n");
    // The parse of the output gives the changed values.
    Bytes out = ContentSerializer::SerializeContent(ops, data);
    auto again = ContentStreamParser::Parse(out);
    ASSERT_EQ(again.size(), 8u);
    EXPECT_EQ(As<PdfReal>(again[1]->Operands[4])->Value, 60.25);
    EXPECT_EQ(As<PdfStr>(again[5]->Operands[0])->Value, "c(d");
}
