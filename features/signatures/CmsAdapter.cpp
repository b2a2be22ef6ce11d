/*
 * Loads signing certificates and creates, checks and reads CMS signatures through OpenSSL. A
 * loaded certificate carries its key and chain into signing, which returns the DER bytes; checking
 * and reading start from such bytes and decode them again. Content reaches OpenSSL through BIOs
 * that borrow the caller's memory, so it must outlive the call. OpenSSL's per-thread error queue
 * is shared state: the main entry points empty it first, so that the text of an exception tells of
 * the current failure and not of an older one.
 */
#include "features/signatures/CmsAdapter.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/signatures/SigningCertificate.h"

namespace Vorn::Pagewright {

namespace CmsDetail {

// A deleter calling OpenSSL's free function for its type.
template <auto Free>
struct Release {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using X509Free = Release<X509_free>;
using KeyFree = Release<EVP_PKEY_free>;
using BioFree = Release<BIO_free>;
using CmsFree = Release<CMS_ContentInfo_free>;
using Pkcs12Free = Release<PKCS12_free>;
using StoreFree = Release<X509_STORE_free>;
using TimeFree = Release<ASN1_TIME_free>;

using X509Ptr = std::unique_ptr<X509, X509Free>;

}  // namespace CmsDetail

namespace {

using namespace CmsDetail;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

// The texts of OpenSSL's error queue (reason and detail), joined by "; ",
// the queue emptied; `fallback` when it holds nothing.
std::string TakeErrorText(const char* fallback) {
    std::string text;
    const char* data = nullptr;
    int flags = 0;
    // Each call takes the oldest entry off the queue, so the text runs from the first cause to the
    // last consequence and the loop ends with the queue empty.
    while (unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        // A code without a registered text gives null here; its number in hex stands in.
        const char* reason = ERR_reason_error_string(e);
        std::string piece = reason ? reason : "error " + Numbers::FormatHex(e, 8);
        // The detail is read as text only under ERR_TXT_STRING; without that flag the pointer is
        // not promised to be a printable string.
        if (data && *data && (flags & ERR_TXT_STRING)) piece += std::string(" (") + data + ")";
        if (!text.empty()) text += "; ";
        text += piece;
    }
    return text.empty() ? std::string(fallback) : text;
}

// Call this right after the failing OpenSSL call: another call in between could add to the queue
// or clear it, and the fallback appears only when the queue is empty.
[[noreturn]] void FailWithOpenSslText(const char* fallback) {
    throw CryptographicException(TakeErrorText(fallback));
}

// Older containers use RC2 or 3DES: the legacy provider must be loaded, and
// with it the default one, before reading any. They are unloaded at exit, so
// that the legacy module's state is released before OpenSSL's own clean-up.
class Providers {
public:
    // Loading one provider by hand stops OpenSSL from loading the default one by itself, hence
    // both. The legacy module may be absent from an installation: its pointer is then null, and
    // the error is cleared so that it does not turn up in a later message.
    Providers() : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")), default_(OSSL_PROVIDER_load(nullptr, "default")) {
        ERR_clear_error();
    }
    ~Providers() {
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (default_) OSSL_PROVIDER_unload(default_);
    }
    // A copy would unload the same two providers a second time.
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;

private:
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
};

// The static local is built once, on the first call, even with several threads; later calls cost
// nothing.
void LoadProviders() { static const Providers providers; }

// The BIO reads the caller's bytes in place, without a copy, so `data` must stay alive and
// unchanged until the BIO is freed. OpenSSL takes the length as an int and reads a negative one as
// "measure a C string", so larger sizes are refused before the cast.
BioPtr CmsMemoryBio(std::span<const uint8_t> data) {
    // An empty span may have a null pointer, which BIO_new_mem_buf refuses; this byte gives it a
    // valid address with length 0.
    static const uint8_t kEmpty = 0;
    if (data.size() > static_cast<size_t>(INT_MAX)) throw CryptographicException("Data too large.");
    BIO* bio = BIO_new_mem_buf(data.empty() ? &kEmpty : data.data(), static_cast<int>(data.size()));
    if (!bio) FailWithOpenSslText("Cannot create a memory buffer.");
    return BioPtr(bio);
}

// A read-only source over byte ranges in turn: the signed ranges of a file
// are digested where they lie, not gathered into one buffer first.
struct RangeSource {
    std::span<const std::span<const uint8_t>> Ranges;
    size_t Index = 0;
    size_t At = 0;

