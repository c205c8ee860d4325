// Sup and inf over clocks on small random networks, checked against a second method: the reachability of
// the condition together with x > k and x >= k (for an inf x < k and x <= k) over k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "check/model_checker.h"
#include "common/options.h"
#include "explore/trace.h"
#include "tests/check/loaded.h"

namespace {

using kavrel::test::Loaded;

// A clock's sup or inf as the bounds text gives it.
struct Bound {
    bool found = false;
    bool infinite = false;
    int32_t value = 0;
    bool strict = false;
    bool operator==(const Bound&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bound& b) {
    if (!b.found) return os << "???";
    if (b.infinite) return os << "< inf";
    return os << (b.strict ? "" : "=") << b.value;
}

struct BoundQuery {
    bool sup = true;
    std::string condition; // empty: every state
    std::vector<std::string> clocks;

    std::string text() const {
        std::string t = sup ? "sup" : "inf";
        if (!condition.empty()) t += "{" + condition + "}";
        t += ":";
        for (size_t i = 0; i < clocks.size(); ++i) t += (i == 0 ? " " : ", ") + clocks[i];
        return t;
    }
};

struct Network {
    std::string xml;
    std::vector<BoundQuery> queries;
};

// What a network may have beside its clocks, locations and edges.
struct Features {
    // A template over a scalar set whose instances each take a flag once, resetting a clock, as a
    // symmetric resource; and guards on differences of two clocks.
    bool scalarSet = false;
    bool differences = false;
    // A broadcast that a receiver counts in a variable of range [0, 1]: its second sending is a run-time
    // error.
    bool overflow = false;
    // That receiver takes part only while a clock lies below a constant, so that a state's broadcast
    // splits its zone by the receivers that join.
    bool guardedReceiver = false;
    // The scalar set's instances (two or three) each have a clock of their own that a self-loop resets and
    // the take reads, and the take resets the clock that the other processes never reset, together with
    // the instance's own.
    bool ownClocks = false;
    // Edges may copy one clock into another.
    bool copies = false;
    // Queries may ask for the integer beside the clocks: a bound that cannot settle early keeps the
    // search going over every state.
    bool askCounter = false;
    // Clocks k and c that no guard, invariant or condition compares: some edges reset k, others copy it into
    // c or into a clock the loops reset, the copy now and then overwritten in the same update or made just
    // before k's own reset. Queries also ask for k and c, alone or beside the others.
    bool keeper = false;
    // Three clocks and, in every template, a loop that copies the clock never reset into a clock that a
    // difference guard of the loop reads, beside a reset of the guard's other clock or not; invariants
    // bound that other clock.
    bool copiedDifference = false;
    // Two processes that synchronise on a channel, binary or broadcast, each update of the pair copying a
    // clock, resetting it or leaving it: the sender's copy overwritten by the receiver's reset, a reset
    // before the receiver's copy, the receiver copying what the sender wrote, or copying the sender's
    // source before the sender's own update is undone.
    bool syncCopies = false;
};

// Small networks of the kind whose bounds used to keep the search from ending: one to three clocks, the last
// of two or three never reset (also the only one with a 50% chance), loops that reset the others, invariants,
// guards read by the condition, an integer.
class NetworkMaker {
public:
    explicit NetworkMaker(uint32_t seed, Features features = {}) : rng(seed), features(features) {}

    Network make() {
        const uint32_t clockCount = features.copiedDifference                     ? 3
                                    : features.differences || features.syncCopies ? 2 + pick(2)
                                                                                  : 1 + pick(3);
        clocks.assign({"x", "y", "z"});
        clocks.resize(clockCount);
        neverReset = clockCount > 1 || pick(2) == 0 ? clocks.back() : "";
        const bool counter = pick(3) == 0;
        std::ostringstream xml;
        xml << R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock )";
        for (size_t i = 0; i < clocks.size(); ++i) xml << (i == 0 ? "" : ", ") << clocks[i];
        xml << (features.keeper ? ", k, c;" : ";") << (counter ? " int[0,2] n;" : "");
        if (features.scalarSet)
            xml << " typedef scalar[" << (features.ownClocks ? 2 + pick(2) : 2) << "] pid_t; bool taken;";
        if (features.overflow) xml << " broadcast chan b; int[0,1] m;";
        if (features.syncCopies) xml << (pick(2) == 0 ? " broadcast chan s;" : " chan s;");
        xml << "</declaration>";
        const uint32_t processes = features.syncCopies ? 2 : 1 + pick(2);
        std::vector<std::string> places;
        std::string system = "<system>";
        for (uint32_t p = 0; p < processes; ++p) {
            const uint32_t locations = 1 + pick(3);
            xml << "<template><name>T" << p << "</name>";
            for (uint32_t l = 0; l < locations; ++l) {
                xml << "<location id=\"L" << l << "\"><name>L" << l << "</name>";
                // The copy's loop grows the never reset clock where an invariant bounds the clock it resets.
                if (pick(5) < 2)
                    xml << "<label kind=\"invariant\">"
                        << escaped((features.copiedDifference ? "x" : anyClock()) +
                                   " <= " + std::to_string(1 + pick(5)))
                        << "</label>";
                xml << "</location>";
                places.push_back("P" + std::to_string(p) + ".L" + std::to_string(l));
            }
            xml << "<init ref=\"L0\"/>";
            for (uint32_t e = 0, edges = 2 + pick(3); e < edges; ++e)
                xml << edge(locations, counter, features.overflow && p == 0 && e == 0);
            if (features.copiedDifference) xml << copyBesideDifference(locations);
            if (features.syncCopies) xml << synchronisedCopy(locations, p == 0);
            xml << "</template>";
            system += "P" + std::to_string(p) + " = T" + std::to_string(p) + "(); ";
        }
        system += "system P0";
        for (uint32_t p = 1; p < processes; ++p) system += ", P" + std::to_string(p);
        if (features.scalarSet) {
            xml << scalarSetTemplate();
            system += ", S";
        }
        if (features.overflow) {
            xml << R"(<template><name>R</name><location id="r"><name>R0</name></location><init ref="r"/>)"
                << R"(<transition><source ref="r"/><target ref="r"/>)";
            if (features.guardedReceiver)
                xml << "<label kind=\"guard\">" << escaped(anyClock() + " < " + std::to_string(1 + pick(3)))
                    << "</label>";
            xml << R"(<label kind="synchronisation">b?</label>)"
                << R"(<label kind="assignment">m = m + 1</label></transition></template>)";
            system += ", R";
        }
        xml << system << ";</system></nta>";

