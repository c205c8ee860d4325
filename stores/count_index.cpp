#include "stores/count_index.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "stores/vector_room.h"

namespace storage {

namespace {

// Keys that may wait outside the runs before they are laid out anew, at the least.
constexpr size_t kWaitingKeys = 16;

uint64_t bytewiseMax(uint64_t a, uint64_t b) {
    const uint64_t atLeast = (CountIndex::atLeastTops(a, b) >> 7) * 0xff; // 0xff in each byte where a >= b
    return (a & atLeast) | (b & ~atLeast);
}

uint64_t bytewiseMin(uint64_t a, uint64_t b) {
    return a ^ b ^ bytewiseMax(a, b);
}

uint32_t countAt(uint64_t key, uint32_t byte) {
    return uint32_t(key >> (8 * byte)) & 0xff;
}

// Appends the least and greatest of keys [begin, end), which is not empty.
void appendBox(const uint64_t* begin, const uint64_t* end, std::vector<uint64_t>& boxes) {
    uint64_t least = *begin, greatest = *begin;
    for (const uint64_t* k = begin + 1; k < end; ++k) {
        least = bytewiseMin(least, *k);
        greatest = bytewiseMax(greatest, *k);
    }
    boxes.push_back(least);
    boxes.push_back(greatest);
}

} // namespace

void CountIndex::clear() {
    keys = {};
    heads = {};
    following = {};
    runBoxes = {};
    spanBoxes = {};
    built = 0;
}

void CountIndex::build(const std::vector<uint64_t>& keysOfKinds) {
    clear();
    try {
        std::vector<std::pair<uint64_t, uint32_t>> sorted(keysOfKinds.size());
        for (uint32_t k = 0; k < keysOfKinds.size(); ++k) sorted[k] = {keysOfKinds[k], k};
        std::sort(sorted.begin(), sorted.end());
        following.assign(sorted.size(), kNone);
        // Kinds of one key come oldest first: each becomes the head before the next.
        for (const auto& [key, kind] : sorted) {
            if (keys.empty() || keys.back() != key) {
                keys.push_back(key);
                heads.push_back(kNone);
            }
            following[kind] = heads.back();
            heads.back() = kind;
        }
        rebuild();
    } catch (...) {
        clear();
        throw;
    }
}

void CountIndex::insert(uint64_t key, uint32_t kind) {
    uint32_t at = positionOf(key);
    // All room first: nothing below throws. A rebuild keeps the index as it was if it throws.
    if (at == kNone && keys.size() - built >= std::max<size_t>(kWaitingKeys, built / 8)) rebuild();
    if (following.size() <= kind) {
        reserveFor(following, size_t(kind) + 1 - following.size());
        following.resize(size_t(kind) + 1, kNone);
    }
    if (at == kNone) {
        reserveOneMore(keys);
        reserveOneMore(heads);
        keys.push_back(key);
        heads.push_back(kNone);
        at = uint32_t(keys.size() - 1);
    }
    following[kind] = heads[at];
    heads[at] = kind;
}

uint32_t CountIndex::newest(uint64_t key) const {
    const uint32_t at = positionOf(key);
    return at == kNone ? kNone : heads[at];
}

uint32_t CountIndex::positionOf(uint64_t key) const {
    auto holds = [key](const uint64_t* box) { return allAtLeast(key, box[0]) && allAtLeast(box[1], key); };
    const auto runs = uint32_t(runBoxes.size() / 2);
    for (uint32_t span = 0; span * kSpanRuns < runs; ++span) {
        if (!holds(&spanBoxes[2 * span])) continue;
        const uint32_t last = std::min(runs, (span + 1) * kSpanRuns);
        for (uint32_t run = span * kSpanRuns; run < last; ++run) {
            if (!holds(&runBoxes[2 * run])) continue;
            const uint32_t end = std::min(built, (run + 1) * kRunKeys);
            for (uint32_t i = run * kRunKeys; i < end; ++i)
                if (keys[i] == key) return i;
        }
    }
    for (size_t i = built; i < keys.size(); ++i)
        if (keys[i] == key) return uint32_t(i);
    return kNone;
}

void CountIndex::rebuild() {
    const auto n = uint32_t(keys.size());
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    split(order, 0, n);
    std::vector<uint64_t> laidKeys(n);
    std::vector<uint32_t> laidHeads(n);
    for (uint32_t i = 0; i < n; ++i) {
        laidKeys[i] = keys[order[i]];
        laidHeads[i] = heads[order[i]];
    }
    const uint32_t runs = (n + kRunKeys - 1) / kRunKeys;
    std::vector<uint64_t> freshRuns, freshSpans;
    freshRuns.reserve(2 * size_t(runs));
    freshSpans.reserve(2 * size_t((runs + kSpanRuns - 1) / kSpanRuns));
    for (uint32_t run = 0; run < runs; ++run)
        appendBox(&laidKeys[run * kRunKeys], laidKeys.data() + std::min(n, (run + 1) * kRunKeys), freshRuns);
    for (uint32_t run = 0; run < runs; run += kSpanRuns)
        appendBox(&freshRuns[2 * run], freshRuns.data() + 2 * std::min(runs, run + kSpanRuns), freshSpans);
    keys.swap(laidKeys);
    heads.swap(laidHeads);
    runBoxes.swap(freshRuns);
    spanBoxes.swap(freshSpans);
    built = n;
}

void CountIndex::split(std::vector<uint32_t>& order, uint32_t begin, uint32_t end) const {
    if (end - begin <= kRunKeys) return;
    uint64_t least = keys[order[begin]], greatest = least;
    for (uint32_t i = begin + 1; i < end; ++i) {
        least = bytewiseMin(least, keys[order[i]]);
        greatest = bytewiseMax(greatest, keys[order[i]]);
    }
    uint32_t widest = 0;
    for (uint32_t byte = 1; byte < 8; ++byte)
        if (countAt(greatest, byte) - countAt(least, byte) >
            countAt(greatest, widest) - countAt(least, widest))
            widest = byte;
    // The first half takes whole runs.
    const uint32_t runs = (end - begin + kRunKeys - 1) / kRunKeys;
    const uint32_t middle = begin + kRunKeys * ((runs + 1) / 2);
    std::nth_element(
        order.begin() + begin, order.begin() + middle, order.begin() + end,
        [&](uint32_t a, uint32_t b) { return countAt(keys[a], widest) < countAt(keys[b], widest); });
    split(order, begin, middle);
    split(order, middle, end);
}

} // namespace storage