    // Besides answering, this moves past used-up and empty ranges. After a false answer the range
    // at Index has at least one byte left, which RangeRead relies on to make progress. With ranges
    // of 3, 0 and 2 bytes and At at 3, Index goes from 0 straight to 2.
    bool Done() {
        while (Index < Ranges.size() && At >= Ranges[Index].size()) {
            ++Index;
            At = 0;
        }
        return Index == Ranges.size();
    }
};

// Fills the buffer across range borders. With ranges of 3 and 2 bytes and a size of 4, the first
// call copies 3 and then 1 and returns 4, the next returns 1, and the one after returns 0. No
// retry flag is set, so that 0 reads as the end of the data.
int RangeRead(BIO* bio, char* out, int size) {
    BIO_clear_retry_flags(bio);
    auto* source = static_cast<RangeSource*>(BIO_get_data(bio));
    int done = 0;
    while (done < size && !source->Done()) {
        const std::span<const uint8_t> range = source->Ranges[source->Index];
        const size_t n = std::min(static_cast<size_t>(size - done), range.size() - source->At);
        std::memcpy(out + done, range.data() + source->At, n);
        source->At += n;
        done += static_cast<int>(n);
    }
    return done;
}

// End of data is answered from the same position RangeRead advances. There is nothing buffered to
// flush, so that succeeds at once; other commands get 0, unsupported.
long RangeControl(BIO* bio, int command, long, void*) {
    auto* source = static_cast<RangeSource*>(BIO_get_data(bio));
    switch (command) {
        case BIO_CTRL_EOF:
            return source->Done() ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

int RangeCreate(BIO* bio) {
    // A BIO not marked as initialised has its reads refused by OpenSSL before RangeRead is
    // reached.
    BIO_set_init(bio, 1);
    return 1;
}

// The BIO keeps a bare pointer to `source` and does not free it, so the source must outlive it.
// Reading moves the source's position: a second pass needs a fresh RangeSource.
BioPtr CmsRangeBio(RangeSource& source) {
    // The method table is made once and kept for the life of the process, as BIOs refer to it and
    // each new type index is taken from a limited supply.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "byte ranges");
        if (m) {
            BIO_meth_set_read(m, RangeRead);
            BIO_meth_set_ctrl(m, RangeControl);
            BIO_meth_set_create(m, RangeCreate);
        }
        return m;
    }();
    size_t total = 0;
    for (std::span<const uint8_t> range : source.Ranges) total += range.size();
    if (total > static_cast<size_t>(INT_MAX)) throw CryptographicException("Data too large.");
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) FailWithOpenSslText("Cannot create a memory buffer.");
    BIO_set_data(bio, &source);
    return BioPtr(bio);
}

std::u16string DistinguishedName(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) FailWithOpenSslText("Cannot create a memory buffer.");
    // RFC 2253 form puts the last name part first. Dropping the MSB escape leaves letters beyond
    // ASCII as UTF-8, not as backslash codes, and the separator is changed from "," to ", ", as in
    // "CN=A, O=B".
    const unsigned long flags =
        ((XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) FailWithOpenSslText("Cannot print a certificate name.");
    char* text = nullptr;
    // The text belongs to the BIO and has no terminating zero, so it is decoded by its length
    // before the BIO goes.
    const long size = BIO_get_mem_data(bio.get(), &text);
    return Text::Utf8Decode(std::string_view(text, size > 0 ? static_cast<size_t>(size) : 0));
}

std::optional<DateTime> Asn1TimeToUtc(const ASN1_TIME* time) {
    std::tm tm{};
    // The null test must come first: ASN1_TIME_to_tm takes null to mean the current time, which
    // would pass for a real date.
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return DateTime::TryCreate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0,
                               DateTimeKind::Utc);
}

CmsPtr DecodeSignedData(std::span<const uint8_t> der) {
    if (der.size() > static_cast<size_t>(LONG_MAX)) throw CryptographicException("Data too large.");
    // d2i moves the pointer it is given, so it gets a copy. It decodes one DER value and leaves
    // bytes after it unread, so padding behind a signature does no harm.
    const unsigned char* p = der.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    if (!cms) FailWithOpenSslText("Cannot decode the signature.");
    return CmsPtr(cms);
}

// The result belongs to `cms` and must not be freed or used after it. Null means the content is
// not signed data or has no signer; further signers are ignored.
CMS_SignerInfo* FirstSignerInfo(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (!signers || sk_CMS_SignerInfo_num(signers) < 1) return nullptr;
    return sk_CMS_SignerInfo_value(signers, 0);
}

// Fills the details step by step and stops quietly where the token cannot be read, so the flags
// tell how far it got: HasTimestamp without TimestampHasSigner means the attribute is there but no
// signer could be read from it. Nothing of the token is verified.
void ReadTimestampToken(CMS_SignerInfo* signer, Engine::Cms::SignerDetails& details) {
    const int count = CMS_unsigned_get_attr_count(signer);
    X509_ATTRIBUTE* token = nullptr;
    for (int i = 0; i < count && !token; ++i) {
        X509_ATTRIBUTE* attr = CMS_unsigned_get_attr(signer, i);
        char oid[64] = {};
        // The last argument asks for the dotted number even when OpenSSL knows a name for the
        // object, so the comparison below does not depend on its name table.
        if (!attr || OBJ_obj2txt(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attr), 1) <= 0) continue;
        if (std::string_view(oid) == "1.2.840.113549.1.9.16.2.14" && X509_ATTRIBUTE_count(attr) > 0) token = attr;
    }
    if (!token) return;
    details.HasTimestamp = true;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(token, 0);
    // For a sequence, OpenSSL keeps the whole encoding, tag and length included, so these bytes
    // can go to the decoder as they are.
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) return;
    const ASN1_STRING* der = value->value.sequence;
    const unsigned char* p = ASN1_STRING_get0_data(der);
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(der)));
    if (!cms) return;
    CMS_SignerInfo* tokenSigner = FirstSignerInfo(cms.get());
    if (!tokenSigner) return;
    details.TimestampHasSigner = true;
    const int at = CMS_signed_get_attr_by_NID(tokenSigner, NID_pkcs9_signingTime, -1);
    if (X509_ATTRIBUTE* attr = at >= 0 ? CMS_signed_get_attr(tokenSigner, at) : nullptr;
        attr && X509_ATTRIBUTE_count(attr) > 0) {
        const ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(attr, 0);
        // Both time types are the same string structure under one union, so `utctime` serves for
        // either; the conversion looks at the type stored in it.
        if (t && (t->type == V_ASN1_UTCTIME || t->type == V_ASN1_GENERALIZEDTIME))
            details.TimestampSigningTime = Asn1TimeToUtc(t->value.utctime);
        // A signing-time attribute settles the matter even if its value gave no time:
        // TimestampContent is filled only for a token without that attribute.
        return;
    }
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content && *content) {
        const unsigned char* d = ASN1_STRING_get0_data(*content);
        details.TimestampContent.assign(d, d + ASN1_STRING_length(*content));
    }
}

