// Dynamic templates through the engine process: quantifiers, sums and counts over their instances in every
// statistical query kind, in simulations and in MITL formulas, with no instance ever spawned and with
// instances that spawn, age and exit at known times; and the interactive simulator's spawns and exits,
// whose replies stay the same before and after statistical runs have spawned instances of their own.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrel::test::modelSession;
using kavrel::test::textSession;

std::vector<std::pair<std::string, std::string>> queryRequests(const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const std::string& text : texts) list.emplace_back("modelCheck", text);
    return list;
}

struct answer_t {
    std::string query;
    std::string message; // a piece of the reply (for expectEstimates, the start of its message)
};

// Each query's reply holds its piece of text.
void expectReplies(const std::string& model, const std::vector<answer_t>& answers) {
    std::vector<std::string> texts;
    for (const answer_t& a : answers) texts.push_back(a.query);
    const auto r = modelSession(model, queryRequests(texts));
    ASSERT_EQ(r.size(), answers.size() + 2);
    for (size_t k = 0; k < answers.size(); ++k) {
        SCOPED_TRACE(answers[k].query);
        EXPECT_NE(r[k + 1].find(answers[k].message), std::string::npos) << r[k + 1];
    }
}

void expectEstimates(const std::string& model, std::vector<answer_t> answers) {
    for (answer_t& a : answers) a.message = R"("status":"T","message":")" + a.message;
    expectReplies(model, answers);
}

// A model whose dynamic template is never spawned: every quantifier ranges over no instance, so forall
// holds and exists and a sum of ones are false or 0 in every run (the closed forms of the empty range).
TEST(Dynamic, QuantifiersOverNoInstance) {
    expectEstimates("smc/dynamic_unspawned.xml",
                  {
                      {"Pr[<=1](<> (exists (d : D) (true)))", "(0/72 runs)"},
                      {"Pr[<=1](<> (forall (d : D) (false)))", "(72/72 runs)"},
                      {"Pr[<=1](<> (sum (d : D) (1)) == 0)", "(72/72 runs)"},
                      {"Pr[<=1](<> numOf(D) == 1)", "(0/72 runs)"},
                      {"Pr[<=1]([] forall (d : D) (false))", "(72/72 runs)"},
                      {"E[<=1; 10](max: sum (d : D) (1))", "(10 runs) E(max) = ≈ 0"},
                      {"Pr (<> [0,1] exists (d : D) (true))", "(0/72 runs)"},
                  });
}

// Main spawns one Worker (clock c from 0, k = 2) and two Others (k = 5) at g = 1; the Worker exits at
// c = 3, g = 4. So p.c >= 2 first holds at g = 3, within a bound of 5 and not of 2; Worker's k sums to 2
// and the Others' to 10 (14 with two() added to each); the Worker is gone from g = 4 on. Every run is the same, so each probability is
// 0 or 1 and each estimate counts all runs or none.
TEST(Dynamic, QuantifiersOverSpawnedInstancesInEveryQueryKind) {
    expectEstimates(
        "smc/dynamic_worker.xml",
        {
            {"Pr[<=5](<> exists (p : Worker) (p.c >= 2))", "(72/72 runs)"},
            {"Pr[<=2](<> exists (p : Worker) (p.c >= 2))", "(0/72 runs)"},
            {"Pr[<=5](<> M.M1 && exists (p : Worker) (p.c >= 2))", "(72/72 runs)"},
            {"Pr[<=5]([] forall (p : Worker) (p.c < 2))", "(0/72 runs)"},
            {"Pr[<=2]([] forall (p : Worker) (p.c < 2))", "(72/72 runs)"},
            {"Pr[<=5](<> numOf(Worker) == 0 && g >= 4)", "(72/72 runs)"},
            {"Pr[<=5](<> (sum (p : Other) (p.k)) == 10)", "(72/72 runs)"},
            {"E[<=5; 10](max: sum (p : Worker) (p.k))", "(10 runs) E(max) = ≈ 2"},
            {"E[<=5; 10](max: sum (p : Other) (p.k))", "(10 runs) E(max) = ≈ 10"},
            // A call's result storage beside the quantifier's loop variables.
            {"E[<=5; 10](max: sum (p : Other) (p.k + two()))", "(10 runs) E(max) = ≈ 14"},
            {"Pr[<=5](<> exists (p : Worker) (p.k == two()))", "(72/72 runs)"},
            {"Pr (<> [0,5] exists (p : Other) (p.k == 5))", "(72/72 runs)"},
            {"Pr ([] [0,5] forall (p : Worker) (p.k == 2))", "(72/72 runs)"},
            {"Pr[<=5](<> exists (p : Worker) (p.c >= 2)) >= 0.5", "(74/74 runs) H0: Pr(<> …) >= 0.51"},
            {"Pr[<=5](<> exists (p : Worker) (p.c >= 2)) >= Pr[<=2](<> exists (p : Worker) (p.c >= 2))",
             "(60 runs) Pr(…)/Pr(…) >= 1.1"},
        });
}

