// Verdicts of the convex-hull store under each trace option, against the exact store. With a trace option
// the hull's reached states are checked by replaying their traces with exact zones, so that a certain answer
// must be the exact store's; a witness must replay up to a state of the query.
#include <gtest/gtest.h>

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
namespace hull_verdicts {

using kavrel::test::Loaded;

bool certain(int32_t status) {
    return status == JOB_SATISFIED || status == JOB_UNSATISFIED;
}

// A query whose witness the answer carries: a satisfied E<> or an unsatisfied A[].
bool hasWitness(const std::string& query, int32_t status) {
    return query.rfind("E<>", 0) == 0 ? status == JOB_SATISFIED : status == JOB_UNSATISFIED;
}

struct Verdict {
    int32_t status = -1;
    bool trace = false;
    bool replays = false; // the trace leads to a state of the query
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const Verdict& v) {
    return os << "status " << v.status << (v.trace ? ", trace" : "") << (v.replays ? " that replays" : "")
              << (v.error.empty() ? "" : ", error ") << v.error;
}

Verdict verdictOf(Loaded& model, const std::string& query) {
    Verdict v;
    std::shared_ptr<kavrel::test::Job> j;
    try {
        j = model.job(query);
        if (!j) return v;
        model.checker->check(j);
    } catch (const std::logic_error& e) {
        // A preparation the options refuse, answered by the session as an error.
        v.status = JOB_ERROR;
        v.error = e.what();
        return v;
    }
    v.status = j->status;
    v.trace = j->trace != nullptr;
    if (v.trace) v.replays = model.witness(*j) != nullptr;
    if (!model.document->errors.empty()) v.error = model.document->errors.front().message;
    model.document->errors.clear();
    return v;
}

// The model under the setting; null with the refusal when its preparation refuses the setting, as the
// session answers each query then.
std::unique_ptr<Loaded> loaded(const std::string& xml, const char* setting, Verdict& refusal) {
    VerificationOptions options;
    parseOptionString(options, setting);
    try {
        return std::make_unique<Loaded>(Loaded::Text{xml}, options);
    } catch (const std::logic_error& e) {
        refusal.status = JOB_ERROR;
        refusal.error = e.what();
        return nullptr;
    }
}

// The verdict of the query on the model, or the refusal.
Verdict verdictOf(const std::unique_ptr<Loaded>& model, const Verdict& refusal, const std::string& query) {
    return model ? verdictOf(*model, query) : refusal;
}

// Under a hull setting: a certain answer is the exact one, a witness asked for is there and replays, and the
// only error is the refusal of fastest traces over clock differences.
void expectHullAgrees(const std::string& xml, const std::string& query, const Verdict& exact,
                      const char* setting, const Verdict& hull) {
    VerificationOptions options;
    parseOptionString(options, setting);
    if (hull.status == JOB_ERROR) {
        EXPECT_TRUE(options.traceCriterion == 1 && hull.error.find("fastest") != std::string::npos)
            << query << " with " << setting << ": " << hull << " on\n"
            << xml;
        return;
    }
    if (certain(hull.status)) {
        EXPECT_EQ(hull.status, exact.status) << query << " with " << setting << ": " << hull << " on\n"
                                             << xml;
    }
    if (options.traceKind != 0 && certain(hull.status) && hasWitness(query, hull.status)) {
        EXPECT_TRUE(hull.trace && hull.replays) << query << " with " << setting << ": " << hull << " on\n"
                                                << xml;
    }
}

const char* const kHullSettings[] = {
    "--state-representation 3",
    "--state-representation 3 --search-order 1",
    "--state-representation 3 --diagnostic 0",
    "--state-representation 3 --search-order 1 --diagnostic 0",
    "--state-representation 3 --diagnostic 1",
    "--state-representation 3 --search-order 1 --diagnostic 1",
    "--state-representation 3 --diagnostic 2",
    "--state-representation 3 --search-order 1 --diagnostic 2",
};

// The models whose hull verdicts were certain and wrong, or ended in an internal error, in both orders and
// with each trace option.
TEST(HullVerdicts, ReportedModelsAnswerAsTheExactStore) {
    struct Case {
        const char* fixture;
        std::vector<const char*> queries;
        std::vector<int32_t> exact; // the exact store's answers, by hand
    };
    const Case cases[] = {
        // At time 0 the run L0 -> L1 -> L2 is legal; the hull of L1 also holds x - y == 2, which no run
        // reaches, and taking it back took back L1's real zones with it.
        {"hull_spurious_goal.xml",
         {"E<> (T.L1 && x - y == 2) || T.L2", "A[] !((T.L1 && x - y == 2) || T.L2)",
          "E<> T.L1 && x - y == 2"},
         {JOB_SATISFIED, JOB_UNSATISFIED, JOB_UNSATISFIED}},
        // The hull of L1 deadlocks where x - y == 2; runs reach L1 only with x - y 0 or 4, and go on to L2,
        // which deadlocks.
        {"hull_spurious_deadlock.xml",
         {"E<> deadlock", "A[] not deadlock", "E<> deadlock && T.L1"},
         {JOB_SATISFIED, JOB_UNSATISFIED, JOB_UNSATISFIED}},
    };
    for (const Case& c : cases) {
        const std::string xml = kavrel::test::fixture(c.fixture);
        Loaded exactModel(Loaded::Text{xml});
        for (size_t q = 0; q < c.queries.size(); ++q) {
            const Verdict exact = verdictOf(exactModel, c.queries[q]);
            ASSERT_EQ(exact.status, c.exact[q]) << c.queries[q] << " on " << c.fixture;
            for (const char* setting : kHullSettings) {
                VerificationOptions options;
                parseOptionString(options, setting);
                Verdict refusal;
                const auto hullModel = loaded(xml, setting, refusal);
                const Verdict hull = verdictOf(hullModel, refusal, c.queries[q]);
                expectHullAgrees(xml, c.queries[q], exact, setting, hull);
                // With a trace the hull's reached states are confirmed: the answer is certain.
                if (options.traceKind != 0 && options.traceCriterion != 1) {
                    EXPECT_TRUE(certain(hull.status)) << c.queries[q] << " with " << setting << ": " << hull;
                }
            }
        }
    }
}

// Fastest traces under the hull reached a deadlock that no run reaches and failed to make its trace.
TEST(HullVerdicts, FastestTracesUnderTheHullAnswerWithAVerdict) {
    const std::string xml = kavrel::test::fixture("hull_fastest_deadlock.xml");
    Loaded exactModel(Loaded::Text{xml});
    for (const char* query : {"E<> deadlock", "A[] not deadlock"}) {
        const Verdict exact = verdictOf(exactModel, query);
        ASSERT_TRUE(certain(exact.status)) << query << ": " << exact;
        for (const char* setting : {"--state-representation 3 --diagnostic 2",
                                    "--state-representation 3 --search-order 1 --diagnostic 2"}) {
            Verdict refusal;
            const auto hullModel = loaded(xml, setting, refusal);
            const Verdict hull = verdictOf(hullModel, refusal, query);
            EXPECT_NE(hull.status, JOB_ERROR) << query << " with " << setting << ": " << hull;
            expectHullAgrees(xml, query, exact, setting, hull);
        }
    }
}

// Random networks of one to three processes: two or three clocks, guards and invariants with constants up
// to 5, sometimes over clock differences, resets to 0 and now and then clock copies, urgent and committed
// locations, a bounded integer, and a broadcast whose receivers may be guarded by clocks; half of them
// enter one location by two edges that leave x and y at different distances, as the reported models do.
class VerdictNetworkMaker {
public:
    explicit VerdictNetworkMaker(uint32_t seed) : rng(seed) {}