std::string Utf8Password(std::u16string_view password) { return Text::Utf8Encode(password); }

}  // namespace

// Certificate is set once loading succeeds. Key is null and Chain empty when the data was a bare
// certificate.
struct SigningCertificate::Impl {
    CmsDetail::X509Ptr Certificate;
    std::unique_ptr<EVP_PKEY, CmsDetail::KeyFree> Key;
    std::vector<CmsDetail::X509Ptr> Chain;
};

SigningCertificate::SigningCertificate(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningCertificate::~SigningCertificate() = default;

bool SigningCertificate::HasPrivateKey() const { return impl_->Key != nullptr; }

// Takes the first of these fields that the subject has and that converts to UTF-8: with an e-mail
// address and an organisation but no common name, the address is returned. A field that is present
// but empty still counts and gives an empty text.
std::optional<std::u16string> SigningCertificate::SimpleName() const {
    const X509_NAME* subject = X509_get_subject_name(impl_->Certificate.get());
    for (int nid : {NID_commonName, NID_pkcs9_emailAddress, NID_organizationalUnitName, NID_organizationName}) {
        const int at = X509_NAME_get_index_by_NID(subject, nid, -1);
        if (at < 0) continue;
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
        unsigned char* utf8 = nullptr;
        const int size = ASN1_STRING_to_UTF8(&utf8, data);
        if (size < 0) {
            ERR_clear_error();
            continue;
        }
        std::u16string text = Text::Utf8Decode(std::string_view(reinterpret_cast<char*>(utf8), size));
        OPENSSL_free(utf8);
        return text;
    }
    return std::nullopt;
}

// Tries PKCS#12, then a DER certificate, then PEM. The password matters to the first form; the
// other two give a certificate without a key, which SignDetached refuses.
std::shared_ptr<SigningCertificate> SigningCertificate::Load(std::span<const uint8_t> data,
                                                             std::u16string_view password) {
    LoadProviders();
    ERR_clear_error();
    auto impl = std::make_unique<Impl>();
    if (data.size() > static_cast<size_t>(LONG_MAX)) throw CryptographicException("Data too large.");
    const unsigned char* p = data.data();
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
    if (p12) {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        const std::string pass = Utf8Password(password);
        if (!PKCS12_parse(p12.get(), pass.c_str(), &key, &cert, &ca)) {
            // A container whose integrity check fails was opened with another
            // password (or is damaged): say so in words a user can act on.
            const unsigned long last = ERR_peek_last_error();
            // Reason codes are unique only within one OpenSSL library, so the library is compared
            // too.
            if (ERR_GET_LIB(last) == ERR_LIB_PKCS12 && ERR_GET_REASON(last) == PKCS12_R_MAC_VERIFY_FAILURE) {
                ERR_clear_error();
                throw CryptographicException(
                    "The certificate password is incorrect, or the file is not a PKCS#12 certificate.");
            }
            FailWithOpenSslText("Cannot open the PKCS#12 container.");
        }
        impl->Key.reset(key);
        impl->Certificate.reset(cert);
        // Each certificate passes to its own owner in Chain, so afterwards just the stack is
        // freed; freeing its elements as well would release them twice.
        for (int i = 0; ca && i < sk_X509_num(ca); ++i) impl->Chain.emplace_back(sk_X509_value(ca, i));
        sk_X509_free(ca);
        // Tested after the key and chain have owners, so that the exception releases them.
        if (!impl->Certificate) throw CryptographicException("The PKCS#12 container holds no certificate.");
        return std::make_shared<SigningCertificate>(std::move(impl));
    }
    // Taken before the next attempts clear the queue: if they fail too, this first error is the
    // one reported.
    const std::string containerError = TakeErrorText("Cannot read the certificate.");
    p = data.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(data.size()));
    if (!cert) {
        ERR_clear_error();
        BioPtr bio = CmsMemoryBio(data);
        cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    }
    if (!cert) {
        ERR_clear_error();
        throw CryptographicException(containerError);
    }
    impl->Certificate.reset(cert);
    return std::make_shared<SigningCertificate>(std::move(impl));
}

