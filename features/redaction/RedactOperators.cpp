// The operator pass: takes the codes that show a term (or that stand inside
// an area) out of the text operators of one parsed stream, keeping every
// other glyph where it stood, and appends black boxes over the matches.

#include <algorithm>
#include <cmath>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/interpret/ContentState.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/redaction/GlyphRuns.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

using GlyphRuns::LineState;
using GlyphRuns::ShownRun;

ContentOperatorPtr NewOp(std::string keyword, std::vector<PdfObjPtr> operands = {}) {
    auto op = std::make_shared<ContentOperator>();
    op->Operator = std::move(keyword);
    op->Operands = std::move(operands);
    op->Modified = true;
    return op;
}

// A TJ whose only operand is [n]: moves the current point by -n/1000 em.
ContentOperatorPtr Shift(double thousandths) {
    PdfObjPtr number;
    const double rounded = Numbers::RoundHalfEven(thousandths, 3);
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15)
        number = MakeObj<PdfInt>(static_cast<int64_t>(rounded));
    else
        number = MakeObj<PdfReal>(rounded);
    return NewOp("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{number})});
}

std::shared_ptr<PdfStr> EncodeReplacement(const FontInfo* font, std::u16string_view text, bool hex) {
    if (font && font->HasToUnicode) return FontDecoder::EncodeWithCodeMap(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

bool IsShowOperator(const std::string& op) { return op == "Tj" || op == "'" || op == "\"" || op == "TJ"; }

// The shown operand of a text operator, or null.
const PdfObjPtr* ShownOperand(const ContentOperator& op) {
    if (op.Operands.empty()) return nullptr;
    const PdfObjPtr& last = op.Operands.back();
    if (op.Operator == "TJ") return Is<PdfArray>(last) ? &last : nullptr;
    return Is<PdfStr>(last) ? &last : nullptr;
}

// The moves a split ' or " made, put before its pieces.
void AddLineMove(const ContentOperator& op, ContentOperatorList& out) {
    if (op.Operator == "\"" && op.Operands.size() >= 3) {
        out.push_back(NewOp("Tw", {op.Operands[0]}));
        out.push_back(NewOp("Tc", {op.Operands[1]}));
    }
    if (op.Operator == "'" || op.Operator == "\"") out.push_back(NewOp("T*"));
}

// Slots [first, last] of the run whose characters overlap [start, end).
bool SlotRange(const ShownRun& run, int32_t start, int32_t end, size_t& first, size_t& last) {
    bool found = false;
    for (size_t i = 0; i < run.Slots.size(); ++i) {
        const auto& s = run.Slots[i];
        if (s.Span.TextLength <= 0) continue;
        if (s.TextStart < end && start < s.TextStart + s.Span.TextLength) {
            if (!found) first = i;
            last = i;
            found = true;
        }
    }
    return found;
}

// The operator pieces for one removed byte range of a split Tj: the
// replacement and its width correction, or the gap the removed codes leave.
void EmitRedactedPiece(ContentOperatorList& out, const FontInfo* font, const Bytes& bytes, int32_t start,
                       int32_t count, int32_t step, const std::optional<std::u16string>& replacement, bool hex) {
    const int32_t removed = GlyphRuns::MeasureCodes(font, bytes, start, count, step);
    if (replacement) {
        auto encoded = EncodeReplacement(font, *replacement, hex);
        out.push_back(NewOp("Tj", {encoded}));
        const int32_t added = FontDecoder::GetStringWidth(font, *encoded);
        if (removed != -1 && added != -1 && removed != added) out.push_back(Shift(added - removed));
    } else if (removed > 0) {
        out.push_back(Shift(-removed));
    }
}

// A Tj string split at its matches: kept pieces as Tj, removed ranges as
// gaps (or replacements).
void SplitTjAtMatches(ContentOperatorList& out, const FontInfo* font, const PdfStr& str, std::u16string_view text,
                      std::vector<TextMatch> matches, const std::optional<std::u16string>& replacement) {
    const Bytes bytes = str.GetBytes();
    const int32_t step = font && font->IsType0 ? 2 : 1;
    const int32_t size = static_cast<int32_t>(bytes.size());
    auto spans = GlyphRuns::BuildCodeMap(font, bytes, text);
    if (!spans || spans->empty()) {
        EmitRedactedPiece(out, font, bytes, 0, size, step, replacement, str.IsHex);
        return;
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const TextMatch& a, const TextMatch& b) { return a.Start < b.Start; });
    int32_t cursor = 0;
    for (const TextMatch& m : matches) {
        int32_t first = -1, end = -1;
        for (const auto& span : *spans) {
            if (span.TextLength <= 0) continue;
            if (span.TextStart < m.Start + m.Length && m.Start < span.TextStart + span.TextLength) {
                if (first < 0) first = span.ByteStart;
                end = span.ByteStart + span.ByteLength;
            }
        }
        if (first < 0) continue;
        first = std::max(first, cursor);
        end = std::max(end, first);
        if (cursor < first)
            out.push_back(NewOp("Tj", {GlyphRuns::SliceString(bytes, cursor, first - cursor, str.IsHex)}));
        EmitRedactedPiece(out, font, bytes, first, end - first, step, replacement, str.IsHex);
        cursor = end;
    }
    if (cursor < size)
        out.push_back(NewOp("Tj", {GlyphRuns::SliceString(bytes, cursor, size - cursor, str.IsHex)}));
}

// One TJ holding the run's items with the codes of `removed` slots taken
// out: each string keeps its kerning numbers, and every removed stretch
// becomes a number as wide as the codes it held (or the replacement and its
// correction), so the glyphs after it stay in place.
ContentOperatorPtr RebuildArray(const LineState& line, const ShownRun& run, const std::vector<bool>& removed,
                                const std::optional<std::u16string>& replacement) {
    auto array = MakeObj<PdfArray>();
    const double unit = line.FontSize * line.Scale;
    size_t slot = 0;
    for (size_t e = 0; e < run.Elements.size(); ++e) {
        auto str = As<PdfStr>(run.Elements[e]);
        if (!str) {
            if (Is<PdfInt>(run.Elements[e]) || Is<PdfReal>(run.Elements[e])) array->Add(run.Elements[e]);
            continue;
        }
        const Bytes bytes = str->GetBytes();
        size_t kept = 0;  // first byte not yet written
        while (slot < run.Slots.size() && run.Slots[slot].Element == e) {
            if (!removed[slot]) {
                ++slot;
                continue;
            }
            const size_t from = static_cast<size_t>(run.Slots[slot].Span.ByteStart);
            if (from > kept) array->Add(GlyphRuns::SliceString(bytes, kept, from - kept, str->IsHex));
            double advance = 0;
            bool known = true;
            size_t to = from;
            while (slot < run.Slots.size() && run.Slots[slot].Element == e && removed[slot]) {
                advance += run.Slots[slot].Advance;
                known = known && run.Slots[slot].Width >= 0;
                to = static_cast<size_t>(run.Slots[slot].Span.ByteStart + run.Slots[slot].Span.ByteLength);
                ++slot;
            }
            double gap = known && unit != 0 ? advance / unit * 1000 : 0;
            if (replacement && !replacement->empty()) {
                auto encoded = EncodeReplacement(line.Font, *replacement, str->IsHex);
                array->Add(encoded);
                const int32_t added = FontDecoder::GetStringWidth(line.Font, *encoded);
                gap = added >= 0 ? gap - added : 0;
            }
            if (gap != 0) {
                auto shift = Shift(-gap);
                array->Add(As<PdfArray>(shift->Operands[0])->Items[0]);
            }
            kept = std::max(kept, to);
        }
        if (kept < bytes.size()) array->Add(GlyphRuns::SliceString(bytes, kept, bytes.size() - kept, str->IsHex));
    }
    return NewOp("TJ", {array});
}

// The slots whose characters any match overlaps.
std::vector<bool> SlotsOfMatches(const ShownRun& run, const std::vector<TextMatch>& matches) {
    std::vector<bool> removed(run.Slots.size(), false);
    for (const TextMatch& m : matches) {
        size_t first = 0, last = 0;
        if (!SlotRange(run, m.Start, m.Start + m.Length, first, last)) continue;
        for (size_t i = first; i <= last; ++i) removed[i] = true;
    }
    return removed;
}

// One text-showing operator met by WalkShownText, with its glyphs placed.
struct ShownOp {
    const ContentOperatorPtr& Op;
    const PdfObj& Shown;
    const LineState& Line;
    FontInfo* Font;
    const ShownRun& Run;
    double RenderMode;
};

// Walks the operators with the content state. Every other operator is kept;
// a text-showing one is handed to `show`, which appends what takes its place
// to `out` and returns true, or returns false to keep it. The operators put
// in are not walked. The list is replaced when anything changed.
template <class Show>
bool WalkShownText(ContentOperatorList& operators, const FontDecoder::FontMap& fonts, Show&& show,
                   ContentOperatorList& out) {
    ContentState state;
    out.reserve(operators.size());
    bool changed = false;
    for (const ContentOperatorPtr& op : operators) {
        state.Apply(*op, fonts);
        const PdfObjPtr* shown = IsShowOperator(op->Operator) ? ShownOperand(*op) : nullptr;
        if (!shown) {
            out.push_back(op);
            continue;
        }
        const LineState line = LineState::From(state);
        FontInfo* font = state.Graphics().Text.Font.get();
        const ShownRun run = GlyphRuns::Place(line, font, **shown);
        state.Advance(run.Advance);
        if (show(ShownOp{op, **shown, line, font, run, state.Graphics().Text.RenderMode}, out))
            changed = true;
        else
            out.push_back(op);
    }
    return changed;
}

// Replaces the shown text in place by `blanked`, with a width correction
// when its width changed.
void ReplaceInPlace(const ShownOp& s, const std::u16string& blanked, ContentOperatorList& out) {
    auto replaced = std::make_shared<ContentOperator>(*s.Op);
    replaced->Modified = true;
    int32_t oldWidth = -1, newWidth = -1;
    if (s.Shown.Kind() == PdfKind::Array) {
        const auto& array = static_cast<const PdfArray&>(s.Shown);
        auto next = FontDecoder::ReplaceTjArrayText(s.Font, array, blanked, false);
        oldWidth = FontDecoder::GetTjArrayWidth(s.Font, array);
        newWidth = FontDecoder::GetTjArrayWidth(s.Font, *next);
        replaced->Operands.back() = next;
    } else {
        const auto& str = static_cast<const PdfStr&>(s.Shown);
        auto next = EncodeReplacement(s.Font, blanked, str.IsHex);
        oldWidth = FontDecoder::GetStringWidth(s.Font, str);
        newWidth = FontDecoder::GetStringWidth(s.Font, *next);
        replaced->Operands.back() = next;
    }
    out.push_back(replaced);
    if (oldWidth != -1 && newWidth != -1 && oldWidth != newWidth) out.push_back(Shift(newWidth - oldWidth));
}

}  // namespace

