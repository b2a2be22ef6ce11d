// The standard security handler: reading the encryption dictionary, the
// password checks of revisions 2 to 6 and the shared primitives.

#include "core/security/PdfDecryptor.h"

#include <algorithm>

#include "core/document/PdfDocument.h"
#include "core/security/Crypto.h"
#include "core/security/Rc4.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
constexpr uint8_t kNoMetadataMark[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// An MD5 digest: the longest file key revisions 2 to 4 can make.
constexpr int32_t kMd5Size = 16;

int32_t IntEntry(const PdfDict& dict, const std::string& key, int32_t fallback) {
    int64_t v = 0;
    return dict.TryGetInt(key, v) ? Wrap::Low32(v) : fallback;
}

std::optional<Bytes> StringEntry(const PdfDict& dict, const std::string& key) {
    auto s = As<PdfStr>(dict.Get(key));
    if (!s) return std::nullopt;
    return s->GetBytes();
}

Bytes Iso88591Bytes(const std::u16string& text) {
    return Text::StringToBytes(Text::U16ToIso88591(text));
}

// The key whose every byte is key's byte XOR i.
Bytes XorKey(const Bytes& key, int i) {
    Bytes out(key);
    for (auto& b : out) b = static_cast<uint8_t>(b ^ i);
    return out;
}

int32_t DefaultKeyBits(int32_t version) { return version == 1 ? 40 : 128; }

}  // namespace

const Bytes& PdfDecryptor::PasswordPadding() {
    static const Bytes padding(std::begin(kPadding), std::end(kPadding));
    return padding;
}

bool PdfDecryptor::Init(const std::shared_ptr<PdfDict>& encrypt, PdfDocument& document,
                        const std::u16string& password) {
    if (!encrypt) return false;
    const PdfDict& e = *encrypt;
    Version = IntEntry(e, "V", 0);
    Revision = IntEntry(e, "R", 0);
    int32_t bits = IntEntry(e, "Length", DefaultKeyBits(Version));
    KeyLength = bits / 8;
    EncryptMetadata = true;
    if (auto b = As<PdfBool>(e.Get("EncryptMetadata"))) EncryptMetadata = b->Value;
    StreamsUseAes = StringsUseAes = StreamsIdentity = StringsIdentity = false;

    if (Version == 5) {
        StreamsUseAes = StringsUseAes = true;
        KeyLength = 32;
        StreamsIdentity = e.GetName("StmF") == "Identity";
        StringsIdentity = e.GetName("StrF") == "Identity";
    } else if (Version == 4) {
        auto filters = As<PdfDict>(document.Resolve(e.Get("CF")));
        std::string streamFilter = e.GetName("StmF").value_or("Identity");
        std::string stringFilter = e.GetName("StrF").value_or("Identity");
        StreamsUseAes = IsAesCryptFilter(document, filters, streamFilter, StreamsIdentity);
        StringsUseAes = IsAesCryptFilter(document, filters, stringFilter, StringsIdentity);
        if ((StreamsUseAes || StringsUseAes) && KeyLength < 16) KeyLength = 16;
    }

    std::optional<Bytes> o = StringEntry(e, "O");
    std::optional<Bytes> u = StringEntry(e, "U");
    int64_t p = 0;
    e.TryGetInt("P", p);
    Bytes firstId = GetFirstId(document);

    if (Version == 5 && Revision >= 5)
        return AuthenticateAes256(password, o, u, StringEntry(e, "OE"), StringEntry(e, "UE"));
    return AuthenticateRc4(password, o, u, p, firstId);
}

PdfEncryptionInfo PdfDecryptor::GetEncryptionInfo(PdfDocument& document) {
    PdfEncryptionInfo info;
    info.IsEncrypted = document.IsEncrypted;
    if (!info.IsEncrypted || !document.Trailer) return info;
    auto e = As<PdfDict>(document.Resolve(document.Trailer->Get("Encrypt")));
    if (!e) return info;
    info.Version = IntEntry(*e, "V", 0);
    info.Revision = IntEntry(*e, "R", 0);
    info.KeyLengthBits = IntEntry(*e, "Length", DefaultKeyBits(info.Version));
    info.PermissionFlags = IntEntry(*e, "P", 0);
    return info;
}

bool PdfDecryptor::IsAesCryptFilter(PdfDocument& document, const std::shared_ptr<PdfDict>& filters,
                                    const std::string& name, bool& identity) {
    if (name == "Identity") {
        identity = true;
        return false;
    }
    identity = false;
    bool provisional = name == "AESV2" || name == "AESV3";
    if (!filters) return provisional;
    auto filter = As<PdfDict>(document.Resolve(filters->Get(name)));
    if (!filter) return provisional;
    std::optional<std::string> method = filter->GetName("CFM");
    if (method == "AESV2" || method == "AESV3") return true;
    if (method == "None") identity = true;
    return false;
}

