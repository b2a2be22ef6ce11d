/*
 * Passes the document and password straight to PdfDecryptor, so callers need not include its
 * header.
 */
#include "core/document/DecryptionHook.h"

#include "core/document/PdfDocument.h"
#include "core/security/PdfDecryptor.h"

namespace Vorn::Pagewright::Engine {

bool TryDecryptDocument(PdfDocument& document, const std::u16string& password) {
    return PdfDecryptor::TryDecrypt(document, password);
}

}  // namespace Vorn::Pagewright::Engine
