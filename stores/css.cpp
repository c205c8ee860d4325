#include "stores/css.h"

#include <algorithm>
#include <new>

#include <xxhash.h>

#include "common/exceptions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace storage {
uint32_t foldedHash(const void* data, size_t bytes) {
    const XXH64_hash_t h = XXH3_64bits_withSeed(data, bytes, 0);
    return uint32_t(h >> 32) ^ uint32_t(h);
}
} // namespace storage

namespace {

// The final c of Bob Jenkins' 96-bit mix of (a, b, 0).
// clang-format off
uint32_t jenkinsMix(uint32_t a, uint32_t b) {
    uint32_t c = 0;
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    return c;
}
// clang-format on

uint32_t nodeHash(const CSS::Key& key) {
    return jenkinsMix(key.locationsHash, key.integersHash);
}

} // namespace

CSS::TagSet::TagSet(std::initializer_list<uint32_t> list) {
    for (uint32_t t : list) insert(t);
}

void CSS::TagSet::insert(uint32_t tag) {
    const auto at = std::lower_bound(tags.begin(), tags.end(), tag);
    if (at == tags.end() || *at != tag) tags.insert(at, tag);
}

CSS::Key CSS::keyOf(SymbolicState* state) {
    const System& system = *state->system;
    const size_t slots = system.processes.size() + system.dynamicProcesses.size();
    const size_t integers = system.integerCount + system.dynamicIntegerCount;
    if (state->locations.size() < slots || state->integers.size() < integers ||
        state->metas.size() < system.metaCount)
        throw Bug("State to store does not have the sizes of its System");
    return Key{storage::foldedHash(state->locations.data(), slots * sizeof(Location*)),
               storage::foldedHash(state->integers.data(), integers * sizeof(int32_t)), state};
}

CSS::CSS(bool minimalGraph, std::shared_ptr<base::DataAllocator> allocator,
         std::shared_ptr<storage::DiscreteStorage> discrete)
    : counters(1, 0xffffffffu), discrete(std::move(discrete)),
      zones(storage::createZoneStorage(std::move(allocator), 0, minimalGraph ? 3 : 1)) {}

CSS::~CSS() {
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* n = table.takeBucket(b);
        while (n != nullptr) {
            Node* node = static_cast<Node*>(n);
            n = n->next;
            releaseContents(node);
            freeEntry(node);
        }
    }
}

uint32_t CSS::newTag() {
    // The tag bits of a node word hold 28 bits; the flags lie above them.
    if (counters.size() >= tagLimit) throw Bug("No tag left in the state store");
    counters.push_back(0);
    return uint32_t(counters.size() - 1);
}

void CSS::freeEntry(Node* node) {
    entries.deallocate(node, (node->tagWord & kWithData) ? entrySize(NodeWithData) : entrySize(BareNode));
}

void CSS::releaseContents(Node* node) {
    discrete->releaseIntegers(node->integers);
    discrete->releaseMetas(node->metas);
    discrete->releaseLocations(node->locations);
    zones->releaseZone(node->zone);
}

void* CSS::addNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag, EntryKind kind) {
    if (tag == 0) return nullptr;
    auto* node = static_cast<Node*>(entries.allocate(entrySize(kind)));
    node->tagWord = 0;
    try {
        createNode(key, zone, tag, node);
    } catch (...) {
        entries.deallocate(node, entrySize(kind));
        throw;
    }
    if (kind == NodeWithData) node->tagWord |= kWithData;
    return node->userData();
}

void CSS::createNode(const Key& key, const dbm::dbmref_t& zone, uint32_t tag, Node* node) {
    SymbolicState& s = *key.state;
    const uint32_t metasHash = storage::foldedHash(s.metas.data(), s.system->metaCount * sizeof(int32_t));
    const uint32_t n = zone.dimension();
    const uint32_t zoneHash =
        zone.hasBody() ? storage::foldedHash(zone.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t))
                       : uint32_t(zone.word());
    node->integers = node->metas = node->locations = node->zone = 0;
    try {
        node->integers = discrete->storeIntegers(s, key.integersHash).first;
        node->metas = discrete->storeMetas(s, metasHash).first;
        node->locations = discrete->storeLocations(s, key.locationsHash).first;
        node->zone = zones->storeZone(zone, zoneHash);
        node->value = inclusionValue(s);
        node->tagWord = kHeld | (tag & kTagMask);
        node->hash = nodeHash(key);
        table.insert(node);
    } catch (...) {
        releaseContents(node);
        throw;
    }
    ++counters[tag & kTagMask];
}

