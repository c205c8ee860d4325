// The stages that split zones by observation word: the partition of a state, the delay under the
// invariants, and the split of a delayed zone into its current class and the entry points of others.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "games/po/observation_filters.h"
#include "tests/games/games_fixture.h"
#include "tests/support/explore_doubles.h"
#include "zones/fed_text.h"

namespace {

using gt::GameModel;

// Feeds single states to the stages and reads the resulting parts back as pairs of zone and word.
// A job carries the predicates and reaches the splitting stages through notify before the first
// put; the parts then wait in the stage until they are drained with get. Zones are probed at
// integer points by intersecting them with one-point boxes. The parts are also united, in the
// delay test together with their futures, to show that nothing of the input zone was lost.
struct Observed {
    dbm::fed_t zone;
    uint32_t word;
};

struct ObservationFixture {
    GameModel model;
    kavrel::test::CountingJob job{30};

    explicit ObservationFixture(const std::vector<std::string>& predicates,
                                const char* file = "po_actions.xml")
        : model(file) {
        // The order of the predicates fixes the bits of the word: the first gives 1, the second 2.
        // With "x >= 3" and "x >= 6" a point at x = 7 has word 3, one at x = 4 has word 1.
        for (const std::string& p : predicates) job.addExpression(ZOLT::expression_t(), model.predicate(p));
    }
    // A state taken over by a stage (not recycled by the model).
    SymbolicState* fresh(const std::vector<gt::Interval>& boxes, int32_t i = 0, uint32_t word = 0) {
        SymbolicState* s = model.state("A", boxes, i)->clone();
        s->gameCounter = word;
        return s;
    }
    // One scratch state serves all calls of get, so zone and word are copied out before the next
    // call can overwrite them. Splitting must leave the location alone, and once get answers false
    // the stage must be empty.
    template <class Stage> std::vector<Observed> drain(Stage& stage) {
        std::vector<Observed> out;
        SymbolicState* s = SymbolicState::create(model.system.get());
        while (stage.get(s)) {
            EXPECT_EQ(s->getLocation(0), model.location("A"));
            out.push_back(Observed{s->zone, s->gameCounter});
        }
        SymbolicState::recycle(s);
        EXPECT_EQ(stage.size(), 0u);
        return out;
    }
    dbm::fed_t box(const std::vector<gt::Interval>& boxes) { return dbm::fed_t(model.zone(boxes)); }
    // The delayed zone of the origin: the diagonal x == y.
    dbm::fed_t diagonal() {
        dbm::fed_t f = box({{"x", 0, 0}, {"y", 0, 0}});
        // Letting time pass drops the upper bounds but keeps the clock differences, so the origin
        // grows into the unbounded diagonal. No invariant is applied here.
        f.future();
        return f;
    }
};

TEST(POPartitionFilter, SplitsAZoneByTheWordsOfItsPredicates) {
    struct Case {
        const char* what;
        std::vector<std::string> predicates;
        std::vector<std::pair<gt::Interval, uint32_t>> parts; // on x, newest first
    };
    // The first 32 predicates are false because i is 0, so they leave their bits clear. The one
    // that matters has index 32, and 32 modulo 32 is 0, hence word 1 where x >= 3 holds.
    std::vector<std::string> foldedAway(32, "i == 99");
    foldedAway.push_back("x >= 3");
    const std::vector<Case> cases = {
        {"no predicates", {}, {{{"x", 0, 10}, 0}}},
        {"true on the whole zone", {"x >= 0", "i == 0"}, {{{"x", 0, 10}, 3}}},
        {"false on the whole zone", {"x > 10"}, {{{"x", 0, 10}, 0}}},
        {"split twice", {"x >= 3", "x >= 6"}, {{{"x", 6, 10}, 3}, {{"x", 3, 5}, 1}, {{"x", 0, 2}, 0}}},
        {"predicate 32 shares bit 0", foldedAway, {{{"x", 3, 10}, 1}, {{"x", 0, 2}, 0}}},
    };
    for (const Case& c : cases) {
        ObservationFixture f(c.predicates);
        zerk::POPartitionFilter stage;
        stage.notify(pipeline::key::JOB, &f.job);
        // Integer clock bounds: the box [0, 10] on x with y in [0, 10].
        EXPECT_TRUE(stage.put(f.fresh({{"x", 0, 10}, {"y", 0, 10}})));
        EXPECT_EQ(stage.size(), c.parts.size()) << c.what;
        std::vector<Observed> got = f.drain(stage);
        ASSERT_EQ(got.size(), c.parts.size()) << c.what;
        dbm::fed_t all(f.model.dim());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].word, c.parts[k].second) << c.what << " part " << k;
            // The part holds the integer points of its interval on x and none of the others.
            const gt::Interval& on = c.parts[k].first;
            for (int32_t x = 0; x <= 10; ++x) {
                const bool inside = x >= on.lo && x <= on.hi;
                // Since y ranges over [0, 10], probing it at 5 leaves the answer to x alone.
                EXPECT_EQ(got[k].zone.intersects(f.box({{"x", x, x}, {"y", 5, 5}})), inside)
                    << c.what << " part " << k << " x=" << x;
            }
            // The probes look at y = 5 only; the union compares the parts with the whole input
            // box.
            all.uniteWith(got[k].zone);
        }
        EXPECT_TRUE(f.model.equal(all, f.box({{"x", 0, 10}, {"y", 0, 10}}))) << c.what << ": the parts cover";
        stage.cleanup();
    }
}

