// Learned trees as deep as the data make them: printed on a thread whose stack a walk that recursed once per
// level would overflow, byte for byte in the form a shallow tree prints in, and read back by the strategy
// reader.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "learning/refinement_tree.h"
#include "learning/simple_tree.h"
#include "learning/split_cloud.h"
#include "tests/learning/strategy_documents.h"

namespace romsel {

struct RefinementTreeBuilder {
    // For `action`, a chain of `depth` inner nodes on coordinate 0 with the bounds depth, depth - 1, ..., 1
    // from the root down: the high leaf below bound b averages b + 1 over b updates (variance 0.5), the
    // lowest leaf averages 1 over none. A point x in [0, depth + 1) finds the average floor(x) + 1.
    static void chain(RefinementTree& tree, uint64_t action, uint32_t depth) {
        const uint32_t root = uint32_t(tree.nodes.size());
        for (uint32_t k = 0; k < depth; ++k) {
            const double b = depth - k;
            RefinementTree::Node inner;
            inner.var = 0;
            inner.bound = b;
            inner.high = root + 2 * k + 1;
            inner.low = root + 2 * k + 2;
            RefinementTree::Node high;
            high.value = {b + 1, b, 0.5};
            high.updates = uint64_t(b);
            tree.nodes.push_back(inner);
            tree.nodes.push_back(high);
        }
        RefinementTree::Node lowest;
        lowest.value = {1, 0, 0};
        tree.nodes.push_back(lowest);
        tree.roots.emplace_back(action, root);
        std::sort(tree.roots.begin(), tree.roots.end());
    }
};

} // namespace romsel

