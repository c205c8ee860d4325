#pragma once
// The shared store of symbolic states behind the passed and passed/waiting lists. A node holds one zone of
// a state: two indices into the discrete storage for its discrete part, a handle into the zone storage and
// a tag naming the list it belongs to, in 20 bytes. The index of the state's meta variables, its inclusion
// value and the word a list keeps with the node lie in arrays beside the nodes, which exist only once some
// node needs them: most searches have no meta variables, no inclusion function and no traces.
//
// Nodes are filed in a chained table by their discrete part. A discrete part with one zone is one node in
// its chain; a part with several zones is one group record in the chain, holding its nodes in an array
// filed by a summary of each zone, so that a new zone is ruled out against most stored zones of its part by
// comparing each distinct summary once, and against the zones of a shared summary by a short sketch of
// their bounds, without touching the stored nodes and zones.

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/folded_hash.h"
#include "stores/count_index.h"
#include "stores/discrete_storage.h"
#include "stores/zone_storage.h"
#include "zones/allocator.h"
#include "zones/fed.h"

class SymbolicState;

class CSS : public std::enable_shared_from_this<CSS> {
public:
    // A sorted set of tags. For lookups and iteration the empty set stands for every tag.
    class TagSet {
    public:
        TagSet() = default;
        TagSet(std::initializer_list<uint32_t> tags);
        void insert(uint32_t tag);
        void clear() { tags.clear(); }
        bool empty() const { return tags.empty(); }
        size_t size() const { return tags.size(); }
        bool contains(uint32_t tag) const {
            for (uint32_t t : tags)
                if (t == tag) return true;
            return false;
        }
        // Membership in the lookup sense: the empty set matches every tag.
        bool matches(uint32_t tag) const { return tags.empty() || contains(tag); }
        const std::vector<uint32_t>& values() const { return tags; }

    private:
        std::vector<uint32_t> tags;
    };

    // A node is its own entry position.
    struct Node {
        uint32_t next;      // the chain's next record, or the node's slot in its group
        uint32_t locations; // indices of the discrete storage
        uint32_t integers;
        uint32_t zone; // handle of the zone storage
        uint32_t tagWord;

        uint32_t tag() const { return tagWord & kTagMask; }
        void* userData() { return this; }
        static Node* of(void* entry) { return static_cast<Node*>(entry); }
    };
    static_assert(sizeof(Node) == 20, "a node takes 20 bytes");

    static constexpr uint32_t kTagMask = 0x0fffffff;
    static constexpr uint32_t kHeld = 1u << 28;
    static constexpr uint32_t kMarked = 1u << 29;
    // Bits 30 and 31 of the tag word are the lists' own.
    static constexpr uint32_t kListFlag = 1u << 30;
    static constexpr uint32_t kLimitTag = 1u << 28;
    static_assert(kLimitTag == kTagMask + 1 && kLimitTag == kHeld, "tags end where the flags begin");

    // A state with the hashes of its location and integer vectors, computed once per state. The store
    // caches the discrete indices of the state in the key once it has looked them up.
    struct Key {
        uint32_t locationsHash;
        uint32_t integersHash;
        SymbolicState* state;
        mutable uint32_t locations = 0;
        mutable uint32_t integers = 0;
        mutable uint8_t resolved = kUnresolved;
    };
    static constexpr uint8_t kUnresolved = 0, kStoredPart = 1, kNewPart = 2;
    // Throws Bug when the state's vectors are shorter than its System's sizes.
    static Key keyOf(SymbolicState* state);

    // A relation-deciding digest of a zone: z included in s implies that the bits of s are among those of
    // z, so that two zones whose bits are not ordered either way are different without a look at them.
    struct Summary {
        uint64_t tight[2]; // entry (i, j), i >= 1, at most <= 0 (folded)
        uint64_t finite;   // entry (i, j) finite, or (0, j) below <= 0 (folded)
        bool operator==(const Summary&) const = default;
        bool mayBeIncludedIn(const Summary& s) const {
            return ((s.tight[0] & ~tight[0]) | (s.tight[1] & ~tight[1]) | (s.finite & ~finite)) == 0;
        }
    };
    static Summary summaryOf(const dbm::rawbound_t* matrix, uint32_t n);

