#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "text/replace/ChangedGlyphs.h"

// How the word gaps after a wider word share its growth: an equal share
// each, none below a quarter em nor half its width.

using namespace Vorn::Pagewright::Engine::TextReplacer;

TEST(ShrinkGaps, EqualSharesDownToTheFloor) {
    struct Case {
        const char* label;
        std::vector<double> gaps, ems;
        double growth;
        std::vector<double> shares;
        double floorEm = changed_glyphs::kShrunkGapEm;
    } cases[] = {
        {"growth split evenly", {4, 4, 4}, {10, 10, 10}, 3, {1, 1, 1}},
        {"a tight gap gives what it has, the others the rest", {2.7, 5, 5}, {10, 10, 10}, 3, {0.2, 1.4, 1.4}},
        {"every gap at its floor: the rest is left to push", {4, 3}, {10, 10}, 5, {1.5, 0.5}},
        {"a wide gap keeps at least half of itself", {20}, {10}, 15, {10}},
        {"a normal word space has nothing to give", {2.5, 2.4}, {10, 10}, 1, {0, 0}},
        {"no growth", {4, 4}, {10, 10}, 0, {0, 0}},
        {"no gaps", {}, {}, 2, {}},
        // A line that must keep its end: the quarter em first, then down to
        // the tight floor.
        {"a line that keeps its end: normal spaces give down to the tight floor", {2.5, 2.4}, {10, 10}, 1,
         {0.3, 0.2}, changed_glyphs::kTightGapEm},
        {"a line that keeps its end: the quarter em goes first", {4, 2.5}, {10, 10}, 1.2, {1.2, 0},
         changed_glyphs::kTightGapEm},
        {"a line that keeps its end: then an equal share each", {4, 2.5}, {10, 10}, 2, {1.75, 0.25},
         changed_glyphs::kTightGapEm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> shares = changed_glyphs::ShrinkGaps(c.gaps, c.ems, c.growth, c.floorEm);
        ASSERT_EQ(shares.size(), c.shares.size());
        for (size_t k = 0; k < shares.size(); ++k) EXPECT_NEAR(shares[k], c.shares[k], 1e-9) << k;
        EXPECT_LE(std::accumulate(shares.begin(), shares.end(), 0.0), c.growth + 1e-9);
    }
}
