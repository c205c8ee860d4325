/*
 * Maps feature-value keys to dense positions through a hash table whose slots point into one
 * shared array of values. Look-up and insertion both go through probe, which needs a non-empty
 * table, so find answers early without one and findOrInsert grows it first. Slots, values and
 * offsets describe the same keys and must change together.
 */
#include "learning/learner_index.h"

#include <stdexcept>
#include <utility>

// The walk ends because at least half the slots stay empty. Hash and size are compared first, so
// values are read only for a likely match.
size_t LearnerIndex::probe(StateKeyView key, uint64_t hash) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.position == empty) return i;
        if (slot.hash == hash && slot.size == key.size &&
            sameFeatureValues(StateKeyView(values.data() + slot.offset, slot.size), key))
            return i;
    }
}

int64_t LearnerIndex::find(StateKeyView key) const {
    if (slots.empty()) return -1;
    const Slot& slot = slots[probe(key, hashFeatureValues(key.values, key.size))];
    return slot.position == empty ? -1 : int64_t(slot.position);
}

uint64_t LearnerIndex::findOrInsert(StateKeyView key) {
    if (slots.empty()) grow();
    const uint64_t hash = hashFeatureValues(key.values, key.size);
    size_t i = probe(key, hash);
    if (slots[i].position != empty) return slots[i].position;
    if (size() >= empty - 1 || key.size >= UINT32_MAX)
        throw std::length_error("Too many situations to learn");
    // With 16 slots the ninth key gives 2 * 9 > 16 and doubles the table; slots move, so the index
    // from the first probe no longer holds.
    if (2 * (size() + 1) > slots.size()) {
        grow();
        i = probe(key, hash);
    }
    // Nothing changes unless every allocation succeeded.
    const uint64_t position = size();
    const uint64_t start = values.size();
    // Reserving first keeps push_back from throwing after values has grown, which would leave
    // values longer than the last offset says.
    if (offsets.size() == offsets.capacity()) offsets.reserve(2 * offsets.size());
    values.insert(values.end(), key.values, key.values + key.size);
    offsets.push_back(values.size());
    slots[i] = Slot{hash, start, uint32_t(position), uint32_t(key.size)};
    return position;
}

void LearnerIndex::grow() {
    std::vector<Slot> grown(slots.empty() ? 16 : 2 * slots.size());
    const size_t mask = grown.size() - 1;
    for (const Slot& slot : slots) {
        if (slot.position == empty) continue;
        size_t i = size_t(slot.hash) & mask;
        while (grown[i].position != empty) i = (i + 1) & mask;
        grown[i] = slot;
    }
    slots.swap(grown);
}

void LearnerIndex::clear() {
    LearnerIndex().swap(*this);
}

void LearnerIndex::swap(LearnerIndex& other) noexcept {
    slots.swap(other.slots);
    values.swap(other.values);
    offsets.swap(other.offsets);
}
