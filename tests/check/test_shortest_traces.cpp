// Shortest traces (`--diagnostic 1`) of a breadth-first search under every store, against the fewest
// transitions a run needs, counted by a breadth-first search of this file over integer clock values. The
// networks use only non-strict clock constraints with integer constants, so a goal that some run reaches is
// reached by a run that takes its transitions at integer times, and the two counts agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/options.h"
#include "explore/path.h"
#include "tests/check/loaded.h"

// Named, as the tests of this folder share translation units.
namespace shortest_traces {

using kavrel::test::Loaded;

constexpr int kLargestConstant = 4;
constexpr int kCap = kLargestConstant + 1; // every value above the constants behaves alike

struct Constraint {
    int clock;
    int op; // 0 >=, 1 <=, 2 ==
    int bound;
    bool holds(const std::vector<int>& v) const {
        return op == 0 ? v[clock] >= bound : op == 1 ? v[clock] <= bound : v[clock] == bound;
    }
};

struct Update {
    int target;
    int source; // -1 for a reset to 0
};

struct Edge {
    int from, to;
    std::vector<Constraint> guard;
    std::vector<Update> updates; // in order
};

struct Process {
    std::vector<std::vector<Constraint>> invariants; // one conjunction per location
    std::vector<Edge> edges;
};

struct Network {
    std::vector<std::string> clocks;
    std::vector<Process> processes;
    int goalProcess = 0, goalLocation = 0;
    std::vector<Constraint> goalClocks;
};

const char* const kOps[] = {">=", "<=", "=="};

std::string text(const Network& n, const std::vector<Constraint>& cs) {
    std::string out;
    for (const Constraint& c : cs)
        out += (out.empty() ? "" : " && ") + n.clocks[c.clock] + " " + kOps[c.op] + " " + std::to_string(c.bound);
    return out;
}

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

std::string xmlOf(const Network& n) {
    std::ostringstream xml;
    xml << "<nta><declaration>clock ";
    for (size_t c = 0; c < n.clocks.size(); ++c) xml << (c ? ", " : "") << n.clocks[c];
    xml << ";</declaration>";
    std::string system = "<system>";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const Process& proc = n.processes[p];
        xml << "<template><name>T" << p << "</name>";
        for (size_t l = 0; l < proc.invariants.size(); ++l) {
            xml << "<location id=\"L" << l << "\"><name>L" << l << "</name>";
            if (!proc.invariants[l].empty())
                xml << "<label kind=\"invariant\">" << escaped(text(n, proc.invariants[l])) << "</label>";
            xml << "</location>";
        }
        xml << "<init ref=\"L0\"/>";
        for (const Edge& e : proc.edges) {
            xml << "<transition><source ref=\"L" << e.from << "\"/><target ref=\"L" << e.to << "\"/>";
            if (!e.guard.empty()) xml << "<label kind=\"guard\">" << escaped(text(n, e.guard)) << "</label>";
            std::string updates;
            for (const Update& u : e.updates)
                updates += (updates.empty() ? "" : ", ") + n.clocks[u.target] + " = " +
                           (u.source < 0 ? "0" : n.clocks[u.source]);
            if (!updates.empty()) xml << "<label kind=\"assignment\">" << updates << "</label>";
            xml << "</transition>";
        }
        xml << "</template>";
        system += "P" + std::to_string(p) + " = T" + std::to_string(p) + "(); ";
    }
    system += "system P0";
    for (size_t p = 1; p < n.processes.size(); ++p) system += ", P" + std::to_string(p);
    xml << system << ";</system></nta>";
    return xml.str();
}

std::string goalOf(const Network& n) {
    std::string goal = "P" + std::to_string(n.goalProcess) + ".L" + std::to_string(n.goalLocation);
    if (!n.goalClocks.empty()) goal += " && " + text(n, n.goalClocks);
    return "E<> " + goal;
}

bool all(const std::vector<Constraint>& cs, const std::vector<int>& v) {
    for (const Constraint& c : cs)
        if (!c.holds(v)) return false;
    return true;
}

// The fewest transitions to a goal state over integer clock values (delays cost nothing), or -1.
int fewestTransitions(const Network& n) {
    struct State {
        std::vector<int> locations, values;
        bool operator<(const State& o) const {
            return locations != o.locations ? locations < o.locations : values < o.values;
        }
    };
    auto invariantsHold = [&](const State& s) {
        for (size_t p = 0; p < n.processes.size(); ++p)
            if (!all(n.processes[p].invariants[size_t(s.locations[p])], s.values)) return false;
        return true;
    };
    State start{std::vector<int>(n.processes.size(), 0), std::vector<int>(n.clocks.size(), 0)};
    if (!invariantsHold(start)) return -1;
    std::map<State, int> distance{{start, 0}};
    std::deque<State> queue{start};
    while (!queue.empty()) {
        const State s = queue.front();
        queue.pop_front();
        const int d = distance[s];
        if (s.locations[size_t(n.goalProcess)] == n.goalLocation && all(n.goalClocks, s.values)) return d;
        auto reach = [&](const State& t, int cost) {
            auto [at, fresh] = distance.emplace(t, d + cost);
            if (!fresh && at->second <= d + cost) return;
            at->second = d + cost;
            if (cost == 0)
                queue.push_front(t);
            else
                queue.push_back(t);
        };
        State later = s;
        for (int& v : later.values) v = std::min(v + 1, kCap);
        if (invariantsHold(later)) reach(later, 0);
        for (size_t p = 0; p < n.processes.size(); ++p) {
            for (const Edge& e : n.processes[p].edges) {
                if (e.from != s.locations[p] || !all(e.guard, s.values)) continue;
                State next = s;
                next.locations[p] = e.to;
                for (const Update& u : e.updates) next.values[size_t(u.target)] = u.source < 0 ? 0 : next.values[size_t(u.source)];
                if (invariantsHold(next)) reach(next, 1);
            }
        }
    }
    return -1;
}

