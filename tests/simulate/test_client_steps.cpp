// The steps a client of the interactive simulator may take: only a delay the listing allows (an enabled
// urgent synchronisation ends it as an invariant does), only an edge set that is one of the listed
// transitions at that delay, windows cut by every invariant after all of a transition's updates, and
// requests whose numbers would make them endless refused at a bound on their integration steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "simulate/concrete_commands.h"
#include "simulate/horizon_successors.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace simtest;

const std::string notATransition = "The edges chosen are not a transition of the network after this delay";
const std::string urgentNow = "Time cannot pass while an urgent synchronisation is enabled";

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

Transition transitionOf(std::vector<Edge*> edges) {
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

// The client's step from the simulator's state: "" when taken (then `after` holds the successors), else
// the error; the request's state is the one given either way when refused by the listing.
std::string stepOf(Sim& sim, double delay, std::vector<Edge*> edges, double interval,
                   ConcreteSuccessors* after = nullptr) {
    StepRequest request{std::make_unique<ConcreteState>(*sim.state), delay,
                        edges.empty() ? nullptr : transitionOf(edges), interval};
    return errorOf([&] {
        ConcreteSuccessors result = concreteSuccessors(*sim.system, nullptr, sim.options, request);
        if (after != nullptr) *after = std::move(result);
    });
}

TEST(ClientSteps, NoTimePassesWhileAnUrgentSynchronisationIsEnabled) {
    Sim sim(nta("urgent chan u; clock x;",
                {templ("P", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "u!"}}),
                 templ("Q", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "u?"}})},
                "system P, Q;"));
    const std::vector<Edge*> pair{sim.edge("P", "A"), sim.edge("Q", "A")};
    ConcreteSuccessors listing;
    ASSERT_EQ(stepOf(sim, 0, {}, 10, &listing), "");
    ASSERT_EQ(listing.successors.size(), 1u);
    EXPECT_EQ(listing.maxDelay, 0);
    EXPECT_EQ(stepOf(sim, 3, {}, 10), urgentNow);
    EXPECT_EQ(stepOf(sim, 3, pair, 10), urgentNow);
    EXPECT_EQ(stepOf(sim, 0, pair, 10), "");
    // Time alone stops there too.
    const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options,
                                             {std::make_unique<ConcreteState>(*sim.state), 4});
    for (const HorizonRun::SeriesHeader& header : run.headers) EXPECT_EQ(header.data->points.back().x, 0);
}

// P sends on the binary c and the broadcast b; Q receives c, and (from a location of its own) b under a
// guard on y; R has an internal edge, and goes with an internal edge to its committed location K.
const std::string network =
    nta("clock x, y; chan c, d; broadcast chan b;",
        {templ("P", {{"A", "", "", ""}, {"B", "", "", ""}},
               {{"A", "B", "", "c!"}, {"A", "B", "x >= 1", "b!"}, {"A", "B", "", "d!"}, {"A", "B"}}),
         templ("Q", {{"A", "", "", ""}, {"B", "", "", ""}},
               {{"A", "B", "", "c?"}, {"A", "B", "y >= 2 && y <= 3", "b?"}}),
         templ("R", {{"A", "", "", ""}, {"K", "", "", "committed"}, {"B", "", "", ""}},
               {{"A", "B"}, {"A", "K"}, {"K", "B", "", "d?"}})},
        "system P, Q, R;");

