/*
 * Checks where the parser ends an inline image and which bytes it hands back for it. ParseImage
 * reduces a parsed stream to the first BI operator's bytes, span and operand count plus the
 * keywords that follow, and the tests compare this Outcome with the expected one. The image bytes
 * cover the operator's whole span, so operands or white space in front of BI belong to them too.
 * An image that finds no valid EI takes the rest of the input, which is how a refused EI becomes
 * visible.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "support/ByteText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

namespace {

using Testing::B;

// The BI operator's bytes and span, then the keywords of what follows.
struct Outcome {
    // Set to "(none)" when a BI has no image data, so that this differs from empty bytes.
    std::string image;
    // Stays -1 until a BI is found and serves ParseImage as its "seen" flag, which works because a
    // real offset is 0 or more.
    int32_t offset = -1;
    int32_t length = -1;
    size_t operands = 0;
    std::string rest;
};

// The first BI fills the image fields; later operators, further images included, add just their
// keyword to rest. For "BI ID a EI BI ID b EI" that gives ten image bytes and the rest "BI".
Outcome ParseImage(const std::string& input) {
    Outcome o;
    // The byte buffer is a temporary, so the loop relies on operators that do not point into it.
    auto ops = ContentStreamParser::Parse(B(input));
    for (const auto& op : ops) {
        if (op->Operator == "BI" && o.offset < 0) {
            if (op->InlineImageData) o.image.assign(op->InlineImageData->begin(), op->InlineImageData->end());
            else o.image = "(none)";
            o.offset = op->SourceOffset;
            o.length = op->SourceLength;
            o.operands = op->Operands.size();
            continue;
        }
        // Drops what stands before the image; otherwise the first q of "q BI ID x EI Q" would land
        // in rest.
        if (o.offset < 0) continue;
        if (!o.rest.empty()) o.rest += ' ';
        o.rest += op->Operator;
    }
    return o;
}

}  // namespace

// An EI closes the data when white space stands before it and a delimiter, white space or the end
// of input after it. The byte after ID is taken as separator, whatever it is, and does not count
// as that white space. In "BI ID EI Q" the data therefore starts at the E and the image runs to
// the end, while "BI ID EI EI Q" closes at the second EI.
TEST(StreamContentParserInlineImage, EndRules) {
    struct Case {
        const char* label;
        // ID is looked for as a token of its own, so the letters inside a name, comment or string
        // do not start the data.
        std::string input;
        int32_t offset;
        std::string image;  // expected bytes of the span
        std::string rest;
    } cases[] = {
        {"basic", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02\nEI Q", 0,
         "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02\nEI", "Q"},
        {"EI inside data without white space before", "BI ID xEIy\nEI Q", 0, "BI ID xEIy\nEI", "Q"},
        {"EI followed by a letter", "BI ID a\nEIx\nEI Q", 0, "BI ID a\nEIx\nEI", "Q"},
        {"EI followed by a brace", "BI ID a\nEI{\nEI Q", 0, "BI ID a\nEI{\nEI", "Q"},
        {"EI followed by a slash", "BI ID a\nEI/F1 1 Tf", 0, "BI ID a\nEI", "Tf"},
        {"EI followed by a comment", "BI ID a\nEI%c\nQ", 0, "BI ID a\nEI", "Q"},
        {"EI as the last bytes", "BI ID a\nEI", 0, "BI ID a\nEI", ""},
        {"NUL before EI", "BI ID a\0EI Q"s, 0, "BI ID a\0EI"s, "Q"},
        {"tab and CR", "BI ID\ra\tEI\rQ", 0, "BI ID\ra\tEI", "Q"},
        {"empty data not closed by the first EI", "BI ID EI Q", 0, "BI ID EI Q", ""},
        {"empty data closed by a later EI", "BI ID EI EI Q", 0, "BI ID EI EI", "Q"},
        {"separator taken even when not white space", "BI /W 1 IDx EI Q", 0, "BI /W 1 IDx EI", "Q"},
        {"ID tested without the byte after it", "BI IDEI EI Q", 0, "BI IDEI EI", "Q"},
        {"no ID", "BI /W 1 /H 1", 0, "BI /W 1 /H 1", ""},
        {"ID at the very end", "BI ID", 0, "BI ID", ""},
        {"ID and separator at the very end", "BI ID ", 0, "BI ID ", ""},
        {"no end after ID", "BI ID \xff\xfe EIQ", 0, "BI ID \xff\xfe EIQ", ""},
        {"name /ID is no ID", "BI /ID 1 ID x EI Q", 0, "BI /ID 1 ID x EI", "Q"},
        {"ID in a comment is no ID", "BI %ID\n/W 1 ID x EI Q", 0, "BI %ID\n/W 1 ID x EI", "Q"},
        {"ID in a string is no ID", "BI /X (ID EI) ID x EI Q", 0, "BI /X (ID EI) ID x EI", "Q"},
        {"array and dictionary values", "BI /D [0 1] /DP <</K -1>> ID x EI Q", 0,
         "BI /D [0 1] /DP <</K -1>> ID x EI", "Q"},
        {"stray closers in the header", "BI ) { } ID x EI Q", 0, "BI ) { } ID x EI", "Q"},
        {"span owns preceding white space", "q BI ID x EI Q", 1, " BI ID x EI", "Q"},
        {"pending operands before BI", "1 2 BI ID x EI Q", 0, "1 2 BI ID x EI", "Q"},
        {"two images", "BI ID a EI BI ID b EI", 0, "BI ID a EI", "BI"},
    };
    int i = 0;
    for (const auto& c : cases) {
        Outcome o = ParseImage(c.input);
        EXPECT_EQ(o.image, c.image) << "case " << i << ": " << c.label;
        EXPECT_EQ(o.offset, c.offset) << "case " << i << ": " << c.label;
        // Deriving the length from the expected bytes ties the reported span to the image data.
        EXPECT_EQ(o.length, static_cast<int32_t>(c.image.size())) << "case " << i << ": " << c.label;
        EXPECT_EQ(o.rest, c.rest) << "case " << i << ": " << c.label;
        ++i;
    }
}

TEST(StreamContentParserInlineImage, EveryDelimiterEndsTheData) {
    // NUL is one of the delimiters, and the s suffix keeps it in the string.
    for (char d : std::string("()<>[]/% \n\r\t\f\0"s)) {
        std::string input = "BI ID x EI"s + d + " Q";
        Outcome o = ParseImage(input);
        EXPECT_EQ(o.image, "BI ID x EI") << "delimiter " << static_cast<int>(d);
    }
    // Braces count as ordinary bytes after EI. The input has no later EI, so a refused one leaves
    // the whole input as the image.
    for (char d : std::string("{}#A0.")) {
        std::string input = "BI ID x EI"s + d + " Q";
        Outcome o = ParseImage(input);
        EXPECT_EQ(o.image, input) << "byte " << static_cast<int>(d);
    }
}

TEST(StreamContentParserInlineImage, OperandsAndBinaryData) {
    // Binary data with "EI" inside and every byte value.
    std::string data;
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    // These four bytes bring the data to 260, matching /W 260. The byte before them is 0xFF and
    // not white space, so neither EI closes the image; the LF added after the data makes the real
    // one count.
    data += "EIEI";
    std::string input = "1 0 0 1 0 0 cm BI /W 260 /H 1 /BPC 8 /CS /G ID " + data + "\nEI Q";
    auto ops = ContentStreamParser::Parse(B(input));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1]->Operator, "BI");
    EXPECT_TRUE(ops[1]->Operands.empty());
    const std::string expected = " BI /W 260 /H 1 /BPC 8 /CS /G ID " + data + "\nEI";
    ASSERT_TRUE(ops[1]->InlineImageData);
    EXPECT_EQ(std::string(ops[1]->InlineImageData->begin(), ops[1]->InlineImageData->end()), expected);
    // The cm operator fills bytes 0 to 13, so the span of BI starts with the blank at 14.
    EXPECT_EQ(ops[1]->SourceOffset, 14);
    EXPECT_EQ(ops[2]->Operator, "Q");

    Outcome o = ParseImage("/X 1 BI ID x EI");
    // Operands read before BI stay available as operands, although their text is part of the image
    // bytes too.
    EXPECT_EQ(o.operands, 2u);
}
