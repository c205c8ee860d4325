/*
 * Builds small networks in memory and records what an exploration chain delivers from them. A test
 * creates a Net, adds channels, variables, processes and edges, and calls done() so that the
 * system is prepared before an initial state is taken. Guards and updates come from the small
 * expression builders, which name clocks by index. A Recorder closes the chain and notes each item
 * it is given. Both ends share the system's state pool: Net expects no outstanding states at its
 * destruction, so a Recorder that keeps states has to be destroyed before its Net.
 */
#pragma once
// Hand-built networks and recording sinks for the exploration tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "explore/pipeline.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace xt {

using rtest::constant;

// Clock x_i - x_j within a raw bound; clocks 0 (reference) and 1 (global time) come first.
inline ExpressionPtr clockBound(uint32_t i, uint32_t j, dbm::rawbound_t bound) {
    return std::make_shared<SimpleConstraintExpr>(i, j, bound);
}
inline ExpressionPtr upper(uint32_t clock, int32_t v) {
    return clockBound(clock, 0, dbm::boundLE(v));
}
// A lower bound is an upper bound on the negated difference: lower(2, 3) gives x_0 - x_2 <= -3,
// and as clock 0 is the zero reference this means x_2 >= 3.
inline ExpressionPtr lower(uint32_t clock, int32_t v) {
    return clockBound(0, clock, dbm::boundLE(-v));
}
inline ExpressionPtr action(std::function<int32_t(EvaluationContext&)> f) {
    return std::make_shared<rtest::Action>(std::move(f));
}
inline ExpressionPtr reset(uint32_t clock, int32_t value = 0) {
    return action([clock, value](EvaluationContext& c) {
        c.setClock(clock, value);
        return 1;
    });
}

struct Loc {
    std::string name;
    bool committed = false;
    bool urgent = false;
};

// A network under construction; call done() before exploring.
struct Net {
    std::shared_ptr<System> sys = std::make_shared<System>();

    explicit Net(const std::vector<std::string>& clocks = {"x"}) { rtest::addClocks(*sys, clocks); }
    ~Net() {
        // Every state handed out must be back in the pool.
        EXPECT_EQ(sys->outstandingStates, 0);
    }

    ChannelId channel(const std::string& name, bool broadcast = false, bool urgent = false) {
        return sys->addChannel(urgent, broadcast, name);
    }
    VariablePtr integer(const std::string& name, int32_t initial = 0, int32_t lo = -100, int32_t hi = 100) {
        return sys->addStateVariable(name, lo, hi, initial, false);
    }
    ProcessPtr process(const std::string& name, const std::vector<Loc>& locations) {
        auto p = std::make_shared<Process>(locations.size());
        p->name = name;
        // Adding the process comes before its locations because addLocation below is given
        // p->index.
        sys->addProcess(p, false);
        for (size_t k = 0; k < locations.size(); ++k) {
            Location* l =
                sys->locations.addLocation(p->index, static_cast<int32_t>(k), locations[k].name, noPosition(),
                                           locations[k].committed, locations[k].urgent, false);
            p->setLocation(static_cast<int32_t>(k), l);
        }
        // The first entry of the list is the start location, so the list must not be empty.
        p->initialLocation = p->locations[0];
        return p;
    }
    // sync: 0 none, +c send on c, -c receive on c.
    Edge* edge(const ProcessPtr& p, int32_t from, int32_t to, int32_t sync = 0,
               ExpressionPtr clockGuard = nullptr, ExpressionPtr update = nullptr,
               ExpressionPtr guard = nullptr) {
        auto e = std::make_shared<Edge>();
        // Both ends are positions in the list given to process(), so 0 is the initial location.
        e->source = p->locations[static_cast<size_t>(from)];
        e->target = p->locations[static_cast<size_t>(to)];
        e->setSync(constant(sync), {{sync, sync}}, ZOLT::expression_t());
        // A guard left null becomes the constant 1, which holds in every state.
        e->setGuard(guard ? guard : constant(1), clockGuard ? clockGuard : constant(1), ZOLT::expression_t());
        if (update) e->setUpdate(update, ZOLT::expression_t());
        // The process shares ownership of the edge, so the raw pointer returned here outlives the
        // local one and can be compared with recorded edges.
        p->pendingEdges.push_back(e);
        return e.get();
    }
    void done() { sys->prepare(); }
    SymbolicState* initial() { return sys->initialSymbolicState(); }
};

// Records what reaches the end of a chain; states are recycled at once unless kept.
struct Recorder : pipeline::Sink<Successor> {
    struct Entry {
        std::vector<Edge*> edges;
        bool isNull = false;
        bool endMarker = false;
        // Unless the state is kept or the items do not own theirs, it has been recycled by the
        // time a test reads the entry, so use this pointer for identity and not for its contents.
        SymbolicState* state = nullptr; // the state at the time of put
    };
    bool put(Successor* item) override {
        Entry e;
        if (item == nullptr) {
            e.isNull = true;
        } else {
            e.state = item->state;
            if (item->transition == nullptr || item->transition[0] == nullptr) e.endMarker = true;
            for (Transition t = item->transition; t && *t; ++t) e.edges.push_back(*t);
            if (own) {
                if (keep)
                    kept.push_back(item->state);
                else
                    SymbolicState::recycle(item->state);
            } else if (e.endMarker) {
                // An end marker hands over its state even when ordinary items only refer to
                // theirs; without this, that state would still be outstanding when Net is
                // destroyed.
                SymbolicState::recycle(item->state);
            }
        }
        entries.push_back(e);
        return answer;
    }
    ~Recorder() override {
        for (SymbolicState* s : kept) SymbolicState::recycle(s);
    }
    bool own = true; // items carry owned states
    bool keep = false;
    // Returned from put for every item, null and end marker included; the item is recorded first
    // either way.
    bool answer = true;
    std::vector<Entry> entries;
    std::vector<SymbolicState*> kept;
};

} // namespace xt
