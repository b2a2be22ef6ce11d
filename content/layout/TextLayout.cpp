#include "content/layout/TextLayout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutGeometry.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

using namespace LayoutGeometry;

void TextLayout::Builder::Add(const Glyph& g) {
    // Sets every field of the record, so that a slot left from an earlier
    // layout (Reuse) is written in place, nothing cleared first, and a new
    // one is filled before it is copied in; returns whether the glyph's
    // baseline is the one of the glyph before.
    auto fill = [&](LayoutGlyph& lg) __attribute__((always_inline)) {
        lg.Operator = g.Operator;
        lg.OperatorIndex = g.OperatorIndex;
        lg.Item = g.Item;
        lg.ByteStart = g.ByteStart;
        lg.ByteLength = g.ByteLength;
        lg.Code = g.Code;
        lg.Font = g.Font;
        lg.FontSize = g.FontSize;
        lg.RenderMode = g.RenderMode;
        lg.Depth = g.Depth;
        lg.Line = -1;
        lg.LinePos = -1;
        lg.Word = -1;
        lg.DuplicateOf = -1;
        lg.TextStart = static_cast<int32_t>(std::min<size_t>(textSize_, INT32_MAX));
        // A marked-content sequence's /ActualText replaces the text of its
        // glyphs: the first carries all of it.
        lg.ActualTextSpan = g.ActualTextSpan;
        const bool actual = g.ActualTextSpan != 0;
        const std::u16string_view shown =
            !actual ? std::u16string_view(g.Text)
                    : g.ActualTextSpan != lastActualSpan_ ? std::u16string_view(g.ActualText) : std::u16string_view();
        lastActualSpan_ = g.ActualTextSpan;
        anyActual_ = anyActual_ || actual;
        lg.TextLength = 0;
        if (textSize_ + shown.size() < static_cast<size_t>(INT32_MAX)) {
            // Written into room kept ahead (text_ holds textSize_ units).
            if (textSize_ + shown.size() > text_.size())
                text_.resize(std::max<size_t>({textSize_ + shown.size(), text_.size() * 2, text_.capacity(), 1024}));
            if (shown.size() == 1)
                text_[textSize_] = shown[0];
            else
                std::copy(shown.begin(), shown.end(), text_.data() + textSize_);
            textSize_ += shown.size();
            lg.TextLength = static_cast<int32_t>(shown.size());
        }
        lg.Space = lg.TextLength == 1 ? Unicode::IsWhiteSpace(shown[0]) : lg.TextLength > 0 && Unicode::IsBlank(shown);
        lg.DrawnStart = static_cast<int32_t>(std::min<size_t>(drawn_.size(), INT32_MAX));
        lg.DrawnLength = 0;
        if (actual && drawn_.size() + g.Text.size() < static_cast<size_t>(INT32_MAX)) {
            drawn_ += g.Text;
            lg.DrawnLength = static_cast<int32_t>(g.Text.size());
        }
        // The glyphs of one operator share their baseline.
        const uint64_t a = std::bit_cast<uint64_t>(g.Rendering.A), b = std::bit_cast<uint64_t>(g.Rendering.B);
        const bool sameBaseline = measured_ && a == lastA_ && b == lastB_;
        if (!sameBaseline) {
            measured_ = true;
            lastA_ = a;
            lastB_ = b;
            lastDirection_ = Finite(g.Baseline());
        }
        lg.Direction = lastDirection_;
        lg.Origin = Finite(g.Start);
        double em = Finite(g.EmSize);
        if (!(em > 0)) em = Finite(std::hypot(g.Rendering.C, g.Rendering.D));
        // Text of no size (or a degenerate matrix) is measured in units of its
        // space: a glyph's gaps still tell words apart.
        lg.Em = std::abs(em) > 0 ? std::abs(em) : 1;
        lg.KnownWidth = g.Font && g.Font->HasWidths;
        // A negative size or horizontal scaling turns the baseline round with
        // the glyph: its extent along the direction is the width's size.
        lg.Width = lg.KnownWidth ? std::abs(Finite(g.Width)) : T::kUnknownWidthEm * lg.Em;
        // Without widths the pen moved only by the spacing: glyphs of unknown
        // width are set side by side at the guessed width while they follow
        // each other in one operator or the pen stays where it was.
        const Point real = lg.Origin;
        if (!lg.KnownWidth && count_ > 0 && !glyphs_[count_ - 1].KnownWidth) {
            const LayoutGlyph& last = glyphs_[count_ - 1];
            const bool sameShow =
                last.Operator == g.Operator && last.OperatorIndex == g.OperatorIndex && last.Depth == g.Depth;
            const bool penStayed = std::abs(real.X - lastReal_.X) + std::abs(real.Y - lastReal_.Y) <= 1e-6 * lg.Em;
            unknownShift_ = sameShow || penStayed ? unknownShift_ + last.Width : 0;
        } else {
            unknownShift_ = 0;
        }
        lastReal_ = real;
        if (unknownShift_ > 0)
            lg.Origin =
                Point{lg.Origin.X + lg.Direction.X * unknownShift_, lg.Origin.Y + lg.Direction.Y * unknownShift_};
        // Up is where the glyph space's y axis points: mirrored text turns it.
        const Point d = lg.Direction;
        const double side = Across(d, Point{g.Rendering.C, g.Rendering.D}) < 0 ? -1 : 1;
        const Point up{-d.Y * side, d.X * side};
        const double below = T::kDescentEm * lg.Em, height = (T::kDescentEm + T::kAscentEm) * lg.Em;
        lg.Quad[0] = Point{lg.Origin.X - up.X * below, lg.Origin.Y - up.Y * below};
        lg.Quad[1] = Point{lg.Quad[0].X + d.X * lg.Width, lg.Quad[0].Y + d.Y * lg.Width};
        lg.Quad[2] = Point{lg.Quad[1].X + up.X * height, lg.Quad[1].Y + up.Y * height};
        lg.Quad[3] = Point{lg.Quad[0].X + up.X * height, lg.Quad[0].Y + up.Y * height};
        return sameBaseline;
    };
    bool sameBaseline = false;
    if (count_ < glyphs_.size()) {
        sameBaseline = fill(glyphs_[count_]);
    } else {
        LayoutGlyph fresh;
        sameBaseline = fill(fresh);
        glyphs_.push_back(fresh);
    }
    const LayoutGlyph& lg = glyphs_[count_];
    if (!scratch_) scratch_.reset(new Scratch);
    Scratch& scratch = *scratch_;
    // While the places kept from earlier layouts have room, the glyph is
    // put and measured here; the glyphs past that room are put by Build
    // once the places are made as large as needed (in one go).
    if (count_ >= scratch.Geo.size()) {
        ++count_;
        return;
    }
    // The baseline of the glyph before (its very direction): put where
    // that one went.
    if (sameBaseline && scratch.PreviousBest != SIZE_MAX) {
        scratch.DirectionOf[count_] = static_cast<uint8_t>(scratch.PreviousBest);
        scratch.Measure(count_, lg, scratch.Directions[scratch.PreviousBest]);
    } else {
        scratch.Put(count_, lg);
    }
    ++count_;
}

