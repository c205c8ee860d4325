/*
 * Stores symbolic states as numbered nodes, found by the hashes of their discrete part, and tells
 * whether a new zone is already covered by stored ones. A bucket's chain links records: a lone
 * node for a part with one zone, or a group once a second zone comes. checkAndEliminate narrows a
 * group down by summary, then by sketch, and only then compares zones exactly; addNode stores what
 * is left and links it. The check leaves class hints that the following link can use. A node
 * handed out by addNode stays held until releaseHeld, so removal from the table and reuse of its
 * memory are separate steps.
 */
#include "stores/css.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "common/exceptions.h"
#include "platform/pages.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/vector_room.h"

using storage::giveBackRoom;
using storage::reserveFor;
using storage::reserveOneMore;

namespace {

// The table starts with 4096 buckets. The shift in bucketOf is 64 less this number, and grow must
// keep the two in step.
constexpr uint32_t kInitialBucketsLog2 = 12;

// Discrete indices and zone handles are kept in 32 bits; a storage that has handed out more numbers than
// that holds more than memory can.
uint32_t narrow(uint64_t index) {
    if (index > UINT32_MAX) throw std::bad_alloc();
    return uint32_t(index);
}

} // namespace

CSS::TagSet::TagSet(std::initializer_list<uint32_t> list) {
    for (uint32_t t : list) insert(t);
}

// Keeps the tags sorted and free of duplicates: 3 put into {1, 5} lands before the 5, and a second
// 5 changes nothing.
void CSS::TagSet::insert(uint32_t tag) {
    const auto at = std::lower_bound(tags.begin(), tags.end(), tag);
    if (at == tags.end() || *at != tag) tags.insert(at, tag);
}

// The key keeps a pointer to the state, which must outlive it: resolve and addNode read the state
// again through it.
CSS::Key CSS::keyOf(SymbolicState* state) {
    const System& system = *state->system;
    const size_t slots = system.processes.size() + system.dynamicProcesses.size();
    const size_t integers = system.integerCount + system.dynamicIntegerCount;
    // The hashes read this many entries straight from the arrays, so short arrays must be refused
    // first.
    if (state->locations.size() < slots || state->integers.size() < integers ||
        state->metas.size() < system.metaCount)
        throw Bug("State to store does not have the sizes of its System");
    const uint32_t integersHash = storage::foldedHash(state->integers.data(), integers * sizeof(int32_t));
    // Processes of one location are in it in every state: only the other slots are hashed.
    const std::vector<uint32_t>& varying = system.processFacts().varying;
    // When every process varies, the location array can be hashed in place without gathering.
    if (varying.size() == system.processes.size())
        return Key{storage::foldedHash(state->locations.data(), slots * sizeof(Location*)), integersHash,
                   state};
    const size_t dynamics = slots - system.processes.size();
    // Up to 64 gathered locations stay on the stack, so that the usual key needs no allocation.
    Location* small[64];
    std::vector<Location*> large;
    Location** gathered = small;
    if (varying.size() + dynamics > 64) {
        large.resize(varying.size() + dynamics);
        gathered = large.data();
    }
    // The order is fixed, varying processes first and dynamic ones after them, so equal states
    // gather equal arrays and get equal hashes.
    size_t k = 0;
    for (const uint32_t p : varying) gathered[k++] = state->locations[p];
    for (size_t p = system.processes.size(); p < slots; ++p) gathered[k++] = state->locations[p];
    return Key{storage::foldedHash(gathered, k * sizeof(Location*)), integersHash, state};
}

// A bit is set when some bound is small enough. A zone inside another has no larger bound anywhere
// in its closed matrix, so it has at least the other's bits. Several entries may fold into one bit
// without breaking this, since bits are only set and not cleared. A missing bit therefore rules
// inclusion out, while equal summaries prove nothing.
CSS::Summary CSS::summaryOf(const dbm::rawbound_t* m, uint32_t n) {
    Summary s{{0, 0}, 0};
    // The row of the zero clock shares the finite word with the other rows: clock 2 sets bit 2 *
    // 37 mod 64 = 10.
    for (uint32_t j = 1; j < n; ++j)
        if (m[j] < dbm::LE_ZERO) s.finite |= uint64_t(1) << ((j * 37) & 63);
    uint32_t p = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const dbm::rawbound_t* row = m + size_t(i) * n;
        for (uint32_t j = 0; j < n; ++j, ++p) {
            // The diagonal says nothing about the zone, but p still counts it, so an entry's bit
            // depends on its place alone.
            if (j == i) continue;
            // Entry 70 goes to bit 6 of the second word; entry 128 wraps round to bit 0 of the
            // first.
            if (row[j] <= dbm::LE_ZERO) s.tight[(p >> 6) & 1] |= uint64_t(1) << (p & 63);
            if (row[j] < dbm::INF) s.finite |= uint64_t(1) << (p & 63);
        }
    }
    return s;
}

// ---- Nodes ----

void CSS::ChunkFree::operator()(Node* chunk) const {
    // Chunks come from mapAlignedPages in newNode, so they go back as pages of the same size, not
    // through delete.
    kavrel::platform::unmapPages(chunk, sizeof(Node) * kChunkNodes);
}

// Chunks are aligned, so clearing the low address bits leads to the chunk's first node, whose next
// holds the chunk's index. Node 5 of chunk 2 is thus number (2 << kChunkShift) | 5. The node must
// come from this store's chunks.
uint32_t CSS::numberOf(const Node* node) const {
    const auto address = reinterpret_cast<uintptr_t>(node);
    const auto* first = reinterpret_cast<const Node*>(address & ~uintptr_t(kChunkAlignment - 1));
    return (first->next << kChunkShift) | uint32_t(node - first);
}

// An absent chunk stands for zeros: a zero meant for one is not written, and a chunk made for
// another value starts zeroed.
void CSS::setSideValue(SideChunks& side, uint32_t number, uint32_t value) {
    const size_t chunk = number >> kChunkShift;
    if (chunk >= side.size() || !side[chunk]) {
        if (value == 0) return;
        if (chunk >= side.size()) side.resize(chunk + 1);
        side[chunk].reset(new uint32_t[kChunkNodes]());
    }
    side[chunk][number & (kChunkNodes - 1)] = value;
}

