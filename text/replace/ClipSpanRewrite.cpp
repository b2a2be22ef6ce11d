#include "text/replace/ClipSpanRewrite.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "content/fallback/FallbackFontNames.h"
#include "content/fallback/FallbackFontProvider.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/replace/CellRoom.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

constexpr int32_t kLookBack = 10;
constexpr int32_t kLeastCompression = 30;
// Old width assumed for a match over several lines, text-space units.
constexpr double kMultiLineOldWidth = 40;

// The nearest operator with the keyword and more than minOperands - 1
// operands among the kLookBack operators before index.
const ContentOperator* NearestBefore(const ContentOperatorList& operators, int32_t index, const char* keyword,
                                     size_t minOperands) {
    for (int32_t j = index - 1; j >= 0 && j >= index - kLookBack; --j) {
        const ContentOperator* op = operators[static_cast<size_t>(j)].get();
        if (op && op->Operator == keyword && op->Operands.size() >= minOperands) return op;
    }
    return nullptr;
}

// The room for the first operator's text, in text space (the unit of its
// font size): up to the next text on its line as drawn, else to the right
// page margin, at least the old width. Without the text as drawn, the old
// width.
double RoomOnLine(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span, int32_t f0,
                  int32_t last, double size) {
    int64_t total = 0;
    for (int32_t w : span.Widths) total += w;
    const std::optional<MatchLines> lines = ComputeMatchLines(operators, span.Run, span.First, span.Last);
    const double oldWidth = lines && lines->LineCount > 1 ? kMultiLineOldWidth : total / 1000.0 * size;
    const TextAhead ahead = TextAheadOfRun(stream, f0, last);
    if (!ahead.Upright || !(ahead.PerTextUnit > 0)) return oldWidth;
    if (ahead.Next < TextRoom::kNone && ahead.Next > ahead.Start) return (ahead.Next - ahead.Start) / ahead.PerTextUnit;
    return std::max(oldWidth, (DocumentPageWidth(stream) - kRightMargin - ahead.Start) / ahead.PerTextUnit);
}

// The reserved name, or a numbered one when the page already has a font of
// that name; recorded in the result.
std::string ResourceNameFor(StreamContext& stream, const std::string& fallbackName) {
    std::string name = fallbackName;
    for (int32_t n = 1; stream.Fonts.Contains(name); ++n) name = fallbackName + Numbers::FormatInt(n);
    TextReplacerResult& result = stream.Result();
    result.UsedFallbackFonts.TryAdd(name, {});
    if (name != fallbackName) result.FallbackNameAliases.Set(name, fallbackName);
    return name;
}

ContentOperatorPtr SelectFont(const std::string& name, double size) {
    return NewOperator("Tf", {MakeObj<PdfName>(name), RoundedReal(size, 2)});
}

// The Tz operand: an integer when the value is whole.
PdfObjPtr ScaleOperand(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e9) return MakeObj<PdfInt>(static_cast<int64_t>(value));
    return RoundedReal(value, 2);
}

// The operator shows the text in the fallback font: a string, or a TJ array
// of one string (its kerning dropped).
void ShowInFallback(StreamContext& stream, const ContentOperatorPtr& op, const std::u16string& text,
                    const std::string& fallbackName) {
    if (!GetStringOperand(*op)) return;
    PdfObjPtr encoded = EncodeForFont(text, fallbackName, &stream.Result(), stream.Run.CjkUserFont);
    if (op->Operator == "TJ") {
        auto array = MakeObj<PdfArray>();
        array->Add(std::move(encoded));
        encoded = array;
    }
    op->Operands.back() = std::move(encoded);
    op->Modified = true;
    stream.Marks.For(op).ReplacedText = text;
}

}  // namespace

ClipOutcome RewriteSpanAcrossClip(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span,
                                  SpanPass& pass) {
    const TextRun& run = span.Run;
    const int32_t f0 = run.OperatorIndices[static_cast<size_t>(span.First)];
    const int32_t last = run.OperatorIndices[static_cast<size_t>(span.Last)];
    const ContentOperatorPtr& first = operators[static_cast<size_t>(f0)];
    if (!GetStringOperand(*first)) return {};

    // The page font of each operator that keeps text, read before anything
    // changes.
    struct Shown {
        ContentOperatorPtr Operator;
        std::u16string Text;
        std::string FontName;
        double FontSize = 12;
    };
    const std::u16string firstText = span.Prefix + span.Replacement;
    std::vector<Shown> shown;
    double scaleInForce = 100;
    for (int32_t p = span.First; p <= span.Last; ++p) {
        const int32_t index = run.OperatorIndices[static_cast<size_t>(p)];
        Shown s;
        s.Operator = operators[static_cast<size_t>(index)];
        if (p == span.First) s.Text = firstText;
        else if (p == span.Last) s.Text = span.Suffix;
        if (!s.Text.empty()) {
            const TextGraphicsState& state = pass.States.At(index);
            if (!state.FontName) return {};
            s.FontName = *state.FontName;
            s.FontSize = state.FontSize;
            if (p == span.First) scaleInForce = state.HorizontalScale;
        }
        shown.push_back(std::move(s));
    }

    std::string fallbackName = FallbackFontNames::GetResourceName(run.FontAt(span.First).get());
    double size = 12;
    if (const ContentOperator* tf = NearestBefore(operators, f0, "Tf", 2)) size = ToNumber(tf->Operands[1], 12);
    const double room = RoomOnLine(stream, operators, span, f0, last, size);

    if (FallbackFontNames::NeedsUnicodeFallback(firstText + span.Suffix)) {
        const std::string extended = FallbackFontNames::GetUnicodeResourceName(fallbackName);
        std::shared_ptr<const FallbackFontData> face;
        if (FallbackFontProvider::TryGet(extended, face) && face && face->Program) fallbackName = extended;
    }
    ClipOutcome outcome;
    outcome.Rewritten = true;
    for (char16_t c : firstText) outcome.HelveticaWidth += FallbackFontNames::GetHelveticaWidth(c);
    const double need = outcome.HelveticaWidth / 1000.0 * size;
    if (room > 0 && need > room)
        outcome.Compression = std::max(kLeastCompression, Numbers::SaturateToInt32(std::floor(room / need * 100)));

    const std::string resourceName = ResourceNameFor(stream, fallbackName);
    if (outcome.Compression < 100) {
        stream.Edits.InsertBefore(first, NewOperator("Tz", {MakeObj<PdfInt>(outcome.Compression)}));
        stream.Edits.InsertAfter(first, NewOperator("Tz", {ScaleOperand(scaleInForce)}));
    }
    // Each operator that keeps text selects the fallback font for itself
    // alone, so a Q between the operators cannot leave it selected.
    for (const Shown& s : shown) {
        ShowInFallback(stream, s.Operator, s.Text, fallbackName);
        if (s.Text.empty()) continue;
        stream.Edits.InsertBefore(s.Operator, SelectFont(resourceName, s.FontSize));
        stream.Edits.InsertAfter(s.Operator, SelectFont(s.FontName, s.FontSize));
    }

    stream.Result().FallbackFontPages.TryAdd(stream.PageNumber, Empty{});
    stream.Marks.For(first).OriginalRunWidth = -1;
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