std::shared_ptr<SigningCertificate> SigningCertificate::LoadFile(const std::string& path,
                                                                 std::u16string_view password) {
    return Load(FileIO::ReadAllBytes(path), password);
}

namespace Engine::Cms {

Bytes SignDetached(const SigningCertificate& certificate, std::span<const uint8_t> content, DateTime signingTime) {
    const SigningCertificate::Impl& signer = certificate.Get();
    if (!signer.Key)
        throw ArgumentException("The certificate must include a private key for signing.", "Certificate");
    ERR_clear_error();
    const unsigned int flags = CMS_DETACHED | CMS_BINARY;
    // CMS_PARTIAL leaves the structure open, so that the signer, its time and the chain can be
    // added before CMS_final computes the signature. CMS_BINARY keeps line ends as they are;
    // translating them would change the digest.
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    if (!cms) FailWithOpenSslText("Cannot create the signature.");
    CMS_SignerInfo* info = CMS_add1_signer(cms.get(), signer.Certificate.get(), signer.Key.get(), EVP_sha256(),
                                           CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP);
    if (!info) FailWithOpenSslText("Cannot add the signer.");
    std::unique_ptr<ASN1_TIME, TimeFree> time(
        ASN1_TIME_set(nullptr, static_cast<time_t>(signingTime.ToUnixTimeSeconds())));
    // The time is a signed attribute and has to be in place before CMS_final, which would
    // otherwise enter the current clock. The type follows the date: UTCTime through 2049,
    // GeneralizedTime from 2050.
    if (!time || !CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, time->type, time.get(), -1))
        FailWithOpenSslText("Cannot set the signing time.");
    for (const X509Ptr& c : signer.Chain)
        if (X509_cmp(c.get(), signer.Certificate.get()) != 0 && !CMS_add1_cert(cms.get(), c.get()))
            FailWithOpenSslText("Cannot add a chain certificate.");
    BioPtr data = CmsMemoryBio(content);
    if (!CMS_final(cms.get(), data.get(), nullptr, flags)) FailWithOpenSslText("Cannot compute the signature.");
    // The first call only measures; the second writes and moves `out`, which is why it is not
    // `der.data()` itself.
    const int size = i2d_CMS_ContentInfo(cms.get(), nullptr);
    if (size <= 0) FailWithOpenSslText("Cannot encode the signature.");
    Bytes der(static_cast<size_t>(size));
    unsigned char* out = der.data();
    if (i2d_CMS_ContentInfo(cms.get(), &out) != size) FailWithOpenSslText("Cannot encode the signature.");
    return der;
}

