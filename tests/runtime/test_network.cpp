// Processes, locations and edges: text forms, guard errors, received edge descriptions, urgent channel
// sets, and interned transitions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "model/expression.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/intrusive_hash_table.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/transition.h"

namespace {

using ZOLT::expression_t;

// Binary mode keeps line ends as stored, so the comparison is byte for byte. A file that cannot be
// opened gives an empty string, and the comparison then fails in the test.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/runtime/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A guard that fails the way an array index out of range does, with its own position.
struct FailingIndex : TrivialExpression {
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext&) override {
        // The position 40 to 44 is deliberately different from that of the enclosing guard, so a
        // test can tell which of the two was reported.
        throw ViolatedInvariantError(ZOLT::position_t(40, 44), "a[i]", -1);
    }
    std::ostream& print(std::ostream& os) const override { return os << "a[i]"; }
};

// P: A (invariant x <= 5) --x > 2, tau, y := 1--> B (loop entry) --c?--> A.
struct Network : ::testing::Test {
    System system;
    ZOLT::frame_t frame = ZOLT::frame_t::createFrame();
    ZOLT::symbol_t x = frame.addSymbol("x", ZOLT::type_t::createPrimitive(ZOLT::CLOCK), ZOLT::position_t());
    ZOLT::symbol_t y = frame.addSymbol("y", ZOLT::type_t::createPrimitive(ZOLT::INT), ZOLT::position_t());
    ZOLT::symbol_t c = frame.addSymbol("c", ZOLT::type_t::createPrimitive(ZOLT::CHANNEL), ZOLT::position_t());
    // The process is created with room for two locations, which setLocation fills below under the
    // same indices 0 and 1 that addLocation receives.
    ProcessPtr process = std::make_shared<Process>(2);
    Location* a = nullptr;
    Location* b = nullptr;
    EdgePtr forth = std::make_shared<Edge>();
    EdgePtr back = std::make_shared<Edge>();

    expression_t id(const ZOLT::symbol_t& s) { return expression_t::createIdentifier(s); }
    expression_t num(int32_t v) { return expression_t::createConstant(v); }

    Network() {
        system.addChannel(true, false, "c");
        system.reserveLocations(2);
        process->name = "P";
        system.addProcess(process, false);
        a = system.locations.addLocation(0, 0, "A", noPosition(), false, false, false);
        b = system.locations.addLocation(0, 1, "B", noPosition(), false, false, false);
        process->setLocation(0, a);
        process->setLocation(1, b);
        process->initialLocation = a;
        // Guards, invariants, synchronisations and updates come in pairs: a runtime expression to
        // evaluate and a document expression to print. The two need not agree, so here the
        // invariant evaluates to 1 but prints as x <= 5.
        a->setInvariant(std::make_shared<Constant>(1), expression_t::createBinary(ZOLT::LE, id(x), num(5)));
        b->setLoopEntry(true);
        forth->source = a;
        forth->target = b;
        forth->setGuard(std::make_shared<Constant>(1), std::make_shared<Constant>(1),
                        expression_t::createBinary(ZOLT::GT, id(x), num(2)));
        // A constant as the document expression, with no channel values, is the internal step and
        // prints as "tau".
        forth->setSync(std::make_shared<Constant>(0), {}, num(0));
        forth->setUpdate(std::make_shared<Constant>(0),
                         expression_t::createBinary(ZOLT::ASSIGN, id(y), num(1)));
        back->source = b;
        back->target = a;
        // The runtime synchronisation evaluates to -1, and the interval set lists that as its only
        // possible value.
        back->setSync(std::make_shared<Constant>(-1), {{-1, -1}}, expression_t::createSync(id(c), 0)); // c?
        for (const EdgePtr& e : {forth, back}) {
            // The edge refers back to its process by plain pointer, while the process shares
            // ownership of the edge. The process must therefore outlive any use of that pointer.
            e->process = process.get();
            process->edges.push_back(e);
        }
    }
};

