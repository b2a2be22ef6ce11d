#pragma once

// Rewriting only the glyphs of a text-showing operator that a replacement
// changed. The operator's glyphs are cut at word boundaries around the
// change: the glyphs before it keep their font, codes and TJ numbers; the
// changed words are drawn anew, in the page font where it has the
// characters and in a fallback face for the others; the rest of the word's
// cell follows the new words with its own spacing (a narrower text pulls it
// left, so the gap ends up after the cell, between words; a wider one
// shrinks the cell's word gaps as far as they allow); text after a
// cell break, and the pen after the operator, are set back to where the
// original put them (Tm of the line, then a one-number TJ).
//
//   ContentOperatorList out;
//   int32_t grown = RewriteChangedGlyphs(stream, operators, i, oldText, newText, penState, walkState);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontDecoder.h"

#include "content/interpret/ContentState.h"
#include "content/layout/LayoutThresholds.h"
#include "content/stream/ContentOperator.h"
#include "core/objects/PdfStr.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Whether text shown after the operator at index starts where its pen ends
// (no positioning operator before the next text).
bool PenMattersAfter(const ContentOperatorList& operators, size_t index);

// Whether more text follows the operator at index on its line (through
// the pen or moves along the line) before any other positioning: the
// operator's last word may go on there.
bool TextGoesOnAfter(const ContentOperatorList& operators, size_t index);

namespace changed_glyphs {

// A place between two bytes of the shown operand: element of the TJ array
// (0 for a Tj string) and byte within it.
struct CutPoint {
    size_t Element = 0;
    int32_t Byte = 0;
};

// The elements from one cut point to another: strings sliced at the
// points, numbers between them kept.
std::vector<PdfObjPtr> ElementsBetween(const std::vector<PdfObjPtr>& elements, CutPoint from, CutPoint to);

// Whether the text is all white space (and not empty).
bool IsBlankText(const std::u16string& text);

// Text-space width of new words as the emission draws them: page-font runs
// at the font's widths, the missing characters at the fallback faces'.
double MeasureShown(StreamContext& stream, FontInfo* font, const std::u16string& text,
                    const std::optional<std::vector<int32_t>>& missing, const TextState& ts, double size);

// The moves around the text that goes on from the operator at index on
// its line: Into, the Td or TD that places the next text where the
// operator's pen ends (end, text space from the line origin), and the move
// that gives it back: GiveBack, the first later move on the line that does
// not join its text to the text before, or the move to the next line; or
// BackBefore, a T*, ' or " before which a move has to be inserted. Texts in
// between are joined when each move lands where the text before it ended.
struct TailMoves {
    ContentOperatorPtr Into;
    ContentOperatorPtr GiveBack;
    ContentOperatorPtr BackBefore;
};

TailMoves MovesAroundNextText(const ContentOperatorList& operators, size_t index, const FontMap& fonts,
                              FontInfoPtr font, double size, double hscale, double end, double tolerance,
                              double charSpacing, double wordSpacing);

// Moves the text that goes on by dx and gives the move back after it.
void MoveNextText(StreamContext& stream, const TailMoves& moves, double dx);

// The gaps the placed words keep (LayoutThresholds.h).
using LayoutThresholds::kMostTrackEm;
using LayoutThresholds::kShrunkGapEm;
using LayoutThresholds::kTightGapEm;

// How much of growth each word gap of a wider word's line (after it, or
// before it for what those after cannot take) takes, as a typesetter
// tightens a justified line: an equal share each, none below its
// floor (kShrunkGapEm of its em, half its width). What the gaps cannot take
// is growth minus the sum of the shares.
// floorEm below kShrunkGapEm: what the gaps cannot take at kShrunkGapEm
// they take further, down to floorEm.
// Shares amount out among the gaps in equal parts, none past its room
// (what it may still take beyond shares[k]); gaps with no room or a room
// that is not finite take nothing. Adds to shares; returns what is left.
double ShareOut(const std::vector<double>& room, std::vector<double>& shares, double amount);
std::vector<double> ShrinkGaps(const std::vector<double>& gaps, const std::vector<double>& ems, double growth,
                               double floorEm = kShrunkGapEm);

}  // namespace changed_glyphs

struct ChangedGlyphsOutcome {
    // False: declined, nothing was changed.
    bool Rewritten = false;
    // How many operators the list grew by (emitted - 1).
    int32_t Grown = 0;
    // A fallback face shows some of the new text.
    bool UsedFallbackFonts = false;
    // Declined because the new text does not fit before the next cell at
    // the floors: the warning that says so (empty otherwise).
    std::u16string Unfit;
};

// Rewrites the Tj, TJ, ' or " at index whose decoded text oldText became
// newText. pen is the state as a reader has it at the operator (its own
// state change applied, the pen where earlier text left it); state is the
// walk's state there; penAt gives the reader's state at a later operator
// (text in the next text objects a wider word pushes). With onlyLeftAligned
// it declines for a cell whose right end is its column's. Declines when the glyphs do not spell oldText, when
// the change covers every glyph, or without a font name to switch back to.
ChangedGlyphsOutcome RewriteChangedGlyphs(StreamContext& stream, const ContentOperatorList& operators,
                                          int32_t index, std::u16string_view oldText, std::u16string_view newText,
                                          const ContentState& pen, const TextGraphicsState& state,
                                          const std::function<const ContentState&(int32_t)>& penAt = {},
                                          const std::vector<FontDecoder::TjTextEdit>* edits = nullptr,
                                          bool onlyLeftAligned = false);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
