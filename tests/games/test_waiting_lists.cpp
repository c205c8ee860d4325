// The game waiting lists: the order in which keys leave each list under every option combination, urgent
// queues, postponement marks, compaction of keys whose entries left the graph, pruning, cleanup and
// statistics, for the plain lists and the set lists.

#include <gtest/gtest.h>

#include <memory>

#include "common/exceptions.h"
#include "common/telemetry.h"
#include "tests/games/games_fixture.h"

namespace gt {
namespace {

using zerk::waitingkey_t;

struct Orders {
    int32_t priority;
    int32_t search = -1;    // "zerk:ZERKFORWARDSEARCH" when not negative
    int32_t backwards = -1; // "zerk:ZERKBACKWARDSEARCH" when not negative
    int32_t automatic = -1; // "zerk:ZERKDEFAULTSEARCH" when not negative
};

std::unique_ptr<zerk::WaitingList> makeList(const Orders& o, bool sets, zerk::ZerkStateSet* graph) {
    std::unique_ptr<zerk::WaitingList> list(sets ? zerk::createSetWaitingList(o.priority)
                                                 : zerk::createWaitingList(o.priority));
    list->notify(zerk::key::ZERKSTATESET, graph);
    const uint8_t search = uint8_t(o.search), backwards = uint8_t(o.backwards);
    if (o.search >= 0) list->notify(zerk::key::ZERKFORWARDSEARCH, &search);
    if (o.backwards >= 0) list->notify(zerk::key::ZERKBACKWARDSEARCH, &backwards);
    if (o.automatic >= 0) list->notify(zerk::key::ZERKDEFAULTSEARCH, &o.automatic);
    return list;
}

// Six entries with a key each, named F1 B1 F2 B2 F3 B3 by kind and order of their put.
struct Keys {
    GameModel& m;
    std::vector<GraphEntry*> entries;
    std::vector<std::string> names;

