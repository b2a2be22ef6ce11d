/*
 * Shows replacement text that the page font cannot encode by cutting it into runs and switching to
 * reserved fallback fonts. ShowThroughFallbackFonts drives a whole operator: it finds the missing
 * characters, shifts the rest of the line or fits the text, has EmitWithFallbackFonts swap the
 * operator for the runs, then marks widths and styles. Fitting must come before emission, which
 * looks at the operators that fitting inserted. Encoding records the glyphs it used in the
 * TextReplacerResult; FallbackFontInfo reads them back, so it knows only what was encoded before
 * it is called.
 */
#include "text/replace/FallbackRuns.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "content/fallback/FallbackFontNames.h"
#include "content/fallback/FallbackFontProvider.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Unicode.h"
#include "core/support/Wrap.h"
#include "text/match/TextOperands.h"
#include "text/replace/FallbackMetricsFont.h"
#include "text/replace/NewOperators.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextStyling.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// A stretch of text shown in one font. A missing piece with an empty Name still waits for a
// fallback font to be chosen.
struct TextRunPiece {
    std::u16string Text;
    bool Missing = false;
    // The fallback name of a missing run.
    std::string Name;
};

// The size is written with two decimals, so 9.876 is selected as 9.88.
ContentOperatorPtr SelectFontOperator(const std::string& name, double size) {
    return NewOperator("Tf", {MakeObj<PdfName>(name), MakeObj<PdfReal>(Numbers::RoundHalfEven(size, 2))});
}

bool ShowsText(const std::string& keyword) {
    return keyword == "Tj" || keyword == "TJ" || keyword == "'" || keyword == "\"";
}

bool IsCjkName(std::string_view name) { return name.size() >= 6 && name.substr(0, 6) == "__FBUZ"; }
// The CJK prefix also begins with "__FBU", so it is excluded here; otherwise a CJK name would
// match both tests.
bool IsExtendedName(std::string_view name) {
    return name.size() >= 5 && name.substr(0, 5) == "__FBU" && !IsCjkName(name);
}

// U+200F, the right-to-left mark, counts as Hebrew, so it can begin or end a run that is reversed.
bool IsHebrew(char16_t c) { return (c >= 0x0590 && c <= 0x05FF) || c == 0x200F; }

// A letter that is not Hebrew ends a right-to-left run in ToVisualOrder; digits, spaces and
// punctuation do not.
bool IsLetterForRuns(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return Unicode::IsLetter(c);
}

bool IsRunDigit(char16_t c) {
    if (c < 0x100) return c >= u'0' && c <= u'9';
    return Unicode::IsDecimalDigit(c);
}

// Composing lets a letter and its accent, such as e and U+0301, be looked up as the one character
// é. Text that cannot be normalized goes on unchanged instead of stopping the replacement.
std::u16string NfcOrSame(std::u16string_view text) {
    try {
        return Unicode::NormalizeNfc(text);
    } catch (...) {
        return std::u16string(text);
    }
}

// The entry of key, added as value when there is none.
template <class Map, class Value>
Value& FindOrAdd(Map& map, const std::string& key, Value value) {
    // An existing entry is kept and value is dropped, so glyphs recorded by earlier calls for the
    // same font are not lost.
    if (Value* found = map.Find(key)) return *found;
    map.Set(key, std::move(value));
    return *map.Find(key);
}

void AppendHex4(std::string& out, int32_t value) { out += Numbers::FormatHex32(value, 4); }

// Cuts text wherever membership in missing changes. Indexes count UTF-16 units, and their order or
// repetition does not matter: four characters with missing {2} give runs of two, one and one, the
// middle one missing. Empty text gives no runs.
std::vector<TextRunPiece> SplitRuns(std::u16string_view text, const std::vector<int32_t>& missing) {
    std::unordered_set<int32_t> missingSet(missing.begin(), missing.end());
    std::vector<TextRunPiece> runs;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool isMissing = missingSet.count(static_cast<int32_t>(i)) > 0;
        if (runs.empty() || runs.back().Missing != isMissing) runs.push_back({std::u16string(), isMissing, std::string()});
        runs.back().Text.push_back(text[i]);
    }
    return runs;
}

