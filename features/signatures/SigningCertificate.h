#pragma once

// A signer's X.509 certificate with its private key (when it has one) and
// the certificates of its chain that came with it, held in memory for one
// run. Made from a PKCS#12 container, or from a bare DER or PEM certificate.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Vorn::Pagewright {

class SigningCertificate {
public:
    struct Impl;

    // A PKCS#12 container opened with the password (the legacy and default
    // providers loaded, so RC2/3DES files open too); when the data is not a
    // container, a DER or PEM certificate without a key. CryptographicException
    // with OpenSSL's text when neither reads (a wrong password included); the
    // password never appears in the message.
    static std::shared_ptr<SigningCertificate> Load(std::span<const uint8_t> data, std::u16string_view password);
    // The same over a file (the file errors of FileIO).
    static std::shared_ptr<SigningCertificate> LoadFile(const std::string& path, std::u16string_view password);

    explicit SigningCertificate(std::unique_ptr<Impl> impl);
    ~SigningCertificate();
    SigningCertificate(const SigningCertificate&) = delete;
    SigningCertificate& operator=(const SigningCertificate&) = delete;

    bool HasPrivateKey() const;
    // The subject's common name; else its e-mail address, organisational
    // unit or organisation, in that order; none when the subject has none.
    std::optional<std::u16string> SimpleName() const;

    const Impl& Get() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Vorn::Pagewright
