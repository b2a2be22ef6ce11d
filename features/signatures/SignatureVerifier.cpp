// Verification: finding the signature dictionaries, checking the byte range
// and the CMS, reading the signer's details.

#include <cmath>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/signatures/CmsAdapter.h"
#include "features/signatures/SignatureEngine.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The signature walk over the field tree and the pages' widgets. Each field
// dictionary is entered once, however many parents name it: a tree whose
// unnamed fields name the same kid twice at every level would otherwise
// take exponential time and end the walk before the fields after it. Only
// first entries count against a visit budget proportional to the file size.
class SignatureCollector {
public:
    // The budget grows with the file: 160,000 bytes give 160,000 / 16 + 1,000 = 11,000 visits, and
    // the constant leaves a tiny file enough to be searched.
    SignatureCollector(PdfDocument& document, size_t limit)
        : document_(document), limit_(limit), budget_(static_cast<int64_t>(document.Data.size() / 16) + 1000) {}

    // The form's fields come first, then the page annotations, which also reach signature widgets
    // that /Fields does not list. The result is moved out of the collector, so each instance
    // serves one run.
    std::vector<std::shared_ptr<PdfDict>> Run() {
        if (auto catalog = document_.GetCatalog()) {
            auto form = As<PdfDict>(document_.Resolve(catalog->Get("AcroForm")));
            if (form)
                if (auto fields = As<PdfArray>(document_.Resolve(form->Get("Fields")))) Walk(*fields, 0);
        }
        // Found enough among the form's fields: the pages are not read.
        if (Full()) return std::move(found_);
        for (const PdfPage& page : document_.Pages) {
            if (Full()) break;
            auto annots = page.Dict ? As<PdfArray>(document_.Resolve(page.Dict->Get("Annots"))) : nullptr;
            if (!annots) continue;
            for (const PdfObjPtr& item : annots->Items) {
                // Here an annotation costs a visit whatever it resolves to. Once the budget drops
                // below zero it stays there, so Full() also ends the loop over the pages.
                if (Full() || --budget_ < 0) break;
                if (auto widget = As<PdfDict>(document_.Resolve(item))) Offer(*widget);
            }
        }
        return std::move(found_);
    }

private:
    bool Full() const { return found_.size() >= limit_ || budget_ < 0; }

    // A dictionary with its own /FT /Sig and a /V that resolves to a
    // dictionary: that /V, unless already listed. True when it matched.
    bool Offer(const PdfDict& field) {
        auto type = field.GetName("FT");
        if (!type || *type != "Sig") return false;
        const PdfObjPtr v = field.Get("V");
        auto signature = As<PdfDict>(document_.Resolve(v));
        if (!signature) return false;
        auto ref = As<PdfRef>(v);
        // An indirect value is keyed by its object number, so a signature reached both through the
        // form and through a page is listed once. A direct dictionary has no number and takes
        // minus the count found so far, for example -2 when two are listed; the list then grows,
        // so the next direct one gets another key.
        const int64_t key = ref ? ref->ObjectNumber : -static_cast<int64_t>(found_.size());
        if (keys_.insert(key).second) found_.push_back(signature);
        return true;
    }

    void Walk(const PdfArray& items, int depth) {
        // Bounds the recursion and so the stack use: /Fields is depth 0 and each /Kids level adds
        // one.
        if (depth > Limits::kMaxSignatureFieldDepth) return;
        for (const PdfObjPtr& item : items.Items) {
            if (Full()) return;
            // A field already entered (through another parent, or as its own
            // ancestor) is passed over: resolution gives the cached object.
            auto field = As<PdfDict>(document_.Resolve(item));
            if (!field || !entered_.insert(field.get()).second) continue;
            if (--budget_ < 0) return;
            // The field is offered before its kids, so found_ keeps document order from parent to
            // child; Verify reports the first entry and VerifyAll keeps this order.
            Offer(*field);
            if (!Full())
                if (auto kids = As<PdfArray>(document_.Resolve(field->Get("Kids")))) Walk(*kids, depth + 1);
        }
    }

    PdfDocument& document_;
    size_t limit_;
    // Visits left; a negative value means spent and makes Full() true for both walks.
    int64_t budget_;
    // Addresses serve only as identities and are not dereferenced.
    std::unordered_set<const PdfDict*> entered_;
    std::unordered_set<int64_t> keys_;
    std::vector<std::shared_ptr<PdfDict>> found_;
};