void TextLayout::Builder::Reuse(TextLayout&& spent) {
    // The spent layout's glyphs become the slots of the next one (kept as
    // they are: Add sets every field of a slot it writes).
    if (count_ == 0 && spent.glyphs_.capacity() > glyphs_.capacity()) glyphs_ = std::move(spent.glyphs_);
    if (textSize_ == 0 && spent.text_.capacity() > text_.capacity()) {
        text_ = std::move(spent.text_);
        text_.clear();
    }
}

void TextLayout::Builder::Clear() {
    count_ = 0;
    text_.clear();
    textSize_ = 0;
    drawn_.clear();
    lastActualSpan_ = 0;
    anyActual_ = false;
    unknownShift_ = 0;
    lastReal_ = Point{};
    if (scratch_) scratch_->ForgetDirections();
}

TextLayout TextLayout::Builder::Build() {
    TextLayout layout;
    glyphs_.resize(count_);
    layout.glyphs_ = std::move(glyphs_);
    text_.resize(textSize_);
    layout.text_ = std::move(text_);
    layout.drawn_ = std::move(drawn_);
    // Each sequence's text against what its glyphs draw, in the order shown
    // (a sequence's glyphs follow each other).
    std::u16string drawnText;
    for (size_t i = 0; anyActual_ && i < layout.glyphs_.size(); ++i) {
        const LayoutGlyph& g = layout.glyphs_[i];
        if (g.ActualTextSpan == 0) continue;
        const bool first = i == 0 || layout.glyphs_[i - 1].ActualTextSpan != g.ActualTextSpan;
        if (first) {
            layout.actualSpans_.push_back(g.ActualTextSpan);
            drawnText.clear();
        }
        // A ligature reads as its letters, as a search reads it.
        for (char16_t c : layout.DrawnTextOf(g)) {
            const std::u16string_view letters = FontDecoder::LigatureLetters(c);
            if (letters.empty())
                drawnText.push_back(c);
            else
                drawnText += letters;
        }
        const bool last = i + 1 == layout.glyphs_.size() || layout.glyphs_[i + 1].ActualTextSpan != g.ActualTextSpan;
        if (!last) continue;
        // The first glyph carries the sequence's text.
        size_t k = i;
        while (k > 0 && layout.glyphs_[k - 1].ActualTextSpan == g.ActualTextSpan) --k;
        if (layout.TextOf(layout.glyphs_[k]) != drawnText) layout.differing_.push_back(g.ActualTextSpan);
    }
    for (std::vector<int64_t>* ids : {&layout.actualSpans_, &layout.differing_}) {
        std::sort(ids->begin(), ids->end());
        ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    }
    if (!scratch_) scratch_.reset(new Scratch);
    layout.Build(*scratch_);
    Clear();
    return layout;
}

TextLayout TextLayout::FromGlyphs(const std::vector<Glyph>& glyphs) {
    Builder builder;
    for (const Glyph& g : glyphs) builder.Add(g);
    return builder.Build();
}

