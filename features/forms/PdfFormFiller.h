#pragma once

// Entry for interactive forms.
//
//   auto fields = PdfFormFiller::GetFields("form.pdf", /*splitDuplicateWidgets=*/false);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "features/forms/PdfFormField.h"

namespace Vorn::Pagewright {

class PdfFormFiller {
public:
    // The terminal fields with their labels. With splitDuplicateWidgets a
    // field whose widgets stand at distinct places is listed once per
    // widget ("name_1", "name_2", ...). ArgumentNullException ("path") for
    // an empty path; NotSupportedException for an encrypted document.
    static std::vector<PdfFormField> GetFields(const std::string& path, bool splitDuplicateWidgets);
    static std::vector<PdfFormField> GetFieldsCore(Bytes data, bool splitDuplicateWidgets);

    // The listed kind of a field type name (none: no /FT) with its flags.
    static PdfFormFieldType MapFieldType(const std::optional<std::string>& fieldType, int64_t flags);
};

}  // namespace Vorn::Pagewright