void AddBlackBox(ContentOperatorList& operators, double x, double y, double width, double height) {
    auto real = [](double v) { return MakeObj<PdfReal>(v); };
    operators.push_back(NewOp("q"));
    operators.push_back(NewOp("rg", {real(0), real(0), real(0)}));
    operators.push_back(NewOp("re", {real(Numbers::RoundHalfEven(x, 2)), real(Numbers::RoundHalfEven(y, 2)),
                                     real(Numbers::RoundHalfEven(width, 2)), real(Numbers::RoundHalfEven(height, 2))}));
    operators.push_back(NewOp("f"));
    operators.push_back(NewOp("Q"));
}

void RestoreStartState(ContentOperatorList& operators) {
    ContentState state;
    const FontDecoder::FontMap none;
    for (const ContentOperatorPtr& op : operators) state.Apply(*op, none);
    // The CTM that each open q saved is not exposed; closing them all brings
    // back the outermost state, whose CTM is what remains to be undone.
    const size_t open = state.SavedStates();
    for (size_t i = 0; i < open; ++i) {
        operators.push_back(NewOp("Q"));
        state.Apply(*operators.back(), none);
    }
    const Matrix ctm = state.Graphics().Ctm;
    if (ctm == Matrix::Identity()) return;
    const std::optional<Matrix> inverse = GlyphRuns::Invert(ctm);
    if (!inverse) return;
    const Matrix& inv = *inverse;
    auto real = [](double v) { return MakeObj<PdfReal>(v == 0 ? 0.0 : v); };
    operators.push_back(NewOp("cm", {real(inv.A), real(inv.B), real(inv.C), real(inv.D), real(inv.E), real(inv.F)}));
}