namespace {

// Returning means the signature verified; failures throw. `makeData` builds the content BIO from
// `content`, which lets one routine serve both a single buffer and a list of ranges.
void VerifyOver(std::span<const uint8_t> signature, BioPtr (*makeData)(void*), void* content, bool checkChain) {
    ERR_clear_error();
    CmsPtr cms = DecodeSignedData(signature);
    BioPtr data = makeData(content);
    std::unique_ptr<X509_STORE, StoreFree> store;
    unsigned int flags = CMS_BINARY;
    if (checkChain) {
        store.reset(X509_STORE_new());
        if (!store || !X509_STORE_set_default_paths(store.get()) ||
            !X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY))
            FailWithOpenSslText("Cannot open the trust store.");
    } else {
        // The digest and signature are still checked, against the certificate in the signature,
        // but not who issued it: a self-signed one passes.
        flags |= CMS_NO_SIGNER_CERT_VERIFY;
    }
    if (CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, flags) != 1)
        FailWithOpenSslText("The signature does not verify.");
    ERR_clear_error();
}

}  // namespace

void Verify(std::span<const uint8_t> signature, std::span<const uint8_t> content, bool checkChain) {
    VerifyOver(
        signature, [](void* c) { return CmsMemoryBio(*static_cast<std::span<const uint8_t>*>(c)); }, &content,
        checkChain);
}

void Verify(std::span<const uint8_t> signature, std::span<const std::span<const uint8_t>> content, bool checkChain) {
    // Made anew for each check, since reading uses up its position, and kept on the stack until
    // VerifyOver has returned.
    RangeSource source{content};
    VerifyOver(
        signature, [](void* c) { return CmsRangeBio(*static_cast<RangeSource*>(c)); }, &source, checkChain);
}

// Reads what the signature states about itself and verifies none of it. A signature without a
// signer gives details with HasSigner false; one whose certificate is not included still gets its
// timestamp read.
SignerDetails ReadSignerDetails(std::span<const uint8_t> signature) {
    ERR_clear_error();
    CmsPtr cms = DecodeSignedData(signature);
    SignerDetails details;
    CMS_SignerInfo* signer = FirstSignerInfo(cms.get());
    if (!signer) return details;
    details.HasSigner = true;
    // Pairs the signer with a certificate carried in the signature; before that, the signer has no
    // certificate to hand out. Finding none is no failure here, so the error is dropped.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    ERR_clear_error();
    X509* cert = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
    if (cert) {
        details.HasCertificate = true;
        details.Subject = DistinguishedName(X509_get_subject_name(cert));
        details.Issuer = DistinguishedName(X509_get_issuer_name(cert));
        // The serial's content octets as DER encodes them (a leading 00 kept).
        const int size = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), nullptr);
        if (size > 2) {
            Bytes der(static_cast<size_t>(size));
            unsigned char* out = der.data();
            i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), &out);
            // Skips tag and length. 02 02 00 90 has a 2-byte header and gives "0090"; a length
            // byte of 81 says one more length byte follows, so the header is 3.
            const size_t header = (der[1] & 0x80) ? 2 + static_cast<size_t>(der[1] & 0x7F) : 2;
            for (size_t k = header; k < der.size(); ++k) details.SerialNumber += Numbers::FormatHex(der[k], 2);
        }
        details.NotBefore = Asn1TimeToUtc(X509_get0_notBefore(cert));
        details.NotAfter = Asn1TimeToUtc(X509_get0_notAfter(cert));
    }
    ReadTimestampToken(signer, details);
    ERR_clear_error();
    return details;
}

}  // namespace Engine::Cms

}  // namespace Vorn::Pagewright
