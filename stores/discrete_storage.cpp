#include "stores/discrete_storage.h"

#include <cstring>

#include "common/exceptions.h"
#include "runtime/states.h"
#include "runtime/system.h"

namespace storage {

namespace {
constexpr size_t kReservedHashes = 102400;

template <class Map> Map makeIndex() {
    Map map(0, typename Map::hasher(), typename Map::key_equal(),
            typename Map::allocator_type(palloc::allocator_t()));
    map.max_load_factor(1.0f);
    map.reserve(kReservedHashes);
    return map;
}
} // namespace

template <class Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(std::shared_ptr<System> system)
    : system(std::move(system)), locationsIndex(makeIndex<Index>()), variablesIndex(makeIndex<Index>()),
      encoder(*this->system) {}

template <class Encoder> SimpleIntStorage<Encoder>::~SimpleIntStorage() {
    clear();
}

template <class Encoder> bool SimpleIntStorage<Encoder>::equalBytes(uint64_t index, Bytes bytes) const {
    const DiscreteEntry& e = entry(index);
    return e.length() == bytes.length &&
           (bytes.length == 0 || std::memcmp(e.data(), bytes.data, bytes.length) == 0);
}

template <class Encoder>
StoreResult SimpleIntStorage<Encoder>::intern(Index& map, uint32_t hash, Bytes bytes, bool lookupOnly) {
    if (lookupOnly) {
        const auto it = map.find(hash);
        if (it == map.end()) return {0, false};
        for (uint64_t i = it->second; i != 0; i = at(i).next)
            if (equalBytes(i, bytes)) return {i, true};
        return {0, false};
    }
    const auto [it, inserted] = map.try_emplace(hash, 0);
    for (uint64_t i = it->second; i != 0; i = at(i).next) {
        if (equalBytes(i, bytes)) {
            ++at(i).references;
            return {i, true};
        }
    }
    uint64_t i;
    try {
        i = newEntry(bytes, hash);
    } catch (...) {
        if (inserted) map.erase(it);
        throw;
    }
    at(i).next = it->second;
    it->second = i;
    return {i, false};
}

template <class Encoder> uint64_t SimpleIntStorage<Encoder>::newEntry(Bytes bytes, uint32_t hash) {
    uint8_t* block = nullptr;
    if (bytes.length > 8) {
        block = new uint8_t[bytes.length];
        std::memcpy(block, bytes.data, bytes.length);
    }
    uint64_t i;
    if (freeList != 0) {
        i = freeList;
        freeList = at(i).next;
    } else {
        if (entries == chunks.size() * kChunkEntries) {
            try {
                chunks.reserve(chunks.size() + 1);
                chunks.push_back(new DiscreteEntry[kChunkEntries]());
            } catch (...) {
                delete[] block;
                throw;
            }
        }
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

template <class Encoder> uint64_t SimpleIntStorage<Encoder>::retain(uint64_t index) {
    if (index != 0) ++at(index).references;
    return index;
}

template <class Encoder> void SimpleIntStorage<Encoder>::releaseFrom(uint64_t index, Index& map) {
    if (index == 0) return;
    DiscreteEntry& e = at(index);
    if (e.references > 1) {
        --e.references;
        return;
    }
    const auto it = map.find(e.hash);
    if (it == map.end()) throw Bug("Released discrete vector is not stored");
    if (it->second == index) {
        if (e.next != 0)
            it->second = e.next;
        else
            map.erase(it);
    } else {
        uint64_t p = it->second;
        while (at(p).next != index) {
            p = at(p).next;
            if (p == 0) throw Bug("Released discrete vector is not stored");
        }
        at(p).next = e.next;
    }
    if (e.lengthAndFlag & DiscreteEntry::kOwnsBlock) delete[] e.bytes.block;
    e.bytes.block = nullptr;
    e.lengthAndFlag = 0;
    e.references = 0;
    e.next = freeList;
    freeList = index;
    if (locationsIndex.empty() && variablesIndex.empty()) clear();
}

template <class Encoder> void SimpleIntStorage<Encoder>::clear() {
    locationsIndex.clear();
    variablesIndex.clear();
    for (uint64_t i = 1; i <= entries; ++i) {
        DiscreteEntry& e = at(i);
        if (e.lengthAndFlag & DiscreteEntry::kOwnsBlock) delete[] e.bytes.block;
    }
    for (DiscreteEntry* chunk : chunks) delete[] chunk;
    chunks.clear();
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
    const DiscreteEntry& e = at(index);
    encoder.decodeLocations(s, e.data(), e.length());
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalLocations(const DiscreteState& s, uint64_t index) {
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
    if (encoder.metas() == 0) return {0, true};
    return intern(variablesIndex, hash, encoder.encodeMetas(s), lookupOnly);
}

template <class Encoder> void SimpleIntStorage<Encoder>::loadIntegers(DiscreteState& s, uint64_t index) {
    if (index == 0) return;
    const DiscreteEntry& e = at(index);
    encoder.decodeIntegers(s, e.data(), e.length());
}

template <class Encoder> void SimpleIntStorage<Encoder>::loadMetas(DiscreteState& s, uint64_t index) {
    if (index == 0) return;
    const DiscreteEntry& e = at(index);
    encoder.decodeMetas(s, e.data(), e.length());
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalIntegers(const DiscreteState& s, uint64_t index) {
    if (index == 0) return encoder.integers() == 0;
    return equalBytes(index, encoder.encodeIntegers(s));
}

template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

std::shared_ptr<DiscreteStorage> createDiscreteStorage(std::shared_ptr<System> system, uint32_t kind) {
    if (kind == 0) return std::make_shared<CopyStorage>(std::move(system));
    return std::make_shared<CompressedStorage>(std::move(system));
}

const char* storageKindName(uint32_t kind) {
    return kind == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers";
}

} // namespace storage
