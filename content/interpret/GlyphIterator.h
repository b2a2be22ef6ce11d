#pragma once

// Every glyph a content stream shows, where a reader sees it: its code and
// bytes, decoded text (several characters for a ligature, none for a code
// without text), font, size, rendering matrix, and its start and advance in
// page space (widths, Tc, Tw on the one-byte code 32, Tz, TJ numbers, Ts;
// Type 3 widths through the font matrix).
//
//   GlyphIterator::ForEach(operators, fonts, [&](const Glyph& g) { ... });
//   std::vector<Glyph> glyphs = GlyphIterator::Collect(operators, fonts);
//
// Over a ContentWalker (forms entered) a GlyphVisitorAdapter turns shown
// text into glyphs; GlyphIterator::Layout lays out one operator from a state
// kept by the caller.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/interpret/ContentState.h"
#include "content/interpret/ContentVisitor.h"

namespace Vorn::Pagewright::Engine {

struct Point {
    double X = 0;
    double Y = 0;
};

struct Glyph {
    const ContentOperator* Operator = nullptr;
    // Index of the operator in the list walked; -1 when unknown (a form
    // drawn through a walker).
    int32_t OperatorIndex = -1;
    // The TJ array element holding the glyph; -1 for a Tj, ' or " string.
    int32_t Item = -1;
    // The glyph's bytes in that string (after hexadecimal decoding).
    int32_t ByteStart = 0;
    int32_t ByteLength = 0;
    int32_t Code = 0;
    std::u16string Text;
    FontInfo* Font = nullptr;
    double FontSize = 0;
    // Text space to page space at the glyph's origin: [size·Th 0 0 size 0
    // rise] × Tm × CTM.
    Matrix Rendering;
    // The glyph's origin and the pen after it (its width, Tc, Tw), in page
    // space; TJ numbers before a glyph move its start.
    Point Start;
    Point End;
    // The glyph's own width (no spacing) along the baseline, in page space.
    double Width = 0;
    // How far the glyph moves the text matrix (text space, with spacing).
    double Advance = 0;
    // Where the glyph starts, in text space along x from the operator's
    // own start (earlier advances and TJ numbers).
    double Pen = 0;
    // Font size in page units along the glyph's vertical axis.
    double EmSize = 0;
    // The text rendering mode (Tr) in force: 3 and 7 draw nothing.
    double RenderMode = 0;
    int Depth = 0;
    // The marked-content sequence with an /ActualText the glyph is shown in
    // (ActualTextSpan::Id; 0 outside one) and that text, which the
    // sequence's glyphs read as together.
    int64_t ActualTextSpan = 0;
    std::u16string ActualText;

    // The unit vector of the baseline in page space ((1, 0) when degenerate).
    Point Baseline() const;
};

// Where an operator's glyphs begin and end, without laying out each one.
struct ShownExtent {
    bool HasGlyphs = false;
    // The first glyph's origin (TJ numbers before it applied) and the pen
    // after the last glyph's advance, in page space.
    Point Start;
    Point End;
    Point Baseline{1, 0};
    double EmSize = 0;
    // How far the text matrix moves (text space), as Layout returns.
    double Advance = 0;
};

namespace GlyphIterator {

using GlyphCallback = std::function<void(const Glyph&)>;

// Lays out the glyphs a Tj, TJ, ' or " shows in the state (its own state
// change already applied, as ContentState::Apply does), calling fn for each,
// and returns how far the text matrix moves (for ContentState::Advance).
// Other operators show nothing (0). An empty fn only measures.
double Layout(const ContentOperator& op, const ContentState& state, int32_t operatorIndex, int depth,
              const GlyphCallback& fn);

// Layout's extent of the operator's glyphs, measured only.
ShownExtent Measure(const ContentOperator& op, const ContentState& state);

// Walks the operators from the state, calling fn for every glyph. named
// (may be null) gives the /ActualText of property lists the stream's
// resources name; open (may be null) is the sequence the stream is drawn
// inside (a form drawn within one): all its glyphs belong to it.
void ForEach(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts, const GlyphCallback& fn,
             const GraphicsState& start = {}, StateRules rules = {}, const NamedActualTexts* named = nullptr,
             const ActualTextSpan* open = nullptr);

std::vector<Glyph> Collect(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                           const GraphicsState& start = {}, StateRules rules = {});

}  // namespace GlyphIterator

// A ContentVisitor that lays out shown text into glyphs (advancing by the
// layout) and passes everything else on to an inner visitor (may be null).
class GlyphVisitorAdapter : public ContentVisitor {
public:
    GlyphVisitorAdapter(GlyphIterator::GlyphCallback fn, ContentVisitor* inner = nullptr)
        : fn_(std::move(fn)), inner_(inner) {}

    std::optional<double> OnShowText(const ShownText& shown) override;
    void OnImage(const ImageDraw& image) override {
        if (inner_) inner_->OnImage(image);
    }
    bool OnForm(const FormDraw& form) override { return inner_ ? inner_->OnForm(form) : true; }
    void OnOperator(const ContentOperator& op, const ContentState& state, int depth) override {
        if (inner_) inner_->OnOperator(op, state, depth);
    }

private:
    GlyphIterator::GlyphCallback fn_;
    ContentVisitor* inner_;
};

}  // namespace Vorn::Pagewright::Engine