// Returns a node whose fields may still hold what its last use left there; addNode sets them anew.
// Number 0 is free to mean no node, because the first slot of each chunk is not handed out.
uint32_t CSS::newNode() {
    if (freeNodes != 0) {
        const uint32_t number = freeNodes;
        freeNodes = nodeAt(number)->next;
        return number;
    }
    // Zero means that there is no chunk yet, kChunkNodes that the last one is used up.
    if (freshNodes == 0 || freshNodes == kChunkNodes) {
        // Node numbers keep the top bit clear for group records.
        if (chunks.size() >= (kGroupBit >> kChunkShift)) throw std::bad_alloc();
        // With the room made before the mapping, emplace_back cannot throw and lose the mapped
        // pages.
        chunks.reserve(chunks.size() + 1);
        // Mapped pages: a search of a few states touches few of them, and no heap bookkeeping of the whole
        // chunk (the sanitizers write its shadow as it comes and goes) is paid for every store.
        void* memory = kavrel::platform::mapAlignedPages(sizeof(Node) * kChunkNodes, kChunkAlignment);
        if (memory == nullptr) throw std::bad_alloc();
        auto* chunk = static_cast<Node*>(memory);
        // The first node carries the chunk's index for numberOf, hence fresh nodes start at 1.
        chunk[0].next = uint32_t(chunks.size());
        chunks.emplace_back(chunk);
        freshNodes = 1;
    }
    return (uint32_t(chunks.size() - 1) << kChunkShift) | freshNodes++;
}

// The contents must have been released already. Overwriting next is harmless to numberOf, which
// reads the next of the chunk's first node instead.
void CSS::freeNode(Node* node) {
    node->tagWord = 0;
    node->next = freeNodes;
    freeNodes = numberOf(node);
}

// ---- Table ----

CSS::CSS(bool minimalGraph, std::shared_ptr<base::DataAllocator> allocator,
         std::shared_ptr<storage::DiscreteStorage> discrete)
    : buckets(size_t(1) << kInitialBucketsLog2, 0), bucketShift(64 - kInitialBucketsLog2),
      counters(1, 0xffffffffu), discrete(std::move(discrete)),
      zones(storage::createZoneStorage(std::move(allocator), 0, minimalGraph ? 3 : 1)) {}

CSS::~CSS() {
    // When both storages go down with this store, giving back each reference one by one would be
    // wasted work.
    if (dropsWholesale()) return;
    const TagSet every;
    // The walk meets linked nodes only. A node that was removed while held gave its contents back
    // in removeNode, so nothing is released twice.
    TagCursor cursor = firstTagged(every);
    while (cursor.node != nullptr) {
        releaseContents(cursor.node);
        nextTagged(cursor);
    }
}

// A storage with another owner outlives this store, and then the references of each node have to
// be given back singly.
bool CSS::dropsWholesale() const {
    return discrete.use_count() == 1 && zones.use_count() == 1 && zones->ownsItsMemory();
}

// A tag is its own index into counters. Entry 0 is there from the start, so the first tag is 1 and
// 0 stays free for nodes that are not in the store.
uint32_t CSS::newTag() {
    // The tag bits of a node word hold 28 bits; the flags lie above them.
    if (counters.size() >= tagLimit) throw Bug("No tag left in the state store");
    counters.push_back(0);
    return uint32_t(counters.size() - 1);
}

// The top bits of the product choose the bucket: a shift of 52 leaves 12 bits, that is buckets 0
// to 4095.
uint64_t CSS::bucketOf(uint32_t locations, uint32_t integers) const {
    return ((uint64_t(locations) << 32 | integers) * 0x9E3779B97F4A7C15ull) >> bucketShift;
}

// Returns a node number, a group number with kGroupBit set, or 0 when the part has no record. A
// part has at most one record, since link puts its second zone into a group. The group returned
// may be empty.
uint32_t CSS::recordOf(uint32_t locations, uint32_t integers) const {
    for (uint32_t r = buckets[bucketOf(locations, integers)]; r != 0;) {
        if (r & kGroupBit) {
            const Group& g = groupAt(r);
            if (g.locations == locations && g.integers == integers) return r;
            r = g.next;
        } else {
            const Node* n = nodeAt(r);
            if (n->locations == locations && n->integers == integers) return r;
            r = n->next;
        }
    }
    return 0;
}

// Looks the part up once and keeps the answer in the key; the integers are skipped when the
// locations are not found. The indices are not retained here, so they may go stale when a node of
// the part is removed, and the key must then be set back to kUnresolved.
bool CSS::resolve(const Key& key) const {
    if (key.resolved == kUnresolved) {
        const storage::StoreResult l = discrete->storeLocations(*key.state, key.locationsHash, true);
        const storage::StoreResult i = l.second ? discrete->storeIntegers(*key.state, key.integersHash, true)
                                                : storage::StoreResult{0, false};
        key.resolved = l.second && i.second ? kStoredPart : kNewPart;
        key.locations = key.resolved == kStoredPart ? narrow(l.first) : 0;
        key.integers = key.resolved == kStoredPart ? narrow(i.first) : 0;
    }
    return key.resolved == kStoredPart;
}

