/*
 * Reports on a PDF without changing it: Inspect collects the version, Info texts, form flags,
 * fonts and text lengths, while AnalyzePages classifies pages by their text and image coverage.
 * The path and byte entry points differ in how they load the document and then share
 * InspectDocument or AnalyzeDocumentPages. Both walk the pages one at a time, share a font cache
 * over the walk and release a page's content once its figures are taken. A locked document skips
 * that walk.
 */
#include "operations/inspect/PdfInspector.h"

#include <cmath>
#include <exception>
#include <memory>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// A string entry (resolved when indirect), else none.
std::shared_ptr<PdfStr> InfoString(PdfDocument& doc, const PdfDict& info, const char* key) {
    return As<PdfStr>(doc.Resolve(info.Get(key)));
}

// Info values are text strings (UTF-16BE or UTF-8 with their marks, else
// PDFDocEncoding).
std::optional<std::u16string> InfoText(PdfDocument& doc, const PdfDict& info, const char* key) {
    if (auto s = InfoString(doc, info, key)) return s->GetText();
    return std::nullopt;
}

std::optional<DateTime> InfoDate(PdfDocument& doc, const PdfDict& info, const char* key) {
    auto s = InfoString(doc, info, key);
    if (!s) return std::nullopt;
    std::u16string text = s->GetText();
    // The date parser takes a narrow string. Refusing anything above 0x7F first means the
    // conversion loses nothing, and a date with other characters counts as absent.
    for (char16_t c : text)
        if (c > 0x7F) return std::nullopt;
    return PdfDocument::ParsePdfDate(Text::U16ToLow8(text));
}

// Form flags from the catalog's /AcroForm: only top-level fields are looked at.
void ReadFormFlags(PdfDocument& doc, PdfDocumentInfo& info) {
    // Each early return leaves the remaining flags at their defaults, so a file without a usable
    // trailer, catalog or form reports no form and no signatures.
    if (!doc.Trailer()) return;
    std::shared_ptr<PdfRef> rootRef = doc.Trailer()->GetRef("Root");
    if (!rootRef) return;
    auto catalog = As<PdfDict>(doc.ResolveObject(*rootRef));
    if (!catalog) return;
    auto form = As<PdfDict>(doc.Resolve(catalog->Get("AcroForm")));
    if (!form) return;
    info.HasFormFields = true;
    auto fields = As<PdfArray>(doc.Resolve(form->Get("Fields")));
    // Set before the signature tests, because these return as soon as they find a signature and
    // the count must already be in place.
    if (fields) info.FormFieldCount = fields->Count();
    int64_t sigFlags = 0;
    // Bit 1 is the lowest bit: a value of 3 reports signatures at once, while 2 or a missing entry
    // falls through to the search of the fields.
    if (form->TryGetInt("SigFlags", sigFlags) && (sigFlags & 1) != 0) {
        info.HasDigitalSignatures = true;
        return;
    }
    if (!fields) return;
    for (const PdfObjPtr& item : fields->Items) {
        auto field = As<PdfDict>(doc.Resolve(item));
        if (!field) continue;
        // The type is read from the field's own dictionary, so a signature field nested under a
        // parent is not found here.
        if (field->GetName("FT") == std::optional<std::string>("Sig")) {
            info.HasDigitalSignatures = true;
            return;
        }
    }
}

}  // namespace

// The opened document is a temporary that lives until InspectDocument has returned; the report
// owns its strings and lists, so it may outlive the document.
PdfDocumentInfo PdfInspector::Inspect(const std::string& path) {
    // Mapped when large: the walk reads a small part of an image-heavy file.
    return InspectDocument(*EntryDocument::OpenFile(path, "path"));
}

PdfDocumentInfo PdfInspector::InspectCore(Bytes bytes) {
    return InspectDocument(*EntryDocument::Open(std::move(bytes)));
}

