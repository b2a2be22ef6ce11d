#pragma once

// Results of PDF/A validation and conversion.

#include <cstdint>
#include <string>
#include <vector>

#include "operations/pdfa/PdfALevel.h"

namespace Vorn::Pagewright {

// One failed rule.
struct PdfAViolation {
    std::u16string Code;
    std::u16string Message;
    // Conversion repairs it.
    bool CanAutoFix = false;
};

struct PdfAValidationResult {
    // Violations is empty.
    bool IsCompliant = false;
    PdfALevel TargetLevel = PdfALevel::PdfA1b;
    // In the order the rules found them.
    std::vector<PdfAViolation> Violations;
};

struct PdfAConversionResult {
    // No violation that conversion cannot repair remains.
    bool Success = false;
    PdfALevel Level = PdfALevel::PdfA1b;
    int32_t ViolationsFixed = 0;
    // The violations the validation of the output lists, in its order.
    std::vector<PdfAViolation> RemainingViolations;
    // The output passes the validation at the level.
    bool IsCompliant = false;
    // Objects a repaired input lost on the way; usually none.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
