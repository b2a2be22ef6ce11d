// The standard security handler: reading the encryption dictionary, the key
// computations and the password checks of revisions 2 to 6.

#include "core/security/StandardSecurityHandler.h"

#include <unicode/usprep.h>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfStr.h"
#include "core/security/CipherFraming.h"
#include "core/security/Crypto.h"
#include "core/security/Rc4.h"
#include "core/support/ByteOps.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Fills passwords up to 32 bytes, and is also the known text from which ComputeUserValue makes the
// value a password is checked against.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
// Hashed into the file key from revision 4 on when the metadata is left unencrypted, so a wrong
// EncryptMetadata gives a wrong key.
constexpr uint8_t kNoMetadataMark[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kAesSalt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"
// An MD5 digest: the longest file key revisions 2 to 4 can make.
constexpr int32_t kMd5Size = 16;

// A missing entry, or one that is not a string, gives nullopt rather than empty bytes; the checks
// refuse a missing /O or /U on that basis.
std::optional<Bytes> StringEntry(const PdfDict& dict, const std::string& key) {
    auto s = As<PdfStr>(dict.Get(key));
    if (!s) return std::nullopt;
    return s->GetBytes();
}

Bytes Iso88591Bytes(const std::u16string& text) { return Text::StringToBytes(Text::U16ToIso88591(text)); }

// The byte of each character PDFDocEncoding holds, 0 for the rest (a NUL is
// its own byte).
const std::array<uint8_t, 0x10000>& PdfDocBytes() {
    // Built once, on first use. It has a slot for each UTF-16 unit, so a lookup needs no range
    // test.
    static const std::array<uint8_t, 0x10000> table = [] {
        std::array<uint8_t, 0x10000> t{};
        // Counts down so that the lowest byte wins if two bytes stand for the same character. Byte
        // 0 is left out because 0 marks a character without a byte.
        for (int b = 255; b >= 1; --b) t[PdfStr::PdfDocChar(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
        return t;
    }();
    return table;
}

// The byte strings a revision 2 to 4 password may have been made from:
// PDFDocEncoding ("?" for a character it lacks), then ISO-8859-1 as some
// writers use, then UTF-8 as writers do for text neither holds; each only
// when it differs from those before.
std::vector<Bytes> Rc4PasswordCandidates(const std::u16string& password) {
    // For "é" the first two encodings both give E9 and UTF-8 gives C3 A9, so two candidates
    // remain. A plain ASCII password such as "secret" gives one.
    std::vector<Bytes> out{StandardSecurityHandler::PdfDocPasswordBytes(password)};
    for (Bytes other : {Iso88591Bytes(password), Text::StringToBytes(Text::Utf8Encode(password))})
        if (std::find(out.begin(), out.end(), other) == out.end()) out.push_back(std::move(other));
    return out;
}

// The key whose every byte is key's byte XOR i.
Bytes XorKey(std::span<const uint8_t> key, int i) {
    Bytes out(key.begin(), key.end());
    for (auto& b : out) b = static_cast<uint8_t>(b ^ i);
    return out;
}

int32_t DefaultKeyBits(int32_t version) { return version == 1 ? 40 : 128; }

// Keys are cut from a 16-byte digest: a length above 16 would reach past its end, and a length of
// 0 would leave an empty key, which Rc4 rejects with an exception.
bool UsableRc4KeyLength(int32_t keyLength) { return keyLength >= 1 && keyLength <= kMd5Size; }

// The throwing form, for the public computations. The password checks test UsableRc4KeyLength
// themselves first and answer false instead.
void RequireRc4KeyLength(int32_t keyLength) {
    if (!UsableRc4KeyLength(keyLength)) throw ArgumentOutOfRangeException("keyLength");
}

// RC4 under key, then (revision 3 and above) under key XOR 1 .. 19.
Bytes Rc4Rounds(std::span<const uint8_t> key, std::span<const uint8_t> data, int32_t revision) {
    // One pass for revision 2, twenty from revision 3 on. RecoverUserPasswordBytes undoes these
    // passes, so the two must change together.
    Bytes x = Rc4::Apply(key, data);
    if (revision >= 3)
        for (int i = 1; i <= 19; ++i) x = Rc4::Apply(XorKey(key, i), x);
    return x;
}

}  // namespace

int32_t StandardSecurityHandler::IntEntry(const PdfDict& dict, const std::string& key, int32_t fallback) {
    int64_t v = 0;
    // Keeps the low 32 bits, so a /P written unsigned as 4294967292 reads as -4. An entry that is
    // not an integer gives the fallback.
    return dict.TryGetInt(key, v) ? Wrap::Low32(v) : fallback;
}

const Bytes& StandardSecurityHandler::PasswordPadding() {
    static const Bytes padding(std::begin(kPadding), std::end(kPadding));
    return padding;
}

Bytes StandardSecurityHandler::PadPassword(std::span<const uint8_t> password) {
    // Bytes past the 32nd are ignored. The 6 bytes of "secret" are followed by the first 26
    // padding bytes, and an empty password becomes the whole padding.
    Bytes out(password.begin(), password.begin() + std::min<size_t>(password.size(), 32));
    out.insert(out.end(), kPadding, kPadding + (32 - out.size()));
    return out;
}

// ---- the dictionary ----

bool StandardSecurityHandler::Init(const std::shared_ptr<PdfDict>& encrypt, PdfDocument& document,
                                   const std::u16string& password) {
    if (!encrypt) return false;
    // Must come before Authenticate, which works from the members filled in here.
    ReadDictionary(*encrypt, document);
    return Authenticate(password);
}

void StandardSecurityHandler::ReadDictionary(const PdfDict& e, PdfDocument& document) {
    Version = IntEntry(e, "V", 0);
    Revision = IntEntry(e, "R", 0);
    int32_t bits = IntEntry(e, "Length", DefaultKeyBits(Version));
    // Bytes, from a /Length in bits: 40 gives 5 and 128 gives 16.
    KeyLength = bits / 8;
    EncryptMetadata = true;
    if (auto b = As<PdfBool>(e.Get("EncryptMetadata"))) EncryptMetadata = b->Value;
    // Reset so that nothing remains from an earlier dictionary. Versions other than 4 and 5 leave
    // all four false, which means RC4 for streams and strings alike.
    StreamsUseAes = StringsUseAes = StreamsIdentity = StringsIdentity = false;

    if (Version == 5) {
        // Version 5 takes AES and a 32-byte key as given, whatever /Length says. A missing /StmF
        // or /StrF does not count as Identity here, unlike in version 4 below.
        StreamsUseAes = StringsUseAes = true;
        KeyLength = 32;
        StreamsIdentity = e.GetName("StmF") == "Identity";
        StringsIdentity = e.GetName("StrF") == "Identity";
    } else if (Version == 4) {
        auto filters = As<PdfDict>(document.Resolve(e.Get("CF")));
        // In version 4 a missing filter name means Identity: the data is left as stored.
        std::string streamFilter = e.GetName("StmF").value_or("Identity");
        std::string stringFilter = e.GetName("StrF").value_or("Identity");
        StreamsUseAes = IsAesCryptFilter(document, filters, streamFilter, StreamsIdentity);
        StringsUseAes = IsAesCryptFilter(document, filters, stringFilter, StringsIdentity);
        // AES needs a key of at least 16 bytes. A /Length of 16, for example, comes out as 16 / 8
        // = 2 above and is raised to 16 here.
        if ((StreamsUseAes || StringsUseAes) && KeyLength < 16) KeyLength = 16;
    }

    O = StringEntry(e, "O");
    U = StringEntry(e, "U");
    OE = StringEntry(e, "OE");
    UE = StringEntry(e, "UE");
    P = 0;
    e.TryGetInt("P", P);
    FirstId = GetFirstId(document);
}

bool StandardSecurityHandler::Authenticate(const std::u16string& password) {
    // A version 5 dictionary with a revision below 5 falls through to the RC4 checks, which refuse
    // its KeyLength of 32, so no password opens it.
    if (Version == 5 && Revision >= 5) return AuthenticateAes256(password, O, U, OE, UE);
    return AuthenticateRc4(password, O, U, P, FirstId);
}

bool StandardSecurityHandler::IsAesCryptFilter(PdfDocument& document, const std::shared_ptr<PdfDict>& filters,
                                               const std::string& name, bool& identity) {
    if (name == "Identity") {
        identity = true;
        return false;
    }
    identity = false;
    // An answer from the filter's name alone, used when /CF or the named filter is not there. Once
    // the filter is found, its /CFM decides and the name no longer counts.
    bool provisional = name == "AESV2" || name == "AESV3";
    if (!filters) return provisional;
    auto filter = As<PdfDict>(document.Resolve(filters->Get(name)));
    if (!filter) return provisional;
    std::optional<std::string> method = filter->GetName("CFM");
    if (method == "AESV2" || method == "AESV3") return true;
    // A filter with the method None acts like Identity. Any other method, or none given, returns
    // false with identity false, which selects RC4.
    if (method == "None") identity = true;
    return false;
}

Bytes StandardSecurityHandler::GetFirstId(PdfDocument& document) {
    // Without a usable /ID the result is empty, and the hashes that take it simply get no bytes
    // from it.
    if (!document.Trailer()) return {};
    auto ids = As<PdfArray>(document.Trailer()->Get("ID"));
    if (!ids || ids->Items.empty()) return {};
    auto first = As<PdfStr>(ids->Items.front());
    return first ? first->GetBytes() : Bytes{};
}

// ---- revisions 2 to 4: the computations ----

Bytes StandardSecurityHandler::ComputeObjectKey(std::span<const uint8_t> fileKey, int32_t keyLength, int32_t number,
                                                int32_t generation, bool aes) {
    const uint32_t n = static_cast<uint32_t>(number);
    const uint32_t g = static_cast<uint32_t>(generation);
    // The low three bytes of the number and the low two of the generation, lowest first: object
    // 12, generation 0 gives 0C 00 00 00 00. Higher bits are dropped.
    const uint8_t suffix[5] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8)};
    Crypto::Digest md5(Crypto::DigestKind::Md5);
    md5.Update(fileKey);
    md5.Update(suffix);
    if (aes) md5.Update(kAesSalt);
    Bytes digest = md5.Final();
    // The file key's length plus 5, at most the 16 bytes of the digest: 5 gives 10, while 16 gives
    // 21 and is cut to 16.
    size_t size = std::min<size_t>(static_cast<size_t>(std::max(keyLength, 0)) + 5, 16);
    digest.resize(size);
    return digest;
}