// Inequalities and negated equalities of the Worker's clock (c = g - 1 while it lives, g in [1, 4]), with
// an integer, a double and a clock on the other side, answer as the disjunctions of strict bounds that
// they are: c != g - 1 never holds, c != g always does, and c != 2 fails at the one instant g = 3, which a
// [] run meets. The closed forms count all runs or none.
TEST(Dynamic, InequalitiesOfQuantifiedClocksInEveryQueryKind) {
    const std::string all = R"("status":"T","message":"(72/72 runs))";
    const std::string none = R"("status":"T","message":"(0/72 runs))";
    expectReplies("smc/dynamic_worker.xml",
                  {
                      {"Pr[<=5](<> exists (p : Worker) (p.c != 1))", all},
                      {"Pr[<=5](<> exists (p : Worker) (!(p.c == 1)))", all},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != 1.0))", all},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != 1.5))", all},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != g))", all},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != g - 1))", none},
                      {"Pr[<=5](<> exists (p : Worker) (!(p.c == g - 1)))", none},
                      {"Pr[<=5](<> exists (p : Worker) (!(p.c != 2)))", all},
                      {"Pr[<=5](<> exists (p : Worker) (!(p.c != 2.5)))", all},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != 1 && p.c < 0.5))", all},
                      {"Pr[<=5]([] forall (p : Worker) (p.c != 7))", all},
                      {"Pr[<=5]([] forall (p : Worker) (p.c != 7.5))", all},
                      {"Pr[<=5]([] forall (p : Worker) (p.c != g))", all},
                      {"Pr[<=5]([] forall (p : Worker) (p.c != 2))", none},
                      {"Pr[<=5]([] forall (p : Worker) (p.c != 2.5))", none},
                      {"Pr[<=5]([] forall (p : Worker) (!(p.c == 2)))", none},
                      {"Pr[<=5]([] forall (p : Worker) (forall (i : int[2,3]) (p.c != i)))", none},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != 1)) >= 0.5",
                       R"("status":"T","message":"(74/74 runs) H0)"},
                      {"Pr[<=5](<> exists (p : Worker) (p.c != g - 1)) >= 0.5",
                       R"("status":"F","message":"(0/74 runs) H1)"},
                      {"Pr (<> [0,5] exists (p : Worker) (p.c != 1))", all},
                      {"Pr (<> [0,5] exists (p : Worker) (p.c != g - 1))", none},
                      {"Pr ([] [0,5] forall (p : Worker) (p.c != g))", all},
                      {"E[<=5; 10](max: exists (p : Worker) (p.c != 1.5))",
                       R"("status":"T","message":"(10 runs) E(max) = ≈ 1)"},
                      {"E[<=5; 10](max: exists (p : Worker) (p.c != g - 1))",
                       R"("status":"T","message":"(10 runs) E(max) = ≈ 0)"},
                      {"simulate[<=5; 1]{g} : 1 : exists (p : Worker) (p.c != g - 0.5)",
                       R"("status":"T","message":"Tried 1 runs in total and found 1 accepting runs.)"},
                      {"simulate[<=5; 3]{g} : exists (p : Worker) (p.c != g - 1)",
                       R"("status":"F","message":"Tried 3 runs in total and found 0 accepting runs.)"},
                  });
}

