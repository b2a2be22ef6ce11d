#pragma once

// Bump storage for the operators and operands of one parsed content stream.
// Objects are made with std::allocate_shared over an ArenaAllocator, so they
// stay ordinary shared_ptrs: each one's control block counts as one live
// allocation, and the arena frees its blocks when the last of them (and the
// creator's own hold) is gone. Memory is reclaimed all at once, never per
// object. Allocation is single-threaded (the parse); release may happen on
// any thread. While the process runs one thread the count is kept without
// atomic read-modify-writes (each costs tens of cycles, twice per object).
//
//   ContentArena* arena = ContentArena::Create(sizeHint);
//   auto op = std::allocate_shared<ContentOperator>(ArenaAllocator<ContentOperator>(arena));
//   arena->Release();   // the creator's hold; op keeps the arena alive

#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vorn::Pagewright::Engine {

class ContentArena {
public:
    // A new arena holding one reference for its creator; the first block
    // holds about sizeHint bytes (bounded both ways).
    static ContentArena* Create(size_t sizeHint);

    ContentArena(const ContentArena&) = delete;
    ContentArena& operator=(const ContentArena&) = delete;

    // Storage for one object; counts as a live allocation until Release.
    void* Allocate(size_t bytes, size_t alignment) {
        Count(1);
        auto p = (reinterpret_cast<uintptr_t>(next_) + (alignment - 1)) & ~(uintptr_t{alignment} - 1);
        if (p + bytes > reinterpret_cast<uintptr_t>(end_)) return Grow(bytes, alignment);
        next_ = reinterpret_cast<std::byte*>(p + bytes);
        return reinterpret_cast<void*>(p);
    }
    // Ends one allocation or the creator's hold; the last one frees the arena.
    void Release() {
        if (Count(-1) == 0) delete this;
    }

    // Bytes reserved from the system so far (for tests).
    size_t Reserved() const { return reserved_; }

private:
    struct Block {
        Block* Previous;
        size_t Size;
    };

    explicit ContentArena(size_t firstBlock) : nextBlock_(firstBlock) {}
    ~ContentArena();
    void* Grow(size_t bytes, size_t alignment);
    // A block of at least size bytes: the thread's spare when large enough,
    // else new. Freed blocks leave the largest small one to the thread.
    static Block* TakeBlock(size_t size);
    static void GiveBack(Block* block);
    // Adds delta to the live count; the count after it. A process that has
    // never started a second thread cannot race on it.
    int64_t Count(int64_t delta) {
        if (__libc_single_threaded) {
            const int64_t after = live_.load(std::memory_order_relaxed) + delta;
            live_.store(after, std::memory_order_relaxed);
            return after;
        }
        return live_.fetch_add(delta, std::memory_order_acq_rel) + delta;
    }

    std::atomic<int64_t> live_{1};
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    Block* last_ = nullptr;
    size_t nextBlock_;
    size_t reserved_ = 0;
};

// The allocator that std::allocate_shared copies into each control block.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;

    explicit ArenaAllocator(ContentArena* arena) : arena_(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.Arena()) {}

    T* allocate(size_t n) { return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) { arena_->Release(); }

    ContentArena* Arena() const { return arena_; }

    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == other.Arena();
    }

private:
    ContentArena* arena_;
};

}  // namespace Vorn::Pagewright::Engine