Bytes StandardSecurityHandler::ComputeFileKey(std::span<const uint8_t> paddedPassword, std::span<const uint8_t> o,
                                              int64_t p, std::span<const uint8_t> firstId, int32_t revision,
                                              int32_t keyLength, bool encryptMetadata) {
    RequireRc4KeyLength(keyLength);
    const size_t n = static_cast<size_t>(keyLength);
    Crypto::Digest md5(Crypto::DigestKind::Md5);
    // The order of the updates is part of the algorithm: padded password, /O, /P, first /ID
    // string, then the metadata mark. Swapping any two gives a different key, and existing files
    // no longer open.
    md5.Update(paddedPassword);
    md5.Update(o);
    // Just the low 32 bits count, so -4 and 4294967292 give the same bytes FC FF FF FF.
    const uint32_t low = static_cast<uint32_t>(p);
    const uint8_t pBytes[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                               static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24)};
    md5.Update(pBytes);
    md5.Update(firstId);
    if (revision >= 4 && !encryptMetadata) md5.Update(kNoMetadataMark);
    Bytes digest = md5.Final();
    if (revision >= 3)
        for (int k = 0; k < 50; ++k) digest = Crypto::Md5(std::span(digest).first(n));
    digest.resize(n);
    return digest;
}

Bytes StandardSecurityHandler::ComputeOwnerKey(std::span<const uint8_t> ownerPassword, int32_t revision,
                                               int32_t keyLength, bool standardRounds) {
    RequireRc4KeyLength(keyLength);
    const size_t n = static_cast<size_t>(keyLength);
    Bytes digest = Crypto::Md5(PadPassword(ownerPassword));
    // The standard hashes the whole previous digest each round.
    if (revision >= 3)
        for (int k = 0; k < 50; ++k)
            digest = Crypto::Md5(standardRounds ? std::span<const uint8_t>(digest)
                                                : std::span<const uint8_t>(digest).first(n));
    // With n = 16 both forms of the rounds hash the whole digest and give the same key, which is
    // why AuthenticateRc4 tries the second form just for shorter keys.
    digest.resize(n);
    return digest;
}

