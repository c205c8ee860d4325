// JSON forms of query results, traces, successor records and the loaded system.
#include "server/result_encoding.h"

#include "model/document.h"
#include "runtime/symbolic_state.h"
#include "server/state_encoding.h"
#include "simulate/concrete_successors.h"
#include "tests/runtime/hand_built_networks.h"
#include "zones/fed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A system with one clock x (index 2) and a process P with locations A and B.
struct Network {
    // Location A has number 0 and B number 1. The variable v ranges over 0 to 9 and starts at 4,
    // which is the "vars":[4] of the expected states.
    Network() {
        rtest::addClocks(system, {"x"});
        system.addStateVariable("v", 0, 9, 4, false);
        process = rtest::addProcess(system, "P", {"A", "B"});
        edge = rtest::addEdge(*process, 0, 1);
        // The 3 turns up as the edge's eid in the successor list, and the empty list beside it as
        // sel_vals.
        edge->selectBindings.push_front({3, {}});
    }
    // The initial state with zone x in [lo, hi].
    PooledState state(int32_t lo, int32_t hi) {
        // The initial zone is widened to the universe first, because constraining can only narrow
        // a zone. Clock 1 gets no bound here, so the expected dbm has no upper bound for it.
        PooledState s(system.initialSymbolicState());
        s->zone.assignUniverse();
        s->zone.constrainDiff(2, 0, dbm::boundLE(hi));
        // A lower bound is written as an upper bound on the negated clock: x >= 2 becomes 0 - x <=
        // -2.
        s->zone.constrainDiff(0, 2, dbm::boundLE(-lo));
        return s;
    }
    // A state whose zone is the union of x in [0, 1] and x in [5, 6].
    PooledState twoZones() {
        // The gap between 1 and 5 keeps the union from being a single zone. The second state only
        // carries its zone here, which is moved into the first.
        PooledState s = state(0, 1);
        PooledState other = state(5, 6);
        s->zone.appendMoving(other->zone);
        return s;
    }
    Transition transition() {
        // The null pointer marks the end of the edges.
        Edge* const tuple[] = {edge.get(), nullptr};
        return internTransition(tuple);
    }

    // Declared before process and edge, and therefore destroyed after them.
    System system;
    ProcessPtr process;
    EdgePtr edge;
};

// The writers under test put out fields only, so they need an object opened around them to give
// complete JSON.
std::string inObject(const std::function<void(json_writer&)>& write) {
    std::ostringstream out;
    json_writer writer(out);
    writer.begin_object();
    write(writer);
    writer.end_object();
    return out.str();
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ResultForm, Alternatives) {
    Network net;
    // Only the status is set, so the expected text also fixes the defaults: cyclelen -1 and a null
    // trace.
    SymbolicResult none;
    none.status = 5;
    EXPECT_EQ(inObject([&](json_writer& w) { write_result(w, none); }),
              R"({"status":"I","message":"","result":"","stat":false,"cyclelen":-1,"trace":null})");

    SymbolicResult oneNode;
    oneNode.status = 0;
    oneNode.cyclelen = 0;
    // release() hands the state over to the path node as a raw pointer. In the expected dbm, the
    // entries (2,0) and (0,2) with bound 0 together say x = 0.
    oneNode.trace = std::make_shared<Path>(nullptr, protocol::emptyTransition(), net.state(0, 0).release());
    EXPECT_EQ(
        inObject([&](json_writer& w) { write_result(w, oneNode); }),
        R"({"status":"T","message":"","result":"","stat":false,"cyclelen":0,"trace":[{"trans":[],"state":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[4]}}]})");

    QueryResult errorResult{std::in_place_type<ErrorResult>};
    // A reference into the variant, so the changes made through it show in the later writes of
    // errorResult.
    ErrorResult& error = std::get<ErrorResult>(errorResult);
    error.diagnostic = protocol::Diagnostic::fromMessage("$Bad");
    EXPECT_EQ(
        inObject([&](json_writer& w) { write_result(w, errorResult); }),
        R"({"status":"E","error":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":"$Bad","ctx":""},"stat":false,"trace":null})");
    // With a concrete trace attached, the same error is written with stat true and the trace as an
    // object instead of null.
    error.concreteTrace = std::make_unique<ConcreteTrace>(std::make_unique<ConcreteState>(&net.system));
    error.concreteTrace->initial->setLocation(0, net.process->locations[0]);
    const std::string withConcrete = inObject([&](json_writer& w) { write_result(w, errorResult); });
    EXPECT_NE(withConcrete.find(R"("stat":true,"trace":{"kavreltraceversion":"c1","init":{"locs":[0],)"),
              std::string::npos)
        << withConcrete;
    // Only the start and the end of the trace are compared; the values in between are left open.
    EXPECT_NE(withConcrete.find(R"("transitions":[]}})"), std::string::npos) << withConcrete;

    QueryResult statResult{std::in_place_type<StatisticalResult>};
    StatisticalResult& stat = std::get<StatisticalResult>(statResult);
    stat.status = 1;
    stat.result = "0.25";
    // A statistical result has a plots list in place of cyclelen, and its stat is true even
    // without a trace.
    EXPECT_EQ(inObject([&](json_writer& w) { write_result(w, statResult); }),
              R"({"status":"F","message":"","result":"0.25","stat":true,"plots":[],"trace":null})");

    // The position of a letter is its status code, from 0 for T to 5 for I.
    const std::string letters = "TFMNEI";
    for (int32_t code = 0; code < 6; ++code) {
        SymbolicResult r;
        r.status = code;
        EXPECT_NE(inObject([&](json_writer& w) {
                      write_result(w, r);
                  }).find(std::string("\"status\":\"") + letters[code]),
                  std::string::npos);
    }
}

