/*
 * Describes one signature report as a single member table, built on the first call to Members()
 * and shared by later calls.
 */
#pragma once

// JSON shape of PdfSignatureInfo, printed by verify (one object, or an array
// of them with --all).

#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "features/signatures/PdfSignatureInfo.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonTypeInfo<PdfSignatureInfo> {
    using T = PdfSignatureInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfSignatureInfo";
    static const auto& Members() {
        // IsSigned, IsValid, HasTimestamp, CoversWholeDocument and LaterRevisions are separate
        // entries, and the table derives none from another. A reader of the JSON has to look at
        // each: IsValid alone does not carry what CoversWholeDocument and LaterRevisions report.
        static const auto members = std::make_tuple(
            JsonField("IsSigned", &T::IsSigned), JsonField("SignerName", &T::SignerName),
            JsonField("Reason", &T::Reason), JsonField("Location", &T::Location), JsonField("SignDate", &T::SignDate),
            JsonField("IsValid", &T::IsValid), JsonField("ValidationMessage", &T::ValidationMessage),
            JsonField("CertificateSubject", &T::CertificateSubject),
            JsonField("CertificateIssuer", &T::CertificateIssuer),
            JsonField("CertificateSerialNumber", &T::CertificateSerialNumber),
            JsonField("CertificateNotBefore", &T::CertificateNotBefore),
            JsonField("CertificateNotAfter", &T::CertificateNotAfter), JsonField("HasTimestamp", &T::HasTimestamp),
            JsonField("TimestampDate", &T::TimestampDate), JsonField("CoversWholeDocument", &T::CoversWholeDocument),
            JsonField("LaterRevisions", &T::LaterRevisions));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
