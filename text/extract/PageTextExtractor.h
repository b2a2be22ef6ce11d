#pragma once

// The plain text of one page as a reader sees it: the text layout of its
// content, with the forms it draws read where they are drawn (down to the
// content walker's depth limit, never through themselves): words parted by
// one space wherever the glyphs' positions part them, lines in reading
// order within a block, blocks (paragraphs, columns, the cells of a table)
// in reading order, each on lines of its own. Then each form XObject the
// page's /XObject dictionary names but its content never draws, in
// dictionary order, on lines of its own. The result is trimmed. Text
// extraction and inspection read it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "content/fonts/FontCache.h"
#include "content/fonts/FontDecoder.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentOperator.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

// What a caller reading page after page keeps from one page to the next:
// the storage of the text layouts (glyph records and their text) and of the
// text read from them, allocated for the largest page once.
struct PageLayoutStorage {
    TextLayout::Builder Layouts;
    std::u16string Text;
};

// What a reading of a page takes in besides its content and the forms its
// resources name.
struct PageReading {
    // Only glyphs whose boxes reach into the page's media box are read:
    // text set outside it is on no page a reader sees.
    bool VisibleOnly = false;
    // The normal appearances of the page's visible annotations (a field's
    // widget, a free-text box, a stamp) are read with the page's content,
    // laid out where they are drawn.
    bool Annotations = false;
    // A reader's reading: both.
    static PageReading AsShown() { return {true, true}; }
};

// A page whose own content shows more than Limits::kMaxLaidOutTextBytes
// bytes of text, refused by the readers that lay it out; the message names
// the page.
class PageTextLimitException : public InvalidDataException {
public:
    explicit PageTextLimitException(int32_t pageNumber);
};

class PageTextExtractor {
public:
    // Unreadable page content and undecodable forms contribute nothing;
    // errors while parsing a stream read directly (OverflowException)
    // propagate, and so does PageTextLimitException for content showing
    // more text than a layout takes in. Content that decodes
    // past Limits::kMaxContentSize is read up to the limit, with
    // *contentCut (when given) set.
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts = nullptr,
                                          bool* contentCut = nullptr);
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                          PageLayoutStorage& storage, bool* contentCut = nullptr,
                                          const PageReading& reading = {});
    // The same from the page content already parsed (null: unreadable or
    // empty), for callers that walk the page's operators themselves.
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page,
                                          const ContentOperatorList* pageOperators, FontCache* fonts);
    // The length in UTF-16 units of ExtractPageText's result, without
    // copying it out.
    static size_t PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                 bool* contentCut = nullptr);
    static size_t PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageLayoutStorage& storage,
                                 bool* contentCut = nullptr);
    // The units of the page's shown text which are not white space, counted
    // without laying it out (no positions measured); forms the page names
    // are counted in their own turn. Raises what it raises.
    static size_t CountPageCharacters(PdfDocument& doc, const PdfPage& page, const ContentOperatorList* pageOperators,
                                      FontCache* fonts);
    // The same from the page's decoded content, read one operator at a time
    // (not empty; OverflowException as the streaming read raises it).
    static size_t CountPageCharacters(PdfDocument& doc, const PdfPage& page, std::span<const uint8_t> pageContent,
                                      FontCache* fonts);
    // Raises PageTextLimitException when the content's text operators show
    // more than Limits::kMaxLaidOutTextBytes bytes (counted as it streams).
    static void RefuseOverlongText(std::span<const uint8_t> content, int32_t pageNumber);
    // The warning for a page whose content was read only up to
    // Limits::kMaxContentSize decoded bytes.
    static std::u16string ContentCutWarning(int32_t pageNumber);
    // Appends the text one decoded content stream shows (no forms read).
    static void ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                  std::u16string& buffer);
};

}  // namespace Vorn::Pagewright::Engine
