/*
 * Pools blocks of 32-bit words inside large mapped chunks that are linked through their first
 * word. A request is served from the free list of its exact size class, or else by advancing a
 * pointer through the current chunk; one larger than a chunk's payload goes to operator new. Sizes
 * are not stored with the blocks, so the caller must give back the count it asked for. Nothing
 * here locks, so threads sharing an allocator must take turns.
 */
#include "zones/allocator.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "platform/pages.h"
#include "zones/diag.h"

namespace base {

namespace {
constexpr size_t kChunkBytes = 8 + DataAllocator::kChunkWords * 8; // link word + payload

// Chunks are mapped pages rather than heap blocks: most of a chunk is never touched (a store of a few
// zones takes one whole), and only touched pages cost, while a heap block of 32 MiB has its whole shadow
// written by the sanitizers when it comes and again when it goes.
uint64_t* mapChunk() {
    void* c = kavrel::platform::mapPages(kChunkBytes);
    if (c == nullptr) throw std::bad_alloc();
    return static_cast<uint64_t*>(c);
}

void unmapChunk(uint64_t* c) {
    kavrel::platform::unmapPages(c, kChunkBytes);
}
} // namespace

DataAllocator::DataAllocator() {
    growTable(kInitialClasses);
    newChunk();
}

DataAllocator::~DataAllocator() {
    for (uint64_t* c = chunk_; c != nullptr;) {
        // The link lies inside the chunk, so it must be read before the pages go.
        uint64_t* previous = reinterpret_cast<uint64_t*>(c[0]);
        unmapChunk(c);
        c = previous;
    }
    for (auto& [block, words] : oversized_) ::operator delete(block);
}

void DataAllocator::growTable(uint64_t classes) {
    auto fresh = std::make_unique<uint64_t*[]>(classes); // value-initialised: every list empty
    // Only the list heads are copied, since the links live in the free blocks. The new size must
    // not be below the old one.
    for (uint64_t k = 0; k < tableSize_; ++k) fresh[k] = freeLists_[k];
    freeLists_ = std::move(fresh);
    tableSize_ = classes;
}

void DataAllocator::push(uint64_t* block, uint64_t sizeClass) {
    // Grows a little past the need: class 145 on a table of 145 makes it 153, enough up to class
    // 152.
    if (sizeClass >= tableSize_) growTable(sizeClass + 8);
    block[0] = reinterpret_cast<uint64_t>(freeLists_[sizeClass]);
    freeLists_[sizeClass] = block;
}

void DataAllocator::newChunk() {
    uint64_t* c = mapChunk();
    c[0] = reinterpret_cast<uint64_t>(chunk_);
    chunk_ = c;
    bump_ = c + 1;
    end_ = c + 1 + kChunkWords;
}

uint32_t* DataAllocator::allocate(uint32_t n) {
    if (n == 0) return nullptr;
    // Five 32-bit words make class 3, as do six. Widening first keeps n + 1 from wrapping at the
    // largest n.
    const uint64_t k = (uint64_t(n) + 1) / 2;
    if (k < tableSize_ && freeLists_[k] != nullptr) {
        uint64_t* block = freeLists_[k];
        freeLists_[k] = reinterpret_cast<uint64_t*>(block[0]);
        return reinterpret_cast<uint32_t*>(block);
    }
    if (k > kChunkWords) {
        // Would overrun any chunk: serve it from an allocation of its own.
        auto* block = static_cast<uint64_t*>(::operator new(k * 8));
        oversized_.emplace_back(block, k);
        return reinterpret_cast<uint32_t*>(block);
    }
    if (uint64_t(end_ - bump_) < k) {
        // The rest must be saved before newChunk overwrites bump_ and end_. For w of 1 or more the
        // class never exceeds w, so the block fits: 7 words left give a class 4 block.
        const uint64_t w = uint64_t(end_ - bump_);
        // The tail serves only blocks of the smaller class (w + 1) / 2.
        if (w > 0) push(bump_, (w + 1) / 2);
        newChunk();
    }
    uint64_t* block = bump_;
    bump_ += k;
    return reinterpret_cast<uint32_t*>(block);
}

void DataAllocator::deallocate(uint32_t* p, uint32_t n) {
    if (n == 0 || p == nullptr) return;
    const uint64_t k = (uint64_t(n) + 1) / 2;
    auto* block = reinterpret_cast<uint64_t*>(p);
    if (k > kChunkWords) {
        auto it = std::find_if(oversized_.begin(), oversized_.end(),
                               [&](const auto& e) { return e.first == block; });
        assert(it != oversized_.end());
        if (it != oversized_.end()) {
            ::operator delete(it->first);
            oversized_.erase(it);
        }
        return;
    }
    // The block that ends at the pointer is taken back by rewinding. One at the end of an older
    // chunk cannot match, because bump_ lies past the current chunk's link word.
    if (block + k == bump_) {
        bump_ = block;
        return;
    }
    push(block, k);
}

void DataAllocator::reset() {
    for (uint64_t* c = reinterpret_cast<uint64_t*>(chunk_[0]); c != nullptr;) {
        uint64_t* previous = reinterpret_cast<uint64_t*>(c[0]);
        unmapChunk(c);
        c = previous;
    }
    // Without this cut, the next walk over the chunks would follow the link into unmapped pages.
    chunk_[0] = 0;
    bump_ = chunk_ + 1;
    // The old entries point into unmapped chunks or into space that the rewound pointer will hand
    // out again.
    for (uint64_t k = 0; k < tableSize_; ++k) freeLists_[k] = nullptr;
    for (auto& [block, words] : oversized_) ::operator delete(block);
    oversized_.clear();
}

// Older chunks count as handed out in full. The class must be the block's own, since a free block
// on another list is reported as allocated.
bool DataAllocator::isAllocated(const void* ptr, uint64_t sizeClass) const {
    const auto* p = static_cast<const uint64_t*>(ptr);
    bool inside = p >= chunk_ + 1 && p < bump_;
    for (const uint64_t* c = reinterpret_cast<const uint64_t*>(chunk_[0]); c && !inside;
         c = reinterpret_cast<const uint64_t*>(c[0]))
        inside = p >= c + 1 && p < c + 1 + kChunkWords;
    for (const auto& [block, words] : oversized_) inside = inside || (p >= block && p < block + words);
    if (!inside) return false;
    if (sizeClass < tableSize_)
        for (const uint64_t* b = freeLists_[sizeClass]; b; b = reinterpret_cast<const uint64_t*>(b[0]))
            if (b == p) return false;
    return true;
}

uint64_t DataAllocator::freeBlocks(uint64_t sizeClass) const {
    if (sizeClass >= tableSize_) return 0;
    uint64_t count = 0;
    for (const uint64_t* b = freeLists_[sizeClass]; b; b = reinterpret_cast<const uint64_t*>(b[0])) ++count;
    return count;
}

void DataAllocator::printStats(std::ostream& out) const {
    uint64_t chunks = 0;
    for (const uint64_t* c = chunk_; c; c = reinterpret_cast<const uint64_t*>(c[0])) ++chunks;
    uint64_t freeWords = 0;
    for (uint64_t k = 0; k < tableSize_; ++k) freeWords += freeBlocks(k) * k;
    const uint64_t left = uint64_t(end_ - bump_);
    out << "DataAllocator stats: " << chunks << " pools allocated\n";
    auto line = [&out](const char* label, uint64_t bytes) {
        out << label << ": " << bytes << "B";
        if (bytes > 1024) {
            out << "\t= ";
            printByteCount(out, bytes);
        }
        out << "\n";
    };
    line("Total memory             ", chunks * kChunkWords * 8);
    // Whatever is neither in the current tail nor on a free list counts as allocated. Oversized
    // blocks enter none of these figures.
    line("Memory allocated         ", (chunks * kChunkWords - left - freeWords) * 8);
    line("Available in current pool", left * 8);
    line("Deallocated available    ", freeWords * 8);
    out << "Details of deallocated memory:";
    for (uint64_t k = 0; k < tableSize_; ++k) {
        const uint64_t blocks = freeBlocks(k);
        if (blocks == 0) continue;
        out << " [" << k << "]=";
        printByteCount(out, blocks * k * 8);
    }
    out << "\n";
}

void DataAllocator::printStats(FILE* file) const {
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    printStats(out);
}

// The user data must have been made from a DataAllocator pointer, since the cast back from void
// adjusts nothing.
uint32_t* dataAllocate(uint32_t words, void* allocator) {
    return static_cast<DataAllocator*>(allocator)->allocate(words);
}

void dataDeallocate(uint32_t* block, uint32_t words, void* allocator) {
    static_cast<DataAllocator*>(allocator)->deallocate(block, words);
}

} // namespace base
