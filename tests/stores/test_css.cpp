// The shared state store: tags, nodes, lookups by discrete part, coverage tests and their elimination,
// retagging, held nodes and the pool of entries.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/exceptions.h"
#include "stores/css.h"
#include "tests/stores/store_fixture.h"

namespace {

using stest::box;
using stest::fedOf;

// A store whose tag limit can be lowered, so that reaching it takes a few tags instead of 2^28 counters.
struct OpenCSS : CSS {
    using CSS::CSS;
    uint32_t limit() const { return tagLimit; }
    void lowerLimit(uint32_t limit) { tagLimit = limit; }
};

int32_t firstMeta(const SymbolicState& s) {
    return s.metas.empty() ? 0 : s.metas[0];
}

// Parameters: minimal-graph zones; discrete vectors of up to three bytes inline.
struct CSSTest : ::testing::TestWithParam<std::tuple<bool, bool>> {
    stest::TestSystem sys{{2, 3}, 2, 1, 4};
    std::shared_ptr<storage::DiscreteStorage> discrete =
        storage::createDiscreteStorage(sys.system, 1, std::get<1>(GetParam()));
    std::shared_ptr<OpenCSS> css =
        std::make_shared<OpenCSS>(std::get<0>(GetParam()), std::make_shared<base::DataAllocator>(), discrete);
    stest::Recycler keep;

    ~CSSTest() override { setInclusionValueFunction(nullptr); }

