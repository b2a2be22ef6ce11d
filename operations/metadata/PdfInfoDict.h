#pragma once

// Document metadata as the metadata editor reports and writes it: the
// entries of the document information dictionary (PdfInfoDict) and what a
// file holds of XMP and Info (PdfMetadataInfo).

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/DateTime.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright {

// The entries of an Info dictionary. Text values are decoded text strings;
// a null property is an absent entry.
struct PdfInfoDict {
    // Keys other than the standard ones, in insertion order, compared
    // ordinally; a null value is not written.
    using CustomMap = InsertionOrderedMap<std::u16string, std::optional<std::u16string>>;

    std::optional<std::u16string> Title;
    std::optional<std::u16string> Author;
    std::optional<std::u16string> Subject;
    std::optional<std::u16string> Keywords;
    std::optional<std::u16string> Creator;
    std::optional<std::u16string> Producer;
    // /CreationDate and /ModDate.
    std::optional<DateTime> CreationDate;
    std::optional<DateTime> ModificationDate;
    // Every other key with a string value; starts empty.
    std::optional<CustomMap> Custom = CustomMap{};

    // Any text property non-empty, either date set, or a Custom entry.
    bool HasAnyValue() const;
};

// The metadata of one file.
struct PdfMetadataInfo {
    // The catalog's /Metadata resolves to a stream.
    bool HasXmp = false;
    // That stream's data decoded (stored data when the filters fail), as UTF-8.
    std::optional<std::u16string> XmpXml;
    // Bytes of that data, a byte-order mark included.
    int32_t XmpByteSize = 0;
    // Info is present and has a value.
    bool HasInfo = false;
    // Present whenever the file has an Info dictionary and is not encrypted.
    std::optional<PdfInfoDict> Info;
};

}  // namespace Vorn::Pagewright
