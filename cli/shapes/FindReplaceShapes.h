/*
 * Lets find/replace settings, pairs and results pass between C++ objects and JSON through tables
 * that bind names to fields or to getter and setter pairs. Pairs given as text enter through
 * ReadFindReplacePairs, which deserializes an array and hands back its items as a plain vector.
 * Options use the same kind of table, with converting accessors where the stored form differs from
 * the JSON form. The packed detail list has its own converter, which handles one detail at a time
 * in both directions.
 */
#pragma once

// JSON shapes of the find/replace types: TextFittingMode, FindReplacePair
// (and the "--pairs" array), PdfFindReplaceOptions, PdfReplacementDetail and
// PdfFindReplaceResult.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonConverters.h"
#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/json/JsonWriter.h"
#include "cli/shapes/CommonShapes.h"
#include "core/support/Text.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/PdfFindReplaceResult.h"
#include "text/model/PdfReplacementDetail.h"
#include "text/model/PdfReplacementDetailList.h"
#include "text/model/TextFittingMode.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<TextFittingMode> {
    static constexpr const char* TypeName = "Vorn.Pagewright.TextFittingMode";
    static constexpr bool IsFlags = false;
    // The array length is written out, so a new mode needs both a row and a higher count. A fifth
    // row with the count still at 4 does not compile, while a higher count without its row leaves
    // a blank entry in the table.
    static constexpr std::array<JsonEnumMember<TextFittingMode>, 4> Members{{
        {"None", TextFittingMode::None},
        {"PreserveWidth", TextFittingMode::PreserveWidth},
        {"FitToPage", TextFittingMode::FitToPage},
        {"Adaptive", TextFittingMode::Adaptive},
    }};
};

