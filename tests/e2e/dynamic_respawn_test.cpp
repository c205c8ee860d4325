// Spawns that reuse an exited instance of a dynamic template with new arguments answer as a fixed pool of
// processes does, one per argument, each woken once by a channel and marked by an active flag: the
// instance's variables start from its own arguments, whatever its first spawn was given.
#include "tests/support/process.h"
#include "tests/support/session.h"
#include "tests/support/xml_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kavrel::test::textSession;

using kvtest::xmlText;

std::string label(const std::string& kind, const std::string& text) {
    return text.empty() ? "" : "<label kind=\"" + kind + "\">" + xmlText(text) + "</label>";
}

std::string edge(const std::string& from, const std::string& to, const std::string& guard,
                 const std::string& sync, const std::string& update) {
    return "<transition><source ref=\"" + from + "\"/><target ref=\"" + to + "\"/>" + label("guard", guard) +
           label("synchronisation", sync) + label("assignment", update) + "</transition>";
}

std::string location(const std::string& id, const std::string& invariant) {
    return "<location id=\"" + id + "\"><name>" + id + "</name>" + label("invariant", invariant) + "</location>";
}

// What a case puts into the worker and what it reads from one: `$` stands for the worker.
struct respawn_case_t {
    std::string locals;    // the worker's declarations; a clock c bounds its life to k time units
    std::string onExit;    // updates on its last edge, before it leaves
    std::string onWake;    // the pool's updates where it starts: the clocks a spawn would start afresh
    std::string observed;  // summed over the live workers
    std::string invariant; // holds of every live worker
    // What the observed expression gives for a pool worker that is not active; empty where no conditional can
    // carry its type (a clock difference): the pool then weighs each worker's value by its active flag.
    std::string zero = "0";
};

std::string replaced(std::string text, const std::string& worker) {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + worker.size()))
        text.replace(at, 1, worker);
    return text;
}

// Main spawns Worker(first) at g = 2 and Worker(7) two time units after it; the first lives `first` units.
// mainGuard and exitGuard order the second spawn and the first exit where they fall on the same instant.
// A guard given as `checked` adds the worker's second edge, a loop under that guard.
std::string dynamicModel(const respawn_case_t& c, int first, const std::string& mainGuard = "",
                         const std::string& exitGuard = "", const std::string& checked = "",
                         const std::string& invariant = "c <= k") {
    const std::string spawn = "spawn Worker(n == 0 ? " + std::to_string(first) + " : 7), g = 0, n++";
    return "<nta><declaration>clock g; int n; bool gone; dynamic Worker(const int k);</declaration>"
           "<template><name>Main</name>" +
           location("m0", "g <= 2") + location("m1", "") + "<init ref=\"m0\"/>" +
           edge("m0", "m0", "g >= 2 && n < 2" + mainGuard, "", spawn) + edge("m0", "m1", "g >= 2 && n >= 2", "", "") +
           "</template><template><name>Worker</name><parameter>const int k</parameter><declaration>" +
           xmlText(c.locals) + "</declaration>" + location("w0", invariant) + "<init ref=\"w0\"/>" +
           edge("w0", "w0", "c >= k" + exitGuard, "", c.onExit + "exit()") +
           (checked.empty() ? "" : edge("w0", "w0", checked, "", "")) +
           "</template><system>M = Main(); system M;</system></nta>";
}

// The same with a process per argument that waits for its channel instead of being spawned.
std::string poolModel(const respawn_case_t& c, int first) {
    std::string wake = "active = true, c = 0";
    if (!c.onWake.empty()) wake += ", " + c.onWake;
    std::string leave = c.onExit + "active = false";
    return "<nta><declaration>clock g; int n; broadcast chan go[8];</declaration><template><name>Main</name>" +
           location("m0", "g <= 2") + location("m1", "") + "<init ref=\"m0\"/>" +
           edge("m0", "m0", "g >= 2 && n < 2", "go[n == 0 ? " + std::to_string(first) + " : 7]!", "g = 0, n++") +
           edge("m0", "m1", "g >= 2 && n >= 2", "", "") +
           "</template><template><name>Worker</name><parameter>const int k</parameter><declaration>" +
           xmlText(c.locals) + " bool active;</declaration>" + location("idle", "") + location("w0", "c <= k") +
           location("done", "") + "<init ref=\"idle\"/>" + edge("idle", "w0", "", "go[k]?", wake) +
           edge("w0", "done", "c >= k", "", leave) + "</template><system>M = Main(); W" + std::to_string(first) +
           " = Worker(" + std::to_string(first) + "); W7 = Worker(7); system M, W" + std::to_string(first) +
           ", W7;</system></nta>";
}

// The reply's message, up to its first line end.
std::string message(const std::string& reply) {
    const std::string key = R"("message":")";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return reply;
    const size_t start = at + key.size();
    return reply.substr(start, reply.find_first_of("\\\n\"", start) - start);
}

std::vector<std::string> messages(const std::string& xml, const std::vector<std::string>& queries) {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const std::string& q : queries) requests.emplace_back("modelCheck", q);
    const auto r = textSession(xml, requests);
    std::vector<std::string> found;
    for (size_t k = 1; k + 1 < r.size(); ++k) found.push_back(message(r[k]));
    return found;
}