TEST_F(Network, TextForms) {
    std::ostringstream edge;
    // The indent is written twice, once before the source location and once inside the brace,
    // hence two pairs of tabs.
    forth->print(edge, 2);
    EXPECT_EQ(edge.str(), "\t\tP.A->P.B { \t\tx > 2, tau, y := 1 }");

    // No synchronisation text at all also reads "tau"; empty texts stay empty between the commas.
    Edge bare;
    // Printing reads the names of the process and both end locations, so these three must be set
    // even on an edge without any labels.
    bare.process = process.get();
    bare.source = b;
    bare.target = b;
    std::ostringstream bareText;
    bare.print(bareText, 0);
    EXPECT_EQ(bareText.str(), "P.B->P.B { , tau,  }");

    std::ostringstream location;
    // B has neither an invariant nor anything else to show, which leaves only the separators; its
    // name is not part of this form.
    b->print(location);
    EXPECT_EQ(location.str(), "{ ; }\n");

    std::ostringstream listing;
    process->print(listing);
    EXPECT_EQ(listing.str(), readFixture("process_listing.txt"));

    std::ostringstream transition;
    // A tuple of edges ends with a null pointer. There is no separate length, so leaving it out
    // would let readers run past the array.
    Edge* tuple[] = {forth.get(), back.get(), nullptr};
    printTransition(transition, internTransition(tuple));
    // Each edge of the tuple takes one line without indent. The first is spelled out, and the
    // second is taken from the edge's own print, so only the composition is checked for it.
    EXPECT_EQ(
        transition.str(), "P.A->P.B { x > 2, tau, y := 1 }\n" + [&] {
            std::ostringstream os;
            back->print(os, 0);
            return os.str();
        }() + "\n");
}

TEST_F(Network, GuardErrorsCarryTheGuardPosition) {
    // The failing operand sits one level below the guard, so the error has to travel through the
    // product before the edge sees it.
    auto guard = std::make_shared<Product>(std::make_shared<Constant>(1), std::make_shared<FailingIndex>());
    guard->position = ZOLT::position_t(30, 50);
    // The same expression serves as integer and clock guard, which lets the loop below expect
    // identical errors from both evaluations.
    forth->setGuard(guard, guard, expression_t());
    DiscreteState state(&system);
    EvaluationContext ctx(&state);
    for (bool clock : {false, true}) {
        try {
            clock ? forth->evaluateClockGuard(ctx) : forth->evaluateIntegerGuard(ctx);
            ADD_FAILURE();
        } catch (const CannotEvaluateExpression& e) {
            // A catch by reference also accepts derived types, so the exact type is compared
            // separately.
            EXPECT_EQ(typeid(e), typeid(CannotEvaluateExpression));
            // The position is that of the whole guard, 30 to 50, and not the 40 to 44 of the
            // failing operand. The context text and the index still come from the original error.
            EXPECT_EQ(e.position, ZOLT::position_t(30, 50));
            EXPECT_STREQ(e.what(), "Reached state with invalid invariant");
            EXPECT_EQ(e.context, "a[i]");
            EXPECT_EQ(e.index, -1);
        }
    }
    // Any nonzero value counts as true: 0 gives false and 7 gives true.
    forth->setGuard(std::make_shared<Constant>(0), std::make_shared<Constant>(7), expression_t());
    EXPECT_FALSE(forth->evaluateIntegerGuard(ctx));
    EXPECT_TRUE(forth->evaluateClockGuard(ctx));
}

TEST_F(Network, ReceivedEdgeDescriptions) {
    // Two edges that differ only in one select value, each made of two document edges.
    forth->selectBindings = {{5, {0}}, {3, {1, 2}}};
    back->selectBindings = {{5, {0}}, {3, {1, 3}}};
    const int32_t p = 0;
    // The description lists 3 before 5 while the edge stores 5 before 3; the order of the entries
    // does not matter.
    EXPECT_EQ(system.findReceivedEdge({{p, 3, {1, 2}}, {p, 5, {0}}}), forth);
    EXPECT_EQ(system.findReceivedEdge({{p, 5, {0}}, {p, 3, {1, 3}}}), back);
    // A match must be exact in both directions: the same set of bindings and the same values in
    // each. Process 0 is the only one in the system, so -1 and 1 test the numbers on either side
    // of the valid range.
    const std::vector<std::vector<ReceivedEdge>> refused = {
        {{p, 3, {1, 2}}, {p, 5, {0}}, {p, 7, {}}}, // extra binding
        {{p, 3, {1, 2}}},                          // missing binding
        {{p, 3, {1, 4}}, {p, 5, {0}}},             // different value
        {{p, 3, {1}}, {p, 5, {0}}},                // fewer values
        {},                                        // empty description
        {{-1, 3, {1, 2}}, {-1, 5, {0}}},           // no such process
        {{1, 3, {1, 2}}, {1, 5, {0}}},
    };
    for (const auto& description : refused) {
        try {
            system.findReceivedEdge(description);
            ADD_FAILURE() << description.size();
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received");
        }
    }
}

