/*
 * Groups a stream's text-showing operators into runs and works out which lines a stretch of a run
 * covers. BuildTextRuns makes one pass, carrying the current font along and cutting at operators
 * that are neither neutral nor text object boundaries. HasFontChange and ComputeMatchLines take
 * positions within such a run, not stream indices; ComputeMatchLines maps them back through
 * OperatorIndices and replays the stream's operators to follow the text position.
 */
#include "text/match/TextRuns.h"

#include <algorithm>
#include <cmath>

#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"
#include "text/match/LinePosition.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

constexpr int32_t kFontSizeScan = 10;

double Operand(const ContentOperator& op, size_t k, double defaultValue) {
    return k < op.Operands.size() ? NumberOr(op.Operands[k], defaultValue) : defaultValue;
}

}  // namespace

bool IsRunNeutralOperator(std::string_view keyword) { return IsRunNeutral(ClassifyKeyword(keyword)); }

// Tf, BT and ET are absent because BuildTextRuns deals with them itself. Adding a keyword here
// lets runs, and so matches, continue across it.
bool IsRunNeutral(Keyword keyword) {
    switch (keyword) {
        // Text state and positioning
        case Keyword::Td: case Keyword::TD: case Keyword::Tm: case Keyword::TStar: case Keyword::Tc:
        case Keyword::Tw: case Keyword::TL: case Keyword::Tr: case Keyword::Ts: case Keyword::Tz:
        // Marked content
        case Keyword::BDC: case Keyword::BMC: case Keyword::EMC: case Keyword::DP: case Keyword::MP:
        // Graphics state and colour
        case Keyword::q: case Keyword::Q: case Keyword::cm: case Keyword::rg: case Keyword::RG: case Keyword::g:
        case Keyword::G: case Keyword::k: case Keyword::K: case Keyword::cs: case Keyword::CS: case Keyword::gs:
        case Keyword::sc: case Keyword::SC: case Keyword::scn: case Keyword::SCN: case Keyword::ri:
        // Path construction (but re), clipping and painting
        case Keyword::m: case Keyword::l: case Keyword::c: case Keyword::v: case Keyword::y: case Keyword::h:
        case Keyword::W: case Keyword::WStar: case Keyword::n: case Keyword::S: case Keyword::s: case Keyword::f:
        case Keyword::F: case Keyword::fStar: case Keyword::B: case Keyword::BStar: case Keyword::b:
        case Keyword::bStar:
            return true;
        default:
            return false;
    }
}

// Fonts are compared by pointer, not by content. The second value is the first position with
// another font, or else where the scan stopped: for fonts A A B, positions 0 to 2 give {true, 2}
// and positions 0 to 1 give {false, 2}.
std::pair<bool, int32_t> HasFontChange(const TextRun& run, int32_t first, int32_t last) {
    if (run.Fonts.empty()) return {false, first};
    const FontInfo* const at = run.FontAt(first).get();
    int32_t p = first + 1;
    for (; p <= last && p >= 0 && static_cast<size_t>(p) < run.Fonts.size(); ++p) {
        if (run.Fonts[static_cast<size_t>(p)].get() != at) return {true, p};
    }
    return {false, p};
}

std::vector<TextRun> BuildTextRuns(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts) {
    std::vector<TextRun> runs;
    TextRun current;
    FontInfoPtr font;
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::Tf && !op->Operands.empty()) {
            // Cleared first, so that a name missing from the map leaves a null font instead of the
            // previous one.
            font.reset();
            if (const auto name = As<PdfName>(op->Operands[0])) {
                if (const FontInfoPtr* found = fonts.Find(name->Value)) font = *found;
            }
            // A run already under way keeps the font of its first operator; later changes show up
            // only in Fonts.
            if (current.OperatorIndices.empty()) current.Font = font;
            continue;
        }
        if (ShowsText(k)) {
            if (current.OperatorIndices.empty()) current.Font = font;
            current.OperatorIndices.push_back(static_cast<int32_t>(i));
            current.Fonts.push_back(font);
            continue;
        }
        if (IsRunNeutral(k) || k == Keyword::BT || k == Keyword::ET) continue;
        // A run of a single operator is dropped. The reset below is needed either way, and the
        // font is carried over because it stays in force until the next Tf.
        if (current.OperatorIndices.size() > 1) runs.push_back(std::move(current));
        current = TextRun{};
        current.Font = font;
    }
    if (current.OperatorIndices.size() > 1) runs.push_back(std::move(current));
    return runs;
}

std::optional<MatchLines> ComputeMatchLines(const ContentOperatorList& operators, const TextRun& run,
                                            int32_t first, int32_t last) {
    const int32_t n = static_cast<int32_t>(run.OperatorIndices.size());
    if (first < 0 || last < first || last >= n) return std::nullopt;
    const int32_t s = run.OperatorIndices[static_cast<size_t>(first)];
    const int32_t e = run.OperatorIndices[static_cast<size_t>(last)];
    const int32_t count = static_cast<int32_t>(operators.size());

    double fontSize = 12;
    // Walking backwards makes the nearest Tf win. With s at 20, operators 19 down to 10 are
    // examined; if none sets a size, 12 stands.
    for (int32_t j = s - 1; j >= 0 && j >= s - kFontSizeScan; --j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (op && KeywordOf(*op) == Keyword::Tf && op->Operands.size() >= 2) {
            fontSize = Operand(*op, 1, 12);
            break;
        }
    }

    LinePosition model;
    // Replays the operators from the line's start up to the first shown one, so that the model
    // holds the position reached before the match.
    for (int32_t j = FindLineStart(operators, s); j < s; ++j) {
        if (const ContentOperatorPtr& op = operators[static_cast<size_t>(j)]) model.Apply(*op, nullptr);
    }

    MatchLines lines;
    lines.LineOf.assign(static_cast<size_t>(last - first + 1), 0);
    int32_t k = first;
    bool cmSeen = false;
    bool lineOpen = false;
    double lastY = 0;
    for (int32_t j = s; j <= e && j < count; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        const Keyword kw = KeywordOf(*op);
        // These move to a new line by themselves, and one anywhere from s to e, the first shown
        // operator included, leaves the match without a line layout.
        if (kw == Keyword::Quote || kw == Keyword::DoubleQuote || kw == Keyword::TStar) return std::nullopt;
        if (kw == Keyword::cm) {
            // A cm inside the match is not applied to the model. It forces the next shown operator
            // to open a new line entry instead, even at the same Y.
            cmSeen = true;
        } else {
            model.Apply(*op, nullptr);
            if (kw == Keyword::Tf && op->Operands.size() >= 2) fontSize = Operand(*op, 1, fontSize);
        }
        if (k <= last && j == run.OperatorIndices[static_cast<size_t>(k)]) {
            if (cmSeen || !lineOpen || std::abs(model.Y - lastY) >= LayoutThresholds::kOperandSameLine) {
                lines.Lines.push_back(MatchedLineGeom{model.X, model.Y, fontSize, model.A});
                cmSeen = false;
                lineOpen = true;
                // Set only when a line opens, so later operators are compared with the line's
                // first Y and small shifts cannot add up unnoticed. The stored font size is
                // likewise the one at the line's start.
                lastY = model.Y;
            }
            // LineOf counts from first, not from the run's start: with first at 3, run position 5
            // is entry 2.
            lines.LineOf[static_cast<size_t>(k - first)] = static_cast<int32_t>(lines.Lines.size()) - 1;
            ++k;
        }
    }
    lines.LineCount = static_cast<int32_t>(lines.Lines.size());
    return lines;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