namespace {

// The bytes the stream's text operators show, up to a bound: a glyph each
// for single-byte fonts (two-byte codes make half as many). Its layout
// reserves room for that many glyphs, so they are not copied as they grow.
size_t ShownBytes(const ContentOperatorList& operators) {
    constexpr size_t kMost = size_t{1} << 16;
    size_t bytes = 0;
    auto add = [&](const PdfObjPtr& item) {
        if (const PdfStr* s = As<PdfStr>(item.get())) bytes += s->IsHex ? s->Value.size() / 2 : s->Value.size();
    };
    for (const ContentOperatorPtr& op : operators) {
        if (bytes >= kMost) break;
        if (!op || op->Operands.empty()) continue;
        const std::string_view name = op->Operator;
        if (name == "TJ") {
            if (const PdfArray* array = As<PdfArray>(op->Operands.back().get()))
                for (const PdfObjPtr& item : array->Items) add(item);
        } else if (name == "Tj" || name == "'" || name == "\"") {
            add(op->Operands.back());
        }
    }
    return std::min(bytes, kMost);
}

}  // namespace

TextLayout TextLayout::OfOperators(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                   const GraphicsState& start, const NamedActualTexts* named,
                                   const ActualTextSpan* open) {
    Builder builder;
    builder.glyphs_.reserve(ShownBytes(operators));
    GlyphIterator::ForEach(operators, fonts, [&](const Glyph& g) { builder.Add(g); }, start, {}, named, open);
    return builder.Build();
}

namespace {

// Directions of text that differ by more than this many are put with the
// nearest one already seen (text set along a curve, glyph by glyph).
constexpr size_t kMaxDirections = 64;
static_assert(kMaxDirections <= 256, "a glyph's direction is kept in a byte");
// Reading order nests no deeper than this (deeper parts read top to bottom).
constexpr int kMaxOrderDepth = 48;

}  // namespace

void TextLayout::ScratchDeleter::operator()(Scratch* scratch) const { delete scratch; }

void TextLayout::Scratch::ForgetDirections() {
    Directions.clear();
    PreviousBest = SIZE_MAX;
}

void TextLayout::Scratch::Put(size_t i, const LayoutGlyph& g) {
    // The glyph before's direction and where it went: glyphs of one
    // operator share theirs.
    const Point d = g.Direction;
    if (PreviousBest != SIZE_MAX && std::bit_cast<uint64_t>(d.X) == std::bit_cast<uint64_t>(Previous.X) &&
        std::bit_cast<uint64_t>(d.Y) == std::bit_cast<uint64_t>(Previous.Y)) {
        DirectionOf[i] = static_cast<uint8_t>(PreviousBest);
        Measure(i, g, Directions[PreviousBest]);
        return;
    }
    size_t best = Directions.size(), nearest = 0;
    double nearestDot = -2;
    for (size_t k = 0; k < Directions.size(); ++k) {
        const double dot = Dot(Directions[k], d);
        if (dot >= T::kSameDirectionCos) {
            best = k;
            break;
        }
        if (dot > nearestDot) nearestDot = dot, nearest = k;
    }
    if (best == Directions.size()) {
        if (Directions.size() < kMaxDirections)
            Directions.push_back(d);
        else
            best = nearest;
    }
    DirectionOf[i] = static_cast<uint8_t>(best);
    Measure(i, g, Directions[best]);
    Previous = d;
    PreviousBest = best;
}

void TextLayout::Build(Scratch& scratch) {
    // A font met by the layout before may since be gone.
    scratch.SpaceFont = nullptr;
    scratch.SpaceFontWidth = 0;
    // Each glyph is put with the direction of its baseline, and measured
    // along it (Scratch::Put): as it was added while the places had room,
    // the rest in order here.
    if (scratch.Geo.size() < glyphs_.size()) {
        const size_t put = scratch.Geo.size();
        scratch.Geo.resize(glyphs_.size());
        scratch.DirectionOf.resize(glyphs_.size());
        for (size_t i = put; i < glyphs_.size(); ++i) {
            // Glyphs of one operator share their baseline: put where the
            // glyph before went.
            const Point d = glyphs_[i].Direction;
            if (scratch.PreviousBest != SIZE_MAX &&
                std::bit_cast<uint64_t>(d.X) == std::bit_cast<uint64_t>(scratch.Previous.X) &&
                std::bit_cast<uint64_t>(d.Y) == std::bit_cast<uint64_t>(scratch.Previous.Y)) {
                scratch.DirectionOf[i] = static_cast<uint8_t>(scratch.PreviousBest);
                scratch.Measure(i, glyphs_[i], scratch.Directions[scratch.PreviousBest]);
            } else {
                scratch.Put(i, glyphs_[i]);
            }
        }
    }
    const std::vector<Point>& directions = scratch.Directions;
    const std::vector<uint8_t>& directionOf = scratch.DirectionOf;
    for (size_t k = 0; k < directions.size(); ++k) {
        // The direction's glyphs in the order shown.
        std::vector<int32_t>& members = scratch.Sorted;
        if (directions.size() == 1) {
            members.resize(glyphs_.size());
            std::iota(members.begin(), members.end(), 0);
        } else {
            members.clear();
            for (size_t i = 0; i < glyphs_.size(); ++i)
                if (static_cast<size_t>(directionOf[i]) == k) members.push_back(static_cast<int32_t>(i));
        }
        const size_t firstLine = lines_.size();
        BuildLines(directions[k], scratch);
        std::vector<int32_t> lines(lines_.size() - firstLine);
        std::iota(lines.begin(), lines.end(), static_cast<int32_t>(firstLine));
        const size_t firstBlock = blocks_.size();
        BuildBlocks(lines, directions[k]);
        std::vector<int32_t> blocks(blocks_.size() - firstBlock);
        std::iota(blocks.begin(), blocks.end(), static_cast<int32_t>(firstBlock));
        Order(std::move(blocks), false, order_);
    }
}