const std::vector<respawn_case_t> cases = {
    {"clock c; int kk = k;", "", "", "$.kk", "$.kk == $.k"},
    // Locals that the instance changes start again from their initialisers.
    {"clock c; int z = 3; int kk = k;", "z = 9, kk = 0, ", "", "$.z + $.kk", "$.z == 3 && $.kk == $.k"},
    {"clock c; const int m = k * 2; int kk = m + 1;", "", "", "$.kk", "$.kk == 2 * $.k + 1"},
    {"clock c; int f() { return k * 3; } int kk = f();", "", "", "$.kk", "$.kk == 3 * $.k"},
    {"clock c; const int a[3] = {k, k + 1, k * k}; int kk = a[2];", "", "", "$.kk", "$.kk == $.k * $.k"},
    {"clock c; const double h = k / 4.0; double d = h * 2;", "", "", "$.d", "$.d == $.k / 2.0", "0.0"},
    {"clock c; meta int mk = k + 1;", "", "", "$.mk", "$.mk == $.k + 1"},
    // A range and a size taken from the arguments.
    {"clock c; int[0,k] x = k;", "", "", "$.x", "$.x == $.k"},
    {"clock c; int a[k + 1]; int kk = k;", "a[k] = k, ", "", "$.kk", "$.kk == $.k"},
    {"clock c; const int n = k + 1; bool seen[n]; int kk = n;", "seen[k] = true, ", "", "$.kk", "$.kk == $.k + 1"},
    // A second clock whose initial value is the argument.
    {"clock c; clock d = k;", "", "d = k", "$.k", "$.d >= $.k && $.d - $.c == $.k"},
    // Elements and fields of an instance, indexed by constants, globals and the instance's own members.
    {"clock c; int a[3] = {k, k + 1, k * k};", "", "", "$.a[2]", "$.a[2] == $.k * $.k && $.a[0] == $.k"},
    {"clock c; int i = 1; int a[k + 1];", "a[k] = k, ", "", "$.a[$.i] + $.i", "$.a[$.k] == 0 && $.a[n - n] == 0"},
    {"clock c; struct { int p; int q[2]; } r = {k, {k + 1, 2 * k}};", "", "", "$.r.q[1] + $.r.p",
     "$.r.q[n % 2] > $.r.p && $.r.p == $.k"},
    {"clock c; double h[2] = {k / 2.0, k * 1.5};", "", "", "$.h[1]", "$.h[0] * 3 == $.h[1]", "0.0"},
    // Differences of an instance's clocks, alone and beside a constant.
    {"clock c; clock d = k;", "", "d = k", "$.d - $.c", "$.d - $.c == $.k", ""},
    {"clock c; clock e[2];", "", "e[0] = 0, e[1] = 0", "$.e[1] - $.c + 1", "$.e[1] - $.c == 0 && $.e[0] <= $.k", ""},
};

TEST(DynamicRespawn, RespawnsWithNewArgumentsAnswerAsAFixedPool) {
    for (const respawn_case_t& c : cases) {
        SCOPED_TRACE(c.locals);
        const std::string sum = "sum (w : Worker) (" + replaced(c.observed, "w") + ")";
        const std::string all = "forall (w : Worker) (" + replaced(c.invariant, "w") + ")";
        auto pooled = [&](const std::string& worker) {
            const std::string observed = "(" + replaced(c.observed, worker) + ")";
            return c.zero.empty() ? observed + " * " + worker + ".active"
                                  : "(" + worker + ".active ? " + observed + " : " + c.zero + ")";
        };
        const std::string poolSum = pooled("W1") + " + " + pooled("W7");
        const std::string poolAll = "(!W1.active || " + replaced(c.invariant, "W1") + ") && (!W7.active || " +
                                    replaced(c.invariant, "W7") + ")";
        const auto dynamic = messages(dynamicModel(c, 1), {"E[<=12; 1](max: " + sum + ")", "Pr[<=12]([] " + all + ")"});
        const auto pool = messages(poolModel(c, 1), {"E[<=12; 1](max: " + poolSum + ")", "Pr[<=12]([] " + poolAll + ")"});
        ASSERT_EQ(pool.size(), 2u);
        EXPECT_EQ(pool[1], "(72/72 runs) Pr([] …) in [0.950056,1] (95% CI)");
        EXPECT_EQ(dynamic, pool);
    }
}