// Without a document only the font's own code map can be tried, and only when it has ToUnicode. If
// neither way gives a string, the text is written as WinAnsi, so the caller has an operand to
// show.
std::shared_ptr<PdfStr> EncodeForPageFont(FontInfo* font, std::u16string_view text, bool hex, PdfDocument* doc) {
    std::shared_ptr<PdfStr> encoded;
    if (doc) {
        encoded = FontDecoder::EncodeText(font, text, hex, doc);
    } else if (font && font->HasToUnicode) {
        encoded = FontDecoder::EncodeWithCodeMap(*font, text, hex);
    }
    return encoded ? encoded : WinAnsiCodec::ToPdfStr(text, hex);
}

// The missing runs cut where the CJK font of the name has no glyph: those
// pieces are left without a name (their texts go to uncovered, for the
// caller to choose one), the others keep the CJK name.
std::vector<TextRunPiece> SplitByCjkCoverage(const std::vector<TextRunPiece>& runs, const std::string& cjkName,
                                             const std::optional<CjkFontCandidate>& cjkUserFont,
                                             std::vector<std::u16string>& uncovered) {
    // When no font resolves, covered is false for every character and all the missing text ends up
    // in uncovered.
    const std::shared_ptr<const CjkFont> font =
        CjkFontLocator::ResolveFont(FallbackFontNames::ParseCjkResourceName(cjkName), cjkUserFont);
    // Glyph 0 is the font's box for an unknown character, so finding it counts as not covered.
    auto covered = [&](char16_t c) {
        int32_t glyph = 0, width = 0;
        return font && font->Program && font->Program->TryGetGlyph(c, glyph, width) && glyph != 0;
    };
    std::vector<TextRunPiece> out;
    for (const TextRunPiece& run : runs) {
        if (!run.Missing) {
            out.push_back(run);
            continue;
        }
        // Remembering where this run's pieces begin keeps its first character from joining a piece
        // of the run before.
        const size_t start = out.size();
        for (char16_t c : run.Text) {
            const bool has = covered(c);
            // The last piece's name tells whether it was covered, so a new piece starts where
            // coverage flips. If the font lacks only the second of three characters, the result is
            // three pieces, the middle one nameless.
            if (out.size() == start || (out.back().Name == cjkName) != has)
                out.push_back({std::u16string(), true, has ? cjkName : std::string()});
            out.back().Text.push_back(c);
        }
        for (size_t i = start; i < out.size(); ++i)
            if (out[i].Name.empty()) uncovered.push_back(out[i].Text);
    }
    return out;
}

// The "Tf" that selects the font for the operator at index alone: found
// backwards before any text, BT or ET, and not followed by more text in the
// same font. Null when there is none.
ContentOperatorPtr FontSelectionForOperator(const ContentOperatorList& operators, int32_t index) {
    // The caller rewrites the operator returned here, so any other text that depends on the same
    // selection would change font with it. Both scans exist to rule that out.
    ContentOperatorPtr previous;
    for (int32_t i = index - 1; i >= 0; --i) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(i)];
        if (!op) continue;
        if (op->Operator == "Tf") {
            previous = op;
            break;
        }
        if (ShowsText(op->Operator) || op->Operator == "BT" || op->Operator == "ET") return nullptr;
    }
    if (!previous) return nullptr;
    // BT and ET do not stop this scan, because the selected font carries over from one text object
    // to the next. Only another "Tf" ends the reach of the selection.
    for (size_t i = static_cast<size_t>(index) + 1; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        if (op->Operator == "Tf") break;
        if (ShowsText(op->Operator)) return nullptr;
    }
    // The caller overwrites operand 0 with a fallback name, so a selection without a name there is
    // of no use.
    if (previous->Operands.empty() || !Is<PdfName>(previous->Operands[0])) return nullptr;
    return previous;
}