void TextLayout::BuildBlocks(const std::vector<int32_t>& lineIds, Point direction) {
    std::vector<int32_t> sorted;
    for (int32_t id : lineIds)
        if (!lines_[static_cast<size_t>(id)].Words.empty()) sorted.push_back(id);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
        const LayoutLine& la = lines_[static_cast<size_t>(a)];
        const LayoutLine& lb = lines_[static_cast<size_t>(b)];
        if (la.Across != lb.Across) return la.Across > lb.Across;
        return la.Start < lb.Start;
    });
    const size_t firstBlock = blocks_.size();
    // Lines with words per row: a row of several is a table's row of cells
    // (or lines of columns side by side).
    std::vector<int32_t> rowLines(static_cast<size_t>(std::max(rows_, 0)), 0);
    for (int32_t id : sorted) {
        const int32_t row = lines_[static_cast<size_t>(id)].Row;
        if (row >= 0 && row < rows_) ++rowLines[static_cast<size_t>(row)];
    }
    auto cellOfRow = [&](const LayoutLine& l) {
        return l.Row >= 0 && l.Row < rows_ && rowLines[static_cast<size_t>(l.Row)] > 1;
    };
    // Per block (from firstBlock): where its last row and the row before it
    // begin in its Lines, and the spacing between those two rows (0 while
    // it has one row).
    struct Rows {
        size_t Last = 0;
        size_t Before = SIZE_MAX;
        double Spacing = 0;
    };
    std::vector<Rows> rows;
    // The blocks a line could go on, with the row it would go on from.
    struct Candidate {
        int32_t Block = -1;
        int32_t Row = -1;
        double Distance = 0, Overlap = 0;
    };
    std::vector<Candidate> candidates;
    // Blocks whose last line may still take the next one.
    std::vector<int32_t> active;
    for (int32_t id : sorted) {
        LayoutLine& line = lines_[static_cast<size_t>(id)];
        candidates.clear();
        size_t keep = 0;
        for (int32_t b : active) {
            const LayoutBlock& block = blocks_[static_cast<size_t>(b)];
            const Rows& r = rows[static_cast<size_t>(b) - firstBlock];
            const LayoutLine& last = lines_[static_cast<size_t>(block.Lines.back())];
            const double lastDistance = last.Across - line.Across;
            // Sorted from the top: a block left too far above stays so.
            if (lastDistance > T::kBlockLineSpacingEm * std::max({last.Em, line.Em, block.Em})) continue;
            active[keep++] = b;
            // The block goes on below its last row; on that row itself only
            // past a gap that is no gutter and under the row before it (the
            // comment set off from its code on a listing's line: the lines
            // around run across that gap).
            size_t from = r.Last, to = block.Lines.size();
            if (last.Row == line.Row) {
                if (line.AfterGutter || r.Before == SIZE_MAX) continue;
                from = r.Before;
                to = r.Last;
            } else if (lastDistance < T::kSameBaselineEm * std::max(last.Em, line.Em)) {
                continue;
            }
            // The line of that row it lies under most.
            const LayoutLine* above = nullptr;
            double overlap = 0;
            for (size_t k = from; k < to; ++k) {
                const LayoutLine& l = lines_[static_cast<size_t>(block.Lines[k])];
                const double o = std::min(l.End, line.End) - std::max(l.Start, line.Start);
                if (o > overlap) above = &l, overlap = o;
            }
            if (!above) continue;
            const double distance = above->Across - line.Across;
            const double small = std::min(above->Em, line.Em), large = std::max(above->Em, line.Em);
            if (distance > T::kBlockLineSpacingEm * large) continue;
            if (distance > T::kCellRowSpacingEm * large && cellOfRow(*above) && cellOfRow(line)) continue;
            if (small > 0 && large / small > T::kBlockSizeRatio) continue;
            // A block keeps the spacing of its rows: a line set clearly
            // further below begins another block.
            if (r.Spacing > 0 && distance > T::kBlockSpacingGrowth * r.Spacing &&
                distance - r.Spacing > T::kBlockSpacingStepEm * small)
                continue;
            candidates.push_back({b, above->Row, distance, overlap});
        }
        active.resize(keep);
        int32_t best = -1;
        const Candidate* chosen = nullptr;
        for (const Candidate& c : candidates)
            if (!chosen || c.Distance < chosen->Distance - 1e-9 ||
                (std::abs(c.Distance - chosen->Distance) <= 1e-9 && c.Overlap > chosen->Overlap))
                chosen = &c;
        if (chosen) {
            best = chosen->Block;
            // A line under lines of two blocks on one row (a paragraph below
            // the cells of a table row, a footer below two columns) goes on
            // neither.
            for (const Candidate& c : candidates)
                if (c.Block != chosen->Block && c.Row == chosen->Row) best = -1;
        }
        if (best < 0) {
            blocks_.emplace_back();
            rows.emplace_back();
            best = static_cast<int32_t>(blocks_.size() - 1);
            LayoutBlock& block = blocks_.back();
            block.Direction = direction;
            block.Start = line.Start;
            block.End = line.End;
            active.push_back(best);
        } else {
            const LayoutBlock& block = blocks_[static_cast<size_t>(best)];
            const LayoutLine& last = lines_[static_cast<size_t>(block.Lines.back())];
            Rows& r = rows[static_cast<size_t>(best) - firstBlock];
            if (last.Row != line.Row) {
                r.Before = r.Last;
                r.Last = block.Lines.size();
                r.Spacing = last.Across - line.Across;
            }
        }
        LayoutBlock& block = blocks_[static_cast<size_t>(best)];
        block.Lines.push_back(id);
        block.Start = std::min(block.Start, line.Start);
        block.End = std::max(block.End, line.End);
        block.Em = std::max(block.Em, line.Em);
        line.Block = best;
    }
    for (size_t b = firstBlock; b < blocks_.size(); ++b) {
        LayoutBlock& block = blocks_[b];
        const LayoutLine& top = lines_[static_cast<size_t>(block.Lines.front())];
        const LayoutLine& bottom = lines_[static_cast<size_t>(block.Lines.back())];
        block.Top = top.Across + T::kAscentEm * top.Em;
        block.Bottom = bottom.Across - T::kDescentEm * bottom.Em;
        // Hyphenated line ends: a word of two glyphs or more ending in a
        // hyphen, with a line below it that begins with a letter.
        for (size_t k = 0; k + 1 < block.Lines.size(); ++k) {
            LayoutLine& line = lines_[static_cast<size_t>(block.Lines[k])];
            const LayoutLine& next = lines_[static_cast<size_t>(block.Lines[k + 1])];
            if (next.Row == line.Row) continue;
            const LayoutLine::Word& word = line.Words.back();
            if (word.Last <= word.First) continue;
            const std::u16string_view end = TextOf(glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(word.Last)])]);
            if (end.empty() || !IsHyphen(end.back())) continue;
            const LayoutGlyph& follow =
                glyphs_[static_cast<size_t>(next.Glyphs[static_cast<size_t>(next.Words.front().First)])];
            const std::u16string_view begin = TextOf(follow);
            line.Hyphenated = !begin.empty() && Unicode::IsLetter(begin.front());
        }
    }
}