Bytes StandardSecurityHandler::ComputeOwnerValue(std::span<const uint8_t> ownerPassword,
                                                 std::span<const uint8_t> userPassword, int32_t revision,
                                                 int32_t keyLength) {
    // Without an owner password the user password takes its place.
    Bytes key = ComputeOwnerKey(ownerPassword.empty() ? userPassword : ownerPassword, revision, keyLength);
    // The owner value is the padded user password, encrypted under the owner key. That makes it
    // reversible: an owner password recovers the user password, from which the file key follows.
    return Rc4Rounds(key, PadPassword(userPassword), revision);
}

Bytes StandardSecurityHandler::ComputeUserValue(std::span<const uint8_t> fileKey, int32_t revision,
                                                std::span<const uint8_t> firstId) {
    // Revision 2 gives 32 bytes and later revisions 16, the size of the digest;
    // CheckUserPasswordBytes takes the length to compare from this result.
    if (revision < 3) return Rc4::Apply(fileKey, PasswordPadding());
    Crypto::Digest md5(Crypto::DigestKind::Md5);
    md5.Update(PasswordPadding());
    md5.Update(firstId);
    return Rc4Rounds(fileKey, md5.Final(), revision);
}

// ---- revisions 2 to 4: the checks ----

bool StandardSecurityHandler::AuthenticateRc4(const std::u16string& password, const std::optional<Bytes>& o,
                                              const std::optional<Bytes>& u, int64_t p, const Bytes& firstId) {
    if (!o || !u) return false;
    // The checks below read the members, so values passed by a caller must be stored first. When
    // Authenticate calls, the arguments are these same members and the assignments change nothing.
    O = o;
    U = u;
    P = p;
    FirstId = firstId;
    const std::vector<Bytes> candidates = Rc4PasswordCandidates(password);
    // Every candidate is tried as the user password before any is tried as the owner password. The
    // check that succeeds leaves its key in FileKey.
    for (const Bytes& bytes : candidates)
        if (CheckUserPasswordBytes(bytes)) return true;
    for (const Bytes& bytes : candidates) {
        std::optional<Bytes> user = RecoverUserPasswordBytes(bytes, true);
        // No value here comes from a short /O, an unusable key length or a low revision, never
        // from the password, so the other candidates would fare no better.
        if (!user) return false;
        // The recovered bytes are the padded password, 32 long, so PadPassword passes them through
        // unchanged. A wrong owner password yields garbage that fails this check.
        if (CheckUserPasswordBytes(*user)) return true;
        // Below 128 bits, several writers hash only the first KeyLength bytes
        // in the owner-key rounds; their owner passwords open the file too.
        if (Revision < 3 || KeyLength >= kMd5Size) continue;
        user = RecoverUserPasswordBytes(bytes, false);
        if (user && CheckUserPasswordBytes(*user)) return true;
    }
    return false;
}

