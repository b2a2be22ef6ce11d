/*
 * Runs a find and replace from an input path to an output path. Both ReplaceText overloads check
 * their arguments and hand a list of pairs to Run, which opens the document, lets the driver
 * compute the stream changes, writes the output and copies the counts, details and warnings into
 * the public result. An output is written whether or not a stream changed.
 */
#include "text/driver/PdfFindReplacer.h"

#include <algorithm>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/WholeWriteWarning.h"
#include "text/driver/DocumentDriver.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {

using Engine::PdfDocument;
using Engine::TextReplacerResult;

namespace {

// Runs before the document is opened, so a missing path is reported without any file being
// touched.
void CheckPaths(const std::string& inputPath, const std::string& outputPath) {
    if (inputPath.empty()) throw ArgumentNullException("inputPath");
    if (outputPath.empty()) throw ArgumentNullException("outputPath");
}

PdfFindReplaceResult Run(const std::string& inputPath, const std::string& outputPath,
                         const std::vector<FindReplacePair>& pairs, const std::optional<PdfFindReplaceOptions>& given) {
    const PdfFindReplaceOptions options = given.value_or(PdfFindReplaceOptions());
    // The document stays owned by this function until it returns; the reference below and the
    // writing step both depend on it. The refusal text is the message for encrypted input.
    std::unique_ptr<PdfDocument> opened = Engine::EntryDocument::OpenFile(
        inputPath, "inputPath",
        {.Refusal = Engine::EncryptedRefusal{
             "Encrypted PDF files are not supported. Remove the password protection and try again."}});
    PdfDocument& document = *opened;

    TextReplacerResult result = Engine::TextReplacer::DocumentDriver::Replace(document, pairs, options);
    // Glyphs are added to a font only for the text of a changed stream: with
    // no stream changed they belong to edits that were left out, and the
    // input is written as it was.
    if (!result.StreamModifications.empty()) {
        PdfFindReplacer::WriteReplacement(outputPath, document, result, options);
        // Has to come before the warnings are moved into the returned result, or the added one
        // would be lost.
        Engine::AddLeftOutWarning(document, result.Warnings);
    } else {
        FileIO::WriteAllBytes(outputPath, document.Data);
    }

    PdfFindReplaceResult out;
    out.TotalReplacements = result.ReplacementCount;
    out.PagesModified = result.PagesModified;
    out.PagesSearched = result.PagesSearched;
    out.Details = std::move(result.Details);
    out.Warnings = std::move(result.Warnings);
    // Only the page keys are passed on; the mapped values stay internal.
    for (const auto& [page, unused] : result.InvisibleTextLayerPages) out.InvisibleTextLayerPages.push_back(page);
    // Gives callers ascending pages whatever order the container iterates in.
    std::sort(out.InvisibleTextLayerPages.begin(), out.InvisibleTextLayerPages.end());
    return out;
}

}  // namespace

PdfFindReplaceResult PdfFindReplacer::ReplaceText(const std::string& inputPath, const std::string& outputPath,
                                                  const std::optional<std::u16string>& searchText,
                                                  const std::optional<std::u16string>& replaceText,
                                                  const std::optional<PdfFindReplaceOptions>& options) {
    CheckPaths(inputPath, outputPath);
    // Only an absent value is refused here; an empty string counts as given and goes on to the
    // driver.
    if (!searchText) throw ArgumentNullException("searchText");
    if (!replaceText) throw ArgumentNullException("replaceText");
    return Run(inputPath, outputPath, {FindReplacePair{*searchText, *replaceText, false}}, options);
}

// The list is passed on as it is: an absent one throws, while an empty one still runs and goes to
// the driver.
PdfFindReplaceResult PdfFindReplacer::ReplaceText(const std::string& inputPath, const std::string& outputPath,
                                                  const std::optional<std::vector<FindReplacePair>>& pairs,
                                                  const std::optional<PdfFindReplaceOptions>& options) {
    CheckPaths(inputPath, outputPath);
    if (!pairs) throw ArgumentNullException("pairs");
    return Run(inputPath, outputPath, *pairs, options);
}

}  // namespace Vorn::Pagewright
