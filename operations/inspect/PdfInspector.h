#pragma once

// Read-only reports on a PDF file: inspection (version, Info entries, form
// flags, fonts and text per page), page classification and the structure
// dump.
//
//   PdfDocumentInfo info = PdfInspector::Inspect("in.pdf");
//   std::vector<PageContentInfo> pages = PdfInspector::AnalyzePages("in.pdf");
//   PdfStructureDump dump = PdfInspector::DumpStructure("in.pdf");
//
// Inspect and AnalyzePages raise the file and loading errors; DumpStructure
// raises only for a missing path and file errors and records every other
// failure in the dump.

#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "operations/inspect/PdfDocumentInfo.h"
#include "operations/inspect/PdfStructureDump.h"
#include "text/analysis/PageContentInfo.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
struct PageAnalysis;
}  // namespace Engine

class PdfInspector {
public:
    // ArgumentNullException (parameter "path") for an empty path.
    static PdfDocumentInfo Inspect(const std::string& path);
    // ArgumentNullException (parameter "pdfPath") for an empty path. One
    // entry per page in page order; an encrypted file gives none.
    static std::vector<PageContentInfo> AnalyzePages(const std::string& pdfPath);
    // ArgumentNullException (parameter "path") for an empty path; FileName
    // and FileSizeBytes are set from the path and the bytes read.
    static PdfStructureDump DumpStructure(const std::string& path);

    // ---- Internals, over file bytes ----

    static PdfDocumentInfo InspectCore(Bytes bytes);
    static std::vector<PageContentInfo> AnalyzePagesCore(Bytes bytes);
    // The two reports over a loaded document.
    static PdfDocumentInfo InspectDocument(Engine::PdfDocument& doc);
    static std::vector<PageContentInfo> AnalyzeDocumentPages(Engine::PdfDocument& doc);
    // The first rule that holds: fewer than 10 characters and image
    // coverage below 0.1 is Empty; an invisible text layer and coverage
    // above 0.4 AlreadyOcrd; fewer than 50 characters and coverage above 0.4
    // Scanned; anything else Digital.
    static PageContentKind ClassifyPage(const Engine::PageAnalysis& analysis);
    // The password is handed to the document load.
    static PdfStructureDump DumpStructureCore(InputBytes bytes, const std::optional<std::u16string>& password);
};

}  // namespace Vorn::Pagewright
