// The Bates record in the document's XMP packet.

#include <exception>

#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/marking/BatesStampEngine.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The insertion point is matched literally, so a packet that binds the RDF namespace to a prefix
// other than rdf counts as having no place for the record.
constexpr std::u16string_view kBatesRdfClose = u"</rdf:RDF>";

std::u16string BatesXmpInt(int64_t value) { return Text::Latin1ToU16(Numbers::FormatInt(value)); }

Bytes BatesUtf8Bytes(const std::u16string& text) {
    const std::string utf8 = Text::Utf8Encode(text);
    return Bytes(utf8.begin(), utf8.end());
}

// A /Metadata reference that may be replaced: not the catalog, not the
// Info dictionary and no object this run already writes.
bool BatesReplaceableMetadata(const PdfDocument& document, const PdfRef& ref, const BatesStampEngineResult& result) {
    // Only a positive object number can be rewritten in place.
    if (ref.ObjectNumber <= 0) return false;
    // The comparison is by object number alone, whatever the generation: putting a metadata stream
    // under the number of the catalog or the Info dictionary would overwrite that object.
    for (const char* key : {"Root", "Info"})
        if (auto other = document.Trailer() ? document.Trailer()->GetRef(key) : nullptr;
            other && other->ObjectNumber == ref.ObjectNumber)
            return false;
    // An object already in the list has new content from this run, and a second entry under its
    // number would compete with it.
    for (const ObjectModification& mod : result.ObjectModifications)
        if (mod.ObjectNumber == ref.ObjectNumber) return false;
    return true;
}

}  // namespace

