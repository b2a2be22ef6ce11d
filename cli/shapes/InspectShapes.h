/*
 * Connects document inspection and text extraction results to JSON, mostly through tables that
 * bind member names to fields. Three types need more than a table. Page content info has no
 * setters in its table, so reading collects its values first and then constructs the object in one
 * step. The page text list is written page by page, and the full text is streamed as a single
 * string from those same pages, which avoids building the joined text in memory. Both of these ask
 * the writer whether it is only checking, and leave the texts packed if so.
 */
#pragma once

// JSON shapes of the inspection, page-analysis, structure-dump and text
// extraction types: PdfDocumentInfo, PdfPageInfo, PageContentKind,
// PageContentInfo, PdfStructureDump, UnsupportedStreamInfo, PdfEncryptionInfo,
// PdfTextResult, PdfPageText, PdfStructuredTextResult, PdfStructuredPage and
// PdfTextBlock.

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "cli/json/JsonReader.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/json/JsonWriter.h"
#include "cli/shapes/WarningsShapes.h"
#include "core/security/PdfEncryptionInfo.h"
#include "operations/inspect/PdfDocumentInfo.h"
#include "operations/inspect/PdfStructureDump.h"
#include "text/analysis/PageContentInfo.h"
#include "text/extract/PdfStructuredTextResult.h"
#include "text/extract/PdfTextResult.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PageContentKind> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PageContentKind";
    static constexpr bool IsFlags = false;
    // A new kind needs a row here and a higher count. Digital is also the value
    // ReadPageContentInfo starts from, so its meaning affects input that names no kind.
    static constexpr std::array<JsonEnumMember<PageContentKind>, 4> Members{{
        {"Digital", PageContentKind::Digital},
        {"Scanned", PageContentKind::Scanned},
        {"AlreadyOcrd", PageContentKind::AlreadyOcrd},
        {"Empty", PageContentKind::Empty},
    }};
};

