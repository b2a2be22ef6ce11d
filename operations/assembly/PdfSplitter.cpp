#include "operations/assembly/PdfSplitter.h"

#include <utility>

#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "operations/assembly/CatalogCarryOver.h"
#include "operations/assembly/PageCopy.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kSplitEncrypted = "Cannot split encrypted PDF files. Remove password protection first.";
constexpr const char* kExtractEncrypted =
    "Cannot extract pages from encrypted PDF files. Remove password protection first.";

// A new file with the pages at the indices; with the source's Info and the
// new producer when withInfo is set and the source has one.
Bytes WritePages(PdfDocument& document, const std::vector<int32_t>& pageIndices, bool withInfo,
                 const PageNumberSet& pages, std::vector<PdfRef>* lost,
                 const std::optional<std::vector<PageLabel>>* labels = nullptr) {
    PdfDocumentWriter writer(document.Version);
    const int32_t catalogNumber = TakeObjectNumber(writer);
    const int32_t rootNumber = TakeObjectNumber(writer);
    PdfObjectCopier copier(document, writer);
    const auto kids = CopyPages(document, copier, pageIndices, rootNumber, PagesNotTaken::Null, &pages);
    std::shared_ptr<PdfDict> catalog = NewCatalog(rootNumber);
    CarryOverCatalog(document, copier, pageIndices, *catalog, {}, labels);
    writer.WriteObject(catalogNumber, catalog);
    writer.WriteObject(rootNumber, NewPageTreeRoot(kids));

    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", MakeObj<PdfRef>(catalogNumber, 0));
    if (withInfo) {
        if (auto info = document.GetInfo()) {
            const int32_t infoNumber = TakeObjectNumber(writer);
            writer.WriteObject(infoNumber, CopyInfoWithProducer(*info, copier, false));
            trailer->Set("Info", MakeObj<PdfRef>(infoNumber, 0));
        }
    }
    if (lost) lost->insert(lost->end(), copier.Unresolved.begin(), copier.Unresolved.end());
    return writer.Finish(trailer);
}

}  // namespace

std::vector<Bytes> PdfSplitter::SplitPages(const std::string& inputPath, std::vector<std::u16string>* warnings) {
    return SplitPagesCore(EntryDocument::ReadInputFile(inputPath, "inputPath"), warnings);
}

Bytes PdfSplitter::ExtractPages(const std::string& inputPath, const std::vector<int32_t>& pageNumbers,
                                std::vector<std::u16string>* warnings) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    if (pageNumbers.empty()) throw ArgumentException("At least one page number is required.", "pageNumbers");
    return ExtractPagesCore(EntryDocument::ReadInputFile(inputPath, "inputPath"), pageNumbers, warnings);
}

std::vector<std::string> PdfSplitter::SplitPagesToFiles(
    const std::string& inputPath, const std::function<std::vector<std::string>(size_t count)>& name,
    std::vector<std::u16string>* warnings) {
    // The files made so far: in memory up to kHeldFileBytes, then all of
    // them one after the other in the scratch file.
    std::vector<Bytes> held;
    size_t heldBytes = 0;
    FileIO::ScratchFile scratch;
    std::vector<size_t> sizes;
    const auto spill = [&] {
        for (Bytes& file : held) scratch.Append(file);
        held.clear();
    };
    SplitPagesEach(
        EntryDocument::ReadInputFile(inputPath, "inputPath"),
        [&](Bytes file) {
            sizes.push_back(file.size());
            heldBytes += file.size();
            if (scratch.Size() > 0 || heldBytes > kHeldFileBytes) {
                spill();
                scratch.Append(file);
            } else {
                held.push_back(std::move(file));
            }
        },
        warnings);
    std::vector<std::string> paths = name(sizes.size());
    size_t offset = 0;
    Bytes file;
    for (size_t i = 0; i < sizes.size() && i < paths.size(); ++i) {
        if (held.empty()) {
            file.resize(sizes[i]);
            scratch.ReadAt(offset, file.data(), sizes[i]);
            offset += sizes[i];
            FileIO::WriteNewFile(paths[i], file);
        } else {
            FileIO::WriteNewFile(paths[i], held[i]);
        }
    }
    return paths;
}

std::vector<Bytes> PdfSplitter::SplitPagesCore(InputBytes file, std::vector<std::u16string>* warnings) {
    std::vector<Bytes> files;
    SplitPagesEach(std::move(file), [&files](Bytes page) { files.push_back(std::move(page)); }, warnings);
    return files;
}

void PdfSplitter::SplitPagesEach(InputBytes file, const std::function<void(Bytes)>& take,
                                 std::vector<std::u16string>* warnings) {
    auto document = EntryDocument::Open(std::move(file), {.Refusal = EncryptedRefusal{kSplitEncrypted}});
    const PageNumberSet pages(*document);
    std::vector<PdfRef> lost;
    // Read once for all the files.
    const std::optional<std::vector<PageLabel>> labels = SourceLabels(*document);
    for (const PdfPage& page : document->Pages)
        take(WritePages(*document, {page.PageNumber - 1}, false, pages, &lost, &labels));
    AddSignaturesRemovedWarning(*document, warnings);
    AddLostWarning(lost, warnings);
}

Bytes PdfSplitter::ExtractPagesCore(InputBytes file, const std::vector<int32_t>& pageNumbers,
                                    std::vector<std::u16string>* warnings) {
    auto document = EntryDocument::Open(std::move(file), {.Refusal = EncryptedRefusal{kExtractEncrypted}});
    const int32_t count = document->PageCount();
    std::vector<int32_t> indices;
    indices.reserve(pageNumbers.size());
    for (const int32_t number : pageNumbers) {
        if (number < 1 || number > count)
            throw ArgumentOutOfRangeException("pageNumbers", "Page number " + Numbers::FormatInt(number) +
                                                                 " is out of range. Document has " +
                                                                 Numbers::FormatInt(count) + " pages.");
        indices.push_back(number - 1);
    }
    std::vector<PdfRef> lost;
    Bytes written = WritePages(*document, indices, true, PageNumberSet(*document), &lost);
    AddSignaturesRemovedWarning(*document, warnings);
    AddLostWarning(lost, warnings);
    return written;
}

Bytes PdfSplitter::WriteSinglePage(PdfDocument& document, const PdfPage& page) {
    return WritePages(document, {page.PageNumber - 1}, false, PageNumberSet(document), nullptr);
}

Bytes PdfSplitter::WriteSegment(PdfDocument& document, const std::vector<int32_t>& pageIndices) {
    return WritePages(document, pageIndices, true, PageNumberSet(document), nullptr);
}

Bytes PdfSplitter::WriteSegment(PdfDocument& document, const std::vector<int32_t>& pageIndices,
                                const PageNumberSet& pages, std::vector<PdfRef>* lost,
                                const std::optional<std::vector<PageLabel>>* labels) {
    return WritePages(document, pageIndices, true, pages, lost, labels);
}

void PdfSplitter::AddLostWarning(const std::vector<PdfRef>& lost, std::vector<std::u16string>* warnings) {
    if (!warnings) return;
    if (std::string text = LostObjectsWarning(lost); !text.empty()) warnings->push_back(Text::Utf8Decode(text));
}

}  // namespace Vorn::Pagewright