// The zone joins its part's group, turns the part's lone node into a group, or becomes a new lone
// record. The meaning of a node's next follows from this: in a lone node it links to the next
// record of the chain, in a grouped node it is the node's slot number.
void CSS::link(uint32_t number, const dbm::dbmref_t& zone) {
    Node* node = nodeAt(number);
    // The walk below keeps a pointer into a group's link: no group may move while it runs.
    if (freeGroups.empty()) reserveOneMore(groups);
    // This points at the link that leads to the current record, so a record can be replaced or
    // dropped without knowing the one before it.
    uint32_t* at = &buckets[bucketOf(node->locations, node->integers)];
    while (*at != 0) {
        const uint32_t r = *at;
        if (r & kGroupBit) {
            // Group numbers are one more than the index, which leaves 0 to mean no group in
            // hintGroup and in the cursors.
            const uint32_t index = (r & ~kGroupBit) - 1;
            Group& g = groups[index];
            if (g.locations == node->locations && g.integers == node->integers) {
                // Removed nodes leave holes; close them before the array grows past twice its nodes.
                if (g.slots.size() >= 8 && g.slots.size() >= 2 * size_t(g.live)) g.compact(*this);
                // Taken from the full matrix, so the zone passed in must be the one stored under
                // this node.
                const Summary summary = summaryOf(zone.matrix(), zone.dimension());
                uint32_t hint = kNoHint;
                // The last check noted the classes of the summaries it tested. They count only for
                // the same group, and compact forgets them because it renumbers classes.
                if (hintGroup == index + 1)
                    for (const auto& [s, c] : hints)
                        if (s == summary) hint = c;
                // The slot that add is about to append. It must be read after compact, which may
                // have shortened the array.
                node->next = uint32_t(g.slots.size());
                g.add(*this, number, zone, summary, hint);
                return;
            }
            // The test for the same part comes first, so an emptied group is used again when its
            // own part returns and is dropped only on the way to another part.
            if (g.live == 0) {
                // An emptied group is dropped by the next insertion that passes it.
                *at = g.next;
                g.clear();
                freeGroups.push_back(index);
                --records;
                continue;
            }
            at = &g.next;
        } else {
            Node* other = nodeAt(r);
            if (other->locations == node->locations && other->integers == node->integers) {
                // A second zone of the part: the lone node and the new one become a group.
                dbm::dbmref_t stored;
                // The node keeps only a handle to its zone, while a summary and a sketch need the
                // matrix.
                zones->loadZone(stored, other->zone);
                // The group takes over the lone node's place in the chain, so it must copy that
                // node's next before the field becomes a slot number.
                Group fresh{other->next, node->locations, node->integers, 0, {}, {}, {}, {}, {}};
                fresh.add(*this, r, stored, summaryOf(stored.matrix(), stored.dimension()), kNoHint);
                fresh.add(*this, number, zone, summaryOf(zone.matrix(), zone.dimension()), kNoHint);
                uint32_t index;
                // Either a freed group is at hand or room for one more was reserved above, so the
                // link being followed does not move here.
                if (!freeGroups.empty()) {
                    index = freeGroups.back();
                    groups[index] = std::move(fresh);
                    freeGroups.pop_back();
                } else {
                    if (groups.size() >= (kGroupBit - 1)) throw std::bad_alloc();
                    index = uint32_t(groups.size());
                    groups.push_back(std::move(fresh));
                }
                // The older node has slot 0 and the new one slot 1, in the order they were added.
                other->next = 0;
                node->next = 1;
                *at = (index + 1) | kGroupBit;
                return;
            }
            at = &other->next;
        }
    }
    // No record of the part was found, so the node goes to the head of its chain. With 4096
    // buckets the table grows at record 8193.
    uint32_t& head = buckets[bucketOf(node->locations, node->integers)];
    node->next = head;
    head = number;
    if (++records > 2 * buckets.size()) grow();
}

// One more bit of the product now counts, so the records of old bucket b spread over buckets 2b
// and 2b + 1. Nodes and groups stay where they are; only their chain links are rewritten.
void CSS::grow() {
    std::vector<uint32_t> old(buckets.size() * 2, 0);
    old.swap(buckets);
    --bucketShift;
    for (uint32_t r : old) {
        while (r != 0) {
            uint32_t& link = linkOf(r);
            // Copied before the link is overwritten below, else the rest of the old chain would be
            // lost.
            const uint32_t following = link;
            uint32_t locations, integers;
            if (r & kGroupBit) {
                Group& g = groupAt(r);
                // An emptied group has nothing left to find, so rehashing is a cheap moment to
                // drop it.
                if (g.live == 0) {
                    g.clear();
                    freeGroups.push_back((r & ~kGroupBit) - 1);
                    --records;
                    r = following;
                    continue;
                }
                locations = g.locations;
                integers = g.integers;
            } else {
                locations = nodeAt(r)->locations;
                integers = nodeAt(r)->integers;
            }
            uint32_t& head = buckets[bucketOf(locations, integers)];
            link = head;
            head = r;
            r = following;
        }
    }
}

// ---- Groups ----

namespace {
// Entries of a zone's sketch: the clocks' lower and upper bounds, then differences, to whole vectors of
// eight.
size_t sketchStride(uint32_t n) {
    // Five clocks including the zero clock have 8 bounds and take 8 entries; six have 10 and take
    // 16. The length must be a multiple of eight because sketchesApart loads eight entries at a
    // time.
    return std::max<size_t>(8, (2 * size_t(n - 1) + 7) & ~size_t(7));
}

// The sketch of a closed matrix: entries clamped into 16 bits, infinity the largest. Clamping keeps the
// order of any two bounds or makes them equal, so that z in s still implies sketch(z) <= sketch(s).
void sketchOf(const dbm::rawbound_t* m, uint32_t n, int16_t* out) {
    auto clamp = [](dbm::rawbound_t b) {
        // Finite bounds stop at 32766, so a clamped finite bound still differs from infinity at
        // 32767.
        return b >= dbm::INF ? INT16_MAX : int16_t(std::clamp<dbm::rawbound_t>(b, -INT16_MAX, INT16_MAX - 1));
    };
    const size_t stride = sketchStride(n);
    size_t k = 0;
    for (uint32_t j = 1; j < n; ++j) out[k++] = clamp(m[j]);
    for (uint32_t i = 1; i < n; ++i) out[k++] = clamp(m[size_t(i) * n]);
    // Differences fill only the lanes the bounds leave free: with six clocks, ten bounds are
    // followed by six differences.
    for (uint32_t i = 1; i < n && k < stride; ++i)
        for (uint32_t j = 1; j < n && k < stride; ++j)
            if (i != j) out[k++] = clamp(m[size_t(i) * n + j]);
    // With two clocks, six lanes remain. They must be equal in all sketches, or padding could make
    // two zones look apart.
    std::fill(out + k, out + stride, int16_t(0));
}

// Whether two sketches show their zones apart: some entry larger in each.
bool sketchesApart(const int16_t* a, const int16_t* b, size_t stride) {
    using Lanes = int16_t __attribute__((vector_size(16)));
    Lanes above{}, below{};
    for (size_t k = 0; k < stride; k += 8) {
        Lanes x, y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        // A lane that compares true becomes all ones, and the or keeps it. Inclusion either way
        // needs one of the two masks to stay zero, so both being non-zero rules it out.
        above |= x > y;
        below |= x < y;
    }
    uint64_t u[2], d[2];
    std::memcpy(u, &above, sizeof u);
    std::memcpy(d, &below, sizeof d);
    return (u[0] | u[1]) != 0 && (d[0] | d[1]) != 0;
}
} // namespace