// Styles the text a fallback emission shows: a lone string in the simple
// face is cut along the changed ranges and measured in that face; anything
// else is styled whole at its Helvetica width. The number inserted.
int32_t StyleFallbackText(StreamContext& stream, const ContentOperatorPtr& op, const ContentOperatorList& emitted,
                          std::u16string_view oldText, std::u16string_view currentText, int32_t fitted, int32_t w0,
                          int32_t w2, const TextGraphicsState& state, const std::vector<TextRange>* changedRanges) {
    const TextFittingMode mode = stream.Options().TextFitting;
    const StylingState styling = StylingState::Of(state);
    const int32_t length = static_cast<int32_t>(std::min<size_t>(currentText.size(), INT32_MAX));
    TextStyling styler(stream);
    // Ranges from the caller take precedence; the old and new text are compared only when
    // normalizing gives none.
    std::optional<std::vector<TextRange>> ranges = MatchFinder::NormalizeStyledRanges(changedRanges, length);
    if (!ranges) ranges = MatchFinder::ComputeChangedRanges(oldText, currentText);
    if (ranges) {
        // The ratio scales natural widths to what is rendered after fitting: a text 600 wide
        // rendered at 540 gives 0.9. A width of zero keeps the ratio at 1 and avoids the division.
        const double ratio = w2 > 0 ? static_cast<double>(GetRenderedWidth(mode, fitted, w2, w0)) / w2 : 1;
        const int32_t styled = styler.StyleReplacedText(emitted, currentText, *ranges, styling, ratio);
        // A negative count means styling by pieces did not apply, and the text is then styled as a
        // whole below.
        if (styled >= 0) return styled;
    }
    int32_t helvetica = 0;
    for (char16_t c : currentText) helvetica = Wrap::Add32(helvetica, FallbackFontNames::GetHelveticaWidth(c));
    return styler.ApplyStyling(op, length, GetRenderedWidth(mode, fitted, helvetica, w0), styling);
}

}  // namespace

// HanSimplified is also the name given for any script not tested here, CjkScript::None included.
std::u16string MissingCjkFontWarning(CjkScript script) {
    const char16_t* name = u"HanSimplified";
    if (script == CjkScript::HanTraditional) name = u"HanTraditional";
    if (script == CjkScript::Japanese) name = u"Japanese";
    if (script == CjkScript::Korean) name = u"Korean";
    return std::u16string(u"No ") + name +
           u" font available on this system, so that replacement text will render as empty boxes. Set "
           u"PdfFindReplaceOptions.CjkFontPath to a TrueType-outline CJK font (.ttf/.ttc).";
}

// In a reversed run an opening bracket lands on the other side of its text, so it must be swapped
// for its partner to go on enclosing it. Applying this twice gives the character back.
char16_t MirrorBracket(char16_t c) {
    switch (c) {
        case u'(': return u')';
        case u')': return u'(';
        case u'<': return u'>';
        case u'>': return u'<';
        case u'[': return u']';
        case u']': return u'[';
        case u'{': return u'}';
        case u'}': return u'{';
        case u'\u00AB': return u'\u00BB';
        case u'\u00BB': return u'\u00AB';
        default: return c;
    }
}

std::u16string ReverseRunKeepingNumbers(std::u16string_view run) {
    std::u16string reversed(run.rbegin(), run.rend());
    for (char16_t& c : reversed) c = MirrorBracket(c);
    size_t i = 0;
    while (i < reversed.size()) {
        if (!IsRunDigit(reversed[i])) {
            ++i;
            continue;
        }
        size_t last = i;
        size_t j = i + 1;
        while (j < reversed.size()) {
            if (IsRunDigit(reversed[j])) {
                // last rests only on digits, while a point or comma is stepped over only if a
                // digit follows. Punctuation after a number therefore stays outside the part that
                // is turned back.
                last = j++;
            } else if ((reversed[j] == u'.' || reversed[j] == u',') && j + 1 < reversed.size() &&
                       IsRunDigit(reversed[j + 1])) {
                ++j;
            } else {
                break;
            }
        }
        std::reverse(reversed.begin() + static_cast<std::ptrdiff_t>(i),
                     reversed.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        i = last + 1;
    }
    return reversed;
}

// Puts Hebrew runs into the left-to-right order in which glyphs are drawn; the text around them
// keeps its place.
std::u16string ToVisualOrder(std::u16string_view text) {
    if (text.empty()) return std::u16string(text);
    // The work below goes one UTF-16 unit at a time, and reversing would swap the halves of a
    // surrogate pair. Text holding any surrogate is therefore returned in its original order, even
    // if it has Hebrew.
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }) ||
        std::none_of(text.begin(), text.end(), IsHebrew))
        return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!IsHebrew(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t lastHebrew = i;
        size_t j = i + 1;
        // The scan runs over spaces, digits and punctuation, but the run is cut back to its last
        // Hebrew character. With A, B and C for Hebrew letters, "x AB 12 C, y" becomes "x C 12 BA,
        // y": the comma stays where it was.
        while (j < text.size() && (IsHebrew(text[j]) || !IsLetterForRuns(text[j]))) {
            if (IsHebrew(text[j])) lastHebrew = j;
            ++j;
        }
        out += ReverseRunKeepingNumbers(text.substr(i, lastHebrew - i + 1));
        i = lastHebrew + 1;
    }
    return out;
}

