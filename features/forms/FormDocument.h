#pragma once

// Opening a document for a form operation: loaded without a password, an
// encrypted one refused.

#include <memory>

#include "core/security/EntryDocument.h"

namespace Vorn::Pagewright::Engine::FormDocument {

// NotSupportedException for an encrypted document (also with an empty user
// password); the loader's errors otherwise. readByRange: objects are read
// from a mapped input by range (EntryOpenOptions::ReadByRange), and so is
// the input when it is copied to an output.
inline std::unique_ptr<PdfDocument> Open(InputBytes data, bool readByRange = false) {
    static const EntryOpenOptions options{.Refusal = EncryptedRefusal{
        "Encrypted PDF files are not supported. Remove the password protection and try again."}};
    EntryOpenOptions chosen = options;
    chosen.ReadByRange = readByRange;
    return EntryDocument::Open(std::move(data), chosen);
}

}  // namespace Vorn::Pagewright::Engine::FormDocument