// Finds the class of a summary or makes one. A hint is compared with the summary itself, so a
// wrong one costs no more than the search. Classes whose zones are all gone are found too and used
// again. Small groups are scanned; once kIndexClasses classes exist the index takes over.
uint32_t CSS::Group::classOf(const Summary& summary, uint32_t hint) {
    if (hint < summaries.size() && summaries[hint] == summary) return hint;
    if (!index.empty()) {
        const uint32_t found = index.find(summaries, summary);
        if (found != SummaryIndex::kNoClass) return found;
    } else {
        for (size_t c = 0; c < summaries.size(); ++c)
            if (summaries[c] == summary) return uint32_t(c);
    }
    // A class has at most one share, so this limit also keeps share numbers clear of the kShared
    // flag.
    if (summaries.size() >= kShared) throw std::bad_alloc();
    // Room for both comes first, so that summaries and classes cannot end up with different
    // lengths.
    reserveOneMore(summaries);
    reserveOneMore(classes);
    summaries.push_back(summary);
    classes.push_back(ClassInfo{0, 0});
    const auto kind = uint32_t(summaries.size() - 1);
    try {
        if (!index.empty())
            index.insert(summaries, kind);
        else if (summaries.size() == kIndexClasses)
            index.build(summaries);
    } catch (...) {
        // A class the index does not know would never be found again.
        summaries.pop_back();
        classes.pop_back();
        throw;
    }
    return kind;
}

// ---- Summary indices ----

namespace {
// Whether the zones of two summaries may be related one way or the other.
bool summariesRelated(const CSS::Summary& a, const CSS::Summary& b) {
    return a.mayBeIncludedIn(b) || b.mayBeIncludedIn(a);
}
} // namespace

// If one summary's bits lie within another's, no stretch of it can count more. Related summaries
// therefore have ordered keys, and the index's ordered query misses none of them; keys can be
// ordered without the summaries being related, so the bits are tested afterwards.
uint64_t CSS::SummaryIndex::countsOf(const Summary& s) {
    // Stretches of 22, 21 and 21 bits of each tight word and two halves of the finite word: at most 32 bits
    // each, so that a byte holds a count with its top bit free.
    auto three = [](uint64_t w) {
        return uint64_t(std::popcount(w & 0x3fffff)) | uint64_t(std::popcount((w >> 22) & 0x1fffff)) << 8 |
               uint64_t(std::popcount(w >> 43)) << 16;
    };
    return three(s.tight[0]) | three(s.tight[1]) << 24 | uint64_t(std::popcount(uint32_t(s.finite))) << 48 |
           uint64_t(std::popcount(s.finite >> 32)) << 56;
}

void CSS::SummaryIndex::build(const std::vector<Summary>& summaries) {
    std::vector<uint64_t> keys(summaries.size());
    std::transform(summaries.begin(), summaries.end(), keys.begin(), countsOf);
    index.build(keys);
}

void CSS::SummaryIndex::insert(const std::vector<Summary>& summaries, uint32_t kind) {
    index.insert(countsOf(summaries[kind]), kind);
}

// Different summaries can have the same counts, so each kind filed under the key is compared in
// full.
uint32_t CSS::SummaryIndex::find(const std::vector<Summary>& summaries, const Summary& summary) const {
    for (uint32_t k = index.newest(countsOf(summary)); k != storage::CountIndex::kNone; k = index.older(k))
        if (summaries[k] == summary) return k;
    return kNoClass;
}

template <class Each>
void CSS::SummaryIndex::related(const std::vector<Summary>& summaries, const Summary& probe,
                                Each&& each) const {
    index.ordered(countsOf(probe), [&](uint32_t k, bool sameCounts) {
        // With equal counts in every stretch, bits that lie within the other's are the same bits,
        // so testing for equality is enough.
        if (sameCounts ? summaries[k] == probe : summariesRelated(summaries[k], probe)) each(k);
    });
}

void CSS::SharedClass::sketch(const dbm::rawbound_t* matrix, uint32_t n) {
    // The first sketch fixes the dimension. After a mismatch the class looks as empty as at the
    // start, so a caller must test the dimension before it sketches for later members, as add
    // does; otherwise sketches would no longer line up with members.
    if (dimension == 0 && sketches.empty()) dimension = n;
    if (n != dimension) {
        // Not met in a search (a part fixes the clocks); the class is then related through its nodes.
        dimension = 0;
        sketches = {};
        return;
    }
    const size_t at = sketches.size();
    reserveFor(sketches, sketchStride(n));
    sketches.resize(at + sketchStride(n));
    sketchOf(matrix, n, &sketches[at]);
}

// Renumbers the members through the given function and drops those it maps to UINT32_MAX. Sketches
// move down along with their members, so that sketch i still belongs to member i: when the second
// of three members goes, the third sketch is copied to the second place.
template <class Renumber> void CSS::SharedClass::keep(Renumber to) {
    const size_t stride = dimension == 0 ? 0 : sketchStride(dimension);
    size_t m = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const uint32_t slot = to(members[i]);
        if (slot == UINT32_MAX) continue;
        if (stride != 0 && m != i) std::copy_n(&sketches[i * stride], stride, &sketches[m * stride]);
        members[m++] = slot;
    }
    members.resize(m);
    sketches.resize(m * stride);
    giveBackRoom(members);
    giveBackRoom(sketches);
}

