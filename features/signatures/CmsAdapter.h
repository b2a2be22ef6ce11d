#pragma once

// The one adapter over OpenSSL's certificate and CMS code for signing and
// verification: detached SignedData with SHA-256, its decoding, the full and
// the signature-only checks, the signer's certificate details and the
// time-stamp token. Every OpenSSL failure raises CryptographicException with
// OpenSSL's text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"

namespace Vorn::Pagewright {
class SigningCertificate;
}

namespace Vorn::Pagewright::Engine::Cms {

// The DER of a detached SignedData (ContentInfo) over `content` (data
// content type): one signer by issuer and serial, SHA-256, the signing time
// as the one explicit signed attribute, the signer's chain certificates
// included. ArgumentException when the certificate has no private key.
Bytes SignDetached(const SigningCertificate& certificate, std::span<const uint8_t> content, DateTime signingTime);

// Decodes a DER SignedData (bytes after its end ignored) and verifies it over
// `content`: with `checkChain` the signer's certificate chain too, against
// the default trust store (SSL_CERT_FILE and friends) with purpose "any",
// using only the certificates inside the signature; without it the
// signature alone. CryptographicException with OpenSSL's text on failure.
void Verify(std::span<const uint8_t> signature, std::span<const uint8_t> content, bool checkChain);
// The same over the ranges' bytes one after the other, read where they lie.
void Verify(std::span<const uint8_t> signature, std::span<const std::span<const uint8_t>> content, bool checkChain);

// What the first signer of a SignedData tells.
struct SignerDetails {
    bool HasSigner = false;
    bool HasCertificate = false;
    std::u16string Subject;
    std::u16string Issuer;
    // Upper-case hexadecimal of the serial's encoded bytes (a leading 00 kept).
    std::string SerialNumber;
    std::optional<DateTime> NotBefore;
    std::optional<DateTime> NotAfter;
    // A time-stamp token attribute with a value was found.
    bool HasTimestamp = false;
    // The token decoded and had a signer.
    bool TimestampHasSigner = false;
    // The token signer's signing-time attribute, in UTC.
    std::optional<DateTime> TimestampSigningTime;
    // The token's encapsulated content (the time-stamp information).
    Bytes TimestampContent;
};

// CryptographicException when the bytes do not decode. Errors while reading
// the time-stamp token are not raised: they end its reading.
SignerDetails ReadSignerDetails(std::span<const uint8_t> signature);

}  // namespace Vorn::Pagewright::Engine::Cms
