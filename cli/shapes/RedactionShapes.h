/*
 * Describes redaction requests and their outcome as member tables. One request shape holds both
 * the text search settings and an Area, so the shape itself does not force a choice between them.
 */
#pragma once

// JSON shapes of the redaction types: PdfRedaction (and the "--redactions"
// array) and PdfRedactionResult.

#include <optional>
#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/CommonShapes.h"
#include "cli/shapes/PageShapes.h"
#include "features/redaction/PdfRedaction.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonTypeInfo<PdfRedaction> {
    using T = PdfRedaction;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfRedaction";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("Text", &T::Text), JsonField("IsRegex", &T::IsRegex),
            JsonField("CaseSensitive", &T::CaseSensitive), JsonField("ReplaceWith", &T::ReplaceWith),
            JsonField("PageNumber", &T::PageNumber), JsonField("DrawBox", &T::DrawBox), JsonField("Area", &T::Area));
        return members;
    }
};

// The "--redactions" value: a plain JSON array of items.
using PdfRedactionArray = JsonArrayOf<PdfRedaction>;

template <>
struct JsonTypeInfo<PdfRedactionResult> {
    using T = PdfRedactionResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfRedactionResult";
    static const auto& Members() {
        // Warnings is a plain JsonField here, not the WarningsWhenAny used by the page-edit
        // result, so this table has no step that turns an empty list into an absent one.
        static const auto members =
            std::make_tuple(JsonField("RedactionsApplied", &T::RedactionsApplied),
                            JsonField("PagesModified", &T::PagesModified), JsonField("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