// Gives nothing when the key is missing or its value is not a string, so the report can tell an
// absent entry from an empty one.
std::optional<std::u16string> SignatureText(const PdfDict& dict, const char* key) {
    if (auto s = As<PdfStr>(dict.Get(key))) return s->GetText();
    return std::nullopt;
}

bool IsGapWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

int GapHexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes [start, end) of the file are a hexadecimal string holding
// exactly `expected`: the gap of a byte range must be the /Contents string.
bool GapIsContents(std::span<const uint8_t> data, int64_t start, int64_t end, const Bytes& expected) {
    // The order of these tests matters: start is bounded by the file size before 2 is added to it,
    // so a huge number from the file cannot overflow. Once they pass, both start and end - 1 are
    // valid indexes, and there is room for at least "<" and ">".
    const auto size = static_cast<int64_t>(data.size());
    if (start < 1 || start > size || end > size || end < start + 2) return false;
    if (data[static_cast<size_t>(start)] != '<' || data[static_cast<size_t>(end - 1)] != '>') return false;
    size_t produced = 0;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting. For
    // "<3082>" the digits 3 and 0 give 3 * 16 + 0 = 0x30, then 8 and 2 give 0x82, each compared at
    // once with the next expected byte.
    int high = -1;
    for (int64_t i = start + 1; i < end - 1; ++i) {
        const uint8_t c = data[static_cast<size_t>(i)];
        if (IsGapWhite(c)) continue;
        const int v = GapHexDigit(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
            continue;
        }
        if (produced >= expected.size() || expected[produced] != static_cast<uint8_t>(high * 16 + v)) return false;
        ++produced;
        high = -1;
    }
    // PDF reads a missing last digit as 0, so "<308>" stands for the bytes 30 80.
    if (high >= 0) {
        if (produced >= expected.size() || expected[produced] != static_cast<uint8_t>(high * 16)) return false;
        ++produced;
    }
    // A string that ends early matched only a prefix of the expected bytes and is refused.
    return produced == expected.size();
}

// Fills only what the signature provides: without a signer the result is left untouched, and
// certificate fields are set independently of the timestamp. The timestamp's own signing time is
// preferred; its content is scanned for a time only when that is absent.
void CopySignerDetails(std::span<const uint8_t> signature, SignatureVerificationResult& result) {
    const Cms::SignerDetails details = Cms::ReadSignerDetails(signature);
    if (!details.HasSigner) return;
    if (details.HasCertificate) {
        result.CertificateSubject = details.Subject;
        result.CertificateIssuer = details.Issuer;
        result.CertificateSerialNumber = Text::Latin1ToU16(details.SerialNumber);
        result.CertificateNotBefore = details.NotBefore;
        result.CertificateNotAfter = details.NotAfter;
    }
    if (!details.HasTimestamp) return;
    result.HasTimestamp = true;
    if (details.TimestampSigningTime)
        result.TimestampDate = details.TimestampSigningTime;
    else if (!details.TimestampContent.empty())
        result.TimestampDate = SignatureEngine::ParseGeneralizedTime(details.TimestampContent);
}

SignatureVerificationResult UnsignedReport() {
    SignatureVerificationResult result;
    result.ValidationMessage = u"No digital signature found in the document.";
    return result;
}

}  // namespace

