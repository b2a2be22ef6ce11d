#pragma once

// The encryption summary of a document (standard security handler), built by
// PdfDecryptor::GetEncryptionInfo. The command line prints the members in
// this order.

#include <cstdint>

namespace Vorn::Pagewright {

class PdfEncryptionInfo {
public:
    // The document is still encrypted (loaded without a working password).
    bool IsEncrypted = false;
    // /V of the encryption dictionary.
    int32_t Version = 0;
    // /R of the encryption dictionary.
    int32_t Revision = 0;
    // /Length, or 40 for /V 1 and 128 otherwise when /Length is absent.
    int32_t KeyLengthBits = 0;
    // /P.
    int32_t PermissionFlags = 0;
};

}  // namespace Vorn::Pagewright
