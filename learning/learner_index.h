#pragma once
// The learner index of a learned strategy: each situation's key and its position in the learner list.
// Positions are dense and follow first use: a new key gets the number of keys already present. The index
// owns copies of its keys' values, kept one after another in one array, and finds a key by open
// addressing over its XXH3 hash, so that a look-up touches one slot and the key's values, whatever the
// number of keys.

#include <cstdint>
#include <vector>

#include "learning/state_key.h"

class LearnerIndex {
public:
    // The key's position, or -1 when it is absent (always for a key with a NaN value).
    int64_t find(StateKeyView key) const;
    // The key's position, inserting a copy of it at position size() when absent.
    uint64_t findOrInsert(StateKeyView key);
    uint64_t size() const { return offsets.size() - 1; }
    // The key at a position below size(); valid until the next insertion.
    StateKeyView keyAt(uint64_t position) const {
        return {values.data() + offsets[position], offsets[position + 1] - offsets[position]};
    }
    // Forgets every key and gives the memory back.
    void clear();
    void swap(LearnerIndex& other) noexcept;

private:
    struct Slot {
        uint64_t hash = 0;
        uint64_t offset = 0;
        uint32_t position = empty;
        uint32_t size = 0;
    };
    static constexpr uint32_t empty = UINT32_MAX;

    // The slot that holds the key, or the empty slot where it would go.
    size_t probe(StateKeyView key, uint64_t hash) const;
    void grow();

    std::vector<Slot> slots;          // a power of two in size, at most half full
    std::vector<double> values;       // every key's values, by position
    std::vector<uint64_t> offsets{0}; // start of each position's values, and the end
};
