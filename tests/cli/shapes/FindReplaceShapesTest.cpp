/*
 * Checks the JSON forms of the find-and-replace options, the search/replace pairs and the result
 * with its details, mainly by comparing whole output texts, so that member order, omitted members
 * and escapes count as much as values. Two helpers turn a read into one string, the value written
 * back or the error message, so that a table row needs one expected text for success and failure
 * alike. Expected option texts are edited copies of one constant holding the serialized defaults.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/shapes/FindReplaceShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

// The options read from JSON and written back, or the error message.
std::string RoundTripOptions(const std::string& json) {
    // Just JsonException becomes text; an exception of another type leaves the function and fails
    // the running test. A null document gives an empty optional, reported as a word.
    try {
        std::optional<PdfFindReplaceOptions> o = CliJsonContext::DeserializeUtf8<PdfFindReplaceOptions>(json);
        return o ? CliJsonContext::Serialize(*o) : "absent";
    } catch (const JsonException& e) {
        return e.what();
    }
}

// The pairs of a "--pairs" text as "search|replace|regex" lines, or the
// error message.
std::string ReadPairs(const std::string& json) {
    // The input is decoded to UTF-16 for the reader and the texts are encoded back for comparison.
    // A pair with nothing but the search text c gives [c||-]. JSON null and [] look the same here,
    // since an empty list gives the word none.
    try {
        std::string out;
        for (const FindReplacePair& p : ReadFindReplacePairs(Text::Utf8Decode(json)))
            out += "[" + Text::Utf8Encode(p.Search) + "|" + Text::Utf8Encode(p.Replace) + "|" +
                   (p.IsRegex ? "R" : "-") + "]";
        return out.empty() ? "none" : out;
    } catch (const JsonException& e) {
        return std::string("JsonException: ") + e.what();
    }
}

// Members stand in the order they are written. Optional members without a value, such as
// pageRange, cjkFontPath and the two colours, are absent, so a test that expects one must insert
// it at its place.
const std::string kDefaults =
    "{\"caseSensitive\":true,\"wholeWordOnly\":false,\"useRegex\":false,\"useIncrementalUpdate\":true,"
    "\"preserveFormFields\":true,\"textFitting\":\"None\",\"embedFallbackFonts\":true,"
    "\"minHorizontalScale\":70,\"maxFontSizeReduction\":1.5,\"cjkFontIndex\":0,\"replacementBold\":false,"
    "\"replacementUnderline\":false,\"replacementStrikethrough\":false,\"preserveTextWidth\":false}";

// The defaults with one piece of text replaced.
std::string DefaultsReplacing(const std::string& from, const std::string& to) {
    std::string s = kDefaults;
    // A fragment that is not in the defaults makes find return npos, and replace then throws
    // std::out_of_range, so a stale fragment fails the test and cannot pass as unchanged defaults.
    s.replace(s.find(from), from.size(), to);
    return s;
}

// The defaults with textFitting and preserveTextWidth as given.
std::string DefaultsWith(const std::string& fitting, bool preserve) {
    std::string s = kDefaults;
    // The 6 covers None with both quotes. The new name is quoted too, so a fitting written as a
    // bare number needs DefaultsReplacing.
    s.replace(s.find("\"None\""), 6, "\"" + fitting + "\"");
    // The 25 is the length of the searched text: 19 for the quoted name, 1 for the colon, 5 for
    // false.
    if (preserve) s.replace(s.find("\"preserveTextWidth\":false"), 25, "\"preserveTextWidth\":true");
    return s;
}

// The position is the offset just past the refused token. In {"textFitting":null} the bytes up to
// the colon are 15 and null adds 4, giving 19. The line number is fixed at 0, so the input must
// hold no line break before the error.
std::string CannotConvert(const std::string& type, const std::string& path, int position) {
    return "The JSON value could not be converted to " + type + ". Path: " + path +
           " | LineNumber: 0 | BytePositionInLine: " + std::to_string(position) + ".";
}

}  // namespace

TEST(CliShapesFindReplace, OptionsDefaultsAndEveryMember) {
    EXPECT_EQ(CliJsonContext::Serialize(PdfFindReplaceOptions()), kDefaults);
    EXPECT_EQ(RoundTripOptions("{}"), kDefaults);
    EXPECT_EQ(RoundTripOptions("null"), "absent");

    PdfFindReplaceOptions o;
    o.CaseSensitive = false;
    o.WholeWordOnly = true;
    o.UseRegex = true;
    o.UseIncrementalUpdate = false;
    // The list is written as given, neither sorted nor reduced to distinct pages.
    o.PageRange = std::vector<int32_t>{3, 1, 3};
    o.PreserveFormFields = false;
    o.TextFitting = TextFittingMode::Adaptive;
    o.EmbedFallbackFonts = false;
    o.MinHorizontalScale = 55;
    o.MaxFontSizeReduction = 0.25;
    o.CjkFontPath = "/fonts/Noto Sans CJK \xC3\xA9.ttc";
    o.CjkFontIndex = 2;
    o.ReplacementTextColor = PdfColor(1, 0, 0.5);
    o.ReplacementHighlightColor = PdfColor(0, 0.75, 1);
    o.ReplacementBold = true;
    o.ReplacementUnderline = true;
    o.ReplacementStrikethrough = true;
    // PreserveTextWidth is not set above, yet it is written as false, because that flag follows
    // TextFitting, which is Adaptive here. The colour components keep their capital names, while
    // the other members start in lower case.
    const std::string all =
        "{\"caseSensitive\":false,\"wholeWordOnly\":true,\"useRegex\":true,\"useIncrementalUpdate\":false,"
        "\"pageRange\":[3,1,3],\"preserveFormFields\":false,\"textFitting\":\"Adaptive\","
        "\"embedFallbackFonts\":false,\"minHorizontalScale\":55,\"maxFontSizeReduction\":0.25,"
        "\"cjkFontPath\":\"/fonts/Noto Sans CJK \\u00E9.ttc\",\"cjkFontIndex\":2,"
        "\"replacementTextColor\":{\"R\":1,\"G\":0,\"B\":0.5},"
        "\"replacementHighlightColor\":{\"R\":0,\"G\":0.75,\"B\":1},\"replacementBold\":true,"
        "\"replacementUnderline\":true,\"replacementStrikethrough\":true,\"preserveTextWidth\":false}";
    EXPECT_EQ(CliJsonContext::Serialize(o), all);
    // Everything written reads back to the same line.
    EXPECT_EQ(RoundTripOptions(all), all);
    std::optional<PdfFindReplaceOptions> back = CliJsonContext::DeserializeUtf8<PdfFindReplaceOptions>(all);
    ASSERT_TRUE(back && back->CjkFontPath);
    EXPECT_EQ(*back->CjkFontPath, *o.CjkFontPath);
}

TEST(CliShapesFindReplace, OptionsReadTable) {
    struct Case {
        const char* label;
        std::string json;
        std::string expected;
    };
    // preserveTextWidth is a second way to set the fitting: true selects PreserveWidth, while
    // false changes nothing. FitToPage followed by true ends as PreserveWidth; in the other order
    // FitToPage overwrites it and the flag is written as false. As numbers, 1 is PreserveWidth and
    // 2 is FitToPage. The undeclared 7 is kept and written without quotes, but an unknown name is
    // an error.
    const Case cases[] = {
        // textFitting and preserveTextWidth apply in input order.
        {"fitting then preserve true", "{\"textFitting\":\"FitToPage\",\"preserveTextWidth\":true}",
         DefaultsWith("PreserveWidth", true)},
        {"preserve true then fitting", "{\"preserveTextWidth\":true,\"textFitting\":\"FitToPage\"}",
         DefaultsWith("FitToPage", false)},
        {"preserve false keeps Adaptive", "{\"textFitting\":\"Adaptive\",\"preserveTextWidth\":false}",
         DefaultsWith("Adaptive", false)},
        {"preserve false keeps PreserveWidth", "{\"textFitting\":1,\"preserveTextWidth\":false}",
         DefaultsWith("PreserveWidth", true)},
        {"preserve in capitals", "{\"PRESERVETEXTWIDTH\":true}", DefaultsWith("PreserveWidth", true)},
        {"fitting by lower-case name", "{\"textfitting\":\"adaptive\"}", DefaultsWith("Adaptive", false)},
        {"fitting by number text", "{\"textFitting\":\" 2 \"}", DefaultsWith("FitToPage", false)},
        {"undeclared fitting value kept", "{\"textFitting\":7}", DefaultsReplacing("\"None\"", "7")},
        {"null colour and path", "{\"replacementTextColor\":null,\"cjkFontPath\":null,\"pageRange\":null}",
         kDefaults},
        {"empty page range", "{\"pageRange\":[]}",
         DefaultsReplacing(",\"preserveFormFields\"", ",\"pageRange\":[],\"preserveFormFields\"")},
        {"unknown member skipped", "{\"fancy\":{\"a\":[1,2]},\"minHorizontalScale\":50}",
         DefaultsReplacing(":70,", ":50,")},
        // Errors name the member's type and path.
        {"bad fitting name", "{\"textFitting\":\"Squeeze\"}",
         CannotConvert("Vorn.Pagewright.TextFittingMode", "$.textFitting", 24)},
        {"fitting null", "{\"textFitting\":null}",
         CannotConvert("Vorn.Pagewright.TextFittingMode", "$.textFitting", 19)},
        {"page range as text", "{\"pageRange\":\"1-3\"}", CannotConvert("System.Int32[]", "$.pageRange", 18)},
        {"page range element", "{\"pageRange\":[1,\"2\"]}",
         CannotConvert("System.Int32", "$.pageRange[1]", 19)},
        {"scale as real", "{\"minHorizontalScale\":70.5}",
         CannotConvert("System.Int32", "$.minHorizontalScale", 26)},
        {"preserve as text", "{\"preserveTextWidth\":\"true\"}",
         CannotConvert("System.Boolean", "$.preserveTextWidth", 27)},
        // The converter walks past the number onto the closing brace.
        {"colour as number", "{\"replacementHighlightColor\":1}",
         "The converter 'Vorn.Pagewright.Cli.PdfColorConverter' read too much or not enough. Path: "
         "$.replacementHighlightColor | LineNumber: 0 | BytePositionInLine: 31."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RoundTripOptions(cases[i].json), cases[i].expected)
            << "case " << i << " " << cases[i].label;
}

TEST(CliShapesFindReplace, PairsArrays) {
    struct Case {
        const char* label;
        std::string json;
        std::string expected;
    };
    // Missing and null texts both end as empty strings and a missing isRegex as false, but an
    // explicit null for isRegex is an error. For the null element the position is 1 for the
    // bracket, 14 for the first object, 1 for the comma and 4 for null, giving 20.
    const Case cases[] = {
        {"two pairs in order", "[{\"search\":\"a\",\"replace\":\"b\",\"isRegex\":true},{\"search\":\"c\"}]",
         "[a|b|R][c||-]"},
        {"members in any case", "[{\"IsRegex\":true,\"SEARCH\":\"x\",\"Replace\":\"\\u00e9\"}]",
         "[x|\xC3\xA9|R]"},
        {"null texts read as empty", "[{\"search\":null,\"replace\":null}]", "[||-]"},
        {"unknown members skipped", "[{\"note\":[1,{\"a\":2}],\"search\":\"s\"}]", "[s||-]"},
        {"empty object", "[{}]", "[||-]"},
        {"empty array", "[]", "none"},
        {"JSON null", "null", "none"},
        {"white space around", " \n[ {\"search\" : \"q\"} ]\t", "[q||-]"},
        // Malformed input.
        {"object instead of array", "{\"search\":\"a\"}",
         "JsonException: " + CannotConvert("Vorn.Pagewright.FindReplacePair[]", "$", 1)},
        {"text instead of array", "\"a\"",
         "JsonException: " + CannotConvert("Vorn.Pagewright.FindReplacePair[]", "$", 3)},
        {"null element", "[{\"search\":\"a\"},null]",
         "JsonException: " + CannotConvert("Vorn.Pagewright.FindReplacePair", "$[1]", 20)},
        {"number element", "[1]",
         "JsonException: " + CannotConvert("Vorn.Pagewright.FindReplacePair", "$[0]", 2)},
        {"search as number", "[{\"search\":1}]",
         "JsonException: " + CannotConvert("System.String", "$[0].search", 12)},
        {"isRegex as text", "[{\"isRegex\":\"yes\"}]",
         "JsonException: " + CannotConvert("System.Boolean", "$[0].isRegex", 17)},
        {"isRegex null", "[{\"isRegex\":null}]",
         "JsonException: " + CannotConvert("System.Boolean", "$[0].isRegex", 16)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadPairs(cases[i].json), cases[i].expected) << "case " << i << " " << cases[i].label;

    // Text that is no JSON at all fails in the reader, before any shape.
    for (const char* bad : {"", "   ", "[{\"search\":\"a\"},]", "[{\"search\":\"a\"}] []", "[{'search':'a'}]",
                            "[{\"search\":\"a\"}"}) {
        const std::string got = ReadPairs(bad);
        // A backward search from offset 0 can match just at the start, so this is a prefix test,
        // which a list of pairs would fail.
        EXPECT_EQ(got.rfind("JsonException: ", 0), 0u) << bad << " -> " << got;
        EXPECT_NE(got.find(" | LineNumber: 0 | BytePositionInLine: "), std::string::npos)
            << bad << " -> " << got;
    }
}

TEST(CliShapesFindReplace, ResultAndDetails) {
    // Empty lists are written as [] and not left out, unlike the unset optional members of the
    // options.
    PdfFindReplaceResult empty;
    EXPECT_EQ(
        CliJsonContext::Serialize(empty),
        "{\"totalReplacements\":0,\"pagesModified\":0,\"pagesSearched\":0,\"details\":[],\"warnings\":[],"
        "\"invisibleTextLayerPages\":[]}");

    PdfFindReplaceResult r;
    r.TotalReplacements = 3;
    r.PagesModified = 2;
    r.PagesSearched = 5;
    r.Details.push_back(PdfReplacementDetail{1, u"Total <100>", u"Total 250"});
    r.Details.push_back(PdfReplacementDetail{4, u"", u"caf\u00E9 & \"tea\""});
    r.Warnings.push_back(u"Page 3: skipped");
    r.InvisibleTextLayerPages = {2, 4};
    EXPECT_EQ(
        CliJsonContext::Serialize(r),
        "{\"totalReplacements\":3,\"pagesModified\":2,\"pagesSearched\":5,\"details\":["
        "{\"pageNumber\":1,\"originalText\":\"Total \\u003C100\\u003E\",\"replacementText\":\"Total 250\"},"
        "{\"pageNumber\":4,\"originalText\":\"\",\"replacementText\":\"caf\\u00E9 \\u0026 "
        "\\u0022tea\\u0022\"}],"
        "\"warnings\":[\"Page 3: skipped\"],\"invisibleTextLayerPages\":[2,4]}");

    // The result and detail shapes read back (the tool never reads them, but
    // both directions come from one descriptor).
    std::optional<PdfReplacementDetail> d = CliJsonContext::DeserializeUtf8<PdfReplacementDetail>(
        "{\"PageNumber\":7,\"originalText\":null,\"replacementText\":\"x\"}");
    // PageNumber matches in spite of its capital and the null text reads as empty, so writing back
    // gives the lower-case name and an empty string.
    ASSERT_TRUE(d);
    EXPECT_EQ(CliJsonContext::Serialize(*d),
              "{\"pageNumber\":7,\"originalText\":\"\",\"replacementText\":\"x\"}");
    // Details with texts of one and two bytes a unit keep their order.
    const std::string withDetails =
        "{\"totalReplacements\":2,\"pagesModified\":1,\"pagesSearched\":1,\"details\":["
        "{\"pageNumber\":2,\"originalText\":\"\\u03A9mega\",\"replacementText\":\"\\u4E2D\\u6587\"},"
        "{\"pageNumber\":3,\"originalText\":\"caf\\u00E9\",\"replacementText\":\"tea\"}],"
        "\"warnings\":[],\"invisibleTextLayerPages\":[]}";
    std::optional<PdfFindReplaceResult> back = CliJsonContext::DeserializeUtf8<PdfFindReplaceResult>(withDetails);
    ASSERT_TRUE(back);
    // Stops the test before the indexing below when entries are missing.
    ASSERT_EQ(back->Details.size(), 2u);
    EXPECT_EQ(back->Details[0].ReplacementText, u"\u4e2d\u6587");
    EXPECT_EQ(back->Details[1].OriginalText, u"caf\u00e9");
    EXPECT_EQ(CliJsonContext::Serialize(*back), withDetails);
}
