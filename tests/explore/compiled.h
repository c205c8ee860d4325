#pragma once
// Small models in the textual model language, loaded and type-checked by the real loader and compiled into
// a System, with names for their edges and text for zones, for tests that drive stages on real networks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "explore/pipeline.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "typecheck/loading.h"
#include "zones/fed_text.h"

namespace xt {

struct Compiled {
    std::unique_ptr<ZOLT::Document> document = std::make_unique<ZOLT::Document>();
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> sys;

    // `prepare` may change the document (CSP declarations, for instance) before it is compiled.
    explicit Compiled(const std::string& text, const std::function<void(ZOLT::Document&)>& prepare = {}) {
        EXPECT_TRUE(loadTextModelBuffer(text.c_str(), *document, true)) << text;
        for (const auto& e : document->errors) ADD_FAILURE() << e.message << " in\n" << text;
        if (prepare) prepare(*document);
        compiler = std::make_unique<Compiler>(document.get());
        sys = compiler->compile(0);
        sys->prepare();
    }
    ~Compiled() {
        // Every state handed out is back in the pool.
        EXPECT_EQ(sys->outstandingStates, 0);
    }

    Process& process(const std::string& name) const {
        Process* p = sys->findProcess(name);
        if (p == nullptr) throw std::runtime_error("no process " + name);
        return *p;
    }
    Location* location(const std::string& processName, const std::string& name) const {
        for (Location* l : process(processName).locations)
            if (l != nullptr && l->name == name) return l;
        throw std::runtime_error("no location " + name);
    }
    // The initial state, delayed within the invariants unless `delay` is false.
    SymbolicState* initial(bool delay = true) const {
        SymbolicState* s = sys->initialSymbolicState();
        if (delay) {
            s->delay();
            SymbolicEvalContext ctx(s);
            sys->checkInvariants(ctx);
        }
        return s;
    }
    std::string zone(const SymbolicState& s) const {
        return dbm::federationToString(s.zone, SystemClockAccessor(*sys, s), false);
    }
};

// "P.A->B": the process of the edge, its source and its target.
inline std::string edgeName(const Edge* e) {
    return e->process->name + "." + e->source->name + "->" + e->target->name;
}

inline std::string transitionName(Transition t) {
    std::string text;
    for (; t != nullptr && *t != nullptr; ++t) text += (text.empty() ? "" : " ") + edgeName(*t);
    return text;
}

// The values a clock takes in a zone, as an interval: "[3,10]", "(3,inf)", "empty".
inline std::string range(const dbm::fed_t& zone, uint32_t clock) {
    if (zone.isEmpty()) return "empty";
    const dbm::rawbound_t lower = zone.loosestLowerBound(clock);
    const dbm::rawbound_t upper = zone.loosestUpperBound(clock);
    std::string text = (dbm::isStrict(lower) ? "(" : "[") + std::to_string(-dbm::boundValue(lower)) + ",";
    if (!dbm::isFinite(upper)) return text + "inf)";
    return text + std::to_string(dbm::boundValue(upper)) + (dbm::isStrict(upper) ? ")" : "]");
}

// Records the items that reach it as text: the transition, then with a clock named the range of the clock
// in the item's zone and, for an item with an extra condition, the range in the initial zone cut by it; a
// null item is "null", the end marker of an enumeration "". The states are recycled unless the items only
// refer to them.
struct TextSink : pipeline::Sink<Successor> {
    explicit TextSink(const Compiled& model, const std::string& clockName = "") : model(model) {
        for (uint32_t k = 0; k < model.sys->clocks.size(); ++k)
            if (model.sys->clocks[k]->name == clockName) clock = k;
    }
    bool put(Successor* item) override {
        if (item == nullptr) {
            lines.push_back("null");
            return answer;
        }
        std::string line = transitionName(item->transition);
        if (clock != 0) {
            line += " | " + range(item->state->zone, clock);
            if (item->extra && withConditions) {
                StateGuard initial(model.initial());
                SymbolicEvalContext ctx(initial.get());
                item->extra->evaluate(ctx);
                line += " if " + range(initial.get()->zone, clock);
            }
        }
        lines.push_back(line);
        // The end marker of the enumeration hands its state over.
        if (own || isEmptyTransition(item->transition)) SymbolicState::recycle(item->state);
        return answer;
    }
    const Compiled& model;
    uint32_t clock = 0;
    bool withConditions = true;
    bool own = true;
    bool answer = true;
    std::vector<std::string> lines;
};

} // namespace xt