        std::vector<std::string> conditions{"", places[pick(static_cast<uint32_t>(places.size()))],
                                            constraint(false)};
        if (counter) conditions.push_back("n >= 1");
        Network network{xml.str(), {}};
        for (int q = 0; q < 2; ++q) {
            BoundQuery query;
            query.sup = pick(4) != 0;
            query.condition = conditions[pick(static_cast<uint32_t>(conditions.size()))];
            std::vector<std::string> left = clocks;
            if (features.keeper) left.insert(left.end(), {"k", "c"});
            for (uint32_t k = 0, n = 1 + pick(static_cast<uint32_t>(clocks.size())); k < n; ++k) {
                const uint32_t at = pick(static_cast<uint32_t>(left.size()));
                query.clocks.push_back(left[at]);
                left.erase(left.begin() + at);
            }
            if (features.askCounter && counter && pick(2) == 0) query.clocks.push_back("n");
            network.queries.push_back(query);
        }
        return network;
    }

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    std::string anyClock() { return clocks[pick(static_cast<uint32_t>(clocks.size()))]; }
    // x op c with c in [0, 5]; `==` only in guards.
    std::string constraint(bool equality) {
        const char* ops[] = {"<", "<=", ">", ">=", "=="};
        return anyClock() + " " + ops[pick(equality ? 5 : 4)] + " " + std::to_string(pick(6));
    }
    static std::string escaped(const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
        return out;
    }
    // x - y op c over two different clocks, c in [-2, 2].
    std::string difference() {
        const uint32_t a = pick(static_cast<uint32_t>(clocks.size()));
        const uint32_t b = (a + 1 + pick(static_cast<uint32_t>(clocks.size()) - 1)) % clocks.size();
        const char* ops[] = {"<", "<=", ">", ">="};
        return clocks[a] + " - " + clocks[b] + " " + ops[pick(4)] + " " + std::to_string(int(pick(5)) - 2);
    }
    // A loop whose guard x - y < c or x - y <= c holds for every larger y, updated by x = 0 and y = z (z
    // never reset) in either order, or by y = z alone.
    std::string copyBesideDifference(uint32_t locations) {
        const std::string at = std::to_string(pick(locations));
        const std::string guard =
            std::string("x - y ") + (pick(2) == 0 ? "< " : "<= ") + std::to_string(pick(4));
        const char* updates[] = {"x = 0, y = z", "y = z, x = 0", "x = 0, y = z", "y = z"};
        return "<transition><source ref=\"L" + at + "\"/><target ref=\"L" + at +
               "\"/><label kind=\"guard\">" + escaped(guard) + "</label><label kind=\"assignment\">" +
               updates[pick(4)] + "</label></transition>";
    }
    // One side of the pair of synchronised updates; the sender draws the pair, the receiver takes its half.
    std::string synchronisedCopy(uint32_t locations, bool sender) {
        if (sender) {
            const std::string t = anyClock();
            std::string source = anyClock();
            if (source == t) source = clocks[(pick(2) + 1) % clocks.size()];
            const std::string other = clocks.size() > 2 ? clocks[2] : source;
            const std::pair<std::string, std::string> pairs[] = {
                {t + " = " + source, t + " = 0"},        // the copy overwritten by the receiver
                {t + " = 0", t + " = " + source},        // a reset before the receiver's copy
                {t + " = " + source, other + " = " + t}, // the receiver copies what the sender wrote
                {t + " = " + source, source + " = 0"},   // the source reset after the copy
                {t + " = " + source, ""},
                {"", t + " = " + source},
            };
            const auto& pair = pairs[pick(6)];
            if (t == source)
                syncPair = {"", ""};
            else
                syncPair = pair;
        }
        const std::string at = std::to_string(pick(locations));
        const std::string& update = sender ? syncPair.first : syncPair.second;
        std::string text = "<transition><source ref=\"L" + at + "\"/><target ref=\"L" + at + "\"/>";
        if (pick(3) == 0) text += "<label kind=\"guard\">" + escaped(constraint(false)) + "</label>";
        text += std::string("<label kind=\"synchronisation\">") + (sender ? "s!" : "s?") + "</label>";
        if (!update.empty()) text += "<label kind=\"assignment\">" + update + "</label>";
        return text + "</transition>";
    }
    // A clock that loops may reset: not the one never reset.
    std::string resettable() {
        for (const std::string& c : clocks)
            if (c != neverReset) return c;
        return "";
    }
    std::string scalarSetTemplate() {
        if (features.ownClocks) return scalarSetTemplateWithOwnClocks();
        const std::string reset = resettable();
        std::string take = "taken = true" + (reset.empty() ? "" : ", " + reset + " = 0");
        std::string text = R"(<template><name>S</name><parameter>const pid_t pid</parameter>)"
                           R"(<location id="s0"><name>L0</name></location><location id="s1"><name>L1</name>)";
        if (!reset.empty()) text += "<label kind=\"invariant\">" + escaped(reset + " <= 3") + "</label>";
        text += R"(</location><init ref="s0"/><transition><source ref="s0"/><target ref="s1"/>)"
                "<label kind=\"guard\">" +
                escaped(anyClock() + " >= " + std::to_string(1 + pick(3)) + " && !taken") +
                "</label><label kind=\"assignment\">" + take + "</label></transition>";
        if (!reset.empty())
            text += R"(<transition><source ref="s0"/><target ref="s0"/><label kind="assignment">)" + reset +
                    " = 0</label></transition>";
        return text + "</template>";
    }
    // As the template above, with every instance's own clock c guarding the take and reset by a self-loop;
    // the take resets the clock never reset elsewhere.
    std::string scalarSetTemplateWithOwnClocks() {
        const std::string reset = neverReset.empty() ? resettable() : neverReset;
        std::string text =
            R"(<template><name>S</name><parameter>const pid_t pid</parameter>)"
            R"(<declaration>clock c;</declaration><location id="s0"><name>L0</name></location>)"
            R"(<location id="s1"><name>L1</name>)";
        if (!reset.empty())
            text += "<label kind=\"invariant\">" + escaped(reset + (pick(2) == 0 ? " < " : " <= ") + "3") +
                    "</label>";
        text += R"(</location><init ref="s0"/><transition><source ref="s0"/><target ref="s1"/>)"
                "<label kind=\"guard\">" +
                escaped("c >= " + std::to_string(1 + pick(2)) + " && !taken") +
                "</label><label kind=\"assignment\">" + (reset.empty() ? "" : reset + " = 0, ") +
                "c = 0, taken = true</label></transition>"
                R"(<transition><source ref="s0"/><target ref="s0"/><label kind="assignment">c = 0</label>)"
                "</transition>";
        return text + "</template>";
    }
    std::string edge(uint32_t locations, bool counter, bool sends = false) {
        const uint32_t from = pick(locations);
        const uint32_t to = pick(2) == 0 ? from : pick(locations);
        std::string guard;
        for (uint32_t g = 0, n = pick(3); g < n; ++g)
            guard += (guard.empty() ? "" : " && ") + constraint(true);
        if (features.differences && pick(2) == 0) guard += (guard.empty() ? "" : " && ") + difference();
        std::string update;
        for (const std::string& c : clocks)
            if (c != neverReset && pick(2) == 0) update += (update.empty() ? "" : ", ") + c + " = 0";
        if (features.copies && clocks.size() > 1 && pick(4) == 0) {
            const std::string target = resettable();
            const std::string source =
                clocks[(1 + pick(static_cast<uint32_t>(clocks.size()) - 1)) % clocks.size()];
            if (!target.empty() && source != target)
                update += (update.empty() ? "" : ", ") + target + " = " + source;
        }
        if (features.keeper) update += keeperUpdate(update.empty());
        if (counter && pick(3) == 0) {
            guard += std::string(guard.empty() ? "" : " && ") + "n < 2";
            update += std::string(update.empty() ? "" : ", ") + "n = n + 1";
        }
        std::string text = "<transition><source ref=\"L" + std::to_string(from) + "\"/><target ref=\"L" +
                           std::to_string(to) + "\"/>";
        if (!guard.empty()) text += "<label kind=\"guard\">" + escaped(guard) + "</label>";
        if (sends) text += "<label kind=\"synchronisation\">b!</label>";
        if (!update.empty()) text += "<label kind=\"assignment\">" + update + "</label>";
        return text + "</transition>";
    }

