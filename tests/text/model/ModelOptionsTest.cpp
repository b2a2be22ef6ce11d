/*
 * Pins down the starting values of the options, pair and result types, and the few rules they
 * carry themselves. The width flag of the options is a view of the fitting mode, not a field with
 * a life of its own. The keyed containers in the results keep the order of first insertion, and
 * the CID table numbers characters in the order they are first asked for.
 */
#include <gtest/gtest.h>

#include "text/model/CjkVariantUsage.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/PdfFindReplaceResult.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {
namespace {

using Engine::CjkVariantUsage;
using Engine::TextReplacerResult;

TEST(ModelOptions, DefaultsOfANewOptionsObject) {
    const PdfFindReplaceOptions o;
    EXPECT_TRUE(o.CaseSensitive);
    EXPECT_FALSE(o.WholeWordOnly);
    EXPECT_FALSE(o.UseRegex);
    EXPECT_TRUE(o.UseIncrementalUpdate);
    EXPECT_FALSE(o.PageRange.has_value());
    EXPECT_TRUE(o.PreserveFormFields);
    EXPECT_EQ(o.TextFitting, TextFittingMode::None);
    EXPECT_TRUE(o.EmbedFallbackFonts);
    // The fallback test of the cross-operator pass leans on this default: its fitted text comes
    // out at 70.0 Tz.
    EXPECT_EQ(o.MinHorizontalScale, 70);
    EXPECT_EQ(o.MaxFontSizeReduction, 1.5);
    EXPECT_FALSE(o.CjkFontPath.has_value());
    EXPECT_EQ(o.CjkFontIndex, 0);
    EXPECT_FALSE(o.ReplacementTextColor.has_value());
    EXPECT_FALSE(o.ReplacementHighlightColor.has_value());
    EXPECT_FALSE(o.ReplacementBold);
    EXPECT_FALSE(o.ReplacementUnderline);
    EXPECT_FALSE(o.ReplacementStrikethrough);
    // Follows from the mode None above, since the flag is read from TextFitting.
    EXPECT_FALSE(o.PreserveTextWidth());
}

// Setting the flag to true overwrites the mode, but setting it to false changes nothing. From
// PreserveWidth, a call with false therefore leaves the getter answering true; leaving that mode
// takes an assignment to TextFitting.
TEST(ModelOptions, PreserveTextWidthIsStoredInTextFitting) {
    struct Case {
        const char* label;
        TextFittingMode before;
        bool set;
        TextFittingMode after;
    };
    const Case cases[] = {
        {"true from None", TextFittingMode::None, true, TextFittingMode::PreserveWidth},
        {"true from Adaptive", TextFittingMode::Adaptive, true, TextFittingMode::PreserveWidth},
        {"false keeps Adaptive", TextFittingMode::Adaptive, false, TextFittingMode::Adaptive},
        {"false keeps PreserveWidth", TextFittingMode::PreserveWidth, false,
         TextFittingMode::PreserveWidth},
        {"false keeps FitToPage", TextFittingMode::FitToPage, false, TextFittingMode::FitToPage},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFindReplaceOptions o;
        o.TextFitting = c.before;
        o.SetPreserveTextWidth(c.set);
        EXPECT_EQ(o.TextFitting, c.after) << "case " << i << " " << c.label;
        EXPECT_EQ(o.PreserveTextWidth(), c.after == TextFittingMode::PreserveWidth)
            << "case " << i << " " << c.label;
    }
    // Numbering follows declaration order.
    EXPECT_EQ(static_cast<int>(TextFittingMode::None), 0);
    // With None at 0 and Adaptive at 3, adding or moving an enumerator before Adaptive breaks this
    // check.
    EXPECT_EQ(static_cast<int>(TextFittingMode::Adaptive), 3);
}

TEST(ModelOptions, PairsAndResultsStartEmpty) {
    // A const object without an initializer compiles only if members such as this bool have
    // default values, so the declarations in this test check that too. Pairs written as {search,
    // replace} elsewhere rely on IsRegex starting as false.
    const FindReplacePair pair;
    EXPECT_TRUE(pair.Search.empty());
    EXPECT_TRUE(pair.Replace.empty());
    EXPECT_FALSE(pair.IsRegex);

    const PdfReplacementDetail detail;
    EXPECT_EQ(detail.PageNumber, 0);
    EXPECT_TRUE(detail.OriginalText.empty());
    EXPECT_TRUE(detail.ReplacementText.empty());

    const PdfFindReplaceResult result;
    EXPECT_EQ(result.TotalReplacements, 0);
    EXPECT_EQ(result.PagesModified, 0);
    EXPECT_EQ(result.PagesSearched, 0);
    EXPECT_TRUE(result.Details.empty());
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_TRUE(result.InvisibleTextLayerPages.empty());

    const TextReplacerResult engine;
    EXPECT_TRUE(engine.StreamModifications.empty());
    EXPECT_TRUE(engine.Details.empty());
    EXPECT_TRUE(engine.Warnings.empty());
    EXPECT_TRUE(engine.GlyphAddedFonts.empty());
    EXPECT_TRUE(engine.FallbackFontPages.empty());
    EXPECT_TRUE(engine.ModifiedPageObjects.empty());
    EXPECT_TRUE(engine.UsedFallbackFonts.empty());
    EXPECT_TRUE(engine.FallbackGlyphUsage.empty());
    EXPECT_TRUE(engine.CjkUsages.empty());
    EXPECT_TRUE(engine.InvisibleTextLayerPages.empty());
    EXPECT_EQ(engine.ReplacementCount, 0);
    EXPECT_EQ(engine.PagesModified, 0);
    EXPECT_EQ(engine.PagesSearched, 0);
}

TEST(ModelOptions, UsedFallbackFontsKeepInsertionOrder) {
    TextReplacerResult r;
    // Two names are set twice, and the repeats neither add a key nor move one. Sorted order would
    // be __FBUZS, __FBU_R, __FB_H, so the expected list also tells insertion order from sorting.
    for (const char* name : {"__FBU_R", "__FB_H", "__FBU_R", "__FBUZS", "__FB_H"})
        r.UsedFallbackFonts.Set(name, {});
    EXPECT_EQ(r.UsedFallbackFonts.Keys(), (std::vector<std::string>{"__FBU_R", "__FB_H", "__FBUZS"}));
}

TEST(ModelOptionsCjkUsage, CidsArePerCharacterFromOne) {
    CjkVariantUsage u;
    // Numbering starts at 1 because CID 0 is the .notdef glyph in a CID font. Asking for "A" again
    // returns its 1 and adds no glyph, so the glyph of a CID is at GlyphIds[CID - 1].
    EXPECT_EQ(u.GetOrAddCid(u'A', 7), 1);
    EXPECT_EQ(u.GetOrAddCid(u'B', 9), 2);
    EXPECT_EQ(u.GetOrAddCid(u'A', 7), 1);
    EXPECT_EQ(u.GlyphIds, (std::vector<int32_t>{7, 9}));
    ASSERT_NE(u.CidToChar.Find(2), nullptr);
    EXPECT_EQ(*u.CidToChar.Find(2), u'B');
    EXPECT_EQ(u.CharToCid.Keys(), (std::vector<char16_t>{u'A', u'B'}));

    // Two characters drawn with one glyph get two CIDs.
    CjkVariantUsage same;
    EXPECT_EQ(same.GetOrAddCid(u'\u6F22', 42), 1);
    // The key is the character and not the glyph. Sharing one CID for glyph 42 would leave
    // CidToChar able to name just one of the two characters.
    EXPECT_EQ(same.GetOrAddCid(u'\u6C49', 42), 2);
    EXPECT_EQ(same.GlyphIds, (std::vector<int32_t>{42, 42}));
    EXPECT_EQ(same.CidToChar.Keys(), (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace Vorn::Pagewright
