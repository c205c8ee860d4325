/*
 * Files kind numbers under keys of eight packed byte counts and groups the keys into boxed runs,
 * so that a lookup can pass over whole runs. Kinds of one key form a chain that starts in heads
 * and goes on through following, newest first. Building and inserting can both lead to rebuild,
 * which has split reorder the keys with their heads and then draws the boxes. That moves positions
 * but not kind numbers, so the chains survive it.
 */
#include "stores/count_index.h"

#include <algorithm>
#include <utility>

#include "stores/vector_room.h"

namespace storage {

namespace {

// Keys that may wait outside the runs before they are laid out anew, at the least.
constexpr size_t kWaitingKeys = 16;

// For bytes 5 and 3 the top bit comes down to 1, and times 0xff it fills the byte, so 5 is taken;
// for 3 and 5 the byte stays 0 and b's 5 is taken.
uint64_t bytewiseMax(uint64_t a, uint64_t b) {
    const uint64_t atLeast = (CountIndex::atLeastTops(a, b) >> 7) * 0xff; // 0xff in each byte where a >= b
    return (a & atLeast) | (b & ~atLeast);
}

// The xors cancel the greater count in each byte and leave the other: 5 ^ 3 ^ 5 is 3.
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
    waitingBoxes = {};
    built = 0;
}

// For keys 7, 3, 7 the sorted pairs are (3,1), (7,0), (7,2): key 3 heads kind 1, key 7 heads kind
// 2, and following[2] is 0.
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
        // Half-filled chains would make empty() false and the index look ready for use.
        clear();
        throw;
    }
}

void CountIndex::insert(uint64_t key, uint32_t kind) {
    // A rebuild moves keys, but this position stays right because one runs only when the key was
    // not found. With 400 keys in runs it comes once 50 wait, with 100 once 16 do.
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
        reserveFor(waitingBoxes, 2);
        keys.push_back(key);
        heads.push_back(kNone);
        at = uint32_t(keys.size() - 1);
        if ((at - built) % kRunKeys == 0) {
            waitingBoxes.push_back(key);
            waitingBoxes.push_back(key);
        } else {
            uint64_t* box = &waitingBoxes[waitingBoxes.size() - 2];
            box[0] = bytewiseMin(box[0], key);
            box[1] = bytewiseMax(box[1], key);
        }
    }
    following[kind] = heads[at];
    heads[at] = kind;
}

uint32_t CountIndex::newest(uint64_t key) const {
    const uint32_t at = positionOf(key);
    return at == kNone ? kNone : heads[at];
}

// Boxes may overlap, so a run that admits the key without holding it does not end the search; a
// key has one position, so the first match does.
uint32_t CountIndex::positionOf(uint64_t key) const {
    uint32_t at = kNone;
    forEachRun([key](const uint64_t* box) { return allAtLeast(key, box[0]) && allAtLeast(box[1], key); },
               [&](uint32_t begin, uint32_t end) {
                   for (uint32_t i = begin; i < end; ++i) {
                       if (keys[i] != key) continue;
                       at = i;
                       return true;
                   }
                   return false;
               });
    return at;
}

void CountIndex::rebuild() {
    const auto n = uint32_t(keys.size());
    // The split reads the keys many times over: it works on copies of them with their heads, in order.
    std::vector<Filed> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = Filed{keys[i], heads[i]};
    split(order.data(), order.data() + n);
    std::vector<uint64_t> laidKeys(n);
    std::vector<uint32_t> laidHeads(n);
    for (uint32_t i = 0; i < n; ++i) {
        laidKeys[i] = order[i].key;
        laidHeads[i] = order[i].head;
    }
    const uint32_t runs = (n + kRunKeys - 1) / kRunKeys;
    std::vector<uint64_t> freshRuns, freshSpans;
    freshRuns.reserve(2 * size_t(runs));
    freshSpans.reserve(2 * size_t((runs + kSpanRuns - 1) / kSpanRuns));
    for (uint32_t run = 0; run < runs; ++run)
        appendBox(&laidKeys[run * kRunKeys], laidKeys.data() + std::min(n, (run + 1) * kRunKeys), freshRuns);
    for (uint32_t run = 0; run < runs; run += kSpanRuns)
        appendBox(&freshRuns[2 * run], freshRuns.data() + 2 * std::min(runs, run + kSpanRuns), freshSpans);
    // The swaps do not throw, so the old layout stays whole until the new one is complete.
    keys.swap(laidKeys);
    heads.swap(laidHeads);
    runBoxes.swap(freshRuns);
    spanBoxes.swap(freshSpans);
    waitingBoxes.clear();
    built = n;
}

// Halves the range at the byte with the widest spread until sixteen keys or fewer are left. Forty
// keys make three runs, so the cut falls at 2 * 16 = 32, and the 32 are cut again at 16. Only the
// last run can thus be short, as forEachRun assumes.
void CountIndex::split(Filed* begin, Filed* end) {
    if (end - begin <= kRunKeys) return;
    uint64_t least = begin->key, greatest = least;
    for (const Filed* f = begin + 1; f < end; ++f) {
        least = bytewiseMin(least, f->key);
        greatest = bytewiseMax(greatest, f->key);
    }
    uint32_t widest = 0;
    for (uint32_t byte = 1; byte < 8; ++byte)
        if (countAt(greatest, byte) - countAt(least, byte) >
            countAt(greatest, widest) - countAt(least, widest))
            widest = byte;
    // The first half takes whole runs.
    const auto runs = uint32_t((end - begin + kRunKeys - 1) / kRunKeys);
    Filed* middle = begin + kRunKeys * ((runs + 1) / 2);
    std::nth_element(begin, middle, end, [widest](const Filed& a, const Filed& b) {
        return countAt(a.key, widest) < countAt(b.key, widest);
    });
    split(begin, middle);
    split(middle, end);
}

} // namespace storage
