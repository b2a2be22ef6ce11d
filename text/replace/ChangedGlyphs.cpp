#include "text/replace/ChangedGlyphs.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <cmath>
#include <optional>
#include <vector>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphCoverage.h"
#include "content/fonts/StringBytes.h"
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
#include "text/replace/FallbackRuns.h"
#include "text/replace/NewOperators.h"
#include "text/replace/TextFitting.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace changed_glyphs {

bool IsBlankText(const std::u16string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return Unicode::IsWhiteSpace(c); });
}

}  // namespace changed_glyphs

namespace changed_glyphs {

// The elements from one cut point to another: strings sliced at the
// points, numbers between them kept.
std::vector<PdfObjPtr> ElementsBetween(const std::vector<PdfObjPtr>& elements, CutPoint from, CutPoint to) {
    std::vector<PdfObjPtr> out;
    for (size_t e = from.Element; e < elements.size() && e <= to.Element; ++e) {
        const PdfObjPtr& item = elements[e];
        if (const auto s = As<PdfStr>(item)) {
            const int32_t length = static_cast<int32_t>(s->GetBytes().size());
            const int32_t lo = e == from.Element ? from.Byte : 0;
            const int32_t hi = e == to.Element ? to.Byte : length;
            if (hi <= lo) continue;
            out.push_back(lo == 0 && hi == length ? item : SliceShownString(*s, lo, hi));
        } else if (e < to.Element) {
            out.push_back(item);
        }
    }
    return out;
}

ContentOperatorPtr ShowElements(std::vector<PdfObjPtr> elements) {
    return NewOperator("TJ", {MakeObj<PdfArray>(std::move(elements))});
}

// Pen distance of the text matrix from the line matrix's origin.
double PenAlongLine(const Engine::Matrix& line, const Engine::Matrix& text) {
    if (std::abs(line.A) >= std::abs(line.B) && line.A != 0) return (text.E - line.E) / line.A;
    if (line.B != 0) return (text.F - line.F) / line.B;
    return 0;
}

// "a b c d e f Tm [n] TJ": the line matrix set again and the pen moved pen
// text-space units along it (step: font size times horizontal scale).
void AppendPenRestore(ContentOperatorList& out, const Engine::Matrix& m, double step, double pen) {
    out.push_back(NewOperator("Tm", {RoundedReal(m.A, 6), RoundedReal(m.B, 6), RoundedReal(m.C, 6),
                                     RoundedReal(m.D, 6), RoundedReal(m.E, 4), RoundedReal(m.F, 4)}));
    const double n = -pen * 1000 / step;
    if (std::abs(n) >= 1e-3) out.push_back(ShowElements({RoundedReal(n, 3)}));
}

TailMoves MovesAroundNextText(const ContentOperatorList& operators, size_t index, const FontMap& fonts,
                              FontInfoPtr font, double size, double hscale, double end, double tolerance,
                              double charSpacing, double wordSpacing) {
    TailMoves moves;
    double expected = end;
    bool textSince = true;  // the operator itself
    bool wordEnded = false;
    for (size_t j = index + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::Td || k == Keyword::TD) {
            if (op->Operands.size() < 2) break;
            if (std::abs(ToNumber(op->Operands[1], 0)) >= 0.5) {
                // The next line is placed from this one: it takes the move back.
                if (moves.Into) moves.GiveBack = op;
                break;
            }
            if (!textSince) continue;
            // A text placed up to an em back from the pen (groff's letterspaced
            // words) goes on the word too.
            const double off = ToNumber(op->Operands[0], 0) - expected;
            const bool joins = !wordEnded && off < tolerance && off > -std::abs(size * hscale / 100);
            if (!joins) {
                if (moves.Into) moves.GiveBack = op;
                break;
            }
            if (!moves.Into) moves.Into = op;
            textSince = false;
        } else if (k == Keyword::Tf && op->Operands.size() >= 2) {
            const auto name = As<PdfName>(op->Operands[0]);
            const FontInfoPtr* found = name ? fonts.Find(name->Value) : nullptr;
            font = found ? *found : nullptr;
            size = ToNumber(op->Operands[1], size);
        } else if (k == Keyword::Tc && !op->Operands.empty()) {
            charSpacing = ToNumber(op->Operands[0], 0);
        } else if (k == Keyword::Tw && !op->Operands.empty()) {
            wordSpacing = ToNumber(op->Operands[0], 0);
        } else if (k == Keyword::Tz && !op->Operands.empty()) {
            hscale = ToNumber(op->Operands[0], 100);
        } else if (k == Keyword::Tj || k == Keyword::TJ) {
            if (!moves.Into) break;
            const PdfObjPtr operand = GetStringOperand(*op);
            const int32_t w = operand ? ShownOperandWidth(font.get(), operand) : -1;
            if (w < 0) break;
            std::u16string text;
            if (const auto str = As<PdfStr>(operand)) text = FontDecoder::DecodeText(font.get(), *str);
            if (const auto array = As<PdfArray>(operand))
                for (const PdfObjPtr& item : array->Items)
                    if (const auto part = As<PdfStr>(item)) text += FontDecoder::DecodeText(font.get(), *part);
            expected = (w / 1000.0 * size + charSpacing * static_cast<double>(text.size()) +
                        wordSpacing * CountBlanks(text)) *
                       hscale / 100;
            wordEnded = text.empty() || Unicode::IsWhiteSpace(text.back());
            textSince = true;
        } else if (k == Keyword::TStar || k == Keyword::Quote || k == Keyword::DoubleQuote) {
            // The next line is placed from this one: a move before it gives back.
            if (moves.Into) moves.BackBefore = op;
            break;
        } else if (k == Keyword::ET || k == Keyword::BT || k == Keyword::Tm) {
            break;
        }
    }
    return moves;
}

void AddToMove(const ContentOperatorPtr& move, double dx) {
    move->Operands[0] = RoundedReal(ToNumber(move->Operands[0], 0) + dx, 4);
    move->Modified = true;
}

void MoveNextText(StreamContext& stream, const TailMoves& moves, double dx) {
    if (!moves.Into) return;
    AddToMove(moves.Into, dx);
    if (moves.GiveBack) AddToMove(moves.GiveBack, -dx);
    if (moves.BackBefore) stream.Edits.InsertBefore(moves.BackBefore, NewOperator("Td", {RoundedReal(-dx, 4), MakeObj<PdfInt>(0)}));
}

