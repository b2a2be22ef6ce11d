// Decryption of a document's objects with the standard handler's file key,
// and the encryption summary.

#include "core/security/PdfDecryptor.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/CipherFraming.h"
#include "core/security/Rc4.h"
#include "core/support/ByteOps.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool HasName(const PdfDict& dict, const std::string& key, const char* value) { return dict.GetName(key) == value; }

// The fallback is a parameter so that callers choose a number no object has. A value that is not a
// reference, such as an encryption dictionary written directly in the trailer, gives that
// fallback.
int32_t RefNumber(const PdfObjPtr& obj, int32_t none) {
    auto ref = As<PdfRef>(obj);
    return ref ? ref->ObjectNumber : none;
}

}  // namespace

bool PdfDecryptor::IsSignatureDictionary(const PdfDict& dict) {
    return HasName(dict, "Type", "Sig") || (dict.ContainsKey("ByteRange") && dict.ContainsKey("Contents"));
}

PdfEncryptionInfo PdfDecryptor::GetEncryptionInfo(PdfDocument& document) {
    PdfEncryptionInfo info;
    info.IsEncrypted = document.IsEncrypted;
    if (!info.IsEncrypted || !document.Trailer()) return info;
    // A Resolve that throws is not caught here, unlike in TryDecrypt, so the error reaches the
    // caller of the summary.
    auto e = As<PdfDict>(document.Resolve(document.Trailer()->Get("Encrypt")));
    if (!e) return info;
    info.Version = IntEntry(*e, "V", 0);
    info.Revision = IntEntry(*e, "R", 0);
    // Counted in bits, whereas StandardSecurityHandler::KeyLength counts bytes: a /V 2 file with
    // /Length 128 shows 128 here and 16 there.
    info.KeyLengthBits = IntEntry(*e, "Length", info.Version == 1 ? 40 : 128);
    info.PermissionFlags = IntEntry(*e, "P", 0);
    return info;
}

// ---- document decryption ----

bool PdfDecryptor::TryDecrypt(PdfDocument& document, const std::optional<std::u16string>& password) {
    if (!document.IsEncrypted) return true;
    // Copied before the first Resolve, so that restore can put the map back as loaded whatever the
    // checks change in it.
    const PdfDocument::XrefMap loadedXref = document.Xref();
    // Returns false so that each failing exit is one statement. The caches go too, since the
    // checks may have left objects in them that were parsed from encrypted data.
    auto restore = [&]() {
        document.xref_ = loadedXref;
        document.ClearObjectCache();
        document.ClearObjectStreamCache();
        return false;
    };
    if (!document.Trailer()) return restore();
    std::shared_ptr<PdfDict> encrypt;
    try {
        encrypt = As<PdfDict>(document.Resolve(document.Trailer()->Get("Encrypt")));
    } catch (const std::exception&) {
        encrypt = nullptr;
    }
    if (!encrypt) return restore();
    PdfDecryptor decryptor;
    bool opened = false;
    try {
        // No password is tried as the empty one, which opens a file whose user password is empty.
        opened = decryptor.Init(encrypt, document, password.value_or(std::u16string()));
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) return restore();
    decryptor.Install(document);
    return true;
}

void PdfDecryptor::Install(PdfDocument& document) {
    // Must be read before the copy of *this below, as must the metadata number: the document keeps
    // the copy, and later changes to this object do not reach it. An encryption dictionary written
    // directly in the trailer has no number, and then no object is exempted by number.
    encryptNumber_ = document.Trailer() ? RefNumber(document.Trailer()->Get("Encrypt"), kNoNumber) : kNoNumber;
    // The catalog as stored: one kept in an (encrypted) object stream does
    // not resolve, and then only /Type and /Subtype name metadata streams.
    metadataNumber_ = kNoNumber;
    if (!EncryptMetadata) {
        try {
            if (auto catalog = document.GetCatalog()) metadataNumber_ = RefNumber(catalog->Get("Metadata"), kNoNumber);
        } catch (const std::exception&) {
            metadataNumber_ = kNoNumber;
        }
    }
    // Whatever the checks resolved was parsed without decryption.
    document.ClearObjectCache();
    document.ClearObjectStreamCache();
    document.SetDecryptor(std::make_shared<PdfDecryptor>(*this));
    // From here on GetEncryptionInfo returns early with zeros, so a caller that wants /V, /R or /P
    // must ask before installing.
    document.IsEncrypted = false;
}