// One or two processes over two or three clocks: a chain of locations, shortcuts and back edges across it
// (so that a location is reached along paths of different lengths with different clocks), non-strict guards,
// resets and copies in sequence (a copy may read a clock an earlier update of the edge set), and some
// upper-bound invariants. The goal is the end of a chain, now and then with a clock bound.
class NetworkMaker {
public:
    explicit NetworkMaker(uint32_t seed) : rng(seed) {}

    Network make() {
        Network n;
        n.clocks = {"x", "y", "z"};
        n.clocks.resize(2 + pick(2));
        const int processes = 1 + int(pick(2));
        for (int p = 0; p < processes; ++p) {
            Process proc;
            const int locations = 3 + int(pick(3));
            for (int l = 0; l < locations; ++l) {
                std::vector<Constraint> inv;
                if (pick(5) == 0) inv.push_back({clock(n), 1, 2 + int(pick(kLargestConstant - 1))});
                proc.invariants.push_back(inv);
            }
            for (int l = 0; l + 1 < locations; ++l) proc.edges.push_back(edge(n, l, l + 1));
            for (int e = 0, extra = 1 + int(pick(3)); e < extra; ++e)
                proc.edges.push_back(edge(n, int(pick(uint32_t(locations))), int(pick(uint32_t(locations)))));
            n.processes.push_back(proc);
        }
        n.goalProcess = int(pick(uint32_t(processes)));
        n.goalLocation = int(n.processes[size_t(n.goalProcess)].invariants.size()) - 1 - int(pick(2));
        if (pick(2) == 0) n.goalClocks.push_back({clock(n), int(pick(3)), int(pick(kLargestConstant + 1))});
        return n;
    }

private:
    uint32_t pick(uint32_t k) { return uint32_t(rng() % k); }
    int clock(const Network& n) { return int(pick(uint32_t(n.clocks.size()))); }
    Edge edge(const Network& n, int from, int to) {
        Edge e{from, to, {}, {}};
        for (uint32_t g = 0, count = pick(3) == 0 ? 1 + pick(2) : 0; g < count; ++g)
            e.guard.push_back({clock(n), int(pick(3)), int(pick(kLargestConstant + 1))});
        for (uint32_t u = 0, count = pick(4); u < count; ++u)
            e.updates.push_back({clock(n), pick(2) == 0 ? -1 : clock(n)});
        return e;
    }
    std::mt19937 rng;
};

// The transitions of the shortest trace that the store's search gives, or -1 when it finds none.
int traceLength(const std::string& xml, const std::string& query, const char* setting) {
    VerificationOptions options;
    parseOptionString(options, setting);
    Loaded model(Loaded::Text{xml}, options);
    auto job = model.job(query);
    if (!job) return -2;
    model.checker->check(job);
    if (job->status != JOB_SATISFIED) return -1;
    if (job->trace == nullptr) return -3;
    const auto last = model.witness(*job);
    if (!last) return -4;
    int steps = 0;
    for (const Path* p = last.get(); p->parent != nullptr; p = p->parent.get()) ++steps;
    return steps;
}

const char* const kStores[] = {
    "--diagnostic 1 --state-representation 0",
    "--diagnostic 1 --state-representation 1",
    "--diagnostic 1 --state-representation 2",
    "--diagnostic 1 --state-representation 3",
};

// The reported network: C is reached in one step with y == z, and in two through B with y >= z; the hull
// store merged the second into the first and kept the longer path.
TEST(ShortestTraces, AHullMergedFromTwoPathsKeepsTheShorter) {
    Network n;
    n.clocks = {"y", "z"};
    Process p;
    p.invariants.resize(4);
    p.edges = {{0, 1, {}, {{1, -1}}}, {1, 2, {}, {}}, {2, 3, {{0, 0, 1}}, {}}, {0, 2, {}, {{0, 1}, {1, -1}, {0, 1}}}};
    n.processes = {p};
    n.goalLocation = 3;
    n.goalClocks = {{1, 0, 1}};
    ASSERT_EQ(fewestTransitions(n), 2);
    for (const char* setting : kStores) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(traceLength(xmlOf(n), goalOf(n), setting), 2);
        // As reported, with the strict guard y > 1.
        std::string xml = xmlOf(n);
        const std::string guard = "y &gt;= 1";
        xml.replace(xml.find(guard), guard.size(), "y &gt; 1");
        EXPECT_EQ(traceLength(xml, "E<> P0.L3 && 1 <= z", setting), 2);
    }
}

TEST(ShortestTraces, EveryStoreGivesAShortestTraceOnRandomNetworks) {
    NetworkMaker maker(115);
    int reached = 0, longer = 0;
    for (int k = 0; k < 40; ++k) {
        const Network n = maker.make();
        const std::string xml = xmlOf(n), query = goalOf(n);
        const int fewest = fewestTransitions(n);
        if (fewest > 1) ++longer;
        if (fewest >= 0) ++reached;
        for (const char* setting : kStores)
            EXPECT_EQ(traceLength(xml, query, setting), fewest) << setting << ", " << query << " on\n" << xml;
    }
    // Enough goals reached, and by more than one transition, for the lengths to say something.
    EXPECT_GT(reached, 20);
    EXPECT_GT(longer, 15);
}

} // namespace shortest_traces
