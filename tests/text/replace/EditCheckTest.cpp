// A rewritten stream read again against the stream as it was: new or moved
// text that overlaps other text, leaves the page or loses a word gap names
// its occurrence and the operators showing it; a rewrite that keeps every
// other word as it read is sound.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "support/TestFonts.h"
#include "content/layout/TextLayout.h"
#include "content/layout/TextRoom.h"
#include "content/stream/ContentStreamParser.h"
#include "core/support/Text.h"
#include "text/replace/EditCheck.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

const FontDecoder::FontMap& CheckFont() {
    static const FontDecoder::FontMap fonts = Testing::HalfEmFonts();
    return fonts;
}

ContentOperatorList ParseStream(const std::string& content) {
    return ContentStreamParser::Parse(Bytes(content.begin(), content.end()));
}

struct CheckOutcome {
    EditCheckResult Result;
    std::vector<std::string> Warnings;
};

// The stream "<paths> BT /F1 10 Tf <content> ET" with the operators at the
// given indexes replaced as a rewrite would, checked for the pair.
CheckOutcome CheckRewrite(const std::string& content, const std::map<size_t, std::string>& rewrites, const std::string& search,
              const std::string& replace, std::optional<StreamBox> box = std::nullopt, const std::string& paths = "",
              bool narrow = false) {
    const std::string data = paths + " BT /F1 10 Tf " + content + " ET";
    const ContentOperatorList before = ParseStream(data);
    ContentOperatorList walked = ParseStream(data);
    ContentOperatorList after;
    std::vector<int32_t> original;
    std::vector<bool> fresh;
    std::vector<bool> rewritten(walked.size(), false);
    for (size_t i = 0; i < walked.size(); ++i) {
        const auto found = rewrites.find(i);
        if (found == rewrites.end()) {
            after.push_back(walked[i]);
            original.push_back(static_cast<int32_t>(i));
            fresh.push_back(false);
            continue;
        }
        rewritten[i] = true;
        for (ContentOperatorPtr& op : ParseStream(found->second)) {
            op->Modified = true;
            after.push_back(op);
            original.push_back(-1);
            fresh.push_back(true);
        }
    }
    const TextLayout beforeLayout = TextLayout::OfOperators(before, CheckFont());
    const TextLayout afterLayout = TextLayout::OfOperators(after, CheckFont());
    EditCheckInput input;
    input.Before = &beforeLayout;
    input.After = &afterLayout;
    input.Rewritten = &rewritten;
    input.Original = &original;
    input.Fresh = &fresh;
    input.Box = box;
    input.PageNumber = 1;
    input.Narrow = narrow;
    const DrawnPage drawn(beforeLayout, before);
    input.AsDrawn = [&]() -> const DrawnPage& { return drawn; };
    TextReplacerResult result;
    RunContext run({FindReplacePair{Text::Utf8Decode(search), Text::Utf8Decode(replace)}}, PdfFindReplaceOptions{},
                   result);
    CheckOutcome checked;
    checked.Result = CheckEdits(input, run);
    for (const EditFault& f : checked.Result.Faults) checked.Warnings.push_back(Text::Utf8Encode(f.Warning));
    return checked;
}

}  // namespace

