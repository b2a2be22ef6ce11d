#pragma once

// Decryption of a document protected by the standard security handler. The
// keys and password checks are the handler's (StandardSecurityHandler); this
// class applies the file key to objects. TryDecrypt checks a password and,
// when it opens the file, installs the decryptor on the document, which then
// decrypts each object as it is first parsed (see ObjectDecryptor).
//
//   if (PdfDecryptor::TryDecrypt(doc, u"secret")) { ...doc reads as plain... }
//
// Loading with a password goes through LoadWithPassword (EntryDocument.h).
// A password that opens nothing is never an error: the checks answer false
// and the document stays as it was. Passwords never reach a message.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/document/ObjectDecryptor.h"
#include "core/objects/PdfObjects.h"
#include "core/security/PdfEncryptionInfo.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class PdfDecryptor : public StandardSecurityHandler, public ObjectDecryptor {
public:
    // The summary of the document's /Encrypt; only IsEncrypted for a
    // document that is not (or no longer) encrypted.
    static PdfEncryptionInfo GetEncryptionInfo(PdfDocument& document);

    // --- document decryption ---

    // True when the document is not encrypted, or when the password (empty
    // when none) opens it: then a decryptor is installed on the document
    // (its object cache emptied first) and IsEncrypted is cleared. False
    // when /Encrypt is not a dictionary or no password opens it; the
    // cross-reference map is then as it was and the object cache is emptied,
    // so the document is exactly as loaded without a password.
    static bool TryDecrypt(PdfDocument& document, const std::optional<std::u16string>& password);

    // After a password check that succeeded: empties the document's caches,
    // makes this the document's decryptor and clears IsEncrypted. The
    // encryption dictionary's number and (with /EncryptMetadata false) the
    // catalog's /Metadata number are read first, from the stored objects.
    void Install(PdfDocument& document);
    // Install, then resolve every object in use, so that all are decrypted
    // in the object cache at once.
    void DecryptAll(PdfDocument& document);

    // ObjectDecryptor: object 0, the encryption dictionary and
    // cross-reference streams stay as stored; with /EncryptMetadata false so
    // does the data of the metadata stream and of /Type /Metadata /Subtype
    // /XML streams. A stream's data that fails to decrypt stays as stored.
    void DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation) override;

    // A dictionary whose /Contents string is never encrypted: /Type /Sig,
    // or /ByteRange with /Contents (an untyped signature, a /DocTimeStamp,
    // the /V of a signature field). The encryptor leaves the same strings.
    static bool IsSignatureDictionary(const PdfDict& dict);

    // Decrypts the strings of a dictionary, array or stream dictionary in
    // place, at any depth; signature /Contents stay as stored.
    void DecryptStrings(const PdfObjPtr& obj, int32_t number, int32_t generation);
    // A new literal string holding the decrypted bytes.
    std::shared_ptr<PdfStr> DecryptString(const PdfStr& str, int32_t number, int32_t generation);
    Bytes DecryptData(const Bytes& data, int32_t number, int32_t generation, bool isString);

    // --- primitives, kept here by name (see CipherFraming, ByteOps, Rc4) ---

    // RC4 over data (encrypts and decrypts). ArgumentException for an empty key.
    static Bytes Rc4(std::span<const uint8_t> key, std::span<const uint8_t> data);
    static Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                               std::span<const uint8_t> data, int64_t start, int64_t count, bool strip);
    static Bytes StripPadding(Bytes data);
    // The first 16 bytes are the vector; data shorter than 16 is unchanged.
    static Bytes AesDecrypt(std::span<const uint8_t> key, const Bytes& data);
    static Bytes ConcatBytes(std::initializer_list<std::span<const uint8_t>> parts);
    static Bytes SliceBytes(std::span<const uint8_t> data, int64_t start, int64_t count);
    static bool BytesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t n);

private:
    static constexpr int32_t kNoNumber = -1;
    // Objects that are never decrypted, and the metadata stream whose data
    // stays as stored with /EncryptMetadata false.
    int32_t encryptNumber_ = kNoNumber;
    int32_t metadataNumber_ = kNoNumber;
};

}  // namespace Vorn::Pagewright::Engine
