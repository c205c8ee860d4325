#pragma once
// Solving control objectives on small models as the game model checker will: a filter registry filled
// with the backward stages and the waiting list, a job holding the compiled lose and win conditions, the
// compound notified in the checker's order, initialised, given the initial state and cleaned up.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "explore/filter_configuration.h"
#include "explore/job.h"
#include "games/back_propagation.h"
#include "games/zerk_filter.h"
#include "games/zone_strategy.h"
#include "tests/games/games_fixture.h"
#include "tests/support/xml_text.h"

namespace gt {

// The three back-propagation instances by the sets they keep.
enum class Instance { Winning, Losing, Both };

inline const char* instanceName(Instance i) {
    switch (i) {
    case Instance::Winning:
        return "winning";
    case Instance::Losing:
        return "losing";
    default:
        return "both";
    }
}

// A registry as the checker's preparation fills it: the instance under the backward name(s), the
// waiting list of the priority order.
inline void fillRegistry(FilterConfiguration& registry, Instance instance, int32_t priorityOrder) {
    switch (instance) {
    case Instance::Winning:
        registry.set(zerk::name::AUNTIL_BACKWARD, zerk::createWinningBackPropagation);
        registry.set(zerk::name::AWEAK_BACKWARD, zerk::createLosingBackPropagation);
        break;
    case Instance::Losing:
        registry.set(zerk::name::AUNTIL_BACKWARD, zerk::createLosingBackPropagation);
        registry.set(zerk::name::AWEAK_BACKWARD, zerk::createLosingBackPropagation);
        break;
    case Instance::Both:
        registry.set(zerk::name::AUNTIL_BACKWARD, zerk::createBackPropagation);
        registry.set(zerk::name::AWEAK_BACKWARD, zerk::createBackPropagation);
        break;
    }
    registry.set(zerk::name::WAITING_LIST,
                 [priorityOrder](const FilterConfiguration*) -> pipeline::Connectable* {
                     return zerk::createWaitingList(priorityOrder);
                 });
}

// The job of one control query: compiled lose condition first, win condition second. `onTick` runs at
// every progress step (to stop the search, for instance).
struct GameJob : AbstractJob {
    GameJob(int32_t kind, ExpressionPtr lose, ExpressionPtr win)
        : AbstractJob([kind] {
              JobQuery q;
              q.kind = kind;
              return q;
          }()) {
        addExpression(ZOLT::expression_t(), std::move(lose));
        addExpression(ZOLT::expression_t(), std::move(win));
    }
    void restart() override {}
    void tick() override {
        ++ticks;
        if (onTick) onTick();
    }
    void fail(const char* message) override { throw std::logic_error(message); }
    uint64_t ticks = 0;
    std::function<void()> onTick;
};

// A sink of the verdict's end marks.
struct EndSink : pipeline::Sink<int> {
    bool put(int* item) override {
        ++ends;
        last = item == nullptr ? -1 : *item;
        return true;
    }
    int ends = 0;
    int last = -2;
};

// An objective: lose and win predicates and the verdict expected.
struct Objective {
    const char* lose;
    const char* win;
    bool expected;
};

struct SolveOptions {
    Instance instance = Instance::Both;
    int32_t priorityOrder = 0;
    bool weak = false;
    int32_t generate = -1; // -1: no strategy; 0, 1, 2 as the option
    int32_t storeType = 0; // 0 federations, 1 diagrams
    bool backPropagateAll = false;
    bool silent = false;
    bool endSink = true;
    uint8_t searchOrder = 0;
    uint8_t backwardsOrder = 1;
};

// One model and the games solved on it; the graph is kept from one solve to the next.
struct Solver {
    GameModel m;
    std::shared_ptr<zerk::Strategy> strategy;
    std::shared_ptr<GameJob> job;
    EndSink end;
    FilterConfiguration registry;
    // Set before solve to change the registry, or to act on the compound once it is notified.
    std::function<void(FilterConfiguration&)> onRegistry;
    std::function<void(zerk::ZerkFilter&)> onFilter;

    explicit Solver(const GameModel::Text& text) : m(text, false) {}
    explicit Solver(const std::string& fixture) : m(fixture) {}

    ExpressionPtr predicate(const std::string& text) { return m.predicate(text); }
    // A new, empty game graph for the next query.
    void freshGraph() { m.graph = m.makeGraph(false); }