    // Nodes of one discrete part, newest first.
    struct Cursor {
        const TagSet* tags;
        Node* node;
        uint32_t group = 0; // index + 1 of the group being walked, 0 for a lone node
        uint32_t slot = 0;  // the group's slots below this one are still to come
    };
    // Nodes of a set of tags, in table order (buckets ascending, chain order, groups newest first).
    struct TagCursor {
        const TagSet* tags;
        Node* node = nullptr;
        uint64_t bucket = 0;
        uint32_t record = 0; // the next chain record to visit
        uint32_t group = 0;
        uint32_t slot = 0;
    };

    CSS(bool minimalGraph, std::shared_ptr<base::DataAllocator> allocator,
        std::shared_ptr<storage::DiscreteStorage> discrete);
    ~CSS();
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    // Whether the storages of its nodes go with it (it holds the last references to them): then nothing
    // needs to be given back node by node, which touches every table entry at random.
    bool dropsWholesale() const;

    uint32_t newTag();
    // Number of nodes in the table with a tag.
    uint32_t count(uint32_t tag) const { return counters[tag]; }
    // Number of nodes in the table.
    uint64_t size() const { return nodes; }

    // Nodes by number (below 2^31), for holders that keep 32 bits per node.
    Node* node(uint32_t number) const { return nodeAt(number); }
    uint32_t numberOf(const Node* node) const;
    uint32_t metasOf(const Node* node) const { return sideValue(metaChunks, node); }
    int32_t valueOf(const Node* node) const { return int32_t(sideValue(valueChunks, node)); }
    // The word a list keeps with its node (0xffffffff until set; kept as the word plus one).
    uint32_t userOf(const Node* node) const { return sideValue(userChunks, node) - 1; }
    void setUser(Node* node, uint32_t word) { setSideValue(userChunks, numberOf(node), word + 1); }

    // A new held node; returns its entry position. Nothing for tag 0 (null).
    void* addNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag);
    void loadNode(void* entry, SymbolicState& s);

    Cursor findFirst(const Key& key, const TagSet& tags);
    void findNext(Cursor& cursor);
    TagCursor firstTagged(const TagSet& tags) const;
    void nextTagged(TagCursor& cursor) const;

    void removeNode(Node* node);
    void setTag(Node* node, uint32_t tag);
    // Moves every node of the given tags to `tag` (0 removes them); the empty set matches no node.
    void retag(const TagSet& tags, uint32_t tag);
    void dropMetas(void* entry);
    void markNode(void* entry);
    void hullWithNode(dbm::fed_t& federation, void* entry);
    // Hull lists: widens `federation` by the node's zone unless that zone covers it, which answers false.
    bool widenByNode(dbm::fed_t& federation, int32_t value, Node* node);

    bool relationWithNode(const dbm::fed_t& federation, int32_t value, const Node* node);
    uint32_t relateAndEliminate(dbm::fed_t& federation, int32_t value, const Node* node);
    bool checkAndEliminate(const Key& key, dbm::fed_t& federation, const TagSet& removable,
                           const TagSet& eliminating, const TagSet& lookup);

    // Ends a holder's use of an entry: a node still in a list loses its held mark; a removed one goes back
    // to the pool.
    void releaseHeld(void* entry);

    storage::DiscreteStorage& discreteStorage() const { return *discrete; }
    storage::ZoneStorage& zoneStorage() const { return *zones; }

protected:
    // Tags at and above this one are never handed out. Lowered only by tests, which cannot afford 2^28
    // counters.
    uint32_t tagLimit = kLimitTag;