// Encodes text as two-byte codes for the CJK font of cjkName and records each code's character in
// result, from which FallbackFontInfo later builds the ToUnicode map.
std::shared_ptr<PdfStr> EncodeCjkText(std::u16string_view text, std::string_view cjkName, TextReplacerResult* result,
                                      const std::optional<CjkFontCandidate>& cjkUserFont) {
    const CjkScript script = FallbackFontNames::ParseCjkResourceName(cjkName);
    const std::shared_ptr<const CjkFont> font = CjkFontLocator::ResolveFont(script, cjkUserFont);
    // Without a usable font the text falls back to WinAnsi bytes, and no usage is recorded.
    if (!font || !font->Program) return WinAnsiCodec::ToPdfStr(text, false);
    const std::u16string normal = NfcOrSame(text);
    CjkVariantUsage* usage = nullptr;
    if (result) {
        CjkVariantUsage created;
        created.Font = font;
        usage = &FindOrAdd(result->CjkUsages, std::string(cjkName), std::move(created));
    }
    std::string digits;
    digits.reserve(normal.size() * 4);
    for (char16_t c : normal) {
        int32_t glyph = 0;
        int32_t width = 0;
        int32_t code = 0;
        // The code comes from the usage record, not straight from the glyph number. A character
        // without a glyph is written as 0000, and so is every character when result is null, since
        // nothing could hold its code.
        if (font->Program->TryGetGlyph(c, glyph, width) && glyph != 0 && usage) code = usage->GetOrAddCid(c, glyph);
        AppendHex4(digits, code);
    }
    return MakeObj<PdfStr>(std::move(digits), true);
}

// The name's prefix decides the form of the string: codes from the usage record for CJK, glyph
// numbers for an extended face, WinAnsi bytes for any other. The operator must be shown with the
// font of that same name, or the codes mean something else.
std::shared_ptr<PdfStr> EncodeForFont(std::u16string_view text, std::string_view fallbackName,
                                      TextReplacerResult* result, const std::optional<CjkFontCandidate>& cjkUserFont) {
    if (IsCjkName(fallbackName)) return EncodeCjkText(text, fallbackName, result, cjkUserFont);
    if (!IsExtendedName(fallbackName)) return WinAnsiCodec::ToPdfStr(text, false);
    std::shared_ptr<const FallbackFontData> face;
    if (!FallbackFontProvider::TryGet(fallbackName, face)) face.reset();
    // Composing comes before reordering: once reversed, a combining mark would stand before its
    // letter and could no longer join it.
    const std::u16string visual = ToVisualOrder(NfcOrSame(text));
    InsertionOrderedMap<int32_t, char16_t>* usage = nullptr;
    if (result)
        usage = &FindOrAdd(result->FallbackGlyphUsage, std::string(fallbackName),
                           InsertionOrderedMap<int32_t, char16_t>());
    std::string digits;
    digits.reserve(visual.size() * 4);
    for (char16_t c : visual) {
        int32_t glyph = 0;
        int32_t width = 0;
        // A face that cannot be loaded turns every character into glyph 0 rather than failing the
        // call.
        if (!face || !face->Program || !face->Program->TryGetGlyph(c, glyph, width)) glyph = 0;
        AppendHex4(digits, glyph);
        // Glyph 0 is left out of the usage, since it stands for no particular character and must
        // not be read back as one.
        if (glyph != 0 && usage) usage->Set(glyph, c);
    }
    return MakeObj<PdfStr>(std::move(digits), true);
}

// Picks one name for all the missing runs. The first run in which a CJK script is detected
// decides; runs without one are passed over, and if none has one the choice goes to
// ChooseNonCjkFallbackName.
std::string ChooseFallbackName(const std::vector<std::u16string>& missingRuns, const FontInfo* font,
                               TextReplacerResult* result, const std::optional<CjkFontCandidate>& cjkUserFont) {
    for (const std::u16string& run : missingRuns) {
        const CjkScript script = CjkFontLocator::DetectScript(run);
        if (script == CjkScript::None) continue;
        if (CjkFontLocator::ResolveFont(script, cjkUserFont)) return FallbackFontNames::GetCjkResourceName(script);
        if (result) result->MissingCjkScripts.TryAdd(script, {});
        // The search ends at the first script without a font, even if a later run has a script
        // that does resolve. The script is noted in the result, and the text gets a non-CJK face.
        break;
    }
    return ChooseNonCjkFallbackName(missingRuns, font);
}