    // A copy of k into c or a clock the loops may reset, maybe overwritten at once or followed by k's reset;
    // or k's reset alone.
    std::string keeperUpdate(bool first) {
        const std::string sep = first ? "" : ", ";
        const std::string target = pick(3) == 0 && !resettable().empty() ? resettable() : "c";
        switch (pick(6)) {
        case 1:
            return sep + target + " = k";
        case 2:
            return sep + target + " = k, " + target + " = 0";
        case 3:
            return sep + target + " = k, k = 0";
        case 4:
            return sep + "k = 0";
        default:
            return "";
        }
    }

    std::mt19937 rng;
    Features features;
    std::vector<std::string> clocks;
    std::string neverReset;
    std::pair<std::string, std::string> syncPair;
};

// Past every value a finite bound of these networks takes.
constexpr int32_t kLargest = 40;

// The bound by reachability: the largest k with `x >= k` reachable, and whether `x > k` is (a sup); the
// smallest k with `x <= k` reachable, and whether `x < k` is (an inf).
Bound boundByReachability(Loaded& model, const BoundQuery& query, const std::string& x) {
    const std::string prefix = "E<> " + (query.condition.empty() ? "" : "(" + query.condition + ") && ");
    auto reachable = [&](const char* op, int32_t k) {
        return model.check(prefix + x + " " + op + " " + std::to_string(k)) == 2;
    };
    Bound b;
    if (!reachable(">=", 0)) return b;
    b.found = true;
    if (query.sup) {
        if (reachable(">", kLargest)) {
            b.infinite = true;
            return b;
        }
        int32_t low = 0, high = kLargest;
        while (low < high) {
            const int32_t mid = (low + high + 1) / 2;
            if (reachable(">=", mid))
                low = mid;
            else
                high = mid - 1;
        }
        b.strict = reachable(">", low);
        b.value = b.strict ? low + 1 : low;
        return b;
    }
    int32_t low = 0, high = kLargest;
    EXPECT_TRUE(reachable("<=", kLargest)) << "an inf past " << kLargest;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (reachable("<=", mid))
            high = mid;
        else
            low = mid + 1;
    }
    b.strict = low > 0 && reachable("<", low);
    b.value = b.strict ? low - 1 : low;
    return b;
}

// The networks' one integer; every other name a query asks is a clock.
bool isClock(const std::string& name) {
    return name != "n";
}

Bound boundOfRecord(const BoundRecord& r, bool sup, bool clock) {
    Bound b;
    b.found = r.found;
    if (!b.found) return b;
    if (!clock) {
        // An integer's record holds its value.
        b.value = sup ? r.lower : r.upper;
        return b;
    }
    const int32_t raw = sup ? r.lower : r.upper;
    if (sup && raw == 0x7ffffffe) {
        b.infinite = true;
        return b;
    }
    b.value = raw >> 1;
    b.strict = (raw & 1) == 0;
    return b;
}

// The bounds of the network's queries by the reachability of their thresholds.
// Queries that share a condition and a side share the thresholds of a clock they both ask: each bound is
// searched for once.
std::vector<std::vector<Bound>> boundsByReachability(const Network& network) {
    std::vector<std::vector<Bound>> expected;
    Loaded model(Loaded::Text{network.xml});
    std::map<std::tuple<bool, std::string, std::string>, Bound> found;
    for (const BoundQuery& q : network.queries) {
        expected.emplace_back();
        for (const std::string& x : q.clocks) {
            const auto key = std::make_tuple(q.sup, q.condition, x);
            auto at = found.find(key);
            if (at == found.end()) at = found.emplace(key, boundByReachability(model, q, x)).first;
            expected.back().push_back(at->second);
        }
    }
    return expected;
}

// A query's answer: its status, bounds and the length of its trace (-1: none).
struct Answer {
    int32_t status = -1;
    std::vector<Bound> bounds;
    int traceSteps = -1;
    std::string error;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    os << "status " << a.status << ", trace " << a.traceSteps << ", bounds";
    for (const Bound& b : a.bounds) os << " " << b;
    return os << (a.error.empty() ? "" : ", error ") << a.error;
}

