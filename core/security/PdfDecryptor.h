#pragma once

// The standard security handler, read side: revisions 2 to 4 (RC4 and
// AES-128) and 5 and 6 (AES-256). Init reads the encryption dictionary and
// checks a password (user first, then the same text as owner password);
// TryDecrypt decrypts a whole loaded document in its object cache.
//
//   if (PdfDecryptor::TryDecrypt(doc, u"secret")) { ...doc is plain... }
//
// A password that opens nothing is never an error: the checks answer false
// and the document stays as it was. Passwords never reach a message.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/security/PdfEncryptionInfo.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class PdfDecryptor {
public:
    // The 32-byte password padding of the standard handler.
    static const Bytes& PasswordPadding();

    // --- password check (keys of the file) ---

    // Reads the dictionary's fields and checks the password; true when it
    // opens the file (FileKey is then set).
    bool Init(const std::shared_ptr<PdfDict>& encrypt, PdfDocument& document,
              const std::u16string& password);

    // The summary of the document's /Encrypt; only IsEncrypted for a
    // document that is not (or no longer) encrypted.
    static PdfEncryptionInfo GetEncryptionInfo(PdfDocument& document);

    // Whether the crypt filter `name` of the /CF dictionary `filters` (may
    // be null) is AES; identity is set for Identity and /CFM /None.
    static bool IsAesCryptFilter(PdfDocument& document, const std::shared_ptr<PdfDict>& filters,
                                 const std::string& name, bool& identity);

    // Revisions 2 to 4.
    bool AuthenticateRc4(const std::u16string& password, const std::optional<Bytes>& o,
                         const std::optional<Bytes>& u, int64_t p, const Bytes& firstId);
    bool CheckUserPassword(const std::u16string& password);
    // The padded user password recovered from /O with an owner password.
    // The 50 rounds of revision 3 and above hash the whole digest, or with
    // standardRounds false its first KeyLength bytes (as some writers do).
    std::optional<Bytes> RecoverUserPassword(const std::u16string& ownerPassword,
                                             bool standardRounds = true);

    // Revisions 5 and 6.
    bool AuthenticateAes256(const std::u16string& password, const std::optional<Bytes>& o,
                            const std::optional<Bytes>& u, const std::optional<Bytes>& oe,
                            const std::optional<Bytes>& ue);
    // ISO 32000-2 Algorithm 2.B; userKey (cut to 48 bytes) only for owner
    // hashes. The first 32 bytes of the final K.
    static Bytes Hash2B(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        const std::optional<Bytes>& userKey);
    // The revision-5 hash: SHA-256 of password, salt and the first 48 bytes
    // of extra when given.
    static Bytes Sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        const std::optional<Bytes>& extra);

    // --- primitives ---

    // RC4 over data (encrypts and decrypts). ArgumentException for an empty key.
    static Bytes Rc4(std::span<const uint8_t> key, std::span<const uint8_t> data);
    // AES-CBC without padding over data[start, start+count) rounded down to
    // whole blocks, AES-128 or AES-256 by the key's length; with strip the
    // padding is removed when it checks out. Empty for count < 1, for an
    // unusable key or vector, or when the cipher fails; never raises.
    static Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                               std::span<const uint8_t> data, int64_t start, int64_t count,
                               bool strip);
    // Removes a padding tail of p bytes of value p (1..16); anything else is
    // returned unchanged.
    static Bytes StripPadding(Bytes data);
    // The first 32 bytes, completed with the start of the padding.
    static Bytes PadPassword(std::span<const uint8_t> password);
    static Bytes ConcatBytes(std::initializer_list<std::span<const uint8_t>> parts);
    // Up to count bytes from start (clamped to the data).
    static Bytes SliceBytes(std::span<const uint8_t> data, int64_t start, int64_t count);
    // True only when both hold at least n bytes and their first n agree.
    static bool BytesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t n);

    // --- document decryption ---

    // True when the document is not encrypted, or when the password (empty
    // when none) opens it: then every object is decrypted in the object
    // cache and IsEncrypted is cleared. False when /Encrypt is not a
    // dictionary or no password opens it; the cross-reference map is then
    // as it was and the object cache is emptied, so the document is exactly
    // as loaded without a password.
    static bool TryDecrypt(PdfDocument& document, const std::optional<std::u16string>& password);

    // Decrypts every string and stream of the document in its object cache.
    void DecryptAll(PdfDocument& document);
    // Decrypts the strings of a dictionary, array or stream dictionary in
    // place, at any depth; signature /Contents stay as stored.
    void DecryptStrings(const PdfObjPtr& obj, int32_t number, int32_t generation);
    // A new literal string holding the decrypted bytes.
    std::shared_ptr<PdfStr> DecryptString(const PdfStr& str, int32_t number, int32_t generation);
    Bytes DecryptData(const Bytes& data, int32_t number, int32_t generation, bool isString);
    // ISO 32000-1 Algorithm 1 (with the sAlT suffix for AES).
    Bytes ComputeObjectKey(int32_t number, int32_t generation, bool aes) const;
    // The first 16 bytes are the vector; data shorter than 16 is unchanged.
    static Bytes AesDecrypt(std::span<const uint8_t> key, const Bytes& data);

    // The first element of the trailer's /ID when it is a direct string,
    // else empty.
    static Bytes GetFirstId(PdfDocument& document);

    Bytes FileKey;
    int32_t Version = 0;
    int32_t Revision = 0;
    int32_t KeyLength = 0;
    bool EncryptMetadata = true;
    bool StreamsUseAes = false;
    bool StringsUseAes = false;
    bool StreamsIdentity = false;
    bool StringsIdentity = false;

private:
    bool CheckUserPasswordBytes(std::span<const uint8_t> password);
    Bytes Hash(std::span<const uint8_t> password, std::span<const uint8_t> salt,
               const std::optional<Bytes>& extra) const;
    void DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation, int32_t metadataNumber);

    // Entries of the dictionary the checks use.
    std::optional<Bytes> o_;
    std::optional<Bytes> u_;
    int64_t p_ = 0;
    Bytes firstId_;
};

}  // namespace Vorn::Pagewright::Engine