void PdfDecryptor::DecryptAll(PdfDocument& document) {
    Install(document);
    // The numbers are collected first, so the walk does not depend on the map staying unchanged
    // while objects are resolved.
    std::vector<std::pair<int32_t, int32_t>> objects;
    objects.reserve(document.Xref().size());
    for (const auto& [number, entry] : document.Xref())
        if (entry.InUse && number != 0) objects.emplace_back(number, entry.Generation);
    // The result is dropped: the call is made because parsing an object runs the installed
    // decryptor on it. An exception ends the loop with the decryptor already installed, so the
    // remaining objects are decrypted when they are next resolved.
    for (const auto& [number, generation] : objects) document.ResolveObject(number, generation);
}

void PdfDecryptor::DecryptObject(const PdfObjPtr& obj, int32_t number, int32_t generation) {
    // The strings of the encryption dictionary are inputs of the key computation and are stored
    // plain; running the cipher over them would garble them.
    if (!obj || number == 0 || number == encryptNumber_) return;
    if (auto stream = As<PdfStream>(obj)) {
        if (!stream->Dict) return;
        const PdfDict& dict = *stream->Dict;
        // Cross-reference streams are never encrypted.
        if (HasName(dict, "Type", "XRef")) return;
        // Two ways to recognise metadata: by the catalog's reference, or by the stream's own names
        // when metadataNumber_ is still kNoNumber. Just the data is exempt; the strings of the
        // stream dictionary are still decrypted below.
        bool keepData = !EncryptMetadata && (number == metadataNumber_ || (HasName(dict, "Type", "Metadata") &&
                                                                            HasName(dict, "Subtype", "XML")));
        if (!keepData) {
            try {
                stream->Data = DecryptData(stream->Data, number, generation, false);
            } catch (const std::exception&) {
                // The data stays as stored.
            }
        }
    }
    // Separate from the attempt on the data, so a stream whose data fails still gets its strings
    // decrypted.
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
            // Decided afresh for each nested dictionary, so a signature inside a field keeps its
            // /Contents while the strings of the field itself are decrypted.
            const bool signature = IsSignatureDictionary(dict);
            // The walk runs over a copy because Set changes the dictionary being read.
            std::vector<std::pair<std::string, PdfObjPtr>> snapshot;
            snapshot.reserve(dict.Entries.size());
            for (const auto& [key, value] : dict.Entries) snapshot.emplace_back(key, value);
            for (const auto& [key, value] : snapshot) {
                if (auto str = As<PdfStr>(value)) {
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
            // The stream's data is not touched here; DecryptObject has dealt with it by now.
            DecryptStrings(static_cast<PdfStream&>(*obj).Dict, number, generation);
            break;
        // References end the descent. Their target is decrypted when it is parsed under its own
        // number, which the object key depends on; following them would apply the wrong key and
        // could loop.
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
    // Tested before the version, because version 5 files can name the Identity filter as well.
    if (isString ? StringsIdentity : StreamsIdentity) return data;
    // Version 5 uses the 32-byte file key for every object, so number and generation play no part;
    // earlier versions derive a key per object.
    if (Version == 5) return CipherFraming::AesDecrypt(FileKey, data);
    bool aes = isString ? StringsUseAes : StreamsUseAes;
    Bytes key = ComputeObjectKey(number, generation, aes);
    return aes ? CipherFraming::AesDecrypt(key, data) : Rc4::Apply(key, data);
}

// ---- primitives ----

Bytes PdfDecryptor::Rc4(std::span<const uint8_t> key, std::span<const uint8_t> data) { return Rc4::Apply(key, data); }

Bytes PdfDecryptor::AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                  std::span<const uint8_t> data, int64_t start, int64_t count, bool strip) {
    return CipherFraming::AesCbcDecrypt(key, iv, data, start, count, strip);
}

Bytes PdfDecryptor::StripPadding(Bytes data) { return CipherFraming::StripPadding(std::move(data)); }

Bytes PdfDecryptor::AesDecrypt(std::span<const uint8_t> key, const Bytes& data) {
    return CipherFraming::AesDecrypt(key, data);
}

Bytes PdfDecryptor::ConcatBytes(std::initializer_list<std::span<const uint8_t>> parts) {
    return ByteOps::Concat(parts);
}

Bytes PdfDecryptor::SliceBytes(std::span<const uint8_t> data, int64_t start, int64_t count) {
    return ByteOps::Slice(data, start, count);
}

bool PdfDecryptor::BytesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t n) {
    return ByteOps::PrefixEqual(a, b, n);
}

}  // namespace Vorn::Pagewright::Engine
