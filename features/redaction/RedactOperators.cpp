// The operator pass: takes the glyphs that show a term (wherever the text
// layout finds it: in one operator or across several, over a line break, in
// a word hyphenated at a line end) or that stand inside an area out of the
// text operators of one parsed stream, keeping every other glyph where it
// stood (the glyph iterator's advances), and appends black boxes over the
// matches, turned with their text.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/interpret/ContentState.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/marking/MarkSupport.h"
#include "features/redaction/GlyphRuns.h"
#include "features/redaction/RedactionEngine.h"
#include "content/layout/LayoutGeometry.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/TextLayout.h"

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

// A TJ number of n thousandths (rounded to 3 places).
PdfObjPtr ShiftNumber(double thousandths) {
    const double rounded = Numbers::RoundHalfEven(thousandths, 3);
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15)
        return MakeObj<PdfInt>(static_cast<int64_t>(rounded));
    return MakeObj<PdfReal>(rounded);
}

// A TJ whose only operand is [n]: moves the current point by -n/1000 em.
ContentOperatorPtr Shift(double thousandths) {
    return NewOp("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{ShiftNumber(thousandths)})});
}

// The numbers that move the pen over removed glyphs, one per glyph and each
// its own advance (text space), so that the pen reaches the glyphs after
// them by the same sum of advances, term by term, as before: a renderer
// that adds advance after advance puts them where they stood to the bit,
// not a rounding of a merged sum apart. Glyphs too narrow to move the pen
// add none.
void AddGaps(PdfArray& array, const LineState& line, const std::vector<double>& advances) {
    const double unit = line.Unit();
    if (unit == 0 || !std::isfinite(unit)) return;
    for (double advance : advances) {
        const double thousandths = -advance / unit;
        if (!std::isfinite(thousandths) || Numbers::RoundHalfEven(thousandths, 3) == 0) continue;
        array.Add(ShiftNumber(thousandths));
    }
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
// (their full advances, spacing included, glyph by glyph).
void EmitRedactedPiece(ContentOperatorList& out, const ContentState& state, const LineState& line,
                       const std::vector<double>& removed, bool known,
                       const std::optional<std::u16string>& replacement, bool hex) {
    if (!known && !replacement) return;
    if (replacement) {
        auto encoded = EncodeReplacement(line.Font, *replacement, hex);
        out.push_back(NewOp("Tj", {encoded}));
        double width = 0;
        for (double advance : removed) width += advance;
        if (known)
            if (auto move = Move(line, width - AdvanceOf(state, *encoded))) out.push_back(move);
        return;
    }
    auto gaps = MakeObj<PdfArray>();
    AddGaps(*gaps, line, removed);
    if (!gaps->Items.empty()) out.push_back(NewOp("TJ", {gaps}));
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
        std::vector<double> removed;
        for (const auto& slot : run.Slots)
            if (slot.ByteStart >= first && slot.ByteStart < end) removed.push_back(slot.Advance);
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
            std::vector<double> advances;
            bool known = true, replaceHere = false;
            size_t to = from;
            while (slot < run.Slots.size() && run.Slots[slot].Element == e && marks[slot] != Kept) {
                advances.push_back(run.Slots[slot].Advance);
                known = known && run.Slots[slot].KnownWidth;
                replaceHere = replaceHere || marks[slot] == ReplacedHere;
                to = static_cast<size_t>(run.Slots[slot].ByteStart + run.Slots[slot].ByteLength);
                ++slot;
            }
            if (replaceHere && replacement && !replacement->empty()) {
                auto encoded = EncodeReplacement(line.Font, *replacement, str->IsHex);
                array->Add(encoded);
                double move = 0;
                for (double advance : advances) move += advance;
                move = known ? move - AdvanceOf(state, *encoded) : 0;
                if (unit != 0 && std::isfinite(unit)) {
                    const double thousandths = Numbers::RoundHalfEven(move / unit, 3);
                    if (thousandths != 0 && std::isfinite(thousandths)) array->Add(ShiftNumber(-thousandths));
                }
            } else if (known) {
                AddGaps(*array, line, advances);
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

// ---- Terms found in the text layout ----

// A glyph of one operator: its TJ element (0 for a string) and first byte.
struct GlyphKey {
    size_t Element = 0;
    int32_t ByteStart = 0;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

GlyphKey KeyOf(const LayoutGlyph& g) {
    return GlyphKey{g.Item < 0 ? size_t{0} : static_cast<size_t>(g.Item), g.ByteStart};
}

bool Visible(const LayoutGlyph& g) { return g.RenderMode != 3 && g.RenderMode != 7; }

// Whether the glyph stands for pixels of an image: the middle of its box
// lies inside one (parallelograms, any orientation) that it is not seen
// over, because it is drawn invisible (a scan's text layer) or the image is
// painted after it.
bool OverAnImage(const LayoutGlyph& g, const TextOverImages& images) {
    const double x = (g.Quad[0].X + g.Quad[1].X + g.Quad[2].X + g.Quad[3].X) / 4;
    const double y = (g.Quad[0].Y + g.Quad[1].Y + g.Quad[2].Y + g.Quad[3].Y) / 4;
    for (size_t n = 0; n < images.Images.size(); ++n) {
        const std::array<Point, 4>& q = images.Images[n];
        // Text seen over a picture drawn before it is the page's own.
        if (Visible(g) && n < images.Operators.size() && images.Operators[n] < g.OperatorIndex) continue;
        // An image drawn with no area shows nothing.
        const double area = (q[1].X - q[0].X) * (q[3].Y - q[0].Y) - (q[1].Y - q[0].Y) * (q[3].X - q[0].X);
        if (!(std::abs(area) > 1e-9)) continue;
        bool below = false, above = false;
        for (int k = 0; k < 4; ++k) {
            const Point& a = q[static_cast<size_t>(k)];
            const Point& b = q[static_cast<size_t>((k + 1) % 4)];
            const double cross = (b.X - a.X) * (y - a.Y) - (b.Y - a.Y) * (x - a.X);
            below = below || cross < 0;
            above = above || cross > 0;
        }
        if (!(below && above)) return true;
    }
    return false;
}

// A text layer's glyph boxes only approximate the pixels of the image it
// lies over: there the span's box reaches into the white space on either
// side of it along the line, half way to the next ink of the line, at most
// this much of the line's em (the full reach at the line's ends).
constexpr double kImageReachEm = 0.5;

void ReachIntoSpace(const TextLayout& layout, const GlyphSpan& span, std::array<Point, 4>& quad) {
    const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
    const Point d = line.Direction;
    auto along = [&d](const Point& p) { return p.X * d.X + p.Y * d.Y; };
    const double start = std::min(along(quad[0]), along(quad[3]));
    const double end = std::max(along(quad[1]), along(quad[2]));
    const double reach = kImageReachEm * line.Em;
    double left = reach, right = reach;
    for (size_t p = 0; p < line.Glyphs.size(); ++p) {
        const auto pos = static_cast<int32_t>(p);
        if (pos >= span.First && pos <= span.Last) continue;
        const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(line.Glyphs[p])];
        if (g.Space) continue;
        double lo = along(g.Quad[0]), hi = lo;
        for (const Point& c : g.Quad) {
            lo = std::min(lo, along(c));
            hi = std::max(hi, along(c));
        }
        if (pos < span.First) left = std::min(left, std::max(0.0, (start - hi) / 2));
        if (pos > span.Last) right = std::min(right, std::max(0.0, (lo - end) / 2));
    }
    if (!std::isfinite(left) || !std::isfinite(right)) return;
    for (size_t k : {size_t{0}, size_t{3}}) quad[k] = Point{quad[k].X - d.X * left, quad[k].Y - d.Y * left};
    for (size_t k : {size_t{1}, size_t{2}}) quad[k] = Point{quad[k].X + d.X * right, quad[k].Y + d.Y * right};
}

// Over an image the box covers its line's height: from the descent to the
// ascent of the line's largest font size, as the layout sets a glyph's box
// (a text layer may set each word at a size of its own), parted from a line
// beside it at the middle of their overlap, as the span's own box is.
void CoverLineHeight(const TextLayout& layout, const GlyphSpan& span, std::array<Point, 4>& quad) {
    using LayoutGeometry::Across;
    using LayoutGeometry::At;
    using LayoutGeometry::Dot;
    namespace T = LayoutThresholds;
    const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
    const Point d = line.Direction;
    double along0 = Dot(d, quad[0]), along1 = along0, across0 = Across(d, quad[0]), across1 = across0;
    for (const Point& c : quad) {
        along0 = std::min(along0, Dot(d, c));
        along1 = std::max(along1, Dot(d, c));
        across0 = std::min(across0, Across(d, c));
        across1 = std::max(across1, Across(d, c));
    }
    const double base = line.Across;
    const bool upPositive = across1 - base >= base - across0;
    const double up = upPositive ? T::kAscentEm : T::kDescentEm, down = upPositive ? T::kDescentEm : T::kAscentEm;
    double low = std::min(across0, base - down * line.Em), high = std::max(across1, base + up * line.Em);
    for (const LayoutLine& other : layout.Lines()) {
        if (&other == &line || other.Glyphs.empty() || Dot(other.Direction, d) < 0.999) continue;
        if (other.End <= along0 || other.Start >= along1) continue;
        // A cell of the same row, or a line of white space alone.
        if (std::abs(other.Across - base) <= 0.05 * std::max(line.Em, 1e-9)) continue;
        if (std::all_of(other.Glyphs.begin(), other.Glyphs.end(),
                        [&](int32_t id) { return layout.Glyphs()[static_cast<size_t>(id)].Space; }))
            continue;
        const double otherLow = other.Across - down * other.Em, otherHigh = other.Across + up * other.Em;
        if (other.Across < base && otherHigh > low)
            low = std::max(low, std::min((low + otherHigh) / 2, across0));
        else if (other.Across > base && otherLow < high)
            high = std::min(high, std::max((high + otherLow) / 2, across1));
    }
    if (!std::isfinite(low) || !std::isfinite(high)) return;
    quad = {At(d, along0, low), At(d, along1, low), At(d, along1, high), At(d, along0, high)};
}

// Marked-content sequences every glyph of which is taken out lose their
// /ActualText: it stands for text no longer drawn, and a reader following it
// would read the term there still (a word drawn as small capitals with one
// sequence a letter, say). The property list written in the operator loses
// that entry; a sequence opened outside the stream, or through a named list
// of the resources (shared with other uses), is left to the strings pass.
std::vector<const ContentOperator*> EmptiedOpeners(const ContentOperatorList& operators, const TextLayout& layout,
                                                   const std::vector<bool>& taken, const NamedActualTexts* named,
                                                   const ActualTextSpan* open) {
    // Per sequence: whether all its glyphs go, and its first glyph's operator.
    std::unordered_map<int64_t, std::pair<bool, int32_t>> spans;
    for (size_t i = 0; i < layout.Glyphs().size(); ++i) {
        const LayoutGlyph& g = layout.Glyphs()[i];
        // White space the layout reads between glyphs draws nothing.
        if (g.ActualTextSpan == 0 || (g.OperatorIndex < 0 && g.Space)) continue;
        auto [it, added] = spans.try_emplace(g.ActualTextSpan, true, g.OperatorIndex);
        if (g.OperatorIndex < 0 || !taken[i]) it->second.first = false;
        if (g.OperatorIndex >= 0 && (it->second.second < 0 || g.OperatorIndex < it->second.second))
            it->second.second = g.OperatorIndex;
    }
    std::vector<int32_t> emptied;
    for (const auto& [span, entry] : spans)
        if (entry.first && entry.second >= 0) emptied.push_back(entry.second);
    std::vector<const ContentOperator*> openers;
    if (emptied.empty()) return openers;
    std::sort(emptied.begin(), emptied.end());
    // The operator that opened the sequence each operator is shown in.
    ContentState state;
    state.UseNamedActualTexts(named);
    if (open) state.ContinueActualText(*open);
    const FontDecoder::FontMap none;
    // A sequence that draws a form holds glyphs this layout does not see
    // (the form pass redacts those): it keeps its text.
    std::vector<const ContentOperator*> drawsForms;
    const ContentOperator* opener = nullptr;
    for (size_t i = 0; i < operators.size(); ++i) {
        const bool was = state.ActualText() != nullptr;
        state.Apply(*operators[i], none);
        if (!was && state.ActualText()) opener = operators[i].get();
        if (opener && state.ActualText() && operators[i]->Operator == "Do") drawsForms.push_back(opener);
        if (std::binary_search(emptied.begin(), emptied.end(), static_cast<int32_t>(i)) && state.ActualText() &&
            opener && opener->Operator == "BDC" && opener->Operands.size() >= 2 &&
            std::find(openers.begin(), openers.end(), opener) == openers.end())
            openers.push_back(opener);
        if (!state.ActualText()) opener = nullptr;
    }
    std::erase_if(openers, [&](const ContentOperator* op) {
        return std::find(drawsForms.begin(), drawsForms.end(), op) != drawsForms.end();
    });
    return openers;
}

// The operators of a stream rewritten from one whose openers are given, with
// those openers' /ActualText taken out of their property lists.
void DropActualTexts(ContentOperatorList& operators, const std::vector<const ContentOperator*>& openers) {
    if (openers.empty()) return;
    for (ContentOperatorPtr& op : operators) {
        if (!op || std::find(openers.begin(), openers.end(), op.get()) == openers.end()) continue;
        const auto properties = As<PdfDict>(op->Operands[1]);
        if (!properties || !properties->ContainsKey("ActualText")) continue;
        auto kept = std::make_shared<PdfDict>(*properties);
        kept->Remove("ActualText");
        op = kept->Count() == 0 ? NewOp("BMC", {op->Operands[0]}) : NewOp("BDC", {op->Operands[0], kept});
    }
}

// What the matches take out of each operator of the stream.
struct LayoutPlan {
    struct Operator {
        // Matches all of whose glyphs this operator shows: their glyphs.
        std::vector<std::vector<GlyphKey>> Own;
        // Glyphs of matches shown by several operators, and whether a
        // replacement goes at the glyph (the first of such a match).
        std::vector<std::pair<GlyphKey, uint8_t>> Shared;
    };
    std::unordered_map<size_t, Operator> Operators;
    // The boxes to draw over the matches, one per line a match lies on:
    // lower left, lower right, upper right, upper left.
    std::vector<std::array<Point, 4>> Boxes;
    // The boxes of the matches that lie over an image the stream draws.
    std::vector<std::array<Point, 4>> ImageBoxes;
    int32_t Matches = 0;
    // Openers of marked content whose glyphs all go.
    std::vector<const ContentOperator*> Emptied;
};

// The strings as the stream stores them, each operator's on its own: its
// glyphs' own texts in the order shown, and, where one-byte codes do not
// decode to their bytes read as Latin-1, that reading too: what a reader of
// the file's strings reads. Letters spaced so widely that the layout reads
// them as words of one letter (a heading tracked by Tc or by TJ numbers)
// read whole there, as they do to a reader who reads the heading as a word;
// so do the bytes of a string whose font draws other letters than they
// spell. A match must lie within one block: a string spread over cells or
// columns (a Tc that carries its last letter into the next cell) spells no
// term a reader reads. The copies drawn over a match's glyphs go with them.
// Each match is handed to record with its glyph ids and the spans of lines
// they lie on (as a match found again, counted only when it takes glyphs no
// match took).
template <class Record>
void SearchStoredStrings(const TextLayout& layout, const TermMatcher& matcher, bool& limitHit,
                         std::vector<int32_t>& ids, Record& record) {
    const std::vector<LayoutGlyph>& glyphs = layout.Glyphs();
    // (glyph, a copy drawn over it), by glyph.
    std::vector<std::pair<int32_t, int32_t>> copies;
    for (size_t g = 0; g < glyphs.size(); ++g)
        if (glyphs[g].DuplicateOf >= 0) copies.emplace_back(glyphs[g].DuplicateOf, static_cast<int32_t>(g));
    std::sort(copies.begin(), copies.end());
    std::u16string text;
    std::vector<int32_t> units;
    std::vector<GlyphSpan> spans;
    for (size_t from = 0; from < glyphs.size();) {
        if (glyphs[from].OperatorIndex < 0) {
            ++from;
            continue;
        }
        // An operator's glyphs come one after another (white space the
        // layout reads between them aside).
        size_t to = from + 1;
        while (to < glyphs.size() &&
               (glyphs[to].OperatorIndex < 0 || (glyphs[to].OperatorIndex == glyphs[from].OperatorIndex &&
                                                 glyphs[to].Operator == glyphs[from].Operator)))
            ++to;
        for (int reading = 0; reading < 2; ++reading) {
            text.clear();
            units.clear();
            bool differs = false, oneByte = true;
            for (size_t i = from; i < to && oneByte; ++i) {
                const LayoutGlyph& g = glyphs[i];
                if (g.OperatorIndex < 0 || g.DuplicateOf >= 0) continue;
                const std::u16string_view own = layout.DrawnTextOf(g);
                if (reading == 0) {
                    text.append(own);
                    units.insert(units.end(), own.size(), static_cast<int32_t>(i));
                    continue;
                }
                if (g.ByteLength != 1) {
                    oneByte = false;
                    break;
                }
                const char16_t byte = static_cast<char16_t>(g.Code & 0xFF);
                differs = differs || own.size() != 1 || own[0] != byte;
                text.push_back(byte);
                units.push_back(static_cast<int32_t>(i));
            }
            if (text.empty() || (reading == 1 && (!oneByte || !differs))) continue;
            bool limit = false;
            const std::vector<TextMatch> matches = matcher.Find(text, limit);
            limitHit = limitHit || limit;
            for (const TextMatch& m : matches) {
                ids.clear();
                for (int32_t u = m.Start; u < m.Start + m.Length; ++u)
                    if (ids.empty() || ids.back() != units[static_cast<size_t>(u)]) ids.push_back(units[static_cast<size_t>(u)]);
                int32_t block = -2;
                bool oneBlock = true;
                for (const int32_t id : ids) {
                    const LayoutGlyph& g = glyphs[static_cast<size_t>(id)];
                    if (g.Space) continue;
                    const int32_t b = g.Line < 0 ? -1 : layout.Lines()[static_cast<size_t>(g.Line)].Block;
                    if (block == -2) block = b;
                    oneBlock = oneBlock && b == block && b >= 0;
                }
                if (!oneBlock) continue;
                for (size_t k = 0, own = ids.size(); k < own; ++k) {
                    auto at = std::lower_bound(copies.begin(), copies.end(), std::pair<int32_t, int32_t>(ids[k], -1));
                    for (; at != copies.end() && at->first == ids[k]; ++at) ids.push_back(at->second);
                }
                // Boxes over the stretch of each line the glyphs lie on.
                spans.clear();
                for (const int32_t id : ids) {
                    const LayoutGlyph& g = glyphs[static_cast<size_t>(id)];
                    if (g.Line < 0) continue;
                    auto at = std::find_if(spans.begin(), spans.end(), [&](const GlyphSpan& s) { return s.Line == g.Line; });
                    if (at == spans.end())
                        spans.push_back(GlyphSpan{g.Line, g.LinePos, g.LinePos});
                    else
                        *at = GlyphSpan{g.Line, std::min(at->First, g.LinePos), std::max(at->Last, g.LinePos)};
                }
                record(ids, spans, true);
            }
        }
        from = to;
    }
}

// The stream's text as a reader sees it, searched block by block: a phrase
// over a line break and a word hyphenated at a line end are found, never a
// phrase running from one cell or column into another. Every glyph of a
// match is taken out wherever it was drawn, copies drawn over it included.
// Marked content with an /ActualText is searched twice: as that text reads
// (all the glyphs of a sequence go with it) and as its glyphs draw, which
// readers that do not follow /ActualText read; a match of the second over
// glyphs the first took already is not counted again. Last, each operator's
// strings are searched as the stream stores them (SearchStoredStrings).
LayoutPlan PlanMatches(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                       const NamedActualTexts* named, const ActualTextSpan* open, const TermMatcher& matcher,
                       bool drawBoxes, const TextOverImages* images, bool& limitHit) {
    LayoutPlan plan;
    const TextLayout layout = TextLayout::OfOperators(operators, fonts, {}, named, open);
    LayoutTextOptions options;
    options.JoinHyphenated = true;
    options.LinesAsSpaces = true;
    std::vector<bool> taken(layout.Glyphs().size(), false);
    // One match: its glyphs (ids, in any order) and the spans its boxes
    // cover. A match all of whose ink a match before took is not counted
    // again (again: only a match that takes new glyphs counts).
    std::vector<const LayoutGlyph*> glyphs;
    std::vector<std::array<Point, 4>> boxes, imageBoxes;
    auto record = [&](const std::vector<int32_t>& ids, const std::vector<GlyphSpan>& spans, bool again) {
        glyphs.clear();
        boxes.clear();
        imageBoxes.clear();
        bool fresh = !again;
        for (const int32_t id : ids) {
            const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(id)];
            if (g.OperatorIndex < 0) continue;
            glyphs.push_back(&g);
            if (!g.Space && !taken[static_cast<size_t>(id)]) fresh = true;
            taken[static_cast<size_t>(id)] = true;
        }
        for (const GlyphSpan& span : spans) {
            const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
            bool visible = false, overImage = false;
            for (int32_t p = span.First; p <= span.Last; ++p) {
                const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
                if (g.OperatorIndex < 0 || g.Space) continue;
                visible = visible || Visible(g);
                overImage = overImage || (images && OverAnImage(g, *images));
            }
            // Over an image the glyphs may only stand for what its pixels
            // show (a scan's text layer): the box goes over them, seen or
            // not, and the samples under it go too.
            std::array<Point, 4> quad;
            if (overImage && layout.SpanQuad(span, quad.data())) {
                CoverLineHeight(layout, span, quad);
                ReachIntoSpace(layout, span, quad);
                imageBoxes.push_back(quad);
                if (drawBoxes) boxes.push_back(quad);
            } else if (drawBoxes && visible && layout.SpanQuad(span, quad.data())) {
                boxes.push_back(quad);
            }
        }
        if (glyphs.empty() || !fresh) return;
        plan.Boxes.insert(plan.Boxes.end(), boxes.begin(), boxes.end());
        plan.ImageBoxes.insert(plan.ImageBoxes.end(), imageBoxes.begin(), imageBoxes.end());
        ++plan.Matches;
        // In stream order: the replacement goes where the match was
        // first drawn.
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const LayoutGlyph* a, const LayoutGlyph* b) {
            if (a->OperatorIndex != b->OperatorIndex) return a->OperatorIndex < b->OperatorIndex;
            if (a->Item != b->Item) return a->Item < b->Item;
            return a->ByteStart < b->ByteStart;
        });
        const bool one = glyphs.front()->OperatorIndex == glyphs.back()->OperatorIndex;
        if (one) {
            std::vector<GlyphKey> keys;
            for (const LayoutGlyph* g : glyphs) keys.push_back(KeyOf(*g));
            plan.Operators[static_cast<size_t>(glyphs.front()->OperatorIndex)].Own.push_back(std::move(keys));
            return;
        }
        bool first = true;
        for (const LayoutGlyph* g : glyphs) {
            plan.Operators[static_cast<size_t>(g->OperatorIndex)].Shared.push_back(
                {KeyOf(*g), first ? ReplacedHere : Removed});
            first = false;
        }
    };
    std::vector<int32_t> ids;
    auto search = [&](const LayoutText& text, bool again) {
        const std::u16string_view all(text.Text);
        for (size_t from = 0; from < all.size();) {
            size_t to = from;
            while (to < all.size() && text.Blocks[to] == text.Blocks[from]) ++to;
            bool limit = false;
            const std::vector<TextMatch> matches = matcher.Find(all.substr(from, to - from), limit);
            limitHit = limitHit || limit;
            for (const TextMatch& m : matches) {
                const std::vector<GlyphSpan> spans =
                    layout.SpansOf(text, static_cast<int32_t>(from) + m.Start, m.Length);
                ids.clear();
                for (const GlyphSpan& span : spans) {
                    const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
                    for (int32_t p = span.First; p <= span.Last; ++p) ids.push_back(line.Glyphs[static_cast<size_t>(p)]);
                }
                record(ids, spans, again);
            }
            from = to;
        }
    };
    search(layout.ReadText(options), false);
    if (layout.HasActualText()) {
        options.AsDrawn = true;
        search(layout.ReadText(options), true);
    }
    SearchStoredStrings(layout, matcher, limitHit, ids, record);
    plan.Emptied = EmptiedOpeners(operators, layout, taken, named, open);
    return plan;
}

// Adds the glyphs matches over the page as drawn take out of this stream
// (found by their operators' place in the data, among the operators as
// parsed), their boxes and count.
void AddAcross(const ContentOperatorList& operators, const StreamRemovals& across, LayoutPlan& plan) {
    std::unordered_map<int32_t, size_t> bySource;
    for (size_t i = 0; i < operators.size(); ++i)
        if (operators[i] && !operators[i]->Modified && operators[i]->SourceLength > 0)
            bySource.emplace(operators[i]->SourceOffset, i);
    for (const StreamRemovals::Glyph& g : across.Glyphs) {
        const auto at = bySource.find(g.SourceOffset);
        if (at == bySource.end()) continue;
        const GlyphKey key{g.Item < 0 ? size_t{0} : static_cast<size_t>(g.Item), g.ByteStart};
        plan.Operators[at->second].Shared.push_back({key, g.ReplaceHere ? ReplacedHere : Removed});
    }
    plan.Boxes.insert(plan.Boxes.end(), across.Boxes.begin(), across.Boxes.end());
    plan.Matches += across.Matches;
}

// The slot of each glyph key of the run, in slot order.
std::vector<size_t> SlotsOf(const ShownRun& run, const std::vector<GlyphKey>& keys) {
    std::vector<size_t> slots;
    for (size_t i = 0; i < run.Slots.size(); ++i) {
        const GlyphKey key{run.Slots[i].Element, run.Slots[i].ByteStart};
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) slots.push_back(i);
    }
    return slots;
}