    // Solves "lose" against "win" (texts of predicates; "false" for none).
    bool solve(const std::string& lose, const std::string& win, const SolveOptions& o = {}) {
        std::unique_ptr<zerk::ZerkFilter> filter = prepare(lose, win, o);
        return run(*filter);
    }

    // The compound of one query, notified in the checker's order and initialised.
    std::unique_ptr<zerk::ZerkFilter> prepare(const std::string& lose, const std::string& win,
                                              const SolveOptions& o = {}) {
        job = std::make_shared<GameJob>(o.weak ? 16 : 14, predicate(lose), predicate(win));
        registry = FilterConfiguration();
        fillRegistry(registry, o.instance, o.priorityOrder);
        if (onRegistry) onRegistry(registry);
        auto filter = std::make_unique<zerk::ZerkFilter>(registry, o.weak, *m.graph, false);
        if (o.endSink) filter->connect(&end);
        strategy.reset();
        if (o.generate >= 0)
            strategy = zerk::makeStrategy(o.storeType, o.generate != 0, m.graph, m.system,
                                          uint8_t(o.generate), false);
        const uint8_t all = o.generate == 2 ? 1 : 0, silent = o.silent ? 1 : 0,
                      propagate = o.backPropagateAll ? 1 : 0, yes = 1, no = 0;
        const int32_t defaultSearch = o.weak ? 1 : 0;
        ExtrapolationInfo info;
        filter->notify(zerk::key::ZERKFORCE_EXPLORE_ALL, &all);
        filter->notify(zerk::key::STORESTRATEGY, strategy.get());
        filter->notify(pipeline::key::JOB, job.get());
        filter->notify(pipeline::key::SYSTEM, m.system.get());
        filter->notify(pipeline::key::SILENT, &silent);
        filter->notify(zerk::key::BACKPROPAGATEALL, &propagate);
        filter->notify(pipeline::key::REUSE, &yes);
        filter->notify(zerk::key::ZERKPRUNE_AU, &no);
        filter->notify(pipeline::key::EXPRESSION_INFO, &info);
        filter->notify(zerk::key::ZERKFORWARDSEARCH, &o.searchOrder);
        filter->notify(zerk::key::ZERKBACKWARDSEARCH, &o.backwardsOrder);
        filter->notify(zerk::key::ZERKDEFAULTSEARCH, &defaultSearch);
        if (onFilter) onFilter(*filter);
        filter->init();
        return filter;
    }

    // Puts the initial state, cleans up, and completes the strategy as the checker does.
    bool run(zerk::ZerkFilter& filter, bool cleanup = true) {
        pipeline::CleanupGuard guard(&filter);
        if (!cleanup) guard.release();
        StateGuard initial(m.system->initialSymbolicState());
        initial.get()->traceIndex = -1;
        const bool verdict = filter.put(initial.get());
        if (strategy) {
            strategy->winning = verdict;
            m.graph->prepare(true);
        }
        return verdict;
    }

