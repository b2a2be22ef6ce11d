/*
 * Ties the fields of two metadata structs to their JSON names by specialising JsonTypeInfo for
 * each. A specialisation gives a type name and a Members() tuple whose entries pair a quoted name
 * with a pointer to member, so a C++ field can be renamed without changing the JSON.
 */
#pragma once

// JSON shapes of the metadata types: PdfInfoDict (read by set-info, printed
// inside PdfMetadataInfo) and PdfMetadataInfo (printed by get-metadata).

#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "operations/metadata/PdfInfoDict.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonTypeInfo<PdfInfoDict> {
    using T = PdfInfoDict;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfInfoDict";
    static const auto& Members() {
        // Custom is the one entry built with JsonFieldNotNull; the other eight use JsonField.
        static const auto members = std::make_tuple(
            JsonField("Title", &T::Title), JsonField("Author", &T::Author), JsonField("Subject", &T::Subject),
            JsonField("Keywords", &T::Keywords), JsonField("Creator", &T::Creator),
            JsonField("Producer", &T::Producer), JsonField("CreationDate", &T::CreationDate),
            JsonField("ModificationDate", &T::ModificationDate), JsonFieldNotNull("Custom", &T::Custom));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfMetadataInfo> {
    using T = PdfMetadataInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfMetadataInfo";
    // The tuple is built once, on the first call, and returned by reference to a static, so
    // callers need not copy it.
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("HasXmp", &T::HasXmp), JsonField("XmpXml", &T::XmpXml),
            JsonField("XmpByteSize", &T::XmpByteSize), JsonField("HasInfo", &T::HasInfo),
            JsonField("Info", &T::Info));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
