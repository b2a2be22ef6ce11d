/*
 * Parses content streams and checks the byte range reported for each operator: ranges must be
 * non-empty, in order, disjoint, inside the data, and end with the keyword, or with EI for a
 * closed inline image. CheckSpans holds these rules and returns the first violation as text, so an
 * empty string means a pass. The tests feed it hand-written streams, seeded random ones, page
 * contents of fixture documents, and very long runs of brackets. The nesting test goes past the
 * spans and walks the parsed operands to measure how many levels were kept.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "support/TestSupport.h"
#include "support/ByteText.h"
#include "support/PdfWhiteSpace.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Vorn::Pagewright::Testing::IsWhite;

using Testing::B;

// Checks the span rules over one stream; returns "" or the first violation.
std::string CheckSpans(const Bytes& data) {
    ContentOperatorList ops;
    try {
        ops = ContentStreamParser::Parse(data);
    } catch (const OverflowException&) {
        // An overflow leaves no operator list to check, so it counts as a pass. Any other
        // exception escapes to the calling test.
        return "";
    }
    // Starting at 0 makes a first operator without operands own the leading white space and
    // comments: in "%header\n  q" the span of q must have offset 0 and length 11.
    int64_t previousEnd = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        const ContentOperator& op = *ops[i];
        const std::string at = "operator " + std::to_string(i) + " (" + op.Operator + ")";
        const int64_t off = op.SourceOffset;
        const int64_t len = op.SourceLength;
        if (op.Operator.empty()) return at + ": empty keyword";
        if (len <= 0) return at + ": empty span";
        if (off < previousEnd) return at + ": overlaps the previous span";
        if (off + len > static_cast<int64_t>(data.size())) return at + ": past the end";
        // Without operands the span must begin exactly where the previous one ended. With operands
        // it may begin later, but on neither white space nor a comment, and the gap before it then
        // belongs to no span.
        if (op.Operands.empty() && off != previousEnd) return at + ": does not own the gap before it";
        if (!op.Operands.empty() && (IsWhite(data[off]) || data[off] == '%'))
            return at + ": starts in white space";
        const std::string span(data.begin() + off, data.begin() + off + len);
        if (op.Operator == "BI") {
            if (!op.InlineImageData) return at + ": no image bytes";
            if (std::string(op.InlineImageData->begin(), op.InlineImageData->end()) != span)
                return at + ": image bytes differ from the span";
            // An inline image may lack its EI only when the input ran out. The lone "BI" case
            // takes this path: its span has length 2, no EI, and must end at the last byte.
            const bool closed = span.size() >= 2 && span.compare(span.size() - 2, 2, "EI") == 0;
            if (!closed && off + len != static_cast<int64_t>(data.size()))
                return at + ": unclosed image does not run to the end";
        } else {
            if (op.InlineImageData) return at + ": image bytes on a plain operator";
            if (span.size() < op.Operator.size() ||
                span.compare(span.size() - op.Operator.size(), op.Operator.size(), op.Operator) != 0)
                return at + ": span does not end with the keyword";
        }
        previousEnd = off + len;
    }
    return "";
}

// Random streams drawn from content-stream fragments, stray delimiters and bytes.
std::vector<Bytes> RandomStreams(int count) {
    static const char* const kPieces[] = {
        "q", "Q", "BT", "ET", "1", "-2.5", ".5", "0", "(a(b)c)", "(x\\)y)", "<4142>", "<4 1>", "/F1", "/A#20B",
        "[", "]", "<<", ">>", "%c\n", "%", " ", "\n", "\r", "\t", ")", "{", "}", "BI", "ID", "EI", " EI ",
        "\nEI\n", "x", ">", "<", "Tj", "TJ", "cm", "true", "null", "R", "/", "(", "\\", "#",
    };
    // With the fixed seed a failing case number can be reproduced under the same standard library;
    // another one may map the generator's output differently.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 9);
    std::vector<Bytes> out;
    for (int n = 0; n < count; ++n) {
        std::string s;
        // Each step appends a random byte one time in ten, otherwise a fragment, then a space four
        // times in ten. Without the space, neighbours run together into new tokens. A length of 0
        // gives an empty stream.
        for (int k = length(rng); k > 0; --k) {
            if (coin(rng) == 0) s += static_cast<char>(byte(rng));
            else s += kPieces[pick(rng)];
            if (coin(rng) < 4) s += ' ';
        }
        out.push_back(B(s));
    }
    return out;
}

// Decoded page contents of every committed fixture PDF that loads.
std::vector<std::pair<std::string, Bytes>> FixtureStreams() {
    std::vector<std::pair<std::string, Bytes>> out;
    namespace fs = std::filesystem;
    const fs::path dir = Testing::SourcePath("tests/fixtures/core");
    // With the error code, a missing directory gives an empty list instead of an exception.
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        try {
            PdfDocument doc(Testing::ReadFile(f.string()));
            doc.Load();
            for (const PdfPage& page : doc.Pages) {
                // The inner try drops a single page whose content fails; the outer one gives up on
                // the rest of the document.
                try {
                    out.emplace_back(f.filename().string() + " page " + std::to_string(page.PageNumber),
                                     doc.GetPageContent(page));
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception&) {
        }
    }
    return out;
}

}  // namespace

TEST(StreamContentParserSpans, HandWrittenStreams) {
    const std::string cases[] = {
        "q 1 0 0 1 50 50 cm BT /F1 12 Tf 72 712 Td (Hello) Tj ET Q",
        "%header\n  q\n%mid\n Q  %tail",
        "[(A) -120 (B)] TJ\n[1 0 R] d 0 j",
        "/P <</MCID 3>> BDC EMC << 3 /X >> BDC",
        "BI /W 2 /H 1 ID \x01\x02\nEI Q BI ID EI",
        ") { } ] >> > x",
        "1 2 3",
        "BI",
        "q\r\nQ\r\n",
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(CheckSpans(B(c)), "") << "case " << i;
        ++i;
    }
}

TEST(StreamContentParserSpans, RandomStreams) {
    int i = 0;
    for (const Bytes& data : RandomStreams(3000)) {
        std::string problem = CheckSpans(data);
        EXPECT_EQ(problem, "") << "case " << i << ": " << std::string(data.begin(), data.end());
        if (!problem.empty()) break;
        ++i;
    }
}

TEST(StreamContentParserSpans, FixturePageContents) {
    auto streams = FixtureStreams();
    // Load failures are swallowed while collecting, so this minimum and the operator minimum below
    // keep the test from passing on next to nothing.
    ASSERT_GE(streams.size(), 5u);
    size_t operators = 0;
    for (const auto& [label, data] : streams) {
        EXPECT_EQ(CheckSpans(data), "") << label;
        // This second parse runs outside CheckSpans, so an overflow here is not swallowed and
        // fails the test.
        operators += ContentStreamParser::Parse(data).size();
    }
    EXPECT_GT(operators, 100u);
}

TEST(StreamContentParserSpans, NoHangOnHostileInput) {
    struct Case {
        const char* label;
        std::string input;
        // Expected operator count. An array or dictionary that is never closed yields 0 even when
        // an x follows, because the x lies inside the open nest.
        size_t operators;
    } cases[] = {
        {"lone )", ")", 1},
        {"lone {", "{", 1},
        {"lone }", "}", 1},
        {"100,000 closers", std::string(100000, ')'), 100000},
        {"100,000 [", std::string(100000, '['), 0},
        {"100,000 <<", [] { std::string s; for (int k = 0; k < 100000; ++k) s += "<<"; return s; }(), 0},
        {"100,000 [ then x", std::string(100000, '[') + " x", 0},
        {"dictionary of closers", "<<" + std::string(50000, '}') + ">> x", 50000},
        {"closers in an array", "[" + std::string(100000, '{') + "] x", 1},
        {"closers in an image header", "BI " + std::string(100000, ')'), 1},
        {"nested dictionaries with keys", [] { std::string s; for (int k = 0; k < 50000; ++k) s += "<</A "; return s + " x"; }(), 0},
        {"alternating [ and <</K", [] { std::string s; for (int k = 0; k < 50000; ++k) s += "[<</K "; return s; }(), 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        auto ops = ContentStreamParser::Parse(B(c.input));
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(ops.size(), c.operators) << "case " << i << ": " << c.label;
        EXPECT_LT(seconds, 10.0) << "case " << i << ": " << c.label;
        EXPECT_EQ(CheckSpans(B(c.input)), "") << "case " << i << ": " << c.label;
        ++i;
    }
}

TEST(StreamContentParserSpans, NestingCappedAtOneThousandLevels) {
    // 100,000 levels, balanced: the operand keeps 1000 levels, the rest is skipped.
    std::string input = std::string(100000, '[') + std::string(100000, ']') + " x";
    auto ops = ContentStreamParser::Parse(B(input));
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->Operator, "x");
    ASSERT_EQ(ops[0]->Operands.size(), 1u);
    int depth = 0;
    PdfObjPtr node = ops[0]->Operands[0];
    // Counts arrays down the chain of single items. The walk ends at the empty array left where
    // levels stopped being kept, so the total is kMaxNesting arrays holding one item plus that
    // empty one.
    while (auto array = As<PdfArray>(node)) {
        ++depth;
        if (array->Items.empty()) break;
        ASSERT_EQ(array->Items.size(), 1u) << "depth " << depth;
        node = array->Items[0];
    }
    EXPECT_EQ(depth, ContentStreamParser::kMaxNesting + 1);  // the innermost stands empty

    // Exactly at the limit nothing is skipped; what follows the nest is read normally.
    std::string at = std::string(1000, '[') + "1" + std::string(1000, ']') + " 2 x";
    ops = ContentStreamParser::Parse(B(at));
    ASSERT_EQ(ops.size(), 1u);
    ASSERT_EQ(ops[0]->Operands.size(), 2u);
    node = ops[0]->Operands[0];
    depth = 0;
    while (auto array = As<PdfArray>(node)) {
        ++depth;
        ASSERT_EQ(array->Items.size(), 1u);
        node = array->Items[0];
    }
    EXPECT_EQ(depth, 1000);
    EXPECT_TRUE(Is<PdfInt>(node));

    // A skipped dictionary deep inside keeps the stream's later operators.
    std::string dicts;
    // 1500 levels exceed the limit, so the inner ones are skipped but their closers must still be
    // paired. A miscount would swallow BDC or Q, or leave extra operators.
    for (int k = 0; k < 1500; ++k) dicts += "<</A ";
    for (int k = 0; k < 1500; ++k) dicts += ">>";
    ops = ContentStreamParser::Parse(B(dicts + " BDC Q"));
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->Operator, "BDC");
    EXPECT_EQ(ops[1]->Operator, "Q");
}