    std::string strategyText() {
        std::ostringstream out;
        strategy->print(out);
        return out.str();
    }
};

// A strategy text cut into what comes before the first node and the nodes, sorted: nodes are printed in
// the order of their discrete hashes, which depend on where the model's locations live.
inline std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    size_t at = text.find("\nState: ");
    out.push_back(text.substr(0, at));
    while (at != std::string::npos) {
        const size_t next = text.find("\nState: ", at + 1);
        out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    std::sort(out.begin() + 1, out.end());
    return out;
}

// A one-template game: locations {name, invariant, "urgent"/"committed" or ""}, the first one initial;
// transitions {from, to, controllable, guard, update}.
struct Loc {
    const char* name;
    const char* invariant = "";
    const char* kind = "";
    const char* rate = ""; // exponential rate
};
struct Move {
    const char* from;
    const char* to;
    bool controllable;
    const char* guard = "";
    const char* update = "";
    const char* action = ""; // the edge's action name; partially observable games need one on every
                             // controllable edge
    const char* sync = "";
};

// One template of a game; a location's id is its name after the prefix, which tells apart the locations of
// templates in one model.
inline std::string templateText(const std::string& name, const std::vector<Loc>& locations,
                                const std::vector<Move>& moves, const std::string& idPrefix = "") {
    std::ostringstream x;
    x << "<template><name>" << name << "</name>";
    auto id = [&idPrefix](const char* location) { return idPrefix + location; };
    for (const Loc& l : locations) {
        x << "<location id=\"" << id(l.name) << "\"><name>" << l.name << "</name>";
        if (*l.invariant) x << "<label kind=\"invariant\">" << kvtest::xmlText(l.invariant) << "</label>";
        if (*l.rate) x << "<label kind=\"exponentialrate\">" << kvtest::xmlText(l.rate) << "</label>";
        if (*l.kind) x << "<" << l.kind << "/>";
        x << "</location>";
    }
    x << "<init ref=\"" << id(locations.front().name) << "\"/>";
    for (const Move& t : moves) {
        x << "<transition";
        if (*t.action) x << " action=\"" << t.action << "\"";
        x << (t.controllable ? "" : " controllable=\"false\"") << "><source ref=\"" << id(t.from)
          << "\"/><target ref=\"" << id(t.to) << "\"/>";
        if (*t.guard) x << "<label kind=\"guard\">" << kvtest::xmlText(t.guard) << "</label>";
        if (*t.sync) x << "<label kind=\"synchronisation\">" << kvtest::xmlText(t.sync) << "</label>";
        if (*t.update) x << "<label kind=\"assignment\">" << kvtest::xmlText(t.update) << "</label>";
        x << "</transition>";
    }
    x << "</template>";
    return x.str();
}

inline GameModel::Text game(const std::string& name, const std::string& declarations,
                            const std::vector<Loc>& locations, const std::vector<Move>& moves,
                            const std::vector<std::string>& instances = {"P"}) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" << kvtest::xmlText(declarations)
      << "</declaration>" << templateText("T", locations, moves) << "<system>";
    for (const std::string& instance : instances) x << instance << " = T();\n";
    x << "system ";
    for (size_t k = 0; k < instances.size(); ++k) x << (k > 0 ? ", " : "") << instances[k];
    x << ";</system></nta>";
    return {x.str(), name};
}

// The draws that the random games share: a number below n, a clock (y only in games of two clocks), and a
// place for the texts the game refers to, whose addresses stay put.
struct GameDraw {
    std::mt19937& random;
    const bool twoClocks;
    explicit GameDraw(std::mt19937& random) : random(random), twoClocks(pick(2) == 1) {}
    int pick(int n) { return int(random() % uint32_t(n)); }
    const char* clock() { return twoClocks && pick(2) == 1 ? "y" : "x"; }
    static const char* keep(std::string text) {
        static std::deque<std::string> texts;
        texts.push_back(std::move(text));
        return texts.back().c_str();
    }
};

// L0 and L1, each bounded at random (one in `oneIn`) by a clock of the draw and a constant from `least` to
// least + spread - 1, then L2 and L3.
inline std::vector<Loc> drawnLocations(GameDraw& draw, int oneIn, int least, int spread) {
    std::vector<Loc> locations;
    for (const char* name : {"L0", "L1"}) {
        if (draw.pick(oneIn) != 0) {
            locations.push_back({name});
            continue;
        }
        const std::string clock = draw.clock();
        const int bound = least + draw.pick(spread);
        locations.push_back({name, GameDraw::keep(clock + " <= " + std::to_string(bound))});
    }
    locations.push_back({"L2"});
    locations.push_back({"L3"});
    return locations;
}

// The template of a process of the environment that resets its clock at the bound of its invariant.
inline std::string resetterTemplate(const std::string& name, const std::string& clock, int bound) {
    const std::string at = std::to_string(bound);
    return templateText(
        name, {{"W", GameDraw::keep(clock + " <= " + at)}},
        {{"W", "W", false, GameDraw::keep(clock + " == " + at), GameDraw::keep(clock + " = 0")}}, name + "_");
}

// A model of the declarations and templates whose system lists the instances (name, template) in order.
inline std::string modelText(const std::string& declarations, const std::string& templates,
                             const std::vector<std::pair<std::string, std::string>>& instances) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" << kvtest::xmlText(declarations)
      << "</declaration>" << templates << "<system>";
    for (const auto& [name, of] : instances) x << name << " = " << of << "();\n";
    x << "system ";
    for (size_t k = 0; k < instances.size(); ++k) x << (k > 0 ? ", " : "") << instances[k].first;
    x << ";</system></nta>";
    return x.str();
}

} // namespace gt
