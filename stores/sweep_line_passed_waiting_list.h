#pragma once
// Passed/waiting lists that forget passed states as the search sweeps through the values of the model's
// progress measures. States are grouped in layers by their vector of measure values; the layers are
// explored in order, and once the sweep has left a layer its passed states are deleted, since successors
// rarely lead back to them. A state reached by a transition that leads back behind the sweep is stored
// for the whole run (persistent), so that the search still ends.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "common/telemetry.h"
#include "explore/passed_waiting_list.h"
#include "runtime/expression_tree.h"
#include "stores/css.h"
#include "stores/hull_refinement.h"
#include "stores/state_order.h"

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractTelemetryProvider,
                                      public SymbolicStateReference {
public:
    // A waiting entry: the number of its held node, which keeps the payload.
    using Entry = uint32_t;

    struct Layer {
        std::vector<int32_t> progress;
        std::unique_ptr<StateOrder<Entry>> order;
        uint32_t transientTag = 0;
        uint32_t persistentTag = 0;
        CSS::TagSet tags; // {transientTag, persistentTag}
    };
    using LayerList = std::list<Layer>;

    ~CSSSweepLinePassedWaitingList() override;

    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() override;
    void load(SymbolicState* state) override;
    void commit(bool discard) override;
    // The stored states are deleted as the sweep goes: there is nothing to walk or reuse.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override;
    void init() override;
    void cleanup() override;
    void notify(const char* key, const void* value) override;
    int64_t getStatistic(int id) override;

    // The state's measure values, in the System's order.
    std::vector<int32_t> progressOf(SymbolicState* state) const;
    // The layer of a progress vector, made and inserted in order when there is none.
    LayerList::iterator layerOf(const std::vector<int32_t>& progress);

    std::shared_ptr<CSS> store;
    CSS::Node* current = nullptr;
    std::unique_ptr<StateOrder<Entry>> prototype;
    std::vector<ExpressionPtr> measures;
    LayerList layers;
    uint64_t layerCount = 0;
    LayerList::iterator currentLayer = layers.end();
    int32_t costBound = 0x3fffffff;
    StateFunction pruningFunction = nullptr;

protected:
    void requireLayers() const;
    bool pruned(SymbolicState* state) const;
    // The layer a state goes to, and whether its nodes there are persistent: the layer lies behind the
    // sweep.
    LayerList::iterator placeOf(SymbolicState* state, bool& persistent);
    void release(Entry entry) { store->releaseHeld(store->node(entry)->userData()); }
    // Empties a layer's order and removes its nodes.
    void dropLayer(Layer& layer);

private:
    bool sweep(SymbolicStateReference** out);
    void dropLayers();
};

// Keeps one convex hull per discrete state and layer.
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
    bool put(Successor* successor) override;
    bool keepApart(const SymbolicState& state) override { return refinement.add(state); }
    bool keepAllApart() override { return refinement.addAll(); }

private:
    HullRefinement refinement;
};

CSSSweepLinePassedWaitingList* createCSSSweepLinePassedWaitingList();
CHSweepLinePassedWaitingList* createCHSweepLinePassedWaitingList();
