// Verdicts and clock bounds of networks that copy clocks (x = z), against a checker of their runs written
// here: on an acyclic network every run is a path of edges, and a path is feasible when the difference
// constraints its guards, invariants and the query put on the times of its steps have a solution. A clock's
// value at a time is that time minus the time of its last reset, which a copy takes over from its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/model_checker.h"
#include "common/options.h"
#include "explore/trace.h"
#include "tests/check/loaded.h"

// Named, as the tests of this folder share translation units.
namespace clock_copy_verdicts {

using kavrel::test::Loaded;

// ---- The networks ----

// value(a) - value(b) < c (or <=), with -1 for the constant 0.
struct Bound {
    int a, b, c;
    bool strict;
};

struct Atom {
    int a, b; // b is -1 for a constraint on one clock
    std::string op;
    int c;
    // As bounds on value differences.
    std::vector<Bound> bounds() const {
        if (op == "<" || op == "<=") return {{a, b, c, op == "<"}};
        if (op == ">" || op == ">=") return {{b, a, -c, op == ">"}};
        return {{a, b, c, false}, {b, a, -c, false}};
    }
};

struct Assignment {
    int clock;
    int source; // -1: reset to 0
};

struct Edge {
    int from, to;
    std::vector<Atom> guard;
    std::vector<Assignment> update; // in order
};

struct Process {
    std::vector<int> invariant; // per location: the bound of clock `invariantClock`, or -1
    std::vector<int> invariantClock;
    std::vector<Edge> edges;
};

// A state predicate: a location of one process, and a clock atom when `atom` is set.
struct Condition {
    int process = -1, location = -1;
    bool hasAtom = false;
    Atom atom{0, -1, "<", 0};
};

struct Query {
    enum Kind { Reach, Safe, Sup, Inf } kind;
    Condition condition;
    std::vector<int> clocks; // of a sup or inf
};

struct Network {
    std::vector<std::string> clocks;
    std::vector<Process> processes;
    std::vector<Query> queries;
};

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

std::string atomText(const Network& n, const Atom& a) {
    return n.clocks[a.a] + (a.b >= 0 ? " - " + n.clocks[a.b] : "") + " " + a.op + " " + std::to_string(a.c);
}

std::string conditionText(const Network& n, const Condition& c) {
    std::string text = "P" + std::to_string(c.process) + ".L" + std::to_string(c.location);
    return c.hasAtom ? text + " && " + atomText(n, c.atom) : text;
}

std::string queryText(const Network& n, const Query& q) {
    switch (q.kind) {
    case Query::Reach:
        return "E<> " + conditionText(n, q.condition);
    case Query::Safe:
        return "A[] !(" + conditionText(n, q.condition) + ")";
    default: {
        std::string text =
            std::string(q.kind == Query::Sup ? "sup{" : "inf{") + conditionText(n, q.condition) + "}:";
        for (size_t k = 0; k < q.clocks.size(); ++k) text += (k == 0 ? " " : ", ") + n.clocks[q.clocks[k]];
        return text;
    }
    }
}

std::string xmlOf(const Network& n) {
    std::ostringstream xml;
    xml << R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock )";
    for (size_t i = 0; i < n.clocks.size(); ++i) xml << (i == 0 ? "" : ", ") << n.clocks[i];
    xml << ";</declaration>";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const Process& process = n.processes[p];
        xml << "<template><name>T" << p << "</name>";
        for (size_t l = 0; l < process.invariant.size(); ++l) {
            xml << "<location id=\"L" << l << "\"><name>L" << l << "</name>";
            if (process.invariant[l] >= 0)
                xml << "<label kind=\"invariant\">" << n.clocks[process.invariantClock[l]]
                    << " &lt;= " << process.invariant[l] << "</label>";
            xml << "</location>";
        }
        xml << "<init ref=\"L0\"/>";
        for (const Edge& e : process.edges) {
            xml << "<transition><source ref=\"L" << e.from << "\"/><target ref=\"L" << e.to << "\"/>";
            std::string guard, update;
            for (const Atom& a : e.guard) guard += (guard.empty() ? "" : " && ") + atomText(n, a);
            for (const Assignment& u : e.update)
                update += (update.empty() ? "" : ", ") + n.clocks[u.clock] + " = " +
                          (u.source < 0 ? "0" : n.clocks[u.source]);
            if (!guard.empty()) xml << "<label kind=\"guard\">" << escaped(guard) << "</label>";
            if (!update.empty()) xml << "<label kind=\"assignment\">" << update << "</label>";
            xml << "</transition>";
        }
        xml << "</template>";
    }
    xml << "<system>";
    for (size_t p = 0; p < n.processes.size(); ++p) xml << "P" << p << " = T" << p << "(); ";
    xml << "system ";
    for (size_t p = 0; p < n.processes.size(); ++p) xml << (p == 0 ? "P" : ", P") << p;
    xml << ";</system></nta>";
    return xml.str();
}

