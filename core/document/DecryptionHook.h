#pragma once

// The decryption step of PdfDocument::Load, called only when a password was
// given. True when the document is not encrypted, or when the password opens
// it: then every object has been decrypted in place in the object cache and
// IsEncrypted is cleared. False otherwise, with the document left unchanged.

#include <string>

namespace Vorn::Pagewright::Engine {

class PdfDocument;

bool TryDecryptDocument(PdfDocument& document, const std::u16string& password);

}  // namespace Vorn::Pagewright::Engine
