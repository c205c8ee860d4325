#pragma once
// Game tests run on small models loaded and compiled as the checker does, with a game graph wired to the
// storages the checker would give it. States are made by hand in the model's locations, with the
// variable values and clock boxes a test names.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zerk_storage_state_set.h"
#include "model/document.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "stores/discrete_storage.h"
#include "typecheck/loading.h"
#include "zones/allocator.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"
#include "zones/fed.h"

namespace gt {

using zerk::GraphEdge;
using zerk::GraphEntry;

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/games/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A clock's interval [lo, hi]; hi < 0 leaves it unbounded above.
struct Interval {
    const char* clock;
    int32_t lo;
    int32_t hi;
};

struct GameModel {
    std::unique_ptr<ZOLT::Document> doc = std::make_unique<ZOLT::Document>();
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    // One allocator for the zones of every graph made here, as the checker keeps one across its queries:
    // a new one reserves a 32 MiB chunk, which the sanitizers poison and unpoison whole.
    std::shared_ptr<base::DataAllocator> zones = std::make_shared<base::DataAllocator>();
    std::shared_ptr<zerk::ZerkStorageStateSet> graph;
    std::vector<SymbolicState*> states;

    explicit GameModel(const std::string& name = "arena.xml", bool compact = false)
        : GameModel(Text{readFixture(name), name}, compact) {}
    // A model given as its XML text; `name` names it in failures.
    struct Text {
        std::string xml;
        std::string name;
    };
    GameModel(const Text& text, bool compact) {
        const std::string& name = text.name;
        EXPECT_EQ(loadXmlModelBuffer(text.xml.c_str(), *doc, true, {}), 0) << name;
        for (const auto& e : doc->errors) ADD_FAILURE() << name << ": " << e.message;
        compiler = std::make_unique<Compiler>(doc.get());
        system = compiler->compile(0);
        system->prepare();
        // A meta variable, stored with states but never compared (the distance a search may keep).
        system->ensureDistVariable();
        discrete = storage::createDiscreteStorage(system, 1);
        graph = makeGraph(compact);
    }
    ~GameModel() {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
        graph.reset();
        EXPECT_EQ(system->outstandingStates, 0);
        clearTransitionTable();
    }

    std::shared_ptr<zerk::ZerkStorageStateSet> makeGraph(bool compact) {
        auto g = std::make_shared<zerk::ZerkStorageStateSet>(compact);
        g->setDiscreteStorage(discrete);
        g->setZoneStorage(zones);
        g->notify(pipeline::key::SYSTEM, system.get());
        return g;
    }

    uint32_t dim() const { return uint32_t(system->clocks.size()); }
    uint32_t clock(const std::string& name) const {
        for (uint32_t k = 0; k < system->clocks.size(); ++k)
            if (system->clocks[k]->name == name) return k;
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
    Location* location(const std::string& name, size_t process = 0) const {
        for (Location* l : system->processes[process]->locations)
            if (l->name == name) return l;
        ADD_FAILURE() << "no location " << name;
        return nullptr;
    }
    // The transition of the nth edge between two locations of a process.
    Transition transition(const std::string& from, const std::string& to, int nth = 0, size_t process = 0) {
        for (const EdgePtr& e : system->processes[process]->edges) {
            if (e->source->name == from && e->target->name == to && nth-- == 0) {
                Edge* tuple[2] = {e.get(), nullptr};
                return internTransition(tuple);
            }
        }
        ADD_FAILURE() << "no edge " << from << " -> " << to;
        return nullptr;
    }

    // The zone of the boxes, the other clocks non-negative and unbounded.
    dbm::dbmref_t zone(const std::vector<Interval>& boxes) const {
        const uint32_t n = dim();
        std::vector<dbm::rawbound_t> m(size_t(n) * n);
        dbm::initDbm(m.data(), n);
        for (const Interval& b : boxes) {
            const uint32_t c = clock(b.clock);
            m[c] = dbm::boundLE(-b.lo);
            if (b.hi >= 0) m[size_t(c) * n] = dbm::boundLE(b.hi);
        }
        EXPECT_TRUE(dbm::closeDbm(m.data(), n));
        return dbm::dbmref_t::fromMatrix(m.data(), n);
    }
    dbm::fed_t fed(const std::vector<std::vector<Interval>>& zones) const {
        dbm::fed_t f(dim());
        for (const auto& z : zones) f.uniteWithDbm(zone(z));
        return f;
    }

    // A pooled state (recycled with the model) in the location, with i, a[0], a[1] and m as given.
    SymbolicState* state(const std::string& at, const std::vector<Interval>& boxes, int32_t i = 0,
                         int32_t meta = 0, std::vector<int32_t> array = {0, 0}) {
        SymbolicState* s = SymbolicState::create(system.get());
        states.push_back(s);
        s->setLocation(0, location(at));
        std::fill(s->integers.begin(), s->integers.end(), 0);
        s->integers[0] = i;
        for (size_t k = 0; k < array.size() && k + 1 < s->integers.size(); ++k) s->integers[k + 1] = array[k];
        std::fill(s->metas.begin(), s->metas.end(), 0);
        if (!s->metas.empty()) s->metas[0] = meta;
        s->zone = dbm::fed_t(zone(boxes));
        s->gameCounter = 0;
        s->marks.clear();
        return s;
    }

    struct Inserted {
        bool result;
        bool explore;
        GraphEntry* entry;
    };
    Inserted insert(SymbolicState* s) {
        Inserted r{false, false, nullptr};
        r.result = graph->insertState(*s, r.entry, r.explore);
        EXPECT_EQ(r.result, r.explore);
        return r;
    }
    // Inserts a state as the forward stage does with a new entry.
    GraphEntry* add(const std::string& at, const std::vector<Interval>& boxes, int32_t i = 0) {
        Inserted r = insert(state(at, boxes, i));
        EXPECT_TRUE(r.result);
        return r.entry;
    }

    ExpressionPtr predicate(const std::string& text) {
        const size_t errors = doc->errors.size();
        ZOLT::expression_t e = parseExpression(text.c_str(), *doc, true);
        EXPECT_EQ(doc->errors.size(), errors) << text;
        return compiler->compilePredicate(e, nullptr);
    }
    ExpressionPtr expression(const std::string& text) {
        ZOLT::expression_t e = parseExpression(text.c_str(), *doc, true);
        return compiler->compileExpression(e);
    }

    bool equal(const dbm::fed_t& a, const dbm::fed_t& b) const { return a.exactRelation(b) == dbm::EQUAL; }
    dbm::fed_t zoneOf(const GraphEntry* e) const { return graph->zoneOf(e); }
};

// A sink that records the keys it is given.
struct KeySink : pipeline::Sink<zerk::waitingkey_t> {
    bool put(zerk::waitingkey_t* key) override {
        keys.push_back(*key);
        return true;
    }
    std::vector<zerk::waitingkey_t> keys;
};

} // namespace gt