// ---- The checker of runs ----

// Bounds on differences of step times as raw values: twice the constant, plus one when not strict.
constexpr int64_t kInf = int64_t{1} << 40;
int64_t raw(int c, bool strict) {
    return 2 * int64_t{c} + (strict ? 0 : 1);
}
int64_t plus(int64_t a, int64_t b) {
    if (a >= kInf || b >= kInf) return kInf;
    return 2 * ((a >> 1) + (b >> 1)) + (a & b & 1);
}

// The times of a path's steps: node 0 is time 0, node k the time of step k. m[p][q] bounds t_p - t_q.
class StepTimes {
public:
    explicit StepTimes(int nodes) : n(nodes), m(static_cast<size_t>(nodes * nodes), kInf) {
        for (int i = 0; i < n; ++i) at(i, i) = raw(0, false);
    }
    // Room for one more step time.
    StepTimes grown() const {
        StepTimes g(n + 1);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) g.at(p, q) = at(p, q);
        return g;
    }
    int nodes() const { return n; }
    void constrain(int p, int q, int64_t bound) { at(p, q) = std::min(at(p, q), bound); }
    // Every bound as tight as the others make it; false when no times satisfy them.
    bool close() {
        for (int k = 0; k < n; ++k)
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) at(p, q) = std::min(at(p, q), plus(at(p, k), at(k, q)));
        for (int i = 0; i < n; ++i)
            if (at(i, i) < raw(0, false)) return false;
        return true;
    }
    int64_t& at(int p, int q) { return m[static_cast<size_t>(p * n + q)]; }
    int64_t at(int p, int q) const { return m[static_cast<size_t>(p * n + q)]; }

private:
    int n;
    std::vector<int64_t> m;
};

struct PathState {
    std::vector<int> locations;
    std::vector<int> resets; // per clock, the node of its last reset
    StepTimes times{1};
};

// An atom on the clocks at the time of node `now`.
void constrainAt(StepTimes& times, const std::vector<int>& resets, int now, const Bound& b) {
    const int64_t bound = raw(b.c, b.strict);
    if (b.a >= 0 && b.b >= 0)
        times.constrain(resets[b.b], resets[b.a], bound); // (t - r_a) - (t - r_b) = r_b - r_a
    else if (b.a >= 0)
        times.constrain(now, resets[b.a], bound);
    else if (b.b >= 0)
        times.constrain(resets[b.b], now, bound);
    else if (bound < raw(0, false))
        times.constrain(0, 0, bound);
}

void constrainAt(StepTimes& times, const std::vector<int>& resets, int now, const Atom& atom) {
    for (const Bound& b : atom.bounds()) constrainAt(times, resets, now, b);
}

// The invariants of the current locations at the time of node `now`: upper bounds, so holding at the end of
// a stay they held all along it.
void invariantsAt(const Network& n, const PathState& s, StepTimes& times, int now) {
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const Process& process = n.processes[p];
        const int l = s.locations[p];
        if (process.invariant[l] >= 0)
            constrainAt(times, s.resets, now,
                        Bound{process.invariantClock[l], -1, process.invariant[l], false});
    }
}

// What the runs answer: per query, whether a state meets it, and per asked clock the bound (raw; kInf for
// none), the loosest over the paths.
struct Answers {
    std::vector<bool> met;
    std::vector<std::vector<int64_t>> bounds;
};

