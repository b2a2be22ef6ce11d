#pragma once

// The state machine of a content stream: one call per operator updates the
// graphics state, the q/Q stack and the text and line matrices. Shown text
// does not move the text matrix by itself; Advance does, by what the caller
// decides (ContentWalker asks its visitor).
//
//   ContentState state(rules);
//   for (const auto& op : operators) state.Apply(*op, fonts);
//   state.Graphics().Text.FontSize.value_or(12);
//
// Usable without a walker by engines that walk an operator list themselves.

#include <cstddef>
#include <span>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/GraphicsState.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine {

class ContentState {
public:
    explicit ContentState(StateRules rules = {}, GraphicsState start = {}) : rules_(rules), graphics_(start) {}

    // Applies one operator; fonts resolve Tf. Operators it does not track
    // change nothing.
    void Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts) { Apply(op, fonts, KeywordOf(op)); }
    // The same for a caller that has classified the operator already.
    void Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts, Keyword keyword);
    // Moves the text matrix by tx (unscaled text space) along its x axis.
    void Advance(double tx);
    // How far a shown string or TJ array moves the text matrix as the font's
    // widths measure it, with Tc, Tw (single-byte code 32), Tz and the TJ
    // numbers; a font without widths counts its glyphs 0 wide.
    double MeasureAdvance(const PdfObj& shown) const;

    const GraphicsState& Graphics() const { return graphics_; }
    GraphicsState& Graphics() { return graphics_; }
    const Matrix& TextMatrix() const { return textMatrix_; }
    const Matrix& LineMatrix() const { return lineMatrix_; }
    bool InTextObject() const { return inText_; }
    size_t SavedStates() const { return saved_.size(); }
    const StateRules& Rules() const { return rules_; }

    // An integer or real operand as a double; anything else 0.
    static double ToDouble(const PdfObjPtr& operand);
    static bool IsNumber(const PdfObjPtr& operand);
    static Matrix MatrixFromOperands(std::span<const PdfObjPtr> operands);

private:
    // operand as the rules read it into a value that had `current`.
    double Number(const PdfObjPtr& operand, double current) const;
    void MoveLine(double tx, double ty);

    StateRules rules_;
    GraphicsState graphics_;
    std::vector<GraphicsState> saved_;
    Matrix textMatrix_;
    Matrix lineMatrix_;
    bool inText_ = false;
};

}  // namespace Vorn::Pagewright::Engine
