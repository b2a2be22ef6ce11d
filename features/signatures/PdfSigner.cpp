/*
 * Puts path and option checks around the signature engine: signing reads a file whole, prepares
 * it, hands it to the engine and writes the result, while verifying only reads and passes the
 * engine's reports back. The byte-level step in the middle parses the input once to refuse
 * encryption and to replace a damaged file by a full rewrite, then flattens the options into the
 * engine's parameters. No state is kept between calls.
 */
#include "features/signatures/PdfSigner.h"

#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfRewriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/signatures/SignatureEngine.h"

namespace Vorn::Pagewright {

void PdfSigner::Sign(const std::string& inputPath, const std::string& outputPath,
                     const std::optional<PdfSignOptions>& options) {
    std::vector<std::u16string> ignored;
    Sign(inputPath, outputPath, options, ignored);
}

void PdfSigner::Sign(const std::string& inputPath, const std::string& outputPath,
                     const std::optional<PdfSignOptions>& options, std::vector<std::u16string>& warnings) {
    if (inputPath.empty()) throw ArgumentNullException("inputPath");
    if (outputPath.empty()) throw ArgumentNullException("outputPath");
    if (!options) throw ArgumentNullException("options");
    // The input is already in memory and signed before the output is opened, so a failure leaves
    // an existing output file as it was.
    const Bytes signedFile = SignCore(FileIO::ReadAllBytes(inputPath), *options, &warnings);
    FileIO::WriteAllBytes(outputPath, signedFile);
}

Bytes PdfSigner::SignCore(const Bytes& file, const PdfSignOptions& options) {
    return SignCore(file, options, nullptr);
}

Bytes PdfSigner::SignCore(const Bytes& file, const PdfSignOptions& options, std::vector<std::u16string>* warnings) {
    if (!options.Certificate) throw ArgumentException("Certificate is required for signing.", "options");
    // A file whose cross-reference data needed repair is written whole
    // first: the signed update must chain to a table other readers follow.
    Bytes whole;
    {
        // This parse serves only the checks in the block; the engine parses the chosen bytes
        // again. `whole` stays empty unless a rewrite was needed.
        Engine::PdfDocument document(file);
        document.Load();
        if (document.IsEncrypted)
            throw NotSupportedException(Engine::SignatureEngine::kEncryptedMessage);
        if (document.NeedsWholeWrite()) {
            whole = Engine::PdfRewriter::RewriteWhole(document);
            // Reads the same loaded document, so it has to run before the block ends; a null
            // `warnings` means the caller does not want them.
            if (warnings) Engine::AddLeftOutWarning(document, *warnings);
        }
    }
    // Stays all zero for an invisible signature without a rectangle. A visible one without a
    // rectangle runs from 36, 36 to 236, 96.
    PdfSignatureRectangle rect;
    if (options.Rectangle)
        rect = *options.Rectangle;
    else if (options.Visible)
        rect = PdfSignatureRectangle{36, 36, 200, 60};
    Engine::SignatureParams params;
    params.Certificate = options.Certificate;
    params.Reason = options.Reason;
    params.Location = options.Location;
    params.ContactInfo = options.ContactInfo;
    params.SignerName = options.SignerName;
    params.X = rect.X;
    params.Y = rect.Y;
    params.Width = rect.Width;
    params.Height = rect.Height;
    params.PageNumber = options.PageNumber;
    params.Visible = options.Visible;
    return Engine::SignatureEngine::Sign(whole.empty() ? file : whole, params);
}

PdfSignatureInfo PdfSigner::VerifySignature(const std::string& path) {
    if (path.empty()) throw ArgumentNullException("path");
    return Engine::SignatureEngine::Verify(FileIO::ReadAllBytes(path));
}

std::vector<PdfSignatureInfo> PdfSigner::VerifyAllSignatures(const std::string& path) {
    if (path.empty()) throw ArgumentNullException("path");
    return Engine::SignatureEngine::VerifyAll(FileIO::ReadAllBytes(path));
}

}  // namespace Vorn::Pagewright
