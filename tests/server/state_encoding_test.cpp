// JSON forms of states, steps and transitions over small hand-built runtime systems.
#include "server/state_encoding.h"

#include "common/exceptions.h"
#include "runtime/symbolic_state.h"
#include "server/clock_bounds.h"
#include "server/engine_session.h"
#include "server/protocol_handler.h"
#include "tests/runtime/hand_built_networks.h"
#include "zones/fed.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>

namespace {

using dbm::boundLE;
using dbm::boundLT;

// The number format of the engine's output stream.
void engineFormat(std::ios& stream) {
    // The expected texts below depend on this format: the number 2 is written as
    // 2.000000000000000000e+00.
    stream.setf(std::ios::scientific, std::ios::floatfield);
    stream.precision(18);
}

// A system with clocks x (index 2) and y (index 3), integers a and "#hidden", double d, and process P
// with locations A, B (committed) and C; edges A->B (edge 0) and A->C (edge 1, select value 4 and 7).
struct Network {
    // The order of the calls fixes the indices used throughout the tests: x and y take 2 and 3,
    // the processes and locations count from 0, and the integers a and #hidden are listed in that
    // order in the vars of the JSON forms.
    Network() {
        rtest::addClocks(system, {"x", "y"});
        a = system.addStateVariable("a", -10, 10, 1, false);
        hidden = system.addStateVariable("#hidden", 0, 10, 0, false);
        d = system.addFPVariable("d", 0.5, false);
        process = rtest::addProcess(system, "P", {"A", "B", "C"});
        process->locations[1]->committed = true;
        auto toB = rtest::addEdge(*process, 0, 1);
        // Each binding is a number and its select values, which the transition JSON shows as "eid"
        // and "sel_vals".
        toB->selectBindings.push_front({0, {}});
        auto toC = rtest::addEdge(*process, 0, 2);
        // Since push_front reverses the order of insertion, the edge ends up holding binding 2
        // with value 4 ahead of binding 1 with value 7. StepForm relies on that order.
        toC->selectBindings.push_front({1, {7}});
        toC->selectBindings.push_front({2, {4}});
        toB->process->index = 0;
    }
    // Gives a location an invariant whose evaluation hands the constraints to the context's
    // tighten and yields 1 or 0 from its answer. A context can thus collect the bounds while the
    // invariant is being evaluated. The constraints are captured by value, so the caller's list
    // need not outlive the call.
    void invariant(int location, std::vector<dbm::diffconstraint_t> constraints) {
        ExpressionPtr conjunction = std::make_shared<rtest::Action>([constraints](EvaluationContext& ctx) {
            return ctx.tighten(constraints.data(), constraints.size()) ? 1 : 0;
        });
        process->locations[static_cast<size_t>(location)]->setInvariant(conjunction, ZOLT::expression_t());
    }
    // Builds a state with P in location A and the given clock values. It is made on a pointer to
    // this network's system, so the network has to outlive it.
    std::unique_ptr<ConcreteState> concrete(double x, double y) {
        auto state = std::make_unique<ConcreteState>(&system);
        state->setLocation(0, process->locations[0]);
        state->values[2] = x;
        state->values[3] = y;
        return state;
    }

