#pragma once

// The report on one signature of a document.

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/DateTime.h"

namespace Vorn::Pagewright {

struct PdfSignatureInfo {
    // A signature dictionary was found.
    bool IsSigned = false;
    // /Name, /Reason and /Location as text strings, when direct strings.
    std::optional<std::u16string> SignerName;
    std::optional<std::u16string> Reason;
    std::optional<std::u16string> Location;
    // /M as a UTC date (a time-zone part is not applied).
    std::optional<DateTime> SignDate;
    // The signature verified, with or without its chain.
    bool IsValid = false;
    std::optional<std::u16string> ValidationMessage;
    // The signer certificate's subject and issuer names, serial number as
    // upper-case hexadecimal of its encoded bytes, validity bounds in UTC.
    std::optional<std::u16string> CertificateSubject;
    std::optional<std::u16string> CertificateIssuer;
    std::optional<std::u16string> CertificateSerialNumber;
    std::optional<DateTime> CertificateNotBefore;
    std::optional<DateTime> CertificateNotAfter;
    // The signer carries a time-stamp token, and its time in UTC.
    bool HasTimestamp = false;
    std::optional<DateTime> TimestampDate;
    // The second signed range ends at the end of the file, and the number
    // of revisions (each ending in %%EOF) that follow the signed bytes.
    bool CoversWholeDocument = false;
    int32_t LaterRevisions = 0;
};

}  // namespace Vorn::Pagewright