// A path node points back to its predecessor and the writer is given the last one, yet the text
// must start with the oldest. The second node has no state, which is written as null.
TEST(ResultForm, TraceOfSeveralNodesRunsForwards) {
    Network net;
    auto first = std::make_shared<Path>(nullptr, protocol::emptyTransition(), net.state(0, 0).release());
    auto second = std::make_shared<Path>(first, net.transition(), nullptr);
    const std::string text = inObject([&](json_writer& w) { protocol::writeSymbolicTrace(w, second); });
    EXPECT_LT(text.find(R"("trans":[])"), text.find(R"("trans":[{"parts")")) << text;
    EXPECT_NE(text.find(R"("state":null)"), std::string::npos) << text;
}

TEST(SuccessorForm, Records) {
    Network net;
    struct Case {
        const char* name;
        std::function<SuccessorRecord()> make;
        // How often each form is expected in the text of one record.
        size_t sources, destinations, nullTransitions, nullDestinations;
    };
    const Case cases[] = {
        {"single zones",
         [&] {
             return SuccessorRecord{net.state(0, 1), net.transition(), net.state(2, 3)};
         },
         1, 1, 0, 0},
        {"destination union: members repeated",
         [&] {
             // One entry is written per destination zone, and the single source is repeated in
             // both, hence two sources.
             return SuccessorRecord{net.state(0, 1), net.transition(), net.twoZones()};
         },
         2, 2, 0, 0},
        {"blocked transition",
         [&] {
             return SuccessorRecord{net.state(0, 1), net.transition(), nullptr};
         },
         1, 0, 0, 1},
        {"deadlock",
         [&] {
             // The empty transition is written as null here, whereas a trace writes it as an empty
             // list.
             return SuccessorRecord{net.state(0, 1), protocol::emptyTransition(), nullptr};
         },
         1, 0, 1, 1},
        {"deadlock over a union",
         [&] {
             // With no destination there is one entry per source zone, so both nulls appear twice.
             // A null transition gives the same text as the empty one.
             return SuccessorRecord{net.twoZones(), nullptr, nullptr};
         },
         2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        const SuccessorRecord record = c.make();
        const std::string text = inObject([&](json_writer& w) { protocol::writeSuccessorRecord(record, w); });
        EXPECT_EQ(count(text, "\"src\":{"), c.sources) << c.name << text;
        EXPECT_EQ(count(text, "\"dest\":{"), c.destinations) << c.name << text;
        EXPECT_EQ(count(text, "\"trans\":null"), c.nullTransitions) << c.name << text;
        EXPECT_EQ(count(text, "\"dest\":null"), c.nullDestinations) << c.name << text;
    }
    // The records die at the end of each loop pass, so by now every pooled state must have gone
    // back to the system.
    EXPECT_EQ(net.system.outstandingStates, 0);
}

TEST(SystemForm, ProcessesVariablesAndGantt) {
    Network net;
    net.system.addFPVariable("d", 0, false);
    net.system.addStateMetaVariable("#depth", 0, 9, 0);
    net.process->templateName = "T";
    // Of the three arguments, n and r each have one of the two flags set and are written; w has
    // neither and is left out of args.
    net.process->arguments = {{"n", "3", false, true}, {"r", "v", true, false}, {"w", "1", false, false}};
    ZOLT::Document document;
    document.stochastic = false;
    const std::string text =
        inObject([&](json_writer& w) { protocol::writeSystemInfo(document, net.system, w); });
    // The raw strings need a delimiter of their own, because the clock name "#t(0)" contains a
    // parenthesis followed by a quote, which would end a plain one.
    EXPECT_EQ(
        text,
        R"x({"warnings":[],"supportedMethods":{"stochastic":false,"concrete":true,"symbolic":true},)x"
        R"x("vars":["v","d","#depth"],"clocks":["#t(0)","#time","x"],)x"
        R"x("procs":[{"name":"P","templ":"T","args":[{"par":"n","v":"3"},{"par":"r","v":"v"}]}],"gantt":[]})x");
    net.process->arguments.pop_back();
    net.process->arguments.clear();
    // The row has an empty second part, and its label is all that is written.
    net.system.ganttRows.push_back({"row", {}});
    const std::string other =
        inObject([&](json_writer& w) { protocol::writeSystemInfo(document, net.system, w); });
    EXPECT_NE(other.find(R"("args":[])"), std::string::npos);
    EXPECT_NE(other.find(R"("gantt":[{"label":"row"}])"), std::string::npos);
}

TEST(ConcreteSuccessorForm, List) {
    Network net;
    ConcreteSuccessors list;
    list.state = std::make_unique<ConcreteState>(&net.system);
    list.state->setLocation(0, net.process->locations[0]);
    // The second range has no end. Infinity is written as a bare word, which standard JSON does
    // not have, so a reader must accept it.
    list.successors.push_back({net.transition(), {{0, 1.5}, {2, std::numeric_limits<double>::infinity()}}});
    list.gantt.push_back({4, -2});
    list.maxDelay = std::numeric_limits<double>::infinity();
    std::ostringstream out;
    json_writer writer(out);
    writer.begin_object();
    protocol::writeConcreteSuccessors(list, writer);
    // The object is still open at this point, which does not matter as the text is only searched
    // for a part.
    const std::string text = out.str();
    EXPECT_NE(
        text.find(
            R"("transitions":[{"edges":[{"parts":[{"procnum":0,"eid":3,"sel_vals":[]}]}],"ranges":[{"start":0,"finish":1.5},{"start":2,"finish":Infinity}]}],"maxDelay":Infinity,"gantt":[{"id":4,"value":-2}])"),
        std::string::npos)
        << text;
}

} // namespace
