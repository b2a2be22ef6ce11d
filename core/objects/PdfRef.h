#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// An indirect reference. Unlike other objects it compares by value (number
// and generation) and may be held by value in containers (hash: PdfRefHash).
class PdfRef : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Ref;

    PdfRef() : PdfObj(kKind) {}
    PdfRef(int32_t objectNumber, int32_t generation)
        : PdfObj(kKind), ObjectNumber(objectNumber), Generation(generation) {}
    PdfRef(const PdfRef&) = default;
    PdfRef& operator=(const PdfRef&) = default;

    // "12 0 R".
    void AppendPdf(std::string& out) const override;
    // Same as the PDF text.
    std::string ToString() const override;

    // ObjectNumber * 397 ^ Generation, 32-bit wrap-around.
    int32_t GetHashCode() const;

    bool operator==(const PdfRef& o) const {
        return ObjectNumber == o.ObjectNumber && Generation == o.Generation;
    }
    bool operator!=(const PdfRef& o) const { return !(*this == o); }

    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
};

struct PdfRefHash {
    size_t operator()(const PdfRef& r) const noexcept {
        return static_cast<size_t>(static_cast<uint32_t>(r.GetHashCode()));
    }
};

}  // namespace Vorn::Pagewright::Engine
