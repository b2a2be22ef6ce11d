/*
 * Signs small generated PDFs in memory, or builds signature dictionaries by hand, then checks what
 * the verifier reports: whether a signature is present, whether it holds, the signer and
 * certificate details, the message text and the count of later revisions. Most inputs start in a
 * helper that returns the whole file as bytes; a test then edits, appends to or re-signs those
 * bytes and hands them to the engine. Edits inside a signed file keep its length, because the byte
 * range and the cross-reference offsets are absolute positions. Trust in the test CA comes from a
 * process-wide environment variable, so it has to be set around the verify call and removed
 * afterwards. The last tests call the date, number and CMS routines directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "features/signatures/CmsAdapter.h"
#include "features/signatures/SignatureEngine.h"
#include "features/signatures/SignatureTestUtil.h"
#include "support/OutcomeText.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Signatures;
using Engine::SignatureEngine;
using Engine::SignatureVerificationResult;

namespace {

// Whole seconds and UTC, so the date read back from a signature can be compared for equality
// without loss.
const DateTime kSigned(2023, 11, 30, 8, 15, 0, DateTimeKind::Utc);
// Only the beginning of the message is fixed; the reason after the colon varies, so tests match
// this as a prefix. It holds no "; ", which lets the revision test take that pair of characters as
// the sign of an added note.
constexpr char16_t kChainPrefix[] =
    u"Signature is cryptographically valid, but the certificate chain could not be verified: ";

Bytes SignedBy(const std::string& p12, const Bytes& input = OnePage(), std::optional<std::u16string> name = {}) {
    // The clock has to exist before signing starts and last until it is done, as the signing time
    // is taken from it; tests then expect exactly kSigned as SignDate.
    FixedClock clock(kSigned);
    PdfSignOptions options = Options(Cert(p12));
    // Without a name the option stays unset rather than becoming an empty text. Location is left
    // unset too, which one test relies on when it expects nullopt.
    options.SignerName = std::move(name);
    options.Reason = u"Review";
    return PdfSigner::SignCore(input, options);
}

// An absent message becomes empty text, so a failed comparison prints something instead of
// throwing.
std::string Message(const SignatureVerificationResult& r) {
    return Text::Utf8Encode(r.ValidationMessage.value_or(u""));
}

// Absent text matches no prefix. A text shorter than the prefix is no problem, since substr clamps
// the count and the comparison then simply fails.
bool StartsWith(const std::optional<std::u16string>& text, std::u16string_view prefix) {
    return text && text->substr(0, prefix.size()) == prefix;
}

// SSL_CERT_FILE set while the object lives.
class TrustStore {
public:
    // The last argument makes setenv replace a value that is already there. The variable belongs
    // to the whole process, so two of these objects must not overlap: the first one destroyed
    // would remove it for both.
    explicit TrustStore(const std::string& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
    ~TrustStore() { unsetenv("SSL_CERT_FILE"); }
};

// A one-page document whose page has a signature field (also in /Fields)
// with the signature dictionary `sig` as object 6. "[RANGE]" in `sig` is
// replaced by a byte range around the /Contents string: the given
// adjustments are added to its second and third values.
Bytes WithSignature(const std::string& sig, int64_t secondShift = 0, int64_t thirdValue = INT64_MIN) {
    // Has the same 36 characters as the final array. The range can be known only once the file is
    // laid out, and replacing it by text of equal length leaves the offsets in the cross-reference
    // table correct.
    const std::string placeholder = "[0 0000000000 0000000000 0000000000]";
    std::string body = sig;
    const size_t at = body.find("[RANGE]");
    if (at != std::string::npos) body.replace(at, 7, placeholder);
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page has no /Contents of its own, so the search for "/Contents <" further down can only
    // hit the signature dictionary.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R] >>");
    b.Object(5, "<< /FT /Sig /T (S) /V 6 0 R /Rect [0 0 0 0] /P 3 0 R >>");
    b.Object(6, body);
    // A string as an indirect object, for the case whose /Contents is a reference instead of a
    // string written in place.
    b.Object(9, "(a string)");
    Bytes file = b.FinishClassic("/Root 1 0 R");
    std::string s = Str(file);
    const size_t range = s.find(placeholder);
    // Dictionaries with a literal byte range have nothing to fill in and are returned as built.
    if (range == std::string::npos) return file;
    // The searched text has 11 characters, so adding 10 gives the offset of "<" itself. The first
    // range starts at 0 and therefore has this offset as its length; gt is one past ">", where the
    // second range starts.
    const int64_t lt = static_cast<int64_t>(s.find("/Contents <") + 10);
    const int64_t gt = static_cast<int64_t>(s.find('>', static_cast<size_t>(lt)) + 1);
    // INT64_MIN stands for "not given", which leaves other negative values free for the tests,
    // such as -5.
    const int64_t third = thirdValue == INT64_MIN ? gt : thirdValue;
    // Ten characters each, a minus sign included.
    auto field = [](int64_t v) { return Numbers::FormatIntPadded(v, v < 0 ? 9 : 10); };
    // With "<" at 700 and the offset after ">" at 900 in a file of 1500 bytes this gives 0, 700,
    // 900 and 600. A secondShift of 1 makes it 701, so the first range would take in the "<".
    const std::string text = "[0 " + field(lt + secondShift) + " " + field(third) + " " +
                             field(static_cast<int64_t>(s.size()) - gt) + "]";
    // A value too wide for its field would move what follows and spoil the cross-reference
    // offsets, so the equal length is checked.
    EXPECT_EQ(text.size(), placeholder.size());
    s.replace(range, placeholder.size(), text);
    return Text::StringToBytes(s);
}

// DER surgery for the time-stamp test: a TLV's header and content.
struct Tlv {
    // The header counts the tag byte and the length bytes, so content starts header bytes after
    // the tag, and the next sibling is header + length bytes on.
    size_t header = 0, length = 0;
};

// Handles one-byte tags and definite lengths, which is what the elements walked here need. Reads
// go through at(), so a truncated element throws instead of reading past the end.
Tlv ReadTlv(const Bytes& der, size_t at) {
    Tlv t;
    size_t len = der.at(at + 1);
    t.header = 2;
    // With the top bit set, the low seven bits tell how many big-endian length bytes follow. For
    // 82 01 F4 there are two, so the length is 1 * 256 + 244 = 500 and the header is 4 bytes.
    if (len & 0x80) {
        const size_t n = len & 0x7F;
        len = 0;
        for (size_t k = 0; k < n; ++k) len = len * 256 + der.at(at + 2 + k);
        t.header += n;
    }
    t.length = len;
    return t;
}

// Lengths below 128 take a single byte; longer ones get a count byte and the fewest big-endian
// bytes. 300 is 0x12C and is written as 82 01 2C.
Bytes Encode(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes len;
        for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// `der` with `extra` appended to the content of the element reached by
// following the last child `depth` times (each enclosing length fixed).
Bytes AppendToLast(const Bytes& der, size_t depth, const Bytes& extra) {
    const Tlv t = ReadTlv(der, 0);
    // Only the outer element's own content is taken, so padding behind it in der is dropped.
    Bytes content(der.begin() + t.header, der.begin() + t.header + t.length);
    if (depth == 0) {
        content.insert(content.end(), extra.begin(), extra.end());
        return Encode(der[0], content);
    }
    // Walks over the siblings to find where the last one starts. Empty content leaves an empty
    // child, and the recursive call then throws in ReadTlv.
    size_t at = 0, last = 0;
    while (at < content.size()) {
        last = at;
        const Tlv c = ReadTlv(content, at);
        at += c.header + c.length;
    }
    Bytes child(content.begin() + last, content.end());
    content.resize(last);
    const Bytes changed = AppendToLast(child, depth - 1, extra);
    content.insert(content.end(), changed.begin(), changed.end());
    // The length is encoded anew at each level on the way back up, since a longer child may also
    // need more length bytes in its parent's header.
    return Encode(der[0], content);
}

// The signed file with the token added to its signer's unsigned
// attributes (which the signature does not cover).
Bytes WithTimestampToken(const Bytes& file, const Bytes& token) {
    const Bytes oid = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0E};
    Bytes attribute = oid;
    // Built from the inside out: the token goes into a SET (31), which follows the identifier in a
    // SEQUENCE (30), and that is wrapped in context tag [1] (A1), under which a SignerInfo holds
    // its unsigned attributes. They are its last field, so appending at the end is the right
    // place.
    const Bytes values = Encode(0x31, token);
    attribute.insert(attribute.end(), values.begin(), values.end());
    const Bytes unsignedAttrs = Encode(0xA1, Encode(0x30, attribute));
    // ContentInfo > [0] > SignedData > SignerInfos > SignerInfo.
    const Bytes der = AppendToLast(SignatureOf(file), 4, unsignedAttrs);
    Bytes out = file;
    const std::vector<int64_t> v = ByteRangeOf(file);
    static constexpr char kHex[] = "0123456789ABCDEF";
    // v[1] is the length of the first range and so the offset of "<"; one more is the first hex
    // digit. v[2] is the offset after ">", hence the end at v[2] - 1.
    size_t at = static_cast<size_t>(v[1] + 1);
    // Whatever lies behind the new DER must be zero padding. The gap keeps its size, so the longer
    // DER has to fit the digits reserved at signing, two for each byte.
    std::fill(out.begin() + at, out.begin() + v[2] - 1, static_cast<uint8_t>('0'));
    for (uint8_t b : der) {
        out[at++] = static_cast<uint8_t>(kHex[b >> 4]);
        out[at++] = static_cast<uint8_t>(kHex[b & 15]);
    }
    return out;
}

}  // namespace

// An untrusted chain alone does not make a signature invalid: IsValid stays true and the message
// tells of the chain. The certificate is self-signed, so subject and issuer are the same. The
// signer's name starts with U+0141, which Latin-1 cannot hold.
TEST(SignatureVerify, OwnSignatureWithoutTrustedChain) {
    const Bytes file = SignedBy("self-signed.p12", OnePage(), u"\u0141ukasz");
    const SignatureVerificationResult r = SignatureEngine::Verify(file);
    EXPECT_TRUE(r.IsSigned);
    EXPECT_TRUE(r.IsValid) << Message(r);
    EXPECT_TRUE(StartsWith(r.ValidationMessage, kChainPrefix)) << Message(r);
    EXPECT_EQ(r.SignerName, u"\u0141ukasz") << "a UTF-16 /Name is read as text";
    EXPECT_EQ(r.Reason, u"Review");
    EXPECT_EQ(r.Location, std::nullopt);
    EXPECT_EQ(r.SignDate, kSigned);
    EXPECT_EQ(r.CertificateSubject, u"CN=Self Signed Signer, O=Vorn Test");
    EXPECT_EQ(r.CertificateIssuer, u"CN=Self Signed Signer, O=Vorn Test");
    EXPECT_EQ(r.CertificateSerialNumber, u"07");
    ASSERT_TRUE(r.CertificateNotBefore && r.CertificateNotAfter);
    EXPECT_LT(*r.CertificateNotBefore, *r.CertificateNotAfter);
    EXPECT_EQ(r.CertificateNotAfter->Kind(), DateTimeKind::Utc);
    EXPECT_FALSE(r.HasTimestamp);
}

TEST(SignatureVerify, TrustedChainIsValid) {
    for (const std::string p12 : {"signer.p12", "signer-legacy.p12"}) {
        const Bytes file = SignedBy(p12);
        // Set after signing and removed at the end of each round, so only the verification sees
        // the CA file.
        TrustStore store(Fixture("ca.pem"));
        const SignatureVerificationResult r = SignatureEngine::Verify(file);
        EXPECT_TRUE(r.IsValid) << p12;
        EXPECT_EQ(Message(r), "Signature is valid.") << p12;
        // The first byte of the number is 80, whose top bit would make a DER integer negative; the
        // 00 in front keeps it positive.
        EXPECT_EQ(r.CertificateSerialNumber, u"0080A1B2C3") << "the leading 00 of the encoding is kept";
        EXPECT_EQ(r.CertificateIssuer, u"CN=Vorn Test CA, O=Vorn Test, C=US");
    }
}

TEST(SignatureVerify, ChangedSignedBytesFailAppendedBytesDoNot) {
    const Bytes file = SignedBy("signer.p12");
    Bytes tampered = file;
    const size_t hello = Str(file).find("(Hello)");
    ASSERT_NE(hello, std::string::npos);
    // Turns "Hello" into "Jello". The length stays the same, so only the digest can tell the
    // difference, not the byte range check.
    tampered[hello + 1] = 'J';
    const SignatureVerificationResult bad = SignatureEngine::Verify(tampered);
    EXPECT_TRUE(bad.IsSigned);
    EXPECT_FALSE(bad.IsValid);
    EXPECT_TRUE(StartsWith(bad.ValidationMessage, u"Signature verification failed: ")) << Message(bad);
    EXPECT_EQ(bad.CertificateSubject, u"CN=Vorn Test Signer, O=Vorn Test, C=US") << "details still reported";

    Bytes appended = file;
    const std::string later = "% a later update\n";
    appended.insert(appended.end(), later.begin(), later.end());
    // The appended comment lies beyond the signed ranges, so the digest is unchanged and the
    // signature still holds.
    const SignatureVerificationResult good = SignatureEngine::Verify(appended);
    EXPECT_TRUE(good.IsValid) << Message(good);
}

// A broken signature dictionary still counts as a signature: IsSigned is true, IsValid is false
// and the message names the first check that failed.
TEST(SignatureVerify, MalformedSignatureDictionaries) {
    const std::string zeros(64, '0');
    struct Case {
        std::string label;
        Bytes file;
        // Empty when the reason comes from parsing the signature data; then only the general
        // failure prefix is compared.
        std::string expected;
    };
    // The messages also pin the order of the checks. "moved gap" has all-zero contents yet reports
    // the position, so that is judged before emptiness; "contents by reference" has a wrong range
    // yet reports the extraction, which comes earlier still. The extreme values sit at the limits
    // of int64, where adding start and length carelessly would overflow.
    const std::vector<Case> cases = {
        {"three items", WithSignature("<< /Type /Sig /ByteRange [0 10 20] /Contents <00> >>"),
         "Signature dictionary is malformed (missing ByteRange or Contents)."},
        {"five items", WithSignature("<< /Type /Sig /ByteRange [0 10 20 30 40] /Contents <00> >>"),
         "Signature dictionary is malformed (missing ByteRange or Contents)."},
        {"no contents", WithSignature("<< /Type /Sig /ByteRange [0 10 20 30] >>"),
         "Signature dictionary is malformed (missing ByteRange or Contents)."},
        {"start 10", WithSignature("<< /Type /Sig /ByteRange [10 10 20 30] /Contents <00> >>"),
         "Signature byte range does not start at the beginning of the document."},
        {"contents by reference", WithSignature("<< /Type /Sig /ByteRange [0 10 20 30] /Contents 9 0 R >>"),
         "Cannot extract signature data from /Contents."},
        {"all zeros", WithSignature("<< /Type /Sig /ByteRange [RANGE] /Contents <" + zeros + "> >>"),
         "Signature data is empty."},
        {"moved gap", WithSignature("<< /Type /Sig /ByteRange [RANGE] /Contents <" + zeros + "> >>", 1),
         "Signature byte range does not match the position of /Contents."},
        {"negative third value", WithSignature("<< /Type /Sig /ByteRange [RANGE] /Contents <30> >>", 0, -5),
         "Signature byte range does not match the position of /Contents."},
        {"extreme values",
         WithSignature("<< /Type /Sig /ByteRange [0 1 -9223372036854775807 9223372036854775807] /Contents <30> >>"),
         "Signature byte range does not match the position of /Contents."},
        {"past the end", WithSignature("<< /Type /Sig /ByteRange [0 9223372036854775807 1 1] /Contents <30> >>"),
         "Signature byte range does not match the position of /Contents."},
        {"garbage", WithSignature("<< /Type /Sig /ByteRange [RANGE] /Contents <3003020100> >>"), ""},
    };
    for (const Case& c : cases) {
        const SignatureVerificationResult r = SignatureEngine::Verify(c.file);
        EXPECT_TRUE(r.IsSigned) << c.label;
        EXPECT_FALSE(r.IsValid) << c.label;
        if (c.expected.empty()) {
            EXPECT_TRUE(StartsWith(r.ValidationMessage, u"Signature verification failed: ")) << Message(r);
        } else {
            EXPECT_EQ(Message(r), c.expected) << c.label;
        }
    }
}

TEST(SignatureVerify, AllGoesOnAfterAMalformedSignature) {
    // Uses the negative third value again, so the old signature fails at the range check; /Name
    // tells it apart from the new one in the results.
    const Bytes malformed = WithSignature("<< /Type /Sig /Name (Old) /ByteRange [RANGE] /Contents <30> >>", 0, -5);
    const Bytes file = SignedBy("self-signed.p12", malformed);
    const std::vector<SignatureVerificationResult> all = SignatureEngine::VerifyAll(file);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].SignerName, u"Old");
    EXPECT_EQ(Message(all[0]), "Signature byte range does not match the position of /Contents.");
    EXPECT_TRUE(all[1].IsValid) << Message(all[1]);
    // Verify reports the first signature found even when that one is malformed and a later one is
    // valid.
    EXPECT_EQ(Message(SignatureEngine::Verify(file)), Message(all[0])) << "the first found is the field's";
}

TEST(SignatureVerify, ResignedDocumentKeepsBothValid) {
    // The inner call signs first, so its signer comes first in the results. The second signing
    // leaves the bytes covered by the first as they were.
    const Bytes twice = SignedBy("self-signed.p12", SignedBy("signer.p12"));
    const std::vector<SignatureVerificationResult> all = SignatureEngine::VerifyAll(twice);
    ASSERT_EQ(all.size(), 2u) << "each signature once, though in /Fields and /Annots";
    EXPECT_EQ(all[0].CertificateSubject, u"CN=Vorn Test Signer, O=Vorn Test, C=US");
    EXPECT_EQ(all[1].CertificateSubject, u"CN=Self Signed Signer, O=Vorn Test");
    for (const auto& r : all) EXPECT_TRUE(r.IsValid) << Message(r);
}

// Trailing zeros are normally the padding of /Contents, so a signature whose own last byte is 00
// would lose it if the padding were simply stripped.
TEST(SignatureVerify, SignatureEndingInZeroByte) {
    // About one signature in 256 ends in 00: the padding must not cut it.
    Bytes file;
    // The number in the name changes the signed bytes in each round. At one hit in 256, the chance
    // that 4000 rounds find none is about 1.6 in ten million.
    for (int i = 0; i < 4000; ++i) {
        file = SignedBy("self-signed.p12", OnePage(), u"n" + Text::Latin1ToU16(std::to_string(i)));
        const Bytes der = SignatureOf(file);
        if (!der.empty() && der.back() == 0) break;
        // An empty file after the loop means that no round succeeded.
        file.clear();
    }
    ASSERT_FALSE(file.empty()) << "no signature ending in 00 found";
    const SignatureVerificationResult r = SignatureEngine::Verify(file);
    EXPECT_TRUE(r.IsValid) << Message(r);
}

TEST(SignatureVerify, UnsignedDocuments) {
    const SignatureVerificationResult r = SignatureEngine::Verify(OnePage());
    EXPECT_FALSE(r.IsSigned);
    EXPECT_FALSE(r.IsValid);
    EXPECT_EQ(Message(r), "No digital signature found in the document.");
    // Without a signature VerifyAll returns one result that says so, not an empty list; a size of
    // 1 is therefore no proof of a signature.
    const auto all = SignatureEngine::VerifyAll(OnePage());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(Message(all[0]), "No digital signature found in the document.");
    // The exception's type and message come back as text, so the parameter name is compared as
    // well.
    EXPECT_EQ(Outcome([] {
                  PdfSigner::VerifySignature("");
                  return std::string();
              }),
              "ArgumentNullException: Value cannot be null. (Parameter 'path')");
}

TEST(SignatureVerify, FieldTreeDepthAndCycles) {
    // Field 10 is at depth 21 of the tree; a second tree loops back on itself.
    auto build = [](bool widgetOnPage) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 40 0 R] >> >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] ") +
                        (widgetOnPage ? "/Annots [31 0 R] " : "") + ">>");
        // Objects 10 to 30 each hold the next as their only kid, which puts the signature field 31
        // twenty-one steps below the root field 10.
        for (int n = 10; n < 31; ++n)
            b.Object(n, "<< /T (L" + std::to_string(n) + ") /Kids [" + std::to_string(n + 1) + " 0 R] >>");
        // The value lacks /Contents and could not verify; the test asks only whether the field is
        // found.
        b.Object(31, "<< /FT /Sig /T (Deep) /V << /Type /Sig /Name (Deep) /ByteRange [0 1 2 3] >> >>");
        b.Object(40, "<< /T (Loop) /Kids [41 0 R] >>");
        b.Object(41, "<< /T (Back) /Kids [40 0 R] >>");
        return b.FinishClassic("/Root 1 0 R");
    };
    // This walk must also come to an end on the loop between 40 and 41.
    EXPECT_FALSE(SignatureEngine::Verify(build(false)).IsSigned) << "below depth 20 of the tree";
    // Here the page's /Annots names field 31 directly, so the depth limit of the field tree does
    // not apply.
    const SignatureVerificationResult r = SignatureEngine::Verify(build(true));
    EXPECT_TRUE(r.IsSigned) << "found through the page's widgets";
    EXPECT_EQ(r.SignerName, u"Deep");
}

TEST(SignatureVerify, PdfDates) {
    struct Case {
        std::string text;
        std::optional<DateTime> expected;
    };
    // Parts left out take their lowest value: "202403" is the first of March at midnight. Clock
    // values are taken as written, so +02'00' gives 14:07:09 and not 12:07:09. Month 13, 30
    // February, a lone "D:" and a letter within the year give no date.
    const std::vector<Case> cases = {
        {"D:20240305140709+02'00'", DateTime(2024, 3, 5, 14, 7, 9, DateTimeKind::Utc)},
        {"D:20240305140709Z", DateTime(2024, 3, 5, 14, 7, 9, DateTimeKind::Utc)},
        {"D:2024", DateTime(2024, 1, 1, 0, 0, 0, DateTimeKind::Utc)},
        {"202403", DateTime(2024, 3, 1, 0, 0, 0, DateTimeKind::Utc)},
        {"D:20241305", std::nullopt},
        {"D:20240230", std::nullopt},
        {"D:", std::nullopt},
        {"D:20x4", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SignatureEngine::ParsePdfDate(c.text), c.expected) << c.text;
}

TEST(SignatureVerify, GeneralizedTimeScan) {
    // Writes tag 18, a one-byte length and the text, behind bytes the scan has to skip. The time
    // must be shorter than 128 characters for that length form.
    auto der = [](const std::string& prefix, const std::string& time) {
        Bytes b(prefix.begin(), prefix.end());
        b.push_back(0x18);
        b.push_back(static_cast<uint8_t>(time.size()));
        b.insert(b.end(), time.begin(), time.end());
        return b;
    };
    struct Case {
        Bytes data;
        std::optional<DateTime> expected;
    };
    // The first time has month 13 and day 99. The scan must not give up there but go on to the
    // second, whose .25 becomes 250 milliseconds.
    Bytes twice = der("x", "20241399000000Z");
    const Bytes second = der("", "20200101120000.25Z");
    twice.insert(twice.end(), second.begin(), second.end());
    // The fraction is read as a decimal, so .5 is 500 ms, and a final Z is not required. A time
    // without minutes and seconds is refused, and so is an element that claims 15 bytes when only
    // two follow.
    const std::vector<Case> cases = {
        {der("\x30\x10", "20240102030405Z"), DateTime(2024, 1, 2, 3, 4, 5, DateTimeKind::Utc)},
        {der("", "20240102030405.5Z"), DateTime(2024, 1, 2, 3, 4, 5, 500, DateTimeKind::Utc)},
        {der("", "20240102030405.123"), DateTime(2024, 1, 2, 3, 4, 5, 123, DateTimeKind::Utc)},
        {twice, DateTime(2020, 1, 1, 12, 0, 0, 250, DateTimeKind::Utc)},
        {der("", "2024010203"), std::nullopt},
        {Bytes{0x18, 0x0F, '2', '0'}, std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SignatureEngine::ParseGeneralizedTime(cases[i].data), cases[i].expected) << "case " << i;
}

// Reals are cut toward zero, not rounded or floored, and an object that is no number counts as 0.
TEST(SignatureVerify, NumbersOfTheByteRange) {
    EXPECT_EQ(SignatureEngine::ToInt64(Engine::MakeObj<Engine::PdfInt>(-7)), -7);
    EXPECT_EQ(SignatureEngine::ToInt64(Engine::MakeObj<Engine::PdfReal>(12.9)), 12);
    EXPECT_EQ(SignatureEngine::ToInt64(Engine::MakeObj<Engine::PdfReal>(-12.9)), -12);
    EXPECT_EQ(SignatureEngine::ToInt64(Engine::MakeObj<Engine::PdfName>("x")), 0);
    const Bytes data = {1, 0, 2, 0, 0};
    // Only the run of zeros at the end goes; the one between 1 and 2 stays, which leaves three
    // bytes.
    EXPECT_EQ(SignatureEngine::TrimTrailingZeros(data).size(), 3u);
}

TEST(SignatureVerify, TimestampTokenIsReported) {
    const Bytes token = ReadFile(Fixture("timestamp-token.der"));
    const Bytes file = WithTimestampToken(SignedBy("signer.p12"), token);
    const SignatureVerificationResult r = SignatureEngine::Verify(file);
    // The token was put into the gap between the signed ranges and among the unsigned attributes,
    // so the signature itself is unaffected.
    EXPECT_TRUE(r.IsValid) << Message(r);
    EXPECT_TRUE(r.HasTimestamp);
    ASSERT_TRUE(r.TimestampDate);
    EXPECT_EQ(r.TimestampDate->Kind(), DateTimeKind::Utc);
    // The token's own GeneralizedTime (genTime) is the same second as its
    // signing-time attribute.
    const std::optional<DateTime> genTime = SignatureEngine::ParseGeneralizedTime(token);
    ASSERT_TRUE(genTime);
    // Dividing the ticks drops fractions of a second, which the two sources may hold to different
    // precision.
    EXPECT_EQ(r.TimestampDate->Ticks() / DateTime::TicksPerSecond, genTime->Ticks() / DateTime::TicksPerSecond);
}

namespace {

// One page with a text field "Name" (object 10) in a direct form.
Bytes WithTextField() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [10 0 R] >>");
    b.Stream(4, "", "BT /F1 12 Tf 40 100 Td (Hello) Tj ET");
    // Later updates rewrite this object with another /V or with /Ff, so its other entries have to
    // stay the same there for the intended difference to be the only one.
    b.Object(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ada) /F 4 /Rect [40 40 190 60] /P 3 0 R >>");
    return b.FinishClassic("/Root 1 0 R");
}

// Page 3 of those files as rewritten by a later update.
std::string PageWith(const std::string& contents, const std::string& annots) {
    // With the original contents and annotations this must equal the signed page, or the "page
    // rewritten unchanged" case would count as a change. The signature's widget is object 6 in the
    // plain file and object 12 in the form file.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + contents + " /Annots " + annots + " >>";
}

}  // namespace

TEST(SignatureVerify, LaterRevisionsAreCountedAndNamed) {
    const Bytes plain = SignedBy("signer.p12");
    const Bytes form = SignedBy("signer.p12", WithTextField());
    // Sets the value from Ada to Grace and points to an appearance, object 40, which the same
    // update has to add.
    const std::string value =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Grace) /F 4 /Rect [40 40 190 60] /P 3 0 R "
        "/AP << /N 40 0 R >> >>";
    const std::string appearance =
        "<< /Type /XObject /Subtype /Form /BBox [0 0 150 20] /Length 0 >>\nstream\n\nendstream";
    // The notes are compared with the end of the message, because the chain's reason in the middle
    // varies.
    const std::string changed = "; the document was changed after signing (1 later revision(s)).";
    const std::string added = "; signatures or form values were added after signing (1 later revision(s)).";
    struct Case {
        std::string label;
        Bytes file;
        bool covers;
        int32_t revisions;
        std::string note;
    };
    // White space after the end ends the full coverage but is no revision; other bytes count as
    // one even without an end marker. A new field value or a further signature is the milder kind
    // of change, while page content, annotations, deleted objects, the information dictionary and
    // field flags are reported as changes to the document. With both kinds present the stronger
    // note wins, with the count of both revisions.
    const std::vector<Case> cases = {
        {"signed alone", plain, true, 0, ""},
        {"white space after the end", [&] {
             Bytes b = plain;
             b.push_back('\n');
             return b;
         }(), false, 0, ""},
        {"bytes without an end marker", [&] {
             Bytes b = plain;
             for (char c : std::string("% a later update\n")) b.push_back(static_cast<uint8_t>(c));
             return b;
         }(), false, 1, "; data was appended after signing that changes no object (1 later revision(s))."},
        {"an empty update", AppendUpdate(plain, {}), false, 1,
         "; data was appended after signing that changes no object (1 later revision(s))."},
        {"new page content", AppendUpdate(plain, {{40, "<< /Length 7 >>\nstream\n0 0 m S\nendstream"},
                                                  {3, PageWith("[4 0 R 40 0 R]", "[6 0 R]")}}),
         false, 1, changed},
        {"page rewritten unchanged", AppendUpdate(plain, {{3, PageWith("4 0 R", "[6 0 R]")}}), false, 1,
         "; data was appended after signing that changes no object (1 later revision(s))."},
        {"a comment on the page", AppendUpdate(plain, {{40, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 4 >>"},
                                                       {3, PageWith("4 0 R", "[6 0 R 40 0 R]")}}),
         false, 1, changed},
        {"a deleted object", AppendUpdate(plain, {}, "/Root 1 0 R", {4}), false, 1, changed},
        {"a new information dictionary",
         AppendUpdate(plain, {{40, "<< /Title (Changed) >>"}}, "/Root 1 0 R /Info 40 0 R"), false, 1, changed},
        {"a form value", AppendUpdate(form, {{40, appearance}, {10, value}}), false, 1, added},
        {"a field made read-only",
         AppendUpdate(form, {{10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ada) /Ff 1 /F 4 "
                                  "/Rect [40 40 190 60] /P 3 0 R >>"}}),
         false, 1, changed},
        {"signed again", SignedBy("self-signed.p12", plain), false, 1, added},
        {"a form value, then page content",
         [&] {
             const Bytes once = AppendUpdate(form, {{40, appearance}, {10, value}});
             return AppendUpdate(once, {{41, "<< /Length 7 >>\nstream\n0 0 m S\nendstream"},
                                        {3, PageWith("[4 0 R 41 0 R]", "[10 0 R 12 0 R]")}});
         }(),
         false, 2, "; the document was changed after signing (2 later revision(s))."},
    };
    for (const Case& c : cases) {
        // The signature under test is the first result; in the "signed again" case a second one
        // follows it.
        const std::vector<SignatureVerificationResult> all = SignatureEngine::VerifyAll(c.file);
        ASSERT_FALSE(all.empty()) << c.label;
        const SignatureVerificationResult& r = all[0];
        EXPECT_TRUE(r.IsValid) << c.label << ": " << Message(r);
        EXPECT_EQ(r.CoversWholeDocument, c.covers) << c.label;
        EXPECT_EQ(r.LaterRevisions, c.revisions) << c.label;
        const std::string message = Message(r);
        EXPECT_TRUE(StartsWith(r.ValidationMessage, kChainPrefix)) << c.label << ": " << message;
        if (c.note.empty()) {
            EXPECT_EQ(message.find("; "), std::string::npos) << c.label << ": " << message;
        } else {
            EXPECT_GE(message.size(), c.note.size()) << c.label;
            // EXPECT_GE does not stop the test, so the minimum keeps the subtraction from wrapping
            // and substr from throwing when the message is shorter than the note.
            EXPECT_EQ(message.substr(message.size() - std::min(message.size(), c.note.size())), c.note)
                << c.label << ": " << message;
        }
        EXPECT_EQ(Message(SignatureEngine::Verify(c.file)), message) << c.label << ": the first signature alike";
    }
}

TEST(SignatureVerify, TrustedChainMessageLosesItsStopBeforeTheNote) {
    // Has to outlive both verifications; without the CA the first message would be the one about
    // the chain.
    TrustStore store(Fixture("ca.pem"));
    const SignatureVerificationResult r = SignatureEngine::Verify(AppendUpdate(SignedBy("signer.p12"), {}));
    EXPECT_EQ(Message(r),
              "Signature is valid; data was appended after signing that changes no object (1 later revision(s)).");
    const Bytes tampered = [] {
        // The update comes first and the signed part is altered afterwards, which shows that later
        // revisions are counted even when the signature fails.
        Bytes b = AppendUpdate(SignedBy("signer.p12"), {});
        const size_t hello = Str(b).find("(Hello)");
        b[hello + 1] = 'J';
        return b;
    }();
    const SignatureVerificationResult bad = SignatureEngine::Verify(tampered);
    EXPECT_FALSE(bad.IsValid);
    EXPECT_TRUE(StartsWith(bad.ValidationMessage, u"Signature verification failed: ")) << Message(bad);
    EXPECT_EQ(bad.LaterRevisions, 1);
}

TEST(SignatureVerify, SignatureAfterFieldsSharingUnnamedKids) {
    // Every level of an unnamed field names the same kid twice: 2^25 paths
    // to one text field. The signature field written after it is found.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // The list also holds a reference to an object not defined here, a plain string and a field
    // with neither name nor value; none of them may stop the search.
    b.Object(4, "<< /Fields [5 0 R 99 0 R (not a field) 31 0 R] /NeedAppearances true >>");
    // Objects 5 to 29 are 25 levels with two equal kids each, so following each path would mean
    // 33,554,432 visits to the leaf. The search has to remember which fields it has seen.
    for (int n = 5; n < 30; ++n)
        b.Object(n, "<< /Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R]" +
                        (n > 5 ? " /Parent " + std::to_string(n - 1) + " 0 R" : "") + " >>");
    b.Object(30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Rect [0 0 1 1] /Parent 29 0 R >>");
    b.Object(31, "<< /FT /Tx >>");
    const Bytes file = SignedBy("signer.p12", b.FinishClassic("/Root 1 0 R"));
    const SignatureVerificationResult r = SignatureEngine::Verify(file);
    EXPECT_TRUE(r.IsSigned) << Message(r);
    EXPECT_TRUE(r.IsValid) << Message(r);
    EXPECT_TRUE(r.CoversWholeDocument);
    const std::vector<SignatureVerificationResult> all = SignatureEngine::VerifyAll(file);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].IsValid) << Message(all[0]);
}

// The signed ranges are digested where they lie: however the content is cut
// into ranges (across the digest's read buffer, with empty ranges between),
// the signature verifies; a changed or missing byte fails it.
TEST(SignatureVerify, SignatureOverRangesReadInPlace) {
    Bytes content(10000);
    // Without the i / 7 term the bytes would repeat every 256 positions, and misplaced blocks
    // could go unnoticed.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + i / 7);
    const Bytes signature = Engine::Cms::SignDetached(*Cert(), content, kSigned);
    // The ranges only refer to content and changed, so neither may be resized or destroyed while
    // the cases are in use.
    const std::span<const uint8_t> all(content);
    Bytes changed = content;
    // Byte 9000 lies in the second range of the case that uses it, which starts at 5000.
    changed[9000] ^= 1;
    struct Case {
        const char* label;
        std::vector<std::span<const uint8_t>> ranges;
        bool valid;
    };
    std::vector<Case> cases = {
        {"one range", {all}, true},
        {"first byte alone", {all.first(1), all.subspan(1)}, true},
        {"cut at the read buffer", {all.first(4096), all.subspan(4096)}, true},
        {"empty ranges around", {all.first(0), all.first(5000), all.subspan(5000, 0), all.subspan(5000)}, true},
        {"changed byte in the second range", {all.first(5000), std::span<const uint8_t>(changed).subspan(5000)},
         false},
        {"second range missing", {all.first(5000)}, false},
        {"ranges swapped", {all.subspan(5000), all.first(5000)}, false},
        {"nothing", {}, false},
    };
    std::vector<std::span<const uint8_t>> small;
    // Gives 104 ranges, the last of only 9 bytes. As 97 does not divide 4096, one of them, from
    // 4074 to 4170, crosses that mark.
    for (size_t at = 0; at < content.size(); at += 97) small.push_back(all.subspan(at, std::min<size_t>(97, content.size() - at)));
    cases.push_back({"many small ranges", small, true});
    for (const Case& c : cases) {
        bool valid = true;
        try {
            Engine::Cms::Verify(signature, c.ranges, false);
        } catch (const CryptographicException&) {
            valid = false;
        }
        EXPECT_EQ(valid, c.valid) << c.label;
    }
}