Bytes PdfDecryptor::GetFirstId(PdfDocument& document) {
    if (!document.Trailer) return {};
    auto ids = As<PdfArray>(document.Trailer->Get("ID"));
    if (!ids || ids->Items.empty()) return {};
    auto first = As<PdfStr>(ids->Items.front());
    return first ? first->GetBytes() : Bytes{};
}

// ---- revisions 2 to 4 ----

bool PdfDecryptor::AuthenticateRc4(const std::u16string& password, const std::optional<Bytes>& o,
                                   const std::optional<Bytes>& u, int64_t p, const Bytes& firstId) {
    if (!o || !u) return false;
    o_ = o;
    u_ = u;
    p_ = p;
    firstId_ = firstId;
    if (CheckUserPassword(password)) return true;
    std::optional<Bytes> user = RecoverUserPassword(password);
    if (!user) return false;
    if (CheckUserPasswordBytes(*user)) return true;
    // Below 128 bits, several writers hash only the first KeyLength bytes in
    // the owner-key rounds; their owner passwords open the file as well.
    if (Revision < 3 || KeyLength >= kMd5Size) return false;
    user = RecoverUserPassword(password, false);
    return user && CheckUserPasswordBytes(*user);
}

bool PdfDecryptor::CheckUserPassword(const std::u16string& password) {
    return CheckUserPasswordBytes(Iso88591Bytes(password));
}

bool PdfDecryptor::CheckUserPasswordBytes(std::span<const uint8_t> password) {
    // An RC4 key of no bytes, or longer than a digest, cannot be made.
    if (!o_ || !u_ || KeyLength < 1 || KeyLength > kMd5Size || Revision < 2) return false;
    const size_t n = static_cast<size_t>(KeyLength);

    Crypto::Digest md5(Crypto::DigestKind::Md5);
    md5.Update(PadPassword(password));
    md5.Update(*o_);
    const uint32_t p = static_cast<uint32_t>(p_);
    const uint8_t pBytes[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                               static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)};
    md5.Update(pBytes);
    md5.Update(firstId_);
    if (Revision >= 4 && !EncryptMetadata) md5.Update(kNoMetadataMark);
    Bytes digest = md5.Final();
    if (Revision >= 3)
        for (int k = 0; k < 50; ++k) digest = Crypto::Md5(std::span(digest).first(n));
    FileKey.assign(digest.begin(), digest.begin() + n);

    if (Revision == 2) return BytesEqual(Rc4(FileKey, PasswordPadding()), *u_, 32);

    Crypto::Digest check(Crypto::DigestKind::Md5);
    check.Update(PasswordPadding());
    check.Update(firstId_);
    Bytes x = Rc4(FileKey, check.Final());
    for (int i = 1; i <= 19; ++i) x = Rc4(XorKey(FileKey, i), x);
    return BytesEqual(x, *u_, 16);
}

std::optional<Bytes> PdfDecryptor::RecoverUserPassword(const std::u16string& ownerPassword,
                                                      bool standardRounds) {
    if (!o_ || o_->size() < 32 || KeyLength < 1 || KeyLength > kMd5Size || Revision < 2)
        return std::nullopt;
    Bytes digest = Crypto::Md5(PadPassword(Iso88591Bytes(ownerPassword)));
    // The standard's owner key hashes the whole previous digest each round.
    if (Revision >= 3)
        for (int k = 0; k < 50; ++k)
            digest = Crypto::Md5(standardRounds ? std::span<const uint8_t>(digest)
                                                : std::span<const uint8_t>(digest).first(KeyLength));
    Bytes key(digest.begin(), digest.begin() + KeyLength);

    Bytes x(o_->begin(), o_->begin() + 32);
    if (Revision == 2) return Rc4(key, x);
    for (int i = 19; i >= 0; --i) x = Rc4(XorKey(key, i), x);
    return x;
}

// ---- revisions 5 and 6 ----

bool PdfDecryptor::AuthenticateAes256(const std::u16string& password, const std::optional<Bytes>& o,
                                      const std::optional<Bytes>& u, const std::optional<Bytes>& oe,
                                      const std::optional<Bytes>& ue) {
    if (!o || !u || !oe || !ue || u->size() < 48 || ue->size() < 32) return false;
    Bytes pw = Text::StringToBytes(Text::Utf8Encode(password));
    if (pw.size() >= 128) pw.resize(127);

    const std::span<const uint8_t> uSpan(*u);
    Bytes intermediate;
    const Bytes* encryptedKey = nullptr;
    if (BytesEqual(Hash(pw, uSpan.subspan(32, 8), std::nullopt), *u, 32)) {
        intermediate = Hash(pw, uSpan.subspan(40, 8), std::nullopt);
        encryptedKey = &*ue;
    } else {
        if (o->size() < 48 || oe->size() < 32) return false;
        const std::span<const uint8_t> oSpan(*o);
        Bytes userKey(u->begin(), u->begin() + 48);
        if (!BytesEqual(Hash(pw, oSpan.subspan(32, 8), userKey), *o, 32)) return false;
        intermediate = Hash(pw, oSpan.subspan(40, 8), userKey);
        encryptedKey = &*oe;
    }
    static const uint8_t kZeroIv[16] = {};
    FileKey = AesCbcDecrypt(intermediate, kZeroIv, *encryptedKey, 0, 32, false);
    return FileKey.size() == 32;
}

