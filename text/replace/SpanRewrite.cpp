#include "text/replace/SpanRewrite.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "text/fallback/FallbackFontNames.h"
#include "text/replace/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

constexpr int32_t kSavedTmScan = 5;

double OperandAt(const ContentOperator& op, size_t k) {
    return k < op.Operands.size() ? ToNumber(op.Operands[k], 0) : 0;
}

bool IsMove(const std::string& k) { return k == "Td" || k == "TD"; }

int64_t SumWidths(const std::vector<int32_t>& widths, size_t count) {
    int64_t sum = 0;
    for (size_t k = 0; k < count && k < widths.size(); ++k) sum += widths[k];
    return sum;
}

struct LineGroup {
    double Y = 0;
    int32_t FirstPosition = 0;
    int64_t Width = 0;
};

// The span's positions grouped by line (y 0.5 or more apart, or a "cm").
std::vector<LineGroup> GroupLines(const ContentOperatorList& operators, const SpanMatch& span) {
    const int32_t f0 = span.Run.OperatorIndices[static_cast<size_t>(span.First)];
    const int32_t last = span.Run.OperatorIndices[static_cast<size_t>(span.Last)];
    double d = 1, y = 0;
    bool cm = false;
    std::vector<LineGroup> groups;
    int32_t c = span.First;
    for (int32_t j = std::max(0, f0 - 5); j <= last; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "Tm" && op->Operands.size() > 5) {
            d = ToNumber(op->Operands[3], 1);
            if (d == 0) d = 1;
            y = ToNumber(op->Operands[5], 0);
        } else if (IsMove(k) && op->Operands.size() > 1) {
            y += ToNumber(op->Operands[1], 0) * d;
        } else if (k == "BT") {
            d = 1;
            y = 0;
        } else if (k == "cm" && j >= f0) {
            cm = true;
        }
        if (j < f0 || c > span.Last || j != span.Run.OperatorIndices[static_cast<size_t>(c)]) continue;
        if (groups.empty() || cm || std::abs(y - groups.back().Y) >= 0.5) {
            groups.push_back(LineGroup{y, c, 0});
            cm = false;
        }
        const size_t v = static_cast<size_t>(c - span.First);
        if (v < span.Widths.size()) groups.back().Width += span.Widths[v];
        ++c;
    }
    return groups;
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool CanShowInOwnCodeMap(FontInfo* font, std::u16string_view text) {
    if (font) return !FontDecoder::FindMissingChars(font, text, nullptr);
    uint8_t b = 0;
    for (char16_t c : text)
        if (!WinAnsiCodec::TryGetByte(c, b)) return false;
    return true;
}

void SetShownText(OperatorMarkTable& marks, const ContentOperatorPtr& op, std::u16string_view text,
                  FontInfo* font, PdfDocument* document, bool noCompensation) {
    if (marks.Contains(op.get())) marks.For(op).ReplacedText.reset();
    if (op->Operands.empty()) return;
    PdfObjPtr& last = op->Operands.back();
    const std::string& k = op->Operator;
    if (k == "Tj" || k == "'" || k == "\"") {
        const auto old = As<PdfStr>(last);
        const bool hex = old && old->IsHex;
        last = document ? FontDecoder::EncodeText(font, text, hex, document)
                        : FontDecoder::EncodeTextMapped(font, text, hex);
        op->Modified = true;
    } else if (k == "TJ") {
        const auto array = As<PdfArray>(last);
        if (!array) return;
        last = document ? FontDecoder::ReplaceTjArrayTextAddingGlyphs(font, *array, text, document, noCompensation)
                        : FontDecoder::ReplaceTjArrayText(font, *array, text, noCompensation);
        op->Modified = true;
    }
}

