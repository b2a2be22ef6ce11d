/*
 * Tests a document against the PDF/A rules and lists each failure with a code, a message and
 * whether conversion can repair it. The public entry reads the file, the next step opens it, and
 * ValidateDocument runs the rules in a fixed order, which is also the order of the list.
 * Encryption ends the run at once. Otherwise the XMP packet and the device colour use are found
 * early and handed to later rules, and the document is compliant if the list is still empty at the
 * end.
 */
#include <exception>
#include <functional>
#include <unordered_set>

#include "core/objects/PdfObjects.h"
#include "core/security/EntryDocument.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/PdfAResourceWalk.h"
#include "operations/pdfa/XmpPacketBuilder.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

void AddViolation(PdfAValidationResult& result, std::u16string code, std::u16string message, bool canAutoFix) {
    result.Violations.push_back(PdfAViolation{std::move(code), std::move(message), canAutoFix});
}

// Gives null when the value does not resolve to a dictionary, so callers need one test for missing
// and mistyped entries alike.
std::shared_ptr<PdfDict> ResolveDict(PdfDocument& document, const PdfObjPtr& value) {
    return As<PdfDict>(document.Resolve(value));
}

// Each font object the document draws with (pages, form XObjects,
// annotation appearances, Type 3 glyphs, patterns), with its name: the
// /BaseFont name, else the resource key.
void ForEachFont(PdfDocument& document,
                 const std::function<void(const std::string& name, const PdfDict& font)>& visit) {
    PdfAResourceWalk::Visitor visitor;
    // Image and Content stay unset, so the walk decodes no content streams for the font rules.
    visitor.Font = [&](const std::string& key, const PdfDict& font) {
        visit(font.GetName("BaseFont").value_or(key), font);
    };
    PdfAResourceWalk::Walk(document, visitor);
}

// Adds a violation unless the same one (code and message) is listed:
// fonts of one name fail once.
void AddOnce(PdfAValidationResult& result, std::u16string code, std::u16string message, bool canAutoFix) {
    // The message is part of the comparison: two unembedded TrueType fonts named Arial give one
    // violation, while a TrueType and a Type0 Arial give two, because the embedding message
    // includes the subtype.
    for (const PdfAViolation& v : result.Violations)
        if (v.Code == code && v.Message == message) return;
    AddViolation(result, std::move(code), std::move(message), canAutoFix);
}

// Latin-1 maps each byte to one character, so a name with bytes above 127 still gives a readable
// label and equal names give equal messages.
std::u16string FontLabel(const std::string& name) { return u"Font '" + Text::Latin1ToU16(name) + u"'"; }

bool HasJavaScript(PdfDocument& document, const PdfDict& catalog) {
    // /OpenAction may also be a destination array, which is no dictionary and so passes this test.
    auto openAction = ResolveDict(document, catalog.Get("OpenAction"));
    if (openAction && openAction->GetName("S") == "JavaScript") return true;
    // Additional actions count by their presence, on the catalog here and on the pages below; what
    // they do is not examined.
    if (PdfAConverter::HasNonNull(catalog, "AA")) return true;
    if (auto names = ResolveDict(document, catalog.Get("Names"))) {
        PdfObjPtr js = document.Resolve(names->Get("JavaScript"));
        if (js && !Is<PdfNull>(js)) return true;
    }
    for (const PdfPage& page : document.Pages)
        if (page.Dict && PdfAConverter::HasNonNull(*page.Dict, "AA")) return true;
    return false;
}

// The packet, when the catalog has one.
std::optional<Bytes> CheckXmp(PdfDocument& document, const std::shared_ptr<PdfDict>& catalog,
                              PdfAValidationResult& result) {
    auto stream = catalog ? As<PdfStream>(document.Resolve(catalog->Get("Metadata"))) : nullptr;
    if (!stream) {
        // Without a packet there is no identification either, so both violations are listed. The
        // empty return makes CheckPageRules treat the XMP text as empty and skip its comparison of
        // levels.
        AddViolation(result, u"NO_XMP", u"Missing XMP metadata stream in document catalog.", true);
        AddViolation(result, u"NO_PDFA_ID",
                     u"No XMP metadata present; PDF/A conformance identification is missing.", true);
        return std::nullopt;
    }
    Bytes data;
    try {
        data = stream->GetDecodedData();
    } catch (const std::exception&) {
        // If decoding fails, the stored bytes are searched instead: the packet still counts as
        // present, and NO_PDFA_ID follows unless an identification is found in them.
        data = stream->Data;
    }
    // Tests just that an identification exists; one for another level is reported by
    // CheckPageRules as PDFA_ID_MISMATCH.
    if (!XmpPacketBuilder::ReadPdfAIdentification(data).Found)
        AddViolation(result, u"NO_PDFA_ID",
                     u"XMP metadata does not contain PDF/A conformance identification "
                     u"(pdfaid:part/conformance).",
                     true);
    return data;
}

