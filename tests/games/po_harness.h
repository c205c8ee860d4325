#pragma once
// The stores a partially observable stage reads, wired to a fixture model, and a sink that records what
// the stage emits: location, observation word, action list and zone of every item.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "explore/filter_configuration.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/po/po_state_pw_list.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_successor.h"
#include "tests/games/games_fixture.h"
#include "tests/support/explore_doubles.h"

namespace gt {

struct Emitted {
    std::string location;
    uint32_t word;
    zerk::ActionList actions;
    dbm::fed_t zone;
};

struct EmittedSink : pipeline::Sink<zerk::POSuccessor> {
    bool put(zerk::POSuccessor* item) override {
        if (item == nullptr) {
            ++ends;
            return true;
        }
        StateGuard state(item->state);
        const Location* at = state.get()->getLocation(0);
        items.push_back(Emitted{at != nullptr ? at->name : "", state.get()->gameCounter, item->actions,
                                state.get()->zone});
        return true;
    }
    std::vector<Emitted> take() { return std::exchange(items, {}); }
    std::vector<Emitted> items;
    int ends = 0;
};

struct POStores {
    GameModel model;
    kavrel::test::CountingJob job{30};
    FilterConfiguration registry;
    std::shared_ptr<zerk::POZerkStateStorage> storage = std::make_shared<zerk::POZerkStateStorage>();
    std::shared_ptr<zerk::POStatePWList> store = std::make_shared<zerk::POStatePWList>();

    POStores(const GameModel::Text& text, const std::vector<std::string>& predicates) : model(text, false) {
        // Zones stay as the stages make them: what is compared is exact.
        registry.erase(pipeline::name::ZERK_EXTRAPOLATION_FILTER);
        for (const std::string& p : predicates) job.addExpression(ZOLT::expression_t(), model.predicate(p));
        storage->notify(pipeline::key::SYSTEM, model.system.get());
        store->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        store->notify(pipeline::key::SYSTEM, model.system.get());
        store->init();
    }
    ~POStores() { store->clear(); }
    // The usual parameters of a stage of the search.
    void announce(pipeline::Connectable& stage) {
        stage.notify(pipeline::key::JOB, &job);
        stage.notify(pipeline::key::SYSTEM, model.system.get());
        stage.notify(zerk::key::POZERKSTATESTORAGE, storage.get());
    }
    int32_t action(const std::string& name) const {
        const auto& names = model.system->actionNames;
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == name) return int32_t(k);
        ADD_FAILURE() << "no action " << name;
        return -9;
    }
    // The zone where the clocks are equal, from the box's lower corner up to x == hi.
    dbm::fed_t diagonal(int32_t lo, int32_t hi) const {
        dbm::fed_t f(model.zone({{"x", lo, lo}, {"y", lo, lo}}));
        f.future();
        f.intersectWith(dbm::fed_t(model.zone({{"x", lo, hi}})));
        return f;
    }
};

inline GameModel::Text fixtureText(const std::string& name) {
    return GameModel::Text{readFixture(name), name};
}

} // namespace gt
