#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// A string object. A hexadecimal string keeps its digit text exactly as read
// (white space removed, case and stray characters kept); a literal string
// holds one character per byte.
class PdfStr : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Str;

    PdfStr() : PdfObj(kKind) {}
    explicit PdfStr(std::string value, bool isHex = false)
        : PdfObj(kKind), Value(std::move(value)), IsHex(isHex) {}

    // "<digits>" or "(escaped)".
    void AppendPdf(std::string& out) const override;

    // The string's bytes: hex digit pairs (odd count padded with 0, non-hex
    // characters count 0), or the low 8 bits of each literal character.
    Bytes GetBytes() const;
    // The string as a PDF text string: UTF-16BE after a FE FF mark, UTF-8
    // after an EF BB BF mark, otherwise PDFDocEncoding.
    std::u16string GetText() const;
    // The character of one PDFDocEncoding byte (an undefined code reads as
    // its value).
    static char16_t PdfDocChar(uint8_t byte);
    // A literal string when no character is above 255, else the hex string
    // "FEFF" + upper-case hex of the UTF-16BE bytes.
    static std::shared_ptr<PdfStr> FromText(std::u16string_view text);

    std::string Value;
    bool IsHex = false;
};

}  // namespace Vorn::Pagewright::Engine
