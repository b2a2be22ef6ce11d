#include <algorithm>
#include <utility>

#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "operations/assembly/CatalogCarryOver.h"
#include "operations/assembly/PdfSplitter.h"

namespace Vorn::Pagewright {

using namespace Engine;

std::vector<PdfBookmark> PdfSplitter::GetBookmarks(const std::string& inputPath) {
    auto document = EntryDocument::OpenFile(
        inputPath, "inputPath",
        {.Refusal = EncryptedRefusal{"Cannot read bookmarks from encrypted PDF files. Remove password protection "
                                     "first."}});
    std::vector<PdfBookmark> bookmarks;
    for (OutlineEntry& entry : OutlineReader::ReadOutline(*document))
        bookmarks.push_back(PdfBookmark{std::move(entry.Title), entry.Level,
                                        entry.PageIndex < 0 ? 0 : entry.PageIndex + 1});
    return bookmarks;
}

std::vector<PdfBookmarkSegment> PdfSplitter::SplitByBookmarks(
    const std::string& inputPath, const std::optional<PdfSplitByBookmarksOptions>& givenOptions,
    std::vector<std::u16string>* warnings) {
    const PdfSplitByBookmarksOptions options = givenOptions.value_or(PdfSplitByBookmarksOptions{});
    InputBytes file = EntryDocument::ReadInputFile(inputPath, "inputPath");
    if (options.MaxDepth < 1) throw ArgumentException("MaxDepth must be at least 1.", "options");
    CheckNamePart(options.Prefix, "prefix");
    CheckNamePart(options.Suffix, "suffix");
    auto document = EntryDocument::Open(
        std::move(file),
        {.Refusal = EncryptedRefusal{"Cannot split encrypted PDF files. Remove password protection first."}});

    std::vector<OutlineEntry> kept;
    for (OutlineEntry& entry : OutlineReader::ReadOutline(*document))
        if (entry.Level <= options.MaxDepth && entry.PageIndex >= 0) kept.push_back(std::move(entry));
    if (kept.empty())
        throw InvalidOperationException(
            "The PDF has no usable bookmarks (table of contents) to split on. Either it contains no outline, or no "
            "bookmark destinations could be resolved to pages.");
    StableSortByStartPage(kept);

    const int32_t pageCount = document->PageCount();
    const PageNumberSet pages(*document);
    UsedNames used;
    std::vector<PdfRef> lost;
    const std::optional<std::vector<PageLabel>> labels = SourceLabels(*document);
    std::vector<PdfBookmarkSegment> segments;
    segments.reserve(kept.size());
    for (size_t j = 0; j < kept.size(); ++j) {
        const int32_t start = j == 0 ? 0 : kept[j].PageIndex;
        int32_t end = j + 1 < kept.size() ? kept[j + 1].PageIndex - 1 : pageCount - 1;
        if (end < start) end = start;
        std::vector<int32_t> indices;
        indices.reserve(static_cast<size_t>(end - start + 1));
        for (int32_t i = start; i <= end; ++i) indices.push_back(i);

        PdfBookmarkSegment segment;
        segment.Title = kept[j].Title;
        segment.FileName = BuildSegmentFileName(kept[j].Title, static_cast<int32_t>(j), options, used);
        segment.Data = WriteSegment(*document, indices, pages, &lost, &labels);
        segment.StartPage = start + 1;
        segment.EndPage = end + 1;
        segments.push_back(std::move(segment));
    }
    AddSignaturesRemovedWarning(*document, warnings);
    AddLostWarning(lost, warnings);
    return segments;
}

std::u16string PdfSplitter::BuildSegmentFileName(const std::u16string& title, int32_t segmentIndex,
                                                  const PdfSplitByBookmarksOptions& options, UsedNames& used) {
    std::u16string base = options.UseTitlesInFileNames ? SanitizeFileName(title) : std::u16string();
    if (Unicode::IsBlank(base))
        base = u"section_" + Text::Latin1ToU16(Numbers::FormatIntPadded(static_cast<int64_t>(segmentIndex) + 1, 2));
    std::u16string chosen = FitFileName(options.Prefix, base, options.Suffix);
    for (int64_t n = 2; used.count(Unicode::ToUpperInvariant(chosen)); ++n)
        chosen = FitFileName(options.Prefix, base, options.Suffix + u"_" + Text::Latin1ToU16(Numbers::FormatInt(n)));
    used.insert(Unicode::ToUpperInvariant(chosen));
    return chosen + u".pdf";
}

std::u16string PdfSplitter::FitFileName(const std::u16string& prefix, std::u16string base, const std::u16string& tail) {
    const size_t fixed = Text::Utf8Encode(prefix + tail + u".pdf").size();
    size_t size = Text::Utf8Encode(base).size();
    bool cut = false;
    while (!base.empty() && fixed + size > Limits::kMaxFileNameBytes) {
        // One character off the end, a surrogate pair whole.
        size_t drop = 1;
        const char16_t last = base.back();
        if (base.size() >= 2 && last >= 0xDC00 && last <= 0xDFFF && base[base.size() - 2] >= 0xD800 &&
            base[base.size() - 2] <= 0xDBFF)
            drop = 2;
        base.resize(base.size() - drop);
        size = Text::Utf8Encode(base).size();
        cut = true;
    }
    if (cut) base = std::u16string(Unicode::TrimEnd(base));
    return prefix + base + tail;
}

void PdfSplitter::CheckNamePart(const std::u16string& part, const char* what) {
    if (part.find(u'/') != std::u16string::npos || part.find(u'\\') != std::u16string::npos ||
        part.find(u"..") != std::u16string::npos || part.find(u'\0') != std::u16string::npos)
        throw ArgumentException(std::string("The file name ") + what + " may not hold a path separator or \"..\".",
                                "options");
}

std::u16string PdfSplitter::SanitizeFileName(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out)
        if (c < 0x20 || c == u'/') c = u'_';
    out = std::u16string(Unicode::Trim(out));
    while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    if (out.size() > Limits::kMaxSplitFileNameBase) {
        out.resize(Limits::kMaxSplitFileNameBase);
        out = std::u16string(Unicode::TrimEnd(out));
    }
    return out;
}

void PdfSplitter::StableSortByStartPage(std::vector<OutlineEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const OutlineEntry& a, const OutlineEntry& b) { return a.PageIndex < b.PageIndex; });
}

}  // namespace Vorn::Pagewright