// Past this many explored states a search is taken as one that does not end.
constexpr int kStateLimit = 200000;

Answer answerOf(Loaded& model, const BoundQuery& query) {
    Answer answer;
    auto j = model.job(query.text());
    if (!j) return answer;
    j->tickLimit = kStateLimit;
    model.checker->check(j);
    answer.status = j->status;
    if (j->trace) {
        answer.traceSteps = j->trace->size();
        // As the session replays a trace for its reply, from the initial state through the model's steps.
        SymbolicState* initial = model.checker->getSystem().initialSymbolicState();
        const std::shared_ptr<Path> end =
            model.checker->generateTrace(initial, concatTraces(j->trace, j->loopTrace), nullptr);
        SymbolicState::recycle(initial);
        EXPECT_TRUE(end != nullptr) << query.text() << ": its trace does not replay";
    }
    if (!model.document->errors.empty()) answer.error = model.document->errors.front().message;
    model.document->errors.clear();
    if (answer.status != 6)
        for (const BoundRecord& r : model.checker->boundRecords())
            answer.bounds.push_back(boundOfRecord(r, query.sup, isClock(query.clocks[answer.bounds.size()])));
    return answer;
}

// Every sup and inf ends, in every search order and with a trace, and agrees with the reachability of its
// thresholds.
void expectExactBounds(const std::vector<Network>& networks, const std::vector<const char*>& settings) {
    for (const Network& network : networks) {
        const std::vector<std::vector<Bound>> expected = boundsByReachability(network);
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            Loaded model(Loaded::Text{network.xml}, options);
            for (size_t q = 0; q < network.queries.size(); ++q) {
                const BoundQuery& query = network.queries[q];
                const Answer answer = answerOf(model, query);
                EXPECT_EQ(answer.status, 2) << query.text() << " with " << setting << ": " << answer.error;
                ASSERT_EQ(answer.bounds.size(), query.clocks.size());
                for (size_t k = 0; k < answer.bounds.size(); ++k)
                    EXPECT_EQ(answer.bounds[k], expected[q][k])
                        << query.clocks[k] << " of " << query.text() << " with '" << setting << "' on\n"
                        << network.xml;
            }
        }
    }
}

std::vector<Network> networks(uint32_t seed, int count, Features features = {}) {
    NetworkMaker maker(seed, features);
    std::vector<Network> made;
    for (int n = 0; n < count; ++n) made.push_back(maker.make());
    return made;
}

TEST(BoundQueries, AgreeWithTheReachabilityOfTheirThresholdsOnRandomNetworks) {
    expectExactBounds(networks(4, 12),
                      {"", "--search-order 1", "--search-order 2 --seed 5", "--search-order 2 --seed 11",
                       "--diagnostic 0", "--diagnostic 2", "--search-order 1 --diagnostic 2",
                       "--search-order 3 --diagnostic 1"});
}

// Canonising states over a scalar set moves clocks between its instances, and difference guards keep
// clocks' distances exact: depth-first searches must end on both together.
TEST(BoundQueries, AgreeWithTheirThresholdsOnScalarSetsWithDifferenceGuards) {
    expectExactBounds(networks(21, 10, {.scalarSet = true, .differences = true}),
                      {"--search-order 1", "--search-order 1 --diagnostic 0",
                       "--search-order 1 --diagnostic 1", "", "--search-order 2 --seed 7"});
}

// Scalar-set instances with clocks of their own, whose take resets the clock that the other processes never
// reset, beside difference guards and clock copies: the side of an asked clock that its query does not read
// took a new bound on every round of a depth-first search.
TEST(BoundQueries, AgreeWithTheirThresholdsOnScalarSetsWithOwnClocksInEveryOrder) {
    expectExactBounds(
        networks(
            33, 12,
            {.scalarSet = true, .differences = true, .ownClocks = true, .copies = true, .askCounter = true}),
        {"--search-order 1", "--search-order 1 --diagnostic 0", "", "--search-order 2 --seed 7",
         "--search-order 2 --seed 13"});
}

// A loop copies the clock never reset into a clock that its difference guard reads, and that a larger value
// passes: the unbounded-clock stage may shift the source while the copy lies below the guard's constant.
TEST(BoundQueries, AgreeWithTheirThresholdsOnCopiesIntoClocksThatDifferencesRead) {
    expectExactBounds(networks(52, 16, {.differences = true, .copiedDifference = true}),
                      {"", "--search-order 1", "--search-order 2 --seed 3",
                       "--extrapolation 2 --search-order 1", "--search-order 1 --diagnostic 0",
                       "--search-order 2 --seed 7"});
}

// Where a sup is larger, or an inf smaller: by value, then the bound that holds the value lies further.
// Nothing found lies below every sup and above every inf.
int64_t extent(const Bound& b, bool sup) {
    constexpr int64_t kNothing = -(int64_t(1) << 40);
    if (!b.found) return kNothing;
    if (b.infinite) return -kNothing;
    const int64_t at = 2 * int64_t(b.value) + (b.strict ? 0 : 1);
    return sup ? at : -(2 * int64_t(b.value) + (b.strict ? 1 : 0)) - 1;
}

struct ApproximateSetting {
    const char* options;
    bool under; // bit-state hashing; else the convex hull
};

// Bit-state hashing may miss states, the convex hull adds valuations: their bounds answer maybe, the
// former's never past the exact bound and the latter's never short of it, with every trace option, and
// with a trace where one is asked and can be made.
void expectApproximateBounds(const std::vector<Network>& networks,
                             const std::vector<ApproximateSetting>& settings) {
    for (const Network& network : networks) {
        const std::vector<std::vector<Bound>> expected = boundsByReachability(network);
        for (const ApproximateSetting& setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting.options);
            Loaded model(Loaded::Text{network.xml}, options);
            for (size_t q = 0; q < network.queries.size(); ++q) {
                const BoundQuery& query = network.queries[q];
                const Answer answer = answerOf(model, query);
                EXPECT_EQ(answer.status, 4)
                    << query.text() << " with " << setting.options << ": " << answer.error;
                ASSERT_EQ(answer.bounds.size(), query.clocks.size());
                for (size_t k = 0; k < answer.bounds.size(); ++k) {
                    const int64_t found = extent(answer.bounds[k], query.sup);
                    const int64_t exact = extent(expected[q][k], query.sup);
                    EXPECT_TRUE(setting.under ? found <= exact : found >= exact)
                        << query.clocks[k] << " of " << query.text() << " with '" << setting.options
                        << "': " << answer.bounds[k] << ", exact " << expected[q][k] << " on\n"
                        << network.xml;
                }
            }
        }
    }
}

