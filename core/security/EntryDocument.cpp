#include "core/security/EntryDocument.h"

#include <utility>

#include "core/security/PdfDecryptor.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"

namespace Vorn::Pagewright::Engine {

void LoadWithPassword(PdfDocument& document, const std::optional<std::u16string>& password) {
    if (!password) {
        document.Load();
        return;
    }
    document.Load([&password](PdfDocument& doc) { return PdfDecryptor::TryDecrypt(doc, *password); });
}

void LoadTryingEmptyPassword(PdfDocument& document) {
    document.Load([](PdfDocument& doc) {
        if (!PdfDecryptor::TryDecrypt(doc, std::u16string())) return false;
        // Still an encrypted file; its objects now read decrypted.
        doc.IsEncrypted = true;
        return true;
    });
}

namespace EntryDocument {

void CheckPath(const std::string& path, const std::string& parameter) {
    if (path.empty()) throw ArgumentNullException(parameter);
}

Bytes ReadFile(const std::string& path, const std::string& parameter) {
    CheckPath(path, parameter);
    return FileIO::ReadAllBytes(path);
}

InputBytes ReadInputFile(const std::string& path, const std::string& parameter) {
    CheckPath(path, parameter);
    return FileIO::ReadInput(path);
}

std::unique_ptr<PdfDocument> Open(InputBytes bytes, const EntryOpenOptions& options) {
    auto document = std::make_unique<PdfDocument>(std::move(bytes));
    if (options.ReadByRange) document->PreferRangeReads();
    if (options.Password)
        LoadWithPassword(*document, options.Password);
    else if (options.Refusal)
        document->Load();  // an encrypted document is refused below
    else
        LoadTryingEmptyPassword(*document);
    if (document->IsEncrypted && options.Refusal) {
        const EncryptedRefusal& refusal = *options.Refusal;
        if (refusal.ErrorKind == EncryptedRefusal::Kind::InvalidOperation)
            throw InvalidOperationException(refusal.Message);
        throw NotSupportedException(refusal.Message);
    }
    // An encrypted catalog may sit in an object stream that only the
    // password opens: such a document is left to the entry.
    // A catalog written directly in the trailer is still one.
    if (options.NoCatalog && !document->IsEncrypted && !document->GetCatalog() &&
        !(document->Trailer() && As<PdfDict>(document->Trailer()->Get("Root"))))
        throw InvalidDataException(*options.NoCatalog);
    return document;
}

std::unique_ptr<PdfDocument> OpenFile(const std::string& path, const std::string& parameter,
                                      const EntryOpenOptions& options) {
    return Open(ReadInputFile(path, parameter), options);
}

}  // namespace EntryDocument

}  // namespace Vorn::Pagewright::Engine
