#pragma once

// What one run of the replacement engine works with. A run is one call of
// the document driver: the pairs, the options, the result, the compiled
// patterns and the user's CJK font are shared by every stream it searches;
// each stream is worked on through a StreamContext, which adds the page, the
// fonts, how new text is encoded, the details found, the side table of
// operator marks and the edit list.
//
//   RunContext run(pairs, options, result);
//   StreamContext stream = StreamContext::PageContent(run, doc, page.PageNumber, page.Width, fonts);
//   StreamOutcome outcome = StreamWalk(stream).ReplaceInContent(operators);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "content/layout/TextRoom.h"
#include "text/match/MatchFinder.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/PdfReplacementDetail.h"
#include "text/model/TextReplacerResult.h"
#include "text/replace/OperatorEdits.h"
#include "text/replace/OperatorMarks.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
class LayoutMatches;
}

namespace Vorn::Pagewright::Engine::TextReplacer {

class RunContext {
public:
    // result must outlive the run; pairs and options are copied.
    RunContext(const std::vector<FindReplacePair>& pairs, const PdfFindReplaceOptions& options,
               TextReplacerResult& result);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // Applied in list order to every text.
    const std::vector<FindReplacePair> Pairs;
    const PdfFindReplaceOptions Options;
    TextReplacerResult& Result;
    // Compiled patterns and limit warnings (into Result.Warnings), shared by
    // every stream of the run.
    MatchContext Match;
    // The options' CjkFontPath and CjkFontIndex; none without a path.
    const std::optional<CjkFontCandidate> CjkUserFont;
    // Any of ReplacementBold, ReplacementUnderline, ReplacementStrikethrough,
    // ReplacementTextColor or ReplacementHighlightColor is set.
    const bool StylingEnabled;
};

// How new text is written in a stream's fonts.
enum class TextEncoding {
    // A page's own content: with the document, a font whose code map is
    // missing has it read from its program, glyphs are added to page fonts,
    // and characters a font lacks are looked for.
    ThroughDocument,
    // A form XObject's content: through each font's own code map; nothing is
    // added or looked for, so no fallback font is used.
    OwnCodeMap,
};

// One content stream of a run.
struct DrawnCells;

class StreamContext {
public:
    static StreamContext PageContent(RunContext& run, PdfDocument& document, int32_t pageNumber, double pageWidth,
                                     const FontMap& fonts);
    // pageWidth is 0 for form XObjects (the long-text and page-margin rules
    // are then not used).
    static StreamContext OwnCodeMap(RunContext& run, int32_t pageNumber, double pageWidth, const FontMap& fonts);

    RunContext& Run;
    const TextEncoding Encoding;
    // 1-based; written into each detail.
    const int32_t PageNumber;
    const double PageWidth;
    // The fonts of the stream's resources by resource name.
    const FontMap& Fonts;
    // The /ActualText of the marked-content property lists its resources
    // name (null: none), for its layout.
    const NamedActualTexts* Named = nullptr;
    // The /ActualText sequence a form is drawn inside (null: none): all its
    // glyphs read as that text.
    const ActualTextSpan* Open = nullptr;
    // One per (operator, pair) that matched, in stream order.
    std::vector<PdfReplacementDetail> Details;
    OperatorMarkTable Marks;
    // Applied once, when the stages are done with the stream.
    OperatorEdits Edits;
    // The stream's cells as drawn (DrawnCellsOf), read when first asked for.
    std::shared_ptr<const DrawnCells> Drawn;
    // The stream as drawn before any edit (its text layout and rules), for
    // the room a changed text has; given by whoever walks the stream and
    // read when first asked for. Empty: no room is known.
    std::function<const DrawnPage&()> AsDrawn;
    // What each operator of the list walked showed before the first edit
    // (by index: the operator and its shown operand; none for operators that
    // show no text), for the cells of Drawn.
    std::vector<std::pair<const ContentOperator*, PdfObjPtr>> DrawnOperands;
    // Operators (by index in the list walked) whose text is not matched:
    // an earlier attempt at the stream found that rewriting them harms the
    // text around them, so they are left as they are.
    std::vector<bool> Frozen;
    bool IsFrozen(size_t index) const { return index < Frozen.size() && Frozen[index]; }
    // Operators (by index in the list walked) that show an occurrence
    // across a line break which the walk writes piece by piece, line by
    // line: the stages that write a match as one span leave them.
    std::vector<bool> Claimed;
    bool IsClaimed(size_t index) const { return index < Claimed.size() && Claimed[index]; }
    // The occurrences of the run's pairs in the stream as drawn, read from
    // its layout before the first change; a pair is matched only where one
    // lies. nullptr: matched wherever an operator's text holds it.
    const LayoutMatches* Found = nullptr;

    // The document with ThroughDocument, nullptr with OwnCodeMap: the form
    // in which the font layer takes the same choice.
    PdfDocument* Document() const { return document_; }
    const PdfFindReplaceOptions& Options() const { return Run.Options; }
    TextReplacerResult& Result() const { return Run.Result; }

private:
    StreamContext(RunContext& run, TextEncoding encoding, PdfDocument* document, int32_t pageNumber,
                  double pageWidth, const FontMap& fonts);
    PdfDocument* document_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