TEST(BoundQueries, ApproximatingStoresAnswerMaybeOnTheirSideOfTheExactBound) {
    expectApproximateBounds(networks(9, 10),
                            {
                                {"--state-representation 2", true},
                                {"--state-representation 2 --search-order 1", true},
                                {"--state-representation 2 --search-order 1 --hashtable-size 6", true},
                                {"--state-representation 2 --diagnostic 0", true},
                                {"--state-representation 2 --search-order 1 --diagnostic 1", true},
                                {"--state-representation 2 --diagnostic 2", true},
                                {"--state-representation 2 --search-order 2 --seed 3 --diagnostic 2", true},
                                {"--state-representation 3", false},
                                {"--state-representation 3 --search-order 1", false},
                                {"--state-representation 3 --diagnostic 0", false},
                                {"--state-representation 3 --search-order 1 --diagnostic 1", false},
                                {"--state-representation 3 --diagnostic 1", false},
                                {"--state-representation 3 --diagnostic 2", false},
                                {"--state-representation 3 --search-order 3 --diagnostic 1", false},
                            });
}

// A clock that nothing compares, copied into clocks that loops reset: asked alone, its copies' bounds went
// with the extrapolation of the clock a query does not ask, and a sup of one never ended. Every extrapolation
// that answers for certain, in every order.
TEST(BoundQueries, AgreeWithTheirThresholdsOnCopiesOfAClockNothingCompares) {
    expectExactBounds(networks(45, 14, {.keeper = true}),
                      {"", "--search-order 1", "--search-order 2 --seed 3", "--extrapolation 2",
                       "--extrapolation 2 --search-order 1", "--extrapolation 3",
                       "--extrapolation 3 --search-order 2 --seed 9", "--diagnostic 0 --search-order 1"});
    // Lower/upper extrapolation answers these bounds as maybe, on their side of the exact one.
    expectApproximateBounds(networks(45, 14, {.keeper = true}),
                            {{"--extrapolation 4", false}, {"--extrapolation 4 --search-order 1", false}});
}

// Copies and resets of one clock split across a synchronisation's sender and receiver, on a binary or a
// broadcast channel: the updates run in the synchronisation's order, so a receiver's reset overwrites the
// sender's copy, and a receiver's copy reads what the sender wrote. Under the convex hull the same bounds
// answer maybe, never short of the exact ones, with copies within a process too.
TEST(BoundQueries, AgreeWithTheirThresholdsOnCopiesSplitAcrossASynchronisation) {
    expectExactBounds(networks(105, 16, {.syncCopies = true}),
                      {"", "--search-order 1", "--search-order 2 --seed 3", "--diagnostic 0",
                       "--search-order 1 --diagnostic 1", "--extrapolation 2 --search-order 1"});
    const std::vector<ApproximateSetting> hulls{
        {"--state-representation 3", false},
        {"--state-representation 3 --search-order 1", false},
        {"--state-representation 3 --search-order 2 --seed 5 --diagnostic 0", false},
        {"--state-representation 3 --extrapolation 2 --search-order 1", false}};
    expectApproximateBounds(networks(106, 12, {.copies = true, .syncCopies = true}), hulls);
    expectApproximateBounds(networks(45, 8, {.keeper = true}), hulls);
}

// How many states the search of the query explored, counted up to `limit`: a search that reaches it is cut
// short there.
int explored(Loaded& model, const BoundQuery& query, int limit = kStateLimit) {
    auto j = model.job(query.text());
    if (!j) return -1;
    j->tickLimit = limit;
    model.checker->check(j);
    model.document->errors.clear();
    return j->ticks;
}

// A query of several clocks explores about as many states as the same query of each clock alone together:
// the records one search can answer do not keep the others' clocks, or the clocks copied into them, exact.
// The searches alone are counted only as far as the bound needs: once their sum reaches it, the rest would
// not change the verdict, and the sum is exact wherever it falls short.
void expectSeveralCostAboutTheirSum(const std::vector<Network>& networks,
                                    const std::vector<const char*>& settings) {
    for (const Network& network : networks)
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            Loaded model(Loaded::Text{network.xml}, options);
            for (const BoundQuery& query : network.queries) {
                if (query.clocks.size() < 2) continue;
                const int together = explored(model, query);
                // together <= 3 * alone + 300 holds once alone reaches this.
                const int enough = together <= 300 ? 0 : (together - 300 + 2) / 3;
                int alone = 0;
                for (const std::string& clock : query.clocks) {
                    if (alone >= enough) break;
                    alone += explored(model, BoundQuery{query.sup, query.condition, {clock}},
                                      std::min(kStateLimit, enough - alone));
                }
                EXPECT_LE(together, 3 * alone + 300)
                    << query.text() << " with '" << setting << "' explored " << together
                    << " states, its clocks " << alone << " alone, on\n"
                    << network.xml;
            }
        }
}

TEST(BoundQueries, SeveralClocksCostAboutWhatEachCostsAlone) {
    auto network = [](const char* name, std::vector<BoundQuery> queries) {
        return Network{kavrel::test::fixture(name), std::move(queries)};
    };
    // The sup of w, copied from y, and x, unbounded: the first search answered w exactly, yet the second kept
    // w and y exact while x grew, and explored hundreds of thousands of states.
    const Network several = network("bounds_several_clocks.xml", {{true, "S1.L1", {"w", "x"}},
                                                                  {true, "S1.L1", {"x", "w"}},
                                                                  {true, "S1.L1", {"w", "S1.c"}},
                                                                  {true, "", {"w", "y", "x"}}});
    const std::vector<const char*> settings{"",
                                            "--search-order 1",
                                            "--search-order 2 --seed 3",
                                            "--diagnostic 0",
                                            "--search-order 1 --diagnostic 0",
                                            "--search-order 2 --seed 4 --diagnostic 0"};
    expectSeveralCostAboutTheirSum({several}, settings);
    expectExactBounds({several}, settings);
    expectSeveralCostAboutTheirSum(networks(107, 8, {.copies = true, .keeper = true}),
                                   {"", "--search-order 1", "--diagnostic 0"});
    expectSeveralCostAboutTheirSum(networks(108, 8, {.syncCopies = true}), {"", "--search-order 1"});
}

