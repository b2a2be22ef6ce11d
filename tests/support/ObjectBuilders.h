/*
 * Shorthand that turns plain C++ values into PdfObjPtr objects, so a test can nest whole
 * documents' worth of arrays and dictionaries in one expression.
 */
#pragma once

// PDF objects built in one call for tests: numbers, names, references,
// arrays and dictionaries.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Testing::Objects {

inline Engine::PdfObjPtr Int(int64_t v) { return Engine::MakeObj<Engine::PdfInt>(v); }
inline Engine::PdfObjPtr Real(double v) { return Engine::MakeObj<Engine::PdfReal>(v); }
inline Engine::PdfObjPtr Name(const std::string& n) { return Engine::MakeObj<Engine::PdfName>(n); }
inline Engine::PdfObjPtr Ref(int32_t n, int32_t g = 0) { return Engine::MakeObj<Engine::PdfRef>(n, g); }
// Shares the one PdfNull instance instead of making an object, unlike its neighbours.
inline Engine::PdfObjPtr Null() { return Engine::PdfNull::Instance(); }
inline Engine::PdfObjPtr Array(std::vector<Engine::PdfObjPtr> items) {
    return Engine::MakeObj<Engine::PdfArray>(std::move(items));
}
// Returns the concrete dictionary type, so a test can go on calling Set on it. Entries are set in
// the order given.
inline std::shared_ptr<Engine::PdfDict> Dict(std::vector<std::pair<std::string, Engine::PdfObjPtr>> entries) {
    auto d = Engine::MakeObj<Engine::PdfDict>();
    for (auto& [k, v] : entries) d->Set(k, v);
    return d;
}

}  // namespace Vorn::Pagewright::Testing::Objects