std::shared_ptr<PdfDict> SignatureEngine::FindFirstSignature(PdfDocument& document) {
    // A limit of 1 ends the walk at the first match, so the pages are searched only when the
    // form's fields yield none.
    auto found = SignatureCollector(document, 1).Run();
    return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<PdfDict>> SignatureEngine::FindAllSignatures(PdfDocument& document) {
    // With no practical limit on the count, only the visit budget can end this walk early.
    return SignatureCollector(document, SIZE_MAX).Run();
}

SignatureVerificationResult SignatureEngine::Verify(Bytes file) {
    PdfDocument document(std::move(file));
    document.Load();
    auto signature = FindFirstSignature(document);
    if (!signature) return UnsignedReport();
    SignatureVerificationResult result;
    VerifyDictionary(document, signature, result);
    return result;
}

std::vector<SignatureVerificationResult> SignatureEngine::VerifyAll(Bytes file) {
    PdfDocument document(std::move(file));
    document.Load();
    std::vector<SignatureVerificationResult> results;
    for (const auto& signature : FindAllSignatures(document)) {
        // The reference is valid only until the next emplace_back, which may move the elements;
        // each round finishes with its own entry first.
        SignatureVerificationResult& result = results.emplace_back();
        VerifyDictionary(document, signature, result);
    }
    if (results.empty()) results.push_back(UnsignedReport());
    return results;
}

// The structural checks run first, and each failure sets its message and returns without touching
// IsValid or the later-revision fields. The CMS is verified only once the byte range is known to
// surround /Contents, and the note on later revisions is added last because it extends the message
// VerifyCms wrote.
void SignatureEngine::VerifyDictionary(PdfDocument& document, const std::shared_ptr<PdfDict>& signature,
                                       SignatureVerificationResult& result) {
    result.IsSigned = true;
    ReadSignatureDictionary(*signature, result);
    auto byteRange = As<PdfArray>(document.Resolve(signature->Get("ByteRange")));
    const PdfObjPtr contents = signature->Get("Contents");
    if (!byteRange || byteRange->Count() != 4 || !contents) {
        result.ValidationMessage = u"Signature dictionary is malformed (missing ByteRange or Contents).";
        return;
    }
    int64_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = ToInt64(byteRange->Items[static_cast<size_t>(i)]);
    // Bytes before a later start would be outside the signature without the report saying so.
    if (v[0] != 0) {
        result.ValidationMessage = u"Signature byte range does not start at the beginning of the document.";
        return;
    }
    auto string = As<PdfStr>(contents);
    if (!string) {
        result.ValidationMessage = u"Cannot extract signature data from /Contents.";
        return;
    }
    const Bytes signatureBytes = string->GetBytes();
    // The gap between the ranges is the one part the signature does not cover. Requiring it to be
    // exactly the /Contents string keeps any other bytes from lying there unsigned.
    if (!GapIsContents(document.Data, v[1], v[2], signatureBytes)) {
        result.ValidationMessage = u"Signature byte range does not match the position of /Contents.";
        return;
    }
    const std::vector<std::span<const uint8_t>> content = ByteRangeSpans(document.Data, 0, v[1], v[2], v[3]);
    VerifyCms(signatureBytes, content, result);

    // What follows the signed bytes: the end of the second range, or of the
    // first when the second is empty.
    const auto size = static_cast<int64_t>(document.Data.size());
    // With [0 1000 17386 500] in a file of 18,000 bytes the signed part ends at 17,886, leaving
    // 114 bytes to inspect. Comparing v[3] with size - v[2] avoids a sum that could overflow. A
    // second range that fails these tests counts as empty in ByteRangeSpans too, so the end falls
    // back to v[1].
    const int64_t signedEnd = v[3] >= 1 && v[2] >= 0 && v[2] <= size && v[3] <= size - v[2] ? v[2] + v[3] : v[1];
    const LaterRevisionReport later = InspectLaterRevisions(document, signedEnd);
    result.CoversWholeDocument = later.CoversWholeDocument;
    result.LaterRevisions = later.LaterRevisions;
    if (const std::u16string note = LaterRevisionNote(later); !note.empty() && result.ValidationMessage) {
        std::u16string& message = *result.ValidationMessage;
        // The note starts with ";" and brings its own full stop, so "Signature is valid." becomes
        // "Signature is valid; the document was changed after signing (1 later revision(s)).".
        if (!message.empty() && message.back() == u'.') message.pop_back();
        message += note;
    }
}

void SignatureEngine::ReadSignatureDictionary(const PdfDict& signature, SignatureVerificationResult& result) {
    result.SignerName = SignatureText(signature, "Name");
    result.Reason = SignatureText(signature, "Reason");
    result.Location = SignatureText(signature, "Location");
    if (auto m = As<PdfStr>(signature.Get("M"))) result.SignDate = ParsePdfDate(m->Value);
}

std::optional<DateTime> SignatureEngine::ParsePdfDate(std::string_view text) {
    if (text.size() > 1 && text.substr(0, 2) == "D:") text.remove_prefix(2);
    if (text.size() < 4) return std::nullopt;
    // Year, month, day, hour, minute and second; parts the text leaves out keep these defaults, so
    // "D:2024" reads as 1 January 2024, 00:00:00.
    int parts[6] = {0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        // The year takes four characters and the others two each, which puts them at 4, 6, 8, 10
        // and 12. "D:20240315143000+02'00'" gives 2024, 3, 15, 14, 30, 0, and what follows
        // position 13 is not read.
        const size_t at = i == 0 ? 0 : 4 + 2 * static_cast<size_t>(i - 1);
        const size_t width = i == 0 ? 4 : 2;
        // Fewer than two characters left end the reading, so a lone trailing "Z" or digit is
        // ignored and not an error.
        if (i > 0 && text.size() <= at + 1) break;
        if (!Numbers::TryParseInt32(text.substr(at, width), parts[i])) return std::nullopt;
    }
    return DateTime::TryCreate(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0, DateTimeKind::Utc);
}

int64_t SignatureEngine::ToInt64(const PdfObjPtr& obj) {
    if (auto i = As<PdfInt>(obj)) return i->Value;
    // -2.7 becomes -2. A real beyond the 64-bit range is clamped, since converting it directly
    // would be undefined behaviour.
    if (auto r = As<PdfReal>(obj)) return Numbers::SaturateToInt64(std::trunc(r->Value));
    return 0;
}

// Returns a view into the caller's bytes, valid only as long as they are; data of zeros alone
// gives an empty view.
std::span<const uint8_t> SignatureEngine::TrimTrailingZeros(std::span<const uint8_t> data) {
    size_t n = data.size();
    while (n > 0 && data[n - 1] == 0) --n;
    return data.first(n);
}

void SignatureEngine::VerifyCms(std::span<const uint8_t> signature,
                                std::span<const std::span<const uint8_t>> content,
                                SignatureVerificationResult& result) {
    // A /Contents placeholder that was never filled decodes to zeros alone and is reported here,
    // before any decoding is tried.
    if (TrimTrailingZeros(signature).empty()) {
        result.IsValid = false;
        result.ValidationMessage = u"Signature data is empty.";
        return;
    }
    // The DER length ends the SignedData: the placeholder's zero padding is
    // ignored by the decoder, so a signature ending in 00 stays whole.
    try {
        Cms::Verify(signature, content, true);
        result.IsValid = true;
        result.ValidationMessage = u"Signature is valid.";
        CopySignerDetails(signature, result);
        return;
    } catch (const CryptographicException& chainError) {
        // The second attempt leaves out the chain, to tell an untrusted certificate from a broken
        // signature. IsValid is true in both successful cases, so only the message shows that the
        // chain failed.
        try {
            Cms::Verify(signature, content, false);
            result.IsValid = true;
            result.ValidationMessage =
                u"Signature is cryptographically valid, but the certificate chain could not be verified: " +
                chainError.Message();
            CopySignerDetails(signature, result);
            return;
        } catch (const CryptographicException& error) {
            result.IsValid = false;
            result.ValidationMessage = u"Signature verification failed: " + error.Message();
        }
    }
    // Reached only when both attempts failed. The signer is still useful in the report, and an
    // error while reading the details must not replace the failure message already set.
    try {
        CopySignerDetails(signature, result);
    } catch (const std::exception&) {
        // The details are reported when the signature decodes.
    }
}

// Scans the raw bytes without parsing the DER structure, so a 0x18 may be ordinary data. Every
// test that fails therefore moves on to the next byte instead of ending the search.
std::optional<DateTime> SignatureEngine::ParseGeneralizedTime(std::span<const uint8_t> data) {
    for (size_t i = 0; i + 2 < data.size(); ++i) {
        if (data[i] != 0x18) continue;
        const size_t n = data[i + 1];
        if (n < 14 || n > 30 || i + 2 + n > data.size()) continue;
        std::string text(data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                         data.begin() + static_cast<std::ptrdiff_t>(i + 2 + n));
        while (!text.empty() && text.back() == 'Z') text.pop_back();
        // Without its "Z" the text must be 14 digits, or those followed by "." and one to three
        // more, which makes 16 to 18 characters.
        if (text.size() != 14 && (text.size() < 16 || text.size() > 18 || text[14] != '.')) continue;
        bool digits = true;
        for (size_t k = 0; k < text.size(); ++k)
            if (k != 14 && (text[k] < '0' || text[k] > '9')) digits = false;
        if (!digits) continue;
        // Relies on the digit check above; at most four digits are read, so the sum cannot
        // overflow.
        auto number = [&](size_t at, size_t width) {
            int v = 0;
            for (size_t k = at; k < at + width; ++k) v = v * 10 + (text[k] - '0');
            return v;
        };
        int millisecond = 0;
        if (text.size() > 14) {
            const size_t width = text.size() - 15;
            // Scales the fraction to thousandths: "20240315143000.25Z" has a width of 2, so 25 *
            // 10 = 250 milliseconds, while ".5" gives 5 * 100 = 500.
            millisecond = number(15, width) * (width == 1 ? 100 : width == 2 ? 10 : 1);
        }
        if (auto time = DateTime::TryCreate(number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2),
                                            number(12, 2), millisecond, DateTimeKind::Utc))
            return time;
    }
    return std::nullopt;
}

}  // namespace Vorn::Pagewright::Engine