class RunChecker {
public:
    explicit RunChecker(const Network& network) : n(network) {
        answers.met.assign(n.queries.size(), false);
        answers.bounds.resize(n.queries.size());
        for (size_t q = 0; q < n.queries.size(); ++q)
            answers.bounds[q].assign(n.queries[q].clocks.size(), -kInf);
        PathState start;
        start.locations.assign(n.processes.size(), 0);
        start.resets.assign(n.clocks.size(), 0);
        explore(start);
    }
    Answers answers;

private:
    // The states of the path's last location: after a delay d >= 0 at the time of an extra node.
    void evaluate(const PathState& s) {
        StepTimes end = s.times.grown();
        const int now = end.nodes() - 1;
        end.constrain(now - 1, now, raw(0, false));
        invariantsAt(n, s, end, now);
        for (size_t q = 0; q < n.queries.size(); ++q) {
            const Query& query = n.queries[q];
            if (s.locations[query.condition.process] != query.condition.location) continue;
            StepTimes times = end;
            if (query.condition.hasAtom) constrainAt(times, s.resets, now, query.condition.atom);
            if (!times.close()) continue;
            answers.met[q] = true;
            for (size_t k = 0; k < query.clocks.size(); ++k) {
                const int r = s.resets[query.clocks[k]];
                // sup x = max(t - r_x); inf x = min(t - r_x) = -max(r_x - t).
                const int64_t b = query.kind == Query::Sup ? times.at(now, r) : times.at(r, now);
                answers.bounds[q][k] = std::max(answers.bounds[q][k], b);
            }
        }
    }

    void explore(const PathState& s) {
        evaluate(s);
        for (size_t p = 0; p < n.processes.size(); ++p)
            for (const Edge& e : n.processes[p].edges) {
                if (e.from != s.locations[p]) continue;
                PathState t{s.locations, s.resets, s.times.grown()};
                const int now = t.times.nodes() - 1;
                t.times.constrain(now - 1, now, raw(0, false));
                invariantsAt(n, s, t.times, now);
                for (const Atom& a : e.guard) constrainAt(t.times, s.resets, now, a);
                for (const Assignment& u : e.update)
                    t.resets[u.clock] = u.source < 0 ? now : t.resets[u.source];
                t.locations[p] = e.to;
                if (t.times.close()) explore(t);
            }
    }

    const Network& n;
};

// ---- Random networks of the family ----

// One or two processes (now and then three) over two or three clocks, acyclic: edges go to later locations.
// Guards and invariants with constants up to 5, guards and queries over clock differences, resets alone or
// in pairs, and clock copies on about every third edge; in half of those with three clocks the last is only
// reset and copied from, never compared, as a clock that only keeps a time for a copy. Each network is
// asked E<>, A[], sup and inf of its clocks, under conditions over a location and often a clock difference.
class CopyNetworkMaker {
public:
    // `lone`: four clocks, the last one or two of which nothing compares; copies mostly take those, are now
    // and then overwritten in the same update (their target reset after them) or outlive their source's
    // reset, and sup and inf also ask one clock alone, whose copy's source the query then does not ask.
    explicit CopyNetworkMaker(uint32_t seed, bool lone = false) : rng(seed), lone(lone) {}