private:
    // Records of the chains: a node by its number, or a group by its index + 1 with this bit.
    static constexpr uint32_t kGroupBit = 0x80000000u;
    // Nodes live in chunks of 2^15 aligned to 1 MiB; the first node of a chunk holds the chunk's number.
    static constexpr uint32_t kChunkShift = 15;
    static constexpr uint32_t kChunkNodes = 1u << kChunkShift;
    static constexpr size_t kChunkAlignment = size_t(1) << 20;
    static_assert(sizeof(Node) * kChunkNodes <= kChunkAlignment, "a chunk lies within its alignment");
    using SideChunks = std::vector<std::unique_ptr<uint32_t[]>>;

    // The zones of a part share few summaries: a group files its slots by summary, so that a new zone is
    // compared with each distinct summary once and only the slots of related summaries are looked at. A
    // summary that several zones share cannot tell them apart: its class keeps a sketch of each zone (its
    // clocks' bounds and a few differences, clamped to 16 bits), and a zone whose sketch is incomparable
    // with the new zone's is passed over without a look at its node and stored encoding.
    struct Slot {
        uint32_t node; // node number; 0 for a removed node
        uint32_t kind; // index of the slot's summary class
    };
    static constexpr uint32_t kShared = 0x80000000u;
    struct ClassInfo {
        uint32_t live;   // nodes of the class in the slots
        uint32_t member; // its slot while it has had one node, then kShared | the index of its record
    };
    struct SharedClass {
        std::vector<uint32_t> members; // slots, oldest first, removed ones included
        uint32_t dimension = 0;        // of the sketches; 0 when there are none
        std::vector<int16_t> sketches; // one per member

        // Sketches the next member's matrix; gives the sketches up when dimensions differ.
        void sketch(const dbm::rawbound_t* matrix, uint32_t n);
        // Keeps the members `to` gives a slot (UINT32_MAX: dropped), with their sketches, under that slot.
        template <class Renumber> void keep(Renumber to);
    };
    // The summary classes of a large group, filed by the counts of bits in eight stretches of their
    // summaries. A zone's summary is related to a class's (the bits of one among those of the other) only if
    // every count of the class is at most the zone's, or every count at least; and when all counts are
    // equal, only if the summaries are the same. The zones of a discrete part mostly order the same clocks
    // differently, so that few classes have their counts ordered with a new zone's: the index finds those
    // without a look at most of the others.
    class SummaryIndex {
    public:
        bool empty() const { return index.empty(); }
        void clear() { index.clear(); }
        // Files classes 0 to count - 1 anew.
        void build(const std::vector<Summary>& summaries);
        // Files the class, which `summaries` holds as its last.
        void insert(const std::vector<Summary>& summaries, uint32_t kind);
        // The class with the summary, or kNoClass.
        uint32_t find(const std::vector<Summary>& summaries, const Summary& summary) const;
        // Calls `each` (class) once for every class whose summary is related to `probe`.
        template <class Each>
        void related(const std::vector<Summary>& summaries, const Summary& probe, Each&& each) const;

        static constexpr uint32_t kNoClass = 0xffffffffu;

    private:
        // One count per byte.
        static uint64_t countsOf(const Summary& summary);

        storage::CountIndex index;
    };
    struct Group {
        uint32_t next;
        uint32_t locations;
        uint32_t integers;
        uint32_t live;                  // nodes in the slots
        std::vector<Slot> slots;        // oldest first
        std::vector<Summary> summaries; // of each class
        std::vector<ClassInfo> classes;
        std::vector<SharedClass> shared;
        SummaryIndex index; // once the group has kIndexClasses classes

        // Files a node under its zone's summary; `hint` may name the summary's class.
        void add(CSS& store, uint32_t number, const dbm::dbmref_t& zone, const Summary& summary,
                 uint32_t hint);
        void remove(uint32_t slot);
        // Drops the holes of removed nodes and of emptied classes; renumbers the nodes' slots.
        void compact(CSS& store);
        void clear();

    private:
        uint32_t classOf(const Summary& summary, uint32_t hint);
    };
    // A zone of a federation under test: its summary and where its sketch lies.
    struct Probe {
        Summary summary;
        uint32_t sketch;
        uint32_t dimension;
    };
    static constexpr uint32_t kNoHint = 0xffffffffu;
    // Below this many classes a group's summaries are compared one after the other.
    static constexpr size_t kIndexClasses = 32;

    Node* nodeAt(uint32_t number) const { return &chunks[number >> kChunkShift][number & (kChunkNodes - 1)]; }
    uint32_t sideValue(const SideChunks& side, const Node* node) const {
        if (side.empty()) return 0;
        const uint32_t number = numberOf(node);
        const size_t chunk = number >> kChunkShift;
        return chunk < side.size() && side[chunk] ? side[chunk][number & (kChunkNodes - 1)] : 0;
    }
    // Writes a node's entry of a side array, making the array's chunk when the value is not 0.
    void setSideValue(SideChunks& side, uint32_t number, uint32_t value);
    uint32_t newNode();
    void freeNode(Node* node);
    Group& groupAt(uint32_t record) { return groups[(record & ~kGroupBit) - 1]; }
    const Group& groupAt(uint32_t record) const { return groups[(record & ~kGroupBit) - 1]; }
    uint32_t& linkOf(uint32_t record) {
        return record & kGroupBit ? groupAt(record).next : nodeAt(record)->next;
    }

    uint64_t bucketOf(uint32_t locations, uint32_t integers) const;
    // The chain record (lone node or group) of a discrete part, or 0.
    uint32_t recordOf(uint32_t locations, uint32_t integers) const;
    // Looks the key's discrete part up in the discrete storage (once per key).
    bool resolve(const Key& key) const;
    void link(uint32_t number, const dbm::dbmref_t& zone);
    void unlinkRecord(uint32_t record);
    void grow();
    void releaseContents(Node* node);
    // The relation of zone (of probe k, when the probes are given) to a node's zone (of candidate c).
    dbm::relation_t relate(const dbm::dbmref_t& zone, const Probe* probe, const Node* node,
                           const Summary* storedSummary);
    uint32_t relateAndEliminate(dbm::fed_t& federation, bool probed, int32_t value, const Node* node,
                                const Summary* storedSummary);
    bool relationWithNode(const dbm::fed_t& federation, bool probed, int32_t value, const Node* node,
                          const Summary* storedSummary);

    std::vector<uint32_t> buckets;
    uint32_t bucketShift;
    uint64_t records = 0;           // lone nodes and groups in the chains
    uint64_t nodes = 0;             // nodes in the table
    std::vector<uint32_t> counters; // nodes per tag; the entry of tag 0 is not meaningful
    std::vector<Group> groups;
    std::vector<uint32_t> freeGroups;
    // Scratch of the coverage test: slots to look at, the tested zones and their sketches.
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> takenClasses; // the classes a test of several zones took, marked with `taking`
    uint32_t taking = 0;
    std::vector<Probe> probes;
    std::vector<int16_t> probeSketches;
    // The classes the last coverage test found for its zones' summaries, in the group it looked at: the
    // zones stored next are usually these.
    uint32_t hintGroup = 0; // index + 1
    std::vector<std::pair<Summary, uint32_t>> hints;
    struct ChunkFree {
        void operator()(Node* chunk) const;
    };
    std::vector<std::unique_ptr<Node[], ChunkFree>> chunks;
    SideChunks metaChunks;   // meta-variable indices of the nodes
    SideChunks valueChunks;  // inclusion values
    SideChunks userChunks;   // the lists' words, plus one
    uint32_t freeNodes = 0;  // a list through `next`
    uint32_t freshNodes = 0; // nodes handed out from the last chunk
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
};