    struct Network {
        std::string xml;
        std::vector<std::string> queries;
    };

    Network make() {
        clocks.assign({"x", "y", "z"});
        clocks.resize(2 + pick(2));
        differences = pick(3) == 0;
        copies = pick(6) == 0;
        const bool broadcast = pick(3) == 0;
        fork = pick(2) == 0;
        std::ostringstream xml;
        xml << R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock )";
        for (size_t i = 0; i < clocks.size(); ++i) xml << (i == 0 ? "" : ", ") << clocks[i];
        xml << "; int[0,2] n;" << (broadcast ? " broadcast chan b;" : "") << "</declaration>";
        const uint32_t processes = 1 + pick(3);
        std::vector<std::string> places;
        std::string system = "<system>";
        for (uint32_t p = 0; p < processes; ++p) {
            const uint32_t locations = 2 + pick(2);
            xml << "<template><name>T" << p << "</name>";
            for (uint32_t l = 0; l < locations; ++l) {
                xml << "<location id=\"L" << l << "\"><name>L" << l << "</name>";
                if (pick(5) < 2)
                    xml << "<label kind=\"invariant\">"
                        << escaped(anyClock() + " <= " + std::to_string(2 + pick(4))) << "</label>";
                if (l > 0 && pick(8) == 0) xml << (pick(2) == 0 ? "<urgent/>" : "<committed/>");
                xml << "</location>";
                places.push_back("P" + std::to_string(p) + ".L" + std::to_string(l));
            }
            xml << "<init ref=\"L0\"/>";
            if (p == 0 && fork) xml << forkEdges(locations);
            for (uint32_t e = 0, edges = 2 + pick(3); e < edges; ++e) {
                const char* sync = !broadcast ? "" : p == 0 && e == 0 ? "b!" : p > 0 && e == 0 ? "b?" : "";
                xml << edge(locations, sync);
            }
            xml << "</template>";
            system += "P" + std::to_string(p) + " = T" + std::to_string(p) + "(); ";
        }
        system += "system P0";
        for (uint32_t p = 1; p < processes; ++p) system += ", P" + std::to_string(p);
        xml << system << ";</system></nta>";

