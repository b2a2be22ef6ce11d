// A match over several operators of one line, rewritten glyph by glyph (no
// fitting):
// only the changed words are drawn anew; every other glyph keeps its
// operator, font, codes and TJ numbers, and its place on the page unless the
// new width moves it: a wider text pushes the rest of its line segment (up
// to the next cell gap) right, its word gaps shrinking to take the growth
// and what they cannot take moving the segment; a narrower text pulls the
// segment left, so the gap goes after it, between cells (on a justified
// line its word gaps widen first, so the line keeps its right edge).
// Positions are set with "Tm [n] TJ": the line matrix in force, shifted or
// not, and the pen along it.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/GlyphIterator.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/PlacedGaps.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "core/support/WarningList.h"
#include "text/match/MatchFinder.h"
#include "text/match/RunGaps.h"
#include "text/match/TextOperands.h"
#include "text/match/WordGaps.h"
#include "text/replace/CellRoom.h"
#include "text/replace/ChangedGlyphs.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/NewOperators.h"
#include "text/replace/SpanRewrite.h"
#include "text/replace/TextFitting.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

using changed_glyphs::CutPoint;
using changed_glyphs::ElementsBetween;
using changed_glyphs::IsBlankText;
using changed_glyphs::ShrinkGaps;

// Operators looked at past the span for the rest of its line segment.
constexpr int32_t kSegmentScan = 4096;
// The gaps the placed words keep (LayoutThresholds.h).
using LayoutThresholds::kMinPullEm;
using LayoutThresholds::kPlacedAsMeasured;
using LayoutThresholds::kWidenedGapEm;

// One text-showing operator the rewrite reads: its state as a reader has it
// there, its shown elements and its glyphs [From, To) of the glyph list.
struct ShownOperator {
    int32_t Index = 0;
    ContentOperatorPtr Op;
    ContentState Pen;
    std::vector<PdfObjPtr> Elements;
    size_t From = 0;
    size_t To = 0;
    double Advance = 0;
    // Font size times horizontal scale: a TJ number moves the pen by it.
    double Step = 0;
    // Page length of one text-space unit along the baseline.
    double Scale = 0;
    bool IsArray = false;
};

struct SpanGlyph {
    Glyph G;
    size_t Shown = 0;
};

double Dot(Point a, Point b) { return a.X * b.X + a.Y * b.Y; }
Point Minus(Point a, Point b) { return Point{a.X - b.X, a.Y - b.Y}; }

double PenAlong(const Matrix& line, const Matrix& text) {
    if (std::abs(line.A) >= std::abs(line.B) && line.A != 0) return (text.E - line.E) / line.A;
    if (line.B != 0) return (text.F - line.F) / line.B;
    return 0;
}

