// The written objects kept packed.

#include "core/write/WrittenObjectChunks.h"

#include <algorithm>

#include "core/support/PackedIntegers.h"

namespace Vorn::Pagewright::Engine {

// Reads a chunk's objects in order.
class WrittenObjectChunks::Reader {
public:
    // The first object is decoded at once, so Current is valid from the start unless the chunk is
    // empty. The chunk is held by address and must outlive the reader.
    explicit Reader(const Chunk& chunk) : chunk_(&chunk) { Next(); }
    bool Done() const { return done_; }
    const PdfWrittenObject& Current() const { return current_; }
    void Next() {
        if (read_ == chunk_->Count) {
            done_ = true;
            return;
        }
        ++read_;
        // The fields must be read in the order Add appends them, each as a difference from the
        // same field of the object before.
        current_.ObjectNumber = Difference(current_.ObjectNumber);
        current_.Generation = static_cast<int32_t>(Difference(current_.Generation));
        current_.Offset = Difference(current_.Offset);
    }

private:
    int64_t Difference(int64_t previous) { return PackedIntegers::Read(chunk_->Bytes, at_, previous); }

    // A pointer and not a reference, so that readers stay assignable, which the heap functions
    // need.
    const Chunk* chunk_;
    size_t at_ = 0;
    size_t read_ = 0;
    bool done_ = false;
    PdfWrittenObject current_;
};

void WrittenObjectChunks::Add(std::vector<PdfWrittenObject>& written) {
    if (written.empty()) return;
    // Each relies on every chunk being in order. Sorting also keeps the differences small: numbers
    // 12, 13 and 20 are stored as 1 and 7 after the first.
    PdfOutput::SortByNumber(written);
    Chunk chunk;
    chunk.Count = written.size();
    // Starts from the same default object as the reader's current_, or the first object would
    // decode wrongly.
    PdfWrittenObject previous;
    for (const PdfWrittenObject& w : written) {
        PackedIntegers::Append(chunk.Bytes, w.ObjectNumber, previous.ObjectNumber);
        PackedIntegers::Append(chunk.Bytes, w.Generation, previous.Generation);
        PackedIntegers::Append(chunk.Bytes, w.Offset, previous.Offset);
        previous = w;
    }
    // Chunks are kept until the end of the write, so spare capacity is given back.
    chunk.Bytes.shrink_to_fit();
    count_ += chunk.Count;
    chunks_.push_back(std::move(chunk));
}

size_t WrittenObjectChunks::StoredBytes() const {
    size_t bytes = chunks_.capacity() * sizeof(Chunk);
    for (const Chunk& chunk : chunks_) bytes += chunk.Bytes.capacity();
    return bytes;
}

void WrittenObjectChunks::Each(const PdfOutput::RowVisitor& use) const {
    // The chunks merged, the least number (then offset: the writing order)
    // first.
    std::vector<Reader> heap;
    heap.reserve(chunks_.size());
    for (const Chunk& chunk : chunks_)
        if (chunk.Count > 0) heap.emplace_back(chunk);
    // The standard heap puts the greatest element in front, so the comparison is reversed to bring
    // up the least number.
    auto later = [](const Reader& a, const Reader& b) {
        const PdfWrittenObject& x = a.Current();
        const PdfWrittenObject& y = b.Current();
        return x.ObjectNumber != y.ObjectNumber ? x.ObjectNumber > y.ObjectNumber : x.Offset > y.Offset;
    };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        // The reader is moved to the back, out of the heap, before it advances; changing it in
        // place would break the heap order. Chunks holding 3, 8 and 5 are visited as 3, 5, 8. The
        // visitor's reference is good only during the call, since Next overwrites the object.
        std::pop_heap(heap.begin(), heap.end(), later);
        Reader& least = heap.back();
        use(least.Current());
        least.Next();
        if (least.Done())
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), later);
    }
}

std::vector<PdfWrittenObject> WrittenObjectChunks::Sorted() const {
    std::vector<PdfWrittenObject> all;
    all.reserve(count_);
    Each([&all](const PdfWrittenObject& w) { all.push_back(w); });
    return all;
}

}  // namespace Vorn::Pagewright::Engine
