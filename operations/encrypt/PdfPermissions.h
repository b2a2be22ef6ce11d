#pragma once

// What a user who opens an encrypted file with the user password may do.
// A set of flags; each sets one permission bit of the encryption
// dictionary's /P (ISO 32000 numbering, bit 1 = value 1):
// Print bit 3, ModifyContents bit 4, CopyText bit 5, AddAnnotations bit 6,
// FillForms bit 9, PrintHighQuality bit 12. All (every flag) also sets bits
// 10 and 11, extraction for accessibility and document assembly.

#include <cstdint>

namespace Vorn::Pagewright {

enum class PdfPermissions : int32_t {
    None = 0,
    Print = 1,
    ModifyContents = 2,
    CopyText = 4,
    AddAnnotations = 8,
    FillForms = 16,
    PrintHighQuality = 32,
    All = 63,
};

constexpr PdfPermissions operator|(PdfPermissions a, PdfPermissions b) {
    return static_cast<PdfPermissions>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr PdfPermissions operator&(PdfPermissions a, PdfPermissions b) {
    return static_cast<PdfPermissions>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr PdfPermissions& operator|=(PdfPermissions& a, PdfPermissions b) { return a = a | b; }
// True when every flag of `flags` is in `value`.
constexpr bool HasPermissions(PdfPermissions value, PdfPermissions flags) { return (value & flags) == flags; }

}  // namespace Vorn::Pagewright