    // A state in locations (1, 2) with the integers and metas given and one zone.
    SymbolicState* state(const dbm::dbmref_t& zone, std::vector<int32_t> ints = {4, 5}, int32_t meta = 0) {
        SymbolicState* s = keep(sys.state({1, 2}, ints, {meta}));
        s->zone = fedOf({zone}, 4);
        return s;
    }
    void* add(SymbolicState* s, uint32_t tag) {
        return css->addNode(CSS::keyOf(s), s->zone.first()->dbm, tag);
    }
    std::vector<CSS::Node*> found(SymbolicState* s, const CSS::TagSet& tags) {
        std::vector<CSS::Node*> out;
        for (CSS::Cursor c = css->findFirst(CSS::keyOf(s), tags); c.node != nullptr; css->findNext(c))
            out.push_back(c.node);
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(Representations, CSSTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_P(CSSTest, TagsAndCounts) {
    EXPECT_EQ(css->newTag(), 1u);
    EXPECT_EQ(css->newTag(), 2u);
    EXPECT_EQ(css->count(1), 0u);
    EXPECT_EQ(css->count(2), 0u);
    SymbolicState* s = state(box(4, {{1, 2}}));
    EXPECT_EQ(add(s, 0), nullptr);
    EXPECT_EQ(css->size(), 0u);
    void* e = add(s, 2);
    EXPECT_EQ(css->count(2), 1u);
    css->setTag(CSS::Node::of(e), 1);
    EXPECT_EQ(css->count(1), 1u);
    EXPECT_EQ(css->count(2), 0u);
    css->setTag(CSS::Node::of(e), 1);
    EXPECT_EQ(css->count(1), 1u);
    css->markNode(e);
    EXPECT_EQ(CSS::Node::of(e)->tagWord, CSS::kHeld | CSS::kMarked | 1u);
    css->setTag(CSS::Node::of(e), 0);
    EXPECT_EQ(css->count(1), 0u);
    css->releaseHeld(e);
}

// A tag must fit its 28 bits; the store refuses to hand out 2^28 instead of truncating it into the flags.
TEST_P(CSSTest, NewTagRefusesTheTagThatWouldReachTheFlags) {
    EXPECT_EQ(css->limit(), 1u << 28);
    css->lowerLimit(4);
    for (uint32_t tag = 1; tag < 4; ++tag) EXPECT_EQ(css->newTag(), tag);
    EXPECT_THROW(css->newTag(), Bug);
    EXPECT_THROW(css->newTag(), Bug);
    EXPECT_EQ(css->count(3), 0u);
}

TEST_P(CSSTest, NodesOfOneDiscretePartShareAChain) {
    const uint32_t t = css->newTag(), u = css->newTag();
    SymbolicState* a = state(box(4, {{1, 2}}), {4, 5}, 1);
    SymbolicState* b = state(box(4, {{3, 4}}), {4, 5}, 2);
    SymbolicState* c = state(box(4, {{1, 2}}), {4, 6}, 1);
    void* ea = add(a, t);
    void* eb = add(b, u);
    add(c, t);
    EXPECT_EQ(found(a, {}), (std::vector<CSS::Node*>{CSS::Node::of(eb), CSS::Node::of(ea)}));
    EXPECT_EQ(found(a, {t}), (std::vector<CSS::Node*>{CSS::Node::of(ea)}));
    EXPECT_EQ(found(b, {u}), (std::vector<CSS::Node*>{CSS::Node::of(eb)}));
    EXPECT_EQ(found(c, {u}).size(), 0u);
    EXPECT_EQ(found(c, {t, u}).size(), 1u);
    // Iteration over tags.
    std::set<CSS::Node*> tagged;
    const CSS::TagSet onlyT{t}, every;
    for (CSS::TagCursor k = css->firstTagged(onlyT); k.node != nullptr; css->nextTagged(k))
        tagged.insert(k.node);
    EXPECT_EQ(tagged.size(), 2u);
    EXPECT_FALSE(tagged.count(CSS::Node::of(eb)));
    size_t all = 0;
    for (CSS::TagCursor k = css->firstTagged(every); k.node != nullptr; css->nextTagged(k)) ++all;
    EXPECT_EQ(all, 3u);
}

TEST_P(CSSTest, LoadNodeAndDropMetas) {
    const uint32_t t = css->newTag();
    SymbolicState* a = state(box(4, {{1, 2}, {0, 7}, {3, -1}}), {-9, 40000}, 6);
    void* e = add(a, t);
    SymbolicState* l = keep(sys.state({0, 0}, {0, 0}, {1}));
    css->loadNode(e, *l);
    EXPECT_EQ(l->locations, a->locations);
    EXPECT_EQ(l->integers, a->integers);
    EXPECT_EQ(l->metas, a->metas);
    ASSERT_EQ(l->zone.size(), 1u);
    EXPECT_EQ(l->zone.first()->dbm.relation(a->zone.first()->dbm), dbm::EQUAL);
    css->dropMetas(e);
    EXPECT_EQ(css->metasOf(CSS::Node::of(e)), 0u);
    l->metas = {42};
    css->loadNode(e, *l);
    EXPECT_EQ(l->metas, std::vector<int32_t>{42});
}

TEST_P(CSSTest, RelateAndEliminateWithInclusionValues) {
    setInclusionValueFunction(&firstMeta);
    const uint32_t t = css->newTag();
    const dbm::dbmref_t stored = box(4, {{2, 6}, {0, 4}, {1, -1}});
    const dbm::dbmref_t inside = box(4, {{3, 5}, {1, 4}, {1, 8}});
    const dbm::dbmref_t outside = box(4, {{1, 7}, {0, 4}, {0, -1}});
    const dbm::dbmref_t apart = box(4, {{0, 3}, {0, 9}, {1, -1}});
    struct Case {
        int32_t storedValue;
        dbm::dbmref_t zone;
        int32_t value;
        uint32_t result;
        size_t left;
    };
    const std::vector<Case> cases = {
        {5, inside, 5, 2, 0},  {5, inside, 6, 2, 0}, {5, inside, 4, 0, 1},  {3, stored, 2, 1, 1},
        {3, stored, 3, 2, 0},  {3, stored, 4, 2, 0}, {3, outside, 3, 1, 1}, {3, outside, 2, 1, 1},
        {3, outside, 4, 0, 1}, {3, apart, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SymbolicState* s = state(stored, {4, 5}, c.storedValue);
        void* e = add(s, t);
        dbm::fed_t f = fedOf({c.zone}, 4);
        EXPECT_EQ(css->relateAndEliminate(f, c.value, CSS::Node::of(e)), c.result);
        EXPECT_EQ(f.size(), c.left);
        css->setTag(CSS::Node::of(e), 0);
        css->releaseHeld(e);
    }
}

TEST_P(CSSTest, RelateAndEliminateKeepsEarlierRemovalsAndSharedBodies) {
    const uint32_t t = css->newTag();
    void* e = add(state(box(4, {{2, 6}, {0, 4}, {1, -1}})), t);
    const dbm::dbmref_t inside = box(4, {{3, 5}, {1, 4}, {1, 8}}),
                        outside = box(4, {{1, 7}, {0, 4}, {0, -1}});
    dbm::fed_t f = fedOf({inside, outside}, 4);
    EXPECT_EQ(css->relateAndEliminate(f, 0, CSS::Node::of(e)), 1u);
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(f.first()->dbm.relation(outside), dbm::EQUAL);
    dbm::fed_t g = fedOf({inside}, 4);
    const dbm::fed_t shared = g;
    EXPECT_EQ(css->relateAndEliminate(g, 0, CSS::Node::of(e)), 2u);
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(shared.size(), 1u);
}

TEST_P(CSSTest, RelationWithNode) {
    setInclusionValueFunction(&firstMeta);
    const uint32_t t = css->newTag();
    void* e = add(state(box(4, {{2, 6}, {0, 4}, {1, -1}}), {4, 5}, 3), t);
    const CSS::Node* n = CSS::Node::of(e);
    const dbm::dbmref_t inside = box(4, {{3, 5}, {1, 4}, {1, 8}}), apart = box(4, {{0, 3}, {0, 9}, {1, -1}});
    EXPECT_FALSE(css->relationWithNode(fedOf({inside}, 4), 2, n)); // stored value greater
    EXPECT_TRUE(css->relationWithNode(fedOf({apart, inside}, 4), 3, n));
    EXPECT_FALSE(css->relationWithNode(fedOf({apart}, 4), 3, n));
}

TEST_P(CSSTest, CheckAndEliminate) {
    const uint32_t t = css->newTag(), other = css->newTag();
    const CSS::TagSet mine{t};
    SymbolicState* s = state(box(4, {{2, 6}, {0, 4}, {1, -1}}));
    add(s, t);
    add(state(box(4, {{0, 1}, {0, 1}, {0, 1}})), other); // another list's node is never looked at
    // Covered.
    SymbolicState* covered = state(box(4, {{3, 5}, {1, 4}, {1, 8}}));
    EXPECT_TRUE(css->checkAndEliminate(CSS::keyOf(covered), covered->zone, mine, mine, mine));
    // One zone covered, one not.
    SymbolicState* half = state(box(4, {{3, 5}, {1, 4}, {1, 8}}));
    half->zone = fedOf({box(4, {{3, 5}, {1, 4}, {1, 8}}), box(4, {{0, 1}, {0, 9}, {0, 1}})}, 4);
    EXPECT_FALSE(css->checkAndEliminate(CSS::keyOf(half), half->zone, mine, mine, mine));
    EXPECT_EQ(half->zone.size(), 1u);
    EXPECT_EQ(css->count(t), 1u);
    // A larger zone removes the stored node when its tag is removable, and keeps it otherwise.
    SymbolicState* larger = state(box(4, {{1, 7}, {0, 4}, {0, -1}}));
    EXPECT_FALSE(css->checkAndEliminate(CSS::keyOf(larger), larger->zone, {}, mine, mine));
    EXPECT_EQ(css->count(t), 1u);
    EXPECT_FALSE(css->checkAndEliminate(CSS::keyOf(larger), larger->zone, mine, mine, mine));
    EXPECT_EQ(css->count(t), 0u);
    EXPECT_EQ(css->count(other), 1u);
    EXPECT_EQ(larger->zone.size(), 1u);
}

// A discrete part with several zones: the new zone is related to every stored zone whose summary allows
// it, in any position of the part's array, and the removals leave holes that later insertions close.
TEST_P(CSSTest, CheckAndEliminateAgainstManyZonesOfOnePart) {
    const uint32_t t = css->newTag();
    const CSS::TagSet mine{t};
    // Stored: x1 pinned to 10k and x2 in [0, 50], for k = 0..39.
    for (int k = 0; k < 40; ++k) css->releaseHeld(add(state(box(4, {{10 * k, 10 * k}, {0, 50}})), t));
    struct Case {
        const char* what;
        std::vector<dbm::dbmref_t> zones;
        bool covered;
        size_t left;   // zones of the federation left
        uint32_t kept; // stored zones left
    };
    const std::vector<Case> cases = {
        {"inside the oldest", {box(4, {{0, 0}, {1, 2}})}, true, 0, 40},
        {"inside the newest", {box(4, {{390, 390}, {1, 2}})}, true, 0, 40},
        {"between two", {box(4, {{15, 15}, {0, 50}})}, false, 1, 40},
        {"one inside, one new", {box(4, {{200, 200}, {0, 9}}), box(4, {{5, 5}, {0, 9}})}, false, 1, 40},
        {"around three", {box(4, {{100, 120}, {0, 60}})}, false, 1, 37},
        {"an empty federation", {}, true, 0, 37},
    };
    for (const Case& c : cases) {
        SymbolicState* s = state(box(4, {{0, 0}}));
        s->zone = fedOf(c.zones, 4);
        EXPECT_EQ(css->checkAndEliminate(CSS::keyOf(s), s->zone, mine, mine, mine), c.covered) << c.what;
        EXPECT_EQ(s->zone.size(), c.left) << c.what;
        EXPECT_EQ(css->count(t), c.kept) << c.what;
    }
    // The holes are closed by later insertions, and every zone is still found.
    for (int k = 0; k < 40; ++k) css->releaseHeld(add(state(box(4, {{10 * k + 5, 10 * k + 5}, {0, 50}})), t));
    EXPECT_EQ(css->count(t), 77u);
    for (int k : {0, 10, 11, 12, 39}) {
        SymbolicState* s = state(box(4, {{10 * k + 5, 10 * k + 5}, {3, 4}}));
        EXPECT_TRUE(css->checkAndEliminate(CSS::keyOf(s), s->zone, mine, mine, mine)) << k;
    }
    SymbolicState* s = state(box(4, {{0, 0}}));
    EXPECT_EQ(found(s, {}).size(), 77u);
}

// Many zones of one part, most of them sharing their summaries with others and some with bounds too wide
// for short copies: every coverage test answers as a relation with each stored zone, newest first, does.
TEST_P(CSSTest, CheckAndEliminateAgreesWithEveryStoredZone) {
    const uint32_t t = css->newTag();
    const CSS::TagSet mine{t};
    std::mt19937 random(42);
    auto pick = [&](int below) { return int(random() % uint32_t(below)); };
    std::vector<dbm::dbmref_t> stored; // oldest first
    for (int step = 0; step < 600; ++step) {
        std::vector<std::pair<int32_t, int32_t>> bounds;
        const int32_t base = pick(10) == 0 ? 20000 : 0; // beyond 16-bit bounds
        for (int c = 0; c < 3; ++c) {
            const int32_t lo = base + pick(4);
            bounds.push_back({lo, pick(5) == 0 ? -1 : lo + pick(4)});
        }
        const dbm::dbmref_t zone = box(4, bounds);
        bool covered = false;
        std::vector<dbm::dbmref_t> kept;
        for (size_t k = stored.size(); k-- > 0 && !covered;) {
            const dbm::relation_t r = zone.relation(stored[k]);
            covered = r == dbm::SUBSET || r == dbm::EQUAL;
        }
        for (const dbm::dbmref_t& z : stored)
            if (covered || zone.relation(z) != dbm::SUPERSET) kept.push_back(z);
        SymbolicState* s = state(zone);
        ASSERT_EQ(css->checkAndEliminate(CSS::keyOf(s), s->zone, mine, mine, mine), covered) << step;
        if (!covered) {
            css->releaseHeld(add(s, t));
            kept.push_back(zone);
        }
        stored = std::move(kept);
        ASSERT_EQ(css->count(t), stored.size()) << step;
    }
    EXPECT_EQ(found(state(box(4, {})), {}).size(), stored.size());
}

// Zones that order five clocks and bound some differences, so that one part holds hundreds of summaries,
// most of them with as many bits as each other; federations of one or two zones, and stored zones removed
// by larger ones: every coverage test answers as relating each zone of the federation with each stored
// zone, newest first, does.
TEST_P(CSSTest, CheckAndEliminateAgreesWithEveryStoredZoneOfManySummaries) {
    constexpr uint32_t n = 7;
    stest::TestSystem wide{{2, 3}, 2, 1, int(n)};
    OpenCSS store(std::get<0>(GetParam()), std::make_shared<base::DataAllocator>(),
                  storage::createDiscreteStorage(wide.system, 1, std::get<1>(GetParam())));
    const uint32_t t = store.newTag();
    const CSS::TagSet mine{t};
    std::mt19937 random(7);
    auto pick = [&](int below) { return int(random() % uint32_t(below)); };
    // Clocks reset in a random order, some at once, then some differences and upper bounds loosened.
    auto zone = [&]() {
        std::vector<dbm::rawbound_t> m(size_t(n) * n);
        do {
            std::vector<int32_t> reset(n, 0);
            for (uint32_t i = 1; i < n; ++i) reset[i] = pick(6);
            dbm::initDbm(m.data(), n);
            for (uint32_t i = 1; i < n; ++i)
                for (uint32_t j = 1; j < n; ++j)
                    if (i != j && pick(4) != 0) m[i * n + j] = dbm::boundLE(reset[j] - reset[i]);
            for (uint32_t i = 1; i < n; ++i) {
                if (pick(3) == 0) m[i * n] = dbm::boundLE(reset[i] + pick(3));
                m[i] = dbm::boundLE(-pick(2));
            }
        } while (!dbm::closeDbm(m.data(), n));
        return dbm::dbmref_t::fromMatrix(m.data(), n);
    };
    stest::Recycler recycle;
    std::vector<dbm::dbmref_t> stored; // oldest first
    std::set<std::vector<uint64_t>> summaries;
    for (int step = 0; step < 1500; ++step) {
        std::vector<dbm::dbmref_t> zones{zone()};
        if (pick(4) == 0) zones.push_back(zone());
        // The expected answer: each stored zone, newest first, removes the federation's zones inside it,
        // or is removed by the first zone around it.
        std::vector<dbm::dbmref_t> left = zones;
        std::vector<bool> removed(stored.size(), false);
        bool covered = false;
        for (size_t k = stored.size(); k-- > 0 && !covered;) {
            for (size_t z = 0; z < left.size();) {
                const dbm::relation_t r = left[z].relation(stored[k]);
                if (r == dbm::SUPERSET) {
                    removed[k] = true;
                    break;
                }
                if (r == dbm::SUBSET || r == dbm::EQUAL)
                    left.erase(left.begin() + ptrdiff_t(z));
                else
                    ++z;
            }
            covered = left.empty();
        }
        SymbolicState* s = recycle(wide.state({1, 2}, {4, 5}, {0}));
        s->zone = fedOf(zones, n);
        ASSERT_EQ(store.checkAndEliminate(CSS::keyOf(s), s->zone, mine, mine, mine), covered) << step;
        std::vector<dbm::dbmref_t> kept;
        for (size_t k = 0; k < stored.size(); ++k)
            if (!removed[k]) kept.push_back(stored[k]);
        if (!covered) {
            ASSERT_EQ(s->zone.size(), left.size()) << step;
            const CSS::Key key = CSS::keyOf(s);
            for (const dbm::fedlink_t* link = s->zone.first(); link != nullptr; link = link->next) {
                store.releaseHeld(store.addNode(key, link->dbm, t));
                const CSS::Summary m = CSS::summaryOf(link->dbm.matrix(), n);
                summaries.insert({m.tight[0], m.tight[1], m.finite});
            }
            kept.insert(kept.end(), left.begin(), left.end());
        }
        stored = std::move(kept);
        ASSERT_EQ(store.count(t), stored.size()) << step;
    }
    EXPECT_GT(summaries.size(), 200u);
    // Every stored zone is found again under its own summary, however often the classes were renumbered.
    const CSS::TagSet none;
    for (size_t k = 0; k < stored.size(); ++k) {
        SymbolicState* again = recycle(wide.state({1, 2}, {4, 5}, {0}));
        again->zone = fedOf({stored[k]}, n);
        ASSERT_TRUE(store.checkAndEliminate(CSS::keyOf(again), again->zone, none, mine, mine)) << k;
    }
    ASSERT_EQ(store.count(t), stored.size());
    SymbolicState* s = recycle(wide.state({1, 2}, {4, 5}, {0}));
    const CSS::TagSet every;
    size_t walked = 0;
    for (CSS::Cursor c = store.findFirst(CSS::keyOf(s), every); c.node != nullptr; store.findNext(c))
        ++walked;
    EXPECT_EQ(walked, stored.size());
}

TEST_P(CSSTest, RetagMovesOrRemovesWholeLists) {
    const uint32_t t = css->newTag(), u = css->newTag(), v = css->newTag();
    for (int k = 0; k < 5; ++k) css->releaseHeld(add(state(box(4, {{k, k}})), t));
    for (int k = 0; k < 3; ++k) css->releaseHeld(add(state(box(4, {{k, k}}), {1, 1}), u));
    css->retag({}, 0);
    EXPECT_EQ(css->count(t), 5u);
    css->retag({t}, v);
    EXPECT_EQ(css->count(t), 0u);
    EXPECT_EQ(css->count(v), 5u);
    css->retag({u, v}, 0);
    EXPECT_EQ(css->count(u), 0u);
    EXPECT_EQ(css->count(v), 0u);
    EXPECT_EQ(css->size(), 0u);
}

TEST_P(CSSTest, HeldNodesAndEntryReuse) {
    const uint32_t t = css->newTag();
    SymbolicState* s = state(box(4, {{1, 2}}));
    // A held node loses only its tag.
    void* held = add(s, t);
    css->removeNode(CSS::Node::of(held));
    EXPECT_EQ(CSS::Node::of(held)->tagWord, CSS::kHeld);
    EXPECT_EQ(css->size(), 0u);
    css->releaseHeld(held); // now back in the pool
    void* again = add(s, t);
    EXPECT_EQ(again, held);
    // A node without the held mark goes back to the pool when removed, and the next node reuses it.
    void* loose = add(state(box(4, {{3, 4}})), t);
    css->releaseHeld(loose);
    EXPECT_EQ(CSS::Node::of(loose)->tagWord & CSS::kHeld, 0u);
    css->setTag(CSS::Node::of(loose), 0);
    EXPECT_EQ(css->size(), 1u);
    EXPECT_EQ(add(state(box(4, {{5, 6}})), t), loose);
    EXPECT_EQ(css->size(), 2u);
}

TEST_P(CSSTest, HullWithNode) {
    const uint32_t t = css->newTag();
    void* e = add(state(box(4, {{2, 6}, {0, 4}, {1, 1}})), t);
    dbm::fed_t f = fedOf({box(4, {{1, 3}, {5, 8}, {0, 0}}), box(4, {{0, 0}, {0, 0}, {9, 9}})}, 4);
    css->hullWithNode(f, e);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f.first()->dbm.relation(box(4, {{0, 6}, {0, 8}, {0, 9}})), dbm::SUBSET);
    EXPECT_EQ(f.first()->dbm.relation(box(4, {{2, 6}, {0, 4}, {1, 1}})), dbm::SUPERSET);
    dbm::fed_t empty(4);
    css->hullWithNode(empty, e);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.first()->dbm.relation(box(4, {{2, 6}, {0, 4}, {1, 1}})), dbm::EQUAL);
}

TEST_P(CSSTest, DestructionReleasesEveryNode) {
    const uint32_t t = css->newTag();
    for (int k = 0; k < 50; ++k) add(state(box(4, {{k, k + 1}}), {k % 3, 0}, k), t);
    css.reset();
    // Every discrete vector went back: the storage emptied itself.
    auto& storage = static_cast<storage::CompressedStorage&>(*discrete);
    EXPECT_EQ(storage.entryCount(), 0u);
}

TEST(CSSKey, RefusesStatesSmallerThanTheirSystem) {
    stest::TestSystem sys({2}, 3, 1);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0}));
    s->integers.resize(1);
    EXPECT_THROW(CSS::keyOf(s), Bug);
}

} // namespace