// The walk visits a process's locations, then its edges, then the process itself, and the system
// last. A visitor can thus rely on the parts having been seen before the whole.
TEST_F(Network, VisitorsSeeChildrenFirst) {
    struct Order : ModelVisitor {
        std::vector<std::string> seen;
        void visitSystem(System&) override { seen.push_back("system"); }
        void visitProcess(Process& p) override { seen.push_back(p.name); }
        void visitLocation(Location& l) override { seen.push_back(l.name); }
        void visitEdge(Edge& e) override { seen.push_back(e.source->name + "->" + e.target->name); }
    };
    // Were it visited, this unnamed process would add an empty string to the recorded order.
    system.addProcess(std::make_shared<Process>(0), true); // dynamic processes are not visited
    Order order;
    system.accept(order);
    EXPECT_EQ(order.seen, (std::vector<std::string>{"A", "B", "A->B", "B->A", "P", "system"}));
}

TEST_F(Network, ChannelMarksAndUrgentSets) {
    // Marks are bits in 32-bit words: channel 1 becomes 1 << 1, so the single word reads 2.
    process->markChannelSetA(system, 1);
    process->markCspChannel(system, 1);
    EXPECT_EQ(process->channelSetA, (std::vector<uint32_t>{2u}));
    EXPECT_TRUE(process->channelSetB.empty());
    EXPECT_EQ(process->cspChannels, (std::vector<uint32_t>{2u}));

    // More than 32 channels are needed for a second word, so that marks beyond the first word are
    // exercised.
    for (int k = 0; k < 40; ++k) system.addChannel(true, false, "u");
    Location receiver, sender, other;
    // The reset sizes the sets from the system's channels. It has to come after the last
    // addChannel and before any mark.
    for (Location* l : {&receiver, &sender, &other}) l->resetUrgentChannels(system);
    EXPECT_EQ(receiver.urgentChannels.receive.size(), 2u);
    EXPECT_FALSE(receiver.urgentChannels.any());
    // Channel 34 is bit 2 of the second word, so a check confined to the first word would miss it.
    receiver.urgentChannels.markReceive(34);
    sender.urgentChannels.markSend(34);
    other.urgentChannels.markReceive(34);
    EXPECT_TRUE(receiver.urgentChannels.any());
    EXPECT_TRUE(receiver.urgentChannels.canSynchronise(sender.urgentChannels));
    EXPECT_TRUE(sender.urgentChannels.canSynchronise(receiver.urgentChannels));
    // Two receivers on the same channel do not match; one side has to send.
    EXPECT_FALSE(receiver.urgentChannels.canSynchronise(other.urgentChannels));
}

TEST_F(Network, InternedTransitions) {
    Edge* e1 = forth.get();
    Edge* e2 = back.get();
    Edge* pair[] = {e1, e2, nullptr};
    Edge* again[] = {e1, e2, nullptr};
    Edge* swapped[] = {e2, e1, nullptr};
    Edge* single[] = {e1, nullptr};
    Edge* none[] = {nullptr};

    // The table is shared by the whole program and may hold entries from earlier tests, so the
    // checks count relative to this value.
    const size_t before = transitionTableSize();
    Transition t = internTransition(pair);
    // The result points to the table's own copy, so the caller's array may go away afterwards.
    EXPECT_NE(t, pair);
    EXPECT_EQ(transitionTableSize(), before + 1);
    // Equal contents give the same pointer, which lets interned transitions be compared by
    // address.
    EXPECT_EQ(internTransition(again), t);
    EXPECT_EQ(transitionTableSize(), before + 1); // nothing allocated for a repeat
    // The order of the edges is part of the identity.
    EXPECT_NE(internTransition(swapped), t);
    Transition empty = internTransition(none);
    EXPECT_EQ(empty[0], nullptr);
    // The size includes the terminating null: 1 for the empty tuple and 3 for two edges.
    EXPECT_EQ(transitionSize(empty), 1u);
    EXPECT_EQ(transitionSize(t), 3u);
    EXPECT_EQ(internTransition(none), empty);

    EXPECT_TRUE(transitionsEqual(pair, again));
    // A tuple and its prefix are compared in both directions, so the end must be noticed whichever
    // side is shorter.
    EXPECT_FALSE(transitionsEqual(pair, single));
    EXPECT_FALSE(transitionsEqual(single, pair));
    EXPECT_FALSE(transitionsEqual(pair, swapped));
    EXPECT_TRUE(transitionsEqual(t, t));

    // A transition is controllable when no edge in it is uncontrollable, so the empty one
    // qualifies. New edges start out uncontrollable.
    EXPECT_TRUE(transitionIsControllable(empty));
    EXPECT_FALSE(transitionIsControllable(t));
    e1->controllable = e2->controllable = true;
    EXPECT_TRUE(transitionIsControllable(t));

    // From here on t and empty are not used again, as their entries are gone from the table. The
    // count below can be absolute for the same reason.
    clearTransitionTable();
    EXPECT_EQ(transitionTableSize(), 0u);
    internTransition(pair);
    EXPECT_EQ(transitionTableSize(), 1u); // a new node after clearing
    clearTransitionTable();
}

