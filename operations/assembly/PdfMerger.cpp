/*
 * Merges whole documents into one file. The entry points turn paths or buffers into InputBytes and
 * end in MergeInputs, which opens the documents, gives each its own copier over one shared writer,
 * copies the pages, joins the outlines and carries over catalog entries. The catalog and the page
 * tree root get their numbers first but are written after the pages, since pages name the root as
 * their parent and the catalog depends on what was merged.
 */
#include "operations/assembly/PdfMerger.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/objects/PdfStr.h"
#include "core/security/EntryDocument.h"
#include "core/support/DateTime.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/assembly/MergeCatalog.h"
#include "operations/assembly/MergeOutline.h"
#include "operations/assembly/PageCopy.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// "D:" + the UTC time as yyyyMMddHHmmss + "Z".
std::string PdfUtcNow() {
    // The clock is read once, so the date and time parts belong to the same moment even around
    // midnight.
    const DateTime now = DateTime::UtcNow();
    int year = 0, month = 0, day = 0;
    now.GetDate(year, month, day);
    std::string text = "D:";
    text += Numbers::FormatIntPadded(year, 4);
    // Two digits for each part keep the text at a fixed width: 5 March 2024, 07:08:09 becomes
    // D:20240305070809Z.
    for (const int part : {month, day, now.Hour(), now.Minute(), now.Second()})
        text += Numbers::FormatIntPadded(part, 2);
    text += 'Z';
    return text;
}

}  // namespace

namespace {

std::vector<InputBytes> ReadInputs(const std::vector<std::string>& inputPaths) {
    if (inputPaths.empty()) throw ArgumentException("At least one input file is required.", "inputPaths");
    std::vector<InputBytes> files;
    files.reserve(inputPaths.size());
    for (const std::string& path : inputPaths) {
        // Paths are checked one by one, so the inputs before an empty path have already been read
        // when this throws.
        if (path.empty()) throw ArgumentException("Input path cannot be null or empty.");
        files.push_back(FileIO::ReadInput(path));
    }
    return files;
}

}  // namespace

Bytes PdfMerger::Merge(const std::vector<std::string>& inputPaths, std::vector<std::u16string>* warnings) {
    return MergeInputs(ReadInputs(inputPaths), warnings);
}

void PdfMerger::Merge(const std::vector<std::string>& inputPaths, const std::string& outputPath,
                      std::vector<std::u16string>* warnings) {
    // ReadInputs finishes before MergeInputs creates the writer, so a path it rejects throws
    // before the output path is handed on. The returned bytes are not used here.
    MergeInputs(ReadInputs(inputPaths), warnings, outputPath);
}

Bytes PdfMerger::MergeCore(std::vector<Bytes> files, std::vector<std::u16string>* warnings,
                           const std::optional<std::string>& outputPath) {
    std::vector<InputBytes> inputs;
    inputs.reserve(files.size());
    // The buffers are moved, not duplicated, which leaves the elements of files unusable after
    // this loop.
    for (Bytes& file : files) inputs.emplace_back(std::move(file));
    return MergeInputs(std::move(inputs), warnings, outputPath);
}

