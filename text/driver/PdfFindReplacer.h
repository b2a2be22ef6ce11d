#pragma once

// Find and replace text in a PDF file.
//
//   PdfFindReplaceResult r = PdfFindReplacer::ReplaceText("in.pdf", "out.pdf", u"old", u"new");
//   PdfFindReplaceOptions o;  o.TextFitting = TextFittingMode::PreserveWidth;
//   r = PdfFindReplacer::ReplaceText("in.pdf", "out.pdf", std::vector<FindReplacePair>{{u"a", u"b"}}, o);
//
// The output is an incremental update of the input (or a full rewrite when
// UseIncrementalUpdate is false); when nothing changed it is the input's
// bytes, whatever UseIncrementalUpdate says. Paths are UTF-8.

#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/PdfFindReplaceResult.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
class TextReplacerResult;
}  // namespace Engine

class PdfFindReplacer {
public:
    // One pair (not a regular expression unless the options say so).
    // ArgumentNullException "inputPath" / "outputPath" for an empty path,
    // "searchText" / "replaceText" for an absent text (empty texts are
    // accepted); NotSupportedException for an encrypted file.
    static PdfFindReplaceResult ReplaceText(const std::string& inputPath, const std::string& outputPath,
                                            const std::optional<std::u16string>& searchText,
                                            const std::optional<std::u16string>& replaceText,
                                            const std::optional<PdfFindReplaceOptions>& options = std::nullopt);
    // The pairs in order; ArgumentNullException "pairs" when absent.
    static PdfFindReplaceResult ReplaceText(const std::string& inputPath, const std::string& outputPath,
                                            const std::optional<std::vector<FindReplacePair>>& pairs,
                                            const std::optional<PdfFindReplaceOptions>& options = std::nullopt);

    // The bytes of the output file for a replacement that changed something:
    // the stream modifications written by the incremental or the full writer
    // (the data of result's modifications is moved to the writer).
    static Bytes EmbedReplacementFonts(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                                       const PdfFindReplaceOptions& options);
    // The same written to the file, an incremental update without building
    // the whole file in memory.
    static void WriteReplacement(const std::string& outputPath, Engine::PdfDocument& document,
                                 Engine::TextReplacerResult& result, const PdfFindReplaceOptions& options);
};

}  // namespace Vorn::Pagewright
