// The sorting stages: the successors of one expansion leave shuffled, or from the most to the least
// expensive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "explore/copy_filters.h"
#include "explore/sorting_filter.h"
#include "explore/transition_filter.h"
#include "tests/explore/compiled.h"

namespace {

const char* const model = "int n; process P() { state A; init A; }\nsystem P;";

int32_t costOf(const SymbolicState* state) {
    return state->integers[0];
}

// Records the value of n of every successor that leaves, recycling the states; throws at `failAt`.
struct Values : pipeline::Sink<Successor> {
    bool put(Successor* item) override {
        StateGuard state(item->state);
        if (values.size() == failAt) throw std::runtime_error("downstream failure");
        values.push_back(item->state->integers[0]);
        return true;
    }
    std::vector<int32_t> values;
    size_t failAt = SIZE_MAX;
};

// Collects successors with the given values of n into the stage, then lets the expansion end.
std::vector<int32_t> sorted(SortingFilter& stage, const xt::Compiled& m, const std::vector<int32_t>& values) {
    Values sink;
    stage.connect(&sink);
    stage.init();
    for (int32_t v : values) {
        Successor item{m.initial(false), emptyTransition(), nullptr};
        item.state->integers[0] = v;
        EXPECT_TRUE(stage.put(&item));
    }
    EXPECT_TRUE(sink.values.empty()) << "nothing leaves during the expansion";
    stage.after(true);
    return sink.values;
}

TEST(Sorting, CostOrderMostExpensiveFirst) {
    xt::Compiled m(model);
    CostSortingFilter stage;
    stage.notify(pipeline::key::PRUNING, reinterpret_cast<const void*>(&costOf));
    EXPECT_EQ(sorted(stage, m, {5, 1, 3}), (std::vector<int32_t>{5, 3, 1}));
    EXPECT_EQ(sorted(stage, m, {}), std::vector<int32_t>{});
    // Equal costs: the larger random number drawn at put leaves first.
    std::srand(11);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(11);
    CostSortingFilter ties;
    std::vector<int32_t> order = sorted(ties, m, {7, 8});
    EXPECT_EQ(order, first > second ? (std::vector<int32_t>{7, 8}) : (std::vector<int32_t>{8, 7}));
}

TEST(Sorting, ShuffleFollowsTheSeed) {
    xt::Compiled m(model);
    const std::vector<int32_t> values{1, 2, 3, 4, 5, 6, 7, 8};
    RandomSortingFilter stage;
    std::srand(42);
    const std::vector<int32_t> once = sorted(stage, m, values);
    std::srand(42);
    EXPECT_EQ(sorted(stage, m, values), once);
    std::vector<int32_t> same = once;
    std::sort(same.begin(), same.end());
    EXPECT_EQ(same, values) << "a permutation";
    // One successor: passed on, and no random number is drawn.
    std::srand(5);
    const int next = std::rand();
    std::srand(5);
    EXPECT_EQ(sorted(stage, m, {9}), std::vector<int32_t>{9});
    EXPECT_EQ(std::rand(), next);
}

// The copy stage hands its successors on with a transition that lasts until its next one; the collected
// successors keep their own.
TEST(Sorting, CollectedSuccessorsKeepTheirTransitions) {
    xt::Compiled m(
        "process P() { state A, B, C, D; init A; trans A -> B {}, A -> C {}, A -> D {}; }\nsystem P;");
    for (const bool cost : {false, true}) {
        SCOPED_TRACE(cost ? "by cost" : "shuffled");
        std::unique_ptr<SortingFilter> stage;
        if (cost)
            stage = std::make_unique<CostSortingFilter>();
        else
            stage = std::make_unique<RandomSortingFilter>();
        TransitionFilter transitions;
        LazyCopyFilter copy;
        xt::TextSink sink(m);
        transitions.connect(&copy);
        copy.connect(stage.get());
        stage->connect(&sink);
        transitions.notify(pipeline::key::SYSTEM, m.sys.get());
        for (pipeline::Connectable* c :
             std::initializer_list<pipeline::Connectable*>{&transitions, &copy, stage.get()})
            c->init();
        transitions.put(m.initial());
        stage->after(true);
        std::vector<std::string> names = sink.lines;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"P.A->B", "P.A->C", "P.A->D"}));
    }
}

// A later stage that fails, or a search that ends by an exception before the expansion returns, leaves no
// state out of its pool.
TEST(Sorting, FailuresGiveTheStatesBack) {
    xt::Compiled m(model);
    for (const bool cost : {false, true}) {
        std::unique_ptr<SortingFilter> stage;
        if (cost)
            stage = std::make_unique<CostSortingFilter>();
        else
            stage = std::make_unique<RandomSortingFilter>();
        Values sink;
        sink.failAt = 1;
        stage->connect(&sink);
        for (int k = 0; k < 4; ++k) {
            Successor item{m.initial(false), emptyTransition(), nullptr};
            stage->put(&item);
        }
        EXPECT_THROW(stage->after(true), std::runtime_error);
        Successor left{m.initial(false), emptyTransition(), nullptr};
        stage->put(&left);
        stage->cleanup();
    }
}

} // namespace