// Between the Worker's spawn (g = 1) and its exit (g = 4) only time passes, so the extremes of what reads
// its clock are reached at the end of a delay: c = 3 just before the exit, c >= 2 from g = 3 on.
TEST(Dynamic, ExtremesOfQuantifiedClocksAreTakenWhereDelaysEnd) {
    expectEstimates("smc/dynamic_worker.xml",
                    {
                        {"E[<=5; 10](max: exists (p : Worker) (p.c >= 2))", "(10 runs) E(max) = ≈ 1"},
                        {"E[<=5; 10](max: sum (p : Worker) (p.c >= 2))", "(10 runs) E(max) = ≈ 1"},
                        {"E[<=5; 10](min: forall (p : Worker) (p.c < 2))", "(10 runs) E(min) = ≈ 0"},
                        {"E[<=5; 10](max: sum (p : Worker) (p.c))", "(10 runs) E(max) = ≈ 3"},
                        {"E[<=5; 10](max: sum (p : Worker) (p.c * 0.5))", "(10 runs) E(max) = ≈ 1.5"},
                        {"E[<=5; 10](max: g + sum (p : Worker) (p.c))", "(10 runs) E(max) = ≈ 7"},
                    });
}

// The run of a probability query ends where its predicate starts to hold: at g = 3, in every run.
TEST(Dynamic, ARunEndsWhereTheQuantifiedClockTestStartsToHold) {
    const auto r = modelSession("smc/dynamic_worker.xml",
                           queryRequests({"Pr[<=5](<> exists (p : Worker) (p.c >= 2))",
                                    "simulate[<=5; 1]{exists (p : Worker) (p.c >= 10), sum (p : Other) (p.k)}"}));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NE(r[1].find("Span of displayed sample: [3, 3]"), std::string::npos) << r[1];
    // c never reaches 10; the Others' sum is 0 before the spawn and 10 from it on.
    EXPECT_NE(r[2].find(R"x("title":"exists (p : Worker )( (p.c) >= 10)","type":"l","color":"0xff0000","points":[)x"
                        R"({"x":0.000000000000000000e+00,"y":0.000000000000000000e+00},)"
                        R"({"x":5.000000000000000000e+00,"y":0.000000000000000000e+00}])"),
              std::string::npos)
        << r[2];
    EXPECT_NE(r[2].find(R"({"x":1.000000000000000000e+00,"y":1.000000000000000000e+01})"), std::string::npos)
        << r[2];
}

// Concrete stepping with spawns and exits of D (P's edge 0 spawns, D's edge 0 exits). A state lists the
// slots up to its last live instance; a free slot between reads back as free. The same requests give the
// same replies after probability and simulation runs have spawned many instances of D.
TEST(Dynamic, ConcreteStepsGiveTheSameRepliesBeforeAndAfterRuns) {
    auto state = [](const std::string& locs) {
        return R"({"locs":[)" + locs + R"(],"vars":[],"fpvars":[],"clocks":[0,0],"lim":{"max":1e308,"strict":true}})";
    };
    auto step = [&](const std::string& locs, int process) {
        return R"({"state":)" + state(locs) + R"(,"delay":0,"edges":[{"parts":[{"procnum":)" +
               std::to_string(process) + R"(,"eid":0,"sel_vals":[]}]}],"interval":1})";
    };
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"concreteGetInitial", ""},
        {"concreteGetSuccessor", step("0", 0)},              // spawn: [0,0]
        {"concreteGetSuccessor", step("0,0", 1)},            // its exit: [0]
        {"concreteGetSuccessor", step("0,0", 0)},            // a second spawn: [0,0,0]
        {"concreteGetSuccessor", step("0,0,0", 1)},          // the first exits: [0,free,0]
        {"concreteGetSuccessor", step("0,4294967295,0", 0)}, // a spawn takes the free slot
        {"concreteGetSuccessor", step("0,4294967295,0", 2)}, // the last exits: [0]
    };
    std::vector<std::pair<std::string, std::string>> requests = steps;
    requests.emplace_back("modelCheck", "Pr[<=10](<> numOf(D) >= 6)");
    requests.insert(requests.end(), steps.begin(), steps.end());
    requests.emplace_back("modelCheck", "simulate[<=10; 5]{numOf(D)}");
    requests.insert(requests.end(), steps.begin(), steps.end());
    const auto r = modelSession("smc/dynamic_steps.xml", requests);
    ASSERT_EQ(r.size(), requests.size() + 2);
    const size_t n = steps.size();
    EXPECT_EQ(r[1], R"({"res":"ok","info":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0.000000000000000000e+00,)"
                    R"(0.000000000000000000e+00],"lim":{"max":1.797693134862315708e+308,"strict":true}}})");
    const char* const locs[] = {R"("locs":[0,0])", R"("locs":[0])", R"("locs":[0,0,0])",
                                R"("locs":[0,4294967295,0])", R"("locs":[0,0,0])", R"("locs":[0])"};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(r[2 + k].rfind(std::string(R"({"res":"ok","info":{"state":{)") + locs[k], 0), 0u) << r[2 + k];
    EXPECT_NE(r[1 + n].find("runs) Pr(<> …)"), std::string::npos) << r[1 + n];
    for (size_t k = 0; k < n; ++k) {
        EXPECT_EQ(r[2 + n + k], r[1 + k]) << "after a probability query, request " << k;
        EXPECT_EQ(r[3 + 2 * n + k], r[1 + k]) << "after a simulation, request " << k;
    }
}

