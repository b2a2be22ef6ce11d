#pragma once

// Options of PdfEncryptor::Encrypt.

#include <optional>
#include <string>

#include "operations/encrypt/PdfPermissions.h"

namespace Vorn::Pagewright {

struct PdfEncryptOptions {
    // The password that opens the file; none counts as empty.
    std::optional<std::u16string> UserPassword = std::u16string();
    // The password that grants every right; none, or empty with a user
    // password given, means the user password.
    std::optional<std::u16string> OwnerPassword = std::u16string();
    // What the user password allows.
    PdfPermissions Permissions = PdfPermissions::All;
};

}  // namespace Vorn::Pagewright