bool StandardSecurityHandler::CheckUserPassword(const std::u16string& password) {
    for (const Bytes& bytes : Rc4PasswordCandidates(password))
        if (CheckUserPasswordBytes(bytes)) return true;
    return false;
}

bool StandardSecurityHandler::CheckUserPasswordBytes(std::span<const uint8_t> password) {
    // An RC4 key of no bytes, or longer than a digest, cannot be made.
    if (!O || !U || !UsableRc4KeyLength(KeyLength) || Revision < 2) return false;
    // Overwritten on each attempt, also a failing one, so FileKey means something just after a
    // check has returned true.
    FileKey = ComputeFileKey(PadPassword(password), *O, P, FirstId, Revision, KeyLength, EncryptMetadata);
    const Bytes expected = ComputeUserValue(FileKey, Revision, FirstId);
    // Compares 32 bytes for revision 2 and 16 for later ones; what follows the digest in a longer
    // /U is not looked at.
    return ByteOps::PrefixEqual(expected, *U, static_cast<int64_t>(expected.size()));
}

std::optional<Bytes> StandardSecurityHandler::RecoverUserPassword(const std::u16string& ownerPassword,
                                                                 bool standardRounds) {
    // Tries the PDFDocEncoding form alone; AuthenticateRc4 goes through the other encodings
    // itself.
    return RecoverUserPasswordBytes(PdfDocPasswordBytes(ownerPassword), standardRounds);
}

std::optional<Bytes> StandardSecurityHandler::RecoverUserPasswordBytes(std::span<const uint8_t> ownerPassword,
                                                                      bool standardRounds) {
    if (!O || O->size() < 32 || !UsableRc4KeyLength(KeyLength) || Revision < 2) return std::nullopt;
    Bytes key = ComputeOwnerKey(ownerPassword, Revision, KeyLength, standardRounds);
    Bytes x(O->begin(), O->begin() + 32);
    if (Revision == 2) return Rc4::Apply(key, x);
    // Takes back the passes of Rc4Rounds, last one first, ending with i = 0, which is the key
    // unchanged. Each pass XORs a key stream into the data, so repeating it with the same key
    // removes it.
    for (int i = 19; i >= 0; --i) x = Rc4::Apply(XorKey(key, i), x);
    return x;
}

