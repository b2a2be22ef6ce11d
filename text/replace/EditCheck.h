#pragma once

// A rewritten stream read again as a reader reads it, against the stream as
// it was. Whatever path wrote an occurrence, one rule holds for all: new or
// moved text never overlaps other text, never leaves the page, never runs
// into the next text of its row, and every word outside the occurrences
// still reads as it did. An occurrence whose rewrite breaks the rule is
// named, with the operators it was shown by, so that the stream can be
// walked again with those left as they are.
//
//   const EditCheckResult check = CheckEdits(input, run);
//   for (const EditFault& f : check.Faults) ... leave f.Operators, warn f.Warning ...

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/layout/TextLayout.h"
#include "content/layout/TextRoom.h"
#include "text/match/LayoutMatches.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// The visible box of the page (or a form's bounding box), in the stream's
// own space.
struct StreamBox {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

struct EditCheckInput {
    // The stream before the rewrite; its glyphs' operator indexes are those
    // of the list walked.
    const TextLayout* Before = nullptr;
    // The stream as rewritten; its glyphs' operator indexes are those of the
    // rewritten list.
    const TextLayout* After = nullptr;
    // After's text read with LayoutMatches::ReadOptions; nullptr: read here.
    const LayoutText* AfterText = nullptr;
    // Per operator of the list walked: changed, replaced or removed.
    const std::vector<bool>* Rewritten = nullptr;
    // Per operator of the rewritten list: the index in the list walked of
    // the operator itself, -1 for one the rewrite inserted.
    const std::vector<int32_t>* Original = nullptr;
    // Per operator of the rewritten list: inserted or changed.
    const std::vector<bool>* Fresh = nullptr;
    std::optional<StreamBox> Box;
    int32_t PageNumber = 0;
    // The occurrences of the run's pairs in Before (read from it with
    // LayoutMatches); nullptr: found here.
    const LayoutMatches* Found = nullptr;
    // The page as drawn over Before (its rules end a room before the next
    // word does); empty: rules are not asked.
    std::function<const DrawnPage&()> AsDrawn;
    // A fault is laid on the occurrences whose new or moved glyphs caused
    // it, where the check can tell them, rather than on every occurrence of
    // its line.
    bool Narrow = false;
};

// One occurrence left unchanged.
struct EditFault {
    // Indexes in the list walked of the operators that show it.
    std::vector<int32_t> Operators;
    std::u16string Warning;
};

struct EditCheckResult {
    std::vector<EditFault> Faults;
    // Some rule was broken where no occurrence can be named: the stream is
    // to be left as it was.
    bool Unattributed = false;
    // Some fault was laid on the occurrences that caused it alone (Narrow).
    bool Narrowed = false;
};

EditCheckResult CheckEdits(const EditCheckInput& input, RunContext& run);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
