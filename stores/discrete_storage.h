#pragma once
// Interning storage of the discrete parts of stored states. Each distinct location vector, integer vector
// and meta vector is kept once with a reference count and named by a 64-bit index (0: the empty vector), so
// that equal parts have equal indices. The caller supplies the hash of each vector; only entries of the
// same hash are ever compared.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "stores/allocators.h"
#include "stores/encoders.h"
#include "stores/hash_index.h"

class System;
class DiscreteState;

namespace storage {

// Index of a stored vector and whether it was stored before.
using StoreResult = std::pair<uint64_t, bool>;

class DiscreteStorage : public std::enable_shared_from_this<DiscreteStorage> {
public:
    virtual ~DiscreteStorage() = default;

    virtual void loadLocations(DiscreteState& s, uint64_t index) = 0;
    virtual StoreResult storeLocations(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) = 0;
    virtual bool equalLocations(const DiscreteState& s, uint64_t index) = 0;
    virtual void loadIntegers(DiscreteState& s, uint64_t index) = 0;
    virtual void loadMetas(DiscreteState& s, uint64_t index) = 0;
    virtual StoreResult storeIntegers(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) = 0;
    virtual StoreResult storeMetas(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) = 0;
    virtual bool equalIntegers(const DiscreteState& s, uint64_t index) = 0;
    virtual void clear() = 0;
    virtual void releaseLocations(uint64_t index) = 0;
    virtual void releaseIntegers(uint64_t index) = 0;
    virtual void releaseMetas(uint64_t index) = 0;
    virtual uint64_t retainLocations(uint64_t index) = 0;
    virtual uint64_t retainIntegers(uint64_t index) = 0;
    virtual bool isUniqueLocations(uint64_t index) = 0;
    virtual bool isUniqueIntegers(uint64_t index) = 0;
    virtual bool isUniqueMetas(uint64_t index) = 0;
};

// One stored byte string with its chain link, hash and reference count. Strings of up to 8 bytes lie
// inside the entry; longer ones in a block of their exact length, from the storage's pool up to 256 bytes
// and from the heap above.
struct DiscreteEntry {
    static constexpr uint32_t kOwnsBlock = 0x80000000u;
    union {
        uint8_t inside[8];
        uint8_t* block;
    } bytes;
    uint32_t lengthAndFlag; // bits 0-30 length, bit 31 set when `block` is owned
    uint32_t next;          // next entry of the hash chain, or of the free list; 0 ends either
    uint32_t hash;
    uint32_t references;

    uint32_t length() const { return lengthAndFlag & ~kOwnsBlock; }
    const uint8_t* data() const { return (lengthAndFlag & kOwnsBlock) ? bytes.block : bytes.inside; }
};
static_assert(sizeof(DiscreteEntry) == 24, "an entry takes 24 bytes");

template <class Encoder> class SimpleIntStorage : public DiscreteStorage {
public:
    // Map from hash to the first entry of its chain.
    using Index = HashIndex;
    static constexpr uint64_t kChunkEntries = 120000;
    // With short vectors inline, a vector of at most 3 bytes is named by an index that holds its bytes
    // instead of an entry: this bit, its length in bits 24 and 25, the bytes in bits 0 to 23. Entries are
    // then numbered below this bit.
    static constexpr uint64_t kInlineBit = 0x80000000u;
    static constexpr uint32_t kInlineBytes = 3;
    static bool isInline(uint64_t index) { return (index & kInlineBit) != 0; }

    explicit SimpleIntStorage(std::shared_ptr<System> system, bool inlineShort = false);
    ~SimpleIntStorage() override;
    SimpleIntStorage(const SimpleIntStorage&) = delete;
    SimpleIntStorage& operator=(const SimpleIntStorage&) = delete;

    void loadLocations(DiscreteState& s, uint64_t index) override;
    StoreResult storeLocations(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) override;
    bool equalLocations(const DiscreteState& s, uint64_t index) override;
    void loadIntegers(DiscreteState& s, uint64_t index) override;
    void loadMetas(DiscreteState& s, uint64_t index) override;
    StoreResult storeIntegers(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) override;
    StoreResult storeMetas(const DiscreteState& s, uint32_t hash, bool lookupOnly = false) override;
    bool equalIntegers(const DiscreteState& s, uint64_t index) override;
    void clear() override;
    void releaseLocations(uint64_t index) override { releaseFrom(index, locationsIndex); }
    void releaseIntegers(uint64_t index) override { releaseFrom(index, variablesIndex); }
    void releaseMetas(uint64_t index) override { releaseFrom(index, variablesIndex); }
    uint64_t retainLocations(uint64_t index) override { return retain(index); }
    uint64_t retainIntegers(uint64_t index) override { return retain(index); }
    // An inline vector has no entry, and so no single owner.
    bool isUniqueLocations(uint64_t index) override { return !isInline(index) && entry(index).references == 1; }
    bool isUniqueIntegers(uint64_t index) override { return !isInline(index) && entry(index).references == 1; }
    bool isUniqueMetas(uint64_t index) override { return !isInline(index) && entry(index).references == 1; }

    // Drops one reference of an entry filed in the given index.
    virtual void releaseFrom(uint64_t index, Index& map);

    // For tests and statistics.
    const DiscreteEntry& entry(uint64_t index) const {
        return chunks[(index - 1) / kChunkEntries][(index - 1) % kChunkEntries];
    }
    uint64_t entryCount() const { return entries; }
    uint64_t freeHead() const { return freeList; }
    const Index& locationsMap() const { return locationsIndex; }
    const Index& variablesMap() const { return variablesIndex; }

private:
    DiscreteEntry& at(uint64_t index) {
        return chunks[(index - 1) / kChunkEntries][(index - 1) % kChunkEntries];
    }
    StoreResult intern(Index& map, uint32_t hash, Bytes bytes, bool lookupOnly);
    // The stored bytes of an index (inline or of an entry).
    Bytes bytesOf(const uint64_t& index) const;
    uint64_t newEntry(Bytes bytes, uint32_t hash);
    uint64_t retain(uint64_t index);
    uint8_t* allocateBlock(uint32_t length);
    void freeBlock(uint8_t* block, uint32_t length);
    bool equalBytes(uint64_t index, Bytes bytes) const;

    std::shared_ptr<System> system;
    std::vector<DiscreteEntry*> chunks;
    Index locationsIndex;
    Index variablesIndex;
    uint64_t entries = 0;  // highest entry number handed out (entries are numbered in 32 bits)
    uint64_t freeList = 0; // most recently released entry
    Encoder encoder;
    pdalloc::allocator_t blocks; // byte strings of 9 to 256 bytes
    bool inlineShort;
};

using CopyStorage = SimpleIntStorage<CopyEncoder>;
using CompressedStorage = SimpleIntStorage<AlignedEncoder>;

// Kind 0: plain copies; any other kind: the compressed storage. `inlineShort` names vectors of up to three
// bytes by their bytes (see SimpleIntStorage).
std::shared_ptr<DiscreteStorage> createDiscreteStorage(std::shared_ptr<System> system, uint32_t kind,
                                                       bool inlineShort = false);
const char* storageKindName(uint32_t kind);

} // namespace storage