Bytes StandardSecurityHandler::PdfDocPasswordBytes(const std::u16string& password) {
    const auto& table = PdfDocBytes();
    Bytes out;
    out.reserve(password.size());
    for (size_t i = 0; i < password.size(); ++i) {
        const char16_t c = password[i];
        // A surrogate pair is one character, one "?".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < password.size() && password[i + 1] >= 0xDC00 &&
            password[i + 1] <= 0xDFFF)
            ++i;
        // For a surrogate pair, c is still the first half, which has no byte in the table and so
        // becomes "?".
        const uint8_t b = table[c];
        // A table value of 0 means "no byte" except for the NUL character itself, hence the test
        // of c.
        out.push_back(b != 0 || c == 0 ? b : static_cast<uint8_t>('?'));
    }
    return out;
}

Bytes StandardSecurityHandler::ComputeObjectKey(int32_t number, int32_t generation, bool aes) const {
    return ComputeObjectKey(FileKey, KeyLength, number, generation, aes);
}

// ---- revisions 5 and 6 ----

bool StandardSecurityHandler::AuthenticateAes256(const std::u16string& password, const std::optional<Bytes>& o,
                                                 const std::optional<Bytes>& u, const std::optional<Bytes>& oe,
                                                 const std::optional<Bytes>& ue) {
    // /U holds a 32-byte hash and two 8-byte salts, 48 in all, and /UE the 32-byte encrypted key.
    // The lengths of /O and /OE are tested later, on the owner path, so a user password can open a
    // file where those are short.
    if (!o || !u || !oe || !ue || u->size() < 48 || ue->size() < 32) return false;
    // The password as given, then SASLprep'd as Algorithm 2.A asks (files of
    // writers that skip the preparation open with the first).
    const Bytes given = Aes256PasswordBytes(password);
    if (AuthenticateAes256Bytes(given, *o, *u, *oe, *ue)) return true;
    const Bytes prepared = PreparedAes256PasswordBytes(password);
    // The comparison avoids hashing the same bytes again; for an ASCII password without control
    // characters both forms are equal.
    return prepared != given && AuthenticateAes256Bytes(prepared, *o, *u, *oe, *ue);
}

bool StandardSecurityHandler::AuthenticateAes256Bytes(std::span<const uint8_t> pw, const Bytes& o, const Bytes& u,
                                                      const Bytes& oe, const Bytes& ue) {
    const std::span<const uint8_t> uSpan(u);
    Bytes intermediate;
    const Bytes* encryptedKey = nullptr;
    // Bytes 32 to 39 of /U salt the hash that proves the password, and bytes 40 to 47 salt the one
    // that unlocks the file key. The user password is tried first, and the owner path is taken
    // when it does not match.
    if (ByteOps::PrefixEqual(Hash(pw, uSpan.subspan(32, 8), std::nullopt), u, 32)) {
        intermediate = Hash(pw, uSpan.subspan(40, 8), std::nullopt);
        encryptedKey = &ue;
    } else {
        if (o.size() < 48 || oe.size() < 32) return false;
        const std::span<const uint8_t> oSpan(o);
        // Owner hashes also cover the first 48 bytes of /U, so /O is valid just together with the
        // /U it was made with.
        Bytes userKey(u.begin(), u.begin() + 48);
        if (!ByteOps::PrefixEqual(Hash(pw, oSpan.subspan(32, 8), userKey), o, 32)) return false;
        intermediate = Hash(pw, oSpan.subspan(40, 8), userKey);
        encryptedKey = &oe;
    }
    static const uint8_t kZeroIv[16] = {};
    // The file key is exactly two AES blocks without padding, so nothing may be stripped.
    // DecryptData later uses it directly for every object.
    FileKey = CipherFraming::AesCbcDecrypt(intermediate, kZeroIv, *encryptedKey, 0, 32, false);
    return FileKey.size() == 32;
}

Bytes StandardSecurityHandler::Aes256PasswordBytes(const std::u16string& password) {
    Bytes pw = Text::StringToBytes(Text::Utf8Encode(password));
    // The limit counts bytes, not characters: 64 two-byte characters make 128 bytes, and the last
    // one keeps just its first byte.
    if (pw.size() > 127) pw.resize(127);
    return pw;
}

