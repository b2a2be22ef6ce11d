#include "operations/encrypt/DocumentEncryptor.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/objects/PdfStream.h"
#include "core/security/Crypto.h"
#include "core/security/PdfDecryptor.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/write/PdfDocumentWriter.h"
#include "operations/encrypt/RebuiltDocument.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t kAesBlock = 16;
constexpr size_t kFileKeySize = 32;
constexpr size_t kSaltSize = 8;
constexpr size_t kIdSize = 16;

std::shared_ptr<PdfStr> HexString(std::span<const uint8_t> bytes) {
    return MakeObj<PdfStr>(DocumentEncryptor::ToHex(bytes), true);
}

Bytes Concat(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> c) {
    Bytes out;
    out.reserve(a.size() + b.size() + c.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// AES-256-CBC under a zero vector, no padding: the file key wrapped for /UE
// and /OE.
Bytes WrapFileKey(std::span<const uint8_t> intermediateKey, std::span<const uint8_t> fileKey) {
    static const uint8_t kZeroIv[kAesBlock] = {};
    return Crypto::AesCbcEncrypt(intermediateKey, kZeroIv, fileKey);
}

std::shared_ptr<PdfStr> EncryptedString(const PdfStr& str, std::span<const uint8_t> fileKey) {
    const Bytes plain = str.GetBytes();
    return HexString(DocumentEncryptor::EncryptData(fileKey, plain));
}

bool IsObjectOrXrefStream(const PdfStream& stream) {
    if (!stream.Dict) return false;
    std::optional<std::string> type = stream.Dict->GetName("Type");
    return type && (*type == "ObjStm" || *type == "XRef");
}

}  // namespace

Bytes DocumentEncryptor::Encrypt(Bytes bytes, const std::optional<std::u16string>& userPassword,
                                 const std::optional<std::u16string>& ownerPassword, int32_t permissions,
                                 std::vector<std::u16string>* warnings, const std::optional<std::string>& outputPath) {
    PdfDocument document(std::move(bytes));
    document.Load();
    if (document.IsEncrypted) throw InvalidOperationException("PDF is already encrypted.");

    const std::u16string user = userPassword.value_or(std::u16string());
    // An empty owner password would open the file with every right and no
    // password at all; the user password stands in for it.
    const std::u16string owner = ownerPassword && !ownerPassword->empty() ? *ownerPassword : user;

    const SecurityValues values = ComputeSecurityValues(user, owner, permissions);
    EncryptObjects(document, values.FileKey);
    return WriteEncryptedFile(document, BuildEncryptionDictionary(values, permissions), warnings, outputPath);
}

DocumentEncryptor::SecurityValues DocumentEncryptor::ComputeSecurityValues(const std::u16string& userPassword,
                                                                           const std::u16string& ownerPassword,
                                                                           int32_t permissions) {
    using Handler = StandardSecurityHandler;
    SecurityValues v;
    v.FileKey = Crypto::RandomBytes(kFileKeySize);
    // SASLprep'd, as ISO 32000-2 Algorithm 2.A asks of every reader.
    const Bytes userBytes = Handler::PreparedAes256PasswordBytes(userPassword);
    const Bytes ownerBytes = Handler::PreparedAes256PasswordBytes(ownerPassword);
    const Bytes userValidationSalt = Crypto::RandomBytes(kSaltSize);
    const Bytes userKeySalt = Crypto::RandomBytes(kSaltSize);
    const Bytes ownerValidationSalt = Crypto::RandomBytes(kSaltSize);
    const Bytes ownerKeySalt = Crypto::RandomBytes(kSaltSize);

    v.U = Concat(Handler::Hash2B(userBytes, userValidationSalt, std::nullopt), userValidationSalt, userKeySalt);
    v.UE = WrapFileKey(Handler::Hash2B(userBytes, userKeySalt, std::nullopt), v.FileKey);
    v.O = Concat(Handler::Hash2B(ownerBytes, ownerValidationSalt, v.U), ownerValidationSalt, ownerKeySalt);
    v.OE = WrapFileKey(Handler::Hash2B(ownerBytes, ownerKeySalt, v.U), v.FileKey);

    const uint32_t p = static_cast<uint32_t>(permissions);
    Bytes perms{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                static_cast<uint8_t>(p >> 24), 0xFF, 0xFF, 0xFF, 0xFF, 'T', 'a', 'd', 'b'};
    const Bytes filler = Crypto::RandomBytes(4);
    perms.insert(perms.end(), filler.begin(), filler.end());
    v.Perms = Crypto::AesEcbEncrypt(v.FileKey, perms);
    return v;
}

std::shared_ptr<PdfDict> DocumentEncryptor::BuildEncryptionDictionary(const SecurityValues& values,
                                                                     int32_t permissions) {
    auto filter = MakeObj<PdfDict>();
    filter->Set("Type", MakeObj<PdfName>("CryptFilter"));
    filter->Set("CFM", MakeObj<PdfName>("AESV3"));
    filter->Set("Length", MakeObj<PdfInt>(32));
    filter->Set("AuthEvent", MakeObj<PdfName>("DocOpen"));
    auto filters = MakeObj<PdfDict>();
    filters->Set("StdCF", filter);

    auto dict = MakeObj<PdfDict>();
    dict->Set("Filter", MakeObj<PdfName>("Standard"));
    dict->Set("V", MakeObj<PdfInt>(5));
    dict->Set("R", MakeObj<PdfInt>(6));
    dict->Set("Length", MakeObj<PdfInt>(256));
    dict->Set("O", HexString(values.O));
    dict->Set("U", HexString(values.U));
    dict->Set("OE", HexString(values.OE));
    dict->Set("UE", HexString(values.UE));
    dict->Set("P", MakeObj<PdfInt>(permissions));
    dict->Set("Perms", HexString(values.Perms));
    dict->Set("EncryptMetadata", MakeObj<PdfBool>(true));
    dict->Set("CF", filters);
    dict->Set("StmF", MakeObj<PdfName>("StdCF"));
    dict->Set("StrF", MakeObj<PdfName>("StdCF"));
    return dict;
}

void DocumentEncryptor::EncryptObjects(PdfDocument& document, std::span<const uint8_t> fileKey) {
    // The numbers first: resolving adds to the cache, never to the map.
    std::vector<std::pair<int32_t, int32_t>> numbers;
    for (const auto& [number, entry] : document.Xref())
        if (entry.InUse && number != 0) numbers.emplace_back(number, entry.Generation);

    std::unordered_set<const PdfObj*> done;
    for (const auto& [number, generation] : numbers) {
        PdfObjPtr obj;
        try {
            obj = document.ResolveObject(number, generation);
        } catch (const std::exception&) {
            continue;
        }
        if (!obj || done.count(obj.get())) continue;
        if (auto stream = As<PdfStream>(obj)) {
            if (IsObjectOrXrefStream(*stream)) continue;
            done.insert(stream.get());
            if (!stream->Data.empty()) stream->Data = EncryptData(fileKey, stream->Data);
            EncryptStrings(stream->Dict, fileKey, done);
            continue;
        }
        EncryptStrings(obj, fileKey, done);
    }

    // A direct /Info is written as an object of its own (WriteEncryptedFile);
    // its strings are encrypted like those of any other object.
    if (document.Trailer()) {
        PdfObjPtr info = document.Trailer()->Get("Info");
        if (Is<PdfDict>(info)) EncryptStrings(info, fileKey, done);
    }
}

void DocumentEncryptor::EncryptStrings(const PdfObjPtr& obj, std::span<const uint8_t> fileKey,
                                       std::unordered_set<const PdfObj*>& done) {
    if (!obj) return;
    // An explicit stack: direct nesting is bounded by the parser, but the
    // walk need not rely on it.
    std::vector<PdfObjPtr> stack{obj};
    while (!stack.empty()) {
        PdfObjPtr current = std::move(stack.back());
        stack.pop_back();
        if (auto stream = As<PdfStream>(current)) {
            if (stream->Dict) stack.push_back(stream->Dict);
            continue;
        }
        if (!Is<PdfDict>(current) && !Is<PdfArray>(current)) continue;
        if (!done.insert(current.get()).second) continue;
        if (auto dict = As<PdfDict>(current)) {
            // A signature's /Contents is stored as it is in an encrypted file.
            const bool signature = PdfDecryptor::IsSignatureDictionary(*dict);
            std::vector<std::string> keys;
            keys.reserve(dict->Entries.size());
            for (const auto& [key, value] : dict->Entries) keys.push_back(key);
            for (const std::string& key : keys) {
                PdfObjPtr value = dict->Get(key);
                if (auto str = As<PdfStr>(value)) {
                    if (!(signature && key == "Contents")) dict->Set(key, EncryptedString(*str, fileKey));
                } else if (value) {
                    stack.push_back(std::move(value));
                }
            }
        } else if (auto array = As<PdfArray>(current)) {
            for (PdfObjPtr& item : array->Items) {
                if (auto str = As<PdfStr>(item))
                    item = EncryptedString(*str, fileKey);
                else
                    stack.push_back(item);
            }
        }
    }
}

Bytes DocumentEncryptor::EncryptData(std::span<const uint8_t> fileKey, std::span<const uint8_t> data) {
    Bytes out = Crypto::RandomBytes(kAesBlock);
    const size_t whole = data.size() / kAesBlock * kAesBlock;
    const size_t padding = kAesBlock - data.size() % kAesBlock;
    Bytes tail(data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
    tail.insert(tail.end(), padding, static_cast<uint8_t>(padding));

    Crypto::AesCipher cipher(Crypto::AesMode::Cbc, Crypto::AesDirection::Encrypt, fileKey, std::span(out));
    out.reserve(kAesBlock + whole + tail.size());
    if (whole > 0) {
        const Bytes body = cipher.Update(data.first(whole));
        out.insert(out.end(), body.begin(), body.end());
    }
    const Bytes last = cipher.Update(tail);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

Bytes DocumentEncryptor::WriteEncryptedFile(PdfDocument& document, const std::shared_ptr<PdfDict>& encryptDict,
                                            std::vector<std::u16string>* warnings,
                                            const std::optional<std::string>& outputPath) {
    auto build = [&document, &encryptDict](PdfDocumentWriter& writer, std::vector<PdfRef>& lost) {
        const int32_t encryptNumber = writer.NextObjectNumber++;
        writer.WriteObject(encryptNumber, encryptDict);
        const int32_t catalogNumber = writer.NextObjectNumber++;
        const int32_t pagesNumber = writer.NextObjectNumber++;

        // A direct /Info becomes an object of its own: readers decrypt the
        // strings of objects, not those of the trailer.
        PdfObjPtr info = RebuiltDocument::WriteCatalogPagesAndInfo(document, writer, catalogNumber, pagesNumber, true,
                                                                   &lost);

        auto trailer = MakeObj<PdfDict>();
        trailer->Set("Root", MakeObj<PdfRef>(catalogNumber, 0));
        trailer->Set("Encrypt", MakeObj<PdfRef>(encryptNumber, 0));
        if (info) trailer->Set("Info", info);
        const Bytes id = Crypto::RandomBytes(kIdSize);
        trailer->Set("ID", MakeObj<PdfArray>(std::vector<PdfObjPtr>{HexString(id), HexString(id)}));
        return trailer;
    };
    return RebuiltDocument::Write(document, build, warnings, outputPath);
}

std::string DocumentEncryptor::ToHex(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) out += Numbers::FormatHex(b, 2);
    return out;
}

}  // namespace Vorn::Pagewright::Engine
