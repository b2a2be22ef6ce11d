#pragma once

// Handlers of the PDF/A commands: pdfa-validate and pdfa-convert.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required), --level (absent or unknown: PdfA2b): the PdfAValidationResult.
int CmdPdfAValidate(const CommandArgs& args);
// --input, --output (required), --level as for pdfa-validate.
int CmdPdfAConvert(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
