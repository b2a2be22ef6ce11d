#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/DateTime.h"

namespace Vorn::Pagewright {

// One page of an inspection report.
struct PdfPageInfo {
    // 1-based.
    int32_t PageNumber = 0;
    // From the inherited /MediaBox (0 when the box is unusable or not finite).
    double WidthInPoints = 0;
    double HeightInPoints = 0;
    // UTF-16 code units of the page's extracted plain text (0 when
    // extraction fails).
    int32_t CharacterCount = 0;
    // Per entry of the page's inherited /Resources /Font dictionary: its
    // /BaseFont, else the resource name; duplicates kept.
    std::vector<std::u16string> FontsUsed;
};

// What a PDF file holds, as inspection reports it.
struct PdfDocumentInfo {
    // The header's version text.
    std::u16string Version;
    int32_t PageCount = 0;
    // Info entries that are direct strings, as stored (hex strings as their
    // digit text, literal ones one character per byte).
    std::optional<std::u16string> Title;
    std::optional<std::u16string> Author;
    std::optional<std::u16string> Producer;
    std::optional<std::u16string> Creator;
    // Info /CreationDate and /ModDate, parsed (UTC, the offset ignored).
    std::optional<DateTime> CreationDate;
    std::optional<DateTime> ModificationDate;
    // The trailer has /Encrypt (then no pages are read).
    bool IsEncrypted = false;
    // The catalog has an /AcroForm dictionary.
    bool HasFormFields = false;
    // Elements of the form's /Fields array (top level only).
    int32_t FormFieldCount = 0;
    // /SigFlags bit 1, or a top-level field of type /Sig.
    bool HasDigitalSignatures = false;
    // Font names over all pages, each once, in order of first appearance.
    std::vector<std::u16string> FontsUsed;
    // One entry per page, in page order.
    std::vector<PdfPageInfo> Pages;
    // Pages whose content was read only in part, one warning each.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
