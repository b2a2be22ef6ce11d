// Decryption of a whole loaded document in its object cache.

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/Crypto.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr uint8_t kAesSalt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"
constexpr int32_t kNoNumber = -1;

bool HasName(const PdfDict& dict, const std::string& key, const char* value) {
    return dict.GetName(key) == value;
}

bool IsSignatureDict(const PdfDict& dict) {
    return HasName(dict, "Type", "Sig") || (dict.ContainsKey("ByteRange") && dict.ContainsKey("Contents"));
}

// Gives kNoNumber for anything but a reference. As -1 it equals no object number in the walk, so
// the comparisons in DecryptAll and DecryptObject need no separate test.
int32_t RefNumber(const PdfObjPtr& obj) {
    auto ref = As<PdfRef>(obj);
    return ref ? ref->ObjectNumber : kNoNumber;
}

}  // namespace

bool PdfDecryptor::TryDecrypt(PdfDocument& document, const std::optional<std::u16string>& password) {
    if (!document.IsEncrypted) return true;
    // Taken before the first Resolve; restore puts it back if the password fails, undoing whatever
    // the checks changed in the map.
    const PdfDocument::XrefMap loadedXref = document.Xref;
    // Every failing exit goes through here, so a refused password leaves neither a changed map nor
    // objects parsed during the checks. The constant false lets callers write it as their return
    // value.
    auto restore = [&]() {
        document.Xref = loadedXref;
        document.ObjectCache.Clear();
        document.ClearObjectStreamCache();
        return false;
    };
    if (!document.Trailer) return restore();
    std::shared_ptr<PdfDict> encrypt;
    try {
        encrypt = As<PdfDict>(document.Resolve(document.Trailer->Get("Encrypt")));
    } catch (const std::exception&) {
        // A dictionary that cannot be read is handled like a missing one: the answer is false, not
        // an error.
        encrypt = nullptr;
    }
    if (!encrypt) return restore();
    PdfDecryptor decryptor;
    bool opened = false;
    try {
        opened = decryptor.Init(encrypt, document, password.value_or(std::u16string()));
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) return restore();
    // All objects are decrypted in the cache before the flag is cleared, since nothing decrypts
    // them later on this path. Init must have succeeded first, as it sets FileKey and the cipher
    // choices used below.
    decryptor.DecryptAll(document);
    document.IsEncrypted = false;
    return true;
}

// Works in two passes because object streams are themselves encrypted streams. The first pass
// decrypts what is stored directly, object streams included; the second can then parse the objects
// inside them from plain data.
void PdfDecryptor::DecryptAll(PdfDocument& document) {
    const int32_t encryptNumber = document.Trailer ? RefNumber(document.Trailer->Get("Encrypt")) : kNoNumber;

    // Entries in map order; resolving must not disturb the walk.
    std::vector<std::pair<int32_t, PdfCrossRefEntry>> entries;
    entries.reserve(document.Xref.size());
    for (const auto& [number, entry] : document.Xref) entries.emplace_back(number, entry);
    auto isCompressed = [](const PdfCrossRefEntry& e) { return e.ObjStmNumber != 0; };

    int32_t metadataNumber = kNoNumber;
    if (!EncryptMetadata) {
        try {
            if (auto catalog = document.GetCatalog()) metadataNumber = RefNumber(catalog->Get("Metadata"));
        } catch (const std::exception&) {
            metadataNumber = kNoNumber;
        }
    }

    // Objects read out of still encrypted object streams (the catalog above,
    // or an indirect /Length met in the first pass) are garbage: forget them
    // before the second pass parses them again from decrypted data.
    auto forgetCompressed = [&]() {
        // Directly stored objects stay cached, because the passes change the cached instances in
        // place; dropping them after the first pass would lose the decrypted copies.
        for (const auto& [number, entry] : entries)
            if (entry.InUse && isCompressed(entry)) document.ObjectCache.Remove(number);
        document.ClearObjectStreamCache();
    };
    // Clears what the password checks and the catalog lookup may have left behind.
    forgetCompressed();

    // First pass: every object stored directly in the file. The loader may
    // cache one instance under two numbers; each is decrypted once.
    std::unordered_set<const PdfObj*> done;
    for (const auto& [number, entry] : entries) {
        if (!entry.InUse || number == 0 || entry.ObjStmNumber > 0 || number == encryptNumber) continue;
        PdfObjPtr obj;
        try {
            obj = document.ResolveObject(number, entry.Generation);
        } catch (const std::exception&) {
            // One unreadable object does not stop the others from being decrypted.
            continue;
        }
        // Keyed by address, not by number. With one instance under numbers 5 and 9, whichever
        // comes first in the walk supplies the key and the other is skipped; a second run of the
        // cipher would garble plain bytes again.
        if (!obj || !done.insert(obj.get()).second) continue;
        DecryptObject(obj, number, entry.Generation, metadataNumber);
    }

    forgetCompressed();

    // Second pass: objects of object streams, parsed from the decrypted
    // stream data; their strings are plain already.
    for (const auto& [number, entry] : entries) {
        if (!entry.InUse || number == 0 || number == encryptNumber || !isCompressed(entry)) continue;
        try {
            // Called for its effect on the cache; the result is not needed, as no cipher is
            // applied to these objects on their own.
            document.ResolveObject(number, entry.Generation);
        } catch (const std::exception&) {
            // An object that does not resolve is skipped.
        }
    }
}