    System system;
    VariablePtr a, hidden, d;
    ProcessPtr process;
};

// Returns the text of one object whose members come from the callback. The braces are added here,
// so a callback writes members only. An exception from the callback passes through and no text is
// returned.
std::string written(const std::function<void(json_writer&)>& write) {
    std::ostringstream out;
    engineFormat(out);
    json_writer writer(out);
    writer.begin_object();
    write(writer);
    writer.end_object();
    return out.str();
}

// Cuts the text from "lim" to its end, which works because lim is the last member. The expected
// strings therefore end in two braces, one for lim and one for the whole object. Without a lim
// member, substr would throw.
std::string limOf(const ConcreteState& state) {
    const std::string text = written([&](json_writer& w) { protocol::writeConcreteState(state, w); });
    return text.substr(text.find("\"lim\""));
}

TEST(ConcreteStateForm, DelayLimit) {
    // The text of DBL_MAX is taken from the writer itself so that the test does not spell out its
    // digits. The opening brace is dropped here and the closing one where the cases use it.
    const std::string largest = written([](json_writer& w) { w.write_number(DBL_MAX); }).substr(1);
    struct Case {
        const char* name;
        std::vector<dbm::diffconstraint_t> invariant;
        int location;
        std::string lim;
    };
    // The state has x = 3 and y = 2. The bound x <= 5 leaves 5 - 3 = 2 and y < 4 leaves 4 - 2 = 2,
    // and on such a tie the strict bound decides. The constraint {0, 2, -1} means x >= 1, which
    // limits no delay, so the maximum stays at the largest double. A committed location allows 0
    // even though its invariant would allow 2.
    const Case cases[] = {
        {"x <= 5 at x = 3",
         {{2, 0, boundLE(5)}},
         0,
         "\"lim\":{\"max\":2.000000000000000000e+00,\"strict\":false}}"},
        {"x < 5 at x = 3",
         {{2, 0, boundLT(5)}},
         0,
         "\"lim\":{\"max\":2.000000000000000000e+00,\"strict\":true}}"},
        {"equal candidates, one strict",
         {{2, 0, boundLE(5)}, {3, 0, boundLT(4)}},
         0,
         "\"lim\":{\"max\":2.000000000000000000e+00,\"strict\":true}}"},
        {"no upper bound",
         {{0, 2, boundLE(-1)}},
         0,
         "\"lim\":{\"max\":" + largest.substr(0, largest.size() - 1) + ",\"strict\":true}}"},
        {"no invariant",
         {},
         0,
         "\"lim\":{\"max\":" + largest.substr(0, largest.size() - 1) + ",\"strict\":true}}"},
        {"committed location",
         {{2, 0, boundLE(5)}},
         1,
         "\"lim\":{\"max\":0.000000000000000000e+00,\"strict\":false}}"},
    };
    for (const Case& c : cases) {
        Network net;
        // An empty list installs nothing, so that case covers a location that has no invariant at
        // all, not one with an empty conjunction.
        if (!c.invariant.empty()) net.invariant(c.location, c.invariant);
        auto state = net.concrete(3, 2);
        // Replaces location A set by concrete; the committed case needs B, which also carries that
        // case's invariant.
        state->setLocation(0, net.process->locations[static_cast<size_t>(c.location)]);
        EXPECT_EQ(limOf(*state), c.lim) << c.name;
    }
}

TEST(ConcreteStateForm, FalseInvariantIsAnErrorOfTheWriter) {
    Network net;
    // The bound is strict, so x = 5 already violates x < 5 before any delay.
    net.invariant(0, {{2, 0, boundLT(5)}});
    auto state = net.concrete(5, 0);
    try {
        written([&](json_writer& w) { protocol::writeConcreteState(*state, w); });
        FAIL();
    } catch (const std::logic_error& e) {
        // The message ends after the colon: invariant() stores an empty expression_t beside the
        // evaluated one.
        EXPECT_STREQ(
            e.what(),
            "The invariant of the concrete state being serialized was not satisfied. Failed invariant: ");
    }
}

// A difference that a delay left a rounding past its bound (y = 2.2, x = 1.2 after 1 at rates 2 and 1 from
// 0.2) holds for the interactive simulator, which took that step: its state is written. Further past than
// the drift of a chain of its delays (128 units in the last place of each value), or where tests keep their
// plain rounding, it is not.
TEST(ConcreteStateForm, DifferencesAreJudgedAsTheStatesOwnTests) {
    struct Case {
        double y;
        bool exact;
        bool written;
    };
    // The invariant is y - x <= 1 with x = 1.2. In doubles 2.2 - 1.2 gives 1 + 2^-52, one rounding
    // too much, which only the exact tests accept. The drift of 128 units in the last place of 2.2
    // is about 6e-14, so 1e-12 is too far even for them. With y = 2.1 the difference is about 0.9
    // and needs no tolerance.
    const Case cases[] = {{2.2, true, true}, {2.2 + 1e-12, true, false}, {2.2, false, false}, {2.1, false, true}};
    for (const Case& c : cases) {
        Network net;
        net.invariant(0, {{3, 2, boundLE(1)}});
        auto state = net.concrete(1.2, c.y);
        state->exactTests = c.exact;
        bool ok = true;
        try {
            // The text is dropped, since only whether the writer throws matters here.
            written([&](json_writer& w) { protocol::writeConcreteState(*state, w); });
        } catch (const std::logic_error&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.written) << c.y << (c.exact ? " exact" : "");
    }
}

TEST(ClockBounds, CollectorInterval) {
    Network net;
    auto state = net.concrete(1, 0);
    protocol::InvCollectorCtx ctx(state.get());
    // At x = 1 the constraints x >= 4 and x <= 4 become delays of at least 3 and at most 3. The
    // closed interval [3, 3] still holds one delay, so tighten answers true.
    const dbm::diffconstraint_t bounds[] = {{0, 2, boundLE(-4)}, {2, 0, boundLE(4)}};
    EXPECT_TRUE(ctx.tighten(bounds, 2));
    EXPECT_EQ(ctx.lower, 3);
    EXPECT_EQ(ctx.upper, 3);
    EXPECT_FALSE(ctx.lowerStrict);
    EXPECT_FALSE(ctx.upperStrict);
    // The collector keeps what it has gathered, so x > 4 only makes the lower end of [3, 3]
    // strict.
    const dbm::diffconstraint_t strictLower[] = {{0, 2, boundLT(-4)}};
    EXPECT_FALSE(ctx.tighten(strictLower, 1)); // now (3, 3]: empty
    // A new collector is needed because the first one is already narrowed to an empty interval.
    protocol::InvCollectorCtx doubles(state.get());
    // The bound x < 2.5 at x = 1 leaves a delay below 2.5 - 1 = 1.5.
    EXPECT_TRUE(doubles.tightenDouble(2, 0, 2.5, true, nullptr));
    EXPECT_EQ(doubles.upper, 1.5);
    EXPECT_TRUE(
        doubles.tightenDouble(2, 0, 1.0, false, nullptr)); // x <= 1 at x = 1: no delay left, but holds
    EXPECT_EQ(doubles.upper, 0);
    EXPECT_FALSE(doubles.tightenDouble(2, 0, 1.0, true, nullptr)); // x < 1 at x = 1: violated now
}

TEST(ClockBounds, ZoneConstraintRangeOrder) {
    // Dimension 3 means the reference clock 0 and the clocks 1 and 2. The constraints below are x1
    // <= 5 and x2 >= 3.
    dbm::fed_t zone(3);
    zone.assignUniverse();
    zone.constrainDiff(1, 0, boundLE(5));
    zone.constrainDiff(0, 2, boundLE(-3));
    // A reference into the zone, used by both ranges below, so the zone must not be changed from
    // here on.
    const dbm::dbmref_t& first = zone.first()->dbm;
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> minimal;
    // With true the range yields just the constraints of the minimal graph; with false, further
    // down, it yields the entire matrix.
    protocol::ZoneConstraintRange graph(first, true);
    for (auto it = graph.begin(); !(it == graph.end()); ++it) minimal.push_back(*it);
    // x1 >= 0 stays in the graph: nothing else implies it. Row-major order, bounds as 2c (<=) or 2c + 1 (<).
    EXPECT_EQ(minimal,
              (std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{{0, 1, 0}, {0, 2, -6}, {1, 0, 10}}));
    size_t all = 0;
    protocol::ZoneConstraintRange range(first, false);
    for (auto it = range.begin(); !(it == range.end()); ++it) ++all;
    // 3 rows of 3 entries, the diagonal included.
    EXPECT_EQ(all, 9u);
}

// Reads the members of an object given as text (without its braces) into `read`.
void readFrom(const std::string& members, const std::function<void(json_reader&)>& read) {
    std::istringstream in(members + "}");
    json_reader reader(in);
    // No opening brace is in the text, so the reader is told by hand that the next member is the
    // first one and has no comma before it.
    reader.first = true;
    read(reader);
    // Checks that the callback read every member: anything left over would stand here instead of
    // the brace.
    reader.expect_char('}');
}

TEST(ConcreteStateForm, RoundTrip) {
    Network net;
    auto state = net.concrete(1.25, 0.5);
    state->setLocation(0, net.process->locations[2]);
    // Variables are written through an evaluation context over the state, while clocks are set
    // directly in its values.
    ConcreteEvalContext ctx(state.get());
    net.a->setValue(ctx, -3, nullptr);
    net.hidden->setValue(ctx, 9, nullptr);
    net.d->setDoubleValue(ctx, 2.5, nullptr);
    std::string text = written([&](json_writer& w) { protocol::writeConcreteState(*state, w); });
    // The value 9 of #hidden must not appear: vars holds a alone. The pattern stops after 2.5
    // because the format adds more digits.
    EXPECT_NE(text.find("\"locs\":[2],\"vars\":[-3],\"fpvars\":[2.5"), std::string::npos) << text;
    // The written clocks include the reference clock; the reader takes the plain and hybrid clocks only.
    ConcreteState back(&net.system);
    // Strips both outer braces, since readFrom expects members only and appends a closing brace of
    // its own.
    readFrom(text.substr(1, text.size() - 2), [&](json_reader& r) { protocol::readConcreteState(r, back); });
    EXPECT_EQ(back.getLocation(0), net.process->locations[2]);
    ConcreteEvalContext backCtx(&back);
    EXPECT_EQ(net.a->getValue(backCtx, nullptr), -3);
    EXPECT_EQ(net.hidden->getValue(backCtx, nullptr), 0); // '#' variables are not on the wire
    EXPECT_EQ(net.d->getDoubleValue(backCtx, nullptr), 2.5);
    EXPECT_EQ(back.values[2], 1.25);
    EXPECT_EQ(back.values[3], 0.5);
}

TEST(ConcreteStateForm, ReaderRefusals) {
    // Appended to every case but the last, so that each refusal has only the cause its name gives.
    const std::string lim = ",\"lim\":{\"max\":0,\"strict\":false}";
    struct Case {
        const char* name;
        std::string members;
        std::string message;
        bool countError; // answered with the error reply; the engine goes on serving
    };
    // A fitting state has one location, one integer, one double and four clocks, because #hidden
    // is not counted. P has locations 0 to 2, so 3 is the first one past the end, and a ranges
    // from -10 to 10, so 99 lies outside. A wrong count and a wrong value are refused by different
    // exception types.
    const Case cases[] = {
        {"locations", "\"locs\":[0,0],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + lim,
         "Wrong number of process locations", true},
        {"variables", "\"locs\":[0],\"vars\":[1,2],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + lim,
         "Wrong number of state variable values", true},
        {"doubles", "\"locs\":[0],\"vars\":[1],\"fpvars\":[],\"clocks\":[0,0,0,0]" + lim,
         "Wrong number of fp variable values", true},
        {"clocks", "\"locs\":[0],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0]" + lim,
         "Wrong number of clock values", true},
        {"location past the process's", "\"locs\":[3],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + lim,
         "$State_inconsistent_with_current_system", false},
        {"free-slot marker", "\"locs\":[4294967295],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + lim,
         "$State_inconsistent_with_current_system", false},
        {"value out of range", "\"locs\":[0],\"vars\":[99],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + lim,
         "$State_inconsistent_with_current_system", false},
        {"missing lim", "\"locs\":[0],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0,0]", "", false},
    };
    for (const Case& c : cases) {
        Network net;
        // A new state has no location yet, which is how the check for an unchanged state below can
        // expect null.
        ConcreteState state(&net.system);
        try {
            readFrom(c.members, [&](json_reader& r) { protocol::readConcreteState(r, state); });
            ADD_FAILURE() << c.name;
        } catch (const FatalError& e) {
            ADD_FAILURE() << c.name << ": a state that does not fit ends the engine: " << e.what();
        } catch (const LogicError& e) {
            EXPECT_TRUE(c.countError) << c.name;
            EXPECT_EQ(e.what(), c.message) << c.name;
        } catch (const protocol::ProtocolError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
            // The case with 99 is left out of this check because its location list is valid by
            // itself; whether the location was already stored is not asserted.
            if (c.members.find("\"vars\":[99]") == std::string::npos) {
                EXPECT_EQ(state.getLocation(0), nullptr) << c.name << ": the state changed";
            }
        } catch (const json_reader::ParseError&) {
            // An empty message marks the case that is expected to fail as a parse error.
            EXPECT_EQ(c.message, "") << c.name;
        }
    }
}

TEST(SymbolicStateForm, Reading) {
    struct Case {
        const char* name;
        std::string members;
        std::string zone; // the zone's text after reading; empty: not checked
        bool empty = false;
    };
    // The raw bound 10 is x <= 5, and -12 from the reference clock to x is x >= 6. Together they
    // leave no valuation, which the reader answers with an empty zone rather than an exception.
    const Case cases[] = {
        {"no constraints: the universe", "\"locs\":[1],\"dbm\":[],\"vars\":[]", ""},
        {"10 is <= 5", "\"locs\":[],\"dbm\":[{\"i\":2,\"j\":0,\"b\":10}],\"vars\":[]", ""},
        {"contradiction: empty zone, no error",
         "\"locs\":[],\"dbm\":[{\"i\":2,\"j\":0,\"b\":10},{\"i\":0,\"j\":2,\"b\":-12}],\"vars\":[]", "",
         true},
    };
    for (const Case& c : cases) {
        Network net;
        PooledState state(net.system.initialSymbolicState());
        readFrom(c.members, [&](json_reader& r) { protocol::readSymbolicState(r, *state); });
        EXPECT_EQ(state->zone.isEmpty(), c.empty) << c.name;
    }

    // "b" 10, 11 and -5: x <= 5, x < 5 and x > 3.
    Network net;
    PooledState state(net.system.initialSymbolicState());
    readFrom("\"locs\":[],\"dbm\":[{\"i\":2,\"j\":0,\"b\":11},{\"i\":0,\"j\":2,\"b\":-5}],\"vars\":[]",
             [&](json_reader& r) { protocol::readSymbolicState(r, *state); });
    // The matrix is stored by rows of 4 entries, one for each of the 4 clocks, so the bound on i -
    // j is at i * 4 + j. The pointer refers to the zone of this state and is valid only while that
    // zone is unchanged.
    const dbm::rawbound_t* m = state->zone.first()->dbm.matrix();
    EXPECT_EQ(m[2 * 4 + 0], boundLT(5));
    // An odd word is strict: -5 is 2 * (-3) + 1, so the reference clock minus x is below -3, which
    // is x > 3.
    EXPECT_EQ(m[0 * 4 + 2], boundLT(-3));
    PooledState other(net.system.initialSymbolicState());
    readFrom("\"locs\":[],\"dbm\":[{\"i\":2,\"j\":0,\"b\":10}],\"vars\":[]",
             [&](json_reader& r) { protocol::readSymbolicState(r, *other); });
    EXPECT_EQ(other->zone.first()->dbm.matrix()[2 * 4 + 0], boundLE(5));
}

TEST(SymbolicStateForm, ShortListsKeepTheBaseAndLongOnesAreRefused) {
    Network net;
    // The meta variable is a third integer after a and #hidden, so up to three values are
    // accepted. It has to be added before the first state is made.
    net.system.addStateMetaVariable("m", 0, 100, 0);
    PooledState state(net.system.initialSymbolicState());
    // An empty location list and a list of one value are both allowed. What they do not name keeps
    // the value of the initial state: P stays in A and #hidden stays 0.
    readFrom("\"locs\":[],\"dbm\":[],\"vars\":[5]",
             [&](json_reader& r) { protocol::readSymbolicState(r, *state); });
    SymbolicEvalContext ctx(state.get());
    EXPECT_EQ(state->getLocation(0), net.process->locations[0]);
    EXPECT_EQ(net.a->getValue(ctx, nullptr), 5);
    EXPECT_EQ(net.hidden->getValue(ctx, nullptr), 0);

    // Each entry breaks one rule. Location 3 and clock 4 are the first indices out of range, the
    // latter tried both as i and as j, and four values are one more than the system has integers.
    const char* refused[] = {
        "\"locs\":[0,0],\"dbm\":[],\"vars\":[]",
        "\"locs\":[3],\"dbm\":[],\"vars\":[]",
        "\"locs\":[-1],\"dbm\":[],\"vars\":[]",
        "\"locs\":[],\"dbm\":[{\"i\":4,\"j\":0,\"b\":1}],\"vars\":[]",
        "\"locs\":[],\"dbm\":[{\"i\":0,\"j\":4,\"b\":1}],\"vars\":[]",
        "\"locs\":[],\"dbm\":[],\"vars\":[1,0,0,0]", // a, #hidden, m, and one more
        // Bounds whose sums along the zone's paths would leave 32 bits.
        "\"locs\":[],\"dbm\":[{\"i\":1,\"j\":0,\"b\":-2147483647}],\"vars\":[]",
        ("\"locs\":[],\"dbm\":[{\"i\":0,\"j\":1,\"b\":-1073741824},{\"i\":1,\"j\":2,\"b\":-1073741824}],"
         "\"vars\":[]"),
    };
    // Every refusal starts from its own initial state, so one failed read cannot affect the next.
    for (const char* members : refused) {
        PooledState target(net.system.initialSymbolicState());
        try {
            readFrom(members, [&](json_reader& r) { protocol::readSymbolicState(r, *target); });
            ADD_FAILURE() << members;
        } catch (const protocol::ProtocolError& e) {
            EXPECT_STREQ(e.what(), "$State_inconsistent_with_current_system");
        }
    }
    // Only the state made at the top is left: the targets were given back even though reading into
    // them threw.
    EXPECT_EQ(net.system.outstandingStates, 1);
    // The largest raw word is the bound "no bound": nothing changes.
    readFrom("\"locs\":[],\"dbm\":[{\"i\":2,\"j\":0,\"b\":2147483647}],\"vars\":[]",
             [&](json_reader& r) { protocol::readSymbolicState(r, *state); });
    EXPECT_FALSE(state->zone.isEmpty());
}

TEST(SymbolicStateForm, RoundTripWritesTheMinimalGraph) {
    Network net;
    PooledState state(net.system.initialSymbolicState());
    // Unlike the concrete form, the symbolic one carries #hidden as well: 7 is a and 3 is #hidden.
    // The zone is 3 < x <= 5.
    const std::string members =
        "\"locs\":[2],\"dbm\":[{\"i\":0,\"j\":2,\"b\":-5},{\"i\":2,\"j\":0,\"b\":10}],"
        "\"vars\":[7,3]";
    readFrom(members, [&](json_reader& r) { protocol::readSymbolicState(r, *state); });
    const std::string text = written([&](json_writer& w) { protocol::writeSymbolicState(*state, w); });
    // The initial zone fixes the clocks at 0; the universe reread above frees them.
    EXPECT_NE(text.find("\"locs\":[2]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"vars\":[7,3]"), std::string::npos) << text;
    PooledState back(net.system.initialSymbolicState());
    // The minimal graph has to be enough to rebuild the full matrix, which the comparison below
    // checks entry by entry.
    readFrom(text.substr(1, text.size() - 2), [&](json_reader& r) { protocol::readSymbolicState(r, *back); });
    EXPECT_TRUE(back->zone.first()->dbm.equalsMatrix(state->zone.first()->dbm.matrix())) << text;
}

TEST(StepForm, EdgesAndTransitions) {
    Network net;
    const std::string state = "\"state\":{\"locs\":[0],\"vars\":[1],\"fpvars\":[0],\"clocks\":[0,0,0,0],"
                              "\"lim\":{\"max\":0,\"strict\":false}}";
    // Reads a step whose edges vary while its other members stay fixed. The state is allocated
    // beforehand, as the reader fills an existing one built on this system.
    const auto read = [&](const std::string& edges) {
        protocol::Step step;
        step.state = std::make_unique<ConcreteState>(&net.system);
        readFrom(state + ",\"delay\":0,\"edges\":" + edges + ",\"interval\":5",
                 [&](json_reader& r) { protocol::readStep(r, step); });
        return step;
    };
    protocol::Step none = read("[]");
    EXPECT_EQ(none.transition, protocol::emptyTransition());
    EXPECT_EQ(none.interval, 5);
    // The parts name edge 1 then 2; the edge holds them as 2 then 1.
    protocol::Step swapped =
        read(R"([{"parts":[{"procnum":0,"eid":1,"sel_vals":[7]},{"procnum":0,"eid":2,"sel_vals":[4]}]}])");
    // Compared with null first, because a transition that matched no edge has nothing in this
    // place.
    ASSERT_NE(swapped.transition[0], nullptr);
    EXPECT_EQ(swapped.transition[0], net.process->edges[1].get());
    // The writer follows the order stored in the edge, not the order in which the parts were
    // received, so 2 now comes before 1.
    EXPECT_EQ(
        written([&](json_writer& w) { w.write_transitions("edges", swapped.transition); }),
        R"({"edges":[{"parts":[{"procnum":0,"eid":2,"sel_vals":[4]},{"procnum":0,"eid":1,"sel_vals":[7]}]}]})");
    // The three refusals are an edge without parts, a part number that no edge of P has, and a
    // process that does not exist.
    for (const char* invalid : {R"([{"parts":[]}])", R"([{"parts":[{"procnum":0,"eid":5,"sel_vals":[]}]}])",
                                R"([{"parts":[{"procnum":9,"eid":0,"sel_vals":[]}]}])"}) {
        try {
            read(invalid);
            ADD_FAILURE() << invalid;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received") << invalid;
        }
    }
}

} // namespace