// A clock bound read from the worker's constants, sized arrays and ranges, each computed from its argument in
// another form, always to 2k - 1: Worker(1) lives from 2 to 3, Worker(7) from 4 to 17 in the slot Worker(1)
// freed, so the sum of the instances' clocks peaks at 13 and every run keeps within the bound. The spawn
// step of the interactive simulator answers with Worker(1)'s bound as the limit of the delay.
TEST(DynamicRespawn, ClockBoundsFromConstantsOfTheArgument) {
    struct case_t {
        std::string locals;
        std::string bound;
    };
    const std::vector<case_t> cases = {
        {"clock c; const int m = k * 2 - 1;", "m"},
        {"clock c; const int j = k; const int m = 2 * j - 1;", "m"},
        {"clock c; const int m = 5;", "m + 2 * k - 6"},
        {"clock c; const int t[2] = {k, k * 2 - 1};", "t[1]"},
        {"clock c; const int t[2] = {k, k * 2 - 1}; int i = 1;", "t[i]"},
        {"clock c; int q[k + 1]; const int m = k * 2 - 1;", "m + q[k]"},
        {"clock c; const int n = 2 * k; bool seen[n]; const int m = n - 1;", "m - seen[n - 1]"},
        {"clock c; int[0, 2 * k] v = 2 * k - 1;", "v"},
        {"clock c; const int n = 2 * k; int[0, n] v = n - 1;", "v"},
        {"clock c; int twice(int x) { return 2 * x; } const int m = twice(k) - 1;", "m"},
        {"clock c; int bound() { return 2 * k - 1; } const int m = bound();", "m"},
        {"clock c; const struct { int a; int b; } r = {k, 2 * k - 1};", "r.b"},
        {"clock c; const bool big = k > 1;", "(big ? 13 : 1)"},
        // The argument itself, as before.
        {"clock c;", "2 * k - 1"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.locals + " bound " + c.bound);
        const respawn_case_t worker{c.locals, "", "", "", ""};
        const std::string xml = dynamicModel(worker, 1, "", " && c >= " + c.bound, "", "c <= " + c.bound);
        EXPECT_EQ(messages(xml, {"E[<=20; 1](max: sum (w : Worker) (w.c))",
                                 "Pr[<=20]([] forall (w : Worker) (w.c <= 2 * w.k - 1))"}),
                  (std::vector<std::string>{"(1 runs) E(max) = ≈ 13",
                                            "(72/72 runs) Pr([] …) in [0.950056,1] (95% CI)"}));
        const auto r = textSession(
            xml, {{"concreteGetSuccessor",
                   R"({"state":{"locs":[0],"vars":[0,0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":2,"strict":false}},)"
                   R"("delay":2,"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"interval":1})"}});
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NE(r[1].find(R"("lim":{"max":1.000000000000000000e+00,"strict":false})"), std::string::npos) << r[1];
    }
}

// The issue's model: Worker(1) lives from 2 to 3, Worker(7) from 4 on in the instance it freed.
TEST(DynamicRespawn, ARespawnedInstanceReadsItsOwnArgument) {
    const respawn_case_t c{"clock c; int kk = k;", "", "", "", ""};
    EXPECT_EQ(messages(dynamicModel(c, 1), {"E[<=10; 1](max: sum(w : Worker) (w.kk))",
                                            "Pr[<=10]([] forall(w : Worker) (w.kk == w.k))",
                                            "E[<=10; 1](max: sum(w : Worker) (w.k))"}),
              (std::vector<std::string>{"(1 runs) E(max) = ≈ 7", "(72/72 runs) Pr([] …) in [0.950056,1] (95% CI)",
                                        "(1 runs) E(max) = ≈ 7"}));
}

// Elements, fields and clock differences of instances, by hand: Worker(1) lives from 2 to 3 and Worker(7)
// from 4 on, so each maximum is Worker(7)'s. An index that reads another bound instance is refused.
TEST(DynamicRespawn, MembersOfInstancesReadInEveryForm) {
    const respawn_case_t c{"clock c; clock d = k; int a[3] = {k, k + 1, k * k}; "
                           "struct { int p; int q[2]; } r = {k, {k + 1, 2 * k}};",
                           "", "", "", ""};
    struct case_t {
        std::string query;
        std::string answer;
    };
    const std::vector<case_t> cases = {
        {"E[<=12; 1](max: sum (w : Worker) (w.a[2]))", "(1 runs) E(max) = ≈ 49"},
        {"E[<=12; 1](max: sum (w : Worker) (w.a[w.a[0] % 3]))", "(1 runs) E(max) = ≈ 8"},
        {"E[<=12; 1](max: sum (w : Worker) (w.r.q[1] - w.r.p))", "(1 runs) E(max) = ≈ 7"},
        {"E[<=12; 1](max: sum (w : Worker) (w.d - w.c))", "(1 runs) E(max) = ≈ 7"},
        {"E[<=12; 1](max: sum (w : Worker) (w.d - w.c + 1))", "(1 runs) E(max) = ≈ 8"},
        {"E[<=12; 1](max: sum (w : Worker) (2 * w.k - (w.d - w.c)))", "(1 runs) E(max) = ≈ 7"},
        // The same sum of a difference and a constant over the static clock.
        {"E[<=12; 1](max: (g - g) + 3)", "(1 runs) E(max) = ≈ 3"},
        // A plain clock summed over the instances: g is 7 where Worker(7) exits.
        {"E[<=12; 1](max: sum (w : Worker) (g))", "(1 runs) E(max) = ≈ 7"},
        {"E[<=12; 1](max: (sum (w : Worker) (g)) + (sum (w : Worker) (w.d)))", "(1 runs) E(max) = ≈ 21"},
        {"Pr[<=12]([] forall (w : Worker) (w.a[1] == w.k + 1 && w.r.q[0] == w.a[1]))",
         "(72/72 runs) Pr([] …) in [0.950056,1] (95% CI)"},
        {"E[<=12; 1](max: sum (v : Worker) (sum (w : Worker) (w.a[v.k % 3])))", "$Cannot_build_expression"},
    };
    std::vector<std::string> queries;
    for (const case_t& q : cases) queries.push_back(q.query);
    const auto r = textSession(dynamicModel(c, 1), [&] {
        std::vector<std::pair<std::string, std::string>> requests;
        for (const std::string& q : queries) requests.emplace_back("modelCheck", q);
        return requests;
    }());
    ASSERT_EQ(r.size(), cases.size() + 2);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].query);
        if (cases[k].answer[0] == '$') {
            EXPECT_NE(r[k + 1].find(R"("status":"E","error":{)"), std::string::npos) << r[k + 1];
            EXPECT_NE(r[k + 1].find(R"("msg":")" + cases[k].answer + '"'), std::string::npos) << r[k + 1];
        } else {
            EXPECT_EQ(message(r[k + 1]), cases[k].answer) << r[k + 1];
        }
    }
}

