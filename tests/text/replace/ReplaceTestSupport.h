#pragma once

// Helpers of the replacement engine tests: content text in and out, and a
// small simple font with WinAnsi codes and known widths.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "content/fonts/FontDecoder.h"
#include "content/layout/TextRoom.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "text/match/TextOperands.h"
#include "text/replace/OperatorEdits.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::ReplaceTesting {

inline ContentOperatorList Parse(const std::string& content) {
    return ContentStreamParser::Parse(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

// Gives a stream the page as drawn that a walk gives it: ops as they are
// now (before the rewrite the test makes), laid out; kept alive by the
// stream.
inline void GiveDrawnPage(TextReplacer::StreamContext& stream, const ContentOperatorList& ops,
                          const FontDecoder::FontMap& fonts) {
    auto held = std::make_shared<std::pair<ContentOperatorList, std::optional<DrawnPage>>>();
    held->first = ops;
    held->second.emplace(DrawnPage::OfOperators(held->first, fonts));
    stream.AsDrawn = [held]() -> const DrawnPage& { return *held->second; };
}

// Every operator rendered from its operands, one per line.
inline std::string Render(const ContentOperatorList& operators) {
    const Bytes bytes = ContentSerializer::SerializeContent(operators);
    return std::string(bytes.begin(), bytes.end());
}

// Width of a code in the test font: space 250, digits 556, upper case 700,
// lower case 500, anything else from 33 to 126 300.
inline int32_t TestWidth(int code) {
    if (code == 32) return 250;
    if (code >= '0' && code <= '9') return 556;
    if (code >= 'A' && code <= 'Z') return 700;
    if (code >= 'a' && code <= 'z') return 500;
    return 300;
}

// A Type1 font with /WinAnsiEncoding and /Widths for codes 32..126, read
// through FontDecoder like a page font.
inline FontInfoPtr MakeTestFont(const std::string& name = "F1") {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("Font"));
    dict->Set("Subtype", MakeObj<PdfName>("Type1"));
    dict->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
    dict->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
    dict->Set("FirstChar", MakeObj<PdfInt>(32));
    dict->Set("LastChar", MakeObj<PdfInt>(126));
    auto widths = MakeObj<PdfArray>();
    for (int code = 32; code <= 126; ++code) widths->Add(MakeObj<PdfInt>(TestWidth(code)));
    dict->Set("Widths", widths);
    return FontDecoder::ReadFont(nullptr, name, dict, std::nullopt);
}

inline FontDecoder::FontMap TestFonts() {
    FontDecoder::FontMap fonts;
    fonts.Set("F1", MakeTestFont("F1"));
    return fonts;
}

// The state after the operators before `end` (all of them when negative).
inline TextReplacer::TextGraphicsState StateAt(const ContentOperatorList& operators,
                                               const FontDecoder::FontMap& fonts, int end = -1) {
    TextReplacer::TextGraphicsState state;
    const int count = end < 0 ? static_cast<int>(operators.size()) : end;
    for (int i = 0; i < count && i < static_cast<int>(operators.size()); ++i) state.Update(*operators[i], fonts);
    return state;
}

// The operator at index, nullptr outside the list.
inline ContentOperatorPtr OperatorAt(const ContentOperatorList& operators, int index) {
    return index >= 0 && static_cast<size_t>(index) < operators.size() ? operators[index] : nullptr;
}

// Options with the styling options given set: red text, yellow highlight.
inline PdfFindReplaceOptions StylingOptions(bool colour, bool bold, bool underline, bool strike, bool highlight) {
    PdfFindReplaceOptions o;
    if (colour) o.ReplacementTextColor = PdfColor(1, 0, 0);
    o.ReplacementBold = bold;
    o.ReplacementUnderline = underline;
    o.ReplacementStrikethrough = strike;
    if (highlight) o.ReplacementHighlightColor = PdfColor(1, 1, 0);
    return o;
}

// One stream of a run without a document, as the stages see it; the edits
// recorded are applied by Apply.
struct TestStream {
    explicit TestStream(const PdfFindReplaceOptions& options = {}, double pageWidth = 0,
                        const FontDecoder::FontMap& streamFonts = {})
        : fonts(streamFonts),
          run({}, options, result),
          stream(TextReplacer::StreamContext::OwnCodeMap(run, 1, pageWidth, fonts)) {}
    void Apply(ContentOperatorList& operators) { operators = stream.Edits.Apply(operators); }

    FontDecoder::FontMap fonts;
    TextReplacerResult result;
    TextReplacer::RunContext run;
    TextReplacer::StreamContext stream;
};

}  // namespace Vorn::Pagewright::Engine::ReplaceTesting