namespace {

// Adds to shares what the gaps take of growth down to floorEm; returns what
// is left.
double ShrinkGapsTo(const std::vector<double>& gaps, const std::vector<double>& ems, double growth, double floorEm,
                    std::vector<double>& shares) {
    std::vector<double> room(gaps.size(), 0);
    for (size_t k = 0; k < gaps.size(); ++k) room[k] = gaps[k] - std::max(floorEm * std::abs(ems[k]), gaps[k] / 2);
    return ShareOut(room, shares, growth);
}

}  // namespace

double ShareOut(const std::vector<double>& room, std::vector<double>& shares, double amount) {
    std::vector<size_t> open;
    for (size_t k = 0; k < room.size(); ++k)
        if (room[k] - shares[k] > 1e-6 && std::isfinite(room[k])) open.push_back(k);
    double left = amount;
    while (left > 1e-6 && !open.empty()) {
        const double share = left / static_cast<double>(open.size());
        std::vector<size_t> still;
        for (size_t k : open) {
            if (room[k] - shares[k] <= share) {
                left -= room[k] - shares[k];
                shares[k] = room[k];
            } else {
                still.push_back(k);
            }
        }
        if (still.size() == open.size()) {
            for (size_t k : open) shares[k] += share;
            left = 0;
        }
        open.swap(still);
    }
    return left;
}

std::vector<double> ShrinkGaps(const std::vector<double>& gaps, const std::vector<double>& ems, double growth,
                               double floorEm) {
    std::vector<double> shares(gaps.size(), 0);
    const double left = ShrinkGapsTo(gaps, ems, growth, kShrunkGapEm, shares);
    if (left > 1e-6 && floorEm < kShrunkGapEm) ShrinkGapsTo(gaps, ems, left, floorEm, shares);
    return shares;
}

// Text-space width of the new words as the emission draws them: page-font
// runs at the font's widths, missing runs at the fallback faces'.
double MeasureShown(StreamContext& stream, FontInfo* font, const std::u16string& text,
                    const std::optional<std::vector<int32_t>>& missing, const TextState& ts, double size) {
    std::vector<bool> lacks(text.size(), false);
    if (missing)
        for (int32_t k : *missing)
            if (k >= 0 && static_cast<size_t>(k) < text.size()) lacks[static_cast<size_t>(k)] = true;
    double thousandths = 0;
    for (size_t k = 0; k < text.size();) {
        size_t e = k;
        while (e < text.size() && lacks[e] == lacks[k]) ++e;
        const std::u16string_view part = std::u16string_view(text).substr(k, e - k);
        int32_t w = -1;
        if (!lacks[k] && font) {
            // Encoded as the emitter encodes it: a character two codes read
            // as (groff's hyphen, and its minus that the ToUnicode map reads
            // as a hyphen) is measured in the code that will be drawn.
            PdfDocument* doc = stream.Document();
            std::shared_ptr<PdfStr> encoded = doc ? FontDecoder::EncodeText(font, part, false, doc) : nullptr;
            if (!encoded) encoded = FontDecoder::EncodeTextMapped(font, part, false);
            if (encoded) w = FontDecoder::GetStringWidth(font, *encoded);
        }
        if (w < 0) w = FallbackFontNames::MeasureTextWidth(part, font, stream.Run.CjkUserFont);
        thousandths += w;
        k = e;
    }
    return (thousandths / 1000 * size + ts.CharSpacing * static_cast<double>(text.size()) +
            ts.WordSpacing * CountBlanks(text)) *
           ts.HorizontalScaling / 100;
}

// "a b c d e f Tm [n] TJ" for the shown operator with state at: its line
// matrix moved shift text-space units along x, the pen at pen.
void AppendShiftedPlace(ContentOperatorList& out, const ContentState& at, double shift, double pen) {
    const TextState& ts = at.Graphics().Text;
    const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
    const Engine::Matrix m = Engine::Matrix::Multiply(Engine::Matrix::Translation(shift, 0), at.LineMatrix());
    AppendPenRestore(out, m, step, pen);
}

// A wider last word of a text object pushes the text after it on its line
// segment (in the next text objects, LibreOffice's bold heading then its
// paragraph) right by growth page units, up to the next cell gap; the text
// after the pushed operators finds the line where it was.
// Where the operator's text object ends (its ET) before any other text or
// move; 0 when it does not.
size_t TextObjectEnd(const ContentOperatorList& operators, size_t index) {
    for (size_t j = index + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::ET) return j;
        if (k == Keyword::Tj || k == Keyword::TJ || k == Keyword::Quote || k == Keyword::DoubleQuote ||
            k == Keyword::Td || k == Keyword::TD || k == Keyword::Tm || k == Keyword::TStar || k == Keyword::BT)
            return 0;
    }
    return 0;
}