std::string ChooseNonCjkFallbackName(const std::vector<std::u16string>& missingRuns, const FontInfo* font) {
    const std::string simple = FallbackFontNames::GetResourceName(font);
    for (const std::u16string& run : missingRuns) {
        if (!FallbackFontNames::NeedsUnicodeFallback(run)) continue;
        const std::string candidate = FallbackFontNames::GetUnicodeResourceName(simple);
        std::shared_ptr<const FallbackFontData> face;
        if (FallbackFontProvider::TryGet(candidate, face) && face && face->Program) return candidate;
        // The candidate is derived from the simple name alone, so a later run would lead to the
        // same face and fail the same way.
        break;
    }
    return simple;
}

// Builds the operators without touching the stream's list. Page text followed by a missing run
// gives Tj, Tf (fallback), Tj, Tf (page font); text that is missing from its start begins with the
// Tf instead, which EmitWithFallbackFonts tests for.
ContentOperatorList FallbackRunOperators(StreamContext& stream, std::u16string_view newText,
                                         const std::vector<int32_t>& missing, FontInfo* font,
                                         const std::string& fontResourceName, bool hex, double fontSize) {
    TextReplacerResult& result = stream.Result();
    PdfDocument* doc = stream.Document();
    const std::optional<CjkFontCandidate>& cjkUserFont = stream.Run.CjkUserFont;

    std::vector<TextRunPiece> runs = SplitRuns(newText, missing);
    std::vector<std::u16string> missingRuns;
    for (const TextRunPiece& run : runs)
        if (run.Missing) missingRuns.push_back(run.Text);
    const std::string fallbackName = ChooseFallbackName(missingRuns, font, &result, cjkUserFont);
    for (TextRunPiece& run : runs)
        if (run.Missing) run.Name = fallbackName;
    // A CJK font shows only its own characters; the others (Latin letters,
    // spaces) go to the face they would get without the CJK text.
    if (IsCjkName(fallbackName)) {
        std::vector<std::u16string> uncovered;
        runs = SplitByCjkCoverage(runs, fallbackName, cjkUserFont, uncovered);
        if (!uncovered.empty()) {
            // One name is chosen from all the uncovered pieces together, so a single non-CJK face
            // serves them, and at most two fallback fonts appear.
            const std::string otherName = ChooseNonCjkFallbackName(uncovered, font);
            for (TextRunPiece& run : runs)
                if (run.Missing && run.Name.empty()) run.Name = otherName;
        }
    }

    // A page that already has a font of the reserved name (our own earlier
    // output) keeps it for the text it shows; the new runs get a fresh name.
    InsertionOrderedMap<std::string, std::string> resourceNames;
    // Each fallback name is resolved once, so its runs share one resource. If the page already has
    // the name and the name with 1 appended, the new runs get the name with 2.
    auto resourceOf = [&](const std::string& name) -> const std::string& {
        if (const std::string* known = resourceNames.Find(name)) return *known;
        std::string resourceName = name;
        for (int32_t n = 1; stream.Fonts.Contains(resourceName); ++n) resourceName = name + Numbers::FormatInt(n);
        resourceNames.Set(name, resourceName);
        return *resourceNames.Find(name);
    };
    // Registers the chosen name even if no piece ends up using it, as when the CJK font covers
    // none of the characters; it is then still listed in UsedFallbackFonts.
    resourceOf(fallbackName);

    ContentOperatorList emitted;
    // The resource name in force; empty: the page font.
    std::string current;
    for (const TextRunPiece& run : runs) {
        const std::string wanted = run.Missing ? resourceOf(run.Name) : std::string();
        // current starts empty, meaning the page font, so a first run in that font needs no
        // switch, nor do neighbouring runs in the same fallback font.
        if (wanted != current)
            emitted.push_back(SelectFontOperator(wanted.empty() ? fontResourceName : wanted, fontSize));
        current = wanted;
        std::shared_ptr<PdfStr> shown = run.Missing ? EncodeForFont(run.Text, run.Name, &result, cjkUserFont)
                                                    : EncodeForPageFont(font, run.Text, hex, doc);
        ContentOperatorPtr tj = NewOperator("Tj", {shown});
        // The "__FBU" prefix takes in the CJK names too. In both kinds the operand holds codes
        // rather than characters, and Hebrew is in visual order, so the mark keeps the text as it
        // was given.
        if (run.Missing && run.Name.rfind("__FBU", 0) == 0) stream.Marks.For(tj).ReplacedText = run.Text;
        emitted.push_back(std::move(tj));
    }
    // The operators that follow expect the page font, so it is selected again if the last run left
    // a fallback in force.
    if (!current.empty()) emitted.push_back(SelectFontOperator(fontResourceName, fontSize));
    // An alias is recorded only for a renamed resource; FallbackFontInfo needs it to get from the
    // name on the page back to the reserved one.
    for (const auto& [name, resourceName] : resourceNames) {
        result.UsedFallbackFonts.TryAdd(resourceName, {});
        if (resourceName != name) result.FallbackNameAliases.Set(resourceName, name);
    }
    return emitted;
}