void NeutraliseSpanMoves(const ContentOperatorList& operators, int32_t l, int32_t m, bool suffixKept) {
    const int32_t count = static_cast<int32_t>(operators.size());
    std::optional<std::array<double, 6>> saved;
    for (int32_t j = l; j >= 0 && j >= l - kSavedTmScan; --j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (op && op->Operator == "Tm" && op->Operands.size() > 5) {
            saved.emplace();
            for (size_t k = 0; k < 6; ++k) (*saved)[k] = OperandAt(*op, k);
            break;
        }
    }
    int32_t r = m;
    if (suffixKept) {
        for (int32_t j = m - 1; j > l; --j) {
            const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
            if (op && (op->Operator == "Tm" || IsMove(op->Operator))) {
                r = j - 1;
                break;
            }
        }
    }
    bool lineBreak = false;
    double sum = 0;
    for (int32_t j = l + 1; j <= r && j < count; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        if (IsMove(op->Operator) && op->Operands.size() >= 2) {
            const double ty = OperandAt(*op, 1);
            if (std::abs(ty) >= 0.5) {
                lineBreak = true;
            } else if (!lineBreak) {
                sum += OperandAt(*op, 0);
                op->Operands[0] = MakeObj<PdfInt>(0);
                op->Operands[1] = MakeObj<PdfInt>(0);
                op->Modified = true;
            }
        } else if (op->Operator == "Tm" && op->Operands.size() > 5 && saved) {
            if (std::abs(OperandAt(*op, 5) - (*saved)[5]) >= 0.5) {
                lineBreak = true;
            } else if (!lineBreak) {
                // The line origin goes back to the saved Tm: what follows
                // relative to it moves by the difference unless carried.
                double a = (*saved)[0];
                if (a == 0) a = 1;
                sum += (OperandAt(*op, 4) - (*saved)[4]) / a;
                for (size_t k = 0; k < 6; ++k) op->Operands[k] = MakeObj<PdfReal>(Numbers::RoundHalfEven((*saved)[k], 4));
                op->Operands.resize(6);
                op->Modified = true;
            }
        }
    }
    if (sum == 0) return;
    for (int32_t j = r + 1; j < count; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        if (op->Operator == "Tm" || op->Operator == "ET") return;
        if (IsMove(op->Operator) && op->Operands.size() >= 2) {
            if (std::abs(OperandAt(*op, 1)) >= 0.5) return;
            op->Operands[0] = MakeObj<PdfReal>(Numbers::RoundHalfEven(OperandAt(*op, 0) + sum, 4));
            op->Modified = true;
            return;
        }
    }
}

SpanOutcome RewriteSpan(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span) {
    const PdfFindReplaceOptions& options = stream.Options();
    PdfDocument* const doc = stream.Document();
    const TextRun& run = span.Run;
    const bool adaptive = options.TextFitting == TextFittingMode::Adaptive;
    const int64_t total = SumWidths(span.Widths, span.Widths.size());
    const bool widthsKnown = total >= 1;
    FontInfo* const firstFont = run.FontAt(span.First).get();

    std::u16string firstText = span.Prefix + span.Replacement;
    std::u16string suffix = span.Suffix;
    std::vector<LineGroup> groups;
    if (adaptive && widthsKnown) groups = GroupLines(operators, span);
    const bool multiLine = groups.size() > 1;
    const int64_t firstLineWidth = groups.empty() ? total : groups.front().Width;

    if (!suffix.empty() && !multiLine) {
        bool merge = adaptive;
        if (!adaptive) {
            const int64_t before = SumWidths(span.Widths, static_cast<size_t>(span.Last - span.First));
            int64_t helvetica = 0;
            for (char16_t c : firstText) helvetica += FallbackFontNames::GetHelveticaWidth(c);
            merge = before > 0 && before < helvetica;
        }
        if (merge) {
            firstText += suffix;
            suffix.clear();
        }
    }

    // The fallback-font route is not taken here: a span whose new text the
    // first font cannot show is left as it is.
    if (doc && FontDecoder::FindMissingChars(firstFont, firstText, doc)) return {};

    const ContentOperatorPtr& first = operators[static_cast<size_t>(run.OperatorIndices[span.First])];
    const ContentOperatorPtr& last = operators[static_cast<size_t>(run.OperatorIndices[span.Last])];
    SetShownText(stream.Marks, first, firstText, firstFont, doc, false);
    stream.Marks.For(first).HoldsMergedRun = suffix.empty() && !multiLine;
    for (int32_t p = span.First + 1; p < span.Last; ++p)
        SetShownText(stream.Marks, operators[static_cast<size_t>(run.OperatorIndices[p])], u"", run.FontAt(p).get(), doc,
                     false);
    SetShownText(stream.Marks, last, suffix, run.FontAt(span.Last).get(), doc, false);

    NeutraliseSpanMoves(operators, run.OperatorIndices[span.First], run.OperatorIndices[span.Last], !suffix.empty());

    if (adaptive && multiLine && suffix.empty() && firstLineWidth > 0) {
        const int32_t w = ShownOperandWidth(firstFont, GetStringOperand(*first));
        if (w >= 0 && w < firstLineWidth) {
            OperatorMarks& marks = stream.Marks.For(first);
            marks.AdaptiveOldWidth = Clamp32(firstLineWidth);
            marks.AdaptiveNewWidth = w;
        }
        for (size_t g = 1; g < groups.size(); ++g) {
            if (groups[g].Width <= 0) continue;
            OperatorMarks& marks =
                stream.Marks.For(operators[static_cast<size_t>(run.OperatorIndices[groups[g].FirstPosition])]);
            marks.AdaptiveOldWidth = Clamp32(groups[g].Width);
            marks.AdaptiveNewWidth = 0;
        }
    }
    return {true};
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