namespace {

using ltest::regressor;
using ltest::strategyDocument;

// Runs `work` to its end on a new thread whose stack holds `bytes`.
void onStackOf(size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Empty when the texts are equal, else where they part (a whole text of megabytes would drown the report).
std::string difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return "";
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const size_t at = size_t(a - actual.begin());
    const size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + " of " + std::to_string(actual.size()) + " (expected " +
           std::to_string(expected.size()) + "): ..." + actual.substr(from, 80) + "... instead of ..." +
           expected.substr(from, 80) + "...";
}

std::string tabs(size_t n) {
    return std::string(n, '\t');
}

// The value of action 0 at x, from a document of one situation whose regressor is `body`.
std::vector<double> readBack(const std::string& type, const std::string& body,
                             const std::vector<double>& xs) {
    std::istringstream in(
        strategyDocument({"WAIT"}, {}, {"x"}, regressor("(1)", type, "simpletree", 0, body, true)));
    const SimpleTree tree = SimpleTree::parse(in, false, false, 0.0);
    const double one = 1;
    std::vector<double> values;
    for (double x : xs) values.push_back(tree.value(&one, &x, 0));
    return values;
}

// Points at the top, in the middle and at the bottom of a chain of `depth` levels, and what they find.
std::vector<double> probes(uint32_t depth) {
    return {0.5, 1.5, depth / 2 + 0.25, depth - 0.5, depth + 0.5};
}
std::vector<double> expectedValues(uint32_t depth) {
    std::vector<double> values;
    for (double x : probes(depth)) values.push_back(double(uint64_t(x)) + 1);
    return values;
}

// The refinement tree's chain as print writes it at indentation 4, action 0 numbered 0.
std::string refinementChainText(uint32_t depth) {
    std::string text = tabs(4) + "{\n" + tabs(5) + "\"0\":";
    for (uint32_t b = depth; b >= 1; --b) text += "{\"var\":0,\"bound\":" + std::to_string(b) + ",\"low\":";
    text += "{\"average\":1,\"count\":0,\"variance\":0}";
    for (uint32_t b = 1; b <= depth; ++b)
        text += ",\"high\":{\"average\":" + std::to_string(b + 1) + ",\"count\":" + std::to_string(b) +
                ",\"variance\":0.5}}";
    return text + "\n" + tabs(4) + "}";
}

TEST(DeepTrees, RefinementTreePrintsWithoutRecursion) {
    // The exact text of a chain of two, the shape every depth repeats.
    EXPECT_EQ(refinementChainText(2), "\t\t\t\t{\n\t\t\t\t\t\"0\":"
                                      "{\"var\":0,\"bound\":2,\"low\":{\"var\":0,\"bound\":1,\"low\":"
                                      "{\"average\":1,\"count\":0,\"variance\":0},"
                                      "\"high\":{\"average\":2,\"count\":1,\"variance\":0.5}},"
                                      "\"high\":{\"average\":3,\"count\":2,\"variance\":0.5}}"
                                      "\n\t\t\t\t}");
    for (uint32_t depth : {1u, 2u, 100000u}) {
        SCOPED_TRACE(depth);
        romsel::RefinementTree tree;
        romsel::RefinementTreeBuilder::chain(tree, 7, depth);
        std::string text;
        onStackOf(1 << 20, [&] {
            std::ostringstream out;
            tree.print(out, 4, {{7, 0}});
            text = out.str();
        });
        EXPECT_EQ(difference(text, refinementChainText(depth)), "");
        EXPECT_EQ(readBack("act->point->val", text, probes(depth)), expectedValues(depth));
    }
}

// The split cloud's chain: on coordinate 0 with the bounds depth, ..., 1 from the root down, the high leaf
// below bound b weighing WAIT b + 1 and the lowest leaf 1, so that x in [0, depth + 1) finds floor(x) + 1.
void splitChain(SplitCloud& root, uint32_t depth) {
    SplitCloud* node = &root;
    for (uint32_t b = depth; b >= 1; --b) node = node->split(0, b, {nullptr}, {0}, {b}).first;
}

// That chain as printJson writes it at indentation 4, WAIT numbered 0.
std::string splitChainText(uint32_t depth) {
    auto leaf = [](size_t indent, uint32_t weight) {
        return tabs(indent) + "{\n" + tabs(indent + 1) + "\"0\":" + std::to_string(weight) + "\n" +
               tabs(indent) + "}";
    };
    std::string text;
    for (uint32_t k = 0; k < depth; ++k) {
        const size_t indent = 4 + 2 * k;
        text += tabs(indent) + "{\"var\":0,\"bound\":" + std::to_string(depth - k) + ",\n" + tabs(indent) +
                "\t\"low\":\n";
    }
    text += leaf(4 + 2 * depth, 1);
    for (uint32_t k = depth; k-- > 0;) {
        const size_t indent = 4 + 2 * k;
        text += "\n" + tabs(indent) + "\t,\"high\":\n" + leaf(indent + 2, depth - k + 1) + "\n" +
                tabs(indent) + "}";
    }
    return text;
}

TEST(DeepTrees, SplitCloudPrintsWithoutRecursion) {
    EXPECT_EQ(splitChainText(2), "\t\t\t\t{\"var\":0,\"bound\":2,\n"
                                 "\t\t\t\t\t\"low\":\n"
                                 "\t\t\t\t\t\t{\"var\":0,\"bound\":1,\n"
                                 "\t\t\t\t\t\t\t\"low\":\n"
                                 "\t\t\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\t\t\"0\":1\n\t\t\t\t\t\t\t\t}\n"
                                 "\t\t\t\t\t\t\t,\"high\":\n"
                                 "\t\t\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\t\t\"0\":2\n\t\t\t\t\t\t\t\t}\n"
                                 "\t\t\t\t\t\t}\n"
                                 "\t\t\t\t\t,\"high\":\n"
                                 "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":3\n\t\t\t\t\t\t}\n"
                                 "\t\t\t\t}");
    // The printed form indents two tabs a level, so its size grows with the square of the depth: a depth of
    // some thousands is megabytes of text, and overflows a stack of 128 KB when each level takes a frame.
    for (uint32_t depth : {1u, 2u, 2000u}) {
        SCOPED_TRACE(depth);
        SplitCloud root;
        splitChain(root, depth);
        std::string text;
        onStackOf(128 << 10, [&] {
            std::ostringstream out;
            root.printJson(out, 4, {{nullptr, 0}});
            text = out.str();
        });
        EXPECT_EQ(difference(text, splitChainText(depth)), "");
        EXPECT_EQ(readBack("point->act->val", text, probes(depth)), expectedValues(depth));
    }
}

// What WAIT is worth at each probe of a chain of `depth` levels, as the tree routes the probe.
std::vector<double> routedValues(SplitCloud& tree, uint32_t depth) {
    std::vector<double> values;
    for (double x : probes(depth)) {
        std::vector<ActionCandidate> list(1);
        tree.predict(list, 1, &x);
        values.push_back(list[0].value);
    }
    return values;
}

// Copies and frees take no stack per level either. The copies are deep: they route as the original did
// after it is gone, and the sanitizer sees any node they shared with it.
TEST(DeepTrees, SplitCloudCopiesAndFreesWithoutRecursion) {
    for (uint32_t depth : {1u, 2u, 100000u}) {
        SCOPED_TRACE(depth);
        std::vector<double> copied, assigned;
        onStackOf(1 << 20, [&] {
            auto original = std::make_unique<SplitCloud>();
            splitChain(*original, depth);
            SplitCloud copy(*original);
            SplitCloud assignment;
            splitChain(assignment, 3); // its own tree goes when the copy comes
            assignment = *original;
            original.reset();
            copied = routedValues(copy, depth);
            assigned = routedValues(assignment, depth);
        });
        EXPECT_EQ(copied, expectedValues(depth));
        EXPECT_EQ(assigned, expectedValues(depth));
    }
}

} // namespace