TEST(EditCheck, RewritesJudgedAsAReaderReadsThem) {
    struct Case {
        const char* label;
        const char* content;
        std::map<size_t, std::string> rewrites;
        const char* search;
        const char* replace;
        std::optional<StreamBox> box;
        // Empty: the rewrite is sound.
        const char* warning;
    };
    const Case cases[] = {
        {"a longer word with room before the next word", "72 700 Td (Invoice) Tj 60 0 Td (total) Tj",
         {{3, "(Invoices) Tj"}}, "Invoice", "Invoices", std::nullopt, ""},
        {"a longer text drawn over the next word", "72 700 Td (Invoice) Tj 60 0 Td (total) Tj",
         {{3, "(Invoice number) Tj"}}, "Invoice", "Invoice number", std::nullopt,
         "Page 1: 'Invoice' \u2192 'Invoice number' does not fit before 'total' (needs 70 pt, has 60 pt); left "
         "unchanged."},
        {"the rest of the line pushed over the next cell", "72 700 Td (Consulting) Tj ( now) Tj 100 0 Td (12) Tj",
         {{3, "(Consulting services) Tj"}}, "Consulting", "Consulting services", std::nullopt,
         "Page 1: 'Consulting' \u2192 'Consulting services' does not fit before '12' (needs 115 pt, has 100 pt); "
         "left unchanged."},
        {"a word gap made by a kern lost", "72 700 Td [(Jane) -250 (Miller)] TJ", {{3, "[(Joan) 0 (Miller)] TJ"}},
         "Jane", "Joan", std::nullopt,
         "Page 1: 'Jane' \u2192 'Joan' could not be written without changing the words around it ('Miller'); left "
         "unchanged."},
        {"a word gap kept by its kern", "72 700 Td [(Jane) -250 (Miller)] TJ", {{3, "[(Joan) -250 (Miller)] TJ"}},
         "Jane", "Joan", std::nullopt, ""},
        {"a longer text past the page's edge", "72 700 Td (Invoice) Tj", {{3, "(Invoice and more text) Tj"}},
         "Invoice", "Invoice and more text", StreamBox{0, 0, 150, 800},
         "Page 1: 'Invoice' \u2192 'Invoice and more text' does not fit on the page (needs 105 pt, has 78 pt); left "
         "unchanged."},
        {"a word drawn twice for boldness, both copies rewritten",
         "1 0 0 1 72 700 Tm (Invoice) Tj 1 0 0 1 72.3 700 Tm (Invoice) Tj",
         {{3, "(Invoices) Tj"}, {5, "(Invoices) Tj"}}, "Invoice", "Invoices", std::nullopt, ""},
        {"the words of a phrase left far apart", "72 700 Td (Northwind Traders) Tj",
         {{3, "(Traders) Tj 52 0 Td (Northwind) Tj"}}, "Northwind Traders", "Traders Northwind", std::nullopt,
         "Page 1: 'Northwind Traders' \u2192 'Traders Northwind' would leave a wide gap between 'Traders' and "
         "'Northwind'; left unchanged."},
        {"a replacement that drops a word keeps the others", "72 700 Td (Dear Customer, thanks) Tj",
         {{3, "(Dear thanks) Tj"}}, "Customer, ", "", std::nullopt, ""},
        {"part of a word drawn smaller than the rest of it", "72 700 Td (Consul) Tj (ting) Tj",
         {{3, "/F1 8 Tf (Kansul) Tj /F1 10 Tf"}}, "Consul", "Kansul", std::nullopt,
         "Page 1: 'Consul' \u2192 'Kansul' could not be written without changing the words around it "
         "('Consulting'); left unchanged."},
        {"part of a word changed at its size", "72 700 Td (Consul) Tj (ting) Tj", {{3, "(Kansul) Tj"}}, "Consul",
         "Kansul", std::nullopt, ""},
    };
    // Each case also with a word kept far off the page (after the others, so
    // the operator indexes stay): the overlap search then looks its cells up
    // another way, with the same verdicts.
    for (const char* far : {"", " 1 0 0 1 9000000 9000000 Tm (far) Tj"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (*far ? ", a word far off the page" : ""));
            const CheckOutcome checked = CheckRewrite(std::string(c.content) + far, c.rewrites, c.search, c.replace, c.box);
            if (std::string(c.warning).empty()) {
                EXPECT_TRUE(checked.Result.Faults.empty()) << (checked.Warnings.empty() ? "" : checked.Warnings.front());
                EXPECT_FALSE(checked.Result.Unattributed);
                continue;
            }
            ASSERT_EQ(checked.Warnings.size(), 1u);
            EXPECT_EQ(checked.Warnings.front(), c.warning);
            EXPECT_EQ(checked.Result.Faults.front().Operators, std::vector<int32_t>{3});
        }
    }
}

// Of two occurrences on two lines, only the one without room is named, with
// the operator that shows it: the other may be written.
TEST(EditCheck, NamesOnlyTheOccurrenceThatDoesNotFit) {
    const CheckOutcome checked =
        CheckRewrite("72 700 Td (Invoice) Tj 60 0 Td (total) Tj -60 -20 Td (Invoice) Tj 37 0 Td (net) Tj",
              {{3, "(Invoices) Tj"}, {7, "(Invoices) Tj"}}, "Invoice", "Invoices");
    ASSERT_EQ(checked.Result.Faults.size(), 1u);
    EXPECT_EQ(checked.Result.Faults.front().Operators, std::vector<int32_t>{7});
    EXPECT_EQ(checked.Warnings.front(),
              "Page 1: 'Invoice' \u2192 'Invoices' does not fit before 'net' (needs 40 pt, has 37 pt); left unchanged.");
}