TEST(ClientSteps, EdgeSetsThatAreNoTransitionAreRefused) {
    Sim sim(network);
    Edge* send = sim.edge("P", "A", 0);
    Edge* broadcast = sim.edge("P", "A", 1);
    Edge* sendD = sim.edge("P", "A", 2);
    Edge* internalP = sim.edge("P", "A", 3);
    Edge* receive = sim.edge("Q", "A", 0);
    Edge* receiveB = sim.edge("Q", "A", 1);
    Edge* internalR = sim.edge("R", "A", 0);
    Edge* toCommitted = sim.edge("R", "A", 1);
    struct Case {
        const char* name;
        bool committed; // R starts in K
        double delay;
        std::vector<Edge*> edges;
        const char* refused; // "": taken
    };
    const char* guard = "Clock guard not satisfied";
    const char* no = notATransition.c_str();
    const Case cases[] = {
        {"a binary sender alone", false, 0, {send}, no},
        {"a binary receiver alone", false, 0, {receive}, no},
        {"a sender with a receiver on another channel", false, 0, {sendD, receive}, no},
        {"two internal edges of two processes", false, 0, {internalP, internalR}, no},
        {"an internal edge and an edge into a committed location", false, 0, {internalP, toCommitted}, no},
        {"the pair on c", false, 1, {send, receive}, ""},
        {"the pair given receiver first", false, 1, {receive, send}, ""},
        {"a broadcast without the receiver whose guard holds", false, 2.5, {broadcast}, no},
        {"the broadcast with it", false, 2.5, {broadcast, receiveB}, ""},
        {"the broadcast alone where the receiver's guard fails", false, 1.5, {broadcast}, ""},
        {"the broadcast with a receiver whose guard fails", false, 1.5, {broadcast, receiveB}, guard},
        {"a process outside the committed one moving", true, 0, {internalP}, no},
        {"a pair outside the committed one", true, 0, {send, receive}, no},
        {"the committed process with its partner", true, 0, {sendD, sim.edge("R", "K")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.committed) sim.state->setLocation(sim.process("R"), sim.location("R", "K"));
        const ConcreteState before(*sim.state);
        StepRequest request{std::make_unique<ConcreteState>(*sim.state), c.delay, transitionOf(c.edges), 10};
        const std::string error =
            errorOf([&] { concreteSuccessors(*sim.system, nullptr, sim.options, request); });
        EXPECT_EQ(error, c.refused);
        if (error == notATransition) {
            ASSERT_NE(request.state, nullptr);
            EXPECT_TRUE(request.state->equals(before)) << "the state is left as it was";
        }
        sim.state->setLocation(sim.process("R"), sim.location("R", "A"));
    }
    // Edges are told apart by their select values too: P sends and Q receives on c[i] for each i.
    auto selecting = [](const std::string& name, const std::string& sync) {
        return "<template><name>" + name + "</name><location id=\"" + name + "A\"><name>A</name></location>" +
               "<location id=\"" + name + "B\"><name>B</name></location><init ref=\"" + name + "A\"/>" +
               "<transition><source ref=\"" + name + "A\"/><target ref=\"" + name + "B\"/>" +
               "<label kind=\"select\">i : int[0,1]</label><label kind=\"synchronisation\">" + sync +
               "</label></transition></template>";
    };
    Sim selected(nta("chan c[2];", {selecting("P", "c[i]!"), selecting("Q", "c[i]?")}, "system P, Q;"));
    for (const size_t i : {0, 1})
        for (const size_t j : {0, 1}) {
            SCOPED_TRACE(std::to_string(i) + " with " + std::to_string(j));
            EXPECT_EQ(stepOf(selected, 0, {selected.edge("P", "A", i), selected.edge("Q", "A", j)}, 10),
                      i == j ? "" : notATransition);
        }

    // The updates apply in the listed order (the sender's first), whatever order the client gives.
    Sim ordered(nta("int g; chan c;",
                    {templ("P", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "c!", "g = 1"}}),
                     templ("Q", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "c?", "g = g * 2"}})},
                    "system P, Q;"));
    ConcreteSuccessors swapped;
    ASSERT_EQ(stepOf(ordered, 0, {ordered.edge("Q", "A"), ordered.edge("P", "A")}, 10, &swapped), "");
    EXPECT_EQ(swapped.state->integers[0], 2);

    // A strategy narrows what is listed, not what the user may take.
    const auto forbidding = std::make_shared<kavrel::test::StubStrategy>();
    StepRequest guided{std::make_unique<ConcreteState>(*sim.state), 1, transitionOf({send, receive}), 10};
    EXPECT_EQ(errorOf([&] {
                  EXPECT_TRUE(
                      concreteSuccessors(*sim.system, forbidding, sim.options, guided).successors.empty());
              }),
              "");

    // The refusal points at the first edge's synchronisation.
    StepRequest request{std::make_unique<ConcreteState>(*sim.state), 0, transitionOf({send}), 10};
    try {
        concreteSuccessors(*sim.system, nullptr, sim.options, request);
        ADD_FAILURE() << "taken";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(e.position.start, send->syncText.getPosition().start);
    }
}

