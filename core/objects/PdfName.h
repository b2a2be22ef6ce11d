#pragma once

#include <string>
#include <string_view>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// A name object. Value has no leading slash and holds one character per byte
// with #xx escapes undone.
class PdfName : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Name;

    PdfName() : PdfObj(kKind) {}
    explicit PdfName(std::string value) : PdfObj(kKind), Value(std::move(value)) {}

    // "/" + value, escaping bytes below 33, above 126 and # ( ) < > [ ] { } / %.
    void AppendPdf(std::string& out) const override;
    // "/" + value without escapes.
    std::string ToString() const override;

    // Appends the name syntax of `value` (also used for dictionary keys).
    static void AppendName(std::string& out, std::string_view value);
    // Name syntax of a name given as text: a code unit is tested before it is
    // narrowed, so U+0141 is written "#41".
    static void AppendName(std::string& out, std::u16string_view value);

    std::string Value;
};

}  // namespace Vorn::Pagewright::Engine
