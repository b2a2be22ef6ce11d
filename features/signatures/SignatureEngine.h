#pragma once

// Signing and verification of detached PKCS#7 signatures.
//
// Signing appends one incremental update to the unchanged input: a signature
// dictionary whose /ByteRange and /Contents are fixed-width placeholders, a
// field that is its own widget, an optional appearance, the form dictionary
// and, where needed, the catalog and the page; then its cross-reference data
// in the input's form. The placeholders' positions are recorded while they
// are written; the byte range is patched in, the CMS signature computed over
// the two ranges and written as hexadecimal into /Contents.
//
// Verification finds the signature dictionaries (field tree, then the pages'
// widgets), checks the byte range against the position of /Contents and
// verifies the CMS over the two ranges, with the chain or, failing that, the
// signature alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "features/signatures/PdfSignOptions.h"
#include "features/signatures/PdfSignatureInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
class PdfOutput;

// The result of one signature check; the same members as the public report.
using SignatureVerificationResult = PdfSignatureInfo;

// Where the byte range goes and what it says.
struct ByteRangeInfo {
    int64_t Offset1 = 0;
    // Position of the "<" of /Contents.
    int64_t Length1 = 0;
    // Just after its ">" (Length1 + 16,386).
    int64_t Offset2 = 0;
    int64_t Length2 = 0;
    // The first hexadecimal digit (Length1 + 1).
    int32_t HexStart = 0;
    // The "[" of the byte-range placeholder, and just after its first "]".
    int32_t PlaceholderStart = 0;
    int32_t PlaceholderEnd = 0;
};

// Positions recorded while the signature dictionary was written: the "[" of
// the /ByteRange placeholder and the "<" of the /Contents placeholder.
struct PlaceholderPositions {
    int64_t ByteRange = -1;
    int64_t Contents = -1;
};

// The input followed by the signed revision, placeholders unfilled.
struct UnfilledRevision {
    Bytes Data;
    PlaceholderPositions Placeholders;
};

// What the revisions after a signature change.
enum class LaterChange {
    // Objects other than signatures and form values (or unknown).
    Document,
    // Only signatures added or form values filled in.
    SignaturesOrFormValues,
    // No object at all.
    Nothing,
};

struct LaterRevisionReport {
    bool CoversWholeDocument = false;
    int32_t LaterRevisions = 0;
    LaterChange Change = LaterChange::Document;
};

class SignatureEngine {
public:
    // Room in /Contents: 16,384 hexadecimal digits, 8,192 signature bytes.
    static constexpr int32_t kContentsDigits = 16384;
    static constexpr int32_t kMaxSignatureBytes = kContentsDigits / 2;
    static constexpr const char* kEncryptedMessage =
        "Encrypted PDF files are not supported. Remove the password protection and try again.";
    static constexpr std::string_view kByteRangePlaceholder = "[0000000000 0000000000 0000000000 0000000000]";

    // ---- Signing ----

    // ArgumentNullException "Certificate"; ArgumentException "The certificate
    // must include a private key for signing." (Certificate);
    // NotSupportedException for an encrypted input; the errors of the steps.
    static Bytes Sign(const Bytes& file, const SignatureParams& params);
    // InvalidOperationException for a catalog stored directly in the trailer.
    static UnfilledRevision BuildSignedRevision(PdfDocument& document, const SignatureParams& params);
    // "(", ")" and "\" preceded by "\"; nothing else changes.
    static std::string EscapeLiteral(std::string_view text);
    // "D:yyyyMMddHHmmssZ".
    static std::string FormatSigningDate(DateTime utc);
    // The low eight bits of each character.
    static void WriteAscii(PdfOutput& out, std::u16string_view text);

    // ---- The signed revision's end ----

    // Both append the cross-reference data of the objects recorded in `out`
    // (sorted by number) and the file end; `highest` is the revision's
    // highest new object number.
    static void WriteIncrementalClassicXref(PdfOutput& out, int64_t highest, PdfDocument& document);
    static void WriteIncrementalXrefStream(PdfOutput& out, int64_t highest, PdfDocument& document);
    // The byte range of the placeholders at the recorded positions.
    // InvalidOperationException "Cannot find signature placeholder in PDF
    // data." / "Cannot find ByteRange placeholder in PDF data." when the
    // bytes there are not the placeholders.
    static ByteRangeInfo FindPlaceholders(std::span<const uint8_t> data, const PlaceholderPositions& at);
    // InvalidOperationException "ByteRange value exceeds placeholder space.".
    static Bytes PatchByteRange(const Bytes& data, const ByteRangeInfo& range);
    // The two ranges' bytes; a range with a negative offset, a length below
    // 1 or an end past the data counts as empty.
    static Bytes ExtractByteRanges(std::span<const uint8_t> data, int64_t offset1, int64_t length1,
                                   int64_t offset2, int64_t length2);
    // The same ranges as views into the data.
    static std::vector<std::span<const uint8_t>> ByteRangeSpans(std::span<const uint8_t> data, int64_t offset1,
                                                                int64_t length1, int64_t offset2, int64_t length2);
    // Detached CMS SignedData (DER) over the content, signing time now.
    static Bytes CreatePkcs7(std::span<const uint8_t> content, const SigningCertificate& certificate);
    // InvalidOperationException when the signature is above 8,192 bytes.
    static Bytes EmbedSignature(const Bytes& data, const ByteRangeInfo& range, std::span<const uint8_t> signature);

    // ---- Verification ----

    // The document's first signature (or the unsigned report).
    static SignatureVerificationResult Verify(Bytes file);
    // Every signature, never empty.
    static std::vector<SignatureVerificationResult> VerifyAll(Bytes file);
    static std::shared_ptr<PdfDict> FindFirstSignature(PdfDocument& document);
    static std::vector<std::shared_ptr<PdfDict>> FindAllSignatures(PdfDocument& document);
    // Checks one signature dictionary of the document into `result`.
    static void VerifyDictionary(PdfDocument& document, const std::shared_ptr<PdfDict>& signature,
                                 SignatureVerificationResult& result);
    // /Name, /Reason, /Location and /M.
    static void ReadSignatureDictionary(const PdfDict& signature, SignatureVerificationResult& result);
    // The written clock time as UTC; a time-zone part is ignored.
    static std::optional<DateTime> ParsePdfDate(std::string_view text);
    // An integer, a real truncated toward zero, anything else 0.
    static int64_t ToInt64(const PdfObjPtr& obj);
    static void VerifyCms(std::span<const uint8_t> signature, std::span<const std::span<const uint8_t>> content,
                          SignatureVerificationResult& result);
    // Whether the signed bytes (ending at `signedEnd`) reach the end of the
    // file, how many revisions follow them and what those change.
    static LaterRevisionReport InspectLaterRevisions(PdfDocument& document, int64_t signedEnd);
    // The text added to the validation message when revisions follow ("; the
    // document was changed after signing (N later revision(s)).", or the
    // forms for signatures and form values only, and for no change); empty
    // when none follows.
    static std::u16string LaterRevisionNote(const LaterRevisionReport& report);
    static std::span<const uint8_t> TrimTrailingZeros(std::span<const uint8_t> data);
    // The first DER GeneralizedTime (tag 0x18, 14 to 30 bytes) that reads.
    static std::optional<DateTime> ParseGeneralizedTime(std::span<const uint8_t> data);
};

}  // namespace Vorn::Pagewright::Engine