void TextLayout::Order(std::vector<int32_t> blocks, bool columnsFirst, std::vector<int32_t>& out) const {
    // Iterative with an explicit stack: each task orders one set of blocks.
    struct Task {
        std::vector<int32_t> Blocks;
        bool ColumnsFirst;
        int Depth;
    };
    std::vector<Task> stack;
    stack.push_back({std::move(blocks), columnsFirst, 0});
    auto block = [&](int32_t b) -> const LayoutBlock& { return blocks_[static_cast<size_t>(b)]; };
    // Bands: sets whose extents across the lines do not overlap, top first.
    auto bands = [&](std::vector<int32_t> set) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) { return block(a).Top > block(b).Top; });
        std::vector<std::vector<int32_t>> result;
        double bottom = 0;
        for (int32_t b : set) {
            if (result.empty() || block(b).Top <= bottom) {
                result.emplace_back();
                bottom = block(b).Bottom;
            } else {
                bottom = std::min(bottom, block(b).Bottom);
            }
            result.back().push_back(b);
        }
        return result;
    };
    // Columns: sets parted by a gutter along the lines, left first; the
    // gutters between them.
    struct Gutter {
        double From = 0, To = 0;
    };
    auto columns = [&](std::vector<int32_t> set, std::vector<Gutter>* gutters) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) { return block(a).Start < block(b).Start; });
        std::vector<std::vector<int32_t>> result;
        double end = 0, em = 0;
        for (int32_t b : set) {
            const double gap = block(b).Start - end;
            if (result.empty() || gap >= T::kWideGutterEm * std::max(em, block(b).Em)) {
                if (!result.empty() && gutters) gutters->push_back({end, block(b).Start});
                result.emplace_back();
                end = block(b).End;
                em = block(b).Em;
            } else {
                end = std::max(end, block(b).End);
                em = std::max(em, block(b).Em);
            }
            result.back().push_back(b);
        }
        return result;
    };
    auto leaf = [&](std::vector<int32_t>& set) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) {
            if (block(a).Top != block(b).Top) return block(a).Top > block(b).Top;
            return block(a).Start < block(b).Start;
        });
        out.insert(out.end(), set.begin(), set.end());
    };
    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (task.Blocks.size() <= 1 || task.Depth >= kMaxOrderDepth) {
            leaf(task.Blocks);
            continue;
        }
        std::vector<Task> parts;
        if (task.ColumnsFirst) {
            auto cols = columns(task.Blocks, nullptr);
            if (cols.size() > 1) {
                for (auto& c : cols) parts.push_back({std::move(c), false, task.Depth + 1});
            } else {
                auto rows = bands(task.Blocks);
                if (rows.size() > 1)
                    for (auto& r : rows) parts.push_back({std::move(r), true, task.Depth + 1});
            }
        } else {
            auto rows = bands(task.Blocks);
            if (rows.size() > 1) {
                // Bands parted by the same gutter are one stretch of columns.
                std::vector<std::vector<Gutter>> gutters(rows.size());
                for (size_t r = 0; r < rows.size(); ++r) columns(rows[r], &gutters[r]);
                // A band of blocks that all begin on one baseline is a row
                // of cells: a table's rows are read one after the other. A
                // cell's text may wrap onto lines below when the rows stand
                // clearly further apart than those lines (as the lines of a
                // block keep their spacing); bands no further apart than
                // the lines inside them are one stretch of text.
                auto line = [&](int32_t id) -> const LayoutLine& { return lines_[static_cast<size_t>(id)]; };
                // The band's first and last baselines, the widest spacing
                // of lines inside its blocks and the smallest size.
                struct Span {
                    double First = 0, Last = 0, Spacing = 0, Em = 0;
                };
                std::vector<Span> spans(rows.size());
                for (size_t r = 0; r < rows.size(); ++r) {
                    Span& sp = spans[r];
                    bool any = false;
                    for (int32_t b : rows[r]) {
                        const std::vector<int32_t>& ls = block(b).Lines;
                        for (size_t k = 0; k < ls.size(); ++k) {
                            const LayoutLine& l = line(ls[k]);
                            sp.First = any ? std::max(sp.First, l.Across) : l.Across;
                            sp.Last = any ? std::min(sp.Last, l.Across) : l.Across;
                            sp.Em = any ? std::min(sp.Em, l.Em) : l.Em;
                            any = true;
                            if (k > 0 && line(ls[k - 1]).Row != l.Row)
                                sp.Spacing = std::max(sp.Spacing, line(ls[k - 1]).Across - l.Across);
                        }
                    }
                }
                auto apart = [&](size_t upper, size_t lower, double spacing, double em) {
                    const double distance = spans[upper].Last - spans[lower].First;
                    return distance > T::kBlockSpacingGrowth * spacing && distance - spacing > T::kBlockSpacingStepEm * em;
                };
                std::vector<bool> cellRow(rows.size(), false);
                for (size_t r = 0; r < rows.size(); ++r) {
                    bool row = rows[r].size() > 1;
                    const int32_t baseline = line(block(rows[r][0]).Lines[0]).Row;
                    for (int32_t b : rows[r]) row = row && line(block(b).Lines[0]).Row == baseline;
                    if (row && spans[r].Spacing > 0)
                        row = (r == 0 || apart(r - 1, r, spans[r].Spacing, spans[r].Em)) &&
                              (r + 1 == rows.size() || apart(r, r + 1, spans[r].Spacing, spans[r].Em));
                    cellRow[r] = row;
                }
                auto shares = [&](size_t a, size_t b) {
                    if (cellRow[a] && cellRow[b]) return false;
                    for (const Gutter& x : gutters[a])
                        for (const Gutter& y : gutters[b])
                            if (std::min(x.To, y.To) > std::max(x.From, y.From)) return true;
                    return false;
                };
                std::vector<int32_t> group = rows[0];
                for (size_t r = 1; r <= rows.size(); ++r) {
                    if (r < rows.size() && shares(r - 1, r)) {
                        group.insert(group.end(), rows[r].begin(), rows[r].end());
                        continue;
                    }
                    parts.push_back({std::move(group), true, task.Depth + 1});
                    if (r < rows.size()) group = rows[r];
                }
            } else {
                auto cols = columns(task.Blocks, nullptr);
                if (cols.size() > 1)
                    for (auto& c : cols) parts.push_back({std::move(c), false, task.Depth + 1});
            }
        }
        if (parts.empty()) {
            leaf(task.Blocks);
            continue;
        }
        // The first part is read first: pushed last.
        for (size_t k = parts.size(); k-- > 0;) stack.push_back(std::move(parts[k]));
    }
}