    Network make() {
        Network n;
        n.clocks = {"x", "y", "z", "w"};
        n.clocks.resize(lone ? 4 : 2 + pick(2));
        clocks = static_cast<int>(n.clocks.size());
        if (lone)
            compared = 2 + static_cast<int>(pick(2));
        else
            compared = clocks == 3 && pick(2) == 0 ? 2 : clocks;
        const uint32_t processes = pick(6) == 0 ? 3 : 1 + pick(2);
        for (uint32_t p = 0; p < processes; ++p) {
            Process process;
            const int locations = 2 + static_cast<int>(pick(processes == 3 ? 2 : 3));
            for (int l = 0; l < locations; ++l) {
                const bool bounded = pick(5) < 2;
                process.invariant.push_back(bounded ? 2 + static_cast<int>(pick(4)) : -1);
                process.invariantClock.push_back(comparedClock());
            }
            for (uint32_t e = 0, edges = 2 + pick(3); e < edges; ++e)
                process.edges.push_back(edge(locations));
            n.processes.push_back(std::move(process));
        }
        for (int q = 0; q < 2; ++q) {
            Condition c = condition(n);
            n.queries.push_back({Query::Reach, c, {}});
            n.queries.push_back({Query::Safe, c, {}});
        }
        std::vector<int> all(static_cast<size_t>(clocks));
        for (int c = 0; c < clocks; ++c) all[static_cast<size_t>(c)] = c;
        n.queries.push_back({Query::Sup, condition(n), all});
        n.queries.push_back({Query::Inf, condition(n), all});
        if (lone) {
            n.queries.push_back({Query::Sup, condition(n), {clock()}});
            n.queries.push_back({Query::Inf, condition(n), {clock()}});
        }
        return n;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    int clock() { return static_cast<int>(pick(static_cast<uint32_t>(clocks))); }
    int comparedClock() { return static_cast<int>(pick(static_cast<uint32_t>(compared))); }
    Atom atom(bool difference) {
        static const char* const ops[] = {"<", "<=", ">", ">=", "=="};
        if (!difference) return {comparedClock(), -1, ops[pick(5)], static_cast<int>(pick(6))};
        const int a = comparedClock();
        const int b = (a + 1 + static_cast<int>(pick(static_cast<uint32_t>(compared - 1)))) % compared;
        return {a, b, ops[pick(5)], static_cast<int>(pick(7)) - 3};
    }
    Edge edge(int locations) {
        Edge e;
        e.from = static_cast<int>(pick(static_cast<uint32_t>(locations - 1)));
        e.to = e.from + 1 + static_cast<int>(pick(static_cast<uint32_t>(locations - 1 - e.from)));
        for (uint32_t g = 0, count = pick(3); g < count; ++g) e.guard.push_back(atom(pick(3) == 0));
        const uint32_t resets = pick(4); // none, one, a pair, none
        if (resets == 1 || resets == 2) {
            const int a = clock();
            e.update.push_back({a, -1});
            if (resets == 2) e.update.push_back({(a + 1) % clocks, -1});
        }
        if (pick(lone ? 2 : 3) == 0) {
            int to = clock();
            int from = (to + 1 + static_cast<int>(pick(static_cast<uint32_t>(clocks - 1)))) % clocks;
            if (lone && pick(3) != 0) {
                // From a clock nothing compares, into any other.
                from = compared + static_cast<int>(pick(static_cast<uint32_t>(clocks - compared)));
                to = (from + 1 + static_cast<int>(pick(static_cast<uint32_t>(clocks - 1)))) % clocks;
            }
            e.update.push_back({to, from});
            if (lone) {
                const uint32_t after = pick(4);
                if (after == 0) e.update.push_back({to, -1});
                if (after == 1) e.update.push_back({from, -1});
            }
        }
        return e;
    }
    Condition condition(const Network& n) {
        Condition c;
        c.process = static_cast<int>(pick(static_cast<uint32_t>(n.processes.size())));
        c.location = static_cast<int>(pick(static_cast<uint32_t>(n.processes[c.process].invariant.size())));
        c.hasAtom = pick(4) != 0;
        if (c.hasAtom) c.atom = atom(pick(3) != 0);
        return c;
    }

    std::mt19937 rng;
    bool lone = false;
    int clocks = 2;
    int compared = 2; // the first clocks, which guards, invariants and conditions compare
};

// ---- The engine's answers ----

// Past this many explored states a search is taken as one that does not end.
constexpr int kStateLimit = 200000;

bool certain(int32_t status) {
    return status == JOB_SATISFIED || status == JOB_UNSATISFIED;
}

struct EngineAnswer {
    int32_t status = -1;
    std::vector<int64_t> bounds; // raw, as the runs' checker gives them; kInf for a sup without bound
    bool witnessReplays = true;
    std::string error;
};

EngineAnswer answerOf(Loaded& model, const std::string& query, bool sup, bool traces) {
    EngineAnswer a;
    std::shared_ptr<kavrel::test::Job> j;
    try {
        j = model.job(query);
        if (!j) return a;
        j->tickLimit = kStateLimit;
        model.checker->check(j);
    } catch (const std::exception& e) {
        a.status = JOB_ERROR;
        a.error = e.what();
        return a;
    }
    a.status = j->status;
    if (!model.document->errors.empty()) a.error = model.document->errors.front().message;
    model.document->errors.clear();
    const bool witness = query.rfind("E<>", 0) == 0   ? a.status == JOB_SATISFIED
                         : query.rfind("A[]", 0) == 0 ? a.status == JOB_UNSATISFIED
                                                      : false;
    if (traces && witness) a.witnessReplays = j->trace != nullptr && model.witness(*j) != nullptr;
    if (a.status == JOB_SATISFIED && query.rfind("E<>", 0) != 0 && query.rfind("A[]", 0) != 0)
        for (const BoundRecord& r : model.checker->boundRecords()) {
            if (!r.found) {
                a.bounds.push_back(-kInf);
            } else if (sup) {
                a.bounds.push_back(r.lower == 0x7ffffffe ? kInf : r.lower);
            } else {
                // The record holds x >= v (or >): as a bound on -x.
                const int32_t value = r.upper >> 1;
                a.bounds.push_back(raw(-value, (r.upper & 1) == 0));
            }
        }
    return a;
}

// The status the runs give a query: E<> is met when a state meets its condition, A[] !(c) when none does.
int32_t statusOfRuns(const Query& q, bool met) {
    if (q.kind == Query::Reach) return met ? JOB_SATISFIED : JOB_UNSATISFIED;
    if (q.kind == Query::Safe) return met ? JOB_UNSATISFIED : JOB_SATISFIED;
    return JOB_SATISFIED;
}

// Local extrapolation refuses differences, fastest traces refuse them too: errors that are no verdicts.
bool refusing(const std::string& message) {
    return message.find("Local_extrapolation") != std::string::npos ||
           message.find("fastest") != std::string::npos;
}
bool refusal(const EngineAnswer& a) {
    return a.status == JOB_ERROR && refusing(a.error);
}

struct Tally {
    int certainVerdicts = 0;
    int bounds = 0;
};

// Under the setting, every certain verdict and every certain bound is the runs' one, and a witness
// replays.
void expectRunsAnswers(const Network& n, const Answers& runs, const std::string& setting, Tally& tally) {
    VerificationOptions options;
    parseOptionString(options, setting.c_str());
    const std::string xml = xmlOf(n);
    std::unique_ptr<Loaded> model;
    try {
        model = std::make_unique<Loaded>(Loaded::Text{xml}, options);
    } catch (const std::exception& e) {
        ASSERT_TRUE(refusing(e.what())) << e.what();
        return;
    }
    for (size_t q = 0; q < n.queries.size(); ++q) {
        const Query& query = n.queries[q];
        const std::string text = queryText(n, query);
        const EngineAnswer a = answerOf(*model, text, query.kind == Query::Sup, options.traceKind != 0);
        if (refusal(a)) continue;
        const std::string where = text + " with '" + setting + "' on\n" + xml;
        ASSERT_NE(a.status, JOB_ERROR) << a.error << ": " << where;
        if (!certain(a.status)) continue;
        ++tally.certainVerdicts;
        EXPECT_EQ(a.status, statusOfRuns(query, runs.met[q])) << where;
        EXPECT_TRUE(a.witnessReplays) << where;
        if (query.kind == Query::Sup || query.kind == Query::Inf) {
            ++tally.bounds;
            EXPECT_EQ(a.bounds, runs.bounds[q]) << where;
        }
    }
}

const char* const kExactSettings[] = {
    "--extrapolation 0",
    "--extrapolation 0 --search-order 1",
    "--extrapolation 1",
    "--extrapolation 2",
    "--extrapolation 2 --search-order 1",
    "--extrapolation 3",
    "--extrapolation 3 --search-order 1",
    "--extrapolation 4",
    "--extrapolation 4 --search-order 1",
    "--state-representation 1",
    "--state-representation 1 --extrapolation 2 --search-order 1",
    "--diagnostic 0",
    "--extrapolation 2 --diagnostic 0 --search-order 1",
    "--extrapolation 3 --diagnostic 1",
    "--diagnostic 2",
};

// Approximating stores: bit-state hashing and the convex hull, whose certain answers must be the runs'.
const char* const kApproximateSettings[] = {
    "--state-representation 2",
    "--state-representation 3",
    "--state-representation 3 --search-order 1 --diagnostic 0",
};

// The reported models: a copy x = z made after z was reset, with a query over x - y, and a copy made in one
// process of a clock that another process compares. Their answers by hand, under every extrapolation.
TEST(ClockCopyVerdicts, ReportedModelsAnswerAsTheirRuns) {
    struct Case {
        const char* fixture;
        const char* query;
        int32_t status;
    };
    const Case cases[] = {
        // L1 is reached with x - y == 0 at once, or by x = z with x == 2 and y == 4.
        {"copy_before_difference.xml", "E<> T.L1 && x - y == -1", JOB_UNSATISFIED},
        {"copy_before_difference.xml", "A[] !(T.L1 && x - y == -1)", JOB_SATISFIED},
        {"copy_before_difference.xml", "E<> T.L2 && x - y == -2", JOB_SATISFIED},
        {"copy_before_difference.xml", "E<> T.L1 && x - y < -2", JOB_UNSATISFIED},
        // After x = z the copy lags y by 2, before it x == y: x == 1 never meets y > 3.
        {"copy_across_processes.xml", "E<> B.B1", JOB_UNSATISFIED},
        {"copy_across_processes.xml", "A[] !B.B1", JOB_SATISFIED},
        {"copy_across_processes.xml", "E<> A.A2 && x == 1 && y == 3", JOB_SATISFIED},
    };
    std::vector<std::string> settings(std::begin(kExactSettings), std::end(kExactSettings));
    settings.insert(settings.end(), std::begin(kApproximateSettings), std::end(kApproximateSettings));
    for (const Case& c : cases)
        for (const std::string& setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting.c_str());
            std::unique_ptr<Loaded> model;
            try {
                model = std::make_unique<Loaded>(Loaded::Text{kavrel::test::fixture(c.fixture)}, options);
            } catch (const std::exception&) {
                continue; // a setting that the model's differences refuse
            }
            const EngineAnswer a = answerOf(*model, c.query, false, options.traceKind != 0);
            if (refusal(a)) continue;
            const bool approximate = options.stateRepresentation >= 2;
            if (approximate && !certain(a.status)) continue;
            EXPECT_EQ(a.status, c.status)
                << c.query << " on " << c.fixture << " with '" << setting << "' " << a.error;
            EXPECT_TRUE(a.witnessReplays) << c.query << " on " << c.fixture << " with '" << setting << "'";
        }
}

