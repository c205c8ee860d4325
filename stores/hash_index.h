#pragma once
// An open-addressed map from a 32-bit hash to a nonzero 32-bit value, for the discrete storage's indexes
// from a vector's hash to the first entry of its chain. Linear probing in a power-of-two table of
// key-value slots: a lookup usually touches a single slot.

#include <cstdint>
#include <cstring>
#include <memory>

namespace storage {

class HashIndex {
public:
    // Room for `room` keys before the first growth.
    explicit HashIndex(uint64_t room) {
        uint64_t capacity = 16;
        while (capacity * 3 / 4 < room) capacity *= 2;
        resize(capacity);
    }
    HashIndex(const HashIndex&) = delete;
    HashIndex& operator=(const HashIndex&) = delete;

    uint64_t size() const { return count; }
    bool empty() const { return count == 0; }
    uint64_t capacity() const { return mask + 1; }

    // The value stored under key, or null.
    uint32_t* find(uint32_t key) {
        for (uint64_t i = home(key);; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.value == 0) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // Makes room for one more key; the only operation that allocates.
    void reserveOne() {
        if ((count + 1) * 4 > capacity() * 3) resize(capacity() * 2);
    }
    // Adds a key that is not present, after reserveOne; value must not be 0.
    void insert(uint32_t key, uint32_t value) {
        uint64_t i = home(key);
        while (slots[i].value != 0) i = (i + 1) & mask;
        slots[i] = Slot{key, value};
        ++count;
    }
    // Removes a key, moving later slots of its probe run back so that no marker is left.
    void erase(uint32_t key) {
        uint64_t i = home(key);
        for (;; i = (i + 1) & mask) {
            if (slots[i].value == 0) return;
            if (slots[i].key == key) break;
        }
        for (uint64_t j = (i + 1) & mask; slots[j].value != 0; j = (j + 1) & mask) {
            const uint64_t k = home(slots[j].key);
            // Slot j may fill the hole at i when its home does not lie cyclically in (i, j].
            const bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!between) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i].value = 0;
        --count;
    }
    void clear() {
        std::memset(static_cast<void*>(slots.get()), 0, capacity() * sizeof(Slot));
        count = 0;
    }

private:
    struct Slot {
        uint32_t key;
        uint32_t value; // 0: empty
    };

    uint64_t home(uint32_t key) const { return (uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift; }
    void resize(uint64_t newCapacity) {
        // Allocated first: a failure leaves the index as it was, still to be read and released from.
        std::unique_ptr<Slot[]> grown(new Slot[newCapacity]());
        std::unique_ptr<Slot[]> old = std::move(slots);
        const uint64_t oldCapacity = old ? capacity() : 0;
        slots = std::move(grown);
        mask = newCapacity - 1;
        shift = 64 - uint32_t(__builtin_ctzll(newCapacity));
        const uint64_t kept = count;
        count = 0;
        for (uint64_t i = 0; i < oldCapacity; ++i)
            if (old[i].value != 0) insert(old[i].key, old[i].value);
        count = kept;
    }

    std::unique_ptr<Slot[]> slots;
    uint64_t mask = 0;
    uint32_t shift = 64;
    uint64_t count = 0;
};

} // namespace storage