namespace {

// A store that holds the last references to the storages of its nodes goes with them at once: giving each
// node's parts back first touches every table entry at random, which after a search of tens of millions of
// states took longer than a fresh engine's next query. While anyone else holds a storage, the store gives
// its nodes' parts back, so that the storage stays as if they had never been stored.
TEST(CSSRelease, WholesaleOnlyWithTheLastReferencesToItsStorages) {
    stest::TestSystem sys{{2, 3}, 2, 1, 4};
    stest::Recycler keep;
    auto discrete = storage::createDiscreteStorage(sys.system, 1);
    auto allocator = std::make_shared<base::DataAllocator>();
    auto fill = [&](CSS& css) {
        const uint32_t tag = css.newTag();
        for (int32_t v = 0; v < 40; ++v) {
            SymbolicState* s = keep(sys.state({1, 2}, {v, v + 1}, {0}));
            s->zone = fedOf({box(4, {{v, v + 2}})}, 4);
            ASSERT_NE(css.addNode(CSS::keyOf(s), s->zone.first()->dbm, tag), nullptr);
        }
    };
    SymbolicState* probe = keep(sys.state({1, 2}, {7, 8}, {0}));
    auto stored = [&] {
        const CSS::Key key = CSS::keyOf(probe);
        return discrete->storeIntegers(*probe, key.integersHash, true).second;
    };
    {
        CSS css(false, allocator, discrete);
        fill(css);
        EXPECT_TRUE(stored());
        EXPECT_FALSE(css.dropsWholesale()); // both storages are held here
        allocator.reset();
        EXPECT_FALSE(css.dropsWholesale()); // the discrete one still is
    }
    EXPECT_FALSE(stored()) << "a store whose storage outlives it gave its nodes back";
    std::weak_ptr<storage::DiscreteStorage> watched = discrete;
    auto css = std::make_unique<CSS>(false, std::make_shared<base::DataAllocator>(), std::move(discrete));
    fill(*css);
    EXPECT_TRUE(css->dropsWholesale());
    css.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