// Does not test the number itself: DecryptAll has already left out object 0 and the encryption
// dictionary. The object is changed in place, so whoever holds the same instance sees the plain
// content.
void PdfDecryptor::DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation,
                                 int32_t metadataNumber) {
    if (auto stream = As<PdfStream>(obj)) {
        const PdfDict& dict = *stream->Dict;
        // Cross-reference streams are never encrypted.
        if (HasName(dict, "Type", "XRef")) return;
        // Exempts the data alone; the strings in the stream dictionary are still decrypted. When
        // the catalog gave no number, the two names are what is left to go by.
        bool keepData = !EncryptMetadata &&
                        (number == metadataNumber ||
                         (HasName(dict, "Type", "Metadata") && HasName(dict, "Subtype", "XML")));
        if (!keepData) {
            try {
                stream->Data = DecryptData(stream->Data, number, generation, false);
            } catch (const std::exception&) {
                // The data stays as stored.
            }
        }
    }
    // A separate attempt, so that data which fails to decrypt does not keep the strings encrypted.
    try {
        DecryptStrings(obj, number, generation);
    } catch (const std::exception&) {
        // Strings decrypted so far stay decrypted.
    }
}

void PdfDecryptor::DecryptStrings(const PdfObjPtr& obj, int32_t number, int32_t generation) {
    if (!obj) return;
    switch (obj->Kind()) {
        case PdfKind::Dict: {
            auto& dict = static_cast<PdfDict&>(*obj);
            const bool signature = IsSignatureDict(dict);
            // Set changes the dictionary, so the walk runs over a copy of its entries.
            std::vector<std::pair<std::string, PdfObjPtr>> snapshot;
            snapshot.reserve(dict.Entries.size());
            for (const auto& [key, value] : dict.Entries) snapshot.emplace_back(key, value);
            for (const auto& [key, value] : snapshot) {
                if (auto str = As<PdfStr>(value)) {
                    // Skips a /Contents that is a string; one of another kind would still be
                    // descended into.
                    if (signature && key == "Contents") continue;
                    dict.Set(key, DecryptString(*str, number, generation));
                } else {
                    DecryptStrings(value, number, generation);
                }
            }
            break;
        }
        case PdfKind::Array: {
            auto& array = static_cast<PdfArray&>(*obj);
            for (auto& item : array.Items) {
                if (auto str = As<PdfStr>(item))
                    item = DecryptString(*str, number, generation);
                else
                    DecryptStrings(item, number, generation);
            }
            break;
        }
        case PdfKind::Stream:
            DecryptStrings(static_cast<PdfStream&>(*obj).Dict, number, generation);
            break;
        // Numbers, names and references need nothing. A referenced object gets its turn in
        // DecryptAll under its own number.
        default:
            break;
    }
}

std::shared_ptr<PdfStr> PdfDecryptor::DecryptString(const PdfStr& str, int32_t number, int32_t generation) {
    Bytes plain = DecryptData(str.GetBytes(), number, generation, true);
    return MakeObj<PdfStr>(Text::BytesToString(plain), false);
}

Bytes PdfDecryptor::DecryptData(const Bytes& data, int32_t number, int32_t generation, bool isString) {
    if (data.empty()) return data;
    // Comes before the version test, so Identity also holds for version 5.
    if (isString ? StringsIdentity : StreamsIdentity) return data;
    // Version 5 has one key for the whole file; the earlier versions mix the object's number and
    // generation into it.
    if (Version == 5) return AesDecrypt(FileKey, data);
    bool aes = isString ? StringsUseAes : StreamsUseAes;
    Bytes key = ComputeObjectKey(number, generation, aes);
    return aes ? AesDecrypt(key, data) : Rc4(key, data);
}

Bytes PdfDecryptor::ComputeObjectKey(int32_t number, int32_t generation, bool aes) const {
    const uint32_t n = static_cast<uint32_t>(number);
    const uint32_t g = static_cast<uint32_t>(generation);
    // Low bytes first, three of the number and two of the generation: object 300, generation 0
    // gives 2C 01 00 00 00.
    const uint8_t suffix[5] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(g),
                               static_cast<uint8_t>(g >> 8)};
    Crypto::Digest md5(Crypto::DigestKind::Md5);
    md5.Update(FileKey);
    md5.Update(suffix);
    // The salt gives an object a different key for AES than for RC4.
    if (aes) md5.Update(kAesSalt);
    Bytes digest = md5.Final();
    // Five bytes longer than the file key, capped at the digest's 16: a KeyLength of 5 gives 10,
    // and 16 gives 21, cut to 16.
    size_t size = std::min<size_t>(static_cast<size_t>(std::max(KeyLength, 0)) + 5, 16);
    digest.resize(size);
    return digest;
}

Bytes PdfDecryptor::AesDecrypt(std::span<const uint8_t> key, const Bytes& data) {
    if (data.size() < 16) return data;
    std::span<const uint8_t> all(data);
    // The vector is cut off the front: 48 bytes of data are a 16-byte vector and 32 bytes of
    // cipher text. The final true asks for the padding to be stripped.
    return AesCbcDecrypt(key, all.first(16), all, 16, static_cast<int64_t>(data.size()) - 16, true);
}

}  // namespace Vorn::Pagewright::Engine