// A class with one zone keeps that zone's slot directly in member; from the second live zone on,
// member is the number of a SharedClass with kShared set. Slots only grow here, so a higher slot
// is a newer zone.
void CSS::Group::add(CSS& store, uint32_t number, const dbm::dbmref_t& zone, const Summary& summary,
                     uint32_t hint) {
    if (slots.size() >= kShared) throw std::bad_alloc();
    reserveOneMore(slots);
    const uint32_t kind = classOf(summary, hint);
    const uint32_t slot = uint32_t(slots.size());
    ClassInfo& c = classes[kind];
    // The class is new or its single zone is gone, so whatever slot it named can be overwritten.
    if (!(c.member & kShared) && c.live == 0) {
        c.member = slot;
    } else {
        if (!(c.member & kShared)) {
            // The second zone of a summary: the first one is sketched too.
            reserveOneMore(shared);
            SharedClass fresh;
            fresh.members.reserve(4);
            fresh.members.push_back(c.member);
            dbm::dbmref_t stored;
            store.zones->loadZone(stored, store.nodeAt(slots[c.member].node)->zone);
            fresh.sketch(stored.matrix(), stored.dimension());
            shared.push_back(std::move(fresh));
            c.member = kShared | uint32_t(shared.size() - 1);
        }
        // With eight members of which six live, 4 * 2 >= 8 holds and the two dead ones are
        // dropped; with seven live they stay. The slots keep their numbers, only the list of the
        // class shrinks.
        SharedClass& s = shared[c.member & ~kShared];
        // Sketches of removed nodes go once they are a quarter of the class.
        if (s.members.size() >= 8 && 4 * (s.members.size() - c.live) >= s.members.size())
            s.keep([&](uint32_t at) { return slots[at].node != 0 ? at : UINT32_MAX; });
        // If sketching fails for lack of memory, neither a sketch nor a member has been added and
        // the two still match.
        reserveOneMore(s.members);
        if (s.dimension != 0) s.sketch(zone.matrix(), zone.dimension()); // the room is made first
        s.members.push_back(slot);
    }
    slots.push_back(Slot{number, kind});
    ++c.live;
    ++live;
}

// The slot stays as a hole with node 0, so other nodes' slot numbers hold. A shared class keeps
// the dead member until add or compact drops it, and readers skip it by its zero node.
void CSS::Group::remove(uint32_t slot) {
    Slot& s = slots[slot];
    --classes[s.kind].live;
    s.node = 0;
    --live;
}

// Closes the holes and drops the classes without live zones, renumbering slots and classes alike.
// A cursor standing in the group keeps an old slot number, so no walk of the group may be under
// way.
void CSS::Group::compact(CSS& store) {
    std::vector<uint32_t> renumbered(slots.size(), UINT32_MAX);
    std::vector<uint32_t> kinds(classes.size(), UINT32_MAX);
    uint32_t kept = 0, keptShared = 0;
    for (size_t k = 0; k < classes.size(); ++k) {
        if (classes[k].live == 0) continue;
        kinds[k] = kept++;
        if (classes[k].member & kShared) ++keptShared;
    }
    std::vector<Summary> keptSummaries;
    std::vector<ClassInfo> keptClasses;
    std::vector<SharedClass> keptShares;
    keptSummaries.reserve(kept);
    keptClasses.reserve(kept);
    keptShares.reserve(keptShared);
    size_t n = 0;
    // Slots move down in place, as n does not pass k. Nodes 5, 0, 7 become 5, 7, and node 7 must
    // learn its new slot 1, since removeNode relies on its next.
    for (size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].node == 0) continue;
        renumbered[k] = uint32_t(n);
        store.nodeAt(slots[k].node)->next = uint32_t(n);
        slots[n++] = Slot{slots[k].node, kinds[slots[k].kind]};
    }
    slots.resize(n);
    giveBackRoom(slots);
    for (size_t k = 0; k < classes.size(); ++k) {
        ClassInfo c = classes[k];
        if (c.live == 0) continue;
        keptSummaries.push_back(summaries[k]);
        // The class has a live zone and no share, so member names a slot that was kept.
        if (!(c.member & kShared)) {
            c.member = renumbered[c.member];
        } else {
            SharedClass& s = shared[c.member & ~kShared];
            // Dead members were left at UINT32_MAX above, which is what makes keep drop them.
            s.keep([&](uint32_t at) { return renumbered[at]; });
            keptShares.push_back(std::move(s));
            c.member = kShared | uint32_t(keptShares.size() - 1);
        }
        keptClasses.push_back(c);
    }
    summaries = std::move(keptSummaries);
    classes = std::move(keptClasses);
    shared = std::move(keptShares);
    store.hintGroup = 0; // classes are renumbered
    // The index knows classes by their old numbers and has to be built anew; a group that is small
    // again goes back to being scanned.
    index.clear();
    if (summaries.size() >= kIndexClasses) index.build(summaries);
}

void CSS::Group::clear() {
    slots = {};
    summaries = {};
    classes = {};
    shared = {};
    index.clear();
}

// The record's part gives its bucket, and the chain is walked to the link that holds the record.
// This must happen before freeNode, which reuses next for the free list.
void CSS::unlinkRecord(uint32_t record) {
    uint32_t locations, integers;
    if (record & kGroupBit) {
        locations = groupAt(record).locations;
        integers = groupAt(record).integers;
    } else {
        locations = nodeAt(record)->locations;
        integers = nodeAt(record)->integers;
    }
    uint32_t* at = &buckets[bucketOf(locations, integers)];
    while (*at != record) {
        if (*at == 0) throw Bug("Node to remove is not in the state store");
        at = &linkOf(*at);
    }
    *at = linkOf(record);
    --records;
}

// Gives back the references but leaves the numbers in the node, so it may run only once for each
// time the node was filled.
void CSS::releaseContents(Node* node) {
    discrete->releaseIntegers(node->integers);
    discrete->releaseMetas(metasOf(node));
    discrete->releaseLocations(node->locations);
    zones->releaseZone(node->zone);
}

// ---- Nodes in and out ----

