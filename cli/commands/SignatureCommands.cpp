/*
 * Signs a file with a certificate loaded from disk and verifies signatures already in a file.
 * CmdSign fills a PdfSignOptions step by step, gives it to PdfSigner::Sign together with a warning
 * list and ends in OkWithWarnings. CmdVerify passes the signer's answer to Program::Ok.
 */
#include "cli/commands/SignatureCommands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/CommandWarnings.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/PageShapes.h"
#include "cli/shapes/SignatureShapes.h"
#include "features/signatures/PdfSigner.h"
#include "features/signatures/SigningCertificate.h"

namespace Vorn::Pagewright::Cli {

namespace {

constexpr std::string_view kCertPasswordVariable = "VORN_PDF_CERT_PASSWORD";

}  // namespace

int CmdSign(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    const std::string cert = args.RequirePath(u"cert");
    const std::u16string password = args.GetPassword(u"cert-password", kCertPasswordVariable).value_or(u"");

    PdfSignOptions options;
    options.Certificate = SigningCertificate::LoadFile(cert, password);
    // The optional is stored as it comes, so a text that was not given stays distinct from an
    // empty one.
    options.Reason = args.Get(u"reason");
    options.Location = args.Get(u"location");
    options.SignerName = args.Get(u"signer-name");
    // Page and rectangle are looked at only in this branch; without the flag they are ignored,
    // even when malformed.
    if (args.Flag(u"visible")) {
        options.Visible = true;
        // An absent page or rectangle leaves the default of PdfSignOptions in place.
        if (std::optional<int32_t> page = args.GetInt32(u"page")) options.PageNumber = *page;
        if (std::optional<PdfRect> rect = args.DirectJson<PdfRect>(u"rect"))
            options.Rectangle = PdfSignatureRectangle{rect->X, rect->Y, rect->Width, rect->Height};
    }
    std::vector<std::u16string> warnings;
    PdfSigner::Sign(input, output, options, warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdVerify(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    if (args.Flag(u"all")) return Program::Ok(PdfSigner::VerifyAllSignatures(input));
    return Program::Ok(PdfSigner::VerifySignature(input));
}

}  // namespace Vorn::Pagewright::Cli