// An output intent is needed where the document paints with a device
// colour space; a document drawn in device-independent colour alone needs
// none.
void CheckOutputIntent(PdfDocument& document, const std::shared_ptr<PdfDict>& catalog, bool usesDeviceColour,
                       PdfAValidationResult& result) {
    auto intents = catalog ? As<PdfArray>(document.Resolve(catalog->Get("OutputIntents"))) : nullptr;
    if (!intents || intents->Count() == 0) {
        // The exemption needs a catalog: without one, both violations are listed whatever the
        // colour search found.
        if (catalog && !usesDeviceColour) return;
        AddViolation(result, u"NO_OUTPUT_INTENT", u"Missing /OutputIntents array in document catalog.", true);
        AddViolation(result, u"NO_ICC_PROFILE",
                     u"No output intent present; ICC color profile is required for PDF/A.", true);
        return;
    }
    // One intent with a profile stream is enough. If none has one, the array itself exists, so
    // NO_ICC_PROFILE is listed without NO_OUTPUT_INTENT.
    for (const PdfObjPtr& item : intents->Items) {
        auto intent = ResolveDict(document, item);
        if (intent && Is<PdfStream>(document.Resolve(intent->Get("DestOutputProfile")))) return;
    }
    AddViolation(result, u"NO_ICC_PROFILE", u"Output intent does not contain an ICC color profile.", true);
}

}  // namespace

// Looks at the value as stored, without resolving it, so an indirect reference counts as present.
bool PdfAConverter::HasNonNull(const PdfDict& dict, const std::string& key) {
    PdfObjPtr value = dict.Get(key);
    return value && !Is<PdfNull>(value);
}

PdfAValidationResult PdfAConverter::Validate(const std::string& path, PdfALevel level) {
    // The second argument is the parameter name that the exception for an empty path reports.
    return ValidateCore(EntryDocument::ReadInputFile(path, "path"), level);
}

PdfAValidationResult PdfAConverter::ValidateCore(InputBytes bytes, PdfALevel level) {
    // The document is destroyed on return; the result owns its strings and keeps nothing of it.
    std::unique_ptr<PdfDocument> document = EntryDocument::Open(std::move(bytes));
    return ValidateDocument(*document, level);
}

