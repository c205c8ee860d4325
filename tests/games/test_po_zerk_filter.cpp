// The partially observable game search: the single-class check of the start, the loop over set keys and
// the verdict of both forms, with a scripted set builder that decides what each forward step leads to.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "games/game_waiting_list.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_strategy.h"
#include "games/po/po_zerk_filter.h"
#include "tests/games/po_harness.h"

namespace {

using zerk::SetNode;

// Counts the batches it is sent and runs the script at the end of each.
struct ScriptedBuilder : pipeline::AbstractFilter<zerk::POSuccessor, zerk::waitingkey_t> {
    // A null item marks the end of a batch. The states sent before it belong to the builder by
    // then, so it recycles them here instead of storing them.
    bool put(zerk::POSuccessor* item) override {
        if (item != nullptr) {
            SymbolicState::recycle(item->state);
            return true;
        }
        ++batches;
        if (atEnd) atEnd(*this);
        return true;
    }
    // The key is marked as waiting in the graph before it is sent on, so the graph already knows
    // it when the receiver gets it.
    void queue(SetNode* set, int32_t kind) {
        zerk::waitingkey_t key = zerk::keyOf(set, kind);
        graph->enterWaiting(key);
        next->put(&key);
    }
    int batches = 0;
    zerk::POZerkSetGraph* graph = nullptr;
    zerk::POZerkFilter* filter = nullptr;
    std::function<void(ScriptedBuilder&)> atEnd;
};

struct Search : gt::POStores {
    ScriptedBuilder* builder = new ScriptedBuilder();
    std::unique_ptr<zerk::POZerkFilter> filter;