// Six processes of a mutual exclusion, each copying a clock into one nothing reads (w = x; and w = g,
// g = 0 in the second model): in P1.cs only P1.x is bounded. The first search went on past the other
// records with their limits, which told the idle processes' clocks apart in every location, and the
// search of 1, 2, 3 and 6 clocks explored ever more states (thirteen clocks did not end).
TEST(BoundQueries, ClocksPastTheirLimitsBesideABoundedOneCostAboutWhatEachCostsAlone) {
    const std::vector<std::string> x{"P1.x", "P2.x", "P3.x", "P4.x", "P5.x", "P6.x"};
    std::vector<BoundQuery> queries;
    for (size_t n : {2, 3, 6})
        queries.push_back({true, "P1.cs", std::vector<std::string>(x.begin(), x.begin() + n)});
    queries.push_back({true, "P1.cs", std::vector<std::string>(x.rbegin(), x.rend())});
    queries.push_back({false, "P1.cs", x});
    std::vector<BoundQuery> thirteen{queries[2]};
    std::vector<std::string> all{"g"};
    for (const std::string p : {"P1", "P2", "P3", "P4", "P5", "P6"}) {
        all.push_back(p + ".x");
        all.push_back(p + ".w");
    }
    thirteen.push_back({true, "P1.cs", all});
    const std::vector<Network> models{{kavrel::test::fixture("bounds_copy_into_unused.xml"), queries},
                                      {kavrel::test::fixture("bounds_copies_into_unused.xml"), thirteen}};
    expectSeveralCostAboutTheirSum(models, {"", "--search-order 1"});
    // The same answers as the reachability of their thresholds.
    expectExactBounds({{models[0].xml, {queries[1]}}, {models[1].xml, {queries[0]}}},
                      {"", "--search-order 1"});
}

// A scalar set of processes whose sends a global clock g outlives. Canonising never moves g, so a bound of g
// is searched under symmetry reduction, its path walk following the clocks each canonisation moved; a
// bound of g where an instance's clock is copied into it is searched without.
struct SymmetricCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits; // of the fixture's text
    std::vector<BoundQuery> queries;
    bool canonisesG = true; // whether a bound of g alone is searched under symmetry reduction
};

std::string edited(std::string xml, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        const size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    return xml;
}

const std::vector<SymmetricCase>& symmetricCases() {
    static const std::vector<SymmetricCase> cases{
        {"g bounded by the sends",
         {},
         {{true, "", {"g"}},
          {false, "g >= 1", {"g"}},
          {true, "", {"n", "g"}},
          {true, "exists (i : id_t) S(i).L1", {"g"}},
          {false, "n == 3 && g > 2", {"g"}},
          {true, "forall (i : id_t) S(i).L1", {"g", "n"}},
          {false, "exists (i : id_t) S(i).L1 && S(i).c > 1", {"n", "g"}}}},
        {"g unbounded: the sends never end",
         {{"n &lt; 3", "true"}, {"n = n + 1", "n = (n + 1) % 3"}},
         {{true, "", {"g"}}, {false, "g > 4", {"g"}}, {true, "exists (i : id_t) S(i).L1", {"g", "n"}}}},
        {"an instance's clock copied into g",
         {{"d = c, d = 0", "d = c, d = 0, g = c"}},
         {{true, "", {"g"}}, {false, "n == 2", {"g", "n"}}},
         false},
    };
    return cases;
}

TEST(BoundQueries, ScalarSetModelsAnswerAlikeWithAndWithoutSymmetryReduction) {
    const std::string base = kavrel::test::fixture("bounds_symmetric_global_clock.xml");
    const std::vector<const char*> settings{"", "--search-order 1", "--search-order 2 --seed 3"};
    for (const SymmetricCase& c : symmetricCases()) {
        SCOPED_TRACE(c.what);
        const Network network{edited(base, c.edits), c.queries};
        // The thresholds' searches are many: one order checks the answers against them.
        expectExactBounds({network}, {""});
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            std::vector<Answer> reduced;
            {
                Loaded model(Loaded::Text{network.xml}, options);
                for (const BoundQuery& q : c.queries) reduced.push_back(answerOf(model, q));
            }
            setenv("KAVREL_DISABLE_SYMMETRY", "", 1);
            Loaded plain(Loaded::Text{network.xml}, options);
            for (size_t q = 0; q < c.queries.size(); ++q)
                EXPECT_EQ(answerOf(plain, c.queries[q]), reduced[q])
                    << c.queries[q].text() << " with '" << setting << "'";
            unsetenv("KAVREL_DISABLE_SYMMETRY");
        }
    }
}

// A bound of g stores no more states than the search for g past every constant: both are reduced alike.
TEST(BoundQueries, AGlobalClockBoundUnderSymmetryStoresNoMoreThanItsPlainSearch) {
    const std::string base = kavrel::test::fixture("bounds_symmetric_global_clock.xml");
    for (const SymmetricCase& c : symmetricCases()) {
        if (!c.canonisesG) continue;
        SCOPED_TRACE(c.what);
        Loaded model(Loaded::Text{edited(base, c.edits)});
        const int64_t plain = model.stored("E<> g > 100");
        for (const char* bound : {"sup: g", "inf{g > 4}: g", "sup{exists (i : id_t) S(i).L1}: g"})
            EXPECT_LE(model.stored(bound), plain) << bound;
    }
}