PdfAValidationResult PdfAConverter::ValidateDocument(PdfDocument& document, PdfALevel level) {
    PdfAValidationResult result;
    result.TargetLevel = level;
    // No other rule runs on an encrypted document, so this is then the single violation listed.
    if (document.IsEncrypted) {
        AddViolation(result, u"HAS_ENCRYPTION", u"Document is encrypted. PDF/A forbids encryption.", false);
        result.IsCompliant = false;
        return result;
    }
    std::shared_ptr<PdfDict> catalog;
    // The catalog stays null when there is no trailer or /Root does not lead to a dictionary. The
    // XMP and output intent rules then report their entries as missing, while the JavaScript, font
    // and device colour rules are skipped.
    if (document.Trailer()) {
        if (auto root = document.Trailer()->GetRef("Root")) catalog = As<PdfDict>(document.ResolveObject(*root));
    }
    const std::optional<Bytes> xmp = CheckXmp(document, catalog, result);
    // Must precede the output intent rule, which depends on it; CheckDeviceColour reuses the
    // result, so the search runs once.
    const DeviceColourUse colour = FindDeviceColour(document, level);
    CheckOutputIntent(document, catalog, colour.Any(), result);
    if (catalog && HasJavaScript(document, *catalog))
        AddViolation(result, u"HAS_JAVASCRIPT",
                     u"Document contains JavaScript actions, which are forbidden in PDF/A.", true);
    auto id = document.Trailer() ? As<PdfArray>(document.Trailer()->Get("ID")) : nullptr;
    // The identifier is a pair, so an array with a single entry is reported like a missing one.
    if (!id || id->Count() < 2)
        AddViolation(result, u"NO_DOCUMENT_ID",
                     u"Missing /ID array in trailer. PDF/A requires a document identifier.", true);
    if (catalog) {
        CheckFontsEmbedded(document, result);
        // Unicode maps are asked for at the two U levels alone; the B levels accept fonts without
        // them.
        if (level == PdfALevel::PdfA2u || level == PdfALevel::PdfA3u) CheckToUnicodeMaps(document, result);
    }
    if (level == PdfALevel::PdfA1b) {
        for (const PdfPage& page : document.Pages) {
            auto group = page.Dict ? ResolveDict(document, page.Dict->Get("Group")) : nullptr;
            if (group && group->GetName("S") == "Transparency") {
                AddViolation(result, u"HAS_TRANSPARENCY",
                             u"Page uses transparency group, which is forbidden in PDF/A-1b.", false);
                // One violation stands for the whole document, however many pages have such a
                // group.
                break;
            }
        }
    }
    // No part of PDF/A asks for an information dictionary, nor for a
    // creation date in it.
    CheckPageRules(document, xmp, result);
    if (catalog) CheckDeviceColour(document, *catalog, colour, result);
    // Has to follow the last rule. Repairable violations count too: a document that merely lacks
    // /ID is not compliant before conversion.
    result.IsCompliant = result.Violations.empty();
    return result;
}

void PdfAConverter::CheckFontsEmbedded(PdfDocument& document, PdfAValidationResult& result) {
    ForEachFont(document, [&](const std::string& name, const PdfDict& font) {
        const std::optional<std::string> subtype = font.GetName("Subtype");
        // A Type 3 font's glyphs are content of the file itself.
        if (subtype == "Type3") return;
        std::shared_ptr<PdfDict> descriptor = ResolveDict(document, font.Get("FontDescriptor"));
        // A Type 0 font keeps its descriptor on its descendant, so the first descendant's replaces
        // the one looked up above.
        if (subtype == "Type0") {
            auto descendants = As<PdfArray>(document.Resolve(font.Get("DescendantFonts")));
            if (descendants && descendants->Count() >= 1) {
                if (auto first = ResolveDict(document, descendants->Items[0]))
                    descriptor = ResolveDict(document, first->Get("FontDescriptor"));
            }
        }
        const std::u16string label =
            FontLabel(name) + u" (" + Text::Latin1ToU16(subtype.value_or("unknown")) + u")";
        if (descriptor) {
            // Which key holds the font program depends on its format, and any one of them
            // suffices. The return leaves the callback for this font; the walk goes on with the
            // next.
            for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
                if (Is<PdfStream>(document.Resolve(descriptor->Get(key)))) return;
            AddOnce(result, u"UNEMBEDDED_FONT", label + u" is not embedded.", false);
        } else if (subtype == "TrueType" || subtype == "Type1" || subtype == "MMType1") {
            // A simple font without a descriptor cannot carry a program: the
            // standard 14 fonts are no exception in PDF/A.
            AddOnce(result, u"UNEMBEDDED_FONT", label + u" has no font descriptor and is not embedded.", false);
        }
    });
}

void PdfAConverter::CheckToUnicodeMaps(PdfDocument& document, PdfAValidationResult& result) {
    ForEachFont(document, [&](const std::string& name, const PdfDict& font) {
        // No subtype is exempt here, so Type 3 fonts, which the embedding rule passes over, need a
        // map as well. Any value that does not resolve to null is accepted.
        PdfObjPtr map = document.Resolve(font.Get("ToUnicode"));
        if (map && !Is<PdfNull>(map)) return;
        AddOnce(result, u"MISSING_UNICODE_MAPPING",
                     FontLabel(name) + u" does not have a /ToUnicode CMap. Required for PDF/A Level U conformance.",
                     false);
    });
}

}  // namespace Vorn::Pagewright
