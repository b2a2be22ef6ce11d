#include "core/document/DecryptionHook.h"

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

// Until the security handler is in, an encrypted document stays encrypted.
bool TryDecryptDocument(PdfDocument& document, const std::u16string&) {
    return !document.IsEncrypted;
}

}  // namespace Vorn::Pagewright::Engine