// A transition's windows are cut by every invariant after all of its updates, of the processes that move
// and of those that do not.
TEST(ClientSteps, WindowsFollowTheInvariantsAfterAllUpdates) {
    const std::string shared =
        nta("int i = 3; clock y;",
            {templ("P", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "", "i = 0"}}),
             templ("Q", {{"A", "y <= i", "", ""}}, {})},
            "system P, Q;");
    auto partner = [](const std::string& update, const std::string& invariant) {
        return nta("clock g; chan a;",
                   {templ("P", {{"A", "", "", ""}, {"B", invariant, "", ""}}, {{"A", "B", "", "a!"}}),
                    templ("Q", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "a?", update}})},
                   "system P, Q;");
    };
    struct Case {
        const char* name;
        std::string model;
        const char* clock;
        double value;
        DelayWindowSet windows; // empty: not listed
    };
    const Case cases[] = {
        {"an update of another process's invariant", shared, "y", 2, {}},
        {"the partner's reset makes the target's invariant hold",
         partner("g = 0", "g <= 1"),
         "g",
         5,
         {{0, inf}}},
        {"the partner's update breaks it", partner("g = 3", "g <= 2"), "g", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model);
        sim.value(c.clock) = c.value;
        std::vector<Edge*> edges{sim.edge("P", "A")};
        if (c.model != shared) edges.push_back(sim.edge("Q", "A"));
        ConcreteSuccessors listing;
        ASSERT_EQ(stepOf(sim, 0, {}, 10, &listing), "");
        if (c.windows.empty()) {
            EXPECT_TRUE(listing.successors.empty());
            EXPECT_NE(stepOf(sim, 0, edges, 10), "");
            continue;
        }
        ASSERT_EQ(listing.successors.size(), 1u);
        EXPECT_EQ(listing.successors[0].transition, transitionOf(edges));
        ASSERT_EQ(listing.successors[0].ranges.size(), 1u);
        EXPECT_EQ(listing.successors[0].ranges[0].start, c.windows[0].first);
        EXPECT_EQ(listing.successors[0].ranges[0].finish, c.windows[0].second);
        ConcreteSuccessors after;
        EXPECT_EQ(stepOf(sim, 2, edges, 10, &after), "");
        EXPECT_EQ(after.state->locations[sim.process("P")]->name, "B");
    }
}