TEST(SimpleDelayFilter, LetsTimePassUpToTheInvariant) {
    ObservationFixture f({}, "arena.xml");
    zerk::SimpleDelayFilter stage;
    // Keeps a pointer without owning the state. Reading it after put is fine because the state
    // still belongs to the model.
    struct Last : pipeline::Sink<Successor> {
        bool put(Successor* item) override {
            state = item->state;
            return true;
        }
        SymbolicState* state = nullptr;
    } sink;
    stage.connect(&sink);
    Successor item;
    item.state = f.model.state("A", {{"x", 0, 0}, {"y", 0, 0}});
    EXPECT_TRUE(stage.put(&item));
    // The stage changes the zone in place and passes on the same state, so the checks below can
    // read the result through the item.
    ASSERT_EQ(sink.state, item.state);
    const dbm::fed_t& z = item.state->zone;
    EXPECT_TRUE(z.intersects(f.box({{"x", 10, 10}, {"y", 10, 10}})));
    EXPECT_FALSE(z.intersects(f.box({{"x", 11, 11}, {"y", 11, 11}}))) << "beyond the invariant";
    EXPECT_FALSE(z.intersects(f.box({{"x", 5, 5}, {"y", 0, 0}}))) << "the clocks advance together";
}

TEST(PostDelayFilter, SplitsTheDelayedZoneIntoItsClassAndTheEntryPointsOfOthers) {
    struct Case {
        const char* what;
        std::vector<std::string> predicates;
        uint32_t word;
        std::vector<uint32_t> words;  // of the parts, current class first
        std::vector<int32_t> entries; // x of the entry point of each part after the first
    };
    // The starting word must fit the origin: with "x < 3" first and "x >= 3" second it is 1, and
    // at x = 3 the bits swap to 2. On the diagonal x equals y, so "x >= 3" and "y >= 3" change
    // together and give 3 in one step. With "x >= 3" and "x >= 4" there is no part for word 3,
    // because x = 4 already lies in the future of the entry point at 3. Without predicates the
    // given word, here 5, is kept.
    const std::vector<Case> cases = {
        {"no predicates", {}, 5, {5}, {}},
        {"a predicate nowhere true", {"i == 7"}, 0, {0}, {}},
        {"true everywhere and observed", {"x >= 0"}, 1, {1}, {}},
        {"becomes true by waiting", {"x >= 3"}, 0, {0, 1}, {3}},
        {"a change inside a recorded region", {"x >= 3", "x >= 4"}, 0, {0, 1}, {3}},
        // Two predicates that change at the same points: the entry point has the word of both changes.
        {"complementary predicates", {"x < 3", "x >= 3"}, 1, {1, 2}, {3}},
        {"complementary predicates the other way round", {"x >= 3", "x < 3"}, 2, {2, 1}, {3}},
        {"two predicates that become true together", {"x >= 3", "y >= 3"}, 0, {0, 3}, {3}},
        {"two predicates that become false together", {"x < 3", "y < 3"}, 3, {3, 0}, {3}},
        {"complementary predicates and a later change", {"x < 3", "x >= 3", "x >= 4"}, 1, {1, 2}, {3}},
    };
    for (const Case& c : cases) {
        ObservationFixture f(c.predicates);
        zerk::PostDelayFilter stage;
        stage.notify(pipeline::key::JOB, &f.job);
        SymbolicState* s = f.fresh({{"x", 0, 0}, {"y", 0, 0}}, 0, c.word);
        // The stage expects a zone that has already been delayed; it splits the zone and does not
        // let time pass itself.
        s->zone.future();
        Successor item;
        item.state = s;
        EXPECT_TRUE(stage.put(&item));
        EXPECT_EQ(stage.size(), c.words.size()) << c.what;
        std::vector<Observed> got = f.drain(stage);
        ASSERT_EQ(got.size(), c.words.size()) << c.what;
        // Relies on the current class coming first. For "x >= 3" it holds the diagonal below 3,
        // and the future of the entry point at 3 supplies the rest.
        dbm::fed_t reach = got[0].zone;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].word, c.words[k]) << c.what << " part " << k;
            if (k == 0) continue;
            const int32_t x = c.entries[k - 1];
            // Probes points on the diagonal: for an entry at 3 the part must contain (3, 3) but
            // neither (2, 2) nor (4, 4).
            auto at = [&](int32_t v) { return got[k].zone.intersects(f.box({{"x", v, v}, {"y", v, v}})); };
            EXPECT_TRUE(at(x) && !at(x - 1) && !at(x + 1))
                << c.what << ": part " << k << " is the entry point only: " << got[k].zone;
            dbm::fed_t later = got[k].zone;
            later.future();
            reach.uniteWith(later);
        }
        EXPECT_TRUE(f.model.equal(reach, f.diagonal())) << c.what << ": the classes cover the delayed zone";
        stage.cleanup();
    }
}

// The predicate holds at the origin, so the state starts with word 1 and loses that bit by
// waiting. The bound belongs to the class: 2 is still inside and 3 is not. For the second part the
// test only demands that it does not stretch on to 4.
TEST(PostDelayFilter, AClassLeftByWaitingStartsAtItsBoundary) {
    ObservationFixture f({"x <= 2"});
    zerk::PostDelayFilter stage;
    stage.notify(pipeline::key::JOB, &f.job);
    SymbolicState* s = f.fresh({{"x", 0, 0}, {"y", 0, 0}}, 0, 1);
    s->zone.future();
    Successor item{s, nullptr, nullptr};
    EXPECT_TRUE(stage.put(&item));
    std::vector<Observed> got = f.drain(stage);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].word, 1u);
    EXPECT_EQ(got[1].word, 0u);
    EXPECT_TRUE(got[0].zone.intersects(f.box({{"x", 2, 2}, {"y", 2, 2}})));
    EXPECT_FALSE(got[0].zone.intersects(f.box({{"x", 3, 3}, {"y", 3, 3}})));
    EXPECT_FALSE(got[1].zone.intersects(f.box({{"x", 4, 4}, {"y", 4, 4}})))
        << "only where the class is entered";
    stage.cleanup();
}

} // namespace