// The source is walked once and the result goes to a separate string, so the ampersand that starts
// an inserted entity is not escaped again. The reserve is a lower bound, since each replaced
// character grows to between four and six.
std::u16string BatesStampEngine::EscapeXml(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'"': out += u"&quot;"; break;
            case u'&': out += u"&amp;"; break;
            case u'\'': out += u"&apos;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Appends one self-contained rdf:Description. It declares its own namespace, so it can go into a
// packet written by other software without touching that packet's declarations. The numbers are
// read from the result as it stands, so the pages must be finished first.
void BatesStampEngine::BuildBatesXmpRecord(std::u16string& out, const BatesStampOptions& options,
                                           const BatesStampEngineResult& result) {
    out += u"<rdf:Description rdf:about=\"\"\n";
    out += u"  xmlns:vornBates=\"" + Text::Latin1ToU16(kXmpNamespace) + u"\">\n";
    out += u"  <vornBates:firstNumber>" + BatesXmpInt(result.FirstNumber) + u"</vornBates:firstNumber>\n";
    out += u"  <vornBates:lastNumber>" + BatesXmpInt(result.LastNumber) + u"</vornBates:lastNumber>\n";
    out += u"  <vornBates:digitsUsed>" + BatesXmpInt(result.DigitsUsed) + u"</vornBates:digitsUsed>\n";
    out += u"  <vornBates:pagesStamped>" + BatesXmpInt(result.PagesStamped) + u"</vornBates:pagesStamped>\n";
    // Prefix and suffix are the caller's free text, so they need escaping, unlike the integers
    // above. An empty one leaves its element out.
    if (!options.Prefix.empty()) out += u"  <vornBates:prefix>" + EscapeXml(options.Prefix) + u"</vornBates:prefix>\n";
    if (!options.Suffix.empty()) out += u"  <vornBates:suffix>" + EscapeXml(options.Suffix) + u"</vornBates:suffix>\n";
    out += u"</rdf:Description>\n";
}

// Builds a complete packet around the record. The U+FEFF in the begin attribute turns into the
// three-byte UTF-8 mark when the caller encodes the text. The closing RDF line must stay identical
// to kBatesRdfClose, or InsertXmpRecord could not extend a packet made here.
std::u16string BatesStampEngine::BuildXmpPacket(const BatesStampOptions& options,
                                                const BatesStampEngineResult& result) {
    std::u16string out = u"<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    out += u"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    BuildBatesXmpRecord(out, options, result);
    out += u"</rdf:RDF>\n";
    out += u"</x:xmpmeta>\n";
    out += u"<?xpacket end=\"w\"?>";
    return out;
}

// Keeps the existing properties by decoding the packet, splicing the record in and encoding it
// again. An empty packet, or one without the closing RDF tag, gives way to a new packet holding
// the Bates record alone.
Bytes BatesStampEngine::InsertXmpRecord(const Bytes& packet, const BatesStampOptions& options,
                                        const BatesStampEngineResult& result) {
    if (packet.empty()) return BatesUtf8Bytes(BuildXmpPacket(options, result));
    const std::u16string text =
        Text::Utf8Decode(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
    const size_t at = text.find(kBatesRdfClose);
    if (at == std::u16string::npos) return BatesUtf8Bytes(BuildXmpPacket(options, result));
    // With the closing tag at index 500, characters 0 to 499 come first, then the record, then
    // everything from 500 on, so the record lands inside the RDF element.
    std::u16string out = text.substr(0, at);
    BuildBatesXmpRecord(out, options, result);
    out.append(text, at, std::u16string::npos);
    return BatesUtf8Bytes(out);
}

namespace {

// The record replaces the stream /Metadata names: a reference to no object,
// to null or to a stream that may be replaced.
bool ReplacesMetadata(PdfDocument& document, const std::shared_ptr<PdfDict>& catalog, const PdfObjPtr& resolved,
                      const BatesStampEngineResult& result) {
    // Without a reference there is no object number to reuse, so a missing or direct /Metadata
    // leads to a new object.
    std::shared_ptr<PdfRef> metadataRef = catalog->GetRef("Metadata");
    // A reference to some other live object (a dictionary, an array) keeps
    // that object: the packet gets a new number instead.
    return metadataRef && BatesReplaceableMetadata(document, *metadataRef, result) &&
           (!resolved || Is<PdfNull>(resolved) || Is<PdfStream>(resolved));
}

}  // namespace

// Makes the same checks as WriteXmpRecord, so that a number is reserved exactly when that method
// would use one. Without a catalog or a /Root reference no record gets written, hence false.
bool BatesStampEngine::NeedsXmpNumber(PdfDocument& document, const BatesStampEngineResult& result) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    std::shared_ptr<PdfRef> root = document.Trailer() ? document.Trailer()->GetRef("Root") : nullptr;
    if (!catalog || !root) return false;
    return !ReplacesMetadata(document, catalog, document.Resolve(catalog->Get("Metadata")), result);
}

// Either replaces the stream that /Metadata names, which takes one modification, or adds a new
// stream plus a catalog copy pointing to it, which takes two.
void BatesStampEngine::WriteXmpRecord(PdfDocument& document, const BatesStampOptions& options,
                                      BatesStampEngineResult& result, int32_t reservedNumber) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    std::shared_ptr<PdfRef> root = document.Trailer() ? document.Trailer()->GetRef("Root") : nullptr;
    if (!catalog || !root) return;

    std::shared_ptr<PdfRef> metadataRef = catalog->GetRef("Metadata");
    const PdfObjPtr resolved = document.Resolve(catalog->Get("Metadata"));
    // Decided before anything is appended, because the test searches the result's modifications
    // and would otherwise meet this method's own entry.
    const bool replaceable = ReplacesMetadata(document, catalog, resolved, result);
    Bytes packet;
    // The old packet is carried over even when its object may not be replaced; the extended text
    // then goes under a new number.
    if (auto stream = As<PdfStream>(resolved)) {
        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const std::exception&) {
            data.clear();  // undecodable: a new packet
        }
        packet = InsertXmpRecord(data, options, result);
    } else {
        packet = BatesUtf8Bytes(BuildXmpPacket(options, result));
    }

    // The dictionary is built afresh, not copied: the packet is now plain decoded text, which an
    // old /Filter entry would misdescribe.
    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("Metadata"));
    dict->Set("Subtype", MakeObj<PdfName>("XML"));
    auto metadata = MakeObj<PdfStream>(dict, std::move(packet));

    if (replaceable) {
        ObjectModification mod;
        // With number and generation kept, the catalog's existing reference finds the new stream
        // and the catalog needs no change.
        mod.ObjectNumber = metadataRef->ObjectNumber;
        mod.Generation = metadataRef->Generation;
        mod.Object = metadata;
        result.ObjectModifications.push_back(std::move(mod));
        return;
    }

    // Zero or less means the caller reserved nothing, so a number is taken from the document here.
    int32_t number = reservedNumber;
    if (number <= 0) {
        try {
            number = document.NewObjectNumber();
        } catch (const std::exception&) {
            return;  // no object number left: no record
        }
    }
    ObjectModification added;
    added.ObjectNumber = number;
    added.Object = metadata;
    result.ObjectModifications.push_back(std::move(added));

    // The entries go into a new dictionary, so the loaded catalog stays as it was and only the
    // copy has the changed /Metadata.
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : catalog->Entries) copy->Set(key, value);
    copy->Set("Metadata", MakeObj<PdfRef>(number, 0));
    ObjectModification catalogMod;
    // The copy goes under the catalog's own number and generation, so the trailer's /Root still
    // leads to it.
    catalogMod.ObjectNumber = root->ObjectNumber;
    catalogMod.Generation = root->Generation;
    catalogMod.Object = copy;
    result.ObjectModifications.push_back(std::move(catalogMod));
}

}  // namespace Vorn::Pagewright::Engine
