#include "content/stream/ContentArena.h"

#include <algorithm>
#include <new>

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t kMinArenaBlock = 1024;
constexpr size_t kMaxArenaBlock = size_t{4} << 20;
// Blocks up to this size are kept for the next arena of the same thread:
// streams parsed one after the other (pages) reuse one block instead of
// returning it to the heap each time (a large free makes the heap sort all
// its small free chunks).
constexpr size_t kMaxSpareBlock = size_t{1} << 20;

// One spare block per thread, freed with the thread.
struct SpareBlock {
    void* Block = nullptr;
    size_t Size = 0;
    ~SpareBlock() { ::operator delete(Block); }
};

thread_local SpareBlock tSpare;

}  // namespace

ContentArena::Block* ContentArena::TakeBlock(size_t size) {
    if (tSpare.Block && tSpare.Size >= size) {
        auto* block = static_cast<Block*>(tSpare.Block);
        block->Size = tSpare.Size;
        tSpare.Block = nullptr;
        tSpare.Size = 0;
        return block;
    }
    auto* block = static_cast<Block*>(::operator new(size));
    block->Size = size;
    return block;
}

void ContentArena::GiveBack(Block* block) {
    const size_t size = block->Size;
    if (size <= kMaxSpareBlock && size > tSpare.Size) {
        ::operator delete(tSpare.Block);
        tSpare.Block = block;
        tSpare.Size = size;
        return;
    }
    ::operator delete(block);
}

ContentArena* ContentArena::Create(size_t sizeHint) {
    return new ContentArena(std::clamp(sizeHint, kMinArenaBlock, kMaxArenaBlock));
}

ContentArena::~ContentArena() {
    while (last_) {
        Block* previous = last_->Previous;
        GiveBack(last_);
        last_ = previous;
    }
}

void* ContentArena::Grow(size_t bytes, size_t alignment) {
    // Blocks grow geometrically; an object larger than the next block gets
    // one of its own size.
    const size_t wanted = std::max(nextBlock_, sizeof(Block) + alignment + bytes);
    nextBlock_ = std::min(nextBlock_ * 2, kMaxArenaBlock);
    Block* block = nullptr;
    try {
        block = TakeBlock(wanted);
    } catch (...) {
        Count(-1);  // the allocation that failed
        throw;
    }
    const size_t size = block->Size;
    block->Previous = last_;
    last_ = block;
    reserved_ += size;
    next_ = reinterpret_cast<std::byte*>(block) + sizeof(Block);
    end_ = reinterpret_cast<std::byte*>(block) + size;
    auto p = (reinterpret_cast<uintptr_t>(next_) + (alignment - 1)) & ~(uintptr_t{alignment} - 1);
    next_ = reinterpret_cast<std::byte*>(p + bytes);
    return reinterpret_cast<void*>(p);
}

}  // namespace Vorn::Pagewright::Engine