    explicit Keys(GameModel& model, int count = 6) : m(model) {
        for (int k = 0; k < count; ++k) {
            GraphEntry* e = m.add("A", {{"x", 0, 1}}, k);
            m.graph->leaveForwardWaiting(e);
            entries.push_back(e);
            names.push_back(std::string(k % 2 == 0 ? "F" : "B") + std::to_string(k / 2 + 1));
        }
    }
    waitingkey_t key(int k) {
        const bool forward = k % 2 == 0;
        EXPECT_TRUE(forward ? zerk::markForForward(*m.graph, entries[k])
                            : zerk::markForBackward(*m.graph, entries[k], false));
        return waitingkey_t{entries[k], forward ? 1 : 0, {}};
    }
    void putAll(zerk::WaitingList& list) {
        for (int k = 0; k < int(entries.size()); ++k) {
            waitingkey_t key = this->key(k);
            EXPECT_TRUE(list.put(&key));
        }
    }
    std::string name(const GraphEntry* e) const {
        for (size_t k = 0; k < entries.size(); ++k)
            if (entries[k] == e) return names[k];
        return "?";
    }
    // Takes every key out, releasing each as the solver would; the names in order.
    std::string drain(zerk::WaitingList& list, bool release = true) {
        std::string out;
        waitingkey_t key;
        while (list.get(&key)) {
            out += (out.empty() ? "" : " ") + name(key.entry);
            if (!release) continue;
            if (key.kind == 1)
                m.graph->leaveForwardWaiting(key.entry);
            else
                m.graph->leaveBackwardWaiting(key.entry);
        }
        return out;
    }
};

TEST(WaitingLists, OrderOfKeysForEveryOptionCombination) {
    struct Case {
        Orders orders;
        const char* out;
    };
    const Case cases[] = {
        // One queue: forward keys enter at the front when first-in-first-out, back-propagation keys too.
        {{1, 1, 1}, "B3 F3 B2 F2 B1 F1"},
        {{1, 0, 0}, "F1 B1 F2 B2 F3 B3"},
        {{1, 2, 2}, "B3 B2 B1 F1 F2 F3"},
        {{1, 2, 5}, "B3 B2 B1 F1 F2 F3"},
        {{1, 1, -1, 1}, "B3 F3 B2 F2 B1 F1"}, // the default key is for the automatic list only
        {{1}, "B3 B2 B1 F1 F2 F3"},
        // Automatic: forward keys first-in-first-out, back-propagation ones too only for the default 1.
        {{0, 1, 0, 1}, "F1 B1 F2 B2 F3 B3"},
        {{0, 1, 0, 0}, "B3 B2 B1 F1 F2 F3"},
        {{0, 1, 0}, "B3 B2 B1 F1 F2 F3"},
        // Forward first, backward first.
        {{2, 0, 0}, "F1 F2 F3 B1 B2 B3"},
        {{2, 1, 1}, "F3 F2 F1 B3 B2 B1"},
        {{2, -1, -1, 0}, "F1 F2 F3 B3 B2 B1"},
        {{3, 0, 0}, "B1 B2 B3 F1 F2 F3"},
        {{3, 1, 2}, "B3 B2 B1 F3 F2 F1"},
        // Alternate, starting with the forward queue.
        {{4, 0, 0}, "F1 B1 F2 B2 F3 B3"},
        {{4, 1, 1}, "F3 B3 F2 B2 F1 B1"},
    };
    for (bool sets : {false, true}) {
        for (const Case& c : cases) {
            const Orders& o = c.orders;
            SCOPED_TRACE(testing::Message() << (sets ? "set list " : "list ") << o.priority << " " << o.search
                                            << " " << o.backwards << " " << o.automatic);
            GameModel m;
            Keys keys(m);
            auto list = makeList(o, sets, m.graph.get());
            keys.putAll(*list);
            EXPECT_EQ(list->size(), 6u);
            EXPECT_EQ(keys.drain(*list), c.out);
            EXPECT_EQ(list->size(), 0u);
        }
    }
}

// Alternation takes from the queue that did not give the last key while both have keys.
TEST(WaitingLists, AlternateListWithUnevenQueues) {
    for (bool sets : {false, true}) {
        GameModel m;
        Keys keys(m);
        auto list = makeList({4, 0, 0}, sets, m.graph.get());
        for (int k : {0, 2, 4, 1}) {
            waitingkey_t key = keys.key(k);
            list->put(&key);
        }
        EXPECT_EQ(keys.drain(*list), "F1 B1 F2 F3") << sets;
    }
}

TEST(WaitingLists, ChangedEntriesGoFirst) {
    GameModel m;
    Keys keys(m);
    auto list = makeList({2, 0, 0}, false, m.graph.get());
    // Ordinary F1 B1, then urgent B2 and F2, then ordinary F3.
    for (int k : {0, 1, 3, 2, 4}) {
        waitingkey_t key = keys.key(k);
        if (k == 3 || k == 2) keys.entries[k]->flags |= GraphEntry::Changed;
        list->put(&key);
    }
    EXPECT_EQ(keys.drain(*list), "F2 B2 F1 F3 B1");
}

// Taking a back-propagation key from the urgent queue or from a last-in-first-out backward queue marks
// its entry postponed; from a first-in-first-out one it changes nothing. Set lists never touch entries.
TEST(WaitingLists, PostponementOnGet) {
    struct Case {
        Orders orders;
        bool changed;
        bool sets;
        bool postponed;
    };
    const Case cases[] = {
        {{2, 0, 0}, false, false, false},    {{2, 0, 1}, false, false, true},
        {{2, 0, 0}, true, false, true},      {{1, 0, 0}, false, false, false},
        {{1, 0, 3}, false, false, true},     {{0, 0, 0, 0}, false, false, true},
        {{0, 0, 0, 1}, false, false, false}, {{2, 0, 1}, false, true, false},
        {{2, 0, 0}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.orders.priority << " " << c.orders.backwards << " " << c.changed << " " << c.sets);
        GameModel m;
        Keys keys(m, 2);
        auto list = makeList(c.orders, c.sets, m.graph.get());
        waitingkey_t back = keys.key(1);
        if (c.changed) back.entry->flags |= GraphEntry::Changed;
        list->put(&back);
        waitingkey_t forward = keys.key(0);
        forward.entry->flags |= GraphEntry::Changed;
        const uint32_t forwardFlags = forward.entry->flags;
        list->put(&forward);
        waitingkey_t out;
        while (list->get(&out)) {
            if (out.kind == 1) {
                EXPECT_EQ(out.entry->flags, forwardFlags);
                continue;
            }
            EXPECT_EQ(out.entry->has(GraphEntry::Postponed), c.postponed);
            EXPECT_EQ(out.entry->has(GraphEntry::Changed), c.changed && !c.postponed);
        }
        for (GraphEntry* e : keys.entries) e->flags = GraphEntry::InGraph;
    }
}

// A put compacts when the held entries outnumber a quarter of the keys: the keys of entries that left the
// graph are released (freeing the entries) and removed, the others keep their order.
TEST(WaitingLists, CompactionOnPut) {
    struct Case {
        int detached;
        size_t sizeAfter;
        uint64_t heldAfter;
    };
    for (const Case& c : {Case{3, 1, 0}, Case{1, 4, 1}}) {
        SCOPED_TRACE(c.detached);
        GameModel m;
        Keys keys(m, 8);
        auto list = makeList({1, 0, 0}, false, m.graph.get());
        for (int k : {0, 2, 4}) {
            waitingkey_t key = keys.key(k);
            list->put(&key);
        }
        for (int k = 0; k < c.detached; ++k) m.graph->detachEntry(keys.entries[2 * k]);
        EXPECT_EQ(m.graph->heldCount, uint64_t(c.detached));
        waitingkey_t key = keys.key(6);
        list->put(&key);
        EXPECT_EQ(list->size(), c.sizeAfter);
        EXPECT_EQ(m.graph->heldCount, c.heldAfter);
        list->cleanup();
        EXPECT_EQ(m.graph->heldCount, 0u);
    }
}

TEST(WaitingLists, PruneDropsBackPropagationKeysOnly) {
    struct Case {
        Orders orders;
        const char* left;
    };
    // F2's entry left the graph; B3 is urgent.
    const Case cases[] = {
        {{2, 0, 0}, "F1 F2 F3"},
        {{4, 0, 0}, "F1 F2 F3"},
        {{1, 0, 0}, "F1 F3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders.priority);
        GameModel m;
        Keys keys(m);
        auto list = makeList(c.orders, false, m.graph.get());
        keys.entries[5]->flags |= GraphEntry::Changed;
        keys.putAll(*list);
        m.graph->detachEntry(keys.entries[2]);
        list->prune();
        for (int k : {1, 3, 5}) EXPECT_EQ(keys.entries[k]->flags, GraphEntry::InGraph);
        EXPECT_EQ(keys.drain(*list), c.left);
        EXPECT_EQ(m.graph->heldCount, 0u);
    }
    // Set lists keep everything.
    GameModel m;
    Keys keys(m);
    auto list = makeList({2, 0, 0}, true, m.graph.get());
    keys.putAll(*list);
    list->prune();
    EXPECT_EQ(list->size(), 6u);
    keys.drain(*list);
}

TEST(WaitingLists, CleanupReleasesEveryKeyOfPlainListsOnly) {
    GameModel m;
    Keys keys(m);
    auto list = makeList({2, 0, 0}, false, m.graph.get());
    keys.entries[3]->flags |= GraphEntry::Changed;
    keys.putAll(*list);
    m.graph->detachEntry(keys.entries[0]);
    list->cleanup();
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(m.graph->heldCount, 0u);
    for (int k = 1; k < 6; ++k) EXPECT_EQ(keys.entries[k]->flags, GraphEntry::InGraph) << k;
    waitingkey_t out;
    EXPECT_FALSE(list->get(&out));

    auto sets = makeList({2, 0, 0}, true, m.graph.get());
    waitingkey_t key = keys.key(1);
    sets->put(&key);
    sets->cleanup();
    EXPECT_EQ(sets->size(), 1u);
    EXPECT_TRUE(keys.entries[1]->has(GraphEntry::BackwardQueued));
    keys.drain(*sets);
}

TEST(WaitingLists, KeysCarryTheirWordsAndNullEndsNothing) {
    GameModel m;
    Keys keys(m, 1);
    auto list = makeList({1}, false, m.graph.get());
    waitingkey_t key = keys.key(0);
    key.words = {1, 2, 3};
    list->put(&key);
    key.words[0] = 9; // the list keeps its own copy
    EXPECT_TRUE(list->put(nullptr));
    EXPECT_EQ(list->size(), 1u);
    waitingkey_t out;
    ASSERT_TRUE(list->get(&out));
    EXPECT_EQ(out.words, (std::vector<uint8_t>{1, 2, 3}));
    m.graph->leaveForwardWaiting(out.entry);
    waitingkey_t orphan{nullptr, 1, {}};
    EXPECT_THROW(list->put(&orphan), Bug);
}

TEST(WaitingLists, StatisticsTelemetryAndUnknownOrders) {
    struct Case {
        bool sets;
        const char* group;
        const char* unit;
    };
    for (const Case& c : {Case{false, "Waiting set", "states"}, Case{true, "POWaiting set", "sets"}}) {
        GameModel m;
        Keys keys(m, 3);
        auto list = makeList({3}, c.sets, m.graph.get());
        auto collector = std::make_shared<DefaultTelemetryCollector>();
        list->notify(pipeline::key::TELEMETRY, collector.get());
        ASSERT_EQ(collector->getRecords().size(), 1u);
        const TelemetryRecord& r = collector->getRecords()[0];
        EXPECT_EQ(r.id, 2);
        EXPECT_EQ(r.group, c.group);
        EXPECT_EQ(r.name, "Load");
        EXPECT_EQ(r.unit, c.unit);
        keys.putAll(*list);
        EXPECT_EQ(r.provider->getStatistic(2), 3);
        EXPECT_THROW(r.provider->getStatistic(1), Bug);
        keys.drain(*list);
    }
    EXPECT_THROW(zerk::createWaitingList(5), Bug);
    EXPECT_THROW(zerk::createSetWaitingList(-1), Bug);
}

// 10^5 keys of which a quarter are dead, and keys put while other lists hold many entries that left the
// graph: compaction keeps every list linear instead of rescanning on each put.
TEST(WaitingLists, CompactionStaysLinear) {
    constexpr int kKeys = 100000;
    GameModel m;
    std::vector<GraphEntry*> entries;
    entries.reserve(kKeys + kKeys / 4 + 1);
    for (int k = 0; k < kKeys + kKeys / 4 + 1; ++k) {
        entries.push_back(m.add("A", {{"x", 0, 1}}, k));
        m.graph->leaveForwardWaiting(entries.back());
    }
    // Entries held by keys that the solver has taken out.
    for (int k = kKeys; k < int(entries.size()); ++k) {
        ASSERT_TRUE(zerk::markForForward(*m.graph, entries[k]));
        m.graph->detachEntry(entries[k]);
    }
    ASSERT_EQ(m.graph->heldCount, uint64_t(kKeys / 4 + 1));

    auto list = makeList({2}, false, m.graph.get());
    auto* plain = dynamic_cast<zerk::GeneralWaitingList*>(list.get());
    uint64_t dead = 0;
    for (int k = 0; k < kKeys; ++k) {
        ASSERT_TRUE(zerk::markForForward(*m.graph, entries[k]));
        waitingkey_t key{entries[k], 1, {}};
        list->put(&key);
        if (k % 4 == 3) {
            m.graph->detachEntry(entries[k]);
            ++dead;
        }
    }
    EXPECT_LE(plain->compactionScans(), uint64_t(10 * kKeys));
    EXPECT_LT(list->size(), uint64_t(kKeys));
    EXPECT_GE(list->size(), uint64_t(kKeys) - dead);
    uint64_t live = 0;
    waitingkey_t out;
    while (list->get(&out)) {
        live += out.entry->has(GraphEntry::InGraph) ? 1 : 0;
        m.graph->leaveForwardWaiting(out.entry);
    }
    EXPECT_EQ(live, uint64_t(kKeys) - dead);
    for (int k = kKeys; k < int(entries.size()); ++k) m.graph->leaveForwardWaiting(entries[k]);
    EXPECT_EQ(m.graph->heldCount, 0u);
}

} // namespace
} // namespace gt
