#pragma once

// The plain text of one page, in content-stream order, with line breaks
// inferred from text positioning. The library's one text extractor: text
// extraction, inspection and page analysis all read it.
//
// The page content comes first, then each form XObject named directly in the
// page's /XObject dictionary (in dictionary order, drawn or not), one line
// feed between streams. Forms drawn by those forms are read where they are
// drawn, down to the content walker's depth limit and never through
// themselves, unless the page's /XObject dictionary names them (they are
// read in their own turn); their text is set apart by line feeds. The result
// is trimmed.
//
// Within a stream a line feed is added by T* and before non-blank text whose
// text line (the line matrix's y, as Td, TD, T*, ', " and Tm move it) lies
// more than 0.01 from that of the previous non-blank text. On one line, one
// space is added at a word gap (WordGaps): between the strings of a TJ, and
// between shown pieces when the font's widths put the next one at least a
// fifth of an em after the end of the previous one.

#include <cstddef>
#include <span>
#include <string>

#include "content/fonts/FontCache.h"
#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

class PageTextExtractor {
public:
    // Unreadable page content and undecodable forms contribute nothing;
    // errors while parsing a stream read directly (OverflowException)
    // propagate.
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts = nullptr);
    // The same from the page content already parsed (null: unreadable or
    // empty), for callers that walk the page's operators themselves.
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page,
                                          const ContentOperatorList* pageOperators, FontCache* fonts);
    // The length in UTF-16 units of ExtractPageText's result, without
    // copying it out.
    static size_t PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts);
    // The units of that text which are not white space, counted without
    // building it (no positions measured). Raises what it raises.
    static size_t CountPageCharacters(PdfDocument& doc, const PdfPage& page, const ContentOperatorList* pageOperators,
                                      FontCache* fonts);
    // Appends the text one decoded content stream shows (no forms read).
    static void ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                  std::u16string& buffer);
};

}  // namespace Vorn::Pagewright::Engine
