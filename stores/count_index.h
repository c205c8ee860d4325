#pragma once
// Classes filed under keys of eight small counts, one per byte, for the question which keys are ordered with
// a probe: every count at most the probe's, or every count at least. The zone store asks it for each new
// zone of a discrete part with many summary classes, and few keys answer. The keys are laid out in runs of
// sixteen that lie close together (split in halves at the median of the count that varies most, as a k-d
// tree splits), each run with its box (the bytewise least and greatest counts of its keys), and eight runs
// with the box around theirs: a query reads the boxes in order and passes over every span of runs and
// every run whose box holds no key on either side of the probe. Keys added since the runs were last laid out
// wait in a short list, in runs of sixteen in the order they came, each with its box; the runs are laid out
// anew once that list grows past an eighth of them, so that laying out costs a constant number of passes per
// key over the index's life.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

class CountIndex {
public:
    static constexpr uint32_t kNone = 0xffffffffu;

    bool empty() const { return following.empty(); }
    void clear();
    // Files kinds 0 to keys.size() - 1 anew, each under its key. Every count of a key is below 128.
    void build(const std::vector<uint64_t>& keys);
    // Files the kind under the key; a kind is filed once. Throws std::bad_alloc with the index unchanged but
    // for room.
    void insert(uint64_t key, uint32_t kind);
    // The newest kind filed under the key, or kNone; then the next older kind of the same key, or kNone.
    uint32_t newest(uint64_t key) const;
    uint32_t older(uint32_t kind) const { return following[kind]; }
    // Calls `each(kind, same)` once for every kind filed under a key whose counts are all at most the
    // probe's or all at least; `same` tells that the key is the probe.
    template <class Each> void ordered(uint64_t probe, Each&& each) const;

    size_t keyCount() const { return keys.size(); }

    // The top bit of each byte where a's count is at least b's: with the top bit of each byte free, a byte of
    // the difference keeps its top bit exactly when the minuend's count is at least the subtrahend's.
    static constexpr uint64_t kTops = 0x8080808080808080ull;
    static uint64_t atLeastTops(uint64_t a, uint64_t b) { return ((a | kTops) - b) & kTops; }

private:
    static bool allAtLeast(uint64_t a, uint64_t b) { return atLeastTops(a, b) == kTops; }
    // Whether a box (least, greatest) may hold a key ordered with the probe: one at most the probe needs the
    // least counts at most the probe's, one at least the probe the greatest counts at least the probe's.
    static bool mayHoldOrdered(const uint64_t* box, uint64_t probe) {
        return allAtLeast(probe, box[0]) || allAtLeast(box[1], probe);
    }
    static constexpr uint32_t kRunKeys = 16;
    static constexpr uint32_t kSpanRuns = 8;

    // A key with the newest kind filed under it.
    struct Filed {
        uint64_t key;
        uint32_t head;
    };
    // Orders [begin, end) so that each run of kRunKeys from `begin` on lies close together.
    static void split(Filed* begin, Filed* end);
    // Lays every key out in runs.
    void rebuild();
    uint32_t positionOf(uint64_t key) const;
    // Calls `visit(begin, end)` for the keys [begin, end) of every run whose box `admits` takes, the laid-out
    // runs of the spans it takes first, then the waiting runs; stops at the first visit that returns true.
    template <class Admits, class Visit> bool forEachRun(Admits admits, Visit visit) const;
    template <class Each> void scan(uint64_t probe, uint32_t begin, uint32_t end, Each& each) const;

    std::vector<uint64_t> keys;         // those in runs, in their order, then those added since
    std::vector<uint32_t> heads;        // the newest kind of each key
    std::vector<uint32_t> following;    // the next older kind of the same key, by kind
    std::vector<uint64_t> runBoxes;     // least and greatest counts of each run
    std::vector<uint64_t> spanBoxes;    // of each kSpanRuns runs
    std::vector<uint64_t> waitingBoxes; // of each kRunKeys waiting keys, in the order they came
    uint32_t built = 0;                 // keys in runs
};

template <class Each> void CountIndex::scan(uint64_t probe, uint32_t begin, uint32_t end, Each& each) const {
    for (uint32_t i = begin; i < end; ++i) {
        const uint64_t key = keys[i];
        if (key == probe) {
            for (uint32_t k = heads[i]; k != kNone; k = following[k]) each(k, true);
        } else if (allAtLeast(probe, key) || allAtLeast(key, probe)) {
            for (uint32_t k = heads[i]; k != kNone; k = following[k]) each(k, false);
        }
    }
}

template <class Admits, class Visit> bool CountIndex::forEachRun(Admits admits, Visit visit) const {
    const auto runs = uint32_t(runBoxes.size() / 2);
    for (uint32_t span = 0; span * kSpanRuns < runs; ++span) {
        if (!admits(&spanBoxes[2 * span])) continue;
        const uint32_t last = std::min(runs, (span + 1) * kSpanRuns);
        for (uint32_t run = span * kSpanRuns; run < last; ++run)
            if (admits(&runBoxes[2 * run]) && visit(run * kRunKeys, std::min(built, (run + 1) * kRunKeys)))
                return true;
    }
    for (uint32_t run = 0; 2 * run < waitingBoxes.size(); ++run) {
        const uint32_t begin = built + run * kRunKeys;
        if (admits(&waitingBoxes[2 * run]) && visit(begin, std::min(uint32_t(keys.size()), begin + kRunKeys)))
            return true;
    }
    return false;
}

template <class Each> void CountIndex::ordered(uint64_t probe, Each&& each) const {
    forEachRun([probe](const uint64_t* box) { return mayHoldOrdered(box, probe); },
               [&](uint32_t begin, uint32_t end) {
                   scan(probe, begin, end, each);
                   return false;
               });
}

} // namespace storage
