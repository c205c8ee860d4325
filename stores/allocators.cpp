/*
 * Supplies both pools with fresh blocks by moving a cursor through chunks; the handles call carve
 * or bump only when the matching free list is empty. The cursor's high part indexes `chunks`, and
 * an offset of 0 means that the next chunk must be obtained first.
 */
#include "stores/allocators.h"

#include <cstdlib>

namespace pdalloc {

state_t::~state_t() {
    freeChunks();
}

void state_t::freeChunks() {
    for (char* chunk : chunks) std::free(chunk);
    chunks.clear();
    // The free lists run through the chunks just freed, so they must be emptied too.
    for (void*& head : freeLists) head = nullptr;
    cursor = 0;
}

void* state_t::carve(uint32_t s) {
    uint64_t offset = cursor & (kChunkBytes - 1);
    if (offset != 0 && offset + s > kChunkBytes) {
        // The rest of the chunk serves later requests of exactly its size.
        const uint64_t rest = kChunkBytes - offset;
        // At offset 1048400 a request for 200 bytes does not fit, and the remaining 176 bytes go
        // to list 168. Fewer than 8 bytes cannot hold the link and are dropped.
        if (rest >= kSmallest) {
            void* block = chunks[cursor >> 20] + offset;
            *static_cast<void**>(block) = freeLists[rest - kSmallest];
            freeLists[rest - kSmallest] = block;
        }
        cursor = ((cursor >> 20) + 1) << 20;
        offset = 0;
    }
    if (offset == 0) {
        chunks.reserve(chunks.size() + 1);
        char* chunk = static_cast<char*>(obtainChunk(kChunkBytes));
        if (chunk == nullptr) throw std::bad_alloc();
        chunks.push_back(chunk);
    }
    void* block = chunks[cursor >> 20] + offset;
    cursor += s;
    return block;
}

} // namespace pdalloc

namespace palloc {

state_t::~state_t() {
    for (char* chunk : chunks) std::free(chunk);
}

void* state_t::bump() {
    const uint64_t offset = cursor % chunkSize;
    if (offset == 0) {
        // A chunk that did not come is not recorded.
        chunks.reserve(chunks.size() + 1);
        char* chunk = static_cast<char*>(obtainChunk(chunkSize));
        if (chunk == nullptr) throw std::bad_alloc();
        chunks.push_back(chunk);
    }
    void* block = chunks[cursor / chunkSize] + offset;
    cursor += elementSize;
    return block;
}

} // namespace palloc