// "a b c d e f Tm [n] TJ": the operator's line matrix moved by shift (text
// space), and the pen moved pen units along it.
void AppendPlace(ContentOperatorList& out, const ShownOperator& s, double shift, double pen) {
    const Matrix m = Matrix::Multiply(Matrix::Translation(shift, 0), s.Pen.LineMatrix());
    out.push_back(NewOperator("Tm", {RoundedReal(m.A, 6), RoundedReal(m.B, 6), RoundedReal(m.C, 6),
                                     RoundedReal(m.D, 6), RoundedReal(m.E, 4), RoundedReal(m.F, 4)}));
    const double n = -pen * 1000 / s.Step;
    if (std::abs(n) >= 1e-3) out.push_back(NewOperator("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedReal(n, 3)})}));
}

// Sets the operator's shown operand to the elements: a string for Tj, an
// array for TJ.
void SetElements(const ShownOperator& s, std::vector<PdfObjPtr> elements) {
    PdfObjPtr& last = s.Op->Operands.back();
    if (s.IsArray) {
        last = MakeObj<PdfArray>(std::move(elements));
    } else {
        const auto old = As<PdfStr>(last);
        std::shared_ptr<PdfStr> shown;
        for (const PdfObjPtr& e : elements)
            if (const auto str = As<PdfStr>(e)) shown = str;
        last = shown ? PdfObjPtr(shown) : PdfObjPtr(MakeObj<PdfStr>(std::string(), old && old->IsHex));
    }
    s.Op->Modified = true;
}

ContentOperatorPtr ShowElements(std::vector<PdfObjPtr> elements) {
    return NewOperator("TJ", {MakeObj<PdfArray>(std::move(elements))});
}

// Lays out the text-showing operator at index into the lists; false when it
// is no Tj or TJ or cannot be laid out.
bool ReadShown(const ContentOperatorList& operators, int32_t index, SpanPass& pass, std::vector<ShownOperator>& ops,
               std::vector<SpanGlyph>& glyphs) {
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    if (!op) return false;
    const Keyword k = KeywordOf(*op);
    if (k != Keyword::Tj && k != Keyword::TJ && k != Keyword::Quote && k != Keyword::DoubleQuote) return false;
    const PdfObjPtr operand = GetStringOperand(*op);
    if (!operand) return false;
    ShownOperator s;
    s.Index = index;
    s.Op = op;
    s.Pen = pass.Pens.At(index);
    if (const auto array = As<PdfArray>(operand)) {
        s.Elements = array->Items;
        s.IsArray = true;
    } else {
        s.Elements.push_back(operand);
    }
    const TextState& ts = s.Pen.Graphics().Text;
    s.Step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
    if (!(std::abs(s.Step) > 1e-9)) return false;
    s.From = glyphs.size();
    const size_t at = ops.size();
    s.Advance = GlyphIterator::Layout(*op, s.Pen, index, 0, [&](const Glyph& g) { glyphs.push_back({g, at}); });
    s.To = glyphs.size();
    if (s.From < s.To) {
        const Matrix& r = glyphs[s.From].G.Rendering;
        s.Scale = std::hypot(r.A, r.B) / std::abs(s.Step);
    } else {
        const Matrix m = Matrix::Multiply(s.Pen.TextMatrix(), s.Pen.Graphics().Ctm);
        s.Scale = std::hypot(m.A, m.B);
    }
    if (!(s.Scale > 0) || !std::isfinite(s.Scale)) return false;
    ops.push_back(std::move(s));
    return true;
}

// The word gap before the changed glyph a, on its line (page units), and
// the em it is measured in: from the last inked glyph before it, in the
// span's first operator or in the run's operators before the span; none
// when a is no word's start there or the gap ends a cell.
std::optional<std::pair<double, double>> GapBeforeChange(SpanPass& pass, const ContentOperatorList& operators,
                                                         const SpanMatch& span, const std::vector<SpanGlyph>& glyphs,
                                                         size_t a, Point u) {
    const Glyph& start = glyphs[a].G;
    std::optional<Glyph> ink;
    bool blank = false;
    for (size_t g = a; g-- > 0;) {
        if (IsBlankText(glyphs[g].G.Text)) {
            blank = true;
            continue;
        }
        ink = glyphs[g].G;
        break;
    }
    // Chromium draws each glyph, word spaces too, by its own operator.
    for (int32_t p = span.First - 1; !ink && p >= 0 && p >= span.First - 3; --p) {
        std::vector<ShownOperator> ops;
        std::vector<SpanGlyph> before;
        const int32_t index = span.Run.OperatorIndices[static_cast<size_t>(p)];
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        if (!op || op->Modified || !ReadShown(operators, index, pass, ops, before)) return std::nullopt;
        for (size_t g = before.size(); g-- > 0;) {
            if (IsBlankText(before[g].G.Text)) {
                blank = true;
                continue;
            }
            ink = before[g].G;
            break;
        }
    }
    if (!ink) return std::nullopt;
    const Point d = Minus(start.Start, ink->Start);
    if (PlacedGaps::OffLine(d, u)) return std::nullopt;
    const double gap = Dot(d, u) - ink->Width;
    const double em = std::min(std::abs(start.EmSize), std::abs(ink->EmSize));
    if (!(em > 0) || gap > LayoutThresholds::kPlacedCellGapEm * em ||
        (!blank && gap < LayoutThresholds::kPlacedWordGapEm * em))
        return std::nullopt;
    return std::make_pair(gap, em);
}

// How much of room (what a narrower text leaves on a justified line) each
// word gap after it takes: an equal share each, none past kWidenedGapEm of
// its em (nor past twice its width). What the gaps cannot take is room
// minus the sum of the shares: the line ends that much short.
std::vector<double> WidenGaps(const std::vector<double>& gaps, const std::vector<double>& ems, double room) {
    std::vector<double> shares(gaps.size(), 0), cap(gaps.size(), 0);
    for (size_t k = 0; k < gaps.size(); ++k)
        cap[k] = std::max(0.0, std::min(kWidenedGapEm * std::abs(ems[k]), 2 * gaps[k]) - gaps[k]);
    changed_glyphs::ShareOut(cap, shares, room);
    return shares;
}

// Run operators looked at before the span for the rest of its line.
constexpr int32_t kLineScanBack = 1024;

// A word gap of the line before the span that a move before the operator
// starting the word closes up: Chromium draws each glyph by its own
// operator, placed by a Td from the one before, so a move there carries
// every later glyph of the line along, the span's too.
struct LineGapBefore {
    ContentOperatorPtr Op;  // null: before span glyph Glyph
    size_t Glyph = 0;
    double Gap = 0;    // page units
    double Em = 0;
    double Scale = 0;  // page length of one text-space unit
};

// Whether the operators between two of the run (exclusive) only set state
// or move along the line by Td, so that a move before the earlier one
// carries on to the later one.
bool CarriesMove(StreamContext& stream, const ContentOperatorList& operators, int32_t from, int32_t to) {
    for (int32_t j = from + 1; j < to; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        if (!stream.Edits.InsertedBefore(op.get()).empty() || !stream.Edits.InsertedAfter(op.get()).empty() ||
            stream.Edits.ReplacementOf(op.get()))
            return false;
        switch (KeywordOf(*op)) {
            case Keyword::Td:
            case Keyword::TD:
                if (op->Operands.size() < 2 || std::abs(ToNumber(op->Operands[1], 1)) > 1e-9) return false;
                break;
            case Keyword::Tm: case Keyword::BT: case Keyword::ET: case Keyword::TStar: case Keyword::Quote:
            case Keyword::DoubleQuote: case Keyword::cm: case Keyword::q: case Keyword::Q: case Keyword::Do:
            case Keyword::BI: case Keyword::Tj: case Keyword::TJ:
                return false;
            default:
                break;
        }
    }
    return true;
}

// The word gaps on the span's line before it (origin and u: the span's
// baseline) that start an operator of the run which nothing else edits,
// back to the line's start or a cell break, then those before the span's
// glyphs up to upTo (of its first operator, a TJ), in order; the gap just
// before upTo is not among them.
std::vector<LineGapBefore> GapsOnLineBefore(StreamContext& stream, SpanPass& pass, const ContentOperatorList& operators,
                                            const SpanMatch& span, Point origin, Point u,
                                            const std::vector<SpanGlyph>& spanGlyphs, size_t upTo) {
    const TextRun& run = span.Run;
    std::vector<LineGapBefore> found;
    if (span.First < 0 || static_cast<size_t>(span.First) >= run.OperatorIndices.size()) return found;
    int32_t later = run.OperatorIndices[static_cast<size_t>(span.First)];
    // A move before the span's operator would stop what is moved before it.
    const bool carries = stream.Edits.InsertedBefore(operators[static_cast<size_t>(later)].get()).empty();
    std::vector<int32_t> indices;
    for (int32_t p = span.First - 1; carries && p >= 0 && span.First - p <= kLineScanBack; --p) {
        const int32_t index = run.OperatorIndices[static_cast<size_t>(p)];
        if (index < 0 || index >= later || !CarriesMove(stream, operators, index, later)) break;
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        if (!op || op->Modified || stream.Edits.ReplacementOf(op.get()) ||
            !stream.Edits.InsertedBefore(op.get()).empty() || !stream.Edits.InsertedAfter(op.get()).empty() ||
            stream.Marks.Of(op.get()).ReplacedText)
            break;
        indices.push_back(index);
        later = index;
    }
    std::vector<ShownOperator> ops;
    std::vector<SpanGlyph> glyphs;
    for (size_t k = indices.size(); k-- > 0;)
        if (!ReadShown(operators, indices[k], pass, ops, glyphs)) {
            ops.clear(), glyphs.clear();
        }
    const size_t readGlyphs = glyphs.size();
    // The span's first operator, as one more: its glyphs before upTo.
    {
        ShownOperator first;
        first.From = glyphs.size();
        for (size_t g = 0; g < upTo && g < spanGlyphs.size(); ++g) glyphs.push_back(spanGlyphs[g]);
        first.To = glyphs.size();
        ops.push_back(std::move(first));
    }
    std::optional<Glyph> ink;
    bool blank = false;
    for (const ShownOperator& so : ops) {
        for (size_t g = so.From; g < so.To; ++g) {
            const Glyph& x = glyphs[g].G;
            const Point d = Minus(x.Start, origin);
            if (PlacedGaps::OffLine(d, u)) {
                // Another line: this one starts after it.
                found.clear(), ink.reset(), blank = false;
                continue;
            }
            if (IsBlankText(x.Text)) {
                blank = true;
                continue;
            }
            if (ink) {
                const double gap = Dot(Minus(x.Start, ink->Start), u) - ink->Width;
                const double a = std::abs(x.EmSize), b = std::abs(ink->EmSize);
                const double em = a > 0 && b > 0 ? std::min(a, b) : std::max(a, b);
                if (!(em > 0) || PlacedGaps::CellBreak(gap, em)) {
                    found.clear();
                } else if (g >= readGlyphs && (blank || PlacedGaps::WordGap(gap, em))) {
                    // Inside the span's first operator: a number before it.
                    const double scale = std::abs(x.FontSize) > 0 ? std::hypot(x.Rendering.A, x.Rendering.B) : 0;
                    found.push_back({nullptr, g - readGlyphs, gap, em, scale});
                } else if (g == so.From && (blank || PlacedGaps::WordGap(gap, em))) {
                    found.push_back({so.Op, 0, gap, em, so.Scale});
                }
            }
            ink = x;
            blank = false;
        }
    }
    return found;
}

}  // namespace

std::optional<SpanOutcome> RewriteSpanGlyphs(StreamContext& stream, const ContentOperatorList& operators,
                                             const SpanMatch& span, SpanPass& pass) {
    const PdfFindReplaceOptions& options = stream.Options();
    PdfDocument* const doc = stream.Document();
    const TextRun& run = span.Run;
    if (!doc || stream.Run.StylingEnabled) return std::nullopt;

    std::vector<ShownOperator> ops;
    std::vector<SpanGlyph> glyphs;
    for (int32_t p = span.First; p <= span.Last; ++p) {
        const int32_t index = run.OperatorIndices[static_cast<size_t>(p)];
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        // An operator another rewrite replaced, or whose text it holds, is
        // not what its operands show.
        if (!op || stream.Edits.ReplacementOf(op.get()) || stream.Marks.Of(op.get()).ReplacedText) return std::nullopt;
        if (!ReadShown(operators, index, pass, ops, glyphs)) return std::nullopt;
    }
    const size_t spanGlyphs = glyphs.size();
    if (spanGlyphs == 0) return std::nullopt;

    // One baseline.
    const Point origin = glyphs.front().G.Start;
    const Point u = glyphs.front().G.Baseline();
    auto offLine = [&](const Glyph& g) {
        const Point d = Minus(g.Start, origin);
        return PlacedGaps::OffLine(d, u);
    };
    for (size_t g = 0; g < spanGlyphs; ++g)
        if (offLine(glyphs[g].G)) return std::nullopt;

    std::u16string oldText;
    std::vector<size_t> at;
    for (const SpanGlyph& g : glyphs) {
        at.push_back(oldText.size());
        oldText += g.G.Text;
    }
    at.push_back(oldText.size());
    const size_t pre = span.Prefix.size(), suf = span.Suffix.size();
    if (oldText.size() < pre + suf || oldText.compare(0, pre, span.Prefix) != 0 ||
        oldText.compare(oldText.size() - suf, suf, span.Suffix) != 0)
        return std::nullopt;
    const std::u16string newText = span.Prefix + span.Replacement + span.Suffix;

    // The space between a glyph and the one before it, past that one's own
    // width: character spacing that letterspaces words counts as a gap.
    auto gapBefore = [&](size_t g) {
        const Glyph& x = glyphs[g - 1].G;
        return Dot(Minus(glyphs[g].G.Start, x.Start), u) - x.Width;
    };
    auto emAt = [&](size_t g) {
        const double a = std::abs(glyphs[g].G.EmSize), b = std::abs(glyphs[g - 1].G.EmSize);
        return a > 0 && b > 0 ? std::min(a, b) : std::max(a, b);
    };
    auto wordBreak = [&](size_t g) {
        if (g == 0 || g >= glyphs.size()) return true;
        return IsBlankText(glyphs[g - 1].G.Text) || IsBlankText(glyphs[g].G.Text) ||
               PlacedGaps::WordGap(gapBefore(g), emAt(g));
    };
    auto cellBreak = [&](size_t g) {
        const double gap = gapBefore(g), em = emAt(g);
        return offLine(glyphs[g].G) || PlacedGaps::CellBreak(gap, em);
    };

    // The changed glyphs [a, b), widened to whole words.
    const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, newText);
    const size_t p = static_cast<size_t>(std::max(affixes.Prefix, 0));
    const size_t s = static_cast<size_t>(std::max(affixes.Suffix, 0));
    const size_t n = spanGlyphs;
    size_t a = 0;
    while (a < n && at[a + 1] <= p) ++a;
    size_t b = n;
    while (b > a && at[b - 1] >= oldText.size() - s) --b;
    while (a > 0 && !wordBreak(a)) --a;
    while (b < n && !wordBreak(b)) ++b;
    // Text inserted between two glyphs is drawn with the word it touches:
    // the one before it unless it starts with a blank, else the one after
    // it unless it ends with one ("own" -> "town" draws "town" anew).
    if (a == b && p + s <= newText.size() && newText.size() > oldText.size()) {
        const std::u16string_view inserted = std::u16string_view(newText).substr(p, newText.size() - p - s);
        const bool inkBefore = a > 0 && !IsBlankText(glyphs[a - 1].G.Text);
        const bool inkAfter = a < n && !IsBlankText(glyphs[a].G.Text);
        if (inkBefore && !Unicode::IsWhiteSpace(inserted.front())) {
            --a;
            while (a > 0 && !wordBreak(a)) --a;
        } else if (inkAfter && !Unicode::IsWhiteSpace(inserted.back())) {
            ++b;
            while (b < n && !wordBreak(b)) ++b;
        }
    }
    if (a >= b) return std::nullopt;
    // A ' or " moves to its line itself: nothing can be placed before it.
    // It may only start the span with glyphs kept before the change, which
    // keep it as it is but for its string.
    for (size_t o = 0; o < ops.size(); ++o) {
        const Keyword k = KeywordOf(*ops[o].Op);
        if ((k == Keyword::Quote || k == Keyword::DoubleQuote) && (o > 0 || a <= ops[o].From)) return std::nullopt;
    }
    const size_t keptBefore = at[a];
    const size_t keptAfter = oldText.size() - at[b];
    if (keptBefore + keptAfter > newText.size()) return std::nullopt;
    const std::u16string middle = newText.substr(keptBefore, newText.size() - keptBefore - keptAfter);

    const ShownOperator home = ops[glyphs[a].Shown];
    const TextGraphicsState& state = pass.States.At(home.Index);
    if (!state.FontName) return std::nullopt;
    FontInfo* font = state.Font.get();
    const std::string fontName = *state.FontName;
    const double size = state.FontSize;
    const bool hex = IsHexOperand(GetStringOperand(*home.Op));
    std::optional<std::vector<int32_t>> missing;
    if (!middle.empty()) missing = FontDecoder::FindMissingChars(font, middle, doc);

    // The new words take the character spacing of the operator that held
    // most of the old ones (groff letterspaces a word's last piece).
    TextState ts = home.Pen.Graphics().Text;
    const double homeSpacing = ts.CharSpacing;
    {
        std::vector<size_t> count(ops.size(), 0);
        for (size_t g = a; g < b; ++g) ++count[glyphs[g].Shown];
        const size_t most = static_cast<size_t>(std::max_element(count.begin(), count.end()) - count.begin());
        ts.CharSpacing = ops[most].Pen.Graphics().Text.CharSpacing;
    }
    // Widths along the baseline, in page units, from the first glyph's start
    // to the last one's ink: the spacing after the last glyph belongs to the
    // gap after the words, and the old glyphs may carry another operator's
    // (groff letterspaces a word's last piece so that its Tc draws the word
    // gap), which the new words, drawn at their own spacing, do not.
    const double newText_ = changed_glyphs::MeasureShown(stream, font, middle, missing, ts, size);
    double oldWidth = Dot(Minus(glyphs[b - 1].G.End, glyphs[a].G.Start), u);
    const double placedWidth = oldWidth;
    double newWidth = newText_ * home.Scale;
    if (!middle.empty()) {
        const Glyph& last = glyphs[b - 1].G;
        oldWidth = Dot(Minus(last.Start, glyphs[a].G.Start), u) + last.Width;
        const double trailing = (ts.CharSpacing + ts.WordSpacing * CountBlanks(std::u16string_view(middle).substr(middle.size() - 1))) *
                                ts.HorizontalScaling / 100;
        newWidth = (newText_ - trailing) * home.Scale;
    }
    // PreserveWidth draws the new words at a scale of their own that gives
    // them the old words' width as far as the scale floor allows, then at a
    // smaller size as far as the size limit allows; the rest of the line
    // then moves as without fitting, by what is left. Only where the old
    // words stood as their font measures them: a producer that placed its
    // glyphs apart from their widths (letter by letter) gives no width to
    // scale to.
    double squeeze = 1, shrink = 1;
    bool asMeasured = false;
    const double full = newWidth;
    if (options.TextFitting == TextFittingMode::PreserveWidth && full > 0 && oldWidth > 0) {
        const std::u16string oldWords = oldText.substr(at[a], at[b] - at[a]);
        const std::optional<std::vector<int32_t>> oldMissing = FontDecoder::FindMissingChars(font, oldWords, doc);
        const double measured = changed_glyphs::MeasureShown(stream, font, oldWords, oldMissing, ts, size) * home.Scale;
        asMeasured = std::abs(measured - placedWidth) <= kPlacedAsMeasured * placedWidth;
        if (asMeasured) {
            squeeze =
                TextFitting::ChangedWordsScale(options.TextFitting, options.MinHorizontalScale, ts.HorizontalScaling,
                                               oldWidth, full);
            const double wanted = oldWidth / full / squeeze;
            double reduction = std::max(options.MaxFontSizeReduction, 0.0);
            if (home.Scale > 1) reduction /= home.Scale;
            const double smallest = std::abs(size) > reduction ? (std::abs(size) - reduction) / std::abs(size) : 0;
            if (1 - wanted > TextFitting::kLeastScaleChange) shrink = std::max(wanted, smallest);
        }
    }
    const double growth = full * squeeze * shrink - oldWidth;
    if (!std::isfinite(growth)) return std::nullopt;
    // A text wider by no more than a pull takes it from the word gap after
    // it when that stays a word gap.
    const double pullEm = kMinPullEm * std::abs(glyphs[a].G.EmSize);
    const bool intoGap = growth > 0 && growth <= pullEm && b > 0 && b < n && wordBreak(b) &&
                         PlacedGaps::WordGap(gapBefore(b) - growth, emAt(b));
    const bool movesRest = (growth > 1e-3 && !intoGap) || growth < -pullEm;
    // A fitting mode that does not fit the new words here (Adaptive and
    // FitToPage fit the whole text), or words placed apart from their
    // widths, leave a text of another width to the whole-text rewrite; one
    // that moves nothing after it (as wide as the old: digits for digits)
    // needs no fitting in any mode.
    if (options.TextFitting != TextFittingMode::None && (!asMeasured || (squeeze == 1 && shrink == 1)) && movesRest)
        return std::nullopt;
    // The rest of the word follows the new end; a wider text pushes the
    // rest of its line segment right too, up to the next cell gap. Both may
    // go on in the operators after the span.
    size_t c = b;
    if (movesRest) {
        int32_t j = ops.back().Index + 1;
        const int32_t end = std::min<int32_t>(static_cast<int32_t>(operators.size()), j + kSegmentScan);
        // Reads text operators until one shows a glyph; a line segment may go
        // on in the next text object.
        auto extend = [&]() {
            for (; j < end; ++j) {
                const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
                if (!op) continue;
                const Keyword k = KeywordOf(*op);
                if (k == Keyword::Quote || k == Keyword::DoubleQuote ||
                    k == Keyword::TStar || k == Keyword::Do || k == Keyword::BI || k == Keyword::cm)
                    return false;
                if (k != Keyword::Tj && k != Keyword::TJ) continue;
                if (stream.Edits.ReplacementOf(op.get()) || stream.Marks.Of(op.get()).ReplacedText) return false;
                const size_t before = glyphs.size();
                if (!ReadShown(operators, j, pass, ops, glyphs)) return false;
                ++j;
                if (glyphs.size() > before) return true;
            }
            return false;
        };
        for (;;) {
            if (c >= glyphs.size() && !extend()) break;
            if (cellBreak(c)) break;
            // A wide gap (a column's) ends the segment too: when the pushed
            // text stays clear of it, or before text a narrower one pulls.
            if (c > 0 && wordBreak(c)) {
                const double gap = gapBefore(c), em = emAt(c);
                if (PlacedGaps::ColumnGap(gap, em) && (growth < 0 || PlacedGaps::WordGap(gap - growth, em))) break;
            }
            ++c;
        }
    }

    // A wider text: the word gaps of the moved glyphs take what they can of
    // the growth, so the segment keeps its end; a narrower one on a
    // justified line widens them, so the line keeps its right edge.
    // band[g - b] counts the gaps that changed up to glyph g, push[band] is
    // how far (page units) the glyphs of that band move.
    std::vector<size_t> band(c > b ? c - b : 0, 0);
    std::vector<double> push{growth};
    double floorEm = changed_glyphs::kShrunkGapEm;
    // A line that ends at its block's right edge keeps it: its gaps give
    // more, or take what a narrower text leaves.
    bool justified = false;
    if (std::abs(growth) > 1e-3 && c > 0 && (c >= glyphs.size() || offLine(glyphs[c].G))) {
        size_t last = c - 1;
        while (last > a && IsBlankText(glyphs[last].G.Text)) --last;
        const Glyph& end = glyphs[last].G;
        justified = EndsAtTextEdge(DrawnCellsOf(stream), end.Start.X + end.Width, end.Start.Y, end.EmSize);
        if (justified && growth > 0) floorEm = changed_glyphs::kTightGapEm;
    }
    if (std::abs(growth) > 1e-3 && b < c) {
        std::vector<size_t> starts;
        std::vector<double> gaps, ems;
        // An operator after the span moves whole (a later match may still
        // rewrite it): a gap changes there only before its first glyph.
        const size_t spanOps = static_cast<size_t>(span.Last - span.First + 1);
        auto splits = [&](size_t g) { return glyphs[g].Shown < spanOps || glyphs[g].Shown != glyphs[g - 1].Shown; };
        size_t lastInk = b > 0 && !IsBlankText(glyphs[b - 1].G.Text) ? b - 1 : c;
        for (size_t g = b; g < c; ++g) {
            if (IsBlankText(glyphs[g].G.Text)) continue;
            if (lastInk < c && wordBreak(g) && splits(g)) {
                starts.push_back(g);
                gaps.push_back(Dot(Minus(glyphs[g].G.Start, glyphs[lastInk].G.End), u));
                ems.push_back(emAt(g));
            }
            lastInk = g;
        }
        std::vector<double> shares;
        if (growth > 0) {
            shares = ShrinkGaps(gaps, ems, growth, floorEm);
        } else if (justified) {
            shares = WidenGaps(gaps, ems, -growth);
            for (double& x : shares) x = -x;
        }
        size_t k = 0;
        for (size_t g = b; g < c; ++g) {
            while (k < starts.size() && starts[k] == g) {
                if (k < shares.size() && std::abs(shares[k]) > 1e-6) push.push_back(push.back() - shares[k]);
                ++k;
            }
            band[g - b] = push.size() - 1;
        }
    }
    // The segment ends its line and would still run past the line's end:
    // the changed words (and what they pushed) move back into the word gap
    // before them, as far as it gives, so the line keeps its right edge.
    double back = 0;
    const bool endsLine = c >= glyphs.size() || offLine(glyphs[c].G);
    // Fitted new words that at the floors still push their segment into the
    // next cell are left to the whole-text rewrite, which says so.
    if ((squeeze != 1 || shrink != 1) && !endsLine && push.back() > 1e-3 &&
        push.back() > gapBefore(c) - changed_glyphs::kShrunkGapEm * emAt(c))
        return std::nullopt;
    // On a line that must keep its end, the other word gaps of the line
    // before the change close up with it, each by an equal share: a move
    // before the operator that starts a word (the span and the rest move
    // with it), a number before a word inside the span's first operator.
    std::vector<std::pair<ContentOperatorPtr, double>> lineMoves;
    std::vector<std::pair<size_t, double>> spanNumbers;
    if (growth > 1e-3 && push.back() > 1e-3 && endsLine) {
        const std::optional<std::pair<double, double>> gap = GapBeforeChange(pass, operators, span, glyphs, a, u);
        std::vector<LineGapBefore> before;
        if (floorEm < changed_glyphs::kShrunkGapEm)
            before = GapsOnLineBefore(stream, pass, operators, span, origin, u, glyphs,
                                      ops.front().IsArray ? std::min(a, ops.front().To) : 0);
        std::vector<double> gaps, ems;
        for (const LineGapBefore& g : before) gaps.push_back(g.Gap), ems.push_back(g.Em);
        if (gap) gaps.push_back(gap->first), ems.push_back(gap->second);
        const std::vector<double> shares = changed_glyphs::ShrinkGaps(gaps, ems, push.back(), floorEm);
        double closed = 0;
        for (size_t k = 0; k < before.size(); ++k) {
            if (!(shares[k] > 1e-6) || !(before[k].Scale > 0)) continue;
            if (before[k].Op)
                lineMoves.emplace_back(before[k].Op, -shares[k] / before[k].Scale);
            else
                spanNumbers.emplace_back(before[k].Glyph, shares[k] * 1000 / before[k].Scale);
            closed += shares[k];
        }
        if (gap && shares.back() > 1e-6) back = shares.back();
        closed += back;
        for (double& x : push) x -= closed;
    }
    // What is left runs past the end: the new words keep the size and scale
    // they were given.
    auto bandOf = [&](size_t g) { return g >= b && g < c ? band[g - b] : 0; };

    // What the glyph belongs to: kept before, changed, moved, kept after.
    enum class Part { Before, Changed, Moved, After };
    auto partOf = [&](size_t g) {
        if (g < a) return Part::Before;
        if (g < b) return Part::Changed;
        if (g < c) return Part::Moved;
        return Part::After;
    };

    // The new words, as drawn after the glyphs kept before them.
    ContentOperatorList drawn;
    const bool respace = ts.CharSpacing != homeSpacing;
    if (respace) drawn.push_back(NewOperator("Tc", {RoundedReal(ts.CharSpacing, 4)}));
    const double drawnSize = size * shrink;
    if (shrink != 1) drawn.push_back(NewOperator("Tf", {MakeObj<PdfName>(fontName), RoundedReal(drawnSize, 2)}));
    if (squeeze != 1) drawn.push_back(NewOperator("Tz", {RoundedReal(ts.HorizontalScaling * squeeze, 2)}));
    bool fallback = false;
    if (!middle.empty()) {
        if (missing && !missing->empty()) {
            ContentOperatorList runs = FallbackRunOperators(stream, middle, *missing, font, fontName, hex, drawnSize);
            drawn.insert(drawn.end(), runs.begin(), runs.end());
            fallback = true;
        } else {
            std::shared_ptr<PdfStr> shown = FontDecoder::EncodeText(font, middle, hex, doc);
            if (!shown) return std::nullopt;
            drawn.push_back(NewOperator("Tj", {shown}));
        }
    }

    if (squeeze != 1) drawn.push_back(NewOperator("Tz", {RoundedReal(ts.HorizontalScaling, 2)}));
    if (shrink != 1) drawn.push_back(NewOperator("Tf", {MakeObj<PdfName>(fontName), RoundedReal(size, 2)}));
    if (respace) drawn.push_back(NewOperator("Tc", {RoundedReal(homeSpacing, 4)}));

    for (auto& [op, dx] : lineMoves)
        stream.Edits.InsertBefore(op, NewOperator("Td", {RoundedReal(dx, 4), MakeObj<PdfInt>(0)}));
    // Every edit is recorded only now: the states above were read without
    // them.
    size_t lastTouched = 0;
    bool lastEndsOff = false;
    for (size_t o = 0; o < ops.size(); ++o) {
        const ShownOperator& so = ops[o];
        if (so.From == so.To) continue;
        const Part first = partOf(so.From), lastPart = partOf(so.To - 1);
        if (lastPart == Part::Before) continue;
        if (first == Part::After) break;
        if (first == Part::Moved && lastPart == Part::Moved && bandOf(so.From) == bandOf(so.To - 1)) {
            // Moved whole: placed shifted, its operands kept.
            ContentOperatorList place;
            AppendPlace(place, so, push[bandOf(so.From)] / so.Scale,
                        PenAlong(so.Pen.LineMatrix(), so.Pen.TextMatrix()));
            for (ContentOperatorPtr& op : place) stream.Edits.InsertBefore(so.Op, std::move(op));
            lastTouched = o;
            lastEndsOff = true;
            continue;
        }
        auto cut = [&](size_t g) {
            const Glyph& x = glyphs[g].G;
            return CutPoint{x.Item < 0 ? 0 : static_cast<size_t>(x.Item), x.ByteStart};
        };
        const CutPoint start{0, 0}, end{so.Elements.size(), 0};
        const double penStart = PenAlong(so.Pen.LineMatrix(), so.Pen.TextMatrix());
        // The operator as segments of one part each.
        std::vector<std::pair<size_t, size_t>> segments;
        for (size_t g = so.From; g < so.To;) {
            size_t e = g + 1;
            while (e < so.To && partOf(e) == partOf(g) && bandOf(e) == bandOf(g)) ++e;
            segments.push_back({g, e});
            g = e;
        }
        ContentOperatorList after;
        std::u16string text;
        for (size_t k = 0; k < segments.size(); ++k) {
            const auto [g, e] = segments[k];
            const Part part = partOf(g);
            const CutPoint from = k == 0 ? start : cut(g);
            const CutPoint to = k + 1 == segments.size() ? end : cut(e);
            if (part == Part::Changed) {
                // Back into the gap before: the pen moves left first.
                const double backBy = back * 1000 / (so.Scale * so.Step);
                // (With its scale and size set around it when they are fitted.)
                const bool fitted = squeeze != 1 || shrink != 1;
                const auto firstShown = std::find_if(drawn.begin(), drawn.end(), [](const ContentOperatorPtr& d) {
                    return d && d->Operator == "Tj" && d->Operands.size() == 1;
                });
                if (k == 0 && g == a && !so.IsArray && firstShown != drawn.end() &&
                    (fitted || (drawn.size() == 1 && firstShown == drawn.begin()))) {
                    // A string that starts with the change shows the new words
                    // itself (their first string), the state set around it.
                    if (back > 0) stream.Edits.InsertBefore(so.Op, ShowElements({RoundedReal(backBy, 3)}));
                    for (auto d = drawn.begin(); d != firstShown; ++d) stream.Edits.InsertBefore(so.Op, *d);
                    so.Op->Operands.back() = (*firstShown)->Operands.front();
                    so.Op->Modified = true;
                    after.insert(after.end(), firstShown + 1, drawn.end());
                    text += middle;
                    continue;
                }
                if (k == 0) SetElements(so, ElementsBetween(so.Elements, start, cut(g)));
                if (g == a) {
                    if (back > 0) after.push_back(ShowElements({RoundedReal(backBy, 3)}));
                    after.insert(after.end(), drawn.begin(), drawn.end());
                    text += middle;
                }
                continue;
            }
            for (size_t x = g; x < e; ++x) text += glyphs[x].G.Text;
            const double moveBy = part == Part::Moved ? push[bandOf(g)] / so.Scale : 0;
            if (k == 0) {
                std::vector<PdfObjPtr> kept;
                CutPoint piece = from;
                if (o == 0 && part == Part::Before)
                    for (const auto& [at, n] : spanNumbers) {
                        if (at <= g || at >= e) continue;
                        std::vector<PdfObjPtr> part = ElementsBetween(so.Elements, piece, cut(at));
                        kept.insert(kept.end(), part.begin(), part.end());
                        kept.push_back(RoundedReal(n, 3));
                        piece = cut(at);
                    }
                std::vector<PdfObjPtr> rest = ElementsBetween(so.Elements, piece, to);
                kept.insert(kept.end(), rest.begin(), rest.end());
                SetElements(so, std::move(kept));
                if (part != Part::Before) {
                    ContentOperatorList place;
                    AppendPlace(place, so, moveBy, penStart);
                    for (ContentOperatorPtr& op : place) stream.Edits.InsertBefore(so.Op, std::move(op));
                }
            } else {
                AppendPlace(after, so, moveBy, penStart + glyphs[g].G.Pen);
                after.push_back(ShowElements(ElementsBetween(so.Elements, from, to)));
            }
        }
        for (ContentOperatorPtr& op : after) stream.Edits.InsertAfter(so.Op, std::move(op));
        if (o < static_cast<size_t>(span.Last - span.First + 1)) stream.Marks.For(so.Op).ReplacedText = text;
        lastTouched = o;
        lastEndsOff = partOf(so.To - 1) != Part::After;
    }
    // What follows the last rewritten operator finds the line and the pen
    // where the original left them.
    {
        const ShownOperator& so = ops[lastTouched];
        const size_t next = static_cast<size_t>(so.Index) + 1;
        const bool endsText = next < operators.size() && operators[next] && operators[next]->Operator == "ET";
        if (lastEndsOff && !endsText) {
            ContentOperatorList place;
            AppendPlace(place, so, 0, PenAlong(so.Pen.LineMatrix(), so.Pen.TextMatrix()) + so.Advance);
            for (ContentOperatorPtr& op : place) stream.Edits.InsertAfter(so.Op, std::move(op));
        }
    }

    OperatorMarks& firstMarks = stream.Marks.For(operators[static_cast<size_t>(run.OperatorIndices[span.First])]);
    firstMarks.OriginalRunWidth = -1;
    firstMarks.HoldsMergedRun = false;
    if (fallback) stream.Result().FallbackFontPages.TryAdd(stream.PageNumber, Empty{});
    // The first operator counts as emitted: later matches leave it alone.
    return SpanOutcome{true, true};
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
