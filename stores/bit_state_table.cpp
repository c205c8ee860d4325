#include "stores/bit_state_table.h"

#include <cstring>
#include <new>

#include <xxhash.h>

#include "runtime/folded_hash.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {
uint32_t fold(uint64_t h) {
    return uint32_t(h >> 32) ^ uint32_t(h);
}
} // namespace

void BitStateTable::setExponent(int32_t n) {
    if (n == bits) return;
    words.reset();
    bits = uint32_t(n) < 5 ? 5 : n;
}

void BitStateTable::allocate() {
    if (words) return;
    const uint64_t count = wordCount();
    // A table of 2^31 words is as far as the size of a signed array goes.
    if (count >= (uint64_t(1) << 31)) throw std::bad_array_new_length();
    // Zeroed pages from the system: a large table costs memory only where bits get set.
    auto* memory = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (memory == nullptr) throw std::bad_alloc();
    words.reset(memory);
}

void BitStateTable::clear() {
    if (words) std::memset(words.get(), 0, wordCount() * sizeof(uint32_t));
}

uint64_t BitStateTable::bytes() const {
    return words ? wordCount() * sizeof(uint32_t) : 0;
}

uint32_t BitStateTable::stateSeed(const SymbolicState& state) {
    const System& system = *state.system;
    const size_t slots = system.processes.size() + system.dynamicProcesses.size();
    const size_t integers = system.integerCount + system.dynamicIntegerCount;
    // The locations' numbers rather than their addresses, which change from run to run: which states share
    // a bit, and so what the search misses, must not depend on chance.
    const uint32_t locations = storage::locationNumbersHash(state.locations.data(), slots);
    return fold(XXH3_64bits_withSeed(state.integers.data(), integers * sizeof(int32_t), locations));
}

uint32_t BitStateTable::indexOf(uint32_t seed, const dbm::dbmref_t& zone) const {
    uint32_t z;
    if (zone.hasBody()) {
        const uint32_t n = zone.dimension();
        z = fold(XXH3_64bits_withSeed(zone.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t), seed));
    } else {
        z = uint32_t(zone.word());
    }
    // The top n bits of the hash; the shift is taken modulo 32 like the table's size.
    return z >> ((32 - uint32_t(bits)) & 31);
}
