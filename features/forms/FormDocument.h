#pragma once

// Opening a document for a form operation: loaded without a password, an
// encrypted one refused.

#include <memory>

#include "core/security/EntryDocument.h"

namespace Vorn::Pagewright::Engine::FormDocument {

// NotSupportedException for an encrypted document (also with an empty user
// password); the loader's errors otherwise.
inline std::unique_ptr<PdfDocument> Open(InputBytes data) {
    static const EntryOpenOptions options{.Refusal = EncryptedRefusal{
        "Encrypted PDF files are not supported. Remove the password protection and try again."}};
    return EntryDocument::Open(std::move(data), options);
}

}  // namespace Vorn::Pagewright::Engine::FormDocument