// The font a reader sees behind a fallback resource name the rewrite put in
// (its fonts are embedded when the document is written): codes, text and
// widths as they will be embedded. nullptr for other names.
FontInfoPtr FallbackFontInfo(const std::string& resourceName, const TextReplacerResult& result) {
    // Usage is stored under the reserved name, so a numbered resource name must be turned back
    // before any lookup.
    const std::string* reserved = result.FallbackNameAliases.Find(resourceName);
    const std::string name = reserved ? *reserved : resourceName;
    if (name.rfind("__FB", 0) != 0) return nullptr;
    auto font = std::make_shared<FontInfo>();
    font->Name = resourceName;
    font->HasWidths = true;
    std::shared_ptr<const FallbackFontData> face;
    const bool found = FallbackFontProvider::TryGet(name, face) && face;
    // The longest prefix is tested first, because a "__FBUZ" name would also pass the "__FBU" test
    // below.
    if (name.rfind("__FBUZ", 0) == 0) {
        font->Subtype = "Type0";
        font->IsType0 = true;
        font->Encoding = "Identity-H";
        // No width is set per code in this branch, so the default of 1000, a full em, holds for
        // all CJK codes.
        font->DefaultWidth = 1000;
        if (const CjkVariantUsage* usage = result.CjkUsages.Find(name))
            for (const auto& [cid, c] : usage->CidToChar) font->ToUnicodeMap.Set(cid, std::u16string(1, c));
        font->HasToUnicode = true;
    } else if (name.rfind("__FBU", 0) == 0) {
        font->Subtype = "Type0";
        font->IsType0 = true;
        font->Encoding = "Identity-H";
        font->DefaultWidth = 500;
        if (const auto* usage = result.FallbackGlyphUsage.Find(name))
            for (const auto& [glyph, c] : *usage) {
                font->ToUnicodeMap.Set(glyph, std::u16string(1, c));
                int32_t width = 500;
                if (found && face->Program && glyph >= 0 &&
                    static_cast<size_t>(glyph) < face->Program->GlyphAdvances.size()) {
                    const int32_t upm = face->Program->UnitsPerEm < 1 ? 1000 : face->Program->UnitsPerEm;
                    // Scales the advance to thousandths of an em and drops the fraction: 1139 in a
                    // face of 2048 units gives 556.
                    width = static_cast<int32_t>(face->Program->GlyphAdvances[static_cast<size_t>(glyph)] * 1000.0 / upm);
                }
                font->Widths.Set(glyph, width);
            }
        font->HasToUnicode = true;
    } else {
        font->Subtype = found ? "TrueType" : "Type1";
        font->DefaultWidth = 500;
        for (int32_t code = 32; code <= 255; ++code) {
            // The face's table starts at code 32, so code 65 is read at index 33. A missing face
            // or a width of zero gives 500.
            const int32_t width = found ? face->Widths[static_cast<size_t>(code - 32)] : 0;
            font->Widths.Set(code, width > 0 ? width : 500);
        }
    }
    return font;
}

