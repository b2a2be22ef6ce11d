#pragma once

// The public types of reading the outline and splitting by it.

#include <cstdint>
#include <string>

#include "core/support/Bytes.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright {

// One outline entry with the page it leads to.
struct PdfBookmark {
    std::u16string Title;
    // 1 for the outline's top-level items.
    int32_t Level = 0;
    // 1-based; 0 when the entry leads to no page.
    int32_t StartPage = 0;

    // "[L" + Level + " p" + StartPage + "] " + Title, e.g. "[L2 p7] Results".
    std::u16string ToString() const {
        return u"[L" + Text::Latin1ToU16(Numbers::FormatInt(Level)) + u" p" +
               Text::Latin1ToU16(Numbers::FormatInt(StartPage)) + u"] " + Title;
    }
};

struct PdfSplitByBookmarksOptions {
    // Put before and after (before ".pdf") every file name.
    std::u16string Prefix;
    std::u16string Suffix;
    // The deepest outline level that starts a segment (at least 1).
    int32_t MaxDepth = 1;
    // Name files after the sanitised titles; false names them "section_NN".
    bool UseTitlesInFileNames = true;
};

// One file of a split by the outline.
struct PdfBookmarkSegment {
    // Title of the entry that starts the segment.
    std::u16string Title;
    // Ends in ".pdf".
    std::u16string FileName;
    Bytes Data;
    // First and last page, 1-based, inclusive.
    int32_t StartPage = 0;
    int32_t EndPage = 0;
};

}  // namespace Vorn::Pagewright