std::u16string TextLayout::LineText(int32_t id) const {
    std::u16string text;
    const LayoutLine& line = lines_[static_cast<size_t>(id)];
    for (size_t w = 0; w < line.Words.size(); ++w) {
        if (w > 0) text.push_back(u' ');
        for (int32_t p = line.Words[w].First; p <= line.Words[w].Last; ++p) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
            if (g.DuplicateOf >= 0 || g.Space) continue;
            text += TextOf(g);
        }
    }
    return text;
}

template <typename Sink>
void TextLayout::Read(const LayoutTextOptions& options, Sink& sink) const {
    auto putLine = [&](const LayoutLine& line, int32_t b) {
        for (size_t w = 0; w < line.Words.size(); ++w) {
            if (w > 0) sink.Put(u' ', -1, b);
            for (int32_t p = line.Words[w].First; p <= line.Words[w].Last; ++p) {
                const int32_t id = line.Glyphs[static_cast<size_t>(p)];
                const LayoutGlyph& g = glyphs_[static_cast<size_t>(id)];
                if (g.DuplicateOf >= 0 || g.Space) continue;
                sink.Glyph(options.AsDrawn ? DrawnTextOf(g) : TextOf(g), id, b);
            }
        }
    };
    if (options.ByRows) {
        // Rows were numbered top down, direction by direction, as they were
        // built; a row's lines lie along it in order of their starts.
        std::vector<int32_t> lines(lines_.size());
        for (size_t l = 0; l < lines.size(); ++l) lines[l] = static_cast<int32_t>(l);
        std::stable_sort(lines.begin(), lines.end(), [&](int32_t a, int32_t b) {
            const LayoutLine& x = lines_[static_cast<size_t>(a)];
            const LayoutLine& y = lines_[static_cast<size_t>(b)];
            if (x.Row != y.Row) return x.Row < y.Row;
            return x.Start < y.Start;
        });
        for (size_t k = 0; k < lines.size(); ++k) {
            const LayoutLine& line = lines_[static_cast<size_t>(lines[k])];
            if (line.Words.empty()) continue;
            if (!sink.Empty()) {
                const bool sameRow = k > 0 && lines_[static_cast<size_t>(lines[k - 1])].Row == line.Row;
                sink.Put(sameRow || options.LinesAsSpaces ? u' ' : u'\n', -1, 0);
            }
            putLine(line, 0);
        }
        return;
    }
    for (int32_t b : order_) {
        const LayoutBlock& block = blocks_[static_cast<size_t>(b)];
        if (!sink.Empty()) sink.Separate(u'\n');
        bool joinNext = false;
        for (size_t k = 0; k < block.Lines.size(); ++k) {
            const LayoutLine& line = lines_[static_cast<size_t>(block.Lines[k])];
            if (k > 0 && !joinNext) sink.Put(options.LinesAsSpaces ? u' ' : u'\n', -1, b);
            putLine(line, b);
            joinNext = options.JoinHyphenated && line.Hyphenated && k + 1 < block.Lines.size();
            if (joinNext) {
                // The hyphen is the last glyph put: it is taken back.
                const int32_t hyphen = line.Glyphs[static_cast<size_t>(line.Words.back().Last)];
                const LayoutGlyph& h = glyphs_[static_cast<size_t>(hyphen)];
                sink.Join(hyphen, (options.AsDrawn ? DrawnTextOf(h) : TextOf(h)).size());
            }
        }
    }
}

