#pragma once

// The XMP packet that PDF/A conversion stores in the catalog's /Metadata,
// written from a fixed template (no XML library), and the plain-text reading
// of the PDF/A identification (pdfaid:part, pdfaid:conformance).
//
//   Bytes packet = XmpPacketBuilder::BuildPdfAPacket(u"Title", {}, {}, {}, u"a; b", PdfALevel::PdfA2b);
//   auto id = XmpPacketBuilder::ReadPdfAIdentification(packet);   // "2", "B", found

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "operations/pdfa/PdfALevel.h"

namespace Vorn::Pagewright::Engine {

struct PdfAIdentification {
    std::optional<std::u16string> Part;
    std::optional<std::u16string> Conformance;
    bool Found = false;
};

namespace XmpPacketBuilder {

using OptionalText = std::optional<std::u16string>;

// The packet as UTF-8 (no byte-order mark); CreateDate and ModifyDate are
// one reading of the UTC clock. Characters that XML 1.0 does not allow
// (controls other than tab, line feed and carriage return, lone surrogates,
// U+FFFE and U+FFFF) are dropped from the values.
Bytes BuildPdfAPacket(const OptionalText& title, const OptionalText& author, const OptionalText& subject,
                      const OptionalText& creator, const OptionalText& keywords, PdfALevel level);
// The same with given dates (UTC), so that the packet can agree with the
// document information dictionary written beside it.
Bytes BuildPdfAPacket(const OptionalText& title, const OptionalText& author, const OptionalText& subject,
                      const OptionalText& creator, const OptionalText& keywords, PdfALevel level,
                      const DateTime& createdUtc, const DateTime& modifiedUtc);
// Empty bytes: nothing found.
PdfAIdentification ReadPdfAIdentification(const Bytes& packet);
// The trimmed text between the first "<name ...>" and the next "</name>";
// none when absent, self-closing or blank.
std::optional<std::u16string> ReadElementText(std::u16string_view text, std::u16string_view name);
// Part and conformance letter; an unknown level gives ("3", "B").
std::pair<std::string, std::string> GetPdfAIdValues(PdfALevel level);
// The five XML special characters replaced by their entities.
std::u16string EscapeXml(std::u16string_view text);
// The text without the characters XML 1.0 does not allow.
std::u16string DropXmlIllegal(std::u16string_view text);
// The keywords split at "," and ";", trimmed, empty pieces dropped.
std::vector<std::u16string> SplitKeywords(std::u16string_view keywords);

}  // namespace XmpPacketBuilder

}  // namespace Vorn::Pagewright::Engine