// v decays in A while x <= 30 bounds the time there.
const std::string decaying =
    nta("clock x; hybrid clock v;",
        {templ("P", {{"A", "x <= 30 && v' == -v", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 20"}})},
        "system P;");

TEST(ClientSteps, HybridStatesEndAtTheirInvariantsBound) {
    Sim sim(decaying);
    sim.value("v") = 1;
    ConcreteSuccessors listing;
    ASSERT_EQ(stepOf(sim, 0, {}, 40, &listing), "");
    EXPECT_EQ(listing.maxDelay, 30);
    ASSERT_EQ(listing.successors.size(), 1u);
    EXPECT_NEAR(listing.successors[0].ranges.back().finish, 30, 1e-6);
    EXPECT_NE(stepOf(sim, 35, {}, 40), "");
    const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options,
                                             {std::make_unique<ConcreteState>(*sim.state), 40});
    for (const HorizonRun::SeriesHeader& header : run.headers)
        EXPECT_EQ(header.data->points.back().x, 30) << header.title;
}

// Numbers that would keep a request integrating for ever are refused at the bound of one request.
TEST(ClientSteps, EndlessRequestsAreRefusedAtTheirBound) {
    const std::string bound = "The request needs more than 100000 integration steps";
    const std::string huge = nta("clock x; hybrid clock h1;",
                                 {templ("P", {{"A", "h1' == -h1 && x' == 0", "", ""}}, {})}, "system P;");
    const std::string oscillator =
        nta("hybrid clock v, w;",
            {templ("P", {{"A", "v' == -w && w' == v", "", ""}, {"B", "v' == -w && w' == v", "", ""}},
                   {{"A", "B", "v <= 0"}, {"B", "A", "v >= 0"}})},
            "system P;");
    {
        // The solution leaves the doubles at once.
        Sim sim(huge);
        sim.value("h1") = 1e308;
        EXPECT_EQ(stepOf(sim, 0, {}, 1e308), "Try decreasing the discretization step in Options->Statistical "
                                             "Parameters:\nArithmetic error while integrating h1");
    }
    {
        // Values that turn for ever keep their steps short: the listing reaches the bound, and so do the
        // random steps of both semantics, which wait for a transition that never comes.
        Sim sim(
            nta("hybrid clock v, w;", {templ("P", {{"A", "v' == -w && w' == v", "", ""}}, {})}, "system P;"));
        sim.value("v") = 1;
        EXPECT_EQ(stepOf(sim, 0, {}, 1e308).substr(0, bound.size()), bound);
        for (const int32_t semantics : {0, 1}) {
            const RandomRequest random{std::make_unique<ConcreteState>(*sim.state), semantics, 1e300};
            EXPECT_EQ(errorOf([&] {
                          randomSuccessor(*sim.system, nullptr, sim.options, random);
                      }).substr(0, bound.size()),
                      bound)
                << semantics;
        }
    }
    {
        Sim sim(oscillator);
        sim.value("v") = 1;
        const HorizonRequest request{std::make_unique<ConcreteState>(*sim.state), 1e300};
        EXPECT_EQ(errorOf([&] {
                      simulateToHorizon(*sim.system, nullptr, sim.options, request);
                  }).substr(0, bound.size()),
                  bound);
    }
    {
        VerificationOptions fine;
        fine.truncationTimeError = 0;
        fine.discretization = 1e-10;
        Sim sim(decaying, 7, fine);
        sim.value("v") = 1;
        EXPECT_EQ(stepOf(sim, 10, {}, 10).substr(0, bound.size()), bound);
    }
}

// The empty step at `delay`, and the listing it answers (maxDelay past the request's state).
double maxDelayOf(Sim& sim) {
    ConcreteSuccessors listing;
    EXPECT_EQ(stepOf(sim, 0, {}, 10, &listing), "");
    return listing.maxDelay;
}

TEST(ClientSteps, AnUrgentSynchronisationThatTheInvariantsAfterItRefuseStopsNoTime) {
    // The urgent guard opens at 2.5; the target's invariant, or another process's after the update, refuses
    // the transition there and for ever after, unless it admits it (the last cases stop time at 2.5).
    auto pair = [](const std::string& target, const std::string& update, const std::string& third) {
        std::vector<std::string> templates{
            templ("P", {{"A", "", "", ""}, {"B", target, "", ""}}, {{"A", "B", "x >= 2.5", "u!", update}}),
            templ("Q", {{"A", "", "", ""}}, {{"A", "A", "", "u?"}})};
        if (!third.empty()) templates.push_back(templ("R", {{"A", third, "", ""}}, {}));
        return nta("clock x; int i = 0; urgent chan u;", templates,
                   third.empty() ? "system P, Q;" : "system P, Q, R;");
    };
    auto broadcast = [](const std::string& target) {
        return nta("clock x; urgent broadcast chan u;",
                   {templ("P", {{"A", "", "", ""}, {"B", target, "", ""}}, {{"A", "B", "x >= 2.5", "u!"}})},
                   "system P;");
    };
    struct Case {
        const char* name;
        std::string model;
        double maxDelay;
    };
    const Case cases[] = {
        {"a pair into its sender's invariant", pair("x <= 1", "", ""), inf},
        {"an urgent broadcast into its sender's invariant", broadcast("x <= 1"), inf},
        {"a pair whose update breaks a third process's invariant", pair("", "i = 1", "i == 0 || x <= 1"), inf},
        {"a pair into an invariant that admits it", pair("x <= 5", "", ""), 2.5},
        {"an urgent broadcast into an invariant that admits it", broadcast("x <= 5"), 2.5},
        {"a pair whose update keeps the third invariant", pair("", "i = 1", "i == 0 || x <= 5"), 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model);
        EXPECT_EQ(maxDelayOf(sim), c.maxDelay);
        EXPECT_EQ(stepOf(sim, 3, {}, 10), c.maxDelay == inf ? "" : urgentNow);
        // Time alone goes as far.
        const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options,
                                                 {std::make_unique<ConcreteState>(*sim.state), 4});
        for (const HorizonRun::SeriesHeader& header : run.headers)
            EXPECT_EQ(header.data->points.back().x, std::min(4.0, c.maxDelay));
    }
}

TEST(ClientSteps, AnUrgentDifferenceGuardBoundedFromBelowStopsTimeInEveryWrittenForm) {
    // y stands still in A, so x - y reaches C at the delay C: the urgent pair stops time there, whichever
    // way the bound is written and whether C is an integer or not.
    const char* forms[] = {"x - y >= C", "x - y > C", "C <= x - y", "C < x - y", "x >= y + C", "x - C >= y",
                           "y + C <= x", "y - x <= -C", "y - x < -C", "-C >= y - x", "y <= x - C"};
    for (const std::string constant : {"2.75", "3", "1000000.3", "2.5e-09"}) {
        for (std::string guard : forms) {
            for (size_t at; (at = guard.find('C')) != std::string::npos;) guard.replace(at, 1, constant);
            SCOPED_TRACE(guard);
            Sim sim(nta("clock x, y; urgent chan u;",
                        {templ("P", {{"A", "y' == 0", "", ""}, {"B", "", "", ""}}, {{"A", "B", guard, "u!"}}),
                         templ("Q", {{"A", "", "", ""}}, {{"A", "A", "", "u?"}})},
                        "system P, Q;"));
            const double m = maxDelayOf(sim);
            EXPECT_NEAR(m, std::stod(constant), 2e-9);
            EXPECT_EQ(stepOf(sim, m, {}, 10), "");
            EXPECT_EQ(stepOf(sim, 2 * m + 1, {}, 10), urgentNow);
        }
    }
}

} // namespace