template <>
struct JsonTypeInfo<PdfPageInfo> {
    using T = PdfPageInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPageInfo";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("PageNumber", &T::PageNumber), JsonField("WidthInPoints", &T::WidthInPoints),
            JsonField("HeightInPoints", &T::HeightInPoints), JsonField("CharacterCount", &T::CharacterCount),
            JsonField("FontsUsed", &T::FontsUsed));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfDocumentInfo> {
    using T = PdfDocumentInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfDocumentInfo";
    static const auto& Members() {
        // The fields are bound directly, and the type of each field decides its JSON form.
        // Warnings is the exception and goes through the shared WarningsWhenAny helper.
        static const auto members = std::make_tuple(
            JsonField("Version", &T::Version), JsonField("PageCount", &T::PageCount),
            JsonField("Title", &T::Title), JsonField("Author", &T::Author), JsonField("Producer", &T::Producer),
            JsonField("Creator", &T::Creator), JsonField("CreationDate", &T::CreationDate),
            JsonField("ModificationDate", &T::ModificationDate), JsonField("IsEncrypted", &T::IsEncrypted),
            JsonField("HasFormFields", &T::HasFormFields), JsonField("FormFieldCount", &T::FormFieldCount),
            JsonField("HasDigitalSignatures", &T::HasDigitalSignatures), JsonField("FontsUsed", &T::FontsUsed),
            JsonField("Pages", &T::Pages), CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

// Written member by member; read through its six-argument creator (members
// matched by name, absent ones 0, false or Digital), never by setters.
template <>
struct JsonTypeInfo<PageContentInfo> {
    using T = PageContentInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PageContentInfo";
    static const auto& Members() {
        // The order of these rows matters beyond output. ReadPageContentInfo uses a row's position
        // as the creator argument's index, so the first six must match its Args tuple: PageNumber
        // is 0 and HasInvisibleTextLayer is 5. Warnings is 6, which is past the last argument, so
        // it is skipped on reading. Swapping PageNumber and TextCharCount would still compile, as
        // both are int32_t, but would put each value in the other's place.
        static const auto members = std::make_tuple(
            JsonReadOnly<T, int32_t>("PageNumber", [](const T& v) { return v.PageNumber(); }),
            JsonReadOnly<T, PageContentKind>("Kind", [](const T& v) { return v.Kind(); }),
            JsonReadOnly<T, int32_t>("TextCharCount", [](const T& v) { return v.TextCharCount(); }),
            JsonReadOnly<T, double>("TextCoverageRatio", [](const T& v) { return v.TextCoverageRatio(); }),
            JsonReadOnly<T, double>("ImageCoverageRatio", [](const T& v) { return v.ImageCoverageRatio(); }),
            JsonReadOnly<T, bool>("HasInvisibleTextLayer", [](const T& v) { return v.HasInvisibleTextLayer(); }),
            // Left out without a warning.
            JsonReadOnly<T, OptionalWarnings>("Warnings", [](const T& v) { return WarningsIfAny(v.Warnings()); }));
        return members;
    }
};

// The reader stands on the object's first token and is left on its last.
PageContentInfo ReadPageContentInfo(JsonReader& r);

template <>
struct JsonValue<PageContentInfo> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return JsonTypeInfo<PageContentInfo>::TypeName; }
    // There is no null state, so a value with all its numbers at zero is still written as an
    // object.
    static bool IsNull(const PageContentInfo&) { return false; }
    static void Write(JsonWriter& w, const PageContentInfo& v) {
        w.StartObject();
        // The tuple is unpacked into a comma fold, which runs left to right, so members are
        // written in the order of the table.
        std::apply([&](const auto&... m) { (WriteJsonMember(w, v, m), ...); },
                   JsonTypeInfo<PageContentInfo>::Members());
        w.EndObject();
    }
    // Input members may come in any order, and a repeated one overwrites the earlier value. An
    // object holding only a text count of 12 and a page number of 3 gives the arguments 3,
    // Digital, 12, 0.0, 0.0 and false. The object is constructed only after the closing brace, so
    // a conversion error part way through leaves no half-filled value.
    static PageContentInfo Read(JsonReader& r) { return ReadPageContentInfo(r); }
};

template <>
struct JsonTypeInfo<UnsupportedStreamInfo> {
    using T = UnsupportedStreamInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.UnsupportedStreamInfo";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("ObjectNumber", &T::ObjectNumber), JsonField("FilterChain", &T::FilterChain),
            JsonField("SubType", &T::SubType), JsonField("Length", &T::Length), JsonField("Error", &T::Error));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfStructureDump> {
    using T = PdfStructureDump;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfStructureDump";
    static const auto& Members() {
        // Version and EncryptionVersion are two separate members, as this one flat object holds
        // both the document's facts and those of its encryption. The encryption members carry the
        // prefix to keep such names apart.
        static const auto members = std::make_tuple(
            JsonField("FileName", &T::FileName), JsonField("FileSizeBytes", &T::FileSizeBytes),
            JsonField("LoadError", &T::LoadError), JsonField("Version", &T::Version),
            JsonField("PageCount", &T::PageCount), JsonField("TotalObjects", &T::TotalObjects),
            JsonField("StreamObjectCount", &T::StreamObjectCount), JsonField("XrefEntryCount", &T::XrefEntryCount),
            JsonField("UnresolvableObjects", &T::UnresolvableObjects),
            JsonField("UsesXrefStreams", &T::UsesXrefStreams), JsonField("Producer", &T::Producer),
            JsonField("Creator", &T::Creator), JsonField("IsEncrypted", &T::IsEncrypted),
            JsonField("EncryptionVersion", &T::EncryptionVersion),
            JsonField("EncryptionRevision", &T::EncryptionRevision),
            JsonField("EncryptionKeyLengthBits", &T::EncryptionKeyLengthBits),
            JsonField("EncryptionPermissionFlags", &T::EncryptionPermissionFlags),
            JsonField("EncryptionFilterName", &T::EncryptionFilterName),
            JsonField("EncryptionSubFilter", &T::EncryptionSubFilter),
            JsonField("EncryptionStmF", &T::EncryptionStmF), JsonField("EncryptionStrF", &T::EncryptionStrF),
            JsonField("EncryptionEFF", &T::EncryptionEFF), JsonField("HasAcroForm", &T::HasAcroForm),
            JsonField("HasDigitalSignature", &T::HasDigitalSignature),
            JsonField("HasEmbeddedFiles", &T::HasEmbeddedFiles), JsonField("IsPortfolio", &T::IsPortfolio),
            JsonField("FilterChains", &T::FilterChains), JsonField("FontSubtypes", &T::FontSubtypes),
            JsonField("FontEncodings", &T::FontEncodings), JsonField("UnsupportedStreams", &T::UnsupportedStreams),
            JsonField("Notes", &T::Notes));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfEncryptionInfo> {
    using T = PdfEncryptionInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfEncryptionInfo";
    static const auto& Members() {
        // These names have no prefix, unlike the matching ones in PdfStructureDump, so the two
        // JSON forms cannot be read in place of each other.
        static const auto members = std::make_tuple(
            JsonField("IsEncrypted", &T::IsEncrypted), JsonField("Version", &T::Version),
            JsonField("Revision", &T::Revision), JsonField("KeyLengthBits", &T::KeyLengthBits),
            JsonField("PermissionFlags", &T::PermissionFlags));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfPageText> {
    using T = PdfPageText;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPageText";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("PageNumber", &T::PageNumber), JsonField("Text", &T::Text));
        return members;
    }
};

// The page texts as the list of pages they replace: written one page at a
// time as each is unpacked, read into a new list in input order.
template <>
struct JsonValue<PdfPageTextList> {
    static constexpr bool IsValueType = false;
    // Reports the name of a plain vector of pages, which keeps the packed list type out of
    // conversion errors.
    static std::string TypeName() { return JsonValue<std::vector<PdfPageText>>::TypeName(); }
    static bool IsNull(const PdfPageTextList&) { return false; }
    static void Write(JsonWriter& w, const PdfPageTextList& v) {
        w.StartArray();
        if (w.Checking()) {
            // The same calls without the texts, which a checking writer skips.
            for (size_t i = 0; i < v.size(); ++i) WriteJsonValue(w, PdfPageText{v.PageNumberAt(i), {}});
        } else {
            for (const PdfPageText& page : v) WriteJsonValue(w, page);
        }
        w.EndArray();
    }
    static PdfPageTextList Read(JsonReader& r) {
        if (r.TokenType() != JsonTokenType::StartArray) r.ThrowCannotConvert(TypeName());
        // Starts empty and takes one page per array element, so [] gives an empty list. Each
        // element has to end on its own last token for the loop to step to the next one correctly.
        PdfPageTextList list;
        while (r.Read() && r.TokenType() != JsonTokenType::EndArray) list.push_back(JsonValue<PdfPageText>::Read(r));
        return list;
    }
};

// A result's FullText, written as one string straight from the page texts.
struct JoinedPageTexts {
    // Points at the result without owning it, so that result must outlive this view. Write
    // dereferences it whenever text is really written, so the null default has to be replaced
    // first.
    const PdfTextResult* Result = nullptr;
};

// Has no Read function, so it can only serve a member that is written and never read back.
template <>
struct JsonValue<JoinedPageTexts> {
    static constexpr bool IsValueType = false;
    static std::string TypeName() { return "System.String"; }
    static bool IsNull(const JoinedPageTexts&) { return false; }
    static void Write(JsonWriter& w, const JoinedPageTexts& v) {
        // The string is opened and closed under a checking writer too, so that writer still sees a
        // value in this place.
        w.BeginString();
        // A checking writer writes no text: nothing to unpack for it.
        if (!w.Checking()) {
            // Puts the separator between pages and not after the last one. Three pages give text,
            // separator, text, separator, text; one page gives no separator, and no pages give an
            // empty string. The flag follows pages and not their text, so a page without text
            // still gets its separator.
            bool first = true;
            for (const PdfPageText& page : v.Result->Pages) {
                if (!first) w.StringPart(PdfTextResult::kPageSeparator);
                first = false;
                w.StringPart(page.Text);
            }
        }
        w.EndString();
    }
};

// FullText is computed when written and never read.
template <>
struct JsonTypeInfo<PdfTextResult> {
    using T = PdfTextResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfTextResult";
    static const auto& Members() {
        // The FullText getter keeps the address of the object it is given, so it relies on
        // receiving the result by reference. A copy passed in its place would leave the view
        // pointing at a dead object.
        static const auto members = std::make_tuple(
            JsonField("Pages", &T::Pages),
            JsonReadOnly<T, JoinedPageTexts>("FullText", [](const T& v) { return JoinedPageTexts{&v}; }),
            CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfTextBlock> {
    using T = PdfTextBlock;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfTextBlock";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("Text", &T::Text), JsonField("X", &T::X), JsonField("Y", &T::Y),
                            JsonField("FontName", &T::FontName), JsonField("FontSize", &T::FontSize));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfStructuredPage> {
    using T = PdfStructuredPage;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfStructuredPage";
    static const auto& Members() {
        // Text and TextBlocks are independent members: the page text is taken from its own field
        // and is not put together from the blocks.
        static const auto members = std::make_tuple(JsonField("PageNumber", &T::PageNumber),
                                                    JsonField("Text", &T::Text),
                                                    JsonField("TextBlocks", &T::TextBlocks));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfStructuredTextResult> {
    using T = PdfStructuredTextResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfStructuredTextResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("Pages", &T::Pages), CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
