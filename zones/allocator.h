// A pooled allocator of blocks of 32-bit words carved from 32 MiB chunks, with free lists per size class
// (class k holds blocks of exactly k 64-bit words).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>

namespace base {

class DataAllocator : public std::enable_shared_from_this<DataAllocator> {
public:
    static constexpr uint64_t kChunkWords = uint64_t(1) << 22; // 64-bit words of payload per chunk
    static constexpr uint64_t kInitialClasses = 145;

    DataAllocator();
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;
    virtual ~DataAllocator();

    // A block of n 32-bit words (rounded up to whole 64-bit words), not initialised; null for n = 0.
    uint32_t* allocate(uint32_t n);
    // Returns a block of the size it was allocated with.
    void deallocate(uint32_t* block, uint32_t n);
    // Keeps only the current chunk, rewound, with every class empty.
    void reset();
    // Whether p lies in the handed-out part of a chunk and is not on the free list of class k.
    bool isAllocated(const void* p, uint64_t sizeClass) const;
    void printStats(std::ostream& out) const;
    void printStats(FILE* out) const;

    uint64_t tableSize() const { return tableSize_; }
    // Number of free blocks on the list of a class (0 beyond the table).
    uint64_t freeBlocks(uint64_t sizeClass) const;

private:
    void growTable(uint64_t classes);
    void push(uint64_t* block, uint64_t sizeClass);
    void newChunk();

    std::unique_ptr<uint64_t*[]> freeLists_;
    uint64_t tableSize_ = 0;
    uint64_t* chunk_ = nullptr; // first word links to the previous chunk
    uint64_t* bump_ = nullptr;
    uint64_t* end_ = nullptr;
    // Blocks larger than a chunk's payload get an allocation of their own (start, 64-bit words).
    std::vector<std::pair<uint64_t*, uint64_t>> oversized_;
};

// The allocation and release callbacks handed to the encoders (the allocator as user data).
uint32_t* dataAllocate(uint32_t words, void* allocator);
void dataDeallocate(uint32_t* block, uint32_t words, void* allocator);

} // namespace base