Bytes PdfMerger::MergeInputs(std::vector<InputBytes> files, std::vector<std::u16string>* warnings,
                             const std::optional<std::string>& outputPath) {
    const EntryOpenOptions open{
        .Refusal = EncryptedRefusal{"Cannot merge encrypted PDF files. Remove password protection first."}};
    std::vector<std::unique_ptr<PdfDocument>> documents;
    documents.reserve(files.size());
    for (InputBytes& file : files) documents.push_back(EntryDocument::Open(std::move(file), open));
    // Page lists are walked on first use: only as far as the first input with
    // pages here, the others' when their pages are copied, so that one list
    // at a time is held beside what is being copied.
    if (std::none_of(documents.begin(), documents.end(), [](const auto& d) { return d->Pages.size() > 0; }))
        throw InvalidOperationException("No pages found in input documents.");

    // The new file takes the highest version among the inputs, but at least 1.4. The comparison is
    // between texts: for 1.3, 1.7 and 2.0 the result is 2.0.
    std::string version = "1.4";
    for (const auto& document : documents)
        if (document->Version > version) version = document->Version;

    PdfDocumentWriter writer(version, outputPath);
    // Both numbers are taken before the pages are copied, because CopyPages needs rootNumber for
    // each page's /Parent.
    const int32_t catalogNumber = TakeObjectNumber(writer);
    const int32_t rootNumber = TakeObjectNumber(writer);

    // The copiers are allocated one by one, so the raw pointers kept in inputs and outlines stay
    // valid while this vector grows. Documents, copiers and inputs share the same index.
    std::vector<std::unique_ptr<PdfObjectCopier>> copiers;
    std::vector<MergeCatalog::Input> inputs;
    for (const auto& document : documents) {
        // Object numbers are unique only within one document: object 5 of two inputs is two
        // different objects. Each input therefore needs its own number map, while the shared
        // writer hands out the new numbers.
        copiers.push_back(std::make_unique<PdfObjectCopier>(*document, writer));
        inputs.push_back({document.get(), copiers.back().get()});
    }
    // Renames fields and named destinations that clash, before anything is
    // copied.
    MergeCatalog carried(std::move(inputs));

    std::vector<std::shared_ptr<PdfRef>> kids;
    for (size_t i = 0; i < documents.size(); ++i) {
        PdfDocument& document = *documents[i];
        // Each page index is listed exactly once, which is what allows release to drop a page's
        // dictionary after its copy.
        std::vector<int32_t> all(document.Pages.size());
        std::iota(all.begin(), all.end(), 0);
        // What a page reached is written with it: its parsed objects are
        // dropped as soon as the page is done (references to them are
        // answered from the copier's numbers; the rest of the merge parses
        // again what it reads).
        std::vector<int32_t> met;
        copiers[i]->Met = &met;
        auto release = [&document, &met](size_t index) {
            for (const int32_t number : met) document.ForgetObject(number);
            met.clear();
            PdfPage& page = document.Pages[index];
            // A page without an object number of its own could not be fetched again by number, so
            // its dictionary is kept.
            if (page.Ref.ObjectNumber > 0) {
                document.ForgetObject(page.Ref.ObjectNumber);
                page.Dict.reset();
            }
        };
        // No page is left out, so there is nothing to map to null and no link to drop.
        for (auto& ref : CopyPages(document, *copiers[i], all, rootNumber, PagesNotTaken::Copied, nullptr, release))
            kids.push_back(std::move(ref));
        // met ends with this round of the loop, while the copier is used again for the outline and
        // the information dictionary, so the pointer must not stay behind.
        copiers[i]->Met = nullptr;
    }

    std::vector<MergeOutline::InputOutline> outlines;
    for (size_t i = 0; i < documents.size(); ++i) {
        MergeOutline::InputOutline input{copiers[i].get(), MergeOutline::Collect(*documents[i])};
        // The index has to be that of the input in carried, and the renaming has to come before
        // Write, so that the outline uses the names settled above.
        carried.RenameOutline(i, input.Items);
        // Inputs without items are skipped, so positions in outlines can differ from those in
        // documents; the copier stored with the items still ties them to their input.
        if (!input.Items.empty()) outlines.push_back(std::move(input));
    }
    std::shared_ptr<PdfRef> outlinesRef = MergeOutline::Write(writer, outlines);

    auto catalog = NewCatalog(rootNumber);
    if (outlinesRef) catalog->Set("Outlines", outlinesRef);
    // Adds to the catalog in memory, so it has to run before the catalog is written.
    carried.Carry(*catalog);
    writer.WriteObject(catalogNumber, catalog);
    writer.WriteObject(rootNumber, NewPageTreeRoot(kids));

    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", MakeObj<PdfRef>(catalogNumber, 0));
    // Only the first input's information is carried over. documents has a first element here,
    // since an empty list would have failed the check for pages above. The source's dates are
    // dropped and /ModDate is set to the time of the merge.
    if (auto info = documents.front()->GetInfo()) {
        const int32_t infoNumber = TakeObjectNumber(writer);
        auto copy = CopyInfoWithProducer(*info, *copiers.front(), true);
        copy->Set("ModDate", MakeObj<PdfStr>(PdfUtcNow()));
        writer.WriteObject(infoNumber, copy);
        trailer->Set("Info", MakeObj<PdfRef>(infoNumber, 0));
    }
    // The copiers note unresolved objects while they copy, so the warnings are gathered after the
    // last copy. Without a warnings list the loop does not run.
    for (size_t i = 0; warnings && i < copiers.size(); ++i) {
        std::string text = LostObjectsWarning(copiers[i]->Unresolved);
        if (text.empty()) continue;
        // With several inputs the text names the one concerned, counted from 1: index 1 gives "
        // (input 2)".
        if (copiers.size() > 1) text += " (input " + Numbers::FormatInt(static_cast<int64_t>(i) + 1) + ")";
        warnings->push_back(Text::Utf8Decode(text));
    }
    return writer.Finish(trailer);
}

std::shared_ptr<PdfRef> PdfMerger::CopyPageWithInheritedAttributes(PdfDocument& source, const PdfPage& page,
                                                                   PdfObjectCopier& copier,
                                                                   PdfDocumentWriter& writer,
                                                                   int32_t pagesObjectNumber) {
    // The number is taken from writer, but the page is written through copier.Writer, so both have
    // to be the same writer.
    return CopyPageAs(source, page, copier, TakeObjectNumber(writer), pagesObjectNumber);
}

PdfObjPtr PdfMerger::CopyObjectDeep(const PdfObjPtr& obj, PdfObjectCopier& copier) {
    // A null object is answered here and does not reach the copier.
    if (!obj) return nullptr;
    return copier.CopyObject(obj);
}

}  // namespace Vorn::Pagewright
