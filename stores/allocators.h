#pragma once
// Pool allocators for the many small records of the state stores. Both take memory from the system in
// chunks of about 1 MiB, keep no per-block header, recycle freed blocks through exact-size free lists and
// give the chunks back only when the last handle on the pool goes.
//
// pdalloc serves blocks of 8 to 263 bytes (one free list per size); palloc serves blocks of one fixed size
// and passes every other request to the system heap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace pdalloc {

inline constexpr uint64_t kChunkBytes = uint64_t(1) << 20;
inline constexpr uint32_t kSmallest = 8;
inline constexpr uint32_t kLargest = 263;

struct state_t {
    state_t() = default;
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;
    ~state_t();

    // Carves a block of s bytes from the current chunk, or from a new one.
    void* carve(uint32_t s);
    void freeChunks();

    std::vector<char*> chunks;
    void* freeLists[kLargest - kSmallest + 1] = {};
    // Bits 20 and up: the chunk being carved; bits 0-19: the offset of its first byte not handed out.
    uint64_t cursor = 0;
    // Where chunks come from (null when the system has none left).
    void* (*obtainChunk)(size_t) = &std::malloc;
};

// A handle on a pool; copies share it, and the pool ends with its last handle.
class allocator_t {
public:
    allocator_t() : owner(std::make_shared<state_t>()), pool(owner.get()) {}

    // A block of s bytes (8 <= s <= 263); throws std::bad_alloc when the system gives no chunk.
    void* allocate(uint32_t s) {
        void*& head = pool->freeLists[s - kSmallest];
        if (head != nullptr) {
            void* block = head;
            head = *static_cast<void**>(block);
            return block;
        }
        return pool->carve(s);
    }
    // Gives a block back under a size no larger than the one it was allocated with.
    void deallocate(void* block, uint32_t s) {
        void*& head = pool->freeLists[s - kSmallest];
        *static_cast<void**>(block) = head;
        head = block;
    }

    state_t* state() const { return pool; }

private:
    std::shared_ptr<state_t> owner;
    state_t* pool;
};

} // namespace pdalloc

namespace palloc {

inline constexpr uint16_t kElementSize = 24;
inline constexpr uint64_t kChunkBytes = 1048584; // 43,691 blocks of 24 bytes

struct state_t {
    state_t() = default;
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;
    ~state_t();

    void* bump();

    std::vector<char*> chunks;
    void* freeList = nullptr;
    uint64_t cursor = 0; // bytes handed out by bump allocation, over all chunks
    uint16_t elementSize = kElementSize;
    uint64_t chunkSize = kChunkBytes;
    void* (*obtainChunk)(size_t) = &std::malloc;
};

class allocator_t {
public:
    allocator_t() : owner(std::make_shared<state_t>()), pool(owner.get()) {}

    // Blocks of the element size come from the pool; other sizes from the system heap.
    void* allocate(size_t s) {
        if (s != pool->elementSize) return ::operator new(s);
        if (pool->freeList != nullptr) {
            void* block = pool->freeList;
            pool->freeList = *static_cast<void**>(block);
            return block;
        }
        return pool->bump();
    }
    void deallocate(void* block, size_t s) {
        if (s != pool->elementSize) {
            ::operator delete(block);
            return;
        }
        *static_cast<void**>(block) = pool->freeList;
        pool->freeList = block;
    }

    state_t* state() const { return pool; }

private:
    std::shared_ptr<state_t> owner;
    state_t* pool;
};

} // namespace palloc
