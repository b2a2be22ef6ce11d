/*
 * Sets up what a run shares and what each stream adds to it. The run derives the CJK font and the
 * styling flag from the options once, and its match context writes warnings straight into the
 * caller's result. Streams are made only through the two factories, which keep the encoding and
 * the document pointer in step.
 */
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

std::optional<CjkFontCandidate> UserCjkFont(const PdfFindReplaceOptions& options) {
    if (!options.CjkFontPath) return std::nullopt;
    return CjkFontCandidate{*options.CjkFontPath, options.CjkFontIndex};
}

bool AnyStyling(const PdfFindReplaceOptions& options) {
    // A colour counts by being present, so black (0, 0, 0) turns styling on too.
    return options.ReplacementBold || options.ReplacementUnderline || options.ReplacementStrikethrough ||
           options.ReplacementTextColor.has_value() || options.ReplacementHighlightColor.has_value();
}

}  // namespace

RunContext::RunContext(const std::vector<FindReplacePair>& pairs, const PdfFindReplaceOptions& options,
                       TextReplacerResult& result)
    : Pairs(pairs),
      Options(options),
      Result(result),
      Match(&result.Warnings),
      CjkUserFont(UserCjkFont(options)),
      StylingEnabled(AnyStyling(options)) {}

// The run and the font map are held by reference and must outlive the stream context.
StreamContext::StreamContext(RunContext& run, TextEncoding encoding, PdfDocument* document, int32_t pageNumber,
                             double pageWidth, const FontMap& fonts)
    : Run(run), Encoding(encoding), PageNumber(pageNumber), PageWidth(pageWidth), Fonts(fonts), document_(document) {}

StreamContext StreamContext::PageContent(RunContext& run, PdfDocument& document, int32_t pageNumber,
                                         double pageWidth, const FontMap& fonts) {
    return StreamContext(run, TextEncoding::ThroughDocument, &document, pageNumber, pageWidth, fonts);
}

StreamContext StreamContext::OwnCodeMap(RunContext& run, int32_t pageNumber, double pageWidth, const FontMap& fonts) {
    return StreamContext(run, TextEncoding::OwnCodeMap, nullptr, pageNumber, pageWidth, fonts);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