void PushNextTextObjects(StreamContext& stream, const ContentOperatorList& operators, size_t index,
                         const Glyph& last, double growth,
                         const std::function<const ContentState&(int32_t)>& penAt) {
    if (!penAt || !(growth > 1e-3)) return;
    size_t j = TextObjectEnd(operators, index);
    if (j == 0) return;
    const Point u = last.Baseline();
    Point origin = last.Start;
    double prevWidth = last.Width;
    double prevEm = std::abs(last.EmSize);
    struct Pushed {
        ContentOperatorPtr Op;
        ContentState Pen;
        double Advance;
    };
    std::vector<Pushed> pushed;
    constexpr size_t kScan = 4096;
    for (size_t end = std::min(operators.size(), j + kScan); j < end; ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::cm || k == Keyword::Do || k == Keyword::BI || k == Keyword::TStar || k == Keyword::Quote ||
            k == Keyword::DoubleQuote)
            break;
        if (k != Keyword::Tj && k != Keyword::TJ) continue;
        if (stream.Edits.ReplacementOf(op.get()) || stream.Marks.Of(op.get()).ReplacedText) break;
        const ContentState state = penAt(static_cast<int32_t>(j));
        std::vector<Glyph> glyphs;
        const double advance = GlyphIterator::Layout(*op, state, static_cast<int32_t>(j), 0,
                                                     [&](const Glyph& g) { glyphs.push_back(g); });
        if (glyphs.empty()) continue;
        const Glyph& first = glyphs.front();
        const Point d{first.Start.X - origin.X, first.Start.Y - origin.Y};
        if (PlacedGaps::OffLine(d, u)) break;
        const double gap = d.X * u.X + d.Y * u.Y - prevWidth;
        const double a = std::abs(first.EmSize);
        const double em = a > 0 && prevEm > 0 ? std::min(a, prevEm) : std::max(a, prevEm);
        if (PlacedGaps::CellBreak(gap, em)) break;
        // A column's gap the pushed text stays clear of ends the segment.
        if (PlacedGaps::ColumnGap(gap, em) && PlacedGaps::WordGap(gap - growth, em)) break;
        // The rest of this operator must stay one segment too.
        bool whole = true;
        for (size_t g = 1; g < glyphs.size(); ++g) {
            const Point e{glyphs[g].Start.X - glyphs[g - 1].Start.X, glyphs[g].Start.Y - glyphs[g - 1].Start.Y};
            const double step = e.X * u.X + e.Y * u.Y - glyphs[g - 1].Width;
            if (PlacedGaps::OffLine(e, u) || PlacedGaps::CellBreak(step, em))
                whole = false;
        }
        if (!whole) break;
        pushed.push_back({op, state, advance});
        origin = glyphs.back().Start;
        prevWidth = glyphs.back().Width;
        prevEm = std::abs(glyphs.back().EmSize);
    }
    for (const Pushed& p : pushed) {
        const Engine::Matrix r = Engine::Matrix::Multiply(p.Pen.TextMatrix(), p.Pen.Graphics().Ctm);
        const double scale = std::hypot(r.A, r.B);
        if (!(scale > 0) || !std::isfinite(scale)) return;
    }
    for (size_t i = 0; i < pushed.size(); ++i) {
        const Pushed& p = pushed[i];
        const Engine::Matrix r = Engine::Matrix::Multiply(p.Pen.LineMatrix(), p.Pen.Graphics().Ctm);
        const double scale = std::hypot(r.A, r.B);
        const double pen = PenAlongLine(p.Pen.LineMatrix(), p.Pen.TextMatrix());
        ContentOperatorList place;
        AppendShiftedPlace(place, p.Pen, growth / scale, pen);
        for (ContentOperatorPtr& op : place) stream.Edits.InsertBefore(p.Op, std::move(op));
        if (i + 1 == pushed.size()) {
            size_t next = 0;
            for (size_t q = 0; q < operators.size(); ++q)
                if (operators[q] == p.Op) next = q + 1;
            const bool endsText = next < operators.size() && operators[next] && operators[next]->Operator == "ET";
            if (!endsText) {
                ContentOperatorList back;
                AppendShiftedPlace(back, p.Pen, 0, pen + p.Advance);
                for (ContentOperatorPtr& op : back) stream.Edits.InsertAfter(p.Op, std::move(op));
            }
        }
    }
}

}  // namespace changed_glyphs

// Whether text shown after the operator starts where its pen ends (no
// positioning operator before the next text).
bool PenMattersAfter(const ContentOperatorList& operators, size_t index) {
    for (size_t j = index + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        switch (KeywordOf(*op)) {
            case Keyword::Tj:
            case Keyword::TJ: return true;
            case Keyword::ET:
            case Keyword::BT:
            case Keyword::Tm:
            case Keyword::Td:
            case Keyword::TD:
            case Keyword::TStar:
            case Keyword::Quote:
            case Keyword::DoubleQuote: return false;
            default: break;
        }
    }
    return false;
}

bool TextGoesOnAfter(const ContentOperatorList& operators, size_t index) {
    for (size_t j = index + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        switch (KeywordOf(*op)) {
            case Keyword::Tj:
            case Keyword::TJ: return true;
            case Keyword::Td:
            case Keyword::TD:
                if (op->Operands.size() < 2 || std::abs(ToNumber(op->Operands[1], 0)) >= 0.5) return false;
                break;
            case Keyword::ET:
            case Keyword::BT:
            case Keyword::Tm:
            case Keyword::TStar:
            case Keyword::Quote:
            case Keyword::DoubleQuote: return false;
            default: break;
        }
    }
    return false;
}

namespace {

// The elements before glyph `first` with a TJ number before each word (from
// the start of first's cell, first's own gap included) that shrinks to take
// up to growth of a wider text after it, as a typesetter tightens a
// justified line: the line keeps its end and its first glyph. Answers what
// the gaps took; `before` is left as it was when they take nothing.
double TightenWordGapsBefore(const std::vector<PdfObjPtr>& elements, const std::vector<Glyph>& glyphs, size_t first,
                             double em, double step, double growth, std::vector<PdfObjPtr>& before,
                             double floorEm = changed_glyphs::kShrunkGapEm) {
    using namespace changed_glyphs;
    if (first == 0 || first > glyphs.size() || !(growth > 1e-3) || !(em > 1e-9)) return 0;
    auto cutBefore = [&](size_t g) {
        return CutPoint{glyphs[g].Item < 0 ? 0 : static_cast<size_t>(glyphs[g].Item), glyphs[g].ByteStart};
    };
    std::vector<size_t> starts;
    std::vector<double> gaps, ems;
    size_t lastInk = glyphs.size();
    for (size_t g = 0; g <= first && g < glyphs.size(); ++g) {
        const bool blank = IsBlankText(glyphs[g].Text);
        if (g > 0) {
            const double gap = glyphs[g].Pen - (glyphs[g - 1].Pen + glyphs[g - 1].Advance);
            const double word =
                lastInk < glyphs.size() ? glyphs[g].Pen - (glyphs[lastInk].Pen + glyphs[lastInk].Advance) : 0;
            if (PlacedGaps::CellBreak(gap, em) || (!blank && PlacedGaps::ColumnGap(word, em))) {
                // Another cell (a column gap, also one drawn as blanks):
                // only the words of first's cell close up.
                starts.clear(), gaps.clear(), ems.clear();
            } else if (!blank && lastInk < glyphs.size() &&
                       (IsBlankText(glyphs[g - 1].Text) || PlacedGaps::WordGap(gap, em))) {
                starts.push_back(g);
                gaps.push_back(word);
                ems.push_back(em);
            }
        }
        if (!blank) lastInk = g;
    }
    const std::vector<double> shares = ShrinkGaps(gaps, ems, growth, floorEm);
    std::vector<PdfObjPtr> items;
    CutPoint piece{0, 0};
    double taken = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        if (!(shares[k] > 1e-6)) continue;
        const CutPoint cut = cutBefore(starts[k]);
        std::vector<PdfObjPtr> part = ElementsBetween(elements, piece, cut);
        items.insert(items.end(), part.begin(), part.end());
        items.push_back(RoundedReal(shares[k] * 1000 / step, 3));
        taken += shares[k];
        piece = cut;
    }
    if (!(taken > 0)) return 0;
    std::vector<PdfObjPtr> part = ElementsBetween(elements, piece, cutBefore(first));
    items.insert(items.end(), part.begin(), part.end());
    before = std::move(items);
    return taken;
}

}  // namespace