// A row of cells, a sign before each amount, and a row below with the sign
// alone: the longer amount that runs into the sign after it takes that
// sign's word (the sign lost there, not on the row below, which no
// occurrence touched). Laid on its cause, the fault names that amount
// alone; laid on its line, both amounts of the row.
TEST(EditCheck, ALostWordIsLaidOnTheOccurrenceThatTookIt) {
    const std::string row =
        "1 0 0 1 72 700 Tm ($) Tj 1 0 0 1 90 700 Tm (1,000) Tj 1 0 0 1 130 700 Tm ($) Tj "
        "1 0 0 1 140 700 Tm (2,000) Tj 1 0 0 1 175 700 Tm ($) Tj "
        "1 0 0 1 72 680 Tm ($) Tj 1 0 0 1 90 680 Tm (7) Tj";
    const std::map<size_t, std::string> rewrites = {{5, "(1,000,0) Tj"}, {9, "(2,000,0) Tj"}};
    const std::string warning =
        "Page 1: ',000' \u2192 ',000,0' could not be written without changing the words around it ('$'); left "
        "unchanged.";
    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "laid on its cause" : "laid on its line");
        const CheckOutcome checked = CheckRewrite(row, rewrites, ",000", ",000,0", std::nullopt, "", narrow);
        EXPECT_FALSE(checked.Result.Unattributed);
        EXPECT_EQ(checked.Result.Narrowed, narrow);
        std::vector<std::vector<int32_t>> operators;
        for (const EditFault& f : checked.Result.Faults) operators.push_back(f.Operators);
        const std::vector<std::vector<int32_t>> named =
            narrow ? std::vector<std::vector<int32_t>>{{9}} : std::vector<std::vector<int32_t>>{{5}, {9}};
        EXPECT_EQ(operators, named);
        for (const std::string& w : checked.Warnings) EXPECT_EQ(w, warning);
    }
    // The amount that fits is sound on its own.
    const CheckOutcome fits = CheckRewrite(row, {{5, "(1,000,0) Tj"}}, ",000", ",000,0", std::nullopt, "", true);
    EXPECT_TRUE(fits.Result.Faults.empty());
    EXPECT_FALSE(fits.Result.Unattributed);
}

// The room of a longer text ends at a rule drawn across its line before the
// next word: what the warning says it has is measured to the rule.
TEST(EditCheck, TheRoomEndsAtARuleBeforeTheNextWord) {
    const CheckOutcome checked =
        CheckRewrite("72 700 Td (Consulting) Tj 100 0 Td (12) Tj", {{6, "(Consulting services ltd) Tj"}},
                     "Consulting", "Consulting services ltd", std::nullopt, "150 690 m 150 715 l S");
    ASSERT_EQ(checked.Warnings.size(), 1u);
    EXPECT_EQ(checked.Warnings.front(),
              "Page 1: 'Consulting' \u2192 'Consulting services ltd' does not fit before '12' (needs 115 pt, has 78 "
              "pt); left unchanged.");
    EXPECT_EQ(checked.Result.Faults.front().Operators, std::vector<int32_t>{6});
}

// New text is judged on the line it was written on, whichever way that line
// runs: among upright lines, a turned line's longer text that runs into the
// next word of its own line is named, as is an upright one that runs into
// the next word of its line while a turned line crosses it.
TEST(EditCheck, NewTextIsJudgedOnItsOwnLineAmongLinesOfOtherDirections) {
    const std::string upright = "1 0 0 1 72 700 Tm (Invoice) Tj 1 0 0 1 132 700 Tm (total) Tj ";
    const std::string turned = "0 1 -1 0 300 100 Tm (Invoice) Tj 0 1 -1 0 300 160 Tm (total) Tj ";
    const std::string warning =
        "Page 1: 'Invoice' \u2192 'Invoice number' does not fit before 'total' (needs 70 pt, has 60 pt); left "
        "unchanged.";
    struct Case {
        const char* label;
        std::string content;
        size_t rewritten;
    };
    const Case cases[] = {
        {"the turned line's text", "1 0 0 1 72 650 Tm (Upright) Tj " + turned, 5},
        {"the upright line's text", upright + "0 1 -1 0 100 600 Tm (Across) Tj", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CheckOutcome checked =
            CheckRewrite(c.content, {{c.rewritten, "(Invoice number) Tj"}}, "Invoice", "Invoice number");
        ASSERT_EQ(checked.Warnings.size(), 1u);
        EXPECT_EQ(checked.Warnings.front(), warning);
        EXPECT_EQ(checked.Result.Faults.front().Operators, std::vector<int32_t>{static_cast<int32_t>(c.rewritten)});
    }
}