void CSS::loadNode(void* entry, SymbolicState& s) {
    Node* node = Node::of(entry);
    discrete->loadLocations(s, node->locations);
    discrete->loadIntegers(s, node->integers);
    discrete->loadMetas(s, node->metas);
    dbm::dbmref_t zone;
    zones->loadZone(zone, node->zone);
    s.zone.assignDbm(zone);
}

CSS::Cursor CSS::findFirst(const Key& key, const TagSet& tags) {
    const uint32_t h = nodeHash(key);
    for (IntrusiveHashNode* r = table.bucket(table.bucketOf(h)); r != nullptr; r = r->next) {
        Node* n = static_cast<Node*>(r);
        if (n->hash == h && tags.matches(n->tag()) && discrete->equalLocations(*key.state, n->locations) &&
            discrete->equalIntegers(*key.state, n->integers))
            return Cursor{&tags, n};
    }
    return Cursor{&tags, nullptr};
}

void CSS::findNext(Cursor& cursor) {
    const Node* current = cursor.node;
    for (IntrusiveHashNode* r = current->next; r != nullptr; r = r->next) {
        Node* n = static_cast<Node*>(r);
        if (n->locations == current->locations && n->integers == current->integers &&
            cursor.tags->matches(n->tag())) {
            cursor.node = n;
            return;
        }
    }
    cursor.node = nullptr;
}

CSS::TagCursor CSS::firstTagged(const TagSet& tags) const {
    TagCursor cursor(table, tags);
    nextTagged(cursor);
    return cursor;
}

void CSS::nextTagged(TagCursor& cursor) const {
    IntrusiveHashNode* r;
    while (cursor.position.next(r)) {
        Node* n = static_cast<Node*>(r);
        if (cursor.tags->matches(n->tag())) {
            cursor.node = n;
            return;
        }
    }
    cursor.node = nullptr;
}

void CSS::removeNode(Node* node, IntrusiveHashNode** link) {
    if (link != nullptr)
        table.unlinkAt(link);
    else
        table.remove(node);
    --counters[node->tag()];
    releaseContents(node);
    if (node->tagWord & kHeld)
        node->tagWord &= ~kTagMask;
    else
        freeEntry(node);
}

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
    IntrusiveHashTable::Iterator position(table);
    IntrusiveHashNode* r;
    while (position.next(r)) {
        Node* n = static_cast<Node*>(r);
        if (tags.contains(n->tag())) setTag(n, tag);
    }
}

void CSS::dropMetas(void* entry) {
    Node* node = Node::of(entry);
    discrete->releaseMetas(node->metas);
    node->metas = 0;
}

void CSS::markNode(void* entry) {
    Node::of(entry)->tagWord |= kMarked;
}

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

void CSS::releaseHeld(void* entry) {
    Node* node = Node::of(entry);
    if (node->tag() != 0)
        node->tagWord &= ~kHeld;
    else
        freeEntry(node);
}

bool CSS::relationWithNode(const dbm::fed_t& federation, int32_t value, const Node* node) {
    if (node->value > value) return false;
    for (const dbm::fedlink_t* link = federation.first(); link != nullptr; link = link->next) {
        switch (zones->relationWith(link->dbm, node->zone)) {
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
    dbm::fedbody_t* body = federation.makeWritable();
    const int32_t stored = node->value;
    dbm::fedlink_t** at = &body->head;
    while (*at != nullptr) {
        dbm::fedlink_t* link = *at;
        bool remove = false;
        switch (zones->relationWith(link->dbm, node->zone)) {
        case dbm::SUBSET:
            remove = stored <= value;
            break;
        case dbm::SUPERSET:
            if (stored >= value) return 1;
            break;
        case dbm::DIFFERENT:
            break;
        case dbm::EQUAL:
            if (stored > value) return 1;
            remove = true;
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (remove) {
            *at = link->next;
            dbm::freeFedLink(link);
            --body->count;
        } else {
            at = &link->next;
        }
    }
    return body->count == 0 ? 2 : 0;
}

bool CSS::checkAndEliminate(const Key& key, dbm::fed_t& federation, const TagSet& removable,
                            const TagSet& eliminating, const TagSet& lookup) {
    const int32_t value = inclusionValue(*key.state);
    Cursor cursor = findFirst(key, lookup);
    while (cursor.node != nullptr) {
        Node* n = cursor.node;
        findNext(cursor); // n may go below
        if (eliminating.contains(n->tag())) {
            const uint32_t d = relateAndEliminate(federation, value, n);
            if (d == 1 && removable.contains(n->tag()))
                removeNode(n);
            else if (d == 2)
                return true;
        } else if (relationWithNode(federation, value, n)) {
            removeNode(n);
        }
    }
    return false;
}
