// Sup and inf over clocks on small random networks, checked against a second method: the reachability of
// the condition together with x > k and x >= k (for an inf x < k and x <= k) over k.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "check/model_checker.h"
#include "common/options.h"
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

// Small networks of the kind whose bounds used to keep the search from ending: one to three clocks, the last
// of two or three never reset (also the only one with a 50% chance), loops that reset the others, invariants,
// guards read by the condition, an integer.
class NetworkMaker {
public:
    explicit NetworkMaker(uint32_t seed) : rng(seed) {}

    Network make() {
        const uint32_t clockCount = 1 + pick(3);
        clocks.assign({"x", "y", "z"});
        clocks.resize(clockCount);
        neverReset = clockCount > 1 || pick(2) == 0 ? clocks.back() : "";
        const bool counter = pick(3) == 0;
        std::ostringstream xml;
        xml << R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock )";
        for (size_t i = 0; i < clocks.size(); ++i) xml << (i == 0 ? "" : ", ") << clocks[i];
        xml << ";" << (counter ? " int[0,2] n;" : "") << "</declaration>";
        const uint32_t processes = 1 + pick(2);
        std::vector<std::string> places;
        std::string system = "<system>";
        for (uint32_t p = 0; p < processes; ++p) {
            const uint32_t locations = 1 + pick(3);
            xml << "<template><name>T" << p << "</name>";
            for (uint32_t l = 0; l < locations; ++l) {
                xml << "<location id=\"L" << l << "\"><name>L" << l << "</name>";
                if (pick(5) < 2)
                    xml << "<label kind=\"invariant\">"
                        << escaped(anyClock() + " <= " + std::to_string(1 + pick(5))) << "</label>";
                xml << "</location>";
                places.push_back("P" + std::to_string(p) + ".L" + std::to_string(l));
            }
            xml << "<init ref=\"L0\"/>";
            for (uint32_t e = 0, edges = 2 + pick(3); e < edges; ++e) xml << edge(locations, counter);
            xml << "</template>";
            system += "P" + std::to_string(p) + " = T" + std::to_string(p) + "(); ";
        }
        system += "system P0";
        for (uint32_t p = 1; p < processes; ++p) system += ", P" + std::to_string(p);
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
            for (uint32_t k = 0, n = 1 + pick(static_cast<uint32_t>(clocks.size())); k < n; ++k) {
                const uint32_t at = pick(static_cast<uint32_t>(left.size()));
                query.clocks.push_back(left[at]);
                left.erase(left.begin() + at);
            }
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
    std::string edge(uint32_t locations, bool counter) {
        const uint32_t from = pick(locations);
        const uint32_t to = pick(2) == 0 ? from : pick(locations);
        std::string guard;
        for (uint32_t g = 0, n = pick(3); g < n; ++g)
            guard += (guard.empty() ? "" : " && ") + constraint(true);
        std::string update;
        for (const std::string& c : clocks)
            if (c != neverReset && pick(2) == 0) update += (update.empty() ? "" : ", ") + c + " = 0";
        if (counter && pick(3) == 0) {
            guard += std::string(guard.empty() ? "" : " && ") + "n < 2";
            update += std::string(update.empty() ? "" : ", ") + "n = n + 1";
        }
        std::string text = "<transition><source ref=\"L" + std::to_string(from) + "\"/><target ref=\"L" +
                           std::to_string(to) + "\"/>";
        if (!guard.empty()) text += "<label kind=\"guard\">" + escaped(guard) + "</label>";
        if (!update.empty()) text += "<label kind=\"assignment\">" + update + "</label>";
        return text + "</transition>";
    }

    std::mt19937 rng;
    std::vector<std::string> clocks;
    std::string neverReset;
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

Bound boundOfRecord(const BoundRecord& r, bool sup) {
    Bound b;
    b.found = r.found;
    if (!b.found) return b;
    const int32_t raw = sup ? r.lower : r.upper;
    if (sup && raw == 0x7ffffffe) {
        b.infinite = true;
        return b;
    }
    b.value = raw >> 1;
    b.strict = (raw & 1) == 0;
    return b;
}

// Every sup and inf ends, in every search order and with a trace, and agrees with the reachability of its
// thresholds.
TEST(BoundQueries, AgreeWithTheReachabilityOfTheirThresholdsOnRandomNetworks) {
    const char* settings[] = {"", "--search-order 1", "--search-order 2 --seed 5",
                              "--search-order 2 --seed 11", "--diagnostic 0"};
    NetworkMaker maker(4);
    for (int n = 0; n < 12; ++n) {
        const Network network = maker.make();
        std::vector<std::vector<Bound>> expected;
        {
            Loaded model(Loaded::Text{network.xml});
            for (const BoundQuery& q : network.queries) {
                expected.emplace_back();
                for (const std::string& x : q.clocks)
                    expected.back().push_back(boundByReachability(model, q, x));
            }
        }
        for (const char* setting : settings) {
            VerificationOptions options;
            parseOptionString(options, setting);
            Loaded model(Loaded::Text{network.xml}, options);
            for (size_t q = 0; q < network.queries.size(); ++q) {
                const BoundQuery& query = network.queries[q];
                EXPECT_EQ(model.check(query.text()), 2) << query.text() << " with " << setting;
                const std::vector<BoundRecord>& records = model.checker->boundRecords();
                ASSERT_EQ(records.size(), query.clocks.size());
                for (size_t k = 0; k < records.size(); ++k)
                    EXPECT_EQ(boundOfRecord(records[k], query.sup), expected[q][k])
                        << query.clocks[k] << " of " << query.text() << " with '" << setting << "' on\n"
                        << network.xml;
            }
        }
    }
}

} // namespace
