#pragma once

// The objects a long write has written, kept for its cross-reference data at
// the end in a few bytes each. The output's list is handed over a chunk at a
// time; each chunk is sorted by number and stored as the differences from
// the object before it (number, generation, offset), each a variable-length
// integer: about five bytes an object instead of the 24 of the list, so the
// offsets of a 10,000-page update take some 100 KB, not half a megabyte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/write/PdfOutput.h"

namespace Vorn::Pagewright::Engine {

class WrittenObjectChunks {
public:
    // Takes the objects of a list in writing order (sorted in place by
    // number here; the list is left as sorted).
    void Add(std::vector<PdfWrittenObject>& written);
    // Objects held.
    size_t Count() const { return count_; }
    // Bytes held, for measuring.
    size_t StoredBytes() const;

    // Every object in number order, equal numbers in writing order: the
    // order of one list of them all sorted by PdfOutput::SortByNumber.
    void Each(const PdfOutput::RowVisitor& use) const;
    // The same as one list.
    std::vector<PdfWrittenObject> Sorted() const;

private:
    struct Chunk {
        std::vector<uint8_t> Bytes;
        size_t Count = 0;
    };
    class Reader;
    std::vector<Chunk> chunks_;
    size_t count_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
