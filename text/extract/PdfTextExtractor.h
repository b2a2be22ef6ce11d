#pragma once

// Plain and structured text of a PDF file's pages.
//
//   PdfTextResult r = PdfTextExtractor::ExtractText("in.pdf");
//   std::u16string all = r.FullText();
//   auto s = PdfTextExtractor::ExtractStructuredText("in.pdf", std::vector<int32_t>{3, 1});
//
// Page numbers form a set: duplicates and numbers outside the document are
// ignored and pages come out in document order; no page numbers means every
// page, an empty list none. Errors: ArgumentNullException (parameter "path")
// for an empty path; the file errors of FileIO; the loader's errors;
// NotSupportedException "Encrypted PDF files are not supported." for a file
// that stays encrypted without a password; errors while parsing a content
// stream end the call (unreadable content and forms only lose their text).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "content/fonts/FontCache.h"
#include "content/fonts/FontDecoder.h"
#include "text/extract/PdfStructuredTextResult.h"
#include "text/extract/PdfTextResult.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
struct PdfPage;
}  // namespace Engine

class PdfTextExtractor {
public:
    using BaseFontNameMap = InsertionOrderedMap<std::string, std::string>;

    static PdfTextResult ExtractText(const std::string& path);
    static PdfTextResult ExtractText(const std::string& path, const std::optional<std::vector<int32_t>>& pageNumbers);
    static PdfStructuredTextResult ExtractStructuredText(const std::string& path);
    static PdfStructuredTextResult ExtractStructuredText(const std::string& path,
                                                         const std::optional<std::vector<int32_t>>& pageNumbers);

    // ---- Internals, over file bytes ----

    static PdfTextResult ExtractPlain(InputBytes data, const std::optional<std::vector<int32_t>>& pageNumbers);
    static PdfStructuredTextResult ExtractStructured(InputBytes data,
                                                     const std::optional<std::vector<int32_t>>& pageNumbers);
    // The blocks of the page content, then of each form XObject named in the
    // page's /XObject dictionary, with the forms they draw where they draw
    // them (as PageTextExtractor reads forms). Content past the decoded-size
    // limit is read up to it, with *contentCut (when given) set.
    static PdfStructuredPage ExtractStructuredPage(Engine::PdfDocument& doc, const Engine::PdfPage& page,
                                                   Engine::FontCache* fonts = nullptr, bool* contentCut = nullptr);
    // Font resource name -> /BaseFont name (else the resource name) of the
    // page's /Resources; empty when it has none.
    static BaseFontNameMap GetPageBaseFontNames(Engine::PdfDocument& doc, const Engine::PdfPage& page);
    static BaseFontNameMap GetBaseFontNames(Engine::PdfDocument& doc, const std::shared_ptr<Engine::PdfDict>& resources);
    // Appends one block per non-empty shown text. Raises the parser's errors.
    static void ExtractTextBlocks(const Bytes& data, const Engine::FontDecoder::FontMap& fonts,
                                  const BaseFontNameMap& names, std::vector<PdfTextBlock>& blocks);
};

}  // namespace Vorn::Pagewright
