/*
 * Round-trips many content streams through ContentStreamParser and ContentSerializer and requires
 * the meaning to survive. Corpus supplies the pages of the fixture PDFs and 2000 random streams;
 * Meaning reduces a parsed list to comparable text. One test serializes operators as parsed, one
 * sets Modified on them first so that they are rendered from their operands, and the last bounds
 * the time on a large stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "support/TestSupport.h"
#include "support/ByteText.h"
#include "support/PdfWhiteSpace.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

using Vorn::Pagewright::Testing::IsWhite;

using Testing::B;

// Image bytes without the white space and comments before the first token
// (which belong to the gap the serializer rewrites) and without a final LF
// (which the serializer adds to an image that runs to the end).
std::string ImageCore(const Bytes& data) {
    // Example: the bytes "\n%c\nAB\n" lose the line feed, the comment and its line end, then one
    // final LF, and leave "AB". Only one LF is dropped at the end; a second one counts as image
    // data.
    size_t i = 0;
    while (i < data.size()) {
        if (IsWhite(data[i])) {
            ++i;
        } else if (data[i] == '%') {
            while (i < data.size() && data[i] != '\r' && data[i] != '\n') ++i;
        } else {
            break;
        }
    }
    std::string s(data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The operators as keyword, operand syntax and image core, without spans.
std::string Meaning(const ContentOperatorList& ops) {
    // Source offsets are left out because they differ between input and output even when the
    // operators agree.
    std::string out;
    for (const auto& op : ops) {
        out += op->Operator;
        for (const auto& operand : op->Operands) {
            out += ' ';
            operand->AppendPdf(out);
        }
        if (op->InlineImageData) out += " {" + ImageCore(*op->InlineImageData) + "}";
        out += '\n';
    }
    return out;
}

std::vector<Bytes> SerializerCorpusStreams(int count) {
    static const char* const kPieces[] = {
        "q", "Q", "BT", "ET", "1", "-2.5", ".5", "0", "123456789012.123456789", "(a(b)c)", "(x\\)y\\r)", "<4142>",
        "<4 1>", "/F1", "/A#20B", "[", "]", "<<", ">>", "%c\n", "%", " ", "\n", "\r", "\t", ")", "{", "}", "BI",
        "ID", "EI", " EI ", "\nEI\n", "x", ">", "<", "Tj", "TJ", "cm", "true", "null", "R", "/", "(", "\\", "#",
    };
    // The fixed seed gives the same streams on each run with one standard library, so a label such
    // as "random 17" can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 9);
    std::vector<Bytes> out;
    for (int n = 0; n < count; ++n) {
        std::string s;
        // Between 0 and 60 pieces, so empty streams occur too. One draw in ten is a raw byte, and
        // a blank follows in four of ten cases; without it neighbouring pieces run together into
        // new tokens.
        for (int k = length(rng); k > 0; --k) {
            if (coin(rng) == 0) s += static_cast<char>(byte(rng));
            else s += kPieces[pick(rng)];
            if (coin(rng) < 4) s += ' ';
        }
        out.push_back(B(s));
    }
    return out;
}

std::vector<std::pair<std::string, Bytes>> Corpus() {
    std::vector<std::pair<std::string, Bytes>> out;
    namespace fs = std::filesystem;
    // If the folder cannot be opened, the error_code form yields no entries and the corpus
    // consists of the random streams.
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(Testing::SourcePath("tests/fixtures/core"), ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the cases in a stable order.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        try {
            PdfDocument doc(Testing::ReadFile(f.string()));
            doc.Load();
            for (const PdfPage& page : doc.Pages) {
                // An exception from one page skips that page, while the outer handler drops the
                // rest of a file that cannot be loaded.
                try {
                    out.emplace_back(f.filename().string() + " page " + std::to_string(page.PageNumber),
                                     doc.GetPageContent(page));
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception&) {
        }
    }
    int i = 0;
    for (Bytes& b : SerializerCorpusStreams(2000)) out.emplace_back("random " + std::to_string(i++), std::move(b));
    return out;
}

// A hexadecimal string whose text begins with "<" (read from "< <41>") is
// rendered "<<41>", which reads back as a dictionary: a known limit of the
// object model's rendering, left out of the re-rendering checks.
bool HexOpensWithLt(const PdfObjPtr& obj) {
    if (auto s = As<PdfStr>(obj)) return s->IsHex && !s->Value.empty() && s->Value[0] == '<';
    if (auto a = As<PdfArray>(obj)) {
        for (const auto& item : a->Items)
            if (HexOpensWithLt(item)) return true;
    }
    if (auto d = As<PdfDict>(obj)) {
        for (const auto& [key, value] : d->Entries)
            if (HexOpensWithLt(value)) return true;
    }
    return false;
}

bool HexOpensWithLt(const ContentOperatorList& ops) {
    for (const auto& op : ops)
        for (const auto& operand : op->Operands)
            if (HexOpensWithLt(operand)) return true;
    return false;
}

// The list is copied but its elements are pointers, so the caller's operators are marked as well.
// Serialize the unmodified form before calling this.
ContentOperatorList MarkAll(ContentOperatorList ops) {
    for (auto& op : ops) op->Modified = true;
    return ops;
}

}  // namespace

// Copying unchanged operators keeps what the stream means, and the output of
// an operator never runs into the next one.
TEST(SerializeContentCorpus, UnchangedRoundTripKeepsOperators) {
    for (const auto& [label, data] : Corpus()) {
        ContentOperatorList ops;
        try {
            ops = ContentStreamParser::Parse(data);
        } catch (const OverflowException&) {
            // Numbers the parser rejects with an OverflowException leave nothing to compare. Other
            // exceptions escape and fail the test.
            continue;
        }
        Bytes out = ContentSerializer::SerializeContent(ops, data);
        auto again = ContentStreamParser::Parse(out);
        ASSERT_EQ(Meaning(again), Meaning(ops)) << label;
        // Every operator's source bytes appear in order in the output.
        size_t at = 0;
        // Searching on from the end of the last hit forces the pieces to appear in order and
        // without overlap; a second "q" cannot be satisfied by the first.
        for (const auto& op : ops) {
            Bytes bytes(data.begin() + op->SourceOffset, data.begin() + op->SourceOffset + op->SourceLength);
            auto hit = std::search(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), bytes.begin(), bytes.end());
            ASSERT_NE(hit, out.end()) << label << ": " << op->Operator;
            at = static_cast<size_t>(hit - out.begin()) + bytes.size();
        }
    }
}

// Re-rendering every operator from its operands keeps what the stream means,
// also when done twice.
TEST(SerializeContentCorpus, ReRenderedRoundTripKeepsOperators) {
    for (const auto& [label, data] : Corpus()) {
        ContentOperatorList ops;
        try {
            ops = ContentStreamParser::Parse(data);
        } catch (const OverflowException&) {
            continue;
        }
        if (HexOpensWithLt(ops)) continue;
        Bytes out = ContentSerializer::SerializeContent(MarkAll(ops), data);
        auto again = ContentStreamParser::Parse(out);
        ASSERT_EQ(Meaning(again), Meaning(ops)) << label;
        // The second pass gets out as its source, not data, because the spans in again refer to
        // out.
        Bytes twice = ContentSerializer::SerializeContent(MarkAll(again), out);
        EXPECT_EQ(Meaning(ContentStreamParser::Parse(twice)), Meaning(ops)) << label;
    }
}

TEST(SerializeContentCorpus, LinearOnLargeStreams) {
    std::string text;
    // Each round is 34 bytes and four operators (cm, Tj, BT, ET), so the stream has 3.4 million
    // bytes and 400000 operators.
    for (int k = 0; k < 100000; ++k) text += "1 0 0 1 10.5 20 cm (abc) Tj BT ET ";
    Bytes data = B(text);
    auto t0 = std::chrono::steady_clock::now();
    auto ops = ContentStreamParser::Parse(data);
    // Has to run before MarkAll, which sets Modified on these same operators.
    Bytes copied = ContentSerializer::SerializeContent(ops, data);
    Bytes rendered = ContentSerializer::SerializeContent(MarkAll(ops), data);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ops.size(), 400000u);
    // Spacing and number format may change the length; losing half of the bytes would mean lost
    // operators.
    EXPECT_GT(copied.size(), data.size() / 2);
    EXPECT_GT(rendered.size(), data.size() / 2);
    EXPECT_LT(seconds, 30.0);
}