template <>
struct JsonTypeInfo<FindReplacePair> {
    static constexpr const char* TypeName = "Vorn.Pagewright.FindReplacePair";
    static const auto& Members() {
        // Built once, on the first call, and shared by later calls; C++ makes this initialization
        // thread-safe. The tuple type is deduced because each accessor lambda has a type of its
        // own, so code that calls Members must see this definition first.
        static const auto members =
            std::make_tuple(CommonShapes::NullableText("Search", &FindReplacePair::Search),
                            CommonShapes::NullableText("Replace", &FindReplacePair::Replace),
                            JsonField("IsRegex", &FindReplacePair::IsRegex));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfFindReplaceOptions> {
    using O = PdfFindReplaceOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFindReplaceOptions";
    static const auto& Members() {
        // PageRange keeps null apart from an empty array: null clears the optional, while []
        // stores a list that is present but has no entries. [2, 5] is stored as those two numbers
        // in that order.
        static const auto members = std::make_tuple(
            JsonField("CaseSensitive", &O::CaseSensitive), JsonField("WholeWordOnly", &O::WholeWordOnly),
            JsonField("UseRegex", &O::UseRegex), JsonField("UseIncrementalUpdate", &O::UseIncrementalUpdate),
            CommonShapes::IntArray("PageRange", &O::PageRange),
            JsonField("PreserveFormFields", &O::PreserveFormFields),
            JsonField("TextFitting", &O::TextFitting),
            JsonField("EmbedFallbackFonts", &O::EmbedFallbackFonts),
            JsonField("MinHorizontalScale", &O::MinHorizontalScale),
            JsonField("MaxFontSizeReduction", &O::MaxFontSizeReduction),
            // The path is held as UTF-8, as every file path is.
            JsonProperty<O, std::optional<std::u16string>>(
                "CjkFontPath",
                [](const O& o) {
                    return o.CjkFontPath ? std::optional<std::u16string>(Text::Utf8Decode(*o.CjkFontPath))
                                         : std::nullopt;
                },
                [](O& o, std::optional<std::u16string> v) {
                    // Null removes the path altogether, unlike the NullableText members, which
                    // turn null into empty text. A given string is encoded to UTF-8, the reverse
                    // of what the getter does.
                    if (v)
                        o.CjkFontPath = Text::Utf8Encode(*v);
                    else
                        o.CjkFontPath.reset();
                }),
            JsonField("CjkFontIndex", &O::CjkFontIndex),
            JsonField("ReplacementTextColor", &O::ReplacementTextColor),
            JsonField("ReplacementHighlightColor", &O::ReplacementHighlightColor),
            JsonField("ReplacementBold", &O::ReplacementBold),
            JsonField("ReplacementUnderline", &O::ReplacementUnderline),
            JsonField("ReplacementStrikethrough", &O::ReplacementStrikethrough),
            // No storage of its own: applied in input order, so it and
            // textFitting decide the mode by which comes last.
            JsonProperty<O, bool>(
                "PreserveTextWidth", [](const O& o) { return o.PreserveTextWidth(); },
                [](O& o, bool v) { o.SetPreserveTextWidth(v); }));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfReplacementDetail> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfReplacementDetail";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("PageNumber", &PdfReplacementDetail::PageNumber),
            CommonShapes::NullableText("OriginalText", &PdfReplacementDetail::OriginalText),
            CommonShapes::NullableText("ReplacementText", &PdfReplacementDetail::ReplacementText));
        return members;
    }
};

// The packed details list reads and writes as the list of details it holds:
// written one detail at a time as each is unpacked (a checking writer skips
// texts, so none are unpacked for it), read into a new list in input order.
template <>
struct JsonValue<PdfReplacementDetailList> {
    static constexpr bool IsValueType = false;
    // Borrows the name of a plain vector of details, so a conversion error describes the list form
    // and not the packed type.
    static std::string TypeName() { return JsonValue<std::vector<PdfReplacementDetail>>::TypeName(); }
    static bool IsNull(const PdfReplacementDetailList&) { return false; }
    static void Write(JsonWriter& w, const PdfReplacementDetailList& list) {
        w.StartArray();
        // One detail is reused for the whole loop. Under a checking writer only its PageNumber
        // changes and the texts keep their initial state; otherwise the cursor refills it for each
        // index, in rising order.
        PdfReplacementDetail detail;
        PdfReplacementDetailList::Cursor cursor(list);
        for (size_t i = 0; i < list.size(); ++i) {
            if (w.Checking())
                detail.PageNumber = list.PageNumberAt(i);
            else
                cursor.Read(i, detail);
            WriteJsonValue<PdfReplacementDetail>(w, detail);
        }
        w.EndArray();
    }
    static PdfReplacementDetailList Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartArray) r.ThrowCannotConvert(TypeName());
        // Each element's Read must finish on that element's last token, so that the next r.Read()
        // moves on to the following element or to the closing bracket. The closing bracket is left
        // as the current token.
        PdfReplacementDetailList list;
        while (r.Read() && r.TokenType() != JsonTokenType::EndArray) list.push_back(JsonValue<PdfReplacementDetail>::Read(r));
        return list;
    }
};

template <>
struct JsonTypeInfo<PdfFindReplaceResult> {
    using R = PdfFindReplaceResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFindReplaceResult";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("TotalReplacements", &R::TotalReplacements),
            JsonField("PagesModified", &R::PagesModified), JsonField("PagesSearched", &R::PagesSearched),
            JsonField("Details", &R::Details), JsonField("Warnings", &R::Warnings),
            JsonField("InvisibleTextLayerPages", &R::InvisibleTextLayerPages));
        return members;
    }
};

// The "--pairs" value: a JSON array of pair objects, in element order; the
// JSON null gives no pairs. JsonException for anything else, a null element
// included (its path, e.g. "$[1]", is named).
inline std::vector<FindReplacePair> ReadFindReplacePairs(std::u16string_view json) {
    std::optional<JsonArrayOf<FindReplacePair>> pairs =
        CliJsonContext::Deserialize<JsonArrayOf<FindReplacePair>>(json);
    // Null and [] both come back as an empty vector, so a caller cannot tell them apart. The items
    // are moved out because the wrapper ends here.
    return pairs ? std::move(pairs->Items) : std::vector<FindReplacePair>();
}

}  // namespace Vorn::Pagewright::Cli
