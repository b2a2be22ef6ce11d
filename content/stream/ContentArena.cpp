#include "content/stream/ContentArena.h"

#include <algorithm>
#include <new>

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t kMinArenaBlock = 1024;
constexpr size_t kMaxArenaBlock = size_t{4} << 20;

}  // namespace

ContentArena* ContentArena::Create(size_t sizeHint) {
    return new ContentArena(std::clamp(sizeHint, kMinArenaBlock, kMaxArenaBlock));
}

ContentArena::~ContentArena() {
    while (last_) {
        Block* previous = last_->Previous;
        ::operator delete(last_);
        last_ = previous;
    }
}

void* ContentArena::Grow(size_t bytes, size_t alignment) {
    // Blocks grow geometrically; an object larger than the next block gets
    // one of its own size.
    const size_t size = std::max(nextBlock_, sizeof(Block) + alignment + bytes);
    nextBlock_ = std::min(nextBlock_ * 2, kMaxArenaBlock);
    Block* block = nullptr;
    try {
        block = static_cast<Block*>(::operator new(size));
    } catch (...) {
        Count(-1);  // the allocation that failed
        throw;
    }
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