namespace {

// ReadText's sink: every unit with its glyph and block.
struct UnitSink {
    LayoutText& Result;

    bool Empty() const { return Result.Text.empty(); }
    void Put(char16_t c, int32_t glyph, int32_t block) {
        Result.Text.push_back(c);
        Result.Glyphs.push_back(glyph);
        Result.Blocks.push_back(block);
    }
    // A separator after a block belongs to that block.
    void Separate(char16_t c) { Put(c, -1, Result.Blocks.back()); }
    void Glyph(std::u16string_view text, int32_t glyph, int32_t block) {
        for (char16_t c : text) Put(c, glyph, block);
    }
    void Join(int32_t hyphen, size_t) {
        while (!Result.Glyphs.empty() && Result.Glyphs.back() == hyphen) {
            Result.Text.pop_back();
            Result.Glyphs.pop_back();
            Result.Blocks.pop_back();
        }
        Result.Joins.push_back({static_cast<int32_t>(Result.Text.size()), hyphen});
    }
};

// AppendText's sink: the units alone, after what out held before, written
// in place into room made for them (grown should the bound be passed).
struct TextSink {
    std::u16string& Out;
    size_t From;
    size_t At;
    char16_t* Data;

    TextSink(std::u16string& out, size_t bound) : Out(out), From(out.size()), At(out.size()) {
        Out.resize(From + bound);
        Data = Out.data();
    }
    void Room(size_t units) {
        if (At + units <= Out.size()) return;
        Out.resize(std::max(At + units, Out.size() * 2));
        Data = Out.data();
    }
    bool Empty() const { return At == From; }
    void Put(char16_t c, int32_t, int32_t) {
        Room(1);
        Data[At++] = c;
    }
    void Separate(char16_t c) { Put(c, -1, -1); }
    void Glyph(std::u16string_view text, int32_t, int32_t) {
        Room(text.size());
        if (text.size() == 1) {
            Data[At++] = text[0];
        } else {
            std::copy(text.begin(), text.end(), Data + At);
            At += text.size();
        }
    }
    void Join(int32_t, size_t units) { At -= std::min(units, At - From); }
    void Finish() { Out.resize(At); }
};

}  // namespace

LayoutText TextLayout::ReadText(const LayoutTextOptions& options) const {
    LayoutText result;
    // At most every unit of the glyphs' text and one separator a glyph.
    const size_t bound = text_.size() + drawn_.size() + glyphs_.size();
    result.Text.reserve(bound);
    result.Glyphs.reserve(bound);
    result.Blocks.reserve(bound);
    UnitSink sink{result};
    Read(options, sink);
    return result;
}