// The interactive simulator lists the edges of live instances and keeps to their invariants: after the
// spawn at g = 1 the Worker (slot 2, between the two Others) may exit exactly at c = 3 and time may not pass
// beyond it; its exit frees its slot. A state lists the locals of the live instances after the static
// variables (Other's k, Worker's k, Other's k).
TEST(Dynamic, ConcreteStepsListAndBoundByLiveInstances) {
    const std::string initial = R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":1,"strict":false}})";
    const std::string spawned =
        R"({"locs":[1,0,0,0],"vars":[5,2,5],"fpvars":[],"clocks":[0,1,1,0],"lim":{"max":3,"strict":false}})";
    auto step = [](const std::string& state, const std::string& delay, const std::string& edges) {
        return R"({"state":)" + state + R"(,"delay":)" + delay + R"(,"edges":)" + edges + R"(,"interval":5})";
    };
    auto edge = [](int process) {
        return R"([{"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":0,"sel_vals":[]}]}])";
    };
    const auto r = modelSession("smc/dynamic_worker.xml", {{"concreteGetSuccessor", step(initial, "1", edge(0))},
                                                            {"concreteGetSuccessor", step(spawned, "5", "[]")},
                                                            {"concreteGetSuccessor", step(spawned, "3", edge(2))}});
    ASSERT_EQ(r.size(), 5u);
    const std::string three = "3.000000000000000000e+00";
    EXPECT_NE(r[1].find(R"("lim":{"max":)" + three + R"(,"strict":false}},"transitions":[{"edges":)" + edge(2) +
                        R"(,"ranges":[{"start":)" + three + R"(,"finish":)" + three + R"(}]}],"maxDelay":)" +
                        three),
              std::string::npos)
        << r[1];
    EXPECT_NE(r[2].find(R"("path":"/nta/template[2]/location[1]/label[1]")"), std::string::npos) << r[2];
    EXPECT_NE(r[2].find(R"("msg":"Reached state with invalid invariant")"), std::string::npos) << r[2];
    EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"state":{"locs":[1,0,4294967295,0],)", 0), 0u) << r[3];
}

// A state that lists a live instance must give that instance's clocks too: read with only the plain clocks,
// the Worker's clock would run from a value the client never gave (its exit window moved with it).
TEST(Dynamic, ConcreteStatesListingAnInstanceGiveItsClocks) {
    auto state = [](const std::string& clocks) {
        return R"({"state":{"locs":[1,0,0,0],"vars":[5,2,5],"fpvars":[],"clocks":[)" + clocks +
               R"(],"lim":{"max":3,"strict":false}},"delay":0,"edges":[],"interval":5})";
    };
    // The spawn first: instances exist once a spawn has compiled them.
    const std::string spawn =
        R"({"state":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":1,"strict":false}},)"
        R"("delay":1,"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"interval":5})";
    const auto r = modelSession("smc/dynamic_worker.xml", {{"concreteGetSuccessor", spawn},
                                                            {"concreteGetSuccessor", state("0,2.5,2.5,1.5")},
                                                            {"concreteGetSuccessor", state("0,2.5,2.5")}});
    ASSERT_GE(r.size(), 4u);
    // Given, c = 1.5 leaves the Worker's exit 1.5 away.
    const std::string oneAndAHalf = "1.500000000000000000e+00";
    EXPECT_NE(r[2].find(R"("ranges":[{"start":)" + oneAndAHalf + R"(,"finish":)" + oneAndAHalf + "}]"),
              std::string::npos)
        << r[2];
    EXPECT_NE(r[3].find(R"("msg":"Wrong number of clock values")"), std::string::npos) << r[3];
}

