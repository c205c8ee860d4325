/*
 * Drives the plumbing between stages, the recording of paths and the registry that creates stages,
 * without a compiled model. Logging sinks write their calls into one shared list, so its order
 * proves who was reached, when, and whether a refusal stopped the flow. Path recording and the
 * global time minimum run on zones built by hand from difference bounds. The registry checks
 * mostly share one configuration whose entries are replaced step by step, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explore/copy_filters.h"
#include "explore/delay_filter.h"
#include "explore/filter_configuration.h"
#include "explore/path.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter.h"
#include "explore/transition_filter.h"
#include "tests/explore/explore_fixture.h"

namespace {

using namespace pipeline;

// Logs every call it gets into a shared log.
struct Probe : AbstractFilter<int, int> {
    Probe(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    void init() override { log->push_back(name + ".init"); }
    void cleanup() override { log->push_back(name + ".cleanup"); }
    void notify(const char* key, const void*) override {
        // Compares addresses, not text, so a copy of the STOP text logs as other.
        log->push_back(name + (key == key::STOP ? ".stop" : ".other"));
    }
    bool put(int* v) override {
        log->push_back(name + ".put" + std::to_string(*v));
        return answer;
    }
    std::string name;
    std::vector<std::string>* log;
    bool answer = true;
};

struct Compound : CompoundFilter<int, int> {
    bool put(int*) override { return true; }
};

TEST(Pipeline, CompoundsReachMembersInReverseOrderAndNeverNext) {
    std::vector<std::string> log;
    Compound c;
    c.members.add(new Probe("a", &log));
    c.members.add(new Probe("b", &log));
    c.members.add(static_cast<Probe*>(nullptr)); // an absent member, as a factory gives it
    Probe after("next", &log);
    c.connect(&after);
    c.notify(key::STOP, "x");
    char sameText[32];
    std::strcpy(sameText, key::STOP);
    c.notify(sameText, "x"); // equal text at another address is another key
    c.init();
    c.cleanup();
    EXPECT_EQ(log, (std::vector<std::string>{"b.stop", "a.stop", "b.other", "a.other", "b.init", "a.init",
                                             "b.cleanup", "a.cleanup"}));
}

TEST(Pipeline, ForksAndObservers) {
    std::vector<std::string> log;
    Probe a("a", &log), b("b", &log), c("c", &log);
    While<int> fan;
    int v = 1;
    EXPECT_TRUE(fan.put(&v)); // no sinks
    fan.connect(&a);
    fan.connect(&b);
    fan.connect(&c);
    b.answer = false;
    // b refuses, so the fan stops there and c is not asked.
    EXPECT_FALSE(fan.put(&v));
    EXPECT_EQ(log, (std::vector<std::string>{"a.put1", "b.put1"}));

    log.clear();
    IfThenElseFork<int> fork;
    fork.connect(&b); // condition refuses
    fork.then = &a;
    fork.otherwise = &c;
    v = 2;
    // The connected sink serves as the condition: b's false sends the item to `otherwise`, its
    // true to `then`. The result is the branch's answer, so this put gives true although b said
    // false.
    EXPECT_TRUE(fork.put(&v));
    b.answer = true;
    EXPECT_TRUE(fork.put(&v));
    EXPECT_EQ(log, (std::vector<std::string>{"b.put2", "c.put2", "b.put2", "a.put2"}));

    // A false from `before` blocks both next and `after`; otherwise `after` receives next's answer
    // and what it returns becomes the result of put.
    struct Watch : ObservableFilter<int>::Observer {
        bool before(int*) override { return allow; }
        bool after(bool answer) override {
            ++afters;
            return !answer;
        }
        bool allow = false;
        int afters = 0;
    } watch;
    log.clear();
    ObservableFilter<int> observed;
    observed.observer = &watch;
    observed.connect(&a);
    EXPECT_FALSE(observed.put(&v));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(watch.afters, 0);
    watch.allow = true;
    EXPECT_FALSE(observed.put(&v)); // after inverts next's true
    EXPECT_EQ(watch.afters, 1);
}

TEST(Pipeline, AppendMakesOneStepPerZoneAndOneOnTheOwnState) {
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    {
        PathList list;
        SymbolicState* s = net.initial();
        s->zone.assignUniverse();
        dbm::fed_t zones(s->zone.getDimension());
        // Bounds clock 2 to [10k, 10k+1], that is [0,1], [10,11] and [20,21]. The gaps keep the
        // union at three separate zones.
        for (int k = 0; k < 3; ++k) {
            dbm::fed_t one(s->zone.getDimension());
            one.assignUniverse();
            one.constrainDiff(2, 0, dbm::boundLE(10 * k + 1));
            one.constrainDiff(0, 2, dbm::boundLE(-10 * k));
            zones.uniteWith(one);
        }
        s->zone = zones;
        ASSERT_EQ(s->zone.size(), 3u);
        Successor item{s, emptyTransition(), nullptr};
        FunctionToSinkAdapter<append, Successor> sink{append(&list)};
        EXPECT_TRUE(sink.put(&item));
        // Three zones give three steps, plus the one on s, whose own zone is down to a single one
        // by then.
        ASSERT_EQ(list.size(), 4u);
        for (const PathPtr& p : list) {
            EXPECT_EQ(p->parent, nullptr);
            EXPECT_EQ(p->state->zone.size(), 1u);
        }
        EXPECT_EQ(list.back()->state, s);
        // A second batch hangs below the first element.
        SymbolicState* t = net.initial();
        Successor second{t, emptyTransition(), nullptr};
        sink.put(&second);
        EXPECT_EQ(list.back()->parent, list.front());
    }
}

TEST(Registry, NamesFactoriesAndAliases) {
    FilterConfiguration config;
    EXPECT_EQ(config.factories.size(), 17u);
    EXPECT_EQ(config.create("no-such-stage"), nullptr);
    std::unique_ptr<Connectable> priority(config.create(name::PRIORITY_FILTER));
    EXPECT_NE(dynamic_cast<PriorityFilter*>(priority.get()), nullptr);
    // Names are looked up by text, unlike the pipeline keys, which go by address.
    std::string text = "copy-filter"; // another address, equal text
    std::unique_ptr<Connectable> copy(config.create(text.c_str()));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(copy.get()), nullptr);

    config.set(name::PRIORITY_FILTER,
               [](const FilterConfiguration*) -> Connectable* { return new DelayFilter(); });
    // The alias resolves to the factory just set, so COPY_FILTER now yields a DelayFilter.
    config.alias(name::COPY_FILTER, name::PRIORITY_FILTER);
    std::unique_ptr<Connectable> aliased(config.create(name::COPY_FILTER));
    EXPECT_NE(dynamic_cast<DelayFilter*>(aliased.get()), nullptr);

    config.alias(name::SORTING_FILTER, name::DISTANCE_FILTER);
    EXPECT_EQ(config.create(name::SORTING_FILTER), nullptr);
    // Having an entry does not mean a stage gets made: DISTANCE_FILTER is registered, yet creating
    // through its alias gave null.
    EXPECT_TRUE(config.factories.count(name::DISTANCE_FILTER));
    config.erase(name::DELAY_FILTER);
    EXPECT_EQ(config.create(name::DELAY_FILTER), nullptr);
    // A stage of the wrong kind counts as absent.
    EXPECT_EQ(config.createAs<TransitionFilter>(name::COPY_FILTER), nullptr);
    EXPECT_EQ(config.createShared("shared"), nullptr);
    config.setShared("shared",
                     [](const FilterConfiguration*) { return std::make_shared<CanonizeZoneFilter>(); });
    EXPECT_NE(config.createShared("shared"), nullptr);
}

TEST(Registry, MinimalGlobalTime) {
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    SymbolicState* s = net.initial();
    const uint32_t dim = s->zone.getDimension();
    dbm::fed_t zones(dim);
    // Clock 1 is at least 5 in one zone and at least 3 in the other, so the minimum is 3. Without
    // the bounds on clock 2 the first zone would lie inside the second.
    for (int from : {5, 3}) {
        dbm::fed_t one(dim);
        one.assignUniverse();
        one.constrainDiff(0, 1, dbm::boundLE(-from));
        one.constrainDiff(2, 0, dbm::boundLE(from)); // keeps the two zones apart
        one.constrainDiff(0, 2, dbm::boundLE(-from));
        zones.uniteWith(one);
    }
    s->zone = zones;
    EXPECT_EQ(FilterConfiguration::minimalGlobalTime(s), 3);
    // A federation fresh from its constructor is empty; with no zone to take a minimum from, the
    // result is this large number, not 0.
    s->zone = dbm::fed_t(dim);
    EXPECT_EQ(FilterConfiguration::minimalGlobalTime(s), 1073741823);
    // No stage took the state here, so the test gives it back itself.
    SymbolicState::recycle(s);
}

} // namespace