// Worker(2) exits at 4, where the second spawn comes: after the exit it reuses the instance (the sum's
// largest value is 7), before it a second instance is made while the first still lives (2 + 7); left to
// the race, either. Every run keeps each instance's own value.
TEST(DynamicRespawn, ASpawnAtTheInstantOfAnExitInEitherOrder) {
    const respawn_case_t c{"clock c; int kk = k;", "gone = true, ", "", "", ""};
    const std::vector<std::string> queries = {"Pr[<=12]([] forall (w : Worker) (w.kk == w.k))",
                                              "E[<=12; 20](max: sum (w : Worker) (w.kk))"};
    const std::string every = "(72/72 runs) Pr([] …) in [0.950056,1] (95% CI)";
    EXPECT_EQ(messages(dynamicModel(c, 2, " && (n == 0 || gone)"), queries),
              (std::vector<std::string>{every, "(20 runs) E(max) = ≈ 7"}));
    EXPECT_EQ(messages(dynamicModel(c, 2, "", " && n == 2"), queries),
              (std::vector<std::string>{every, "(20 runs) E(max) = ≈ 9"}));
    EXPECT_EQ(messages(dynamicModel(c, 2), queries)[0], every);
}

// The interactive simulator steps the same spawns. A worker's second edge, guarded by kk == k, is listed
// among a successor's transitions when the spawn gave kk its own argument: after Worker(7) takes the slot
// that Worker(1) freed, and where the spawn comes at the instant Worker(2) exits, after the exit, into its
// slot. A state sent back lists the instance's argument and local after the static variables. (Where the spawn may come before the exit, the windows try it on a copy and compile
// a new instance: ConcreteListingsTrySpawnsThatCompileOrReuseInstances.)
TEST(DynamicRespawn, ConcreteStepsRespawnWithTheNewArgument) {
    const respawn_case_t c{"clock c; int kk = k;", "", "", "", ""};
    auto step = [](const std::string& locs, const std::string& vars, const std::string& clocks,
                   const std::string& delay, int process) {
        return R"({"state":{"locs":[)" + locs + R"(],"vars":[)" + vars + R"(],"fpvars":[],"clocks":[)" + clocks +
               R"(],"lim":{"max":1e308,"strict":true}},"delay":)" + delay +
               R"(,"edges":[{"parts":[{"procnum":)" + std::to_string(process) +
               R"(,"eid":0,"sel_vals":[]}]}],"interval":1})";
    };
    auto listed = [](int process) {
        return R"({"edges":[{"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":1,"sel_vals":[]}]}])";
    };
    const std::string checked = "kk == k";
    {
        const auto r = textSession(dynamicModel(c, 1, "", "", checked),
                                   {{"concreteGetSuccessor", step("0", "0,0", "0,0,0", "2", 0)},     // spawn Worker(1)
                                    {"concreteGetSuccessor", step("0,0", "1,0,1,1", "0,2,0,0", "1", 1)}, // its exit
                                    {"concreteGetSuccessor", step("0", "1,0", "0,3,1", "1", 0)}}); // spawn Worker(7)
        ASSERT_EQ(r.size(), 5u);
        EXPECT_NE(r[1].find(listed(1)), std::string::npos) << r[1];
        EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"state":{"locs":[0],)", 0), 0u) << r[2];
        EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"state":{"locs":[0,0],"vars":[2,0,7,7],)", 0), 0u) << r[3];
        EXPECT_NE(r[3].find(listed(1)), std::string::npos) << r[3];
    }
    {
        // The exit comes first: the spawn waits for it.
        const respawn_case_t leaving{"clock c; int kk = k;", "gone = true, ", "", "", ""};
        const auto r = textSession(dynamicModel(leaving, 2, " && (n == 0 || gone)", "", checked),
                                   {{"concreteGetSuccessor", step("0", "0,0", "0,0,0", "2", 0)}, // spawn Worker(2)
                                    {"concreteGetSuccessor", step("0,0", "1,0,2,2", "0,2,0,0", "2", 1)}, // its exit
                                    {"concreteGetSuccessor", step("0", "1,1", "0,4,2", "0", 0)}});   // then the spawn
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"state":{"locs":[0],"vars":[1,1],)", 0), 0u) << r[2];
        EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"state":{"locs":[0,0],"vars":[2,1,7,7],)", 0), 0u) << r[3];
        EXPECT_NE(r[3].find(listed(1)), std::string::npos) << r[3];
    }
}

