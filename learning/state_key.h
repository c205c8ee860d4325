#pragma once
// Feature records: the values of a list of features at a state, as a shared array of doubles with its
// length. A StateKey made of the state features names a discrete situation; the same record carries the
// point features of a sample. Keys compare equal when their lengths match and every value compares equal as
// a double, so a NaN value matches nothing; the empty key (no values) stands for no state.

#include <cstdint>
#include <memory>

struct StateKey {
    std::shared_ptr<double[]> values;
    uint64_t size = 0;

    const double* data() const { return values.get(); }
    bool empty() const { return size == 0; }

    // A record that owns a copy of the values.
    static StateKey copyOf(const double* values, uint64_t size);
};

// Looks a key up without taking a share of its array.
struct StateKeyView {
    const double* values = nullptr;
    uint64_t size = 0;

    StateKeyView() = default;
    StateKeyView(const double* v, uint64_t n) : values(v), size(n) {}
    StateKeyView(const StateKey& key) : values(key.values.get()), size(key.size) {}
};

// 0 for the empty key, else XXH3 (64 bits, seed 0) of the values' bytes with every -0.0 read as 0.0, so
// that keys that compare equal hash equally.
uint64_t hashFeatureValues(const double* values, uint64_t size);
bool sameFeatureValues(StateKeyView a, StateKeyView b);

struct StateKeyHash {
    using is_transparent = void;
    size_t operator()(StateKeyView key) const { return hashFeatureValues(key.values, key.size); }
    size_t operator()(const StateKey& key) const { return hashFeatureValues(key.data(), key.size); }
};

struct StateKeyEqual {
    using is_transparent = void;
    bool operator()(StateKeyView a, StateKeyView b) const { return sameFeatureValues(a, b); }
    bool operator()(const StateKey& a, const StateKey& b) const { return sameFeatureValues(a, b); }
    bool operator()(StateKeyView a, const StateKey& b) const { return sameFeatureValues(a, b); }
    bool operator()(const StateKey& a, StateKeyView b) const { return sameFeatureValues(a, b); }
};
