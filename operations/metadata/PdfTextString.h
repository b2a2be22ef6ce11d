#pragma once

// Text strings and dates of the document information dictionary, shared by
// every reader and writer of Info values (metadata editing, and any report
// that shows Info entries as text).
//
//   auto value = PdfTextString::Encode(u"Ελλάδα");        // <FEFF0395...>
//   std::string text = PdfDateText::Format(DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc));
//
// Reading goes through PdfStr::GetText and PdfDocument::ParsePdfDate.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/objects/PdfStr.h"
#include "core/support/Bytes.h"
#include "core/support/DateTime.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace PdfTextString {

// A literal string when every character is one that PDFDocEncoding writes
// as the byte of the same value (so that every reader gives it back
// unchanged; the undefined 7F, 9F and AD excluded), else the hexadecimal
// string FE FF followed by the UTF-16BE code units.
std::shared_ptr<PdfStr> Encode(std::u16string_view text);
// The value as text when it is a string or an indirect reference to one;
// none otherwise.
std::optional<std::u16string> TextOf(PdfDocument& document, const PdfObjPtr& value);

}  // namespace PdfTextString

namespace PdfDateText {

// UTC: "D:yyyyMMddHHmmssZ". Local or unspecified (taken as local time): the
// wall-clock digits and the local offset at that moment, "+hh'mm'" or
// "-hh'mm'".
std::string Format(const DateTime& value);

}  // namespace PdfDateText

}  // namespace Vorn::Pagewright::Engine