std::optional<std::u16string> StandardSecurityHandler::SaslPrep(const std::u16string& password) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU caches the profile; it stays open for the process.
    static UStringPrepProfile* const profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    // If the profile did not open, every call ends here. The length limit keeps the buffer size
    // below, three times the length plus 16, within the int32_t that ICU takes.
    if (!profile || password.size() > INT32_MAX / 4) return std::nullopt;
    const auto* source = reinterpret_cast<const UChar*>(password.data());
    const auto length = static_cast<int32_t>(password.size());
    // Mapping can lengthen the text (a ligature becomes its letters).
    std::u16string out(password.size() * 3 + 16, u'\0');
    status = U_ZERO_ERROR;
    int32_t written = usprep_prepare(profile, source, length, reinterpret_cast<UChar*>(out.data()),
                                     static_cast<int32_t>(out.size()), USPREP_ALLOW_UNASSIGNED, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs, so the second call gets a buffer of that
        // size. The status must be cleared first, because ICU functions do nothing when handed a
        // failure.
        out.assign(static_cast<size_t>(written), u'\0');
        status = U_ZERO_ERROR;
        written = usprep_prepare(profile, source, length, reinterpret_cast<UChar*>(out.data()),
                                 static_cast<int32_t>(out.size()), USPREP_ALLOW_UNASSIGNED, nullptr, &status);
    }
    // Text the profile prohibits ends here as well; PreparedAes256PasswordBytes then falls back to
    // the password as given.
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(written));
    return out;
}

Bytes StandardSecurityHandler::PreparedAes256PasswordBytes(const std::u16string& password) {
    const std::optional<std::u16string> prepared = SaslPrep(password);
    return Aes256PasswordBytes(prepared ? *prepared : password);
}

Bytes StandardSecurityHandler::Hash(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                    const std::optional<Bytes>& extra) const {
    // Revision 6 uses the iterated hash; revision 5 is a single SHA-256 over the same inputs.
    if (Revision == 6) return Hash2B(password, salt, extra);
    return Sha256(password, salt, extra);
}

Bytes StandardSecurityHandler::Sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                      const std::optional<Bytes>& extra) {
    Crypto::Digest d(Crypto::DigestKind::Sha256);
    d.Update(password);
    d.Update(salt);
    if (extra) d.Update(std::span(*extra).first(std::min<size_t>(extra->size(), 48)));
    return d.Final();
}

Bytes StandardSecurityHandler::Hash2B(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                      const std::optional<Bytes>& userKey) {
    std::span<const uint8_t> udata;
    // The hash takes at most the first 48 bytes of /U. Without a user key the span stays empty and
    // adds nothing to the seed or to the rounds.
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
            // Sixty-four copies make the length a multiple of 16 for any input, so CBC needs no
            // padding. A 6-byte password with a 32-byte K and no user key gives 64 * 38 = 2432
            // bytes, or 152 blocks.
            for (int r = 0; r < 64; ++r) {
                k1.insert(k1.end(), password.begin(), password.end());
                k1.insert(k1.end(), k.begin(), k.end());
                k1.insert(k1.end(), udata.begin(), udata.end());
            }
            // K is 32, 48 or 64 bytes long, so the key and the vector can always be cut from its
            // first 32.
            std::span<const uint8_t> key = std::span(k).first(16);
            std::span<const uint8_t> iv = std::span(k).subspan(16, 16);
            if (!aes)
                aes = std::make_unique<Crypto::AesCipher>(Crypto::AesMode::Cbc, Crypto::AesDirection::Encrypt, key,
                                                          iv);
            else
                aes->Rekey(key, iv);
            // The password, K and user key are encrypted together; the result both picks the next
            // hash and is its input.
            Bytes e = aes->Update(k1);
            int sum = 0;
            // The first 16 bytes, read as one big number, choose the hash by their remainder
            // modulo 3. Since 256 leaves remainder 1, the sum of the bytes has the same remainder.
            for (int i = 0; i < 16; ++i) sum += e[i];
            static constexpr Crypto::DigestKind kKinds[3] = {Crypto::DigestKind::Sha256, Crypto::DigestKind::Sha384,
                                                             Crypto::DigestKind::Sha512};
            k = Crypto::HashOf(kKinds[sum % 3], e);
            // At least 64 rounds. Round 64 ends the loop if the last byte is at most 32, round 65
            // if it is at most 33, and by round 287 the limit is 255, which every byte meets. K is
            // updated before the test, so the last round counts.
            if (round >= 64 && e.back() <= round - 32) break;
        }
    } catch (const std::exception&) {
        // The hash ends with K as it stands.
    }
    // SHA-384 and SHA-512 leave 48 or 64 bytes; the callers compare or use 32.
    if (k.size() > 32) k.resize(32);
    return k;
}

}  // namespace Vorn::Pagewright::Engine