    // The waiting list is registered before the filter is given the registry, the builder gets its
    // graph and filter pointers before any search can run a script, and init comes after the job
    // and the system have been notified.
    Search(const char* file, bool inverted, const std::vector<std::string>& predicates = {},
           zerk::POStrategy* strategy = nullptr)
        : POStores(gt::fixtureText(file), predicates) {
        registry.set(zerk::name::PO_WAITING_LIST, [](const FilterConfiguration*) {
            return static_cast<pipeline::Connectable*>(zerk::createSetWaitingList(0));
        });
        filter = std::make_unique<zerk::POZerkFilter>(registry, inverted, strategy, builder);
        builder->graph = filter->getGraph().get();
        builder->filter = filter.get();
        filter->notify(pipeline::key::JOB, &job);
        filter->notify(pipeline::key::SYSTEM, model.system.get());
        filter->init();
    }
    // Runs while the storage, model and job of the base class still exist, as a destructor's body
    // comes before its members and bases are destroyed.
    ~Search() { filter->cleanup(); }
    // A set made of one state of the current set's location.
    SetNode* newSet(uint32_t word) {
        SymbolicState* s = model.state("A", {});
        // The word tells this set apart from the start, which has the same location and no word
        // set by the tests.
        s->gameCounter = word;
        zerk::StateEntry* entry = filter->getStorage()->insert(*s);
        SetNode* set = filter->getGraph()->newSet({{entry}});
        filter->getStorage()->release(entry);
        return set;
    }
};

TEST(POZerkFilter, AnswersTheVerdictOfEachForm) {
    struct Case {
        const char* what;
        std::vector<std::string> predicates;
        int32_t xTo; // the start is A with x in [0, xTo]
        std::function<void(ScriptedBuilder&, Search&)> script;
        bool plain, inverted;
        int batches;
    };
    // With x in [0, 6] the predicate x >= 3 is false up to 2 and true from 3, so the start spans
    // two classes and both forms answer false without a batch. With x in [0, 2] it is false
    // throughout and the search runs. An undecided search answers false in the plain form and true
    // in the inverted one, while a start with both marks answers the reverse.
    const std::vector<Case> cases = {
        {"a start in two classes", {"x >= 3"}, 6, nullptr, false, false, 0},
        {"the list runs empty undecided", {"x >= 3"}, 2, nullptr, false, true, 1},
        {"the start both winning and losing",
         {},
         2,
         [](ScriptedBuilder& b, Search&) {
             SetNode* c = b.filter->getCurrentSet();
             b.graph->setWinning(c);
             b.graph->setLosing(c);
             b.queue(c, 0);
         },
         true,
         false,
         1},
        {"the start losing",
         {},
         2,
         [](ScriptedBuilder& b, Search&) {
             b.graph->setLosing(b.filter->getCurrentSet());
             b.queue(b.filter->getCurrentSet(), 0);
         },
         false,
         false,
         1},
    };
    for (const Case& c : cases) {
        for (bool inverted : {false, true}) {
            // Marks and sets stay in the graph, so each form of each case needs a search of its
            // own.
            Search s("po_actions.xml", inverted, c.predicates);
            if (c.script) s.builder->atEnd = [&](ScriptedBuilder& b) { c.script(b, s); };
            SymbolicState* start = s.model.state("A", {{"x", 0, c.xTo}});
            EXPECT_EQ(s.filter->put(start), inverted ? c.inverted : c.plain) << c.what;
            EXPECT_EQ(s.builder->batches, c.batches) << c.what;
            if (c.batches == 0) {
                EXPECT_EQ(s.filter->getGraph()->setCount(), 0u) << c.what << ": no search";
            }
        }
    }
}

TEST(POZerkFilter, DropsTheKeyTakenAfterTheStartIsDecided) {
    Search s("po_actions.xml", false);
    SetNode* later = nullptr;
    s.builder->atEnd = [&](ScriptedBuilder& b) {
        SetNode* c = b.filter->getCurrentSet();
        later = s.newSet(5);
        // Only the start is decided. Its key is queued last and so taken first, which settles the
        // answer while the other key has yet to be worked on.
        b.graph->setWinning(c);
        // Back-propagation keys leave last in first out: the start's comes first.
        b.queue(later, 0);
        b.queue(c, 0);
    };
    EXPECT_TRUE(s.filter->put(s.model.state("A", {})));
    ASSERT_NE(later, nullptr);
    // The waiting mark is still set because the search ended before it got to work on this key.
    EXPECT_TRUE(s.filter->getGraph()->isWaiting(zerk::keyOf(later, 0))) << "taken, never processed";
}

TEST(POZerkFilter, AStrategyHoldsTheGraphTheSearchFills) {
    gt::POStores stores(gt::fixtureText("po_actions.xml"), {});
    auto job = std::make_shared<kavrel::test::CountingJob>(30);
    // Declared before the search that gets a pointer to it, so it outlives the filter.
    zerk::POStrategy strategy(*stores.model.system, job);
    Search s("po_actions.xml", false, {}, &strategy);
    // The graph is shared as soon as the filter is built, before a start has been put; the checks
    // after the put show that the search fills this same graph and does not replace it.
    EXPECT_EQ(strategy.graph, s.filter->getGraph());
    s.filter->put(s.model.state("A", {}));
    EXPECT_EQ(strategy.graph->getInitial(), s.filter->getGraph()->getInitial());
    EXPECT_NE(strategy.graph->getInitial(), nullptr);
}

TEST(POZerkFilter, AStoppedClockFailsTheQueryAfterTheStepThatMetIt) {
    Search s("po_stopwatch.xml", true);
    try {
        s.filter->put(s.model.state("A", {{"x", 0, 0}, {"y", 0, 0}}));
        ADD_FAILURE() << "no error";
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "ZERK does not support stop-watches");
    }
    EXPECT_EQ(s.builder->batches, 1) << "the step that met the clock was finished";
}

TEST(POZerkFilter, AStopRequestEndsTheSearchUndecided) {
    for (bool inverted : {false, true}) {
        Search s("po_actions.xml", inverted);
        int asked = 0;
        // Says no on the first call and yes from the second on.
        s.filter->setStopTest([&] { return ++asked > 1; });
        s.builder->atEnd = [&](ScriptedBuilder& b) { b.queue(s.newSet(1), 1); };
        // A stopped search answers like one whose list ran empty: false in the plain form, true in
        // the inverted one.
        EXPECT_EQ(s.filter->put(s.model.state("A", {})), inverted);
        EXPECT_EQ(s.builder->batches, 1);
        EXPECT_EQ(s.job.ticks, asked) << "the stop is asked after every progress step";
        // The three steps are the start's key, its one state and the key queued by the script. The
        // request is already met at the second, yet the batch is finished and the next key taken
        // before the search ends, with no second batch.
        EXPECT_EQ(s.job.ticks, 3) << "a step per key taken and per state expanded";
    }
}

} // namespace