PdfDocumentInfo PdfInspector::InspectDocument(PdfDocument& doc) {
    PdfDocumentInfo info;
    info.Version = Text::Latin1ToU16(doc.Version);
    // A locked document's pages are not visited, so its count is taken from the document. For
    // others, the number of entries gathered below replaces it.
    if (doc.IsLocked()) info.PageCount = doc.PageCount();
    info.IsEncrypted = doc.IsEncrypted;

    // The strings of a document left locked are ciphertext: not reported.
    std::shared_ptr<PdfDict> dict = doc.IsLocked() ? nullptr : doc.GetInfo();
    if (dict) {
        info.Title = InfoText(doc, *dict, "Title");
        info.Author = InfoText(doc, *dict, "Author");
        info.Producer = InfoText(doc, *dict, "Producer");
        info.Creator = InfoText(doc, *dict, "Creator");
        info.CreationDate = InfoDate(doc, *dict, "CreationDate");
        info.ModificationDate = InfoDate(doc, *dict, "ModDate");
    }

    if (!doc.IsLocked()) {
        InsertionOrderedMap<std::u16string, bool> allFonts;
        // The cache and the layout storage are declared outside the walk so that pages can share
        // them; creating them per page would repeat the work for a font used throughout.
        FontCache fonts;
        PageLayoutStorage layouts;
        // One page held at a time: the page list is not kept.
        doc.VisitPages([&](const PdfPage& page) {
            PdfPageInfo pageInfo;
            for (const std::string& name : doc.GetPageFontNames(page))
                pageInfo.FontsUsed.push_back(Text::Latin1ToU16(name));
            int32_t count = 0;
            bool cut = false;
            // A failure in one page's text must not end the report. The page still gets its entry
            // with size and fonts, and a character count of 0.
            try {
                count = Numbers::SaturateToInt32(
                    static_cast<int64_t>(PageTextExtractor::PageTextLength(doc, page, &fonts, layouts, &cut)));
            } catch (const PageTextLimitException& e) {
                // Not counted; the page's entry says 0, the warning why.
                info.Warnings.push_back(e.Message());
            } catch (const std::exception&) {
                count = 0;
            }
            if (cut) info.Warnings.push_back(PageTextExtractor::ContentCutWarning(page.PageNumber));
            pageInfo.PageNumber = page.PageNumber;
            pageInfo.WidthInPoints = Numbers::ClampToFinite(page.Width);
            pageInfo.HeightInPoints = Numbers::ClampToFinite(page.Height);
            pageInfo.CharacterCount = count;
            // The names must be copied before pageInfo is moved into the list on the next line.
            // TryAdd keeps a name's first position: pages with fonts A, B and then B, C give A, B,
            // C.
            for (const std::u16string& name : pageInfo.FontsUsed) allFonts.TryAdd(name, true);
            info.Pages.push_back(std::move(pageInfo));
            // Comes last, after the fonts and text have been read, and keeps memory from growing
            // with the number of pages.
            doc.ReleasePageContent(page);
        });
        info.PageCount = static_cast<int32_t>(info.Pages.size());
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
    return AnalyzeDocumentPages(*EntryDocument::OpenFile(pdfPath, "pdfPath"));
}

std::vector<PageContentInfo> PdfInspector::AnalyzePagesCore(Bytes bytes) {
    return AnalyzeDocumentPages(*EntryDocument::Open(std::move(bytes)));
}

std::vector<PageContentInfo> PdfInspector::AnalyzeDocumentPages(PdfDocument& doc) {

    std::vector<PageContentInfo> result;
    if (doc.IsLocked()) {
        // An encrypted document has no pages; should it have some, they are
        // not analysed.
        for (const PdfPage& page : doc.Pages)
            result.emplace_back(page.PageNumber, PageContentKind::Empty, 0, 0.0, 0.0, false);
        return result;
    }
    FontCache fonts;
    // One page held at a time: the page list is not kept.
    doc.VisitPages([&](const PdfPage& page) {
        PageAnalysis a = PageContentAnalyzer::Analyze(doc, page, &fonts);
        // Both coverages are made finite before use, so ClassifyPage and the report see the same
        // values.
        a.TextCoverage = Numbers::ClampToFinite(a.TextCoverage);
        a.ImageCoverage = Numbers::ClampToFinite(a.ImageCoverage);
        std::vector<std::u16string> warnings;
        if (a.ContentCut) warnings.push_back(PageTextExtractor::ContentCutWarning(page.PageNumber));
        result.emplace_back(page.PageNumber, ClassifyPage(a), a.TextCharCount, a.TextCoverage, a.ImageCoverage,
                            a.HasInvisibleTextLayer, std::move(warnings));
        doc.ReleasePageContent(page);
    });
    return result;
}

// The order of the tests matters. With 5 characters and coverage 0.05 a page is Empty even if it
// has an invisible layer. At coverage 0.9 with that layer, 200 characters give AlreadyOcrd;
// without it, 200 give Digital and 20 give Scanned. The limits are strict: 5 characters at exactly
// 0.4 is neither Empty nor Scanned, so it is Digital.
PageContentKind PdfInspector::ClassifyPage(const PageAnalysis& analysis) {
    const int32_t c = analysis.TextCharCount;
    const double i = analysis.ImageCoverage;
    if (c < 10 && i < 0.1) return PageContentKind::Empty;
    if (analysis.HasInvisibleTextLayer && i > 0.4) return PageContentKind::AlreadyOcrd;
    if (c < 50 && i > 0.4) return PageContentKind::Scanned;
    return PageContentKind::Digital;
}

}  // namespace Vorn::Pagewright