        Network network{xml.str(), {}};
        // After a fork, a distance of x and y between those of its two branches holds only in the hull of
        // P0.L1.
        const std::string goal =
            fork ? "(P0.L1 && x - y == " + std::to_string(1 + pick(forkGap - 1)) + ") || " + forkNext
                 : "(" + places[pick(static_cast<uint32_t>(places.size()))] + " && " +
                       (pick(2) == 0 ? difference(true) : constraint(true)) + ")" +
                       (pick(2) == 0 ? " || " + places[pick(static_cast<uint32_t>(places.size()))] : "");
        network.queries = {"E<> " + goal, "A[] !(" + goal + ")"};
        // The deadlock predicate is refused beside receivers that clocks may guard.
        if (!broadcast)
            network.queries.insert(network.queries.end(),
                                   {"E<> deadlock", "A[] not deadlock",
                                    "E<> deadlock && " + places[pick(static_cast<uint32_t>(places.size()))]});
        return network;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    std::string anyClock() { return clocks[pick(static_cast<uint32_t>(clocks.size()))]; }
    static std::string escaped(const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
        return out;
    }
    std::string constraint(bool equality) {
        const char* ops[] = {"<", "<=", ">", ">=", "=="};
        return anyClock() + " " + ops[pick(equality ? 5 : 4)] + " " + std::to_string(pick(6));
    }
    std::string difference(bool equality) {
        const uint32_t a = pick(static_cast<uint32_t>(clocks.size()));
        const uint32_t b = (a + 1 + pick(static_cast<uint32_t>(clocks.size()) - 1)) % clocks.size();
        const char* ops[] = {"<", "<=", ">", ">=", "=="};
        return clocks[a] + " - " + clocks[b] + " " + ops[pick(equality ? 5 : 4)] + " " +
               std::to_string(int(pick(7)) - 3);
    }
    // L0 -> L1 twice, at x == a and, resetting y, at x == a + gap; then on from L1.
    std::string forkEdges(uint32_t locations) {
        const uint32_t a = pick(3);
        forkGap = 2 + pick(3);
        const std::string next = locations > 2 ? "L2" : "L0";
        forkNext = "P0." + next;
        std::string text = "<transition><source ref=\"L0\"/><target ref=\"L1\"/><label kind=\"guard\">x == " +
                           std::to_string(a) + "</label></transition>";
        text += "<transition><source ref=\"L0\"/><target ref=\"L1\"/><label kind=\"guard\">x == " +
                std::to_string(a + forkGap) + "</label><label kind=\"assignment\">y = 0</label></transition>";
        text += "<transition><source ref=\"L1\"/><target ref=\"" + next + "\"/>";
        if (pick(2) == 0) text += "<label kind=\"guard\">" + escaped(difference(false)) + "</label>";
        return text + "</transition>";
    }
    std::string edge(uint32_t locations, const char* sync) {
        const uint32_t from = pick(locations);
        const uint32_t to = pick(3) == 0 ? from : pick(locations);
        std::string guard;
        for (uint32_t g = 0, n = pick(3); g < n; ++g)
            guard += (guard.empty() ? "" : " && ") + constraint(true);
        if (differences && pick(2) == 0) guard += (guard.empty() ? "" : " && ") + difference(false);
        std::string update;
        for (const std::string& c : clocks)
            if (pick(3) == 0) update += (update.empty() ? "" : ", ") + c + " = 0";
        if (copies && pick(3) == 0) update += (update.empty() ? "" : ", ") + clocks[0] + " = " + clocks[1];
        if (pick(3) == 0) {
            guard += std::string(guard.empty() ? "" : " && ") + "n < 2";
            update += std::string(update.empty() ? "" : ", ") + "n = n + 1";
        } else if (pick(4) == 0) {
            guard += std::string(guard.empty() ? "" : " && ") + "n > 0";
        }
        std::string text = "<transition><source ref=\"L" + std::to_string(from) + "\"/><target ref=\"L" +
                           std::to_string(to) + "\"/>";
        if (!guard.empty()) text += "<label kind=\"guard\">" + escaped(guard) + "</label>";
        if (*sync != '\0') text += std::string("<label kind=\"synchronisation\">") + sync + "</label>";
        if (!update.empty()) text += "<label kind=\"assignment\">" + update + "</label>";
        return text + "</transition>";
    }

