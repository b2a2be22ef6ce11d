#pragma once

// Signing with a detached PKCS#7 signature, and verification of the
// signatures of a file.
//
//   PdfSignOptions options;
//   options.Certificate = SigningCertificate::LoadFile("signer.p12", password);
//   PdfSigner::Sign("in.pdf", "signed.pdf", options);
//   PdfSignatureInfo info = PdfSigner::VerifySignature("signed.pdf");

#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "features/signatures/PdfSignOptions.h"
#include "features/signatures/PdfSignatureInfo.h"

namespace Vorn::Pagewright {

class PdfSigner {
public:
    // ArgumentNullException "inputPath", "outputPath", "options" (checked
    // before anything is read); then the errors of SignCore. Nothing is
    // written when a step fails.
    static void Sign(const std::string& inputPath, const std::string& outputPath,
                     const std::optional<PdfSignOptions>& options);
    // The same, adding to `warnings` what a repaired input, written whole
    // before the signed update, left out.
    static void Sign(const std::string& inputPath, const std::string& outputPath,
                     const std::optional<PdfSignOptions>& options, std::vector<std::u16string>& warnings);
    // ArgumentException "Certificate is required for signing." (options);
    // NotSupportedException for an encrypted input; the engine's errors.
    static Bytes SignCore(const Bytes& file, const PdfSignOptions& options);
    static Bytes SignCore(const Bytes& file, const PdfSignOptions& options, std::vector<std::u16string>* warnings);

    // ArgumentNullException "path". The first signature, or the unsigned report.
    static PdfSignatureInfo VerifySignature(const std::string& path);
    // Every signature (never empty).
    static std::vector<PdfSignatureInfo> VerifyAllSignatures(const std::string& path);
};

}  // namespace Vorn::Pagewright
