/*
 * Runs RedactionEngine::RedactOperators on short content streams written as text and compares the
 * outcome with literal strings. Redact() serves most tests: it parses the stream into an operator
 * list, lets the engine edit that list in place, then serialises it and returns the text, the
 * count and the warnings. Fonts() fixes the glyph widths, so the gaps and boxes in the tables can
 * be worked out by hand. Tests that need two items on one list, or image positions, call the
 * engine directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/support/Text.h"
#include "features/redaction/RedactionEngine.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace redact_operators_test {

// /F1: a simple font, every code 500 wide and the space 250; /F2 has no widths.
FontDecoder::FontMap Fonts() {
    // At size 10 a code 500 wide advances 5 units and a space 2.5, so "secret" is 30 units long
    // and "Hello " 27.5. The expected gaps and boxes rest on these widths; changing one means
    // working out the tables again.
    auto f1 = std::make_shared<FontInfo>();
    f1->HasWidths = true;
    for (int32_t code = 0; code < 256; ++code) f1->Widths.Set(code, code == 32 ? 250 : 500);
    auto f2 = std::make_shared<FontInfo>();
    FontDecoder::FontMap fonts;
    fonts.Set("F1", f1);
    fonts.Set("F2", f2);
    return fonts;
}

struct OperatorRun {
    std::string content;
    bool changed = false;
    int32_t applied = 0;
    std::vector<std::u16string> warnings;
};

// Each call starts from a freshly parsed stream and an empty result, so the count and warnings
// belong to this item alone. The page number 1 passed here is the one warnings show as "Page 1:".
OperatorRun Redact(const std::string& content, const PdfRedaction& item) {
    const Bytes data(content.begin(), content.end());
    ContentOperatorList ops = ContentStreamParser::Parse(data);
    RedactionResult result;
    OperatorRun run;
    run.changed = RedactionEngine::RedactOperators(ops, Fonts(), item, 1, result);
    const Bytes out = ContentSerializer::SerializeContent(ops);
    run.content.assign(out.begin(), out.end());
    run.applied = result.RedactionsApplied;
    run.warnings = result.Warnings;
    return run;
}

PdfRedaction Item(std::u16string text, std::optional<std::u16string> replace = std::nullopt, bool box = false) {
    PdfRedaction item;
    item.Text = std::move(text);
    item.ReplaceWith = std::move(replace);
    item.DrawBox = box;
    return item;
}

const std::string kBox = "q\n0.0 0.0 0.0 rg\n";

// A TJ number is subtracted from the position in thousandths of the font size, so a negative one
// moves to the right. In the whole-string row "secret" is 6 x 500 = 3000 wide and the six spaces
// in its place 6 x 250 = 1500, so [-1500] makes up the rest and later text keeps its place. With
// XXX as the replacement the sum is 3000 - 1500.
TEST(RedactOperators, OperatorTable) {
    PdfRedaction caseless = Item(u"ab");
    caseless.CaseSensitive = false;
    // In "abc" this pattern can match only the empty string. Such matches have no characters to
    // remove, so the row expects a count of 0 and an unaltered stream.
    PdfRedaction emptyRegex = Item(u"x*");
    emptyRegex.IsRegex = true;
    PdfRedaction digits = Item(u"\\d{3}-\\d{4}");
    digits.IsRegex = true;
    // Spacing is part of a glyph's advance: at size 10, 2 Tc adds 200, giving 700 for a letter,
    // and 3 Tw adds 300 to a space, giving 250 + 200 + 300 = 750. Tz leaves no trace in the
    // numbers because it scales TJ adjustments as well. In the blanked string under 1 Tw, six
    // spaces take 6 x 350 = 2100, leaving 900 to correct.
    struct Case {
        const char* label;
        std::string content;
        PdfRedaction item;
        std::string expected;
        // Counts matches, not operators touched: a term spread over two Tj is 1, "ab" found twice
        // in ABAB is 2.
        int32_t applied;
    } cases[] = {
        {"Tj split, no replacement: a gap as wide as the removed codes, glyph by glyph",
         "BT /F1 10 Tf (Hello secret world) Tj ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n(Hello ) Tj\n[-500 -500 -500 -500 -500 -500] TJ\n( world) Tj\nET\n", 1},
        {"Tj split with a replacement: its width corrected",
         "BT /F1 10 Tf (Hello secret world) Tj ET", Item(u"secret", u"XXX"),
         "BT\n/F1 10 Tf\n(Hello ) Tj\n(XXX) Tj\n[-1500] TJ\n( world) Tj\nET\n", 1},
        {"the whole string: spaces in place and one correction",
         "BT /F1 10 Tf (secret) Tj ET", Item(u"secret"), "BT\n/F1 10 Tf\n(      ) Tj\n[-1500] TJ\nET\n", 1},
        {"a term across two Tj: each loses its part, leaving its advance", "BT /F1 10 Tf (sec) Tj (ret) Tj ET",
         Item(u"secret"), "BT\n/F1 10 Tf\n[-500 -500 -500] TJ\n[-500 -500 -500] TJ\nET\n", 1},
        {"across two Tj with a replacement: it stands in the first part", "BT /F1 10 Tf (sec) Tj (ret) Tj ET",
         Item(u"secret", u"XXX"), "BT\n/F1 10 Tf\n[(XXX)] TJ\n[-500 -500 -500] TJ\nET\n", 1},
        {"across two Tj a word gap apart: no match without the space",
         "BT /F1 10 Tf (sec) Tj 20 0 Td (ret) Tj ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n(sec) Tj\n20 0 Td\n(ret) Tj\nET\n", 0},
        {"across lines far apart: no match", "BT /F1 10 Tf (sec) Tj 0 -100 Td (ret) Tj ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n(sec) Tj\n0 -100 Td\n(ret) Tj\nET\n", 0},
        {"case-insensitive, non-overlapping matches covering the string", "BT /F1 10 Tf (ABAB) Tj ET", caseless,
         "BT\n/F1 10 Tf\n(    ) Tj\n[-1000] TJ\nET\n", 2},
        {"empty regex matches are dropped", "BT /F1 10 Tf (abc) Tj ET", emptyRegex, "BT\n/F1 10 Tf\n(abc) Tj\nET\n",
         0},
        {"regex over digits", "BT /F1 10 Tf (Call 555-1234 now) Tj ET", digits,
         "BT\n/F1 10 Tf\n(Call ) Tj\n[-500 -500 -500 -500 -500 -500 -500 -500] TJ\n( now) Tj\nET\n", 1},
        {"a split ' keeps its line move", "BT /F1 10 Tf 12 TL (Hello secret world) ' ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n12 TL\nT*\n(Hello ) Tj\n[-500 -500 -500 -500 -500 -500] TJ\n( world) Tj\nET\n", 1},
        {"a split \" keeps its spacing and line move", "BT /F1 10 Tf 1 2 (Hello secret world) \" ET",
         Item(u"secret"), "BT\n/F1 10 Tf\n1 Tw\n2 Tc\nT*\n(Hello ) Tj\n[-700 -700 -700 -700 -700 -700] TJ\n( world) Tj\nET\n", 1},
        {"the gap is the glyphs' full advance: Tc, Tw and Tz",
         "BT /F1 10 Tf 2 Tc 3 Tw 50 Tz (Hello sec ret world) Tj ET", Item(u"sec ret"),
         "BT\n/F1 10 Tf\n2 Tc\n3 Tw\n50 Tz\n(Hello ) Tj\n[-700 -700 -700 -750 -700 -700 -700] TJ\n( world) Tj\nET\n", 1},
        {"a replacement's own spacing is counted", "BT /F1 10 Tf 1 Tc (Hello secret world) Tj ET",
         Item(u"secret", u"XXX"), "BT\n/F1 10 Tf\n1 Tc\n(Hello ) Tj\n(XXX) Tj\n[-1800] TJ\n( world) Tj\nET\n", 1},
        {"whole string with Tw: the blank spaces' word spacing corrected", "BT /F1 10 Tf 1 Tw (secret) Tj ET",
         Item(u"secret"), "BT\n/F1 10 Tf\n1 Tw\n(      ) Tj\n[-900] TJ\nET\n", 1},
        {"TJ split with Tc: numbers as wide as each glyph's full advance", "BT /F1 10 Tf 1 Tc [(Hello sec) -50 (ret world)] TJ ET",
         Item(u"secret"), "BT\n/F1 10 Tf\n1 Tc\n[(Hello ) -600 -600 -600 -50 -600 -600 -600 ( world)] TJ\nET\n", 1},
        {"TJ split with a replacement: one replacement for a match over two strings",
         "BT /F1 10 Tf [(Hello sec) -50 (ret world)] TJ ET", Item(u"secret", u"X"),
         "BT\n/F1 10 Tf\n[(Hello ) (X) -1000 -50 -500 -500 -500 ( world)] TJ\nET\n", 1},
        {"TJ strings form one text: the array replaced in place", "BT /F1 10 Tf [(Sec) -50 (ret)] TJ ET",
         Item(u"Secret"), "BT\n/F1 10 Tf\n[(      ) -50 ()] TJ\n[-1500] TJ\nET\n", 1},
        {"TJ split keeps its kerning numbers", "BT /F1 10 Tf [(Hello sec) -50 (ret world)] TJ ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n[(Hello ) -500 -500 -500 -50 -500 -500 -500 ( world)] TJ\nET\n", 1},
        {"a font without widths: no gap", "BT /F2 10 Tf (Hello secret world) Tj ET", Item(u"secret"),
         "BT\n/F2 10 Tf\n(Hello ) Tj\n( world) Tj\nET\n", 1},
        {"hexadecimal strings stay hexadecimal", "BT /F1 10 Tf <48692073656372657421> Tj ET", Item(u"secret"),
         "BT\n/F1 10 Tf\n<486920> Tj\n[-500 -500 -500 -500 -500 -500] TJ\n<21> Tj\nET\n", 1},
    };
    for (const Case& c : cases) {
        const OperatorRun run = Redact(c.content, c.item);
        EXPECT_EQ(run.content, c.expected) << c.label;
        EXPECT_EQ(run.applied, c.applied) << c.label;
        EXPECT_EQ(run.changed, c.applied > 0) << c.label;
    }
}

TEST(RedactOperators, BoxTable) {
    // The boxes follow the stream's own operators enclosed in q ... Q, so
    // that nothing the stream leaves in force (matrix, clip, colour, an open
    // text object or path) reaches them; a stream without boxes is not
    // enclosed.
    struct Case {
        const char* label;
        std::string content;
        // Usually 1, the q of the enclosure. The render mode rows draw no box and have 0. A stream
        // with a Q too many has 2, since that Q would otherwise close the enclosure early.
        int front;          // q put in front of the stream
        std::string boxes;  // what follows the stream's last ET
    } cases[] = {
        {"cm-scaled: H 20, box 21 high from 96, twice as wide", "q 2 0 0 2 100 100 cm BT /F1 10 Tf 0 0 Td (secret) Tj ET Q",
         1, "Q\nQ\n" + kBox + "100.0 96.0 60.0 21.0 re\nf\nQ\n"},
        {"offset inside the string", "BT /F1 10 Tf 72 700 Td (Hello secret world) Tj ET", 1,
         "Q\n" + kBox + "99.5 698.0 30.0 10.5 re\nf\nQ\n"},
        {"three matches, three boxes", "BT /F1 10 Tf (ab ab ab) Tj ET", 1,
         "Q\n" + kBox + "0.0 -2.0 10.0 10.5 re\nf\nQ\n" + kBox + "12.5 -2.0 10.0 10.5 re\nf\nQ\n" + kBox +
             "25.0 -2.0 10.0 10.5 re\nf\nQ\n"},
        {"render mode 3: removed without a box", "BT /F1 10 Tf 3 Tr (secret) Tj ET", 0, ""},
        {"render mode 7: removed without a box", "BT /F1 10 Tf 7 Tr (secret) Tj ET", 0, ""},
        {"an unbalanced q and cm are closed before the box", "q 2 0 0 2 0 0 cm BT /F1 10 Tf (secret) Tj ET", 1,
         "Q\nQ\n" + kBox + "0.0 -4.0 60.0 21.0 re\nf\nQ\n"},
        {"a cm outside q ... Q is undone by the enclosing Q", "2 0 0 2 0 0 cm BT /F1 10 Tf (secret) Tj ET", 1,
         "Q\n" + kBox + "0.0 -4.0 60.0 21.0 re\nf\nQ\n"},
        {"a clip outside q ... Q", "0 0 1 1 re W n BT /F1 10 Tf (secret) Tj ET", 1,
         "Q\n" + kBox + "0.0 -2.0 30.0 10.5 re\nf\nQ\n"},
        {"a Q without its q gets a q of its own", "Q BT /F1 10 Tf (secret) Tj ET", 2,
         "Q\n" + kBox + "0.0 -2.0 30.0 10.5 re\nf\nQ\n"},
        {"an open text object is ended", "BT /F1 10 Tf (secret) Tj", 1,
         "Q\n" + kBox + "0.0 -2.0 30.0 10.5 re\nf\nQ\n"},
        {"an open path is ended", "BT /F1 10 Tf (secret) Tj ET 0 0 m 5 5 l", 1,
         "0 0 m\n5 5 l\nn\nQ\n" + kBox + "0.0 -2.0 30.0 10.5 re\nf\nQ\n"},
        // Lines 8 apart at size 10: the glyph bands (0.2 below the
        // baseline to 0.85 above) overlap from -2 to 0.5 and part at
        // -0.75, the box keeping the whole of its line above the baseline.
        {"a line set closer than its glyphs are tall bounds the box", "BT /F1 10 Tf (secret) Tj 0 -8 Td (second) Tj ET",
         1, "Q\n" + kBox + "0.0 -0.75 30.0 9.25 re\nf\nQ\n"},
        {"and so does one above it", "BT /F1 10 Tf 0 8 Td (above) Tj 0 -8 Td (secret) Tj ET", 1,
         "Q\n" + kBox + "0.0 -2.0 30.0 9.25 re\nf\nQ\n"},
    };
    for (const Case& c : cases) {
        PdfRedaction item = Item(u"secret", std::nullopt, true);
        // rfind from position 0 tests for a prefix. The row whose label starts with "three" looks
        // for "ab" instead of "secret", so the first word of that label has to stay.
        if (std::string(c.label).rfind("three", 0) == 0) item.Text = u"ab";
        const OperatorRun run = Redact(c.content, item);
        ASSERT_TRUE(run.changed) << c.label;
        std::string front;
        for (int i = 0; i < c.front; ++i) front += "q\n";
        // One character beyond the q lines is compared: for a stream starting with BT and a front
        // of 1 that is "q\nB", so a q too many fails as well as one too few.
        EXPECT_EQ(run.content.substr(0, front.size() + 1), front + c.content.substr(0, 1)) << c.label;
        // In the row with an open text object the input has no ET, so finding one also shows that
        // it was added.
        const size_t et = run.content.rfind("ET\n");
        ASSERT_NE(et, std::string::npos) << c.label;
        EXPECT_EQ(run.content.substr(et + 3), c.boxes) << c.label << "\n" << run.content;
    }
    {
        // A second item's boxes follow the first's inside the same enclosure.
        const std::string content = "0 0 1 1 re W n BT /F1 10 Tf (ab cd) Tj ET";
        const Bytes data(content.begin(), content.end());
        ContentOperatorList ops = ContentStreamParser::Parse(data);
        RedactionResult result;
        ASSERT_TRUE(RedactionEngine::RedactOperators(ops, Fonts(), Item(u"ab", std::nullopt, true), 1, result));
        ASSERT_TRUE(RedactionEngine::RedactOperators(ops, Fonts(), Item(u"cd", std::nullopt, true), 1, result));
        const Bytes out = ContentSerializer::SerializeContent(ops);
        const std::string text(out.begin(), out.end());
        // A second enclosure would make the output start with "q\nq\n"; the 0 is the first operand
        // of the stream's own re.
        EXPECT_EQ(text.substr(0, 4), "q\n0 ") << text;
        EXPECT_EQ(text.substr(text.rfind("ET\n") + 3),
                  "Q\n" + kBox + "0.0 -2.0 10.0 10.5 re\nf\nQ\n" + kBox + "12.5 -2.0 10.0 10.5 re\nf\nQ\n")
            << text;
    }
    // DrawBox false: no box.
    EXPECT_EQ(Redact("BT /F1 10 Tf (secret) Tj ET", Item(u"secret")).content.find("re\n"), std::string::npos);
}

// Terms found where a reader sees them, whatever the operators: the text
// left is read back through the layout of the output.
TEST(RedactOperators, TermsAsTheLayoutReadsThem) {
    // In the row spread by Tc, the 2 of "12" stands at 72 + 5 + 30.547 = 107.547 and ends at
    // 112.547. The next string starts at 72 + 41.5469 = 113.5469, about 1 unit on, so the 2 is
    // read with 50.00 as 250.00. That and the 250.00 after the wide space are the two matches, and
    // the 1 is left.
    PdfRedaction amounts = Item(u"\\d+\\.\\d\\d");
    amounts.IsRegex = true;
    struct Case {
        const char* label;
        std::string content;
        PdfRedaction item;
        int32_t applied;
        const char* left;  // the text the output still shows
    } cases[] = {
        {"words parted only by a TJ kern", "BT /F1 10 Tf 72 700 Td [(Dear) -333 (Anna) -333 (M\374ller,)] TJ ET",
         Item(u"Anna M\u00fcller"), 1, "Dear\n,"},
        {"a glyph per Td", "BT /F1 10 Tf 72 700 Td (A) Tj 5 0 Td (n) Tj 5 0 Td (n) Tj 5 0 Td (a) Tj 8 0 Td (M) Tj ET",
         Item(u"Anna M"), 1, ""},
        {"a phrase over a line break", "BT /F1 10 Tf 72 700 Td (to Anna) Tj 0 -12 Td (M\374ller and) Tj ET",
         Item(u"Anna M\u00fcller"), 1, "to\nand"},
        {"a word hyphenated at a line end", "BT /F1 10 Tf 72 700 Td (lorem adip-) Tj 0 -12 Td (iscing elit) Tj ET",
         Item(u"adipiscing"), 1, "lorem\nelit"},
        {"a letter-spaced heading",
         "BT /F1 10 Tf 72 700 Td [(S) -175 (E) -175 (C) -175 (R) -175 (E) -175 (T) -425 (P) -175 (L) -175 (A) -175 (N)] TJ ET",
         Item(u"SECRET"), 1, "PLAN"},
        {"a string spread over two cells by Tc",
         "BT /F1 10 Tf 72 700 Td 30.547 Tc (12) Tj 0 Tc 41.5469 0 Td 19.558 Tw (50.00 250.00) Tj ET", amounts, 2,
         "1"},
        {"never from one cell into the next", "BT /F1 10 Tf 72 700 Td (Anna) Tj 100 0 Td (M\374ller) Tj ET",
         Item(u"Anna M\u00fcller"), 0, "Anna\nM\xC3\xBCller"},
        {"a copy drawn over the term goes with it",
         "BT /F1 10 Tf 72 700 Td (secret) Tj ET BT /F1 10 Tf 72.3 700 Td (secret) Tj ET", Item(u"secret"), 1, ""},
        // Letters half an em apart read as words of one letter; the string
        // spells the term.
        {"a heading tracked wider than a word", "BT /F1 10 Tf 72 700 Td 5 Tc (SECRET PLAN) Tj ET", Item(u"SECRET"),
         1, "P L A N"},
        {"a tracked heading and its copy drawn over it",
         "BT /F1 10 Tf 72 700 Td 5 Tc (SECRET PLAN) Tj ET BT /F1 10 Tf 72.3 700 Td 5 Tc (SECRET PLAN) Tj ET",
         Item(u"SECRET"), 1, "P L A N"},
        {"a string a Tc spreads over two cells spells no term", "BT /F1 10 Tf 72 700 Td 30 Tc (AB) Tj ET",
         Item(u"AB"), 0, "A\nB"},
    };
    for (const Case& c : cases) {
        const OperatorRun run = Redact(c.content, c.item);
        EXPECT_EQ(run.applied, c.applied) << c.label;
        // Parsing the serialised text again makes the check cover what was written, not just the
        // list in memory. The layout needs the same fonts to place the glyphs.
        const Bytes out(run.content.begin(), run.content.end());
        const std::string left =
            Text::Utf8Encode(TextLayout::OfOperators(ContentStreamParser::Parse(out), Fonts()).ReadText().Text);
        EXPECT_EQ(left, c.left) << c.label << "\n" << run.content;
    }
}

TEST(RedactOperators, BoxesOverTurnedTextAreTurned) {
    // A quarter turn: still a rectangle; an eighth of a turn: a path.
    const OperatorRun quarter =
        Redact("BT /F1 10 Tf 0 1 -1 0 300 400 Tm (secret) Tj ET", Item(u"secret", std::nullopt, true));
    // This matrix takes (x, y) to (300 - y, 400 + x), so the box spans x 291.5 to 302 and y 400 to
    // 430: width and height change places.
    EXPECT_NE(quarter.content.find(kBox + "291.5 400.0 10.5 30.0 re\nf\nQ\n"), std::string::npos) << quarter.content;
    const OperatorRun eighth = Redact("BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 300 400 Tm (secret) Tj ET",
                                      Item(u"secret", std::nullopt, true));
    // The first corner is (0, -2) turned: 300 + 0.7071 x 2 = 301.41 and 400 - 0.7071 x 2 = 398.59.
    // The others come from (30, -2), (30, 8.5) and (0, 8.5).
    EXPECT_NE(eighth.content.find(kBox + "301.41 398.59 m\n322.63 419.8 l\n315.2 427.22 l\n293.99 406.01 l\nh\nf\nQ\n"),
              std::string::npos)
        << eighth.content;
}

TEST(RedactOperators, InvalidRegexWarnsAndChangesNothing) {
    PdfRedaction item = Item(u"(");
    item.IsRegex = true;
    const OperatorRun run = Redact("BT /F1 10 Tf (a(b) Tj ET", item);
    EXPECT_FALSE(run.changed);
    // An ASSERT, because the next check reads element 0, which an empty list does not have.
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(run.warnings[0]), "Page 1: invalid regex pattern '(', skipped.");
}

TEST(RedactOperators, RegexLimitCountsAsNoMatchWithAWarning) {
    // Nested repeats make a backtracking matcher try every way of dividing the run of letters into
    // groups. The b after the 40 letters keeps $ from matching, so from the first position alone
    // some 2^39 divisions would have to fail.
    PdfRedaction item = Item(u"(a+)+$");
    item.IsRegex = true;
    const std::string content = "BT /F1 10 Tf (" + std::string(40, 'a') + "b) Tj ET";
    const OperatorRun run = Redact(content, item);
    EXPECT_FALSE(run.changed);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_NE(Text::Utf8Encode(run.warnings[0]).find("matching limit"), std::string::npos);
}

TEST(RedactOperators, MatchHelpers) {
    using RedactionEngine::TextMatch;
    // A match is a start and a length: {1, 2} is "bc" and {4, 1} is "e". Without a replacement one
    // space stands for each removed character, so the text keeps its length.
    EXPECT_EQ(RedactionEngine::BlankMatches(u"abcdef", {{1, 2}, {4, 1}}, std::nullopt), u"a  d f");
    // Replacements of another length keep the later positions right.
    EXPECT_EQ(RedactionEngine::BlankMatches(u"abcdef", {{1, 2}, {4, 1}}, u"XYZ"), u"aXYZdXYZf");
    EXPECT_TRUE(RedactionEngine::MatchesCoverText(u"", {}));
    // Adjoining matches count together: positions 0 to 1 and 2 to 3 make up the four characters.
    // Without the second match, 2 and 3 are bare and the answer is false.
    EXPECT_TRUE(RedactionEngine::MatchesCoverText(u"abab", {{0, 2}, {2, 2}}));
    EXPECT_FALSE(RedactionEngine::MatchesCoverText(u"abab", {{0, 2}}));
}

}  // namespace redact_operators_test

namespace redact_operators_test {

// A term stands for an image's pixels only where it is not seen over the
// image: drawn invisible over it (a scan's text layer), or painted over by
// it. Text drawn visibly over a picture is the page's own: boxed as any
// text, its picture left alone.
TEST(RedactOperators, TextOverAPictureIsTheImagesOnlyWhereItIsNotSeen) {
    // An image fills the unit square, which this cm stretches to 612 x 792 from the origin, so the
    // text at 100 700 lies inside it in each row.
    const std::string image = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
    const std::string visible = "BT /F1 10 Tf 100 700 Td (secret plan) Tj ET\n";
    const std::string hidden = "BT 3 Tr /F1 10 Tf 100 700 Td (secret plan) Tj ET\n";
    struct Case {
        const char* label;
        std::string content;
        size_t imageBoxes;
    } cases[] = {
        {"seen over the picture", image + visible, 0},
        {"invisible over the picture", image + hidden, 1},
        {"painted over by the picture", visible + image, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes data(c.content.begin(), c.content.end());
        ContentOperatorList ops = ContentStreamParser::Parse(data);
        RedactionEngine::TextOverImages images;
        // Images and Operators run in parallel, entry for entry. The positions are taken before
        // the engine edits the list, since splitting a string adds operators and shifts those
        // behind it.
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i]->Operator == "Do") {
                images.Images.push_back({Point{0, 0}, Point{612, 0}, Point{612, 792}, Point{0, 792}});
                images.Operators.push_back(static_cast<int32_t>(i));
            }
        RedactionResult result;
        ASSERT_TRUE(RedactionEngine::RedactOperators(ops, Fonts(), Item(u"secret", std::nullopt, true), 1, result,
                                                     nullptr, nullptr, nullptr, &images));
        // The term leaves the text in all three rows. The first and third rows hold the same
        // operators in a different order, so painting order alone decides between 0 and 1 image
        // boxes.
        EXPECT_EQ(result.RedactionsApplied, 1);
        EXPECT_EQ(images.Boxes.size(), c.imageBoxes);
    }
}

}  // namespace redact_operators_test
