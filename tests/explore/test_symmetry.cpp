// Scalar-set symmetry reduction on compiled models: the canonical representative of a state, and the
// successors that leave for a zone of several parts.
#include <gtest/gtest.h>

#include "explore/symmetry_filter.h"
#include "runtime/variables.h"
#include "tests/explore/compiled.h"

namespace {

// Ties a symmetry filter to one compiled model and lets the tests read and write a state by
// variable and clock names. The model is held by reference and must outlive this object. The
// filter needs both the scalar set information and the system before init.
struct Symmetry {
    explicit Symmetry(const xt::Compiled& model) : model(model) {
        filter.notify(pipeline::key::SCALARSET_INFO, &model.compiler->getScalarsetInfo());
        filter.notify(pipeline::key::SYSTEM, model.sys.get());
        filter.init();
    }
    Variable& variable(const std::string& name) const { return *model.sys->findVariable(name); }
    int32_t get(SymbolicState* s, const std::string& name) const {
        SymbolicEvalContext ctx(s);
        return variable(name).getValue(ctx, nullptr);
    }
    void set(SymbolicState* s, const std::string& name, int32_t value) const {
        SymbolicEvalContext ctx(s);
        variable(name).setValue(ctx, value, nullptr);
    }
    // The position in the system's clock list serves as the clock's index in the zone. An unknown
    // name throws, so a misspelt clock cannot silently stand for another one.
    uint32_t clock(const std::string& name) const {
        for (uint32_t k = 0; k < model.sys->clocks.size(); ++k)
            if (model.sys->clocks[k]->name == name) return k;
        throw std::runtime_error("no clock " + name);
    }
    // The initial state with the given clocks set to values (the others 0).
    SymbolicState* state(const std::vector<std::pair<std::string, int32_t>>& clocks) const {
        SymbolicState* s = model.initial(false);
        for (const auto& [name, value] : clocks) s->zone.assignClockValue(clock(name), value);
        return s;
    }
    std::string value(SymbolicState* s, const std::string& clockName) const {
        return xt::range(s->zone, clock(clockName));
    }
    const xt::Compiled& model;
    SymmetryFilter filter;
};

TEST(Symmetry, TwoProcessesExchangeEverythingOfTheirs) {
    xt::Compiled model("typedef scalar[2] pid_t; pid_t owner; int[0,9] a[pid_t];\n"
                       "process P(const pid_t pid) { clock x; int[0,9] v; state L0, L1, L2, L3; init L0; }\n"
                       "system P;");
    Symmetry s(model);
    StateGuard state(s.state({{"P(0).x", 2}, {"P(1).x", 5}}));
    SymbolicState* st = state.get();
    st->setLocation(0, model.location("P(0)", "L3"));
    st->setLocation(1, model.location("P(1)", "L1"));
    s.set(st, "a[0]", 5);
    s.set(st, "a[1]", 6);
    s.set(st, "P(0).v", 7);
    s.set(st, "P(1).v", 8);
    s.set(st, "owner", 0);
    // The clocks, a and v already stand in ascending order, so it is the locations, L3 against L1,
    // that ask for the exchange. One renaming is then applied to everything: P(0) takes L1, v = 8
    // and x = 5 from P(1), and a[0] takes 6. owner holds a pid as its value, so 0 turns into 1.
    // Leaving out any of these would give a different state instead of a renamed one.
    s.filter.canonize(st);
    EXPECT_EQ(st->getLocation(0), model.location("P(0)", "L1"));
    EXPECT_EQ(st->getLocation(1), model.location("P(1)", "L3"));
    EXPECT_EQ(s.get(st, "a[0]"), 6);
    EXPECT_EQ(s.get(st, "a[1]"), 5);
    EXPECT_EQ(s.get(st, "P(0).v"), 8);
    EXPECT_EQ(s.get(st, "P(1).v"), 7);
    EXPECT_EQ(s.get(st, "owner"), 1);
    EXPECT_EQ(s.value(st, "P(0).x"), "[5,5]");
    EXPECT_EQ(s.value(st, "P(1).x"), "[2,2]");
    // The canonical state is canonical: canonising again changes nothing.
    s.filter.canonize(st);
    EXPECT_EQ(st->getLocation(0), model.location("P(0)", "L1"));
    EXPECT_EQ(s.get(st, "owner"), 1);
}

// No process or array is indexed by S, so nothing tells its three values apart. The states with d
// = 0, 1 and 2 are one state up to renaming and must all end at d = 0.
TEST(Symmetry, ALoneDataVariableNamesTheFirstValue) {
    xt::Compiled model("typedef scalar[3] S; S d; process P() { state A; init A; }\nsystem P;");
    Symmetry s(model);
    for (int32_t v = 0; v < 3; ++v) {
        StateGuard state(model.initial(false));
        s.set(state.get(), "d", v);
        s.filter.canonize(state.get());
        EXPECT_EQ(s.get(state.get(), "d"), 0) << v;
    }
}

TEST(Symmetry, ClocksOrderTheValues) {
    xt::Compiled model("typedef scalar[2] pid_t;\n"
                       "process P(const pid_t pid) { clock x, y; state A; init A; }\nsystem P;");
    Symmetry s(model);
    struct Case {
        const char* name;
        int32_t x0, x1, y0, y1;
        bool exchanged;
    };
    // The process with the smaller x goes first, and where both x are equal the smaller y decides.
    // Process locations are the same in every case, so only the clocks can order the two.
    const Case cases[] = {
        {"x0 - x1 <= -1: 0 stays first", 1, 2, 0, 0, false},
        {"x1 - x0 <= -1: 1 goes first", 2, 1, 0, 0, true},
        {"x0 = x1: y decides", 1, 1, 3, 2, true},
        {"x0 = x1, y0 < y1", 1, 1, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateGuard state(s.state({{"P(0).x", c.x0}, {"P(1).x", c.x1}, {"P(0).y", c.y0}, {"P(1).y", c.y1}}));
        s.filter.canonize(state.get());
        // x and y are taken from the same process, as an exchange moves all its clocks together.
        // For 1, 1, 3, 2 the first process must show x = 1 and y = 2.
        const int32_t first = c.exchanged ? c.x1 : c.x0;
        const int32_t firstY = c.exchanged ? c.y1 : c.y0;
        EXPECT_EQ(s.value(state.get(), "P(0).x"),
                  "[" + std::to_string(first) + "," + std::to_string(first) + "]");
        EXPECT_EQ(s.value(state.get(), "P(0).y"),
                  "[" + std::to_string(firstY) + "," + std::to_string(firstY) + "]");
    }
}

// A zone of three parts leaves as four successors: a fresh state for each part in order, then the
// incoming state with the first part; each canonised on its own.
TEST(Symmetry, EveryZoneGoesOnAlone) {
    xt::Compiled model("typedef scalar[2] S; S d; clock z; process P() { state A; init A; }\nsystem P;");
    Symmetry s(model);
    SymbolicState* incoming = model.initial();
    s.set(incoming, "d", 1);
    const uint32_t z = s.clock("z");
    dbm::fed_t parts(incoming->zone.getDimension());
    // Builds z in [0,1], [3,4] and [6,7]: for lo = 3 the bounds are 0 - z <= -3 and z - 0 <= 4.
    // The gaps keep the parts disjoint, so none covers another and the zone really has three.
    for (int32_t lo : {0, 3, 6}) {
        dbm::fed_t part = incoming->zone;
        part.constrainDiff(0, z, dbm::boundLE(-lo));
        part.constrainDiff(z, 0, dbm::boundLE(lo + 1));
        parts.appendMoving(part);
    }
    incoming->zone = parts;
    ASSERT_EQ(incoming->zone.size(), 3u);
    // The order of the parts inside the zone is read off rather than assumed, and it is read
    // before put, which takes the incoming state over.
    std::vector<std::string> order;
    for (const dbm::fedlink_t* l = incoming->zone.first(); l != nullptr; l = l->next)
        order.push_back(xt::range(dbm::fed_t(l->dbm), z));

    struct Sink : pipeline::Sink<Successor> {
        bool put(Successor* item) override {
            // Takes over the state and releases it when put returns, so the whole line, with the
            // comparison against incoming, has to be built before that.
            StateGuard state(item->state);
            lines.push_back(std::to_string(item->state->zone.size()) + " " +
                            xt::range(item->state->zone, clock) +
                            (item->state == incoming ? " incoming" : "") +
                            " d=" + std::to_string(item->state->integers[0]));
            // at() throws on a fifth successor, so one too many cannot go by with an invented
            // answer.
            return answers.at(lines.size() - 1);
        }
        uint32_t clock = 0;
        SymbolicState* incoming = nullptr;
        std::vector<bool> answers;
        std::vector<std::string> lines;
    } sink;
    sink.clock = z;
    sink.incoming = incoming;
    // The only true stands neither first nor last. A filter that returned just its first or its
    // last answer would therefore give false.
    sink.answers = {false, true, false, false};
    s.filter.connect(&sink);
    Successor item{incoming, emptyTransition(), nullptr};
    EXPECT_TRUE(s.filter.put(&item)) << "the answers are or-ed";
    // Part 0 appears twice, once in a fresh state and once in the incoming one. Each line has a
    // single part and d = 0, although d was set to 1, so each successor was canonised.
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"1 " + order[0] + " d=0", "1 " + order[1] + " d=0",
                                        "1 " + order[2] + " d=0", "1 " + order[0] + " incoming d=0"}));
}

} // namespace