Bytes PdfDecryptor::Hash(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                         const std::optional<Bytes>& extra) const {
    if (Revision == 6) return Hash2B(password, salt, extra);
    return Sha256(password, salt, extra);
}

Bytes PdfDecryptor::Sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                           const std::optional<Bytes>& extra) {
    Crypto::Digest d(Crypto::DigestKind::Sha256);
    d.Update(password);
    d.Update(salt);
    if (extra) d.Update(std::span(*extra).first(std::min<size_t>(extra->size(), 48)));
    return d.Final();
}

Bytes PdfDecryptor::Hash2B(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                           const std::optional<Bytes>& userKey) {
    std::span<const uint8_t> udata;
    if (userKey) udata = std::span(*userKey).first(std::min<size_t>(userKey->size(), 48));
    Bytes k;
    {
        Crypto::Digest d(Crypto::DigestKind::Sha256);
        d.Update(password);
        d.Update(salt);
        d.Update(udata);
        k = d.Final();
    }
    try {
        std::unique_ptr<Crypto::AesCipher> aes;
        Bytes k1;
        for (int round = 1;; ++round) {
            k1.clear();
            for (int r = 0; r < 64; ++r) {
                k1.insert(k1.end(), password.begin(), password.end());
                k1.insert(k1.end(), k.begin(), k.end());
                k1.insert(k1.end(), udata.begin(), udata.end());
            }
            std::span<const uint8_t> key = std::span(k).first(16);
            std::span<const uint8_t> iv = std::span(k).subspan(16, 16);
            if (!aes)
                aes = std::make_unique<Crypto::AesCipher>(Crypto::AesMode::Cbc,
                                                          Crypto::AesDirection::Encrypt, key, iv);
            else
                aes->Rekey(key, iv);
            Bytes e = aes->Update(k1);
            int sum = 0;
            for (int i = 0; i < 16; ++i) sum += e[i];
            static constexpr Crypto::DigestKind kKinds[3] = {
                Crypto::DigestKind::Sha256, Crypto::DigestKind::Sha384, Crypto::DigestKind::Sha512};
            k = Crypto::HashOf(kKinds[sum % 3], e);
            if (round >= 64 && e.back() <= round - 32) break;
        }
    } catch (const std::exception&) {
        // The hash ends with K as it stands.
    }
    if (k.size() > 32) k.resize(32);
    return k;
}

// ---- primitives ----

Bytes PdfDecryptor::Rc4(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    return Rc4::Apply(key, data);
}

Bytes PdfDecryptor::AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                  std::span<const uint8_t> data, int64_t start, int64_t count,
                                  bool strip) {
    if (count < 1 || start < 0 || static_cast<uint64_t>(start) > data.size()) return {};
    uint64_t available = data.size() - static_cast<uint64_t>(start);
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), available) / 16 * 16;
    if (n == 0) return {};
    try {
        Bytes plain = Crypto::AesCbcDecrypt(key, iv, data.subspan(static_cast<size_t>(start), n));
        return strip ? StripPadding(std::move(plain)) : plain;
    } catch (const std::exception&) {
        return {};
    }
}

Bytes PdfDecryptor::StripPadding(Bytes data) {
    if (data.empty()) return data;
    size_t p = data.back();
    if (p == 0 || p > 16 || p > data.size()) return data;
    for (size_t i = data.size() - p; i < data.size(); ++i)
        if (data[i] != p) return data;
    data.resize(data.size() - p);
    return data;
}

Bytes PdfDecryptor::PadPassword(std::span<const uint8_t> password) {
    Bytes out(password.begin(), password.begin() + std::min<size_t>(password.size(), 32));
    out.insert(out.end(), kPadding, kPadding + (32 - out.size()));
    return out;
}

Bytes PdfDecryptor::ConcatBytes(std::initializer_list<std::span<const uint8_t>> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes PdfDecryptor::SliceBytes(std::span<const uint8_t> data, int64_t start, int64_t count) {
    if (start < 0 || count <= 0 || static_cast<uint64_t>(start) >= data.size()) return {};
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), data.size() - static_cast<uint64_t>(start));
    auto first = data.begin() + static_cast<ptrdiff_t>(start);
    return Bytes(first, first + static_cast<ptrdiff_t>(n));
}

bool PdfDecryptor::BytesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t n) {
    if (n < 0) return false;
    uint64_t un = static_cast<uint64_t>(n);
    if (a.size() < un || b.size() < un) return false;
    return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(un), b.begin());
}

}  // namespace Vorn::Pagewright::Engine