// Main spawns a W, which has no parameter, each time unit. The state the spawn step wrote lists the live W:
// it reads back after setOptions (which builds the checker and its System anew) and in a new engine, which
// make the instance the state lists, and every concrete request answers as before.
TEST(Dynamic, ConcreteStatesWithAnInstanceReadBackInANewSystem) {
    const std::string model =
        "<nta><declaration>clock g; dynamic W();</declaration><template><name>W</name><declaration>clock c;"
        "</declaration><location id=\"w\"><name>A</name></location><init ref=\"w\"/><transition><source ref=\"w\"/>"
        "<target ref=\"w\"/><label kind=\"assignment\">exit()</label></transition></template><template>"
        "<name>Main</name><location id=\"m\"><name>M0</name><label kind=\"invariant\">g &lt;= 1</label></location>"
        "<init ref=\"m\"/><transition><source ref=\"m\"/><target ref=\"m\"/><label kind=\"guard\">g &gt;= 1</label>"
        "<label kind=\"assignment\">spawn W(), g = 0</label></transition></template><system>system Main;</system>"
        "</nta>";
    const std::string spawn =
        R"({"state":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":1,"strict":false}},"delay":1.0,)"
        R"("edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"interval":5})";
    const std::string state = R"({"locs":[0,0],"vars":[],"fpvars":[],"clocks":[0.0,1.0,0.0,0.0],)"
                              R"("lim":{"max":1.0,"strict":false}})";
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"concreteGetSuccessor", R"({"state":)" + state + R"(,"delay":0,"edges":[],"interval":5})"},
        {"concreteGetSuccessor", R"({"state":)" + state +
                                     R"(,"delay":0,"edges":[{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"interval":5})"},
        {"setOptions", "--seed 5"},
        {"concreteGetRandom", R"({"state":)" + state + R"(,"semantics":0,"horizon":5})"},
        {"concreteGetHorizon", R"({"state":)" + state + R"(,"horizon":5})"},
    };
    std::vector<std::pair<std::string, std::string>> first = {{"concreteGetSuccessor", spawn}};
    first.insert(first.end(), reads.begin(), reads.end());
    const auto before = textSession(model, first);
    ASSERT_EQ(before.size(), first.size() + 2);
    EXPECT_EQ(before[1].rfind(R"({"res":"ok","info":{"state":{"locs":[0,0],"vars":[],"fpvars":[],)"
                              R"("clocks":[0.000000000000000000e+00,1.000000000000000000e+00,)",
                              0),
              0u)
        << before[1];
    for (size_t k = 2; k + 1 < before.size(); ++k)
        EXPECT_EQ(before[k].rfind(R"({"res":"ok")", 0), 0u) << before[k];
    // The listing offers W's exit (slot 1) at once, and the exit frees the slot.
    EXPECT_NE(before[2].find(R"({"edges":[{"parts":[{"procnum":1,"eid":0,)"), std::string::npos) << before[2];
    EXPECT_EQ(before[3].rfind(R"({"res":"ok","info":{"state":{"locs":[0],)", 0), 0u) << before[3];

    struct case_t {
        std::string name;
        std::vector<std::pair<std::string, std::string>> prefix;
    };
    const std::vector<case_t> cases = {
        {"after setOptions", {{"concreteGetSuccessor", spawn}, {"setOptions", "--seed 7"}}},
        {"after setOptions twice", {{"concreteGetSuccessor", spawn}, {"setOptions", "--seed 7"},
                                    {"setOptions", "--search-order 1"}}},
        {"in a new engine", {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> requests = c.prefix;
        requests.insert(requests.end(), reads.begin(), reads.end());
        const auto r = textSession(model, requests);
        ASSERT_EQ(r.size(), requests.size() + 2);
        // The random draws go on from where the seed left them: the step drawn is the same exit, the horizon
        // run is answered.
        auto drawn = [](const std::string& reply) { return reply.substr(0, reply.find(R"(,"delay")")); };
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(r[1 + c.prefix.size() + k], before[2 + k]) << "request " << k;
        EXPECT_EQ(drawn(r[4 + c.prefix.size()]), drawn(before[5]));
        EXPECT_EQ(r[5 + c.prefix.size()].rfind(R"({"res":"ok")", 0), 0u) << r[5 + c.prefix.size()];
    }
}

} // namespace
