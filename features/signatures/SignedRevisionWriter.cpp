// The end of the signed revision: its cross-reference data, the byte range,
// the CMS signature and its embedding.

#include <algorithm>
#include <cstring>

#include "core/document/ObjectNumberAllocator.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/write/PdfOutput.h"
#include "features/signatures/CmsAdapter.h"
#include "features/signatures/SignatureEngine.h"
#include "features/signatures/SigningCertificate.h"

namespace Vorn::Pagewright::Engine {

namespace {

// /Prev, then the source trailer's /Root, /Info and /ID when present.
PdfDict UpdateTrailerEntries(PdfDocument& document) {
    PdfDict entries;
    // The new section points back to the source file's last cross-reference section, so objects
    // this revision leaves alone are still found there.
    entries.Set("Prev", MakeObj<PdfInt>(document.StartXref));
    // A key the source trailer lacks is skipped, and with no trailer at all only /Prev is written.
    for (const char* key : {"Root", "Info", "ID"})
        if (document.Trailer())
            if (PdfObjPtr value = document.Trailer()->Get(key)) entries.Set(key, value);
    return entries;
}

// `computed`, or the source trailer's direct /Size when larger.
int64_t UpdateSize(PdfDocument& document, int64_t computed) {
    int64_t size = 0;
    // With computed 51 and a source /Size of 60 the result is 60; a missing or unreadable /Size
    // gives 51.
    if (document.Trailer() && document.Trailer()->TryGetInt("Size", size) && size > computed) return size;
    return computed;
}

// Does no bounds check of its own: the caller must have shown that from + count lies within the
// data.
bool IsDigitZero(std::span<const uint8_t> data, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (data[i] != '0') return false;
    return true;
}

// Pads on the right to ten characters, so 1234 gains six spaces; a longer number is kept whole.
std::string PaddedValue(int64_t value) {
    std::string text = Numbers::FormatInt(value);
    if (text.size() < 10) text.append(10 - text.size(), ' ');
    return text;
}

}  // namespace

void SignatureEngine::WriteIncrementalClassicXref(PdfOutput& out, int64_t highest, PdfDocument& document) {
    // Taken before anything is appended, because startxref must give the offset of the xref
    // keyword itself.
    const int64_t start = out.Position();
    const std::vector<PdfWrittenObject> sorted = PdfOutput::LatestByNumber(out.Written());
    out.Append("xref\n");
    out.AppendXrefRuns(sorted);
    const PdfDict entries = UpdateTrailerEntries(document);
    out.WriteTrailer(UpdateSize(document, highest + 1), &entries);
    out.WriteStartXref(start);
}

void SignatureEngine::WriteIncrementalXrefStream(PdfOutput& out, int64_t highest, PdfDocument& document) {
    // The cross-reference stream is itself an object, so it needs a number beyond those already
    // used.
    const int64_t self = ObjectNumberAllocator(highest).Next();
    const int64_t start = out.Position();
    // Must come before the list is built, so that the stream's own entry is in the table it
    // writes.
    out.Record(self, 0);
    const std::vector<PdfWrittenObject> sorted = PdfOutput::LatestByNumber(out.Written());
    const PdfDict entries = UpdateTrailerEntries(document);
    out.WriteXrefStream(self, sorted, UpdateSize(document, self + 1), entries);
    out.WriteStartXref(start);
}

// Confirms the recorded positions instead of searching, so similar bytes elsewhere in the document
// can't be mistaken for the placeholders.
ByteRangeInfo SignatureEngine::FindPlaceholders(std::span<const uint8_t> data, const PlaceholderPositions& at) {
    const int64_t length = static_cast<int64_t>(data.size());
    // The zero digits plus the two angle brackets around them.
    const int64_t contentsSpan = kContentsDigits + 2;
    const int64_t i = at.Contents;
    // The bounds tests come first and short-circuit the reads after them. Data shorter than the
    // span makes the limit negative, so it throws as well.
    if (i < 0 || i > length - contentsSpan || data[static_cast<size_t>(i)] != '<' ||
        !IsDigitZero(data, static_cast<size_t>(i) + 1, kContentsDigits) ||
        data[static_cast<size_t>(i + contentsSpan - 1)] != '>')
        throw InvalidOperationException("Cannot find signature placeholder in PDF data.");
    const int64_t j = at.ByteRange;
    const auto placeholderSize = static_cast<int64_t>(kByteRangePlaceholder.size());
    if (j < 0 || j > length - placeholderSize ||
        std::memcmp(data.data() + j, kByteRangePlaceholder.data(), kByteRangePlaceholder.size()) != 0)
        throw InvalidOperationException("Cannot find ByteRange placeholder in PDF data.");

    ByteRangeInfo range;
    range.PlaceholderStart = static_cast<int32_t>(j);
    int64_t end = j;
    while (end < length && data[static_cast<size_t>(end)] != ']') ++end;
    // Exclusive end, one past the closing bracket.
    range.PlaceholderEnd = static_cast<int32_t>(end + 1);
    range.Offset1 = 0;
    // The signed ranges leave out the whole hex string, brackets included. With i at 1000 and,
    // say, 200 digits in a 5000-byte file, Length1 is 1000, HexStart 1001, Offset2 1202 and
    // Length2 3798.
    range.Length1 = i;
    range.HexStart = static_cast<int32_t>(i + 1);
    range.Offset2 = i + contentsSpan;
    range.Length2 = length - range.Offset2;
    return range;
}

// Overwrites the array in a copy of equal size, so the offsets in range stay valid. The array lies
// inside the signed bytes, so patch it before extracting the content to sign.
Bytes SignatureEngine::PatchByteRange(const Bytes& data, const ByteRangeInfo& range) {
    std::string text = "[";
    text.append(PaddedValue(range.Offset1)).append(" ").append(PaddedValue(range.Length1)).append(" ");
    text.append(PaddedValue(range.Offset2)).append(" ").append(PaddedValue(range.Length2)).append("]");
    const int64_t room = static_cast<int64_t>(range.PlaceholderEnd) - range.PlaceholderStart;
    // Four padded values, three separators and two brackets take at least 45 characters.
    if (static_cast<int64_t>(text.size()) > room || range.PlaceholderStart < 0 ||
        static_cast<size_t>(range.PlaceholderEnd) > data.size())
        throw InvalidOperationException("ByteRange value exceeds placeholder space.");
    Bytes patched = data;
    auto at = patched.begin() + range.PlaceholderStart;
    at = std::copy(text.begin(), text.end(), at);
    // Blanks what is left of the placeholder, its old closing bracket included.
    std::fill(at, patched.begin() + range.PlaceholderEnd, static_cast<uint8_t>(' '));
    return patched;
}

std::vector<std::span<const uint8_t>> SignatureEngine::ByteRangeSpans(std::span<const uint8_t> data, int64_t offset1,
                                                                     int64_t length1, int64_t offset2,
                                                                     int64_t length2) {
    const auto size = static_cast<int64_t>(data.size());
    // Comparing with size - len avoids overflow in offset + len. In 100 bytes, offset 90 with
    // length 10 passes and offset 91 fails.
    auto usable = [size](int64_t offset, int64_t len) { return offset >= 0 && len >= 1 && offset <= size - len; };
    std::vector<std::span<const uint8_t>> out;
    // An unusable range is dropped without an error, so the result may hold fewer than two spans.
    // They are views into data, which must outlive them.
    for (auto [offset, len] : {std::pair{offset1, length1}, std::pair{offset2, length2}})
        if (usable(offset, len))
            out.push_back(data.subspan(static_cast<size_t>(offset), static_cast<size_t>(len)));
    return out;
}

// Copies the usable ranges into one buffer, in order; it is empty when neither is usable.
Bytes SignatureEngine::ExtractByteRanges(std::span<const uint8_t> data, int64_t offset1, int64_t length1,
                                         int64_t offset2, int64_t length2) {
    Bytes out;
    for (std::span<const uint8_t> range : ByteRangeSpans(data, offset1, length1, offset2, length2))
        out.insert(out.end(), range.begin(), range.end());
    return out;
}

Bytes SignatureEngine::CreatePkcs7(std::span<const uint8_t> content, const SigningCertificate& certificate) {
    // Detached means the signed content is not carried inside the CMS data. The clock is read on
    // each call.
    return Cms::SignDetached(certificate, content, DateTime::UtcNow());
}

Bytes SignatureEngine::EmbedSignature(const Bytes& data, const ByteRangeInfo& range,
                                      std::span<const uint8_t> signature) {
    // Refused rather than cut short, since a truncated signature could not be decoded.
    if (signature.size() > static_cast<size_t>(kMaxSignatureBytes))
        throw InvalidOperationException(
            "PKCS#7 signature (" + Numbers::FormatInt(static_cast<int64_t>(signature.size())) +
            " bytes) exceeds the placeholder size (" + Numbers::FormatInt(kMaxSignatureBytes) +
            " bytes). The signature cannot be embedded.");
    if (range.HexStart < 0 || static_cast<size_t>(range.HexStart) + signature.size() * 2 > data.size())
        throw InvalidOperationException("Cannot find signature placeholder in PDF data.");
    static constexpr char kDigits[] = "0123456789ABCDEF";
    Bytes out = data;
    size_t at = static_cast<size_t>(range.HexStart);
    // High half first, so 0x3A becomes "3A". Digits past the signature stay as they were, and the
    // size is unchanged, which keeps the byte range true.
    for (uint8_t b : signature) {
        out[at++] = static_cast<uint8_t>(kDigits[b >> 4]);
        out[at++] = static_cast<uint8_t>(kDigits[b & 0x0F]);
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine
