#pragma once

// Handlers of the password commands: encrypt and decrypt. Every password
// option has an environment-variable alternative, read when the option is
// absent, so that callers can keep passwords off the process list:
// VORN_PDF_USER_PASSWORD, VORN_PDF_OWNER_PASSWORD and VORN_PDF_PASSWORD.

#include <optional>
#include <string_view>

#include "operations/encrypt/PdfPermissions.h"

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input, --output (required), --user-password (default empty),
// --owner-password (default the user password), --permissions (names or
// numbers separated by commas; default All). Prints no data.
int CmdEncrypt(const CommandArgs& args);
// --input, --output, --password (required; an empty value is an empty
// password). Prints no data.
int CmdDecrypt(const CommandArgs& args);

// The --permissions value: each comma-separated piece trimmed and read as a
// PdfPermissions name (ignoring case) or number, OR-ed together; blank
// pieces add nothing (None when no piece reads). A piece that is neither is
// an ArgumentException naming it and the accepted names.
PdfPermissions ParsePermissions(std::u16string_view text);

}  // namespace Vorn::Pagewright::Cli