void* CSS::addNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag) {
    // Tag 0 marks a node that is not in the store, so nothing is stored under it and the caller
    // gets null.
    if (tag == 0) return nullptr;
    SymbolicState& s = *key.state;
    const uint32_t metasHash = storage::foldedHash(s.metas.data(), s.system->metaCount * sizeof(int32_t));
    const uint32_t n = zone.dimension();
    const uint32_t zoneHash =
        zone.hasBody() ? storage::foldedHash(zone.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t))
                       : uint32_t(zone.word());
    const uint32_t number = newNode();
    Node* node = nodeAt(number);
    // A failure below releases the contents as far as they have come, so each handle must start as
    // 0 and not as what an earlier use left.
    node->locations = node->integers = node->zone = 0;
    node->tagWord = 0;
    setSideValue(metaChunks, number, 0);
    setSideValue(userChunks, number, 0);
    try {
        // A part found by resolve only needs further references to its indices. A new part is
        // stored, and the indices are kept in the key for the next zone of the state.
        if (key.resolved == kStoredPart) {
            node->integers = narrow(discrete->retainIntegers(key.integers));
            node->locations = narrow(discrete->retainLocations(key.locations));
        } else {
            node->integers = narrow(discrete->storeIntegers(s, key.integersHash).first);
            node->locations = narrow(discrete->storeLocations(s, key.locationsHash).first);
            // A second zone of the same state finds the part stored.
            key.locations = node->locations;
            key.integers = node->integers;
            key.resolved = kStoredPart;
        }
        setSideValue(metaChunks, number, narrow(discrete->storeMetas(s, metasHash).first));
        node->zone = narrow(zones->storeZone(zone, zoneHash));
        setSideValue(valueChunks, number, uint32_t(inclusionValue(s)));
        // Linking comes last because it reads the node's part and makes the node findable.
        link(number, zone);
    } catch (...) {
        releaseContents(node);
        freeNode(node);
        throw;
    }
    // The caller owns a hold on the returned entry and has to end it with releaseHeld; until then
    // a removal does not free the node's memory.
    node->tagWord = kHeld | (tag & kTagMask);
    ++counters[tag & kTagMask];
    ++nodes;
    return node->userData();
}

// The node must still be tagged: removeNode gives its contents back even while it is held. The
// state's zone is replaced, not added to.
void CSS::loadNode(void* entry, SymbolicState& s) {
    Node* node = Node::of(entry);
    discrete->loadLocations(s, node->locations);
    discrete->loadIntegers(s, node->integers);
    discrete->loadMetas(s, metasOf(node));
    dbm::dbmref_t zone;
    zones->loadZone(zone, node->zone);
    s.zone.assignDbm(zone);
}

// The record is looked up first because next means a slot in a group and a chain link in a lone
// node. Slots of other nodes do not move.
void CSS::removeNode(Node* node) {
    const uint32_t record = recordOf(node->locations, node->integers);
    if (record & kGroupBit) {
        groupAt(record).remove(
            node->next); // an emptied group stays in its chain until an insertion passes it
    } else {
        unlinkRecord(numberOf(node));
    }
    --counters[node->tag()];
    --nodes;
    releaseContents(node);
    // A held node lives on with tag 0, which tells releaseHeld to free it later.
    if (node->tagWord & kHeld)
        node->tagWord &= ~kTagMask;
    else
        freeNode(node);
}

// Tag 0 means removal, after which an unheld node must not be touched again. Other tags only move
// the node from one counter to another and leave its flags alone.
void CSS::setTag(Node* node, uint32_t tag) {
    if (tag == 0) {
        removeNode(node);
        return;
    }
    const uint32_t old = node->tag();
    if (old == tag) return;
    --counters[old];
    ++counters[tag];
    node->tagWord = (node->tagWord & ~kTagMask) | (tag & kTagMask);
}

void CSS::retag(const TagSet& tags, uint32_t tag) {
    if (tags.empty()) return;
    for (TagCursor cursor = firstTagged(tags); cursor.node != nullptr;) {
        Node* n = cursor.node;
        // The cursor moves on first, because a tag of 0 may free the node and reuse its next.
        nextTagged(cursor);
        setTag(n, tag);
    }
}

void CSS::dropMetas(void* entry) {
    Node* node = Node::of(entry);
    discrete->releaseMetas(metasOf(node));
    // Without the zero, releaseContents would later give the same metas back a second time.
    setSideValue(metaChunks, numberOf(node), 0);
}

void CSS::markNode(void* entry) {
    Node::of(entry)->tagWord |= kMarked;
}

// Leaves one zone in the federation, the hull of its zones and the stored one; the node is not
// changed.
void CSS::hullWithNode(dbm::fed_t& federation, void* entry) {
    Node* node = Node::of(entry);
    if (federation.isEmpty()) {
        // The hull of nothing and the stored zone is the stored zone.
        dbm::dbmref_t zone;
        zones->loadZone(zone, node->zone);
        federation.assignDbm(zone);
        return;
    }
    federation.collapseToHull();
    zones->hullWith(federation.makeWritable()->head->dbm, node->zone);
}

// Zones of the federation that the node covers are dropped first. If none is left the result is
// false: the node already holds everything. If the federation covers the node it is left as it is,
// and otherwise it is widened by the node's zone.
bool CSS::widenByNode(dbm::fed_t& federation, int32_t value, Node* node) {
    switch (relateAndEliminate(federation, value, node)) {
    case 0:
        hullWithNode(federation, node->userData());
        return true;
    case 1:
        return true;
    default:
        return false;
    }
}

// Ends the hold taken by addNode. A node still in the store merely loses the flag; one removed
// meanwhile is freed now, and a second call for it would put it on the free list twice.
void CSS::releaseHeld(void* entry) {
    Node* node = Node::of(entry);
    if (node->tag() != 0)
        node->tagWord &= ~kHeld;
    else
        freeNode(node);
}

// ---- Walks ----

CSS::Cursor CSS::findFirst(const Key& key, const TagSet& tags) {
    // The cursor points at the tag set, which must therefore outlive the walk.
    Cursor cursor{&tags, nullptr};
    if (!resolve(key)) return cursor;
    const uint32_t record = recordOf(key.locations, key.integers);
    if (record == 0) return cursor;
    if (record & kGroupBit) {
        // The slot starts one past the end and findNext counts down, so the newest zones come
        // first. For a lone node the group stays 0, which ends the walk at the next step.
        cursor.group = record & ~kGroupBit;
        cursor.slot = uint32_t(groupAt(record).slots.size());
        findNext(cursor);
    } else if (tags.matches(nodeAt(record)->tag())) {
        cursor.node = nodeAt(record);
    }
    return cursor;
}