bool RedactOperators(ContentOperatorList& operators, const FontDecoder::FontMap& fonts, const PdfRedaction& item,
                     int32_t pageNumber, RedactionResult& result) {
    const std::u16string pageText = PageWarning(pageNumber);
    TermMatcher matcher(item);
    if (!matcher.Valid()) {
        WarningList::Add(result.Warnings,
                         pageText + u"invalid regex pattern '" + item.Text.value_or(u"") + u"', skipped.");
        return false;
    }
    std::vector<PdfRect> boxes;
    bool limitWarned = false;
    auto show = [&](const ShownOp& s, ContentOperatorList& out) {
        bool limitHit = false;
        const std::vector<TextMatch> matches = matcher.Find(s.Run.Text, limitHit);
        if (limitHit && !limitWarned) {
            WarningList::Add(result.Warnings, pageText + u"regex pattern '" + item.Text.value_or(u"") +
                                                  u"' hit a matching limit; its matches there were not redacted.");
            limitWarned = true;
        }
        if (matches.empty()) return false;
        const bool drawBoxes = item.DrawBox && s.RenderMode != 3 && s.RenderMode != 7;
        for (const TextMatch& m : matches) {
            ++result.RedactionsApplied;
            size_t first = 0, last = 0;
            if (drawBoxes && SlotRange(s.Run, m.Start, m.Start + m.Length, first, last))
                boxes.push_back(GlyphRuns::SlotBox(s.Line, s.Run, first, last));
        }
        if (MatchesCoverText(s.Run.Text, matches)) {
            ReplaceInPlace(s, BlankMatches(s.Run.Text, matches, item.ReplaceWith), out);
            return true;
        }
        AddLineMove(*s.Op, out);
        if (s.Shown.Kind() == PdfKind::Array)
            out.push_back(RebuildArray(s.Line, s.Run, SlotsOfMatches(s.Run, matches), item.ReplaceWith));
        else
            SplitTjAtMatches(out, s.Font, static_cast<const PdfStr&>(s.Shown), s.Run.Text, matches, item.ReplaceWith);
        return true;
    };
    ContentOperatorList out;
    if (!WalkShownText(operators, fonts, show, out)) return false;
    if (!boxes.empty()) {
        RestoreStartState(out);
        for (const PdfRect& b : boxes) AddBlackBox(out, b.X, b.Y, b.Width, b.Height);
    }
    operators = std::move(out);
    return true;
}

bool RemoveGlyphsInAreas(ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                         const std::vector<PdfRect>& areas) {
    auto show = [&](const ShownOp& s, ContentOperatorList& out) {
        std::vector<bool> removed(s.Run.Slots.size(), false);
        bool any = false;
        for (size_t i = 0; i < s.Run.Slots.size(); ++i) {
            const PdfRect box = GlyphRuns::SlotBox(s.Line, s.Run, i, i);
            for (const PdfRect& area : areas) {
                if (GlyphRuns::Intersects(box, area)) {
                    removed[i] = any = true;
                    break;
                }
            }
        }
        if (!any) return false;
        AddLineMove(*s.Op, out);
        out.push_back(RebuildArray(s.Line, s.Run, removed, std::nullopt));
        return true;
    };
    ContentOperatorList out;
    if (!WalkShownText(operators, fonts, show, out)) return false;
    operators = std::move(out);
    return true;
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