    std::mt19937 rng;
    std::vector<std::string> clocks;
    bool differences = false;
    bool copies = false;
    bool fork = false;
    uint32_t forkGap = 2;
    std::string forkNext;
};

TEST(HullVerdicts, CertainHullVerdictsAreTheExactOnesOnRandomNetworks) {
    VerdictNetworkMaker maker(17);
    int hullCertain = 0, witnessed = 0;
    for (int n = 0; n < 40; ++n) {
        const VerdictNetworkMaker::Network network = maker.make();
        std::vector<Verdict> exact;
        {
            Loaded model(Loaded::Text{network.xml});
            for (const std::string& q : network.queries) {
                exact.push_back(verdictOf(model, q));
                ASSERT_TRUE(certain(exact.back().status)) << q << ": " << exact.back() << " on\n"
                                                          << network.xml;
            }
        }
        for (const char* setting : kHullSettings) {
            Verdict refusal;
            const auto model = loaded(network.xml, setting, refusal);
            for (size_t q = 0; q < network.queries.size(); ++q) {
                const Verdict hull = verdictOf(model, refusal, network.queries[q]);
                expectHullAgrees(network.xml, network.queries[q], exact[q], setting, hull);
                if (certain(hull.status)) ++hullCertain;
                if (certain(hull.status) && hasWitness(network.queries[q], hull.status)) ++witnessed;
            }
        }
    }
    // The comparison says something only where the hull answers for certain, also with a witness.
    EXPECT_GT(hullCertain, 600);
    EXPECT_GT(witnessed, 250);
}

} // namespace hull_verdicts