void CSS::findNext(Cursor& cursor) {
    cursor.node = nullptr;
    if (cursor.group == 0) return;
    const Group& g = groups[cursor.group - 1];
    while (cursor.slot > 0) {
        const uint32_t number = g.slots[--cursor.slot].node;
        if (number != 0 && cursor.tags->matches(nodeAt(number)->tag())) {
            cursor.node = nodeAt(number);
            return;
        }
    }
}

CSS::TagCursor CSS::firstTagged(const TagSet& tags) const {
    TagCursor cursor{&tags};
    cursor.record = buckets[0];
    nextTagged(cursor);
    return cursor;
}

// The cursor is either inside a group or at the next record of a chain. No node may be added
// during a walk: link can grow the table or compact a group, and both move what the cursor stands
// on.
void CSS::nextTagged(TagCursor& cursor) const {
    for (;;) {
        if (cursor.group != 0) {
            const Group& g = groups[cursor.group - 1];
            while (cursor.slot > 0) {
                const uint32_t number = g.slots[--cursor.slot].node;
                if (number != 0 && cursor.tags->matches(nodeAt(number)->tag())) {
                    cursor.node = nodeAt(number);
                    return;
                }
            }
            cursor.record = g.next;
            cursor.group = 0;
        }
        while (cursor.record == 0) {
            if (++cursor.bucket >= buckets.size()) {
                cursor.node = nullptr;
                return;
            }
            cursor.record = buckets[cursor.bucket];
        }
        const uint32_t r = cursor.record;
        if (r & kGroupBit) {
            cursor.group = r & ~kGroupBit;
            cursor.slot = uint32_t(groupAt(r).slots.size());
            continue;
        }
        Node* n = nodeAt(r);
        // Read before the node is returned, so the caller may remove that node once the cursor has
        // moved on.
        cursor.record = n->next;
        if (cursor.tags->matches(n->tag())) {
            cursor.node = n;
            return;
        }
    }
}

// ---- Coverage ----

dbm::relation_t CSS::relate(const dbm::dbmref_t& zone, const Probe* probe, const Node* node,
                            const Summary* storedSummary) {
    // Summaries that are unrelated both ways prove the zones different without loading the stored
    // one. Without a probe or a summary the zones are compared directly.
    if (probe != nullptr && storedSummary != nullptr && !summariesRelated(probe->summary, *storedSummary))
        return dbm::DIFFERENT;
    return zones->relationWith(zone, node->zone);
}

bool CSS::relationWithNode(const dbm::fed_t& federation, int32_t value, const Node* node) {
    return relationWithNode(federation, false, value, node, nullptr);
}

// True once a zone of the federation lies within the node's zone or equals it, provided the node's
// value is no greater than the given one. Probe k belongs to zone k, so both advance together.
bool CSS::relationWithNode(const dbm::fed_t& federation, bool probed, int32_t value, const Node* node,
                           const Summary* storedSummary) {
    if (valueOf(node) > value) return false;
    size_t k = 0;
    for (const dbm::fedlink_t* link = federation.first(); link != nullptr; link = link->next, ++k) {
        switch (relate(link->dbm, probed ? &probes[k] : nullptr, node, storedSummary)) {
        case dbm::DIFFERENT:
        case dbm::SUPERSET:
            continue;
        case dbm::SUBSET:
        case dbm::EQUAL:
            return true;
        default:
            throw Bug("Invalid relation in CSS::relationWithNode");
        }
    }
    return false;
}

uint32_t CSS::relateAndEliminate(dbm::fed_t& federation, int32_t value, const Node* node) {
    return relateAndEliminate(federation, false, value, node, nullptr);
}

