#pragma once

// Handlers of the signature commands: sign and verify. The certificate
// password is --cert-password, else the environment variable
// VORN_PDF_CERT_PASSWORD, else empty; it never appears in a message.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input, --output, --cert (required), --cert-password, --reason,
// --location, --signer-name, --visible; with --visible also --page (a strict
// integer) and --rect (a PdfRect as JSON). The certificate is loaded before
// the texts are read. Prints no data.
int CmdSign(const CommandArgs& args);
// --input (required), --all: every signature as an array, else the first
// one as an object.
int CmdVerify(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