// The object of a reply's "state" member, as the engine wrote it.
std::string stateOf(const std::string& reply) {
    const size_t start = reply.find(R"("state":{)");
    if (start == std::string::npos) return "";
    int depth = 0;
    for (size_t k = start + 8; k < reply.size(); ++k) {
        if (reply[k] == '{') ++depth;
        if (reply[k] == '}' && --depth == 0) return reply.substr(start + 8, k - start - 7);
    }
    return "";
}

// A concrete state lists the arguments and locals of its live instances after the static variables, and a
// state sent back restores them: the worker's invariant reads its local kk, and its double h, set from the
// argument, guards its second edge. Each state sent is the one the engine wrote.
TEST(DynamicRespawn, ConcreteStatesCarryTheVariablesOfInstances) {
    const respawn_case_t c{"clock c; int kk = k; double h = k / 4.0;", "", "", "", ""};
    const std::string xml = dynamicModel(c, 1, "", "", "h * 4 == kk", "c <= kk");
    auto step = [](const std::string& state, const std::string& delay, const std::string& edges) {
        return R"({"state":)" + state + R"(,"delay":)" + delay + R"(,"edges":)" + edges + R"(,"interval":1})";
    };
    auto edge = [](int process, int number) {
        return R"([{"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":)" + std::to_string(number) +
               R"(,"sel_vals":[]}]}])";
    };
    const std::string initial =
        R"({"locs":[0],"vars":[0,0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":2,"strict":false}})";
    const auto first = textSession(xml, {{"concreteGetSuccessor", step(initial, "2", edge(0, 0))}});
    ASSERT_EQ(first.size(), 3u);
    const std::string spawned = stateOf(first[1]);
    // n, gone; then Worker(1)'s k and kk, and its h.
    ASSERT_EQ(spawned.rfind(R"({"locs":[0,0],"vars":[1,0,1,1],"fpvars":[2.500000000000000000e-01],)", 0), 0u)
        << first[1];
    // A new session compiles the instance with its first spawn, then takes the state back.
    const auto r = textSession(xml, {{"concreteGetSuccessor", step(initial, "2", edge(0, 0))},
                                     {"concreteGetSuccessor", step(spawned, "0.5", "[]")},
                                     {"concreteGetSuccessor", step(spawned, "0.5", edge(1, 1))},
                                     {"concreteGetSuccessor", step(spawned, "1", edge(1, 0))}});
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(stateOf(r[2]).rfind(R"({"locs":[0,0],"vars":[1,0,1,1],"fpvars":[2.500000000000000000e-01],)", 0),
              0u)
        << r[2];
    EXPECT_EQ(stateOf(r[3]).rfind(R"({"locs":[0,0],"vars":[1,0,1,1],)", 0), 0u) << r[3];
    EXPECT_EQ(stateOf(r[4]).rfind(R"({"locs":[0],"vars":[1,0],"fpvars":[],)", 0), 0u) << r[4];

    // A state that lists the instance without its variables, or with too many, is refused.
    struct refusal_t {
        std::string vars;
        std::string fpvars;
        std::string msg;
    };
    const std::vector<refusal_t> refusals = {
        {"1,0", "0.25", "Wrong number of state variable values"},
        {"1,0,1,1,1", "0.25", "Wrong number of state variable values"},
        {"1,0,1,1", "", "Wrong number of fp variable values"},
    };
    for (const refusal_t& f : refusals) {
        SCOPED_TRACE(f.vars + " / " + f.fpvars);
        const std::string state = R"({"locs":[0,0],"vars":[)" + f.vars + R"(],"fpvars":[)" + f.fpvars +
                                  R"(],"clocks":[0,2,0,0],"lim":{"max":1,"strict":false}})";
        const auto refused = textSession(xml, {{"concreteGetSuccessor", step(initial, "2", edge(0, 0))},
                                               {"concreteGetSuccessor", step(state, "0.5", "[]")}});
        ASSERT_EQ(refused.size(), 4u);
        EXPECT_NE(refused[2].find(R"("msg":")" + f.msg + '"'), std::string::npos) << refused[2];
    }
}