// Drops the zones that the node covers and returns 2 when none is left, 1 when a zone of the
// federation covers the node, and 0 otherwise. Values decide too: against a given value of 5, a
// node of value 3 takes a smaller zone away but is not itself covered by a larger one, while with
// value 7 it is the other way round.
uint32_t CSS::relateAndEliminate(dbm::fed_t& federation, bool probed, int32_t value, const Node* node,
                                 const Summary* storedSummary) {
    dbm::fedbody_t* body = federation.makeWritable();
    const int32_t storedValue = valueOf(node);
    dbm::fedlink_t** at = &body->head;
    // Probes follow the federation's zones; a removed zone takes its probe along.
    size_t k = 0;
    while (*at != nullptr) {
        dbm::fedlink_t* link = *at;
        bool remove = false;
        switch (relate(link->dbm, probed ? &probes[k] : nullptr, node, storedSummary)) {
        case dbm::SUBSET:
            remove = storedValue <= value;
            break;
        case dbm::SUPERSET:
            if (storedValue >= value) return 1;
            break;
        case dbm::DIFFERENT:
            break;
        case dbm::EQUAL:
            // With equal zones the smaller value wins, and on equal values the stored node stays
            // and the new zone goes.
            if (storedValue > value) return 1;
            remove = true;
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (remove) {
            *at = link->next;
            dbm::freeFedLink(link);
            --body->count;
            if (probed) probes.erase(probes.begin() + ptrdiff_t(k));
        } else {
            at = &link->next;
            ++k;
        }
    }
    // A federation that was empty from the start also counts as covered.
    return body->count == 0 ? 2 : 0;
}

// Returns true when the federation has no zone left to store. On the way it takes covered zones
// out of the federation and removes stored nodes, so both may have changed even when the result is
// false.
bool CSS::checkAndEliminate(const Key& key, dbm::fed_t& federation, const TagSet& removable,
                            const TagSet& eliminating, const TagSet& lookup) {
    const int32_t value = inclusionValue(*key.state);
    if (!resolve(key)) return false;
    const uint32_t record = recordOf(key.locations, key.integers);
    if (record == 0) return false;
    // A lone node has no summary or sketch at hand, so its zone is compared directly.
    if (!(record & kGroupBit)) {
        Node* n = nodeAt(record);
        if (!lookup.matches(n->tag())) return false;
        bool remove = false;
        if (eliminating.contains(n->tag())) {
            const uint32_t d = relateAndEliminate(federation, false, value, n, nullptr);
            if (d == 2) return true;
            // A node that the federation covers goes only if its tag is removable; otherwise it
            // stays beside the larger zone.
            remove = d == 1 && removable.contains(n->tag());
        } else {
            remove = relationWithNode(federation, false, value, n, nullptr);
        }
        if (remove) {
            removeNode(n);
            key.resolved = kUnresolved; // the part's indices may have gone with the node
        }
        return false;
    }
    // The zones of a group are first compared by their summaries and sketches.
    federation.makeWritable();
    // These lists belong to the store and are reused from check to check, so two checks on one
    // store must not overlap.
    probes.clear();
    probeSketches.clear();
    for (const dbm::fedlink_t* link = federation.first(); link != nullptr; link = link->next) {
        const uint32_t n = link->dbm.dimension();
        const size_t at = probeSketches.size();
        probeSketches.resize(at + sketchStride(n));
        sketchOf(link->dbm.matrix(), n, &probeSketches[at]);
        // The sketch is kept as an offset, since the array may still move while later zones are
        // added.
        probes.push_back(Probe{summaryOf(link->dbm.matrix(), n), uint32_t(at), n});
    }
    const uint32_t index = (record & ~kGroupBit) - 1;
    // Each distinct summary of the group is compared once; the slots of the related ones that their
    // sketches do not rule out are then looked at newest first, as a walk of every slot would look at them.
    candidates.clear();
    hints.clear();
    hintGroup = index + 1;
    {
        const Group& g = groups[index];
        auto related = [&](const Summary& s) {
            if (probes.empty()) return true; // an empty federation is covered by any node
            for (const Probe& z : probes)
                if (summariesRelated(z.summary, s)) return true;
            return false;
        };
        const Summary* summary = g.summaries.data();
        const size_t classes = g.summaries.size();
        auto take = [&](size_t k) {
            // Noted before the test for live zones: add can use an emptied class again, so its
            // number is worth passing on.
            for (const Probe& z : probes)
                if (z.summary == summary[k]) hints.emplace_back(summary[k], uint32_t(k));
            const ClassInfo& c = g.classes[k];
            if (c.live == 0) return;
            if (!(c.member & kShared)) {
                candidates.push_back(c.member);
                return;
            }
            const SharedClass& s = g.shared[c.member & ~kShared];
            // A class of dimension 0 has no sketches. The test below then starts as not apart, so
            // this stride is not used and all its live members become candidates.
            const size_t stride = sketchStride(s.dimension);
            for (size_t i = 0; i < s.members.size(); ++i) {
                const uint32_t slot = s.members[i];
                if (g.slots[slot].node == 0) continue;
                // A stored zone whose sketch is apart from the sketch of every zone tested is passed over.
                bool apart = s.dimension != 0 && !probes.empty();
                for (size_t z = 0; z < probes.size() && apart; ++z)
                    apart = probes[z].dimension == s.dimension &&
                            sketchesApart(&probeSketches[probes[z].sketch], &s.sketches[i * stride], stride);
                if (!apart) candidates.push_back(slot);
            }
        };
        if (!g.index.empty() && probes.size() == 1) {
            g.index.related(g.summaries, probes[0].summary, take);
        } else if (!g.index.empty() && !probes.empty()) {
            // A class related to several of the zones is taken once.
            if (takenClasses.size() < classes) takenClasses.resize(classes, 0);
            // A class stamped with the current number was taken in this check, and raising the
            // number forgets all earlier stamps at once. When it wraps round to 0, old stamps
            // could match again, so they are wiped and counting restarts at 1.
            if (++taking == 0) {
                std::fill(takenClasses.begin(), takenClasses.end(), 0);
                taking = 1;
            }
            for (const Probe& z : probes)
                g.index.related(g.summaries, z.summary, [&](uint32_t k) {
                    if (takenClasses[k] == taking) return;
                    takenClasses[k] = taking;
                    take(k);
                });
        } else {
            // With one zone to test, a tight pass finds the related summaries: z in s needs s & ~z == 0, s
            // in z needs (s | ~z) all ones.
            const bool single = probes.size() == 1;
            const uint64_t n0 = single ? ~probes[0].summary.tight[0] : 0,
                           n1 = single ? ~probes[0].summary.tight[1] : 0,
                           nf = single ? ~probes[0].summary.finite : 0;
            for (size_t k = 0; k < classes; ++k) {
                if (single) {
                    for (; k < classes; ++k) {
                        const Summary& t = summary[k];
                        // In four bits, for z = 0110 the mask is 1001. A class 0100 gives 0 under
                        // the and, so z may lie in it; 1110 gives 1111 under the or, so it may lie
                        // in z; 1000 does neither and is passed over.
                        const bool within = ((t.tight[0] & n0) | (t.tight[1] & n1) | (t.finite & nf)) == 0;
                        const bool around =
                            ((t.tight[0] | n0) & (t.tight[1] | n1) & (t.finite | nf)) == ~uint64_t(0);
                        if (within | around) break;
                    }
                    // The inner loop can run off the end without a match, and then there is no
                    // class to take.
                    if (k == classes) break;
                } else if (!related(summary[k])) {
                    continue;
                }
                take(k);
            }
        }
    }
    // Candidates were gathered class by class, so their slots have to be put in order here.
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (const uint32_t slot : candidates) {
        const Group& g = groups[index];
        const uint32_t number = g.slots[slot].node;
        if (number == 0) continue;
        Node* n = nodeAt(number);
        if (!lookup.matches(n->tag())) continue;
        // A class is a candidate when it is related to one of the zones; relate uses the summary
        // to skip the others.
        const Summary* summary = &g.summaries[g.slots[slot].kind];
        bool remove = false;
        if (eliminating.contains(n->tag())) {
            const uint32_t d = relateAndEliminate(federation, true, value, n, summary);
            if (d == 2) return true;
            remove = d == 1 && removable.contains(n->tag());
        } else {
            remove = relationWithNode(federation, true, value, n, summary);
        }
        // Removal leaves a hole and renumbers nothing, so the remaining candidate slots stay
        // valid.
        if (remove) {
            removeNode(n);
            key.resolved = kUnresolved;
        }
    }
    return false;
}