void TextLayout::AppendText(std::u16string& out, const LayoutTextOptions& options) const {
    // At most every unit of the glyphs' text and one separator a glyph.
    TextSink sink(out, text_.size() + drawn_.size() + glyphs_.size());
    Read(options, sink);
    sink.Finish();
}

std::vector<GlyphSpan> TextLayout::SpansOf(const LayoutText& text, int32_t start, int32_t length) const {
    std::vector<GlyphSpan> spans;
    const int32_t size = static_cast<int32_t>(text.Glyphs.size());
    const int32_t from = std::clamp(start, 0, size), to = std::clamp(start + std::max(length, 0), from, size);
    auto add = [&](int32_t id) {
        const LayoutGlyph& g = glyphs_[static_cast<size_t>(id)];
        if (g.Line < 0) return;
        for (GlyphSpan& s : spans) {
            if (s.Line != g.Line) continue;
            s.First = std::min(s.First, g.LinePos);
            s.Last = std::max(s.Last, g.LinePos);
            return;
        }
        spans.push_back({g.Line, g.LinePos, g.LinePos});
    };
    for (int32_t i = from; i < to; ++i) {
        const int32_t id = text.Glyphs[static_cast<size_t>(i)];
        if (id < 0) continue;
        add(id);
        // The other glyphs of its /ActualText sequence, shown next to it.
        const int64_t actual = glyphs_[static_cast<size_t>(id)].ActualTextSpan;
        if (actual == 0) continue;
        for (int32_t j = id - 1; j >= 0 && glyphs_[static_cast<size_t>(j)].ActualTextSpan == actual; --j) add(j);
        for (int32_t j = id + 1; j < static_cast<int32_t>(glyphs_.size()) &&
                                 glyphs_[static_cast<size_t>(j)].ActualTextSpan == actual;
             ++j)
            add(j);
    }
    for (const LayoutText::Join& join : text.Joins)
        if (join.At > from && join.At < to && join.Hyphen >= 0) add(join.Hyphen);
    // Copies drawn over the span's first and last glyphs belong to it.
    for (GlyphSpan& s : spans) {
        const LayoutLine& line = lines_[static_cast<size_t>(s.Line)];
        auto inside = [&](int32_t pos) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(pos)])];
            if (g.DuplicateOf < 0) return false;
            const LayoutGlyph& original = glyphs_[static_cast<size_t>(g.DuplicateOf)];
            return original.Line == s.Line && original.LinePos >= s.First && original.LinePos <= s.Last;
        };
        const int32_t count = static_cast<int32_t>(line.Glyphs.size());
        while (s.Last + 1 < count && inside(s.Last + 1)) ++s.Last;
        while (s.First > 0 && inside(s.First - 1)) --s.First;
    }
    return spans;
}

bool TextLayout::SpanQuad(const GlyphSpan& span, Point quad[4]) const {
    const LayoutLine& line = lines_[static_cast<size_t>(span.Line)];
    const Point d = line.Direction;
    double along0 = 0, along1 = 0, across0 = 0, across1 = 0;
    bool any = false;
    for (int32_t p = std::max(span.First, 0); p <= span.Last && p < static_cast<int32_t>(line.Glyphs.size()); ++p) {
        const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
        if (g.Space) continue;
        for (const Point& c : g.Quad) {
            const double u = Dot(d, c), v = Across(d, c);
            if (!any) {
                along0 = along1 = u;
                across0 = across1 = v;
                any = true;
            }
            along0 = std::min(along0, u);
            along1 = std::max(along1, u);
            across0 = std::min(across0, v);
            across1 = std::max(across1, v);
        }
    }
    if (!any) return false;
    // Lines set closer than their glyph boxes are tall (tight leading, a
    // dense table): where a parallel line beside the span has its glyph
    // band over the box, the two bands are parted at the middle of their
    // overlap, so that the box takes in none of that line's glyphs; the
    // box keeps the span's own side of its baseline whole.
    const double base = line.Across;
    const bool upPositive = across1 - base >= base - across0;
    const double up = upPositive ? T::kAscentEm : T::kDescentEm, down = upPositive ? T::kDescentEm : T::kAscentEm;
    const double tolerance = 0.05 * std::max(line.Em, 1e-9);
    for (const LayoutLine& other : lines_) {
        if (&other == &line || other.Glyphs.empty() || Dot(other.Direction, d) < 0.999) continue;
        if (std::abs(other.Across - base) <= tolerance) continue;
        if (other.End <= along0 || other.Start >= along1) continue;
        const bool ink = std::any_of(other.Glyphs.begin(), other.Glyphs.end(),
                                     [&](int32_t id) { return !glyphs_[static_cast<size_t>(id)].Space; });
        if (!ink) continue;
        const double low = other.Across - down * other.Em, high = other.Across + up * other.Em;
        if (other.Across < base && high > across0)
            across0 = std::max(across0, std::min((across0 + high) / 2, base));
        else if (other.Across > base && low < across1)
            across1 = std::min(across1, std::max((across1 + low) / 2, base));
    }
    quad[0] = At(d, along0, across0);
    quad[1] = At(d, along1, across0);
    quad[2] = At(d, along1, across1);
    quad[3] = At(d, along0, across1);
    return true;
}

}  // namespace Vorn::Pagewright::Engine
