#pragma once

// New PDF files out of pages of one file: one per page, one with chosen
// pages in a chosen order, one per outline section; and the outline read
// as bookmarks.
//
//   std::vector<Bytes> pages = PdfSplitter::SplitPages("in.pdf");
//   Bytes two = PdfSplitter::ExtractPages("in.pdf", {3, 1});
//   auto segments = PdfSplitter::SplitByBookmarks("in.pdf", options);
//
// Every new file has the source's header version, the catalog as object 1
// and the page-tree root as object 2; nothing else of the source catalog is
// carried over. References from copied pages to pages not taken become
// null.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/document/PdfPage.h"
#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "operations/assembly/OutlineReader.h"
#include "operations/assembly/PageLabels.h"
#include "operations/assembly/PageCopy.h"
#include "operations/assembly/PdfBookmark.h"

namespace Vorn::Pagewright {

class PdfSplitter {
public:
    // ArgumentNullException (inputPath) for an empty path; NotSupportedException
    // "Cannot split encrypted PDF files. Remove password protection first.".
    // `warnings`, when given, receives what could not be copied (see
    // Engine::LostObjectsWarning), here and below.
    static std::vector<Bytes> SplitPages(const std::string& inputPath, std::vector<std::u16string>* warnings = nullptr);
    // SplitPages with the files written out: they are made one at a time and
    // held until all are made (past kHeldFileBytes in an unnamed scratch
    // file rather than in memory); then `name(count)` gives their paths (it
    // may raise to refuse them: nothing is written then) and each file is
    // written to its path with FileIO::WriteNewFile, in order. Returns the
    // paths.
    static std::vector<std::string> SplitPagesToFiles(
        const std::string& inputPath, const std::function<std::vector<std::string>(size_t count)>& name,
        std::vector<std::u16string>* warnings = nullptr);
    static constexpr size_t kHeldFileBytes = size_t{4} << 20;
    // ArgumentNullException (inputPath); ArgumentException "At least one page
    // number is required." (pageNumbers); NotSupportedException "Cannot
    // extract pages from encrypted PDF files. Remove password protection
    // first."; ArgumentOutOfRangeException "Page number N is out of range.
    // Document has M pages." (pageNumbers). Repeated numbers are allowed.
    static Bytes ExtractPages(const std::string& inputPath, const std::vector<int32_t>& pageNumbers,
                              std::vector<std::u16string>* warnings = nullptr);

    // ArgumentNullException (inputPath); NotSupportedException "Cannot read
    // bookmarks from encrypted PDF files. Remove password protection first.".
    static std::vector<PdfBookmark> GetBookmarks(const std::string& inputPath);
    // ArgumentNullException (inputPath); ArgumentException "MaxDepth must be
    // at least 1." (options) after reading and before loading; the splitting
    // refusal of an encrypted file; InvalidOperationException when no entry
    // up to MaxDepth leads to a page. Segments in page order.
    static std::vector<PdfBookmarkSegment> SplitByBookmarks(const std::string& inputPath,
                                                            const std::optional<PdfSplitByBookmarksOptions>& options,
                                                            std::vector<std::u16string>* warnings = nullptr);

    // ---- Internals ----

    static std::vector<Bytes> SplitPagesCore(InputBytes file, std::vector<std::u16string>* warnings = nullptr);
    // Each page's file handed to `take` as it is made, in page order.
    static void SplitPagesEach(InputBytes file, const std::function<void(Bytes)>& take,
                               std::vector<std::u16string>* warnings = nullptr);
    static Bytes ExtractPagesCore(InputBytes file, const std::vector<int32_t>& pageNumbers,
                                  std::vector<std::u16string>* warnings = nullptr);
    // One page, no document information.
    static Bytes WriteSinglePage(Engine::PdfDocument& document, const Engine::PdfPage& page);
    // The pages at the 0-based indices in list order, with the source's
    // document information and the new producer.
    static Bytes WriteSegment(Engine::PdfDocument& document, const std::vector<int32_t>& pageIndices);
    // The same with the source's page numbers (and page labels, see
    // Engine::SourceLabels) gathered once for all files; references written
    // as null are added to `lost` when given.
    static Bytes WriteSegment(Engine::PdfDocument& document, const std::vector<int32_t>& pageIndices,
                              const Engine::PageNumberSet& pages, std::vector<Engine::PdfRef>* lost = nullptr,
                              const std::optional<std::vector<Engine::PageLabel>>* labels = nullptr);

    // Adds the warning for `lost` (none when empty) to warnings when given.
    static void AddLostWarning(const std::vector<Engine::PdfRef>& lost, std::vector<std::u16string>* warnings);

    // A case-insensitive set of the file names used so far in one split
    // (names compared by their upper-case form).
    using UsedNames = std::unordered_set<std::u16string>;
    // Prefix + base + Suffix (+ "_2", "_3", ... when used) + ".pdf", the base
    // the sanitised title or, when that is blank or titles are off,
    // "section_" + segmentIndex + 1 with at least two digits.
    // The whole name stays within Limits::kMaxFileNameBytes of UTF-8: the
    // base is cut at a character boundary as the name needs, also to make
    // room for the number that keeps it unique.
    static std::u16string BuildSegmentFileName(const std::u16string& title, int32_t segmentIndex,
                                               const PdfSplitByBookmarksOptions& options, UsedNames& used);
    // prefix + base + tail, the base cut (and trimmed at its end) until the
    // name with ".pdf" fits Limits::kMaxFileNameBytes; a prefix and tail
    // too long for any base leave the base empty.
    static std::u16string FitFileName(const std::u16string& prefix, std::u16string base, const std::u16string& tail);
    // ArgumentException (parameter options) for a prefix or suffix holding
    // '/', '\\', ".." or NUL: a part's name never leaves the output folder.
    static void CheckNamePart(const std::u16string& part, const char* what);
    // Characters below U+0020 and '/' become '_'; white space trimmed; trailing
    // '.' and ' ' removed; cut to 120 characters and trimmed at the end again.
    static std::u16string SanitizeFileName(const std::u16string& text);
    // By PageIndex, entries of equal index in their given order.
    static void StableSortByStartPage(std::vector<Engine::OutlineEntry>& entries);
};

}  // namespace Vorn::Pagewright
