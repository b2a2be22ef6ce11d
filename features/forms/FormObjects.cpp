/*
 * Copies a dictionary one level deep, so callers can edit entries without touching the original.
 */
#include "features/forms/FormObjects.h"

namespace Vorn::Pagewright::Engine::FormObjects {

std::shared_ptr<PdfDict> CopyDict(const PdfDict& dict) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries) copy->Set(key, value);
    return copy;
}

}  // namespace Vorn::Pagewright::Engine::FormObjects