// The checker of runs itself, on the first reported model written as a network.
TEST(ClockCopyVerdicts, TheRunsCheckerAnswersTheReportedModel) {
    Network n;
    n.clocks = {"x", "y", "z"};
    Process t;
    t.invariant = {4, 4, -1, -1};
    t.invariantClock = {1, 1, 0, 0};
    t.edges = {{0, 2, {{1, -1, "==", 0}}, {}},
               {0, 1, {{1, -1, "==", 2}}, {{2, -1}}},
               {1, 2, {{1, -1, "==", 4}}, {{0, 2}}},
               {2, 3, {}, {}}};
    n.processes = {t};
    Condition l1{0, 2, true, {0, 1, "==", -1}};
    Condition l1Lagging{0, 2, true, {0, 1, "==", -2}};
    Condition l0{0, 0, false, {}};
    n.queries = {{Query::Reach, l1, {}},
                 {Query::Reach, l1Lagging, {}},
                 {Query::Sup, l0, {0, 1, 2}},
                 {Query::Inf, l1Lagging, {0, 1}}};
    const Answers runs = RunChecker(n).answers;
    EXPECT_FALSE(runs.met[0]);
    EXPECT_TRUE(runs.met[1]);
    // In L0 every clock reaches 4, the invariant's bound; in L1 with x - y == -2, x is at least 2 and y 4.
    EXPECT_EQ(runs.bounds[2], (std::vector<int64_t>{raw(4, false), raw(4, false), raw(4, false)}));
    EXPECT_EQ(runs.bounds[3], (std::vector<int64_t>{raw(-2, false), raw(-4, false)}));
}