// The windows of a listing, and the random steps drawn from them, try each spawn on a copy of the state: one
// that compiles a new instance grows the network beyond the copy and the rates taken before the spawn, and
// the instance's invariant is read there at once. Each session starts from the initial state, where the
// first trial compiles Worker's first instance, and steps on to where the second spawn either takes the slot
// the first instance freed or, while it lives, compiles a second one; the random steps are asked at both
// states, in both semantics, and must answer a step the listing offers.
TEST(DynamicRespawn, ConcreteListingsTrySpawnsThatCompileOrReuseInstances) {
    const std::string lim = R"("lim":{"max":1e308,"strict":true})";
    auto state = [&](const std::string& locs, const std::string& vars, const std::string& clocks) {
        return R"({"locs":[)" + locs + R"(],"vars":[)" + vars + R"(],"fpvars":[],"clocks":[)" + clocks + "]," + lim +
               "}";
    };
    auto edges = [](int process, int edge) {
        return R"([{"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":)" + std::to_string(edge) +
               R"(,"sel_vals":[]}]}])";
    };
    auto step = [&](const std::string& from, const std::string& delay, int process) {
        return R"({"state":)" + from + R"(,"delay":)" + delay + R"(,"edges":)" + edges(process, 0) +
               R"(,"interval":1})";
    };
    auto random = [](const std::string& from, int semantics) {
        return R"({"state":)" + from + R"(,"semantics":)" + std::to_string(semantics) + R"(,"horizon":10})";
    };
    auto drawn = [&](int process, const std::string& delay) {
        return R"({"res":"ok","info":{"edges":)" + edges(process, 0) + R"(,"delay":)" + delay + "}}";
    };
    // The worker's loop (kk == k, true of the state sent back) at any delay within its invariant.
    const std::string loop = R"({"res":"ok","info":{"edges":)" + edges(1, 1) + R"(,"delay":)";
    auto reached = [](const std::string& locs, const std::string& vars) {
        return R"({"res":"ok","info":{"state":{"locs":[)" + locs + R"(],"vars":[)" + vars + "],";
    };
    const std::string zero = "0.000000000000000000e+00";
    const std::string one = "1.000000000000000000e+00";
    const std::string two = "2.000000000000000000e+00";
    const std::string start = state("0", "0,0", "0,0,0");
    // Worker(1) or Worker(2) spawned: its argument and its kk follow n and gone.
    const std::string spawned1 = state("0,0", "1,0,1,1", "0,2,0,0");
    const std::string spawned2 = state("0,0", "1,0,2,2", "0,2,0,0");
    // After the first instance's exit at `time` (which sets gone), with g at time - 2.
    auto exited = [&](int time) {
        return state("0", "1,1", "0," + std::to_string(time) + "," + std::to_string(time - 2));
    };
    struct probe_t {
        std::string command;
        std::string args;
        std::vector<std::string> oneOf; // the reply begins with one of these
        std::string listed = "";        // a transition the reply of a step lists
    };
    struct case_t {
        std::string name;
        int first; // Worker(first) is spawned at 2; the second spawn, of Worker(7), comes at 4
        std::string mainGuard;
        std::string exitGuard;
        std::vector<probe_t> probes;
    };
    const std::vector<probe_t> opening = {
        {"concreteGetRandom", random(start, 0), {drawn(0, two)}},
        {"concreteGetRandom", random(start, 1), {drawn(0, two)}},
    };
    const std::vector<case_t> cases = {
        {"the first exits at 3, the second spawn takes its slot", 1, "", "",
         {{"concreteGetSuccessor", step(start, "2", 0), {reached("0,0", "1,0,1,1")}, edges(1, 1)},
          {"concreteGetRandom", random(spawned1, 0), {drawn(1, one), loop}},
          {"concreteGetSuccessor", step(spawned1, "1", 1), {reached("0", "1,1")}, edges(0, 0)},
          {"concreteGetRandom", random(exited(3), 0), {drawn(0, one)}},
          {"concreteGetRandom", random(exited(3), 1), {drawn(0, one)}},
          {"concreteGetSuccessor", step(exited(3), "1", 0), {reached("0,0", "2,1,7,7")}, edges(1, 1)}}},
        {"at 4 the exit comes first and the spawn takes its slot", 2, " && (n == 0 || gone)", "",
         {{"concreteGetSuccessor", step(start, "2", 0), {reached("0,0", "1,0,2,2")}, edges(1, 1)},
          {"concreteGetRandom", random(spawned2, 0), {drawn(1, two), loop}},
          {"concreteGetSuccessor", step(spawned2, "2", 1), {reached("0", "1,1")}, edges(0, 0)},
          {"concreteGetRandom", random(exited(4), 0), {drawn(0, zero)}},
          {"concreteGetRandom", random(exited(4), 1), {drawn(0, zero)}},
          {"concreteGetSuccessor", step(exited(4), "0", 0), {reached("0,0", "2,1,7,7")}, edges(1, 1)}}},
        {"at 4 the spawn comes first and makes a second instance", 2, "", " && n == 2",
         {{"concreteGetSuccessor", step(start, "2", 0), {reached("0,0", "1,0,2,2")}, edges(0, 0)},
          {"concreteGetRandom", random(spawned2, 0), {drawn(0, two), loop}},
          {"concreteGetSuccessor", step(spawned2, "2", 0), {reached("0,0,0", "2,0,2,2,7,7")}, edges(2, 1)},
          {"concreteGetSuccessor", step(state("0,0,0", "2,0,2,2,7,7", "0,4,0,2,0"), "0", 1),
           {reached("0,4294967295,0", "2,1,7,7")}}}},
        {"at 4 either comes first", 2, "", "",
         {{"concreteGetSuccessor", step(start, "2", 0), {reached("0,0", "1,0,2,2")}, edges(0, 0)},
          {"concreteGetRandom", random(spawned2, 0), {drawn(0, two), drawn(1, two), loop}},
          {"concreteGetSuccessor", step(spawned2, "2", 0), {reached("0,0,0", "2,0,2,2,7,7")}, edges(2, 1)},
          {"concreteGetSuccessor", step(spawned2, "2", 1), {reached("0", "1,1")}, edges(0, 0)},
          {"concreteGetRandom", random(exited(4), 0), {drawn(0, zero)}},
          {"concreteGetRandom", random(exited(4), 1), {drawn(0, zero)}},
          {"concreteGetSuccessor", step(exited(4), "0", 0), {reached("0,0", "2,1,7,7")}, edges(1, 1)}}},
    };
    const respawn_case_t worker{"clock c; int kk = k;", "gone = true, ", "", "", ""};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<probe_t> probes = opening;
        probes.insert(probes.end(), c.probes.begin(), c.probes.end());
        std::vector<std::pair<std::string, std::string>> requests;
        for (const probe_t& p : probes) requests.emplace_back(p.command, p.args);
        const auto r = textSession(dynamicModel(worker, c.first, c.mainGuard, c.exitGuard, "kk == k"), requests);
        ASSERT_EQ(r.size(), probes.size() + 2);
        for (size_t k = 0; k < probes.size(); ++k) {
            const probe_t& p = probes[k];
            const std::string& reply = r[k + 1];
            EXPECT_TRUE(std::any_of(p.oneOf.begin(), p.oneOf.end(), [&](const std::string& expected) {
                return reply.rfind(expected, 0) == 0;
            })) << "request " << k << ": " << reply;
            if (!p.listed.empty()) {
                EXPECT_NE(reply.find(R"({"edges":)" + p.listed), std::string::npos) << reply;
            }
        }
    }
}