TEST(TransitionTable, GrowsWithoutLosingEntries) {
    // Enough distinct tuples to double the bucket array twice; every one stays findable.
    std::vector<Edge> edges(200);
    std::vector<Transition> interned;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j) {
            Edge* tuple[] = {&edges[i], &edges[j], nullptr};
            interned.push_back(internTransition(tuple));
        }
    // 200 times 200 ordered pairs, all distinct. The absolute count requires an empty table at the
    // start, which is why tests that intern clear it when they finish.
    EXPECT_EQ(transitionTableSize(), 40000u);
    size_t k = 0;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j) {
            Edge* tuple[] = {&edges[i], &edges[j], nullptr};
            // The loops repeat the insertion order, so k walks the recorded pointers in step.
            // Identical pointers show that growth moved no entry to a new address.
            ASSERT_EQ(internTransition(tuple), interned[k++]);
        }
    EXPECT_EQ(transitionTableSize(), 40000u);
    // The stored tuples point into the local vector, so they must be dropped before it is
    // destroyed.
    clearTransitionTable();
}

void internThenExit() {
    // Exit handlers and static destructors run in reverse order of registration. This must
    // therefore stay ahead of the first internTransition call.
    std::atexit([] { clearTransitionTable(); });
    Edge edge;
    Edge* tuple[] = {&edge, nullptr};
    internTransition(tuple);
    // std::exit does not unwind the stack, so the local edge is still alive when the handler
    // clears the table.
    std::exit(0);
}

TEST(TransitionTableDeathTest, ClearedFromAnExitHandler) {
    // A fresh process: the handler is registered before the table exists, so it runs after the exit-time
    // destruction of statics made later.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A crash in the exit handler would end the child with a signal or another code and fail the
    // check.
    EXPECT_EXIT(internThenExit(), ::testing::ExitedWithCode(0), "");
}

TEST(IntrusiveHashTable, InitialShapeGrowthAndBuckets) {
    IntrusiveHashTable table;
    // The three values belong together: 4096 is 2 to the 12th, the shift is 32 - 12 = 20, leaving
    // the top 12 bits of a hash as bucket number, and the limit is two nodes per bucket.
    EXPECT_EQ(table.bucketCount, 4096u);
    EXPECT_EQ(table.shift, 20u);
    EXPECT_EQ(table.growLimit, 8192u);
    // One node more than the limit of 8192, so exactly one growth step happens. The table links
    // the caller's nodes directly, so the vector is sized up front and must not move.
    std::vector<IntrusiveHashNode> nodes(8193);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The cast keeps the low 32 bits of the product. Since the multiplier is odd, different
        // indices give different hashes.
        nodes[i].hash = static_cast<uint32_t>(i * 2654435761u);
        table.insert(&nodes[i]);
    }
    // Doubling the buckets takes one more bit of the hash, so the shift drops from 20 to 19 and
    // the limit doubles too.
    EXPECT_EQ(table.bucketCount, 8192u);
    EXPECT_EQ(table.shift, 19u);
    EXPECT_EQ(table.growLimit, 16384u);
    size_t taken = 0;
    for (uint32_t b = 0; b < table.bucketCount; ++b)
        for (IntrusiveHashNode* n = table.takeBucket(b); n != nullptr; n = n->next) {
            // After growth each node must sit in the bucket that its hash selects under the new
            // shift, not the old one.
            EXPECT_EQ(table.bucketOf(n->hash), b);
            ++taken;
        }
    EXPECT_EQ(taken, nodes.size());
    // Taking a bucket also lowers the count, so it reaches zero once all have been emptied.
    EXPECT_EQ(table.count, 0u);
}

} // namespace
