/*
 * Remembers the operators that last set the fill colour, stroke colour and line width, and builds
 * new operators that set them again. Update must be given the operators in stream order, because q
 * and Q save and bring back the whole state. The restore methods answer for the operators seen so
 * far and change nothing, so they can be called repeatedly.
 */
#include "text/replace/PaintState.h"

#include <memory>
#include <string>

#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// A grey g equals rg with three equal components, so three RGB numbers can stand for either.
bool IsRgbKeyword(const std::string& keyword) { return keyword == "g" || keyword == "rg"; }

// The stroking keyword of a non-stroking colour operator.
std::string Stroking(const std::string& keyword) {
    if (keyword == "g") return "G";
    if (keyword == "rg") return "RG";
    if (keyword == "k") return "K";
    if (keyword == "cs") return "CS";
    if (keyword == "sc") return "SC";
    if (keyword == "scn") return "SCN";
    return keyword;
}

ContentOperatorList Copies(const ContentOperatorPtr& space, const ContentOperatorPtr& value) {
    ContentOperatorList out;
    // The space goes first: cs resets the colour to the space's initial one, so writing it after
    // sc would lose the value.
    if (space) out.push_back(CopyOperator(*space));
    if (value) out.push_back(CopyOperator(*value));
    return out;
}

}  // namespace

ContentOperatorPtr MakeColorOperator(const char* keyword, double r, double g, double b) {
    return NewOperator(keyword, {RoundedReal(r, 4), RoundedReal(g, 4), RoundedReal(b, 4)});
}

ContentOperatorPtr CopyOperator(const ContentOperator& op) {
    auto copy = std::make_shared<ContentOperator>();
    copy->Operator = op.Operator;
    copy->Operands = op.Operands;
    copy->Modified = true;
    return copy;
}

void PaintState::Update(const ContentOperator& op) {
    bool fill = false;
    bool space = false;
    bool value = false;
    switch (KeywordOf(op)) {
        case Keyword::q:
            saved_.push_back(current_);
            return;
        case Keyword::Q:
            // An unmatched Q leaves the state as it is.
            if (!saved_.empty()) {
                current_ = std::move(saved_.back());
                saved_.pop_back();
            }
            return;
        case Keyword::w:
            if (!op.Operands.empty() && NumberValue(op.Operands[0]))
                current_.LineWidth = std::make_shared<ContentOperator>(op);
            return;
        case Keyword::g:
        case Keyword::rg:
        case Keyword::k:
            fill = true;
            break;
        case Keyword::cs:
            fill = space = true;
            break;
        case Keyword::sc:
        case Keyword::scn:
            fill = value = true;
            break;
        // All three flags stay false: the operator acts on the stroke and replaces space and value
        // together.
        case Keyword::G:
        case Keyword::RG:
        case Keyword::K:
            break;
        case Keyword::CS:
            space = true;
            break;
        case Keyword::SC:
        case Keyword::SCN:
            value = true;
            break;
        default:
            return;
    }
    Colour& colour = fill ? current_.Fill : current_.Stroke;
    // A separate operator is held, so replacing an operand of the one in the stream later does not
    // change what is restored.
    auto held = std::make_shared<ContentOperator>(op);
    if (space) {
        colour.Space = std::move(held);
        // The old components belong to the old space: after "/A cs 0.5 sc /B cs" only "/B cs" is
        // restored.
        colour.Value.reset();
    } else if (value) {
        colour.Value = std::move(held);
    } else {
        // g, rg and k select their device space themselves, so an earlier cs must not be written
        // back with them.
        colour.Space.reset();
        colour.Value = std::move(held);
    }
}

ContentOperatorList PaintState::FillRestore(double r, double g, double b) const {
    if (current_.Fill.Space || current_.Fill.Value) return Copies(current_.Fill.Space, current_.Fill.Value);
    return {MakeColorOperator("rg", r, g, b)};
}

ContentOperatorList PaintState::StrokeRestore(double r, double g, double b) const {
    if (current_.Stroke.Space || current_.Stroke.Value) return Copies(current_.Stroke.Space, current_.Stroke.Value);
    return {MakeColorOperator("RG", r, g, b)};
}

ContentOperatorPtr PaintState::LineWidthRestore() const {
    if (current_.LineWidth) return CopyOperator(*current_.LineWidth);
    return NewOperator("w", {MakeObj<PdfInt>(1)});
}

bool PaintState::FillBeyondRgb() const {
    // A cs counts whatever space it names, even an RGB one.
    if (current_.Fill.Space) return true;
    return current_.Fill.Value && !IsRgbKeyword(current_.Fill.Value->Operator);
}

ContentOperatorList PaintState::FillAsStroke() const {
    if (!FillBeyondRgb()) return {};
    ContentOperatorList out = Copies(current_.Fill.Space, current_.Fill.Value);
    // Copies returns new operators, so renaming them leaves the held fill as it was.
    for (ContentOperatorPtr& op : out) op->Operator = Stroking(op->Operator);
    return out;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
