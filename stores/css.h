#pragma once
// The shared store of symbolic states behind the passed and passed/waiting lists. A node holds one zone of
// a state: three indices into the discrete storage, a handle into the zone storage, the state's inclusion
// value and a tag naming the list it belongs to. All zones of one discrete part share one hash and lie in
// one chain of the node table, so the candidates for a new state are found by walking a single chain.

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/intrusive_hash_table.h"
#include "stores/allocators.h"
#include "stores/discrete_storage.h"
#include "stores/zone_storage.h"
#include "zones/allocator.h"
#include "zones/fed.h"

class SymbolicState;

namespace storage {
// The 32-bit folded XXH3 (seed 0) of a byte range: the high half XOR the low half.
uint32_t foldedHash(const void* data, size_t bytes);
} // namespace storage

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

    // A node heads every entry; the user's fields follow it.
    struct Node : IntrusiveHashNode {
        uint64_t locations;
        uint64_t integers;
        uint64_t metas;
        uint64_t zone;
        int32_t value;
        uint32_t tagWord;

        uint32_t tag() const { return tagWord & kTagMask; }
        void* userData() { return this + 1; }
        static Node* of(void* entry) { return static_cast<Node*>(entry) - 1; }
    };
    static_assert(sizeof(Node) == 56, "a bare node takes 56 bytes");

    static constexpr uint32_t kTagMask = 0x0fffffff;
    static constexpr uint32_t kHeld = 1u << 28;
    static constexpr uint32_t kMarked = 1u << 29;
    // Set in entries that carry 8 bytes of user data, so that each entry is freed under its own size.
    static constexpr uint32_t kWithData = 1u << 30;
    static constexpr uint32_t kLimitTag = 1u << 28;
    static_assert(kLimitTag == kTagMask + 1 && kLimitTag == kHeld, "tags end where the flags begin");

    enum EntryKind : uint32_t { BareNode = 0, NodeWithData = 1 };
    static constexpr uint32_t entrySize(EntryKind kind) { return kind == BareNode ? 56 : 64; }

    // A state with the hashes of its location and integer vectors, computed once per state.
    struct Key {
        uint32_t locationsHash;
        uint32_t integersHash;
        SymbolicState* state;
    };
    // Throws Bug when the state's vectors are shorter than its System's sizes.
    static Key keyOf(SymbolicState* state);

    // Nodes of one discrete part.
    struct Cursor {
        const TagSet* tags;
        Node* node;
    };
    // Nodes of a set of tags, in table order.
    struct TagCursor {
        explicit TagCursor(const IntrusiveHashTable& table, const TagSet& tags)
            : tags(&tags), position(table) {}
        const TagSet* tags;
        IntrusiveHashTable::Iterator position;
        Node* node = nullptr;
    };

    CSS(bool minimalGraph, std::shared_ptr<base::DataAllocator> allocator,
        std::shared_ptr<storage::DiscreteStorage> discrete);
    ~CSS();
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    uint32_t newTag();
    // Number of nodes in the table with a tag.
    uint32_t count(uint32_t tag) const { return counters[tag]; }

    // A new held node in an entry from the pool; returns the user's position. Nothing for tag 0 (null).
    void* addNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag, EntryKind kind);
    void createNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag, Node* node);
    void loadNode(void* entry, SymbolicState& s);

    Cursor findFirst(const Key& key, const TagSet& tags);
    void findNext(Cursor& cursor);
    TagCursor firstTagged(const TagSet& tags) const;
    void nextTagged(TagCursor& cursor) const;

    void removeNode(Node* node, IntrusiveHashNode** link = nullptr);
    void setTag(Node* node, uint32_t tag);
    // Moves every node of the given tags to `tag` (0 removes them); the empty set matches no node.
    void retag(const TagSet& tags, uint32_t tag);
    void dropMetas(void* entry);
    void markNode(void* entry);
    void hullWithNode(dbm::fed_t& federation, void* entry);

    bool relationWithNode(const dbm::fed_t& federation, int32_t value, const Node* node);
    uint32_t relateAndEliminate(dbm::fed_t& federation, int32_t value, const Node* node);
    bool checkAndEliminate(const Key& key, dbm::fed_t& federation, const TagSet& removable,
                           const TagSet& eliminating, const TagSet& lookup);

    // Ends a holder's use of an entry: a node still in a list loses its held mark; a removed one goes back
    // to the pool.
    void releaseHeld(void* entry);

    storage::DiscreteStorage& discreteStorage() const { return *discrete; }
    storage::ZoneStorage& zoneStorage() const { return *zones; }
    const IntrusiveHashTable& nodeTable() const { return table; }
    const pdalloc::allocator_t& pool() const { return entries; }

protected:
    void freeEntry(Node* node);
    void releaseContents(Node* node);

    IntrusiveHashTable table;
    std::vector<uint32_t> counters; // nodes per tag; the entry of tag 0 is not meaningful
    // First tag that is never handed out. Lowered only by tests, which cannot afford 2^28 counters.
    uint32_t tagLimit = kLimitTag;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
    pdalloc::allocator_t entries;
};
