#pragma once

// Turns an unencrypted PDF file into a new file protected by the standard
// security handler with AES-256 (/V 5, /R 6, crypt filter AESV3). A random
// 32-byte file key encrypts every string and stream of the loaded document
// in memory (the key does not depend on object numbers, so this happens
// before the copy renumbers them); the pages and the catalog are then
// written into a new file whose object 1 is the encryption dictionary.
// Random bytes come from Crypto::RandomBytes; the password hashes are the
// security handler's (Algorithm 2.B).
//
//   Bytes file = DocumentEncryptor::Encrypt(bytes, u"user", u"owner", -1540);

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class DocumentEncryptor {
public:
    // The new file. A null user password counts as empty; a null owner
    // password, or an empty one with a non-empty user password, is the user
    // password. InvalidOperationException "PDF is already encrypted." for an
    // encrypted input; the loader's errors propagate. `warnings`, when given,
    // receives what could not be copied (see LostObjectsWarning). With an
    // output path, the file is written there and nothing returned.
    static Bytes Encrypt(Bytes bytes, const std::optional<std::u16string>& userPassword,
                         const std::optional<std::u16string>& ownerPassword, int32_t permissions,
                         std::vector<std::u16string>* warnings = nullptr,
                         const std::optional<std::string>& outputPath = std::nullopt);

    // The encryption dictionary's entries computed from the passwords.
    struct SecurityValues {
        Bytes FileKey;
        Bytes U, UE, O, OE, Perms;
    };
    // Draws the file key and the four salts (in that order), then computes
    // /U, /UE, /O, /OE (ISO 32000-2 Algorithms 8 and 9) and /Perms
    // (Algorithm 10, with four random filler bytes).
    static SecurityValues ComputeSecurityValues(const std::u16string& userPassword,
                                                const std::u16string& ownerPassword, int32_t permissions);
    // The encryption dictionary, its byte strings in upper-case hex.
    static std::shared_ptr<PdfDict> BuildEncryptionDictionary(const SecurityValues& values, int32_t permissions);

    // Encrypts, in the document's object cache, the strings and stream data
    // of every in-use object but object and cross-reference streams, and the
    // strings of a direct trailer /Info. A dictionary, array or stream met
    // again (one instance cached under two numbers) is not encrypted again.
    static void EncryptObjects(PdfDocument& document, std::span<const uint8_t> fileKey);
    // Replaces every string inside obj (references not followed) by a hex
    // string of its encrypted bytes; containers in `done` are skipped and
    // the ones walked are added.
    static void EncryptStrings(const PdfObjPtr& obj, std::span<const uint8_t> fileKey,
                               std::unordered_set<const PdfObj*>& done);
    // A fresh 16-byte vector followed by the AES-256-CBC ciphertext of the
    // data with its padding (1 to 16 bytes of the padding length).
    static Bytes EncryptData(std::span<const uint8_t> fileKey, std::span<const uint8_t> data);
    // The new file: object 1 the encryption dictionary, 2 the catalog, 3 the
    // page tree, the pages and what they reach; a direct /Info written as an
    // object of its own; /ID the same 16 random bytes twice.
    static Bytes WriteEncryptedFile(PdfDocument& document, const std::shared_ptr<PdfDict>& encryptDict,
                                    std::vector<std::u16string>* warnings = nullptr,
                                    const std::optional<std::string>& outputPath = std::nullopt);
    // Two upper-case hexadecimal digits per byte.
    static std::string ToHex(std::span<const uint8_t> bytes);
};

}  // namespace Vorn::Pagewright::Engine
