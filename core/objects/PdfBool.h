/*
 * Holds a boolean as a PDF object, tagged with its kind at construction and false unless a value
 * is given.
 */
#pragma once

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

class PdfBool : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Bool;

    PdfBool() : PdfObj(kKind) {}
    explicit PdfBool(bool value) : PdfObj(kKind), Value(value) {}

    // "true" or "false".
    void AppendPdf(std::string& out) const override;

    bool Value = false;
};

}  // namespace Vorn::Pagewright::Engine
