// The operator pass: takes the glyphs that show a term (in one operator, or
// across several on a line, as text runs join them) or that stand inside an
// area out of the text operators of one parsed stream, keeping every other
// glyph where it stood (the glyph iterator's advances), and appends black
// boxes over the matches.

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/interpret/ContentState.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/redaction/GlyphRuns.h"
#include "features/redaction/RedactionEngine.h"
#include "text/match/RunGaps.h"
#include "text/match/WordGaps.h"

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
        if (s.TextLength <= 0) continue;
        if (s.TextStart < end && start < s.TextStart + s.TextLength) {
            if (!found) first = i;
            last = i;
            found = true;
        }
    }
    return found;
}

// A width correction of `move` (text space along the line, what the pen
// must still travel) as a TJ number, or null when there is none to make.
ContentOperatorPtr Move(const LineState& line, double move) {
    const double unit = line.Unit();
    if (unit == 0 || !std::isfinite(unit)) return nullptr;
    const double thousandths = -move / unit;
    if (!std::isfinite(thousandths) || Numbers::RoundHalfEven(thousandths, 3) == 0) return nullptr;
    return Shift(thousandths);
}

// How far a string shown in the state moves the pen (text space).
double AdvanceOf(const ContentState& state, const PdfStr& str) { return state.MeasureAdvance(str); }

// The operator pieces for one removed byte range of a split Tj: the
// replacement and its width correction, or the gap the removed glyphs leave
// (their full advance, spacing included).
void EmitRedactedPiece(ContentOperatorList& out, const ContentState& state, const LineState& line,
                       double removed, bool known, const std::optional<std::u16string>& replacement, bool hex) {
    if (replacement) {
        auto encoded = EncodeReplacement(line.Font, *replacement, hex);
        out.push_back(NewOp("Tj", {encoded}));
        if (known)
            if (auto move = Move(line, removed - AdvanceOf(state, *encoded))) out.push_back(move);
    } else if (known) {
        if (auto move = Move(line, removed)) out.push_back(move);
    }
}

// The removal marks of a run's slots: kept, removed, or removed where a
// replacement goes (the first slot of each match).
enum Mark : uint8_t { Kept = 0, Removed = 1, ReplacedHere = 2 };

// The slots whose characters any match overlaps.
std::vector<uint8_t> SlotsOfMatches(const ShownRun& run, const std::vector<TextMatch>& matches) {
    std::vector<uint8_t> marks(run.Slots.size(), Kept);
    for (const TextMatch& m : matches) {
        size_t first = 0, last = 0;
        if (!SlotRange(run, m.Start, m.Start + m.Length, first, last)) continue;
        for (size_t i = first; i <= last; ++i)
            if (marks[i] == Kept) marks[i] = Removed;
        marks[first] = ReplacedHere;
    }
    return marks;
}

// A Tj string split at its matches: kept pieces as Tj, removed ranges as
// gaps (or replacements).
void SplitTjAtMatches(ContentOperatorList& out, const ContentState& state, const LineState& line,
                      const ShownRun& run, const PdfStr& str, std::vector<TextMatch> matches,
                      const std::optional<std::u16string>& replacement) {
    const Bytes bytes = str.GetBytes();
    const int32_t size = static_cast<int32_t>(bytes.size());
    const bool known = line.Font && line.Font->HasWidths;
    std::stable_sort(matches.begin(), matches.end(),
                     [](const TextMatch& a, const TextMatch& b) { return a.Start < b.Start; });
    int32_t cursor = 0;
    for (const TextMatch& m : matches) {
        size_t firstSlot = 0, lastSlot = 0;
        if (!SlotRange(run, m.Start, m.Start + m.Length, firstSlot, lastSlot)) continue;
        int32_t first = std::max(run.Slots[firstSlot].ByteStart, cursor);
        const int32_t end = std::max(run.Slots[lastSlot].ByteStart + run.Slots[lastSlot].ByteLength, first);
        double removed = 0;
        for (const auto& slot : run.Slots)
            if (slot.ByteStart >= first && slot.ByteStart < end) removed += slot.Advance;
        if (cursor < first)
            out.push_back(NewOp("Tj", {GlyphRuns::SliceString(bytes, cursor, first - cursor, str.IsHex)}));
        EmitRedactedPiece(out, state, line, removed, known, replacement, str.IsHex);
        cursor = end;
    }
    if (cursor < size)
        out.push_back(NewOp("Tj", {GlyphRuns::SliceString(bytes, cursor, size - cursor, str.IsHex)}));
}

