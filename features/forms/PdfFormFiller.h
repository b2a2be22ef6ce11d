#pragma once

// Entry for interactive forms.
//
//   auto fields = PdfFormFiller::GetFields("form.pdf", /*splitDuplicateWidgets=*/false);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "features/forms/PdfFormFill.h"
#include "features/forms/PdfFormField.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfArray;
class PdfDict;
class PdfDocument;
class PdfStream;
}  // namespace Engine

class PdfFormFiller {
public:
    // The terminal fields with their labels. With splitDuplicateWidgets a
    // field whose widgets stand at distinct places is listed once per
    // widget ("name_1", "name_2", ...). ArgumentNullException ("path") for
    // an empty path; NotSupportedException for an encrypted document.
    static std::vector<PdfFormField> GetFields(const std::string& path, bool splitDuplicateWidgets);
    static std::vector<PdfFormField> GetFieldsCore(InputBytes data, bool splitDuplicateWidgets);

    // The listed kind of a field type name (none: no /FT) with its flags.
    static PdfFormFieldType MapFieldType(const std::optional<std::string>& fieldType, int64_t flags);

    // Sets field values and appends the changes as one incremental update
    // (FormFilling.cpp). Writes outputPath in every case: a byte copy when
    // nothing changed. ArgumentNullException ("inputPath", "outputPath",
    // "fieldValues"); NotSupportedException for an encrypted document.
    static PdfFormFillResult FillFields(const std::string& inputPath, const std::string& outputPath,
                                        const PdfFormFieldValues* fieldValues, const PdfFormFillOptions* options);
    static PdfFormFillOutput FillCore(InputBytes data, const PdfFormFieldValues& fieldValues,
                                      const PdfFormFillOptions* options);

    // Draws every widget's normal appearance into its page and removes the
    // form (FormFlattening.cpp); the input itself when there is no form.
    // ArgumentNullException ("inputData") for null. `warnings`, when given,
    // names the objects a repaired file (written whole) could not read and
    // left out.
    static Bytes FlattenForm(const Bytes* inputData);
    static Bytes FlattenForm(const Bytes* inputData, std::vector<std::u16string>* warnings);
    static Bytes FlattenCore(Bytes data, std::vector<std::u16string>* warnings = nullptr);

    // A one-line text appearance for a widget (TextAppearance.cpp); null when
    // the rectangle is unusable. alignment: Left, Center or Right. The widget
    // (optional) gives its /MK /R rotation and fonts the form's /DR lacks.
    static std::shared_ptr<Engine::PdfStream> BuildTextAppearance(
        const Engine::PdfArray& rect, std::u16string_view value, const std::optional<std::string>& da,
        const std::shared_ptr<Engine::PdfDict>& fontResources, PdfFormFieldAlignment alignment,
        Engine::PdfDocument& document, double leftPadding, const Engine::PdfDict* widget = nullptr);
    // Rounded to 4 places (ties to even), then the shortest round-trip text.
    static std::string FormatNumber(double value);
};

}  // namespace Vorn::Pagewright
