/*
 * Runs page edits from input to output: each operation opens the document through OpenForEditing,
 * hands the work to PageOperations and delivers the result. Rotation and cropping get
 * modifications back and pass them to WritePageUpdate, which writes the output and builds the
 * result. Reordering and deletion write the bytes of a new file to a path, while blank-page
 * insertion works from bytes to bytes.
 */
#include "operations/pages/PdfPageEditor.h"

#include <memory>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfWriter.h"
#include "operations/pages/PageOperations.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// The one place where documents are opened here, so the refusal of encrypted files is the same for
// every operation.
std::unique_ptr<PdfDocument> OpenForEditing(Bytes bytes) {
    return EntryDocument::Open(std::move(bytes),
                               {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});
}

// Paths are not checked beforehand: the file functions raise their own errors.
std::unique_ptr<PdfDocument> OpenForEditingAt(const std::string& path) { return OpenForEditing(FileIO::ReadAllBytes(path)); }

// `pagesModified` is passed in because it cannot be read off `mods`: two pages held directly in
// one parent give a single modification.
PdfPageEditResult WritePageUpdate(PdfDocument& document, const std::string& outputPath,
                              const std::vector<ObjectModification>& mods, int32_t pagesModified) {
    PdfWriter::WriteFile(outputPath, document, PdfWriteOptions::Incremental({}, mods));
    PdfPageEditResult result;
    result.PagesModified = pagesModified;
    // An update keeps every byte of the input; a repaired file is written
    // whole, without what could not be read.
    if (document.NeedsWholeWrite())
        if (std::string text = LostObjectsWarning(UnreadableReferences(document), "left out"); !text.empty())
            result.Warnings.push_back(Text::Utf8Decode(text));
    return result;
}

// Missing options and options without a range both mean every page. A range that is present but
// empty is passed on as it is and selects no page.
std::optional<std::vector<int32_t>> SelectedRange(const std::optional<PdfPageEditOptions>& options) {
    return options ? options->PageRange : std::nullopt;
}

}  // namespace

PdfPageEditResult PdfPageEditor::RotatePages(const std::string& inputPath, const std::string& outputPath,
                                             int32_t degrees, const std::optional<PdfPageEditOptions>& options) {
    // The file is opened (and an encrypted one refused) before the angle is checked.
    std::unique_ptr<PdfDocument> document = OpenForEditingAt(inputPath);
    int32_t changed = 0;
    // `changed` is filled by this call, so it must run before the result is written.
    std::vector<ObjectModification> mods = PageOperations::Rotate(*document, degrees, SelectedRange(options), &changed);
    return WritePageUpdate(*document, outputPath, mods, changed);
}

PdfPageEditResult PdfPageEditor::CropPages(const std::string& inputPath, const std::string& outputPath,
                                           const PdfRect& cropBox, const std::optional<PdfPageEditOptions>& options) {
    std::unique_ptr<PdfDocument> document = OpenForEditingAt(inputPath);
    int32_t changed = 0;
    // The rectangle is passed as origin and size; SetCropBox turns it into the two corners that
    // /CropBox holds.
    std::vector<ObjectModification> mods = PageOperations::SetCropBox(
        *document, SelectedRange(options), cropBox.X, cropBox.Y, cropBox.Width, cropBox.Height, &changed);
    return WritePageUpdate(*document, outputPath, mods, changed);
}

void PdfPageEditor::ReorderPages(const std::string& inputPath, const std::string& outputPath,
                                 const std::vector<int32_t>& newOrder, std::vector<std::u16string>* warnings) {
    std::unique_ptr<PdfDocument> document = OpenForEditingAt(inputPath);
    // The new file is built completely before WriteAllBytes is called, so a refused order throws
    // without touching the output path.
    FileIO::WriteAllBytes(outputPath, PageOperations::Reorder(*document, newOrder, warnings));
}

void PdfPageEditor::DeletePages(const std::string& inputPath, const std::string& outputPath,
                                const std::vector<int32_t>& pageNumbers, std::vector<std::u16string>* warnings) {
    std::unique_ptr<PdfDocument> document = OpenForEditingAt(inputPath);
    // As with reordering, a bad page number or an attempt to delete all pages throws before
    // anything is written.
    FileIO::WriteAllBytes(outputPath, PageOperations::DeletePages(*document, pageNumbers, warnings));
}

Bytes PdfPageEditor::InsertBlankPages(const Bytes& pdfBytes, const std::vector<PdfBlankPageInsertion>& insertions,
                                      std::vector<std::u16string>* warnings) {
    // OpenForEditing takes its bytes by value, so the document works on a copy and the caller's
    // buffer is unchanged.
    std::unique_ptr<PdfDocument> document = OpenForEditing(pdfBytes);
    std::vector<BlankPageSpec> specs;
    specs.reserve(insertions.size());
    // The order of the insertions is kept, because it decides the order of blanks that follow the
    // same page. AfterPage is passed on unchecked; PageOperations::InsertBlankPages drops values
    // outside the document.
    for (const PdfBlankPageInsertion& insertion : insertions) {
        auto [width, height] = GetPageSizePoints(insertion.Size);
        specs.push_back({width, height, insertion.AfterPage});
    }
    return PageOperations::InsertBlankPages(*document, specs, warnings);
}

std::pair<double, double> PdfPageEditor::GetPageSizePoints(PdfPageSize size) {
    switch (size) {
        case PdfPageSize::Letter: return {612, 792};
        case PdfPageSize::Legal: return {612, 1008};
        case PdfPageSize::A4: return {595.28, 841.89};
        case PdfPageSize::A3: return {841.89, 1190.55};
        case PdfPageSize::A5: return {419.53, 595.28};
        case PdfPageSize::Tabloid: return {792, 1224};
    }
    // Reached by a number cast to PdfPageSize that matches no case, such as 6. A size added to the
    // enum needs its own case above, or it would come out as Letter.
    return {612, 792};
}

}  // namespace Vorn::Pagewright