// One TJ holding the run's items with the glyphs of removed slots taken
// out: each string keeps its kerning numbers, and every removed stretch
// becomes a number as wide as the glyphs it held (their full advance), or
// the replacement and its correction, so the glyphs after it stay in place.
ContentOperatorPtr RebuildArray(const ContentState& state, const LineState& line, const ShownRun& run,
                                const std::vector<uint8_t>& marks, const std::optional<std::u16string>& replacement) {
    auto array = MakeObj<PdfArray>();
    const double unit = line.Unit();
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
            if (marks[slot] == Kept) {
                ++slot;
                continue;
            }
            const size_t from = static_cast<size_t>(run.Slots[slot].ByteStart);
            if (from > kept) array->Add(GlyphRuns::SliceString(bytes, kept, from - kept, str->IsHex));
            double advance = 0;
            bool known = true, replaceHere = false;
            size_t to = from;
            while (slot < run.Slots.size() && run.Slots[slot].Element == e && marks[slot] != Kept) {
                advance += run.Slots[slot].Advance;
                known = known && run.Slots[slot].KnownWidth;
                replaceHere = replaceHere || marks[slot] == ReplacedHere;
                to = static_cast<size_t>(run.Slots[slot].ByteStart + run.Slots[slot].ByteLength);
                ++slot;
            }
            double move = known ? advance : 0;
            if (replaceHere && replacement && !replacement->empty()) {
                auto encoded = EncodeReplacement(line.Font, *replacement, str->IsHex);
                array->Add(encoded);
                move = known ? move - AdvanceOf(state, *encoded) : 0;
            }
            if (unit != 0 && std::isfinite(unit)) {
                const double thousandths = Numbers::RoundHalfEven(move / unit, 3);
                if (thousandths != 0 && std::isfinite(thousandths)) {
                    auto shift = Shift(-thousandths);
                    array->Add(As<PdfArray>(shift->Operands[0])->Items[0]);
                }
            }
            kept = std::max(kept, to);
        }
        if (kept < bytes.size()) array->Add(GlyphRuns::SliceString(bytes, kept, bytes.size() - kept, str->IsHex));
    }
    return NewOp("TJ", {array});
}

// One text-showing operator met by WalkShownText, with its glyphs placed.
struct ShownOp {
    const ContentOperatorPtr& Op;
    size_t Index;
    const PdfObj& Shown;
    const ContentState& State;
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
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        state.Apply(*op, fonts);
        const PdfObjPtr* shown = IsShowOperator(op->Operator) ? ShownOperand(*op) : nullptr;
        if (!shown) {
            out.push_back(op);
            continue;
        }
        const LineState line = LineState::From(state);
        FontInfo* font = state.Graphics().Text.Font.get();
        const ShownRun run = GlyphRuns::Place(*op, state);
        if (show(ShownOp{op, i, **shown, state, line, font, run, state.Graphics().Text.RenderMode}, out))
            changed = true;
        else
            out.push_back(op);
        state.Advance(run.Advance);
    }
    return changed;
}

// Replaces the shown text in place by `blanked`, with a width correction
// when its advance changed.
void ReplaceInPlace(const ShownOp& s, const std::u16string& blanked, ContentOperatorList& out) {
    auto replaced = std::make_shared<ContentOperator>(*s.Op);
    replaced->Modified = true;
    if (s.Shown.Kind() == PdfKind::Array) {
        const auto& array = static_cast<const PdfArray&>(s.Shown);
        replaced->Operands.back() = FontDecoder::ReplaceTjArrayText(s.Font, array, blanked, false);
    } else {
        const auto& str = static_cast<const PdfStr&>(s.Shown);
        replaced->Operands.back() = EncodeReplacement(s.Font, blanked, str.IsHex);
    }
    out.push_back(replaced);
    if (!s.Font || !s.Font->HasWidths) return;
    const double before = s.State.MeasureAdvance(s.Shown);
    const double after = s.State.MeasureAdvance(*replaced->Operands.back());
    if (auto move = Move(s.Line, before - after)) out.push_back(move);
}

