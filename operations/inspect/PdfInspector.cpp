#include "operations/inspect/PdfInspector.h"

#include <cmath>
#include <exception>
#include <memory>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/security/DocumentOpening.h"
#include "core/support/Exceptions.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// Sizes and ratios from hostile files (an overflowing real in a MediaBox)
// must not reach the report as NaN or infinity.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// The stored value of a direct string entry, else none.
std::optional<std::u16string> InfoText(const PdfDict& info, const char* key) {
    if (auto s = As<PdfStr>(info.Get(key))) return Text::Latin1ToU16(s->Value);
    return std::nullopt;
}

std::optional<DateTime> InfoDate(const PdfDict& info, const char* key) {
    if (auto s = As<PdfStr>(info.Get(key))) return PdfDocument::ParsePdfDate(s->Value);
    return std::nullopt;
}

// Form flags from the catalog's /AcroForm: only top-level fields are looked at.
void ReadFormFlags(PdfDocument& doc, PdfDocumentInfo& info) {
    if (!doc.Trailer) return;
    std::shared_ptr<PdfRef> rootRef = doc.Trailer->GetRef("Root");
    if (!rootRef) return;
    auto catalog = As<PdfDict>(doc.ResolveObject(*rootRef));
    if (!catalog) return;
    auto form = As<PdfDict>(doc.Resolve(catalog->Get("AcroForm")));
    if (!form) return;
    info.HasFormFields = true;
    auto fields = As<PdfArray>(doc.Resolve(form->Get("Fields")));
    if (fields) info.FormFieldCount = fields->Count();
    int64_t sigFlags = 0;
    if (form->TryGetInt("SigFlags", sigFlags) && (sigFlags & 1) != 0) {
        info.HasDigitalSignatures = true;
        return;
    }
    if (!fields) return;
    for (const PdfObjPtr& item : fields->Items) {
        auto field = As<PdfDict>(doc.Resolve(item));
        if (!field) continue;
        if (field->GetName("FT") == std::optional<std::string>("Sig")) {
            info.HasDigitalSignatures = true;
            return;
        }
    }
}

}  // namespace

PdfDocumentInfo PdfInspector::Inspect(const std::string& path) {
    return InspectCore(EntryDocument::ReadFile(path, "path"));
}

PdfDocumentInfo PdfInspector::InspectCore(Bytes bytes) {
    std::unique_ptr<PdfDocument> opened = EntryDocument::Open(std::move(bytes));
    PdfDocument& doc = *opened;

    PdfDocumentInfo info;
    info.Version = Text::Latin1ToU16(doc.Version);
    info.PageCount = doc.PageCount();
    info.IsEncrypted = doc.IsEncrypted;

    if (std::shared_ptr<PdfDict> dict = doc.GetInfo()) {
        info.Title = InfoText(*dict, "Title");
        info.Author = InfoText(*dict, "Author");
        info.Producer = InfoText(*dict, "Producer");
        info.Creator = InfoText(*dict, "Creator");
        info.CreationDate = InfoDate(*dict, "CreationDate");
        info.ModificationDate = InfoDate(*dict, "ModDate");
    }

    if (!doc.IsLocked()) {
        InsertionOrderedMap<std::u16string, bool> allFonts;
        for (const PdfPage& page : doc.Pages) {
            PdfPageInfo pageInfo;
            for (const std::string& name : doc.GetPageFontNames(page))
                pageInfo.FontsUsed.push_back(Text::Latin1ToU16(name));
            int32_t count = 0;
            try {
                count = Numbers::SaturateToInt32(
                    static_cast<int64_t>(PageTextExtractor::ExtractPageText(doc, page).size()));
            } catch (const std::exception&) {
                count = 0;
            }
            pageInfo.PageNumber = page.PageNumber;
            pageInfo.WidthInPoints = Finite(page.Width);
            pageInfo.HeightInPoints = Finite(page.Height);
            pageInfo.CharacterCount = count;
            for (const std::u16string& name : pageInfo.FontsUsed) allFonts.TryAdd(name, true);
            info.Pages.push_back(std::move(pageInfo));
        }
        info.FontsUsed = allFonts.Keys();
    }

    try {
        ReadFormFlags(doc, info);
    } catch (const std::exception&) {
        // The result keeps what was read before.
    }
    return info;
}

std::vector<PageContentInfo> PdfInspector::AnalyzePages(const std::string& pdfPath) {
    return AnalyzePagesCore(EntryDocument::ReadFile(pdfPath, "pdfPath"));
}

std::vector<PageContentInfo> PdfInspector::AnalyzePagesCore(Bytes bytes) {
    std::unique_ptr<PdfDocument> opened = EntryDocument::Open(std::move(bytes));
    PdfDocument& doc = *opened;

    std::vector<PageContentInfo> result;
    result.reserve(doc.Pages.size());
    for (const PdfPage& page : doc.Pages) {
        if (doc.IsLocked()) {
            // An encrypted document has no pages; should it have some, they
            // are not analysed.
            result.emplace_back(page.PageNumber, PageContentKind::Empty, 0, 0.0, 0.0, false);
            continue;
        }
        PageAnalysis a = PageContentAnalyzer::Analyze(doc, page);
        a.TextCoverage = Finite(a.TextCoverage);
        a.ImageCoverage = Finite(a.ImageCoverage);
        result.emplace_back(page.PageNumber, ClassifyPage(a), a.TextCharCount, a.TextCoverage, a.ImageCoverage,
                            a.HasInvisibleTextLayer);
    }
    return result;
}

PageContentKind PdfInspector::ClassifyPage(const PageAnalysis& analysis) {
    const int32_t c = analysis.TextCharCount;
    const double i = analysis.ImageCoverage;
    if (c < 10 && i < 0.1) return PageContentKind::Empty;
    if (analysis.HasInvisibleTextLayer && i > 0.4) return PageContentKind::AlreadyOcrd;
    if (c < 50 && i > 0.4) return PageContentKind::Scanned;
    return PageContentKind::Digital;
}

}  // namespace Vorn::Pagewright
