#pragma once

// Showing replacement text that the operator's font cannot show: the text is
// cut into runs of characters the font has and runs it lacks, and each
// missing run is drawn under a reserved fallback resource name ("__FB..."
// WinAnsi faces, "__FBU..." extended faces with glyph-id strings, "__FBUZ."
// CJK fonts with compact CIDs), with "Tf" switches to it and back. What the
// runs use is recorded in the result so that the fonts can be embedded.
//
//   int32_t grown = EmitWithFallbackFonts(stream, operators, i, text, missing, font, "F1", false, 12);
//   PdfStrPtr s = EncodeForFont(u"Ω", "__FBU", &result);    // <0xxxx>
//
// Right-to-left Hebrew is put into visual order before it is encoded for an
// extended face.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "content/fonts/FontInfo.h"
#include "content/stream/ContentOperator.h"
#include "core/objects/PdfStr.h"
#include "text/match/MatchFinder.h"
#include "text/model/TextReplacerResult.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Replaces the text-showing operator at index (through stream.Edits) by runs
// of newText: characters at the positions `missing` lists in the fallback
// font chosen for them, the others in the page font (resource name
// fontResourceName, strings hex when hex is set). When the choice is a CJK
// font, the characters it has no glyph for go to the fallback face the
// other characters would get. A "Tf" that selects the font for this
// operator alone is turned to the fallback font instead of switching around
// the text (not when a "Tf" was inserted right before the operator). Adds
// the fallback names to the result's UsedFallbackFonts and the glyphs of
// extended and CJK faces to its usage maps; a CJK script without a font
// goes to MissingCjkScripts. Returns how many operators the list grew by
// (operators emitted - 1); emittedOut, when given, receives the operators
// that replace it.
int32_t EmitWithFallbackFonts(StreamContext& stream, const ContentOperatorList& operators, int32_t index,
                              std::u16string_view newText, const std::vector<int32_t>& missing, FontInfo* font,
                              const std::string& fontResourceName, bool hex, double fontSize,
                              ContentOperatorList* emittedOut = nullptr);

// The font a reader sees behind a fallback resource name the rewrite put in
// (its fonts are embedded when the document is written): codes, text and
// widths as they will be embedded. nullptr for other names.
FontInfoPtr FallbackFontInfo(const std::string& resourceName, const TextReplacerResult& result);

// The operators that show newText as runs: characters at the positions
// `missing` lists under the fallback name chosen for them (with "Tf"
// switches, and one back to fontResourceName at the end), the others as
// strings of the page font. Records the names used in the result.
ContentOperatorList FallbackRunOperators(StreamContext& stream, std::u16string_view newText,
                                         const std::vector<int32_t>& missing, FontInfo* font,
                                         const std::string& fontResourceName, bool hex, double fontSize);

// What the rewriter of a text operator knows beyond its state.
struct FallbackLine {
    // Caps adaptive fitting as when more text follows on the line.
    bool Preserve = true;
    // Moves the rest of the line for a text widened from oldWidth to
    // newWidth when the line has room; whether it did. May be empty.
    std::function<bool(int32_t oldWidth, int32_t newWidth)> TailShift;
    // The ranges of the current text that replacements produced (styling);
    // none: computed from the old and current text.
    const std::vector<TextRange>* ChangedRanges = nullptr;
};

// The fallback path of a text operator whose new text its font cannot show
// (state is the walk's state at it): in Adaptive mode a Tj widened in the
// fallback faces first moves the rest of its line; otherwise fitting
// operators for the estimated width go around it. The whole text is then
// emitted through EmitWithFallbackFonts, the width change is recorded on
// the emitted text, and with styling on the text is styled. Returns how
// many operators the walk moves past (inserted before and after the text);
// -1, changing nothing, when the font lacks no character.
int32_t ShowThroughFallbackFonts(StreamContext& stream, const ContentOperatorList& operators, int32_t index,
                                 std::u16string_view oldText, std::u16string_view currentText,
                                 const TextGraphicsState& state, const FallbackLine& line);

// The fallback name for the missing runs of a text in the font's style: the
// CJK name of the first missing run with a CJK script that has a font, else
// the extended name when the first run needing Unicode has an extended face,
// else the simple name.
std::string ChooseFallbackName(const std::vector<std::u16string>& missingRuns, const FontInfo* font,
                               TextReplacerResult* result, const std::optional<CjkFontCandidate>& cjkUserFont);

// ChooseFallbackName without the CJK step: the extended name when the first
// run needing Unicode has an extended face, else the simple name.
std::string ChooseNonCjkFallbackName(const std::vector<std::u16string>& missingRuns, const FontInfo* font);

// The string that shows text in the named fallback font: CIDs for a CJK
// name, four-digit glyph ids (visual order) for an extended name, literal
// WinAnsi bytes for a simple or empty name. Glyph use goes to the result.
std::shared_ptr<PdfStr> EncodeForFont(std::u16string_view text, std::string_view fallbackName,
                                      TextReplacerResult* result,
                                      const std::optional<CjkFontCandidate>& cjkUserFont = std::nullopt);

// Hexadecimal compact CIDs (from 1, in order of first use per result) of
// text in the CJK font of the name; a literal WinAnsi string when no font
// is found.
std::shared_ptr<PdfStr> EncodeCjkText(std::u16string_view text, std::string_view cjkName, TextReplacerResult* result,
                                      const std::optional<CjkFontCandidate>& cjkUserFont = std::nullopt);

// Hebrew runs (U+0590..U+05FF and U+200F) reversed into visual order, with
// brackets mirrored and numbers left to right. Texts with surrogates are
// returned unchanged.
std::u16string ToVisualOrder(std::u16string_view text);

// One right-to-left run reversed, brackets mirrored, digit groups (joined by
// single '.' or ',') back in reading order.
std::u16string ReverseRunKeepingNumbers(std::u16string_view run);

// ( ) < > [ ] { } « » swapped with their partners; any other character
// returned as is.
char16_t MirrorBracket(char16_t c);

// The end-of-run warning for a script whose replacement text found no font.
std::u16string MissingCjkFontWarning(CjkScript script);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