TEST(ClockCopyVerdicts, CertainAnswersAreTheRunsOnRandomNetworks) {
    CopyNetworkMaker maker(29);
    Tally tally;
    for (int k = 0; k < 20; ++k) {
        const Network n = maker.make();
        const Answers runs = RunChecker(n).answers;
        for (const char* setting : kExactSettings) expectRunsAnswers(n, runs, setting, tally);
        for (const char* setting : kApproximateSettings) expectRunsAnswers(n, runs, setting, tally);
        if (HasFailure()) return;
    }
    // The comparison says something only where the engine answers for certain, bounds among them.
    EXPECT_GT(tally.certainVerdicts, 1000) << tally.bounds;
    EXPECT_GT(tally.bounds, 200) << tally.certainVerdicts;
}

// Copies of a clock that nothing compares, asked alone: the copy's source was extrapolated as a clock no
// query asks, and the copy's bound went with it. Copies overwritten in the same update copy nothing.
TEST(ClockCopyVerdicts, LoneCopiesOfUncomparedClocksAnswerAsTheirRuns) {
    CopyNetworkMaker maker(41, true);
    Tally tally;
    for (int k = 0; k < 16; ++k) {
        const Network n = maker.make();
        const Answers runs = RunChecker(n).answers;
        for (const char* setting : kExactSettings) expectRunsAnswers(n, runs, setting, tally);
        for (const char* setting : kApproximateSettings) expectRunsAnswers(n, runs, setting, tally);
        if (HasFailure()) return;
    }
    EXPECT_GT(tally.bounds, 200) << tally.certainVerdicts;
}

} // namespace clock_copy_verdicts
