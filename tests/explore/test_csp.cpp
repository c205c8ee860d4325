// Transition enumeration under CSP synchronisation, on compiled models whose processes declare the
// channels they take part in.
#include <gtest/gtest.h>

#include <map>

#include "common/exceptions.h"
#include "explore/csp_transition_filter.h"
#include "tests/explore/compiled.h"

namespace {

// The model with CSP declarations: process name to the channels (by id) it knows.
xt::Compiled cspModel(const std::string& text, const std::map<std::string, std::vector<int32_t>>& known) {
    return xt::Compiled(text, [&](ZOLT::Document& document) {
        // One declaration per map entry, tied to a process by its instance name; the channel ids
        // become constant expressions in its csp list.
        for (const auto& [process, channels] : known) {
            ZOLT::iodecl_t& declaration = document.addIODecl();
            declaration.instanceName = process;
            for (int32_t id : channels) declaration.csp.push_back(ZOLT::expression_t::createConstant(id));
        }
        // Set outside the loop, so it also holds for an empty map: the case without declarations
        // differs in its missing entries alone.
        document.syncUsed = 2;
    });
}

// Runs the enumeration stage by itself on the initial state and returns the lines its sink wrote.
// The filter is told the system before init, and init comes before the put.
std::vector<std::string> enumerate(const xt::Compiled& model) {
    CSPTransitionFilter filter;
    xt::TextSink sink(model);
    sink.own = false;
    filter.connect(&sink);
    filter.notify(pipeline::key::SYSTEM, model.sys.get());
    filter.init();
    filter.put(model.initial());
    return sink.lines;
}

// P0 offers two edges on a and P2 one, so a joint step has 2 * 1 = 2 forms, while b belongs to P1.
// Each expected list ends with an empty line, so the comparison also pins what follows the last
// transition.
TEST(CSP, SharedActionsFireTogether) {
    // a is channel 1, b channel 2.
    const std::string processes =
        "process P0() { state A, B, C; init A; trans A -> B { sync a; }, A -> C { sync a; }; }\n"
        "process P2() { state A, B; init A; trans A -> B { sync a; }; }\n";
    // The argument is spliced in before init: an empty one leaves A ordinary, "commit A;" makes
    // the initial location committed.
    auto p1 = [](const char* committed) {
        return std::string("process P1() { state A, B; ") + committed +
               " init A; trans A -> B { sync b; }; }\n";
    };
    struct Case {
        const char* name;
        std::string model;
        std::map<std::string, std::vector<int32_t>> known;
        std::vector<std::string> expected;
    };
    // In the second case P1 knows channel 1 but has no edge on a, so both joint steps vanish and
    // P1's own step on b is what remains.
    const Case cases[] = {
        {"one edge of each process that knows the action, the lowest process varying fastest; an action of "
         "one "
         "process fires alone",
         "chan a, b;\n" + processes + p1("") + "system P0, P1, P2;",
         {{"P0", {1}}, {"P1", {2}}, {"P2", {1}}},
         {"P1.A->B", "P0.A->B P2.A->B", "P0.A->C P2.A->B", ""}},
        {"a process that knows the action and cannot take it blocks it",
         "chan a, b;\n" + processes + p1("") + "system P0, P1, P2;",
         {{"P0", {1}}, {"P1", {1, 2}}, {"P2", {1}}},
         {"P1.A->B", ""}},
        {"in a committed state only a process in a committed location fires alone",
         "chan a, b;\n" + processes + p1("commit A;") + "system P0, P1, P2;",
         {{"P0", {1}}, {"P1", {2}}, {"P2", {1}}},
         {"P1.A->B", ""}},
        {"in a committed state a shared action needs a participant in a committed location",
         "chan a, b;\n"
         "process P0() { state A, B, C; init A; trans A -> B { sync a; }, A -> C { sync a; }; }\n"
         "process P2() { state A, B; commit A; init A; trans A -> B { sync a; }; }\n" +
             p1("") + "system P0, P1, P2;",
         {{"P0", {1}}, {"P1", {2}}, {"P2", {1}}},
         {"P0.A->B P2.A->B", "P0.A->C P2.A->B", ""}},
        {"without declarations every action fires alone",
         "chan a, b;\n" + processes + p1("") + "system P0, P1, P2;",
         {},
         {"P0.A->B", "P0.A->C", "P1.A->B", "P2.A->B", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled model = cspModel(c.model, c.known);
        EXPECT_EQ(enumerate(model), c.expected);
    }
}

// Five processes with a hundred edges each on one action: 10^10 combinations.
TEST(CSP, TooManyCombinationsAreRefused) {
    std::string text = "chan a;\n";
    std::map<std::string, std::vector<int32_t>> known;
    for (int k = 0; k < 5; ++k) {
        const std::string name = "P" + std::to_string(k);
        text +=
            "process " + name + "() { state A; init A; trans A -> A { select i : int[0,99]; sync a; }; }\n";
        // All five know channel 1, so they have to move jointly. Without these entries each
        // process would fire its 100 edges alone, giving 5 * 100 = 500 transitions instead of a
        // product.
        known[name] = {1};
    }
    text += "system P0, P1, P2, P3, P4;";
    xt::Compiled model = cspModel(text, known);
    try {
        enumerate(model);
        // A normal return has to be reported by hand: the try block stands in for EXPECT_THROW
        // because the message and the channel name are checked as well.
        ADD_FAILURE() << "no refusal";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.getChannelName(), "a");
    }
}

} // namespace
