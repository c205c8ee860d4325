/*
 * Keeps the encoded locations, integers and metas of discrete states as shared byte vectors, named
 * by indices with reference counts. The store methods encode a part of a state and pass the bytes
 * to intern, which either packs a short vector into the index itself or searches a hash index
 * whose slots head chains of entries with equal hashes. The load and equal methods get the bytes
 * back through bytesOf. Entries live in chunks, and releaseFrom puts them on a free list once
 * their last reference goes. Index 0 stands for a part the model does not have.
 */
#include "stores/discrete_storage.h"

#include <bit>
#include <cstring>
#include <new>

#include "common/exceptions.h"
#include "runtime/states.h"
#include "runtime/system.h"

namespace storage {

namespace {
// The indexes start small and double as they fill, so that a small model pays for what it stores only.
constexpr size_t kInitialHashes = 48;

} // namespace

// The encoder is built from this->system because the parameter of the same name has already been
// moved from and is null.
template <class Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(std::shared_ptr<System> system, bool inlineShort)
    : system(std::move(system)), locationsIndex(kInitialHashes), variablesIndex(kInitialHashes),
      encoder(*this->system), inlineShort(inlineShort) {}

template <class Encoder> SimpleIntStorage<Encoder>::~SimpleIntStorage() {
    clear();
}

static_assert(std::endian::native == std::endian::little, "inline vectors lie in the low bytes of an index");

// Takes the index by reference because the bytes of an inline index are read in place: the result
// points into the caller's variable and is valid only while that variable lives and keeps its
// value.
template <class Encoder> Bytes SimpleIntStorage<Encoder>::bytesOf(const uint64_t& index) const {
    if (isInline(index)) {
        // The bytes lie in the index itself, lowest first (the index is little-endian in memory).
        return Bytes{reinterpret_cast<const uint8_t*>(&index), uint32_t((index >> 24) & 3)};
    }
    const DiscreteEntry& e = entry(index);
    return Bytes{e.data(), e.length()};
}

template <class Encoder> bool SimpleIntStorage<Encoder>::equalBytes(uint64_t index, Bytes bytes) const {
    const Bytes stored = bytesOf(index);
    return stored.length == bytes.length &&
           (bytes.length == 0 || std::memcmp(stored.data, bytes.data, bytes.length) == 0);
}

// Returns the index and whether the vector was already present. A found entry gains a reference
// unless lookupOnly is set; a new entry starts with one. A failed lookup also yields index 0, so
// callers must go by the flag to tell it from an absent model part.
template <class Encoder>
StoreResult SimpleIntStorage<Encoder>::intern(Index& map, uint32_t hash, Bytes bytes, bool lookupOnly) {
    if (inlineShort && bytes.length <= kInlineBytes) {
        // Bytes 5 and 7 give 2 << 24 for the length, 5, and 7 << 8, so the index is kInlineBit |
        // 0x02000705. Equal vectors give equal indices without an entry or a count, which is why
        // even a lookup reports them as present.
        uint64_t index = kInlineBit | (uint64_t(bytes.length) << 24);
        for (uint32_t k = 0; k < bytes.length; ++k) index |= uint64_t(bytes.data[k]) << (8 * k);
        return {index, true};
    }
    uint32_t* head = map.find(hash);
    if (head != nullptr) {
        // Different vectors can have the same hash, so the bytes decide.
        for (uint64_t i = *head; i != 0; i = at(i).next) {
            if (equalBytes(i, bytes)) {
                if (!lookupOnly) ++at(i).references;
                return {i, true};
            }
        }
    }
    if (lookupOnly) return {0, false};
    if (head == nullptr) map.reserveOne(); // before the entry, so that a failure leaves nothing behind
    const uint64_t i = newEntry(bytes, hash);
    // newEntry leaves the map alone, so head still points at its slot, and the new entry becomes
    // the front of the chain.
    if (head != nullptr) {
        at(i).next = *head;
        *head = uint32_t(i);
    } else {
        map.insert(hash, uint32_t(i));
    }
    return {i, false};
}

// Up to 8 bytes lie inside the entry, longer vectors in a block of their own. The block is
// allocated first, so a failure there uses up no entry; the later failure paths free the block
// before they throw.
template <class Encoder> uint64_t SimpleIntStorage<Encoder>::newEntry(Bytes bytes, uint32_t hash) {
    uint8_t* block = nullptr;
    if (bytes.length > 8) {
        block = allocateBlock(bytes.length);
        std::memcpy(block, bytes.data, bytes.length);
    }
    uint64_t i;
    if (freeList != 0) {
        i = freeList;
        freeList = at(i).next;
    } else {
        // Entries are numbered in 32 bits, below the inline bit.
        if (entries == (inlineShort ? kInlineBit - 1 : UINT32_MAX)) {
            if (block != nullptr) freeBlock(block, bytes.length);
            throw std::bad_alloc();
        }
        // True when every chunk is full, and also at the start, where both sides are 0.
        if (entries == chunks.size() * kChunkEntries) {
            try {
                // With the room reserved, push_back cannot throw after the chunk is allocated and
                // so cannot leak it.
                chunks.reserve(chunks.size() + 1);
                // Left uninitialised: every entry is written when it is handed out, and the pages of a
                // chunk are only taken from the system as its entries come into use.
                chunks.push_back(new DiscreteEntry[kChunkEntries]);
            } catch (...) {
                if (block != nullptr) freeBlock(block, bytes.length);
                throw;
            }
        }
        // Numbering starts at 1 because 0 ends a chain and marks an empty free list.
        i = ++entries;
    }
    DiscreteEntry& e = at(i);
    if (block != nullptr) {
        e.bytes.block = block;
        e.lengthAndFlag = bytes.length | DiscreteEntry::kOwnsBlock;
    } else {
        std::memset(e.bytes.inside, 0, sizeof e.bytes.inside);
        if (bytes.length != 0) std::memcpy(e.bytes.inside, bytes.data, bytes.length);
        e.lengthAndFlag = bytes.length;
    }
    e.next = 0;
    e.hash = hash;
    e.references = 1;
    return i;
}

namespace {
// Pooled blocks keep whole 64-bit words, so that every block stays aligned for the pool's links.
constexpr uint32_t kLargestPooled = 256;
// Rounds up to a multiple of 8: 9 becomes 16, and 16 stays 16.
uint32_t pooledSize(uint32_t length) {
    return (length + 7) & ~7u;
}
} // namespace

template <class Encoder> uint8_t* SimpleIntStorage<Encoder>::allocateBlock(uint32_t length) {
    if (length > kLargestPooled) return new uint8_t[length];
    return static_cast<uint8_t*>(blocks.allocate(pooledSize(length)));
}

// The length must be the one passed to allocateBlock, as it decides between heap and pool and
// gives the pool the block size.
template <class Encoder> void SimpleIntStorage<Encoder>::freeBlock(uint8_t* block, uint32_t length) {
    if (length > kLargestPooled)
        delete[] block;
    else
        blocks.deallocate(block, pooledSize(length));
}

// Index 0 and inline indices have no entry, so there is nothing to count.
template <class Encoder> uint64_t SimpleIntStorage<Encoder>::retain(uint64_t index) {
    if (index != 0 && !isInline(index)) ++at(index).references;
    return index;
}

// The map must be the one the vector was interned in. The hash kept in the entry leads to its
// chain, so callers need only the index.
template <class Encoder> void SimpleIntStorage<Encoder>::releaseFrom(uint64_t index, Index& map) {
    if (index == 0 || isInline(index)) return;
    DiscreteEntry& e = at(index);
    if (e.references > 1) {
        --e.references;
        return;
    }
    uint32_t* head = map.find(e.hash);
    if (head == nullptr) throw Bug("Released discrete vector is not stored");
    if (*head == index) {
        if (e.next != 0)
            *head = e.next;
        else
            map.erase(e.hash);
    } else {
        // Finds the predecessor in the singly linked chain. For 9, 4, 2 and index 4, p stays at 9,
        // whose next then becomes 2.
        uint64_t p = *head;
        while (at(p).next != index) {
            p = at(p).next;
            if (p == 0) throw Bug("Released discrete vector is not stored");
        }
        at(p).next = e.next;
    }
    if (e.lengthAndFlag & DiscreteEntry::kOwnsBlock) freeBlock(e.bytes.block, e.length());
    e.bytes.block = nullptr;
    // Without the ownership flag, clear skips this entry; otherwise it would delete a large block
    // a second time.
    e.lengthAndFlag = 0;
    e.references = 0;
    // A free entry reuses next as its link in the free list, from which newEntry takes entries
    // first.
    e.next = uint32_t(freeList);
    freeList = index;
    // With both indexes empty no entry is in use, so all chunks and pooled blocks can be given
    // back at once.
    if (locationsIndex.empty() && variablesIndex.empty()) clear();
}

// Makes all indices of stored entries invalid, whatever their reference counts; inline indices
// still decode.
template <class Encoder> void SimpleIntStorage<Encoder>::clear() {
    locationsIndex.clear();
    variablesIndex.clear();
    for (uint64_t i = 1; i <= entries; ++i) {
        DiscreteEntry& e = at(i);
        // Pooled blocks go with the pool below.
        if ((e.lengthAndFlag & DiscreteEntry::kOwnsBlock) && e.length() > kLargestPooled)
            delete[] e.bytes.block;
    }
    for (DiscreteEntry* chunk : chunks) delete[] chunk;
    chunks.clear();
    blocks = pdalloc::allocator_t();
    entries = 0;
    freeList = 0;
}

// ---- Locations ----

template <class Encoder>
StoreResult SimpleIntStorage<Encoder>::storeLocations(const DiscreteState& s, uint32_t hash,
                                                      bool lookupOnly) {
    if (encoder.processes() == 0) return {0, true};
    return intern(locationsIndex, hash, encoder.encodeLocations(s), lookupOnly);
}

template <class Encoder> void SimpleIntStorage<Encoder>::loadLocations(DiscreteState& s, uint64_t index) {
    if (index == 0) return;
    const Bytes b = bytesOf(index);
    encoder.decodeLocations(s, b.data, b.length);
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalLocations(const DiscreteState& s, uint64_t index) {
    // Index 0 matches only if the model has no processes, in line with storeLocations.
    if (index == 0) return encoder.processes() == 0;
    return equalBytes(index, encoder.encodeLocations(s));
}

// ---- Integer and meta variables ----

template <class Encoder>
StoreResult SimpleIntStorage<Encoder>::storeIntegers(const DiscreteState& s, uint32_t hash, bool lookupOnly) {
    if (encoder.integers() == 0) return {0, true};
    return intern(variablesIndex, hash, encoder.encodeIntegers(s), lookupOnly);
}

template <class Encoder>
StoreResult SimpleIntStorage<Encoder>::storeMetas(const DiscreteState& s, uint32_t hash, bool lookupOnly) {
    // Metas share variablesIndex with the integers, so a meta vector with the same hash and bytes
    // as an integer vector uses the same entry and adds to its count.
    if (encoder.metas() == 0) return {0, true};
    return intern(variablesIndex, hash, encoder.encodeMetas(s), lookupOnly);
}

template <class Encoder> void SimpleIntStorage<Encoder>::loadIntegers(DiscreteState& s, uint64_t index) {
    if (index == 0) return;
    const Bytes b = bytesOf(index);
    encoder.decodeIntegers(s, b.data, b.length);
}

template <class Encoder> void SimpleIntStorage<Encoder>::loadMetas(DiscreteState& s, uint64_t index) {
    if (index == 0) return;
    const Bytes b = bytesOf(index);
    encoder.decodeMetas(s, b.data, b.length);
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalIntegers(const DiscreteState& s, uint64_t index) {
    if (index == 0) return encoder.integers() == 0;
    return equalBytes(index, encoder.encodeIntegers(s));
}

// The member templates are defined in this source file, so an encoder used elsewhere needs its
// instantiation here.
template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

// Kind 0 copies the integers and other values select the compressed storage; storageKindName makes
// the same split and must stay in step.
std::shared_ptr<DiscreteStorage> createDiscreteStorage(std::shared_ptr<System> system, uint32_t kind,
                                                       bool inlineShort) {
    if (kind == 0) return std::make_shared<CopyStorage>(std::move(system), inlineShort);
    return std::make_shared<CompressedStorage>(std::move(system), inlineShort);
}

const char* storageKindName(uint32_t kind) {
    return kind == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers";
}

} // namespace storage