// Main spawns W(first) at g = 1 and W(second) at g = 9, after the first has exited at c = bound: the second
// takes the first's slot. A listing of the state after the exit tries that spawn.
struct started_case_t {
    std::string name;
    std::string parameter; // W's parameter, if any
    std::string locals;
    std::string bound;     // W's invariant c <= bound, its exit at c >= bound
    std::string first;     // the arguments of the two spawns
    std::string second;
    int lifetime;          // the value of bound in the first instance
    bool freshEngine;      // whether a new engine can tell the instance's template and arguments
};

std::string startedModel(const started_case_t& c) {
    const std::string parameter = c.parameter.empty() ? "" : "<parameter>" + c.parameter + "</parameter>";
    return "<nta><declaration>clock g; dynamic W(" + c.parameter + ");</declaration><template><name>Main</name>" +
           location("m0", "g <= 1") + location("m1", "g <= 8") + location("m2", "") + "<init ref=\"m0\"/>" +
           edge("m0", "m1", "g >= 1", "", "spawn W(" + c.first + "), g = 0") +
           edge("m1", "m2", "g >= 8", "", "spawn W(" + c.second + "), g = 0") +
           "</template><template><name>W</name>" + parameter + "<declaration>clock c; " + xmlText(c.locals) +
           "</declaration>" + location("w0", "c <= " + c.bound) + "<init ref=\"w0\"/>" +
           edge("w0", "w0", "c >= " + c.bound, "", "exit()") + "</template><system>M = Main(); system M;</system></nta>";
}

const std::vector<started_case_t> startedCases = {
    {"no parameter", "", "", "3", "", "", 3, true},
    {"a constant parameter", "const int k", "", "k", "3", "1", 3, false},
};

// The member "state" of a step's reply, as the engine wrote it.
std::string writtenState(const std::string& reply) {
    const std::string key = R"("state":)";
    const size_t start = reply.find(key);
    if (start == std::string::npos) return "";
    int depth = 0;
    for (size_t k = start + key.size(); k < reply.size(); ++k) {
        if (reply[k] == '{') ++depth;
        if (reply[k] == '}' && --depth == 0) return reply.substr(start + key.size(), k + 1 - start - key.size());
    }
    return "";
}

std::string spawnStep() {
    return R"({"state":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":1,"strict":false}},)"
           R"("delay":1,"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"interval":10})";
}

// The requests that read the state the spawn wrote: its listing, the instance's exit (whose listing tries
// the second spawn in the slot it frees), a seeded random step and a run to a horizon.
std::vector<std::pair<std::string, std::string>> probes(const std::string& state, int lifetime) {
    return {{"concreteGetSuccessor", R"({"state":)" + state + R"(,"delay":0,"edges":[],"interval":10})"},
            {"concreteGetSuccessor", R"({"state":)" + state + R"(,"delay":)" + std::to_string(lifetime) +
                                         R"(,"edges":[{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"interval":10})"},
            {"setOptions", "--seed 5"},
            {"concreteGetRandom", R"({"state":)" + state + R"(,"semantics":0,"horizon":10})"},
            {"concreteGetHorizon", R"({"state":)" + state + R"(,"horizon":10})"}};
}