// Models that did not end, or answered a maybe bound as certain, under the settings that showed it.
TEST(BoundQueries, ReportedModelsAnswerWithTheirThresholdsBounds) {
    auto network = [](const char* name, std::vector<BoundQuery> queries) {
        return Network{kavrel::test::fixture(name), std::move(queries)};
    };
    // A fastest trace keeps the time clock's lower bounds exact: a clock beside it that lies partly below
    // its constants still grows on every round.
    expectExactBounds({network("bounds_fastest_growing.xml",
                               {{true, "", {"x", "y", "z"}}, {true, "P.B", {"x", "y", "z"}}})},
                      {"--diagnostic 2", "--search-order 1 --diagnostic 2",
                       "--search-order 2 --seed 1 --diagnostic 2", "--search-order 2 --seed 3 --diagnostic 2",
                       "--search-order 4 --diagnostic 2"});
    // Five asked clocks, reset in pairs: the search, exact or of hash bits, in any order, did not end.
    const Network fiveClocks = network("bounds_five_clocks.xml", {{true, "", {"x", "y", "z", "v", "w"}}});
    expectExactBounds({fiveClocks}, {"", "--search-order 1", "--search-order 2 --seed 1"});
    expectApproximateBounds({fiveClocks},
                            {{"--state-representation 2 --search-order 1", true},
                             {"--state-representation 2 --search-order 2 --seed 2", true},
                             {"--state-representation 2 --search-order 4 --diagnostic 1", true}});
    // The loop of P compares x with the clock y, which only a scalar-set instance's take resets: depth-first,
    // y's lower bound rose on every round and the search did not end.
    expectExactBounds({network("bounds_scalar_set_difference.xml", {{true, "", {"x", "y", "n"}},
                                                                    {true, "taken", {"x", "n"}},
                                                                    {false, "", {"y", "x", "n"}},
                                                                    {true, "P.B", {"y", "n"}}})},
                      {"--search-order 1", "", "--search-order 2 --seed 4"});
    // x = z copies the time z, which nothing compares: asked alone, x had z's bound extrapolated away.
    const Network copyOfUncompared =
        network("bounds_copy_of_uncompared.xml",
                {{true, "P.L2", {"x"}}, {false, "P.L2", {"x"}}, {true, "P.L2", {"x", "z"}}});
    // y = z beside the loop's reset of x (and of w), or z = w overwritten by z = 0: the sup of the copied
    // clock z never ended.
    const std::vector<BoundQuery> everyClock{
        {true, "", {"z"}}, {true, "", {"x", "y", "z", "w"}}, {false, "", {"x", "y", "z", "w"}}};
    // Two loops, one copying z, which only a reset touches, into y: sup{P0.L2}: y answered infinity for 12.
    const Network twoLoops =
        network("bounds_copy_in_two_loops.xml",
                {{true, "P0.L2", {"y"}}, {false, "P0.L2", {"y"}}, {true, "", {"x", "y", "z"}}});
    // y = z read by the loop's guard x - y <= 1 beside x = 0: where y lay below the guard's constant, z's
    // bound grew on every round of a depth-first search, which never ended.
    const Network besideDifference =
        network("bounds_copy_beside_difference.xml", {{true, "", {"y"}},
                                                      {true, "", {"z"}},
                                                      {true, "", {"x", "y"}},
                                                      {true, "", {"y", "z"}},
                                                      {true, "x >= 1", {"z"}},
                                                      {true, "y <= 5", {"z"}},
                                                      {false, "", {"x", "y", "z"}}});
    expectExactBounds({copyOfUncompared, twoLoops, network("bounds_copy_in_loop.xml", everyClock),
                       network("bounds_copy_in_resetting_loop.xml", everyClock),
                       network("bounds_copy_overwritten.xml", everyClock)},
                      {"", "--search-order 1", "--search-order 2 --seed 1", "--extrapolation 2",
                       "--extrapolation 2 --search-order 1", "--extrapolation 2 --search-order 2 --seed 2",
                       "--extrapolation 3 --search-order 1"});
    // Local extrapolation refuses difference guards.
    expectExactBounds({besideDifference},
                      {"", "--search-order 1", "--search-order 2 --seed 1", "--search-order 2 --seed 2",
                       "--extrapolation 2", "--extrapolation 2 --search-order 1",
                       "--extrapolation 2 --search-order 2 --seed 2", "--search-order 1 --diagnostic 0"});
    // A sender's copy x = y that its receiver's x = 0 overwrites, on a broadcast and on a binary channel: the
    // sup of the never reset y did not end. y copied into s by one process and s into a by another: the
    // sup of a answered infinity where every run keeps it at 5.
    const std::string overwritten = kavrel::test::fixture("bounds_sync_copy_overwritten.xml");
    const std::vector<BoundQuery> syncQueries{{true, "", {"y", "y"}},
                                              {true, "", {"y"}},
                                              {true, "", {"x"}},
                                              {true, "P2.L2", {"x", "y"}},
                                              {false, "", {"x", "y"}}};
    std::string binary = overwritten;
    binary.replace(binary.find("broadcast chan b"), 16, "chan b");
    expectExactBounds(
        {Network{overwritten, syncQueries}, Network{binary, syncQueries},
         network("bounds_copy_across_processes.xml",
                 {{true, "", {"a"}}, {true, "L.L1", {"a", "s"}}, {false, "", {"a", "s", "t"}}})},
        {"", "--search-order 1", "--search-order 2 --seed 1", "--diagnostic 0",
         "--search-order 1 --diagnostic 1", "--search-order 2 --seed 2 --diagnostic 2"});
    // z = x and x = y, y = 2 under the convex hull: the hull merged the parts the sup of x was cut into, and
    // it never ended.
    expectApproximateBounds(
        {network("bounds_hull_copies.xml", {{true, "", {"x", "x"}}, {true, "", {"y", "z"}}})},
        {{"--state-representation 3", false},
         {"--state-representation 3 --search-order 1", false},
         {"--state-representation 3 --search-order 2 --seed 1", false},
         {"--state-representation 3 --diagnostic 0", false},
         {"--state-representation 3 --search-order 1 --diagnostic 1", false},
         {"--state-representation 3 --diagnostic 2", false},
         {"--state-representation 3 --extrapolation 2", false}});
    // Under the convex hull the same sups never ended either.
    expectApproximateBounds(
        {network("bounds_copy_in_loop.xml", everyClock),
         network("bounds_copy_overwritten.xml", {{true, "", {"x", "z", "w"}}}), besideDifference},
        {{"--state-representation 3", false}, {"--state-representation 3 --search-order 1", false}});
    expectApproximateBounds({network("bounds_hull_urgent.xml", {{true, "y < 1", {"y"}}})},
                            {{"--state-representation 3 --diagnostic 1", false},
                             {"--state-representation 3 --diagnostic 0", false},
                             {"--state-representation 3", false}});
    expectApproximateBounds({network("bounds_hull_fastest.xml", {{true, "", {"x", "v", "y", "z"}}})},
                            {{"--state-representation 3 --diagnostic 2", false},
                             {"--state-representation 3 --diagnostic 1", false}});
}

