#pragma once

// The plain text of one page, in content-stream order, with line breaks
// inferred from text positioning. The system's one text extractor: text
// extraction, inspection and page analysis all read it.
//
// The page content comes first, then each form XObject named directly in the
// page's /XObject dictionary (in dictionary order, drawn or not, nested forms
// not read), one line feed between streams. The result is trimmed. Within a
// stream no space is ever inserted; a line feed is added by T*, and, once a
// Tm was seen, before non-blank text whose Tm y moved by more than 0.01 or
// whose Td y differs by more than 1 from the Td y of the previous text (both
// moves larger than 0.5).

#include <span>
#include <string>

#include "content/fonts/FontDecoder.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

class PageTextExtractor {
public:
    // Unreadable page content and undecodable forms contribute nothing;
    // errors while parsing a stream (OverflowException) propagate.
    static std::u16string ExtractPageText(PdfDocument& doc, const PdfPage& page);
    // Appends the text one decoded content stream shows.
    static void ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                  std::u16string& buffer);
};

}  // namespace Vorn::Pagewright::Engine
