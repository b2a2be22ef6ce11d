#pragma once

// The operators that set the current fill colour, stroke colour and line
// width, kept while the replacement walk goes over a stream so that a
// change made for styled text can be undone by writing them again. Colours
// set in any colour space (k, cs with sc/scn, ...) are restored exactly,
// which three RGB components could not do.
//
//   PaintState paint;
//   for (const ContentOperatorPtr& op : operators) paint.Update(*op);
//   ContentOperatorList restore = paint.FillRestore(0, 0, 0);

#include <vector>

#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

class PaintState {
public:
    // Follows q, Q, w and the colour operators (g, rg, k, cs, sc, scn and
    // their stroking forms); any other operator changes nothing.
    void Update(const ContentOperator& op);

    // New operators that set the fill (stroke) colour in force: copies of
    // the operators that set it, or "rg" ("RG") with the given components
    // when none was seen.
    ContentOperatorList FillRestore(double r, double g, double b) const;
    ContentOperatorList StrokeRestore(double r, double g, double b) const;
    // "w" with the line width in force (1 when none was set).
    ContentOperatorPtr LineWidthRestore() const;
    // The fill colour as stroking operators (k -> K, cs/scn -> CS/SCN, ...)
    // when it was set by operators other than g and rg; empty otherwise.
    ContentOperatorList FillAsStroke() const;
    // Whether the fill colour was set by operators other than g and rg.
    bool FillBeyondRgb() const;

private:
    struct Colour {
        // The colour-space operator (cs, CS) and the colour operator; either
        // may be absent.
        ContentOperatorPtr Space;
        ContentOperatorPtr Value;
    };
    struct Paint {
        Colour Fill;
        Colour Stroke;
        // The last w with a number.
        ContentOperatorPtr LineWidth;
    };
    Paint current_;
    std::vector<Paint> saved_;
};

// A new operator with op's keyword and operands and Modified set.
ContentOperatorPtr CopyOperator(const ContentOperator& op);
// "rg"/"RG"-like operator with three components rounded to 4 decimals.
ContentOperatorPtr MakeColorOperator(const char* keyword, double r, double g, double b);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