// An integer's sup that reaches the top of its range ends the search there, before the step that would
// overflow it; beside a clock whose bound cannot reach its top the search goes on and meets the overflow.
TEST(BoundQueries, AnIntegerSupAtTheTopOfItsRangeEndsBeforeALaterOverflow) {
    const std::string xml =
        R"(<nta><declaration>int v; clock x;</declaration><template><name>P</name><location id="a"><name>A</name>)"
        R"(<label kind="invariant">x &lt;= 1</label></location><init ref="a"/><transition><source ref="a"/>)"
        R"(<target ref="a"/><label kind="guard">x &gt;= 1</label><label kind="assignment">v = v + 1, x = 0</label>)"
        R"(</transition></template><system>system P;</system></nta>)";
    for (const char* setting : {"", "--search-order 1", "--diagnostic 0"}) {
        VerificationOptions options;
        parseOptionString(options, setting);
        Loaded model(Loaded::Text{xml}, options);
        auto alone = model.job("sup: v");
        model.checker->check(alone);
        EXPECT_EQ(alone->status, 2) << setting;
        ASSERT_EQ(model.checker->boundRecords().size(), 1u);
        EXPECT_EQ(model.checker->boundRecords()[0].lower, 32767) << setting;
        auto beside = model.job("sup{P.A}: x, v");
        model.checker->check(beside);
        EXPECT_EQ(beside->status, 6) << setting;
        ASSERT_FALSE(model.document->errors.empty());
        EXPECT_NE(model.document->errors.front().message.find("out of range"), std::string::npos);
        model.document->errors.clear();
    }
}

// Which states share a bit of a small table decides what bit-state hashing misses: the same on every run.
TEST(BoundQueries, BitStateAnswersDoNotDependOnTheRun) {
    for (const Network& network : networks(9, 10)) {
        for (const char* setting : {"--state-representation 2 --search-order 1 --hashtable-size 6",
                                    "--state-representation 2 --hashtable-size 7 --diagnostic 0"}) {
            VerificationOptions options;
            parseOptionString(options, setting);
            std::vector<Answer> answers[2];
            for (std::vector<Answer>& run : answers) {
                // Another checker, whose model lies elsewhere in memory.
                Loaded model(Loaded::Text{network.xml}, options);
                for (const BoundQuery& query : network.queries) run.push_back(answerOf(model, query));
            }
            EXPECT_EQ(answers[0], answers[1]) << setting << " on\n" << network.xml;
        }
    }
}

// A run-time error inside the search answers with the error and the trace to it; the next query of the
// session answers as it does alone.
TEST(BoundQueries, RunTimeErrorsEndTheirQueryAlone) {
    const char* settings[] = {"--diagnostic -1",
                              "--diagnostic 0",
                              "--diagnostic 1",
                              "--diagnostic 2",
                              "--search-order 1 --diagnostic 0",
                              "--state-representation 2 --diagnostic 0"};
    int errors = 0;
    for (const Network& network : networks(13, 10, {.overflow = true})) {
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            const bool traced = options.traceKind != 0;
            Answer first, after, alone;
            {
                Loaded model(Loaded::Text{network.xml}, options);
                first = answerOf(model, network.queries[0]);
                after = answerOf(model, network.queries[1]);
            }
            {
                Loaded model(Loaded::Text{network.xml}, options);
                alone = answerOf(model, network.queries[1]);
            }
            if (first.status == 6) {
                ++errors;
                EXPECT_NE(first.error.find("out of range"), std::string::npos)
                    << first << " with " << setting;
                // The second broadcast fails: the trace has the first one at least.
                if (traced) {
                    EXPECT_GE(first.traceSteps, 1) << network.queries[0].text() << " with " << setting;
                }
            }
            EXPECT_EQ(after, alone) << network.queries[1].text() << " after " << network.queries[0].text()
                                    << " with " << setting << " on\n"
                                    << network.xml;
        }
    }
    EXPECT_GT(errors, 0) << "no network met its error";
}

// The trace to a run-time error replays the steps to it: where receivers with clock guards make the replay
// enumerate a state's broadcasts, the one that fails is not among the trace's steps. The error is the
// query's own answer under every trace option and order, and the session's next query answers as alone.
TEST(BoundQueries, RunTimeErrorsInsideConditionsAnswerWithTheirTraceUnderEveryTraceOption) {
    struct Case {
        std::string xml;
        BoundQuery failing, next;
    };
    std::vector<Case> cases{{kavrel::test::fixture("bounds_guarded_receiver_error.xml"),
                             {true, "P1.L1", {"z"}},
                             {true, "", {"x", "y", "z"}}}};
    for (const Network& network : networks(17, 12, {.overflow = true, .guardedReceiver = true}))
        cases.push_back({network.xml, network.queries[0], network.queries[1]});
    const char* settings[] = {"--diagnostic -1",
                              "--diagnostic 0",
                              "--diagnostic 1",
                              "--diagnostic 2",
                              "--search-order 1 --diagnostic 0",
                              "--search-order 1 --diagnostic 1",
                              "--search-order 1 --diagnostic 2"};
    int errors = 0;
    for (const Case& c : cases) {
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            // Fastest traces are refused beside difference guards, before any query.
            if (std::string(setting).find("--diagnostic 2") != std::string::npos &&
                c.xml.find(" - ") != std::string::npos)
                continue;
            Answer first, after, alone;
            {
                Loaded model(Loaded::Text{c.xml}, options);
                first = answerOf(model, c.failing);
                after = answerOf(model, c.next);
            }
            {
                Loaded model(Loaded::Text{c.xml}, options);
                alone = answerOf(model, c.next);
            }
            if (first.status == 6) {
                ++errors;
                EXPECT_NE(first.error.find("out of range"), std::string::npos)
                    << first << " with " << setting;
                if (options.traceKind != 0) {
                    EXPECT_GE(first.traceSteps, 1) << c.failing.text() << " with " << setting;
                }
            }
            EXPECT_EQ(after, alone) << c.next.text() << " after " << c.failing.text() << " with " << setting
                                    << " on\n"
                                    << c.xml;
        }
    }
    // The reported model fails under every setting that takes it.
    EXPECT_GE(errors, 5);
}

} // namespace
