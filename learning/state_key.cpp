/*
 * Makes, hashes and compares the arrays of feature values that serve as lookup keys. Hash and
 * comparison must agree: 0.0 equals -0.0 although their bytes differ, so the hash has to drop the
 * sign of zero.
 */
#include "learning/state_key.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <vector>

StateKey StateKey::copyOf(const double* values, uint64_t size) {
    StateKey key;
    key.size = size;
    if (size == 0) return key;
    // The array starts uninitialised; the copy below fills all of it.
    key.values = std::make_shared_for_overwrite<double[]>(size);
    std::memcpy(key.values.get(), values, size * sizeof(double));
    return key;
}

uint64_t hashFeatureValues(const double* values, uint64_t size) {
    if (size == 0) return 0;
    bool negativeZero = false;
    for (uint64_t i = 0; i < size && !negativeZero; ++i)
        negativeZero = values[i] == 0.0 && std::signbit(values[i]);
    if (!negativeZero) return XXH3_64bits(values, size * sizeof(double));
    // Rare: hash a copy with the sign of zero dropped.
    constexpr uint64_t onStack = 32;
    double local[onStack];
    std::vector<double> large;
    double* copy = local;
    if (size > onStack) {
        large.resize(size);
        copy = large.data();
    }
    // Both zeros compare equal to 0.0 and become 0.0; other values, NaN included, are copied
    // unchanged.
    for (uint64_t i = 0; i < size; ++i) copy[i] = values[i] == 0.0 ? 0.0 : values[i];
    return XXH3_64bits(copy, size * sizeof(double));
}

bool sameFeatureValues(StateKeyView a, StateKeyView b) {
    if (a.size != b.size) return false;
    for (uint64_t i = 0; i < a.size; ++i)
        if (!(a.values[i] == b.values[i])) return false;
    return true;
}