ChangedGlyphsOutcome RewriteChangedGlyphs(StreamContext& stream, const ContentOperatorList& operators,
                                          int32_t index, std::u16string_view oldText, std::u16string_view newText,
                                          const ContentState& pen, const TextGraphicsState& state,
                                          const std::function<const ContentState&(int32_t)>& penAt,
                                          const std::vector<FontDecoder::TjTextEdit>* edits, bool onlyLeftAligned) {
    using namespace changed_glyphs;
    ChangedGlyphsOutcome outcome;
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[static_cast<size_t>(index)])
        return outcome;
    if (stream.Run.StylingEnabled || !state.FontName) return outcome;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    const PdfObjPtr operand = GetStringOperand(*op);
    if (!operand) return outcome;
    std::vector<PdfObjPtr> elements;
    if (const auto array = As<PdfArray>(operand)) {
        elements = array->Items;
    } else {
        elements.push_back(operand);
    }
    // The codes the operator draws: a character the font shows by several
    // codes (a capital and its small capital) keeps the form they use.
    std::vector<int32_t> running;
    if (state.Font)
        for (const PdfObjPtr& element : elements)
            if (const PdfStr* str = As<PdfStr>(element.get())) {
                const StringBytes bytes(*str);
                const std::vector<int32_t> codes = GlyphCoverage::CodesOf(*state.Font, bytes.Span());
                running.insert(running.end(), codes.begin(), codes.end());
            }
    const TextState& ts = pen.Graphics().Text;
    const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
    if (!(std::abs(step) > 1e-9)) return outcome;

    std::vector<Glyph> glyphs;
    const double total = GlyphIterator::Layout(*op, pen, index, 0, [&](const Glyph& g) { glyphs.push_back(g); });
    // Each glyph's first character in the old text.
    std::vector<size_t> at;
    std::u16string spelled;
    for (const Glyph& g : glyphs) {
        at.push_back(spelled.size());
        spelled += g.Text;
    }
    if (spelled != oldText || glyphs.empty()) return outcome;
    const size_t n = glyphs.size();
    at.push_back(spelled.size());

    auto cutBefore = [&](size_t g) {
        return CutPoint{glyphs[g].Item < 0 ? 0 : static_cast<size_t>(glyphs[g].Item), glyphs[g].ByteStart};
    };
    auto cutAfter = [&](size_t g) {
        return CutPoint{glyphs[g].Item < 0 ? 0 : static_cast<size_t>(glyphs[g].Item),
                        glyphs[g].ByteStart + glyphs[g].ByteLength};
    };
    auto gapBefore = [&](size_t g) { return glyphs[g].Pen - (glyphs[g - 1].Pen + glyphs[g - 1].Advance); };
    const double em = std::abs(step);
    // A word ends before glyph g.
    auto wordBreak = [&](size_t g) {
        if (g == 0 || g >= n) return true;
        return IsBlankText(glyphs[g - 1].Text) || IsBlankText(glyphs[g].Text) ||
               PlacedGaps::WordGap(gapBefore(g), em);
    };
    // A cell (or column) ends before glyph g.
    auto cellBreak = [&](size_t g) {
        const double gap = gapBefore(g);
        return PlacedGaps::CellBreak(gap, em);
    };

    // The changed glyphs, widened to whole words.
    const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, newText);
    const size_t p = static_cast<size_t>(std::max(affixes.Prefix, 0));
    const size_t s = static_cast<size_t>(std::max(affixes.Suffix, 0));
    size_t a = 0;
    while (a < n && at[a + 1] <= p) ++a;
    size_t b = n;
    while (b > a && at[b - 1] >= oldText.size() - s) --b;
    while (a > 0 && !wordBreak(a)) --a;
    while (b < n && !wordBreak(b)) ++b;

    // Several changed words (cells of a table row, words of a line): each
    // is drawn anew in its place, the glyphs between them are kept with
    // their numbers, and after a cell break the pen goes back to where the
    // old glyph was.
    struct Changed {
        size_t A, B;
        std::u16string Middle;
    };
    std::vector<Changed> several;
    if (edits && edits->size() >= 2) {
        for (const FontDecoder::TjTextEdit& e : *edits) {
            if (e.Start > e.End || e.End > oldText.size()) {
                several.clear();
                break;
            }
            size_t ea = 0;
            while (ea < n && at[ea + 1] <= e.Start) ++ea;
            size_t eb = ea;
            while (eb < n && at[eb] < e.End) ++eb;
            while (ea > 0 && !wordBreak(ea)) --ea;
            while (eb < n && !wordBreak(eb)) ++eb;
            if (!several.empty() && ea < several.back().B) {
                several.clear();
                break;
            }
            std::u16string m(oldText.substr(at[ea], e.Start - at[ea]));
            m += e.Text;
            m += oldText.substr(e.End, at[eb] - e.End);
            several.push_back(Changed{ea, eb, std::move(m)});
        }
    }
    std::u16string middle;
    size_t first = a;  // the first changed glyph
    if (several.size() >= 2) {
        first = several.front().A;
        a = several.back().A;
        b = several.back().B;
        middle = several.back().Middle;
        several.pop_back();
    } else {
        several.clear();
        // Inserted text is drawn with the word it belongs to: the changed
        // piece's (a word of a TJ between gaps) when known; at a cell break
        // or after the last word, the word before it when it starts with a
        // space, else the word after it; between words, the word it touches
        // without a space. Not when that word is all the operator shows.
        if (a == b && newText.size() >= oldText.size()) {
            const size_t pos = at[a];
            const std::u16string_view inserted =
                std::u16string_view(newText).substr(pos, newText.size() - oldText.size());
            const bool inkBefore = a > 0 && !IsBlankText(glyphs[a - 1].Text);
            const bool inkAfter = a < n && !IsBlankText(glyphs[a].Text);
            const bool blankStart = !inserted.empty() && Unicode::IsWhiteSpace(inserted.front());
            const bool blankEnd = !inserted.empty() && Unicode::IsWhiteSpace(inserted.back());
            bool left = false, right = false;
            if (a > 0 && (a == n || cellBreak(a))) {
                left = blankStart;
                right = !left;
            } else {
                left = !blankStart && inkBefore;
                right = !left && !blankEnd && inkAfter;
            }
            if (edits && edits->size() == 1) {
                const FontDecoder::TjTextEdit& e = edits->front();
                if (e.Start < e.End && e.End <= oldText.size() && (pos == e.End || pos == e.Start)) {
                    left = pos == e.End;
                    right = !left;
                }
            }
            size_t na = a, nb = b;
            if (left && inkBefore) {
                --na;
                while (na > 0 && !wordBreak(na)) --na;
            } else if (right && inkAfter) {
                ++nb;
                while (nb < n && !wordBreak(nb)) ++nb;
            }
            if (!(na == 0 && nb == n)) a = na, b = nb;
        }
        first = a;
        if (a == 0 && b == n) return outcome;
        // Words a reader sets apart by a gap narrower than a placed word gap
        // (a tight justified line) would run together drawn anew as one
        // string: left to the rewrites that keep the gaps.
        for (size_t g = a + 1; g < b; ++g)
            if (!IsBlankText(glyphs[g].Text) && !IsBlankText(glyphs[g - 1].Text) &&
                gapBefore(g) >= LayoutThresholds::kWordGapEm * em)
                return outcome;
        const size_t keptBefore = at[a];
        const size_t keptAfter = oldText.size() - at[b];
        if (keptBefore + keptAfter > newText.size()) return outcome;
        middle = newText.substr(keptBefore, newText.size() - keptBefore - keptAfter);
    }

    PdfDocument* doc = stream.Document();
    FontInfo* font = state.Font.get();
    const bool hex = IsHexOperand(operand);
    const std::string& fontName = *state.FontName;
    const double size = state.FontSize;
    std::optional<std::vector<int32_t>> missing;
    if (doc) missing = FontDecoder::FindMissingChars(font, middle, doc, running);

    // The new words; PreserveWidth scales them to the old words' room: a
    // wider text down to the scale floor, a narrower one up to twice its
    // width.
    const PdfFindReplaceOptions& options = stream.Options();
    double squeeze = 100;
    if (options.TextFitting == TextFittingMode::PreserveWidth && a < b && !middle.empty()) {
        // Measured as the words are drawn (page font, fallback faces).
        const double room = glyphs[b - 1].Pen + glyphs[b - 1].Advance - glyphs[a].Pen;
        const double width = MeasureShown(stream, font, middle, missing, ts, size);
        squeeze = 100 * TextFitting::ChangedWordsScale(options.TextFitting, options.MinHorizontalScale,
                                                         ts.HorizontalScaling, room, width);
        // A text too narrow to take the old width even at its widest would
        // leave a hole in its line: the whole text is scaled instead.
        if (width > 0 && room > width * squeeze / 100 * (1 + 1e-6) && squeeze > 100) return outcome;
    }
    // An insertion (no old glyph) widens the cell by all of it.
    double newWidth = MeasureShown(stream, font, middle, missing, ts, size) * squeeze / 100;
    const double oldWidth = a < b ? glyphs[b - 1].Pen + glyphs[b - 1].Advance - glyphs[a].Pen : 0;
    // A narrower text whose cell goes on in the next operator (groff's split
    // words) leaves its gap after the words: the next word (b starts one)
    // keeps its place, and so does the text after the operator.
    bool narrower = false;
    if (newWidth < oldWidth - 1e-3 && b < n && !IsBlankText(glyphs[n - 1].Text) &&
        !PenMattersAfter(operators, static_cast<size_t>(index))) {
        bool oneCell = true;
        for (size_t g = b + 1; g < n; ++g) oneCell = oneCell && !cellBreak(g);
        narrower = oneCell && MovesAroundNextText(operators, static_cast<size_t>(index), stream.Fonts, state.Font, size,
                                                  ts.HorizontalScaling, PenAlongLine(pen.LineMatrix(), pen.TextMatrix()) + total,
                                                  LayoutThresholds::kPlacedWordGapEm * em, ts.CharSpacing,
                                                  ts.WordSpacing)
                                  .Into != nullptr;
    }
    // PreserveWidth keeps the old width: what a narrower text does not take
    // at its widest stays a gap after it, and the rest keeps its place.
    if (options.TextFitting == TextFittingMode::PreserveWidth && newWidth < oldWidth - 1e-3 && b < n) narrower = true;

    // The rest of the cell: glyphs b to c follow the new words. A last word
    // that goes on in the next operator keeps its place.
    size_t c = b;
    if (b < n && !narrower && !(b > 0 && cellBreak(b))) {
        c = b + 1;
        while (c < n && !cellBreak(c)) ++c;
    }

    // A cell whose right end its column shares (a right-aligned amount) is
    // left to the rewrite that keeps that end, when asked.
    if (onlyLeftAligned) {
        size_t last = c;
        while (last > 0 && IsBlankText(glyphs[last - 1].Text)) --last;
        if (last == 0) return outcome;
        const Glyph& g = glyphs[last - 1];
        if (!stream.AsDrawn || EndsAtTextEdge(DrawnCellsOf(stream), g.Start.X + g.Width, g.Start.Y, g.EmSize))
            return outcome;
    }

    // New words drawn with a word spacing that widens each space to a
    // table's column gap (groff sets cells apart with Tw) get plain spaces;
    // not when the old words held a word space: the new ones are spaced as
    // they were.
    bool oldSpaces = false;
    for (size_t g = a; g < b && !oldSpaces; ++g)
        oldSpaces = FontDecoder::IsWordSpaceCode(glyphs[g].Code, static_cast<size_t>(glyphs[g].ByteLength));
    TextState shownTs = ts;
    const bool plainSpaces =
        !oldSpaces && CountBlanks(middle) > 0 && ts.WordSpacing > LayoutThresholds::kCellWordSpacingEm * em;
    if (plainSpaces) {
        shownTs.WordSpacing = 0;
        newWidth = MeasureShown(stream, font, middle, missing, shownTs, size) * squeeze / 100;
    }

    // The next cell of the row bounds the new words: with the rest of their
    // cell after them they end about an em before it (FitToPage: before the
    // right margin when that is nearer). Within that room they are drawn
    // narrower (then, but for FitToPage, smaller) as far as the floors
    // allow; a text that does not fit there even at the floors is left as
    // it was, and said so.
    const bool toMargin = options.TextFitting == TextFittingMode::FitToPage;
    // Of the growth, what the room after the line's old end takes: the
    // gaps before the new words need not give it.
    double slack = 0;
    // Warns of what the new words still run further after the gaps took
    // their share (set when they are narrowed to a floor).
    std::function<void(double)> overrun;
    double drawnSize = size;
    const Engine::Matrix r = Engine::Matrix::Multiply(pen.TextMatrix(), pen.Graphics().Ctm);
    const bool horizontal = r.A > 1e-9 && std::abs(r.B) < 1e-6 * r.A;
    if (several.empty() && a < b && !middle.empty() && horizontal &&
        (options.TextFitting == TextFittingMode::Adaptive || options.TextFitting == TextFittingMode::PreserveWidth ||
         toMargin)) {
        const double toPage = r.A;
        size_t lastInk = c;
        while (lastInk > b && IsBlankText(glyphs[lastInk - 1].Text)) --lastInk;
        const double cellEnd = lastInk > b ? glyphs[lastInk - 1].Pen + glyphs[lastInk - 1].Advance
                                           : glyphs[b - 1].Pen + glyphs[b - 1].Advance;
        // Where the room ends (pen units; none: not known), and where the
        // next text begins past a rule that ends the room: the new words
        // may run on over the rule, never into that text.
        std::optional<double> roomEnd;
        double textEnd = std::numeric_limits<double>::infinity();
        // Nothing else of the line follows the operator's text.
        bool lineEnds = false;
        if (c < n && cellBreak(c)) {
            // The next cell is drawn by this operator.
            const double had = glyphs[c].Pen - cellEnd;
            roomEnd = glyphs[c].Pen - std::max(std::max(1.0 / toPage, 0.2 * em), std::min(em, had));
            textEnd = *roomEnd;
        } else if (c == n) {
            // The next cell is another text on the baseline (or a rule), and
            // nothing else of this cell comes before it.
            const TextRoom room = RoomOfOperator(stream, index, 0,
                                                 a < n ? glyphs[a].Start.X : glyphs[n - 1].End.X);
            lineEnds = room.Found && !room.Continued && room.NextText == TextRoom::kNone;
            if (lineEnds && room.CellEnd < TextRoom::kNone) {
                const double origin = glyphs.front().Start.X - glyphs.front().Pen * toPage;
                roomEnd = (room.CellEnd - room.Gutter() - origin) / toPage;
                // A rule ends the cell: the text beyond it (if any) keeps the
                // gutter.
                textEnd = room.TextAfter > room.CellEnd + 0.5
                              ? std::max(*roomEnd, (room.TextAfter - room.Gutter() - origin) / toPage)
                              : *roomEnd;
            }
        }
        // FitToPage: the right margin ends the room when it is nearer, the
        // page's edge the text.
        if (toMargin && stream.PageWidth > 0 && (roomEnd || lineEnds)) {
            const double origin = glyphs.front().Start.X - glyphs.front().Pen * toPage;
            const double margin = std::max((stream.PageWidth - kRightMargin - origin) / toPage, cellEnd);
            if (!roomEnd || margin < *roomEnd) roomEnd = margin;
            if (!std::isfinite(textEnd)) textEnd = std::max((stream.PageWidth - origin) / toPage, *roomEnd);
            if (c == n) slack = std::max(0.0, *roomEnd - cellEnd);
        }
        // Without a known room PreserveWidth still aims at the old width.
        if (roomEnd || options.TextFitting == TextFittingMode::PreserveWidth) {
            // The width the new words may take: the old words' and what is
            // left before the room's end.
            const double inf = std::numeric_limits<double>::infinity();
            const double allowed = roomEnd ? *roomEnd - cellEnd + oldWidth : inf;
            const double most = roomEnd ? textEnd - cellEnd + oldWidth : inf;
            const double full = MeasureShown(stream, font, middle, missing, shownTs, size);
            const double floor = TextFitting::ScaleFloor(options.MinHorizontalScale) / 100;
            double reduction = toMargin ? 0.0 : std::max(options.MaxFontSizeReduction, 0.0);
            if (toPage > 1) reduction /= toPage;
            const double smallest = std::abs(size) > reduction ? (std::abs(size) - reduction) / std::abs(size) : 0;
            // PreserveWidth aims at the old words' width, Adaptive at the room.
            const double target =
                options.TextFitting == TextFittingMode::PreserveWidth ? std::min(oldWidth, allowed) : allowed;
            // "Page N: 'new words'" and the rest of a warning.
            auto warning = [&](const std::u16string& rest) {
                return u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream.PageNumber)) + u": '" + middle + u"'" +
                       rest;
            };
            auto points = [&](double over) { return Text::Latin1ToU16(Numbers::FormatMaxDecimals(over * toPage, 1)); };
            if (allowed > 0 && full > 0 && full > target + 1e-3) {
                const double wanted = target / full;
                const double z = std::max(wanted, floor);
                const double k = wanted < floor ? std::max(wanted / floor, smallest) : 1;
                const double least = MeasureShown(stream, font, middle, missing, shownTs, size * k) * z;
                if (least > most + 1e-3) {
                    outcome.Unfit = warning(u" does not fit before the next text on its line at the minimum "
                                            u"horizontal scale and size; '" +
                                            std::u16string(oldText.substr(at[a], at[b] - at[a])) +
                                            u"' was left unchanged.");
                    return outcome;
                }
                if (options.TextFitting == TextFittingMode::Adaptive && least > allowed + 0.05 / toPage)
                    WarningList::Add(stream.Result().Warnings,
                                     warning(u" does not fit its cell at the minimum horizontal scale; it runs " +
                                             points(least - allowed) + u" pt further."));
                // PreserveWidth and FitToPage: what the word gaps of the line
                // cannot take either is warned of once they took their share.
                if (options.TextFitting != TextFittingMode::Adaptive)
                    overrun = [&stream, &middle, toPage, toMargin](double left) {
                        if (!(left > 0.05 / toPage)) return;
                        const std::u16string by = Text::Latin1ToU16(Numbers::FormatMaxDecimals(left * toPage, 1));
                        WarningList::Add(stream.Result().Warnings,
                                         u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream.PageNumber)) + u": '" +
                                             middle + u"'" +
                                             (toMargin ? u" does not fit its cell at the minimum horizontal scale; it runs "
                                                       : u" does not fit the width of the text it replaces at the minimum "
                                                         u"horizontal scale; it runs ") +
                                             by + u" pt further.");
                    };
                squeeze = 100 * z;
                drawnSize = size * k;
                newWidth = least;
            }
        }
    }

    ContentOperatorList out = LineMoveOf(*op);
    const CutPoint start{0, 0};
    const CutPoint end{elements.size(), 0};
    // Where the glyphs before the first changed one are drawn, and whether
    // everything after them follows on from there (no pen restored).
    std::optional<size_t> beforeAt;
    bool restored = false;
    {
        std::vector<PdfObjPtr> before = ElementsBetween(elements, start, first < n ? cutBefore(first) : end);
        if (!before.empty()) beforeAt = out.size(), out.push_back(ShowElements(std::move(before)));
    }

    const Engine::Matrix& line = pen.LineMatrix();
    const double penStart = PenAlongLine(line, pen.TextMatrix());
    // The growth of the earlier changed words the last one's cell carries.
    double carried = 0;
    for (size_t k = 0; k < several.size(); ++k) {
        const Changed& w = several[k];
        std::optional<std::vector<int32_t>> lacks;
        if (doc) lacks = FontDecoder::FindMissingChars(font, w.Middle, doc, running);
        if (!w.Middle.empty()) {
            if (lacks && !lacks->empty()) {
                ContentOperatorList runs = FallbackRunOperators(stream, w.Middle, *lacks, font, fontName, hex, size);
                out.insert(out.end(), runs.begin(), runs.end());
                outcome.UsedFallbackFonts = true;
            } else {
                std::shared_ptr<PdfStr> shown = doc ? FontDecoder::EncodeText(font, w.Middle, hex, doc, running)
                                                    : FontDecoder::EncodeTextMapped(font, w.Middle, hex);
                if (!shown) return {};
                out.push_back(NewOperator("Tj", {shown}));
            }
        }
        carried += MeasureShown(stream, font, w.Middle, lacks, ts, size) -
                   (w.A < w.B ? glyphs[w.B - 1].Pen + glyphs[w.B - 1].Advance - glyphs[w.A].Pen : 0);
        // The kept glyphs up to the next changed word; from a cell break on
        // they are where they were.
        const size_t next = k + 1 < several.size() ? several[k + 1].A : a;
        size_t cell = w.B;
        // A gap of an em or more (a table's column gap) also takes up the
        // growth when a quarter of an em of it stays.
        auto keepsPlace = [&](size_t g) {
            if (g == 0 || g >= n) return false;
            const double gap = gapBefore(g);
            return cellBreak(g) || (PlacedGaps::ColumnGap(gap, em) && gap - carried >= 0.25 * em);
        };
        while (cell < next && !keepsPlace(cell)) ++cell;
        const CutPoint from = w.A < w.B ? cutAfter(w.B - 1) : cutBefore(w.B);
        const bool breaks = keepsPlace(cell);
        if (cell > w.B || !breaks) {
            std::vector<PdfObjPtr> kept = ElementsBetween(elements, from, cell < n ? cutBefore(cell) : end);
            if (!kept.empty()) out.push_back(ShowElements(std::move(kept)));
        }
        if (breaks) {
            restored = true;
            AppendPenRestore(out, line, step, penStart + glyphs[cell].Pen);
            carried = 0;
            std::vector<PdfObjPtr> kept = ElementsBetween(elements, cutBefore(cell), next < n ? cutBefore(next) : end);
            if (!kept.empty()) out.push_back(ShowElements(std::move(kept)));
        }
    }

    // Where the new words' operators begin and end in out.
    const size_t middleFrom = out.size();
    const bool scaled = squeeze != 100;
    if (scaled)
        out.push_back(NewOperator("Tz", {RoundedReal(ts.HorizontalScaling * squeeze / 100, 2)}));
    const bool smaller = std::abs(drawnSize - size) > 1e-6;
    if (smaller) out.push_back(NewOperator("Tf", {MakeObj<PdfName>(fontName), RoundedReal(drawnSize, 2)}));
    if (plainSpaces) out.push_back(NewOperator("Tw", {MakeObj<PdfInt>(0)}));
    if (!middle.empty()) {
        if (missing && !missing->empty()) {
            ContentOperatorList runs = FallbackRunOperators(stream, middle, *missing, font, fontName, hex, drawnSize);
            out.insert(out.end(), runs.begin(), runs.end());
            outcome.UsedFallbackFonts = true;
        } else {
            std::shared_ptr<PdfStr> shown = doc ? FontDecoder::EncodeText(font, middle, hex, doc, running)
                                                : FontDecoder::EncodeTextMapped(font, middle, hex);
            if (!shown) return {};
            out.push_back(NewOperator("Tj", {shown}));
        }
    }
    if (plainSpaces) out.push_back(NewOperator("Tw", {RoundedReal(ts.WordSpacing, 4)}));
    if (smaller) {
        // The size in force again; the runs may have ended selecting the
        // page font at the smaller size.
        const bool reselect = out.size() > middleFrom && out.back()->Operator == "Tf" &&
                              !out.back()->Operands.empty() && As<PdfName>(out.back()->Operands[0]) &&
                              As<PdfName>(out.back()->Operands[0])->Value == fontName;
        if (reselect) out.pop_back();
        out.push_back(NewOperator("Tf", {MakeObj<PdfName>(fontName), RoundedReal(size, 2)}));
    }
    if (scaled) out.push_back(NewOperator("Tz", {RoundedReal(ts.HorizontalScaling, 2)}));
    const size_t middleTo = out.size();

    // A wider text: the word gaps in the rest of the cell take what they can
    // of the growth (a TJ number before each word they shrink), so the cell
    // keeps its end.
    double absorbed = 0;
    if (b < c) {
        // The gap before the rest of the cell is the one after the old words.
        const CutPoint from = a < b ? cutAfter(b - 1) : cutBefore(b);
        const CutPoint to = c < n ? cutAfter(c - 1) : end;
        std::vector<size_t> starts;
        std::vector<double> gaps, ems;
        if (newWidth + carried > oldWidth + 1e-3) {
            size_t lastInk = b > 0 && !IsBlankText(glyphs[b - 1].Text) ? b - 1 : n;
            for (size_t g = b; g < c; ++g) {
                if (IsBlankText(glyphs[g].Text)) continue;
                if (lastInk < n && wordBreak(g)) {
                    starts.push_back(g);
                    gaps.push_back(glyphs[g].Pen - (glyphs[lastInk].Pen + glyphs[lastInk].Advance));
                    ems.push_back(em);
                }
                lastInk = g;
            }
        }
        const std::vector<double> shares = ShrinkGaps(gaps, ems, newWidth - oldWidth + carried);
        std::vector<PdfObjPtr> rest;
        CutPoint piece = from;
        for (size_t k = 0; k < starts.size(); ++k) {
            if (!(shares[k] > 1e-6)) continue;
            std::vector<PdfObjPtr> part = ElementsBetween(elements, piece, cutBefore(starts[k]));
            rest.insert(rest.end(), part.begin(), part.end());
            rest.push_back(RoundedReal(shares[k] * 1000 / step, 3));
            absorbed += shares[k];
            piece = cutBefore(starts[k]);
        }
        std::vector<PdfObjPtr> part = ElementsBetween(elements, piece, to);
        rest.insert(rest.end(), part.begin(), part.end());
        if (!rest.empty()) out.push_back(ShowElements(std::move(rest)));
    }
    if (c < n) {
        AppendPenRestore(out, line, step, penStart + glyphs[c].Pen);
        out.push_back(ShowElements(ElementsBetween(elements, cutBefore(c), end)));
    } else {
        // What the gaps after the new words could not take closes up the
        // word gaps before them, so the line keeps its end; not for a word
        // hyphenated there, whose part stays where the old part started.
        // On a line that must keep its end (a justified one) the gaps give
        // more, and a hyphenated part closes them up too.
        const char16_t lastOld = at[b] > 0 ? oldText[at[b] - 1] : u' ';
        const bool hyphenated = lastOld == u'-' || lastOld == u'\u00AD' || lastOld == u'\u2010';
        bool justified = false;
        if (beforeAt && !restored && first < n && newWidth + carried > oldWidth + absorbed + 1e-3) {
            size_t last = n;
            while (last > 0 && IsBlankText(glyphs[last - 1].Text)) --last;
            if (last > 0) {
                const Glyph& g = glyphs[last - 1];
                justified = EndsAtTextEdge(DrawnCellsOf(stream), g.Start.X + g.Width, g.Start.Y, g.EmSize);
            }
        }
        if (beforeAt && !restored && (!hyphenated || justified) && first < n &&
            newWidth + carried > oldWidth + absorbed + 1e-3) {
            std::vector<PdfObjPtr> before;
            const double taken = TightenWordGapsBefore(elements, glyphs, first, em, step,
                                                       newWidth + carried - oldWidth - absorbed - slack, before,
                                                       justified ? kTightGapEm : kShrunkGapEm);
            if (taken > 0) {
                out[*beforeAt] = ShowElements(std::move(before));
                absorbed += taken;
            }
        }
        // What the gaps of a justified line cannot take tracks the new words
        // in, then draws them narrower, never below minHorizontalScale; not
        // without fitting, which draws them at their own size and scale.
        const double over = newWidth + carried - oldWidth - absorbed - slack;
        const double th = ts.HorizontalScaling;
        if (options.TextFitting != TextFittingMode::None && justified && squeeze >= 100 && over > 1e-3 &&
            middle.size() > 1 && th > 0 && newWidth > 0) {
            const double n = static_cast<double>(middle.size());
            const double unit = th / 100;
            const double track = std::min(over, kMostTrackEm * std::abs(size) * (n - 1) * unit);
            const double tracked = newWidth - track;
            const double floor = TextFitting::ScaleFloor(options.MinHorizontalScale) / 100;
            const double narrower = std::max(0.0, std::min(over - track, tracked - floor * newWidth));
            ContentOperatorList open, close;
            if (narrower > 1e-3 && tracked > 0) {
                open.push_back(NewOperator("Tz", {RoundedReal(th * (1 - narrower / tracked), 3)}));
                close.push_back(NewOperator("Tz", {RoundedReal(th, 3)}));
            }
            if (track > 1e-3) {
                open.push_back(NewOperator("Tc", {RoundedReal(ts.CharSpacing - track / (n * unit), 4)}));
                close.insert(close.begin(), NewOperator("Tc", {RoundedReal(ts.CharSpacing, 4)}));
            }
            if (!open.empty()) {
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(middleTo), close.begin(), close.end());
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(middleFrom), open.begin(), open.end());
                absorbed += track + narrower;
            }
        }
        // The operator's last word goes on in the next text (groff's split
        // words, punctuation placed on its own): that text moves with the
        // rest of the cell, and the next move on the line gives it back.
        double tail = 0;
        const bool wordGoesOn = (b < n || (!middle.empty() && !Unicode::IsWhiteSpace(middle.back()))) &&
                                !IsBlankText(glyphs[n - 1].Text);
        if (wordGoesOn) tail = newWidth - oldWidth + carried - absorbed;
        if (PenMattersAfter(operators, static_cast<size_t>(index))) {
            AppendPenRestore(out, line, step, penStart + total + tail);
        } else if (std::abs(tail) > 1e-3) {
            const TailMoves moves = MovesAroundNextText(operators, static_cast<size_t>(index), stream.Fonts,
                                                        state.Font, size, ts.HorizontalScaling, penStart + total,
                                                        LayoutThresholds::kPlacedWordGapEm * em, ts.CharSpacing,
                                                        ts.WordSpacing);
            MoveNextText(stream, moves, tail);
        }
        if (!PenMattersAfter(operators, static_cast<size_t>(index)) &&
            newWidth + carried > oldWidth + absorbed + 1e-3) {
            // Text in the next text objects of the line segment is pushed
            // right with the cell, whether or not the word goes on there.
            const Engine::Matrix r = Engine::Matrix::Multiply(pen.TextMatrix(), pen.Graphics().Ctm);
            PushNextTextObjects(stream, operators, static_cast<size_t>(index), glyphs.back(),
                                (newWidth - oldWidth + carried - absorbed) * std::hypot(r.A, r.B), penAt);
        }
    }

    if (overrun) overrun(newWidth + carried - oldWidth - absorbed - slack);
    op->Modified = true;
    outcome.Rewritten = true;
    outcome.Grown = static_cast<int32_t>(out.size()) - 1;
    stream.Edits.Replace(op, std::move(out));
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
