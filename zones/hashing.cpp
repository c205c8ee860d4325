/*
 * Keeps a set of pointers in one slot array with linear probing, and ranks the set bits of a bit
 * vector. Lookups follow a run from the home slot to the first empty slot, so erasing leaves a
 * mark that keeps the run whole. Growing rebuilds the array without those marks.
 */
#include "zones/hashing.h"

#include <bit>

// The capacity starts as a power of two and only doubles, as the index masks require.
PointerSet::PointerSet() : slots_(new uint64_t[2]()), capacity_(2), size_(0) {}

PointerSet::~PointerSet() {
    delete[] slots_;
}

void PointerSet::clear() {
    for (uint64_t k = 0; k < capacity_; ++k) slots_[k] = kEmpty;
    size_ = 0;
}

// Null and the all-ones word mark slots, so neither can be a member. The step limit ends the
// search when deleted marks have used up the empty slots.
bool PointerSet::contains(const void* ptr) const {
    const uint64_t p = reinterpret_cast<uint64_t>(ptr);
    uint64_t index = home(p);
    for (uint64_t step = 0; step < capacity_; ++step, index = (index + 1) & (capacity_ - 1)) {
        if (slots_[index] == p) return true;
        if (slots_[index] == kEmpty) return false;
    }
    return false;
}

bool PointerSet::insert(const void* ptr) {
    const uint64_t p = reinterpret_cast<uint64_t>(ptr);
    uint64_t index = home(p);
    uint64_t target = capacity_, targetSteps = 0;
    uint64_t step = 0;
    for (; step < capacity_; ++step, index = (index + 1) & (capacity_ - 1)) {
        const uint64_t s = slots_[index];
        if (s == p) return false;
        // The first deleted slot is remembered, but the search goes on: p may sit further along
        // the run.
        if (s == kDeleted && target == capacity_) {
            target = index;
            targetSteps = step;
        }
        if (s == kEmpty) break;
    }
    if (target == capacity_) {
        // No deleted slot on the run: the empty slot that ended it (a full table cannot occur: it grows
        // first).
        target = index;
        targetSteps = step;
    }
    slots_[target] = p;
    ++size_;
    // A long probe run asks for more room, but only while the table is not already sparse: pointers to
    // adjacent small objects share home slots at every capacity, and doubling for them would never stop.
    if (size_ > capacity_ / 2 || (targetSteps > 7 && capacity_ < 16 * size_)) grow();
    return true;
}

bool PointerSet::erase(const void* ptr) {
    const uint64_t p = reinterpret_cast<uint64_t>(ptr);
    uint64_t index = home(p);
    for (uint64_t step = 0; step < capacity_; ++step, index = (index + 1) & (capacity_ - 1)) {
        if (slots_[index] == p) {
            // With two members of one home in slots 0 and 1, emptying slot 0 would hide the
            // second.
            slots_[index] = kDeleted;
            --size_;
            return true;
        }
        if (slots_[index] == kEmpty) return false;
    }
    return false;
}

void PointerSet::grow() {
    const uint64_t oldCapacity = capacity_;
    uint64_t* old = slots_;
    capacity_ = oldCapacity * 2;
    slots_ = new uint64_t[capacity_]();
    for (uint64_t k = 0; k < oldCapacity; ++k) {
        const uint64_t p = old[k];
        if (p == kEmpty || p == kDeleted) continue;
        // Home slots depend on the capacity, so each member is placed anew; members are distinct,
        // so the first empty slot will do.
        uint64_t index = home(p);
        while (slots_[index] != kEmpty) index = (index + 1) & (capacity_ - 1);
        slots_[index] = p;
    }
    delete[] old;
}

bool PointerSet::operator==(const PointerSet& other) const {
    // With equal sizes and no duplicates, one-way inclusion proves equality, whatever the
    // capacities.
    if (size_ != other.size_) return false;
    for (uint64_t k = 0; k < capacity_; ++k) {
        const uint64_t p = slots_[k];
        if (p != kEmpty && p != kDeleted && !other.contains(reinterpret_cast<const void*>(p))) return false;
    }
    return true;
}

// Bits 1 and 4 set give table[1] = 0, table[4] = 1 and the result 2; entries of clear bits stay
// untouched.
uint32_t rankTableOfBits(const uint32_t* bits, uint32_t words, uint32_t* table) {
    uint32_t rank = 0;
    for (uint32_t w = 0; w < words; ++w)
        for (uint32_t x = bits[w]; x != 0; x &= x - 1) table[32 * w + uint32_t(std::countr_zero(x))] = rank++;
    return rank;
}
