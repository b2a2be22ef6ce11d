#pragma once

// What signing takes: the public options and the engine's parameters.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "features/signatures/PdfSignatureRectangle.h"
#include "features/signatures/SigningCertificate.h"

namespace Vorn::Pagewright {

struct PdfSignOptions {
    // The signer; required.
    std::shared_ptr<SigningCertificate> Certificate;
    // /Reason and /Location, also shown in a visible appearance.
    std::optional<std::u16string> Reason;
    std::optional<std::u16string> Location;
    // /ContactInfo; never drawn.
    std::optional<std::u16string> ContactInfo;
    // /Name and the appearance's signer; none takes the certificate's name.
    std::optional<std::u16string> SignerName;
    // Place of a visible widget; none with Visible gives 36, 36, 200 x 60.
    std::optional<PdfSignatureRectangle> Rectangle;
    // 1-based page of a visible widget (out of range: the first page).
    int32_t PageNumber = 1;
    bool Visible = false;
};

namespace Engine {

// The engine's copy of the options, the rectangle flattened (all 0 without one).
struct SignatureParams {
    std::shared_ptr<SigningCertificate> Certificate;
    std::optional<std::u16string> Reason;
    std::optional<std::u16string> Location;
    std::optional<std::u16string> ContactInfo;
    std::optional<std::u16string> SignerName;
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
    int32_t PageNumber = 1;
    bool Visible = false;
};

}  // namespace Engine

}  // namespace Vorn::Pagewright
