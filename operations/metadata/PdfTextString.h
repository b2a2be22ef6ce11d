#pragma once

// Text strings and dates of the document information dictionary, shared by
// every reader and writer of Info values (metadata editing, and any report
// that shows Info entries as text).
//
//   std::u16string title = PdfTextString::Decode(*str);   // "Café" from <FEFF...> or (Caf\351)
//   auto value = PdfTextString::Encode(u"Ελλάδα");        // <FEFF0395...>
//   std::optional<DateTime> d = PdfDateText::Parse("D:20240131130000+01'00'");  // 12:00 UTC
//   std::string text = PdfDateText::Format(DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc));
//
// Decoding: bytes that begin FE FF are UTF-16BE, bytes that begin EF BB BF
// are UTF-8 (each without its mark), anything else is PDFDocEncoding.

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

// The string's bytes as text (see above). A trailing odd UTF-16 byte and
// broken UTF-8 become U+FFFD; the three codes PDFDocEncoding leaves undefined
// (7F, 9F, AD) keep their Latin-1 character.
std::u16string Decode(const PdfStr& value);
std::u16string DecodeBytes(const Bytes& bytes);
// A code unit of PDFDocEncoding.
char16_t FromPdfDocByte(uint8_t byte);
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

// "D:YYYYMMDDHHmmSS" with an optional time-zone part ("Z", "+hh'mm'",
// "-hh'mm'", the minutes and apostrophes optional) as a UTC date-time: the
// digits as PdfDocument::ParsePdfDate reads them, moved by the offset. A
// date without a zone keeps the digits as UTC. None when the digits do not
// make a date.
std::optional<DateTime> Parse(std::string_view text);
// UTC: "D:yyyyMMddHHmmssZ". Local or unspecified (taken as local time): the
// wall-clock digits and the local offset at that moment, "+hh'mm'" or
// "-hh'mm'".
std::string Format(const DateTime& value);

}  // namespace PdfDateText

}  // namespace Vorn::Pagewright::Engine