// ---- Terms drawn across several operators ----

// How two operators' glyphs meet, by the word-gap rules of matching; the
// next line of a paragraph reads as a gap.
enum class Joint { Touching, Gap, Break };

Joint Classify(const ShownExtent& before, const ShownExtent& after) {
    switch (TextReplacer::ClassifyJoint(before, after)) {
        case TextReplacer::Joint::Touching: return Joint::Touching;
        case TextReplacer::Joint::Gap:
        case TextReplacer::Joint::NextLine: return Joint::Gap;
        case TextReplacer::Joint::Break: break;
    }
    return Joint::Break;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; }

// What the matches that run across operators take out of each operator.
struct CrossOperatorPlan {
    // Operator index -> marks of its slots.
    std::unordered_map<size_t, std::vector<uint8_t>> Marks;
    // Operator index -> slot ranges to box.
    std::unordered_map<size_t, std::vector<std::pair<size_t, size_t>>> Boxes;
    int32_t Matches = 0;
};

// The operators' shown text joined into runs (a space where a word gap
// lies, a new run at a break), searched for the term; only matches that
// take glyphs from two operators or more are kept.
CrossOperatorPlan PlanCrossOperatorMatches(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                           const TermMatcher& matcher, bool& limitHit) {
    struct Placed {
        size_t Index;
        ShownRun Run;
        ShownExtent Extent;
    };
    std::vector<std::vector<Placed>> runs(1);
    {
        ContentState state;
        std::optional<ShownExtent> last;
        for (size_t i = 0; i < operators.size(); ++i) {
            const ContentOperatorPtr& op = operators[i];
            state.Apply(*op, fonts);
            if (!IsShowOperator(op->Operator) || !ShownOperand(*op)) continue;
            Placed p{i, GlyphRuns::Place(*op, state), {}};
            p.Extent = GlyphRuns::ExtentOf(LineState::From(state), p.Run);
            state.Advance(p.Run.Advance);
            if (p.Run.Slots.empty() || p.Run.Text.empty()) continue;
            if (last && Classify(*last, p.Extent) == Joint::Break) runs.emplace_back();
            last = p.Extent;
            runs.back().push_back(std::move(p));
        }
    }
    CrossOperatorPlan plan;
    for (const std::vector<Placed>& run : runs) {
        if (run.size() < 2) continue;
        std::u16string text;
        std::vector<int32_t> owner, offset;  // per character: placed index (-1: a word gap) and its index there
        for (size_t k = 0; k < run.size(); ++k) {
            const std::u16string& t = run[k].Run.Text;
            if (k > 0 && Classify(run[k - 1].Extent, run[k].Extent) == Joint::Gap && !text.empty() &&
                !IsSpace(text.back()) && !IsSpace(t.front())) {
                text += u' ';
                owner.push_back(-1);
                offset.push_back(0);
            }
            for (size_t c = 0; c < t.size(); ++c) {
                owner.push_back(static_cast<int32_t>(k));
                offset.push_back(static_cast<int32_t>(c));
            }
            text += t;
        }
        bool limit = false;
        const std::vector<TextMatch> matches = matcher.Find(text, limit);
        limitHit = limitHit || limit;
        for (const TextMatch& m : matches) {
            // Per operator of the run: the characters of the match it shows.
            std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> parts;
            for (int32_t c = m.Start; c < m.Start + m.Length; ++c) {
                const int32_t k = owner[static_cast<size_t>(c)];
                if (k < 0) continue;
                const int32_t at = offset[static_cast<size_t>(c)];
                if (parts.empty() || parts.back().first != k)
                    parts.push_back({k, {at, at + 1}});
                else
                    parts.back().second.second = at + 1;
            }
            if (parts.size() < 2) continue;
            ++plan.Matches;
            bool firstPart = true;
            for (const auto& [k, range] : parts) {
                const Placed& p = run[static_cast<size_t>(k)];
                size_t first = 0, last = 0;
                if (!SlotRange(p.Run, range.first, range.second, first, last)) continue;
                auto& marks = plan.Marks[p.Index];
                marks.resize(p.Run.Slots.size(), Kept);
                for (size_t i = first; i <= last; ++i)
                    if (marks[i] == Kept) marks[i] = Removed;
                if (firstPart) marks[first] = ReplacedHere;
                firstPart = false;
                plan.Boxes[p.Index].push_back({first, last});
            }
        }
    }
    return plan;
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
    auto warnLimit = [&] {
        if (limitWarned) return;
        WarningList::Add(result.Warnings, pageText + u"regex pattern '" + item.Text.value_or(u"") +
                                              u"' hit a matching limit; its matches there were not redacted.");
        limitWarned = true;
    };
    bool crossLimit = false;
    CrossOperatorPlan cross = PlanCrossOperatorMatches(operators, fonts, matcher, crossLimit);
    result.RedactionsApplied += cross.Matches;
    auto show = [&](const ShownOp& s, ContentOperatorList& out) {
        bool limitHit = false;
        const std::vector<TextMatch> matches = matcher.Find(s.Run.Text, limitHit);
        if (limitHit) warnLimit();
        const auto crossMarks = cross.Marks.find(s.Index);
        if (matches.empty() && crossMarks == cross.Marks.end()) return false;
        const bool drawBoxes = item.DrawBox && s.RenderMode != 3 && s.RenderMode != 7;
        for (const TextMatch& m : matches) {
            ++result.RedactionsApplied;
            size_t first = 0, last = 0;
            if (drawBoxes && SlotRange(s.Run, m.Start, m.Start + m.Length, first, last))
                boxes.push_back(GlyphRuns::SlotBox(s.Line, s.Run, first, last));
        }
        if (crossMarks != cross.Marks.end()) {
            if (drawBoxes)
                for (const auto& [first, last] : cross.Boxes[s.Index])
                    boxes.push_back(GlyphRuns::SlotBox(s.Line, s.Run, first, last));
            std::vector<uint8_t> marks = SlotsOfMatches(s.Run, matches);
            for (size_t i = 0; i < marks.size() && i < crossMarks->second.size(); ++i)
                marks[i] = std::max(marks[i], crossMarks->second[i]);
            AddLineMove(*s.Op, out);
            out.push_back(RebuildArray(s.State, s.Line, s.Run, marks, item.ReplaceWith));
            return true;
        }
        if (MatchesCoverText(s.Run.Text, matches)) {
            ReplaceInPlace(s, BlankMatches(s.Run.Text, matches, item.ReplaceWith), out);
            return true;
        }
        AddLineMove(*s.Op, out);
        if (s.Shown.Kind() == PdfKind::Array)
            out.push_back(RebuildArray(s.State, s.Line, s.Run, SlotsOfMatches(s.Run, matches), item.ReplaceWith));
        else
            SplitTjAtMatches(out, s.State, s.Line, s.Run, static_cast<const PdfStr&>(s.Shown), matches,
                             item.ReplaceWith);
        return true;
    };
    ContentOperatorList out;
    const bool changed = WalkShownText(operators, fonts, show, out);
    if (crossLimit) warnLimit();
    if (!changed) return false;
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
        std::vector<uint8_t> marks(s.Run.Slots.size(), Kept);
        bool any = false;
        for (size_t i = 0; i < s.Run.Slots.size(); ++i) {
            const PdfRect box = GlyphRuns::SlotBox(s.Line, s.Run, i, i);
            for (const PdfRect& area : areas) {
                if (GlyphRuns::Intersects(box, area)) {
                    marks[i] = Removed;
                    any = true;
                    break;
                }
            }
        }
        if (!any) return false;
        AddLineMove(*s.Op, out);
        out.push_back(RebuildArray(s.State, s.Line, s.Run, marks, std::nullopt));
        return true;
    };
    ContentOperatorList out;
    if (!WalkShownText(operators, fonts, show, out)) return false;
    operators = std::move(out);
    return true;
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