// A state the engine wrote with a live instance gets the same replies whatever the session did between
// writing and reading it: a checker rebuilt by setOptions, a listing that tried a spawn with other
// arguments in a slot the state's instance holds, simulation runs that spawned and exited instances, or a
// new engine (where the state alone tells which template the slot holds).
TEST(DynamicRespawn, AWrittenStateReadsTheSameAfterAnyRequests) {
    struct between_t {
        std::string name;
        std::vector<std::pair<std::string, std::string>> requests; // {"exit", ""} stands for the exit step
    };
    const std::vector<between_t> betweens = {
        {"setOptions", {{"setOptions", "--seed 5"}}},
        {"another setOptions text", {{"setOptions", "--seed 9"}, {"setOptions", "--search-order 1"}}},
        {"a listing that tries a respawn", {{"exit", ""}, {"exit", ""}}},
        {"a simulation", {{"modelCheck", "simulate[<=8; 4]{g}"}}},
        {"a listing, then setOptions", {{"exit", ""}, {"setOptions", "--seed 5"}}},
    };
    for (const started_case_t& c : startedCases) {
        SCOPED_TRACE(c.name);
        const std::string xml = startedModel(c);
        const auto first = textSession(xml, {{"concreteGetSuccessor", spawnStep()}});
        ASSERT_EQ(first.size(), 3u);
        const std::string state = writtenState(first[1]);
        ASSERT_EQ(state.rfind(R"({"locs":[1,0],)", 0), 0u) << first[1];
        const auto read = probes(state, c.lifetime);
        std::vector<std::pair<std::string, std::string>> requests = {{"concreteGetSuccessor", spawnStep()}};
        requests.insert(requests.end(), read.begin(), read.end());
        const auto reference = textSession(xml, requests);
        ASSERT_EQ(reference.size(), requests.size() + 2);
        for (size_t k = 2; k < reference.size() - 1; ++k)
            EXPECT_EQ(reference[k].rfind(R"({"res":"ok")", 0), 0u) << reference[k];
        const std::string window = std::to_string(c.lifetime) + ".000000000000000000e+00";
        EXPECT_NE(reference[2].find(R"("maxDelay":)" + window), std::string::npos) << reference[2];

        auto expectSame = [&](const std::string& what, const std::vector<std::string>& replies) {
            ASSERT_GE(replies.size(), read.size() + 1) << what;
            const size_t offset = replies.size() - 1 - read.size();
            for (size_t k = 0; k < read.size(); ++k)
                EXPECT_EQ(replies[offset + k], reference[2 + k]) << what << ", request " << k;
        };
        for (const between_t& b : betweens) {
            std::vector<std::pair<std::string, std::string>> session = {{"concreteGetSuccessor", spawnStep()}};
            for (const auto& r : b.requests)
                session.push_back(r.first == "exit" ? read[1] : r);
            session.insert(session.end(), read.begin(), read.end());
            expectSame(b.name, textSession(xml, session));
        }
        if (c.freshEngine) expectSame("a new engine", textSession(xml, read));
    }
}

// W(3) lives in slot 1 from 1 to 4 (the state as the spawn wrote it, its argument among the variables);
// stepping its exit lists Main's spawn of W(1), tried in the slot the exit freed. The trial leaves W(3) as it was: the same exit step is answered again, and the state's listing
// still waits 3 for the exit.
TEST(DynamicRespawn, AListingsTrialSpawnLeavesTheInstanceItReuses) {
    const std::string model =
        "<nta><declaration>clock g; dynamic W(const int k);</declaration><template><name>Main</name>"
        "<location id=\"m0\"><name>M0</name><label kind=\"invariant\">g &lt;= 1</label></location>"
        "<location id=\"m1\"><name>M1</name><label kind=\"invariant\">g &lt;= 5</label></location>"
        "<location id=\"m2\"><name>M2</name></location><init ref=\"m0\"/><transition><source ref=\"m0\"/>"
        "<target ref=\"m1\"/><label kind=\"guard\">g &gt;= 1</label><label kind=\"assignment\">spawn W(3), g = 0"
        "</label></transition><transition><source ref=\"m1\"/><target ref=\"m2\"/><label kind=\"guard\">g &gt;= 5"
        "</label><label kind=\"assignment\">spawn W(1), g = 0</label></transition></template><template><name>W"
        "</name><parameter>const int k</parameter><declaration>clock c;</declaration><location id=\"w0\"><name>W0"
        "</name><label kind=\"invariant\">c &lt;= k</label></location><init ref=\"w0\"/><transition><source "
        "ref=\"w0\"/><target ref=\"w0\"/><label kind=\"guard\">c &gt;= k</label><label kind=\"assignment\">exit()"
        "</label></transition></template><system>M = Main(); system M;</system></nta>";
    const std::string state = R"({"locs":[1,0],"vars":[3],"fpvars":[],"clocks":[0.0,1.0,0.0,0.0],)"
                              R"("lim":{"max":3.0,"strict":false}})";
    const std::string exit = R"({"state":)" + state +
                             R"(,"delay":3.0,"edges":[{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"interval":10.0})";
    const std::string listing = R"({"state":)" + state + R"(,"delay":0.0,"edges":[],"interval":10.0})";
    const auto r = textSession(
        model, {{"concreteGetSuccessor", spawnStep()},
                {"concreteGetSuccessor", listing},
                {"concreteGetSuccessor", exit},
                {"concreteGetSuccessor", exit},
                {"concreteGetSuccessor", listing}});
    ASSERT_EQ(r.size(), 7u);
    const std::string three = "3.000000000000000000e+00";
    EXPECT_NE(r[2].find(R"("ranges":[{"start":)" + three + R"(,"finish":)" + three + R"(}]}],"maxDelay":)" + three),
              std::string::npos)
        << r[2];
    // The exit's state lists Main's second spawn, 2 later.
    EXPECT_NE(r[3].find(R"({"edges":[{"parts":[{"procnum":0,"eid":1,)"), std::string::npos) << r[3];
    EXPECT_EQ(r[4], r[3]);
    EXPECT_EQ(r[5], r[2]);
}

} // namespace