// Replaces one text operator with the runs that show its new text and returns by how many
// operators the list grows. A bad index or a null operator returns 0 and leaves emittedOut as it
// was.
int32_t EmitWithFallbackFonts(StreamContext& stream, const ContentOperatorList& operators, int32_t index,
                              std::u16string_view newText, const std::vector<int32_t>& missing, FontInfo* font,
                              const std::string& fontResourceName, bool hex, double fontSize,
                              ContentOperatorList* emittedOut) {
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[static_cast<size_t>(index)])
        return 0;
    const ContentOperatorPtr& target = operators[static_cast<size_t>(index)];
    ContentOperatorList emitted =
        FallbackRunOperators(stream, newText, missing, font, fontResourceName, hex, fontSize);

    // The selection before the operator serves it alone: it selects the
    // first fallback font, and the switches at both ends go. Not when
    // fitting set the font size right before the operator: that "Tf" would
    // select the page font again.
    const bool startsInFallback = !emitted.empty() && emitted.front()->Operator == "Tf";
    const ContentOperatorList& insertedBefore = stream.Edits.InsertedBefore(target.get());
    const bool sizeInserted = std::any_of(insertedBefore.begin(), insertedBefore.end(),
                                          [](const ContentOperatorPtr& op) { return op && op->Operator == "Tf"; });
    if (startsInFallback && !sizeInserted) {
        if (ContentOperatorPtr selection = FontSelectionForOperator(operators, index)) {
            // Only the name is exchanged, so the selection keeps its own size. The closing switch
            // can go as well, because FontSelectionForOperator has made sure that no later text
            // relies on this font; switches between runs stay.
            selection->Operands[0] = emitted.front()->Operands[0];
            selection->Modified = true;
            while (!emitted.empty() && emitted.front()->Operator == "Tf") emitted.erase(emitted.begin());
            while (!emitted.empty() && emitted.back()->Operator == "Tf") emitted.pop_back();
        }
    }

    // A TJ's numbers before its first string and after its last move the
    // pen whatever the font: they stay (TeX and groff end a word with its
    // space there).
    double lead = 0, trail = 0;
    if (const auto array = As<PdfArray>(GetStringOperand(*target))) {
        bool seenString = false;
        for (const PdfObjPtr& item : array->Items) {
            if (Is<PdfStr>(item)) {
                seenString = true;
                // Numbers before this string lay between strings; they spaced the old text and are
                // dropped. For [-250 (ab) 30 (cd) -333] lead ends as -250 and trail as -333. An
                // array without strings puts everything in lead.
                trail = 0;
            } else if (Is<PdfInt>(item) || Is<PdfReal>(item)) {
                (seenString ? trail : lead) += ToNumber(item, 0);
            }
        }
    }
    auto number = [](double n) { return NewOperator("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedReal(n, 3)})}); };
    // The operators ' and " move to the next line before they show text, while the runs use plain
    // Tj, so the move has to come first.
    ContentOperatorList replacement = LineMoveOf(*target);
    if (std::abs(lead) >= 1e-3) replacement.push_back(number(lead));
    replacement.insert(replacement.end(), emitted.begin(), emitted.end());
    if (std::abs(trail) >= 1e-3) replacement.push_back(number(trail));
    // The target itself goes, hence the minus one: five operators in its place give 4, and an
    // empty replacement gives -1.
    const int32_t grown = static_cast<int32_t>(replacement.size()) - 1;
    // The copy is taken before the list is moved into the edits. It includes the line move and the
    // number operators, not just the runs.
    if (emittedOut) *emittedOut = replacement;
    stream.Edits.Replace(target, std::move(replacement));
    return grown;
}

// Returns -1, before any edit is made, when there is no usable operator or document or when no
// character is reported missing. Otherwise it returns the number of operators added by emission,
// fitting and styling together.
int32_t ShowThroughFallbackFonts(StreamContext& stream, const ContentOperatorList& operators, int32_t index,
                                 std::u16string_view oldText, std::u16string_view currentText,
                                 const TextGraphicsState& state, const FallbackLine& line) {
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[static_cast<size_t>(index)])
        return -1;
    PdfDocument* doc = stream.Document();
    if (!doc) return -1;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    const PdfObjPtr operand = GetStringOperand(*op);
    if (!operand) return -1;
    FontInfo* font = state.Font.get();
    std::optional<std::vector<int32_t>> missing = FontDecoder::FindMissingChars(font, currentText, doc);
    if (!missing || missing->empty()) return -1;
    // The whole text goes through the runs once anything is missing.
    if (missing->size() < currentText.size()) {
        missing->clear();
        // With every index listed, SplitRuns yields a single missing run, so a word is not shown
        // half in the page font. Only the cut by CJK coverage can still divide it.
        for (size_t i = 0; i < currentText.size(); ++i) missing->push_back(static_cast<int32_t>(i));
    }

    const bool isArray = Is<PdfArray>(operand);
    // This is the width of the old operand, the base for all comparisons below. When it is zero,
    // shifting, fitting and the width marks are skipped.
    const int32_t w0 = ShownOperandWidth(font, operand);
    const TextFittingMode mode = stream.Options().TextFitting;
    const std::optional<CjkFontCandidate>& cjkUserFont = stream.Run.CjkUserFont;

    // Adaptive mode: a Tj that came out wider moves the rest of its line
    // when there is room, instead of being fitted.
    bool shifted = false;
    if (!isArray && mode == TextFittingMode::Adaptive && w0 > 0 && line.TailShift) {
        const int32_t w1 = FallbackFontNames::MeasureTextWidth(currentText, font, cjkUserFont);
        // TailShift is asked only when the text grew, and its answer decides: if it returns false,
        // the text goes on to be fitted.
        if (w0 < w1) shifted = line.TailShift(w0, w1);
    }
    int32_t fitted = 0;
    if (!shifted && mode != TextFittingMode::None && w0 > 0) {
        // A Tj is estimated at 550 per character, a TJ at its old average.
        int64_t estimate = 550 * static_cast<int64_t>(currentText.size());
        // An old text of 4 characters and width 2000 makes 6 new ones count as 3000. An empty old
        // text has no average, so the estimate equals w0 and nothing is fitted.
        if (isArray)
            estimate = oldText.empty() ? w0
                                       : static_cast<int64_t>(currentText.size()) * w0 /
                                             static_cast<int64_t>(oldText.size());
        // Fitting runs only when the estimate is wider than the old text. The sum is done in 64
        // bits and saturated on the way in, so a very long text does not overflow.
        if (w0 < estimate)
            fitted = TextFitting(stream).ApplyTextFitting(
                op, FittingTexts{w0, Numbers::SaturateToInt32(estimate), oldText, currentText},
                FittingState::InCell(state, stream, index, w0, oldText.size()), line.Preserve);
    }
    // Fitting may have set a smaller size; the switches keep it.
    double fontSize = state.FontSize;
    // A later "Tf" overwrites an earlier one here, as it does when the stream is drawn.
    for (const ContentOperatorPtr& before : stream.Edits.InsertedBefore(op.get()))
        if (before && before->Operator == "Tf" && before->Operands.size() >= 2)
            fontSize = ToNumber(before->Operands[1], fontSize);

    ContentOperatorList emitted;
    const int32_t grown = EmitWithFallbackFonts(stream, operators, index, currentText, *missing, font,
                                                state.FontName.value_or(std::string()), IsHexOperand(operand),
                                                fontSize, &emitted);

    const int32_t w2 = FallbackFontNames::MeasureTextWidth(currentText, font, cjkUserFont);
    ContentOperatorPtr firstText;
    ContentOperatorPtr lastText;
    for (const ContentOperatorPtr& e : emitted) {
        // The numbers kept from a TJ are emitted as "TJ" operators, so testing for "Tj" finds just
        // the runs that show text.
        if (e->Operator != "Tj") continue;
        if (!firstText) firstText = e;
        lastText = e;
    }
    if (firstText && w0 > 0 && w2 >= 0 && w2 != w0) {
        OperatorMarks& marks = stream.Marks.For(firstText);
        // The change is measured for the whole text but marked on its first run, with the last run
        // marked as the end; with a single run both marks fall on one operator. Going from 2000 to
        // 2600 gives a delta of 600.
        marks.WidthDelta = w2 - w0;
        marks.OriginalWidth = w0;
        stream.Marks.For(lastText).WidthChangeEnd = true;
    }
    // Only text that came out narrower gets these marks; wider text was already shifted or offered
    // to fitting above.
    if (firstText && mode == TextFittingMode::Adaptive && w0 > 0 && w2 < w0) {
        OperatorMarks& marks = stream.Marks.For(firstText);
        marks.AdaptiveOldWidth = w0;
        marks.AdaptiveNewWidth = w2;
    }

    int32_t styled = 0;
    // Styling comes last because it works on the emitted operators and needs to know whether
    // fitting changed the rendered width.
    if (stream.Run.StylingEnabled)
        styled = StyleFallbackText(stream, op, emitted, oldText, currentText, fitted, w0, w2, state,
                                   line.ChangedRanges);
    return grown + fitted + styled;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