// A match within one operator as a stretch of its text: from its first
// glyph's characters to its last one's.
std::optional<TextMatch> MatchOf(const ShownRun& run, const std::vector<GlyphKey>& keys) {
    const std::vector<size_t> slots = SlotsOf(run, keys);
    int32_t start = -1, end = -1;
    for (size_t i : slots) {
        const auto& slot = run.Slots[i];
        if (slot.TextLength <= 0) continue;
        if (start < 0) start = slot.TextStart;
        start = std::min(start, slot.TextStart);
        end = std::max(end, slot.TextStart + slot.TextLength);
    }
    if (start < 0) return std::nullopt;
    return TextMatch{start, end - start};
}

// Whether a box is a rectangle along the page's axes.
bool AxisAligned(const std::array<Point, 4>& q) {
    constexpr double kTolerance = 1e-6;
    return (std::abs(q[0].Y - q[1].Y) < kTolerance && std::abs(q[1].X - q[2].X) < kTolerance) ||
           (std::abs(q[0].X - q[1].X) < kTolerance && std::abs(q[1].Y - q[2].Y) < kTolerance);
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

void AddBlackQuad(ContentOperatorList& operators, const Point quad[4]) {
    auto real = [](double v) { return MakeObj<PdfReal>(Numbers::RoundHalfEven(v, 2)); };
    operators.push_back(NewOp("q"));
    operators.push_back(NewOp("rg", {real(0), real(0), real(0)}));
    operators.push_back(NewOp("m", {real(quad[0].X), real(quad[0].Y)}));
    for (int k = 1; k < 4; ++k) operators.push_back(NewOp("l", {real(quad[k].X), real(quad[k].Y)}));
    operators.push_back(NewOp("h"));
    operators.push_back(NewOp("f"));
    operators.push_back(NewOp("Q"));
}

bool EnclosedForAppend(const ContentOperatorList& operators) {
    return !operators.empty() && operators.front() && operators.front()->Operator == "q" &&
           operators.front()->Modified && operators.front()->SourceLength == 0;
}

void EncloseForAppend(ContentOperatorList& operators) {
    if (EnclosedForAppend(operators)) return;
    const MarkSupport::OpenStates open = MarkSupport::CountOpenStates(operators);
    for (const std::string& op : MarkSupport::ClosingOperators(open)) operators.push_back(NewOp(op));
    operators.insert(operators.begin(), static_cast<size_t>(open.Stray + 1), nullptr);
    for (int64_t i = 0; i <= open.Stray; ++i) operators[static_cast<size_t>(i)] = NewOp("q");
}

bool RedactOperators(ContentOperatorList& operators, const FontDecoder::FontMap& fonts, const PdfRedaction& item,
                     int32_t pageNumber, RedactionResult& result, const NamedActualTexts* named,
                     const ActualTextSpan* open, const StreamRemovals* across, TextOverImages* images) {
    const std::u16string pageText = PageWarning(pageNumber);
    TermMatcher matcher(item);
    if (!matcher.Valid()) {
        WarningList::Add(result.Warnings,
                         pageText + u"invalid regex pattern '" + item.Text.value_or(u"") + u"', skipped.");
        return false;
    }
    bool limitHit = false;
    const TextOverImages* drawn = images && !images->Images.empty() ? images : nullptr;
    LayoutPlan plan = PlanMatches(operators, fonts, named, open, matcher, item.DrawBox, drawn, limitHit);
    if (across) AddAcross(operators, *across, plan);
    if (limitHit)
        WarningList::Add(result.Warnings, pageText + u"regex pattern '" + item.Text.value_or(u"") +
                                              u"' hit a matching limit; its matches there were not redacted.");
    result.RedactionsApplied += plan.Matches;
    if (plan.Operators.empty()) return false;
    auto show = [&](const ShownOp& s, ContentOperatorList& out) {
        const auto found = plan.Operators.find(s.Index);
        if (found == plan.Operators.end()) return false;
        std::vector<TextMatch> matches;
        for (const std::vector<GlyphKey>& keys : found->second.Own)
            if (auto m = MatchOf(s.Run, keys)) matches.push_back(*m);
        if (!found->second.Shared.empty()) {
            // Shared by several operators: the glyphs of all its matches
            // taken out of one array.
            std::vector<uint8_t> marks = SlotsOfMatches(s.Run, matches);
            for (size_t i = 0; i < s.Run.Slots.size(); ++i) {
                const GlyphKey key{s.Run.Slots[i].Element, s.Run.Slots[i].ByteStart};
                for (const auto& [k, mark] : found->second.Shared)
                    if (k == key) marks[i] = std::max(marks[i], mark);
            }
            AddLineMove(*s.Op, out);
            out.push_back(RebuildArray(s.State, s.Line, s.Run, marks, item.ReplaceWith));
            return true;
        }
        if (matches.empty()) return false;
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
    if (!changed) return false;
    DropActualTexts(out, plan.Emptied);
    if (images && !plan.ImageBoxes.empty()) {
        images->Boxes.insert(images->Boxes.end(), plan.ImageBoxes.begin(), plan.ImageBoxes.end());
        const std::u16string term = item.Text.value_or(u"");
        if (std::find(images->Terms.begin(), images->Terms.end(), term) == images->Terms.end())
            images->Terms.push_back(term);
    }
    if (!plan.Boxes.empty()) {
        EncloseForAppend(out);
        for (const std::array<Point, 4>& q : plan.Boxes) {
            if (AxisAligned(q)) {
                const double x0 = std::min({q[0].X, q[1].X, q[2].X, q[3].X});
                const double y0 = std::min({q[0].Y, q[1].Y, q[2].Y, q[3].Y});
                const double x1 = std::max({q[0].X, q[1].X, q[2].X, q[3].X});
                const double y1 = std::max({q[0].Y, q[1].Y, q[2].Y, q[3].Y});
                AddBlackBox(out, x0, y0, x1 - x0, y1 - y0);
            } else {
                AddBlackQuad(out, q.data());
            }
        }
    }
    operators = std::move(out);
    return true;
}

bool RemoveGlyphsInAreas(ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                         const std::vector<PdfRect>& areas) {
    const TextLayout layout = TextLayout::OfOperators(operators, fonts);
    std::unordered_map<size_t, std::vector<GlyphKey>> glyphs;
    std::vector<bool> taken(layout.Glyphs().size(), false);
    for (const LayoutGlyph& g : layout.Glyphs()) {
        if (g.OperatorIndex < 0) continue;
        const double x0 = std::min({g.Quad[0].X, g.Quad[1].X, g.Quad[2].X, g.Quad[3].X});
        const double y0 = std::min({g.Quad[0].Y, g.Quad[1].Y, g.Quad[2].Y, g.Quad[3].Y});
        const double x1 = std::max({g.Quad[0].X, g.Quad[1].X, g.Quad[2].X, g.Quad[3].X});
        const double y1 = std::max({g.Quad[0].Y, g.Quad[1].Y, g.Quad[2].Y, g.Quad[3].Y});
        const PdfRect box{x0, y0, x1 - x0, y1 - y0};
        for (const PdfRect& area : areas) {
            if (GlyphRuns::Intersects(box, area)) {
                glyphs[static_cast<size_t>(g.OperatorIndex)].push_back(KeyOf(g));
                taken[static_cast<size_t>(&g - layout.Glyphs().data())] = true;
                break;
            }
        }
    }
    if (glyphs.empty()) return false;
    auto show = [&](const ShownOp& s, ContentOperatorList& out) {
        const auto found = glyphs.find(s.Index);
        if (found == glyphs.end()) return false;
        std::vector<uint8_t> marks(s.Run.Slots.size(), Kept);
        for (size_t i : SlotsOf(s.Run, found->second)) marks[i] = Removed;
        if (std::all_of(marks.begin(), marks.end(), [](uint8_t m) { return m == Kept; })) return false;
        AddLineMove(*s.Op, out);
        out.push_back(RebuildArray(s.State, s.Line, s.Run, marks, std::nullopt));
        return true;
    };
    ContentOperatorList out;
    if (!WalkShownText(operators, fonts, show, out)) return false;
    DropActualTexts(out, EmptiedOpeners(operators, layout, taken, nullptr, nullptr));
    operators = std::move(out);
    return true;
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
