/*
 * Runs a search layer by layer. put computes a state's measure vector, finds or makes its layer,
 * stores the uncovered zones there under the layer's transient or persistent tag, and queues the
 * node numbers. get pops from the current layer onwards and removes a layer's transient nodes once
 * its order is empty. A successful get sets `current`, which load reads and commit gives up, so
 * the calls must come in that order. The store and the waiting order must be notified before clear
 * or init, which makes the bottom layer that put and get need.
 */
#include "stores/sweep_line_passed_waiting_list.h"

#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/css_passed_waiting_list.h"
#include "stores/progress_expression.h"
#include "stores/store_nodes.h"

CSSSweepLinePassedWaitingList* createCSSSweepLinePassedWaitingList() {
    return new CSSSweepLinePassedWaitingList();
}

CHSweepLinePassedWaitingList* createCHSweepLinePassedWaitingList() {
    return new CHSweepLinePassedWaitingList();
}

namespace {
// Every component of a at least that of b.
bool dominates(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    // Both vectors must have the same length. With no measures at all they are empty and dominate
    // each other, so every state shares one layer.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] < b[i]) return false;
    return true;
}
} // namespace

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList() {
    dropLayers();
}

void CSSSweepLinePassedWaitingList::requireLayers() const {
    if (!store || layers.empty())
        throw Bug("Passed/waiting list used without a state store or a waiting order");
}

bool CSSSweepLinePassedWaitingList::pruned(SymbolicState* state) const {
    // The initial bound switches pruning off. With a bound of 10, a state whose function value is
    // 10 is pruned and one with 9 is kept.
    return pruningFunction != nullptr && costBound < 0x3fffffff && !(pruningFunction(state) < costBound);
}

std::vector<int32_t> CSSSweepLinePassedWaitingList::progressOf(SymbolicState* state) const {
    std::vector<int32_t> progress;
    progress.reserve(measures.size());
    SymbolicEvalContext ctx(state);
    for (const ExpressionPtr& m : measures) progress.push_back(m->evaluate(ctx));
    return progress;
}

CSSSweepLinePassedWaitingList::LayerList::iterator
CSSSweepLinePassedWaitingList::layerOf(const std::vector<int32_t>& p) {
    LayerList::iterator from, to, stop;
    // A vector that dominates the current one is looked for from the current layer on, any other
    // before it. The first layer dominating p is either p's own or the one to insert before. With
    // layers 2 and 5 after the bottom and the sweep at 2, p = 4 stops at 5 and goes between them;
    // p = 1 finds no stop before the sweep and goes just in front of 2.
    if (dominates(p, currentLayer->progress)) {
        from = currentLayer;
        to = layers.end();
    } else {
        from = layers.begin();
        to = currentLayer;
    }
    stop = to;
    for (LayerList::iterator l = from; l != to; ++l) {
        if (dominates(l->progress, p)) {
            stop = l;
            break;
        }
    }
    if (stop != layers.end() && stop->progress == p) return stop;
    Layer layer;
    layer.progress = p;
    layer.order.reset(prototype->clone());
    layer.transientTag = store->newTag();
    layer.persistentTag = store->newTag();
    layer.tags = CSS::TagSet{layer.transientTag, layer.persistentTag};
    layer.order->init();
    ++layerCount;
    // Inserting into a list moves no other layer, so currentLayer and references to layers stay
    // valid.
    return layers.insert(stop, std::move(layer));
}

CSSSweepLinePassedWaitingList::LayerList::iterator CSSSweepLinePassedWaitingList::placeOf(SymbolicState* st,
                                                                                          bool& persistent) {
    // A sweep that ran off the end starts again from the first layer at the next get anyway.
    if (currentLayer == layers.end()) currentLayer = layers.begin();
    const LayerList::iterator layer = layerOf(progressOf(st));
    // Incomparable vectors count as behind the sweep too: (2, 0) does not dominate a current (1,
    // 1), so its nodes are persistent.
    persistent = !dominates(layer->progress, currentLayer->progress);
    return layer;
}

bool CSSSweepLinePassedWaitingList::put(Successor* successor) {
    StateGuard owned(successor->state);
    SymbolicState* st = successor->state;
    requireLayers();
    // Checked before anything is stored, so that a list without a next stage queues nothing.
    if (next == nullptr) throw Bug("Passed/waiting list used before it was connected");
    if (pruned(st)) return false;
    bool persistent;
    Layer& layer = *placeOf(st, persistent);
    const CSS::Key key = CSS::keyOf(st);
    // A covered persistent node passes its persistence on to what covers it.
    const uint32_t persistentBefore = store->count(layer.persistentTag);
    if (store->checkAndEliminate(key, st->zone, layer.tags, layer.tags, layer.tags)) return false;
    // A drop in the count, say from 3 to 2, shows that a persistent node was among those just
    // eliminated.
    if (store->count(layer.persistentTag) < persistentBefore) persistent = true;
    queueZones(*store, *layer.order, key, st, persistent ? layer.persistentTag : layer.transientTag);
    if (st->zone.isEmpty()) return false;
    owned.release();
    next->put(successor);
    return true;
}

bool CHSweepLinePassedWaitingList::put(Successor* successor) {
    // A refined discrete state keeps its zones apart.
    if (refinement.covers(*successor->state)) return CSSSweepLinePassedWaitingList::put(successor);
    // Guarded only after the branch above: the base put makes its own guard, and two guards would
    // both own the state.
    StateGuard owned(successor->state);
    SymbolicState* st = successor->state;
    requireLayers();
    if (next == nullptr) throw Bug("Passed/waiting list used before it was connected");
    if (pruned(st)) return false;
    // Collapsing first leaves a single zone to compare, widen and queue.
    st->zone.collapseToHull();
    bool persistent;
    Layer& layer = *placeOf(st, persistent);
    const CSS::Key key = CSS::keyOf(st);
    const int32_t value = inclusionValue(*st);
    bool removed = false;
    for (CSS::Cursor c = store->findFirst(key, layer.tags); c.node != nullptr; store->findNext(c)) {
        CSS::Node* node = c.node;
        if (!store->widenByNode(st->zone, value, node)) return false;
        if (node->tag() == layer.persistentTag) persistent = true;
        store->setTag(node, 0);
        removed = true;
    }
    // The discrete part may have left the store with the nodes.
    if (removed) key.resolved = CSS::kUnresolved;
    queueZones(*store, *layer.order, key, st, persistent ? layer.persistentTag : layer.transientTag);
    owned.release();
    next->put(successor);
    return true;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference** out) {
    requireLayers();
    if (sweep(out)) return true;
    // Entries may wait in layers behind the sweep: one more pass from the first layer.
    currentLayer = layers.begin();
    // The first sweep ended at the end of the list, so the second one sees every layer. If it
    // finds nothing either, no entry waits anywhere.
    return sweep(out);
}

bool CSSSweepLinePassedWaitingList::sweep(SymbolicStateReference** out) {
    while (currentLayer != layers.end()) {
        Layer& layer = *currentLayer;
        Entry entry;
        while (layer.order->pop(&entry)) {
            // The hold taken when the zone was queued keeps the number valid even after the node
            // lost its tag. A node that is returned stays held until commit.
            if (store->node(entry)->tag() != 0) {
                current = store->node(entry);
                *out = this;
                return true;
            }
            release(entry); // removed while it waited
        }
        // Leaving the layer: its transient states are forgotten.
        if (store->count(layer.transientTag) != 0) store->retag(CSS::TagSet{layer.transientTag}, 0);
        // The bottom layer stays as the fixed start of the sweep, and a layer with persistent
        // nodes stays because they must still stop repeated states. Other layers go, and erase
        // yields the next one.
        if (currentLayer == layers.begin() || store->count(layer.persistentTag) != 0) {
            ++currentLayer;
        } else {
            dropLayer(layer);
            currentLayer = layers.erase(currentLayer);
            --layerCount;
        }
    }
    return false;
}

void CSSSweepLinePassedWaitingList::load(SymbolicState* state) {
    loadWithPayload(*store, current, state);
}

void CSSSweepLinePassedWaitingList::commit(bool discard) {
    // Only a transient node of the current layer can be discarded; a persistent one stays recorded
    // so that the search still ends. The tag goes first, while the node is still held.
    if (discard && currentLayer != layers.end() && current->tag() == currentLayer->transientTag)
        store->setTag(current, 0);
    store->releaseHeld(current->userData());
    current = nullptr;
}

size_t CSSSweepLinePassedWaitingList::size() {
    size_t total = 0;
    // Entries whose nodes were removed while they waited are counted until a pop drops them.
    for (Layer& layer : layers) total += layer.order->size();
    return total;
}

int64_t CSSSweepLinePassedWaitingList::getStatistic(int id) {
    switch (id) {
    case 1: {
        int64_t nodes = 0;
        for (const Layer& layer : layers)
            nodes += int64_t(store->count(layer.transientTag)) + store->count(layer.persistentTag);
        return nodes;
    }
    case 2:
        return int64_t(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

void CSSSweepLinePassedWaitingList::dropLayer(Layer& layer) {
    // Each waiting entry owns a hold on its node, so the order is drained with a release per entry
    // before the tags are cleared.
    Entry entry;
    while (layer.order->pop(&entry)) release(entry);
    store->retag(layer.tags, 0);
}

void CSSSweepLinePassedWaitingList::dropLayers() {
    if (store)
        for (Layer& layer : layers) dropLayer(layer);
    layers.clear();
    layerCount = 0;
    currentLayer = layers.end();
    current = nullptr;
}

void CSSSweepLinePassedWaitingList::clear() {
    dropLayers();
    costBound = 0x3fffffff;
    // The bottom layer, below every state, where the sweep starts; it never goes.
    if (!store || !prototype) return;
    Layer bottom;
    // The length is fixed here, so the system must be notified before clear or init; otherwise
    // vectors of different lengths would meet in dominates.
    bottom.progress.assign(measures.size(), ProgressExpression::kLeast);
    bottom.order.reset(prototype->clone());
    bottom.persistentTag = store->newTag();
    bottom.transientTag = store->newTag();
    bottom.tags = CSS::TagSet{bottom.transientTag, bottom.persistentTag};
    layers.push_back(std::move(bottom));
    layerCount = 1;
    currentLayer = layers.begin();
}

void CSSSweepLinePassedWaitingList::init() {
    clear();
    // The orders are initialised after clear, because clear has just replaced them with new
    // clones.
    for (Layer& layer : layers) layer.order->init();
}

void CSSSweepLinePassedWaitingList::cleanup() {
    clear();
    for (Layer& layer : layers) layer.order->cleanup();
}

void CSSSweepLinePassedWaitingList::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    // Later layers are cloned from the prototype, so it must hear the settings as well as the
    // layers that exist.
    if (prototype) prototype->notify(key, value);
    for (Layer& layer : layers) layer.order->notify(key, value);
    if (key == SYSTEM) {
        measures.clear();
        const auto* system = static_cast<const System*>(value);
        if (system != nullptr)
            for (const auto& [guard, measure] : system->progressMeasures)
                measures.push_back(guard ? std::make_shared<ProgressExpression>(guard, measure) : measure);
    } else if (key == COLOR_STATE_SET) {
        // Fetched before the layers are dropped, so that a value without a store throws while the
        // list is still unchanged.
        std::shared_ptr<CSS> fresh = sharedStoreOf(value);
        // The layers' tags belong to the previous store.
        dropLayers();
        store = std::move(fresh);
    } else if (key == STATE_ORDER) {
        // The new prototype has heard none of the earlier notifications, so a priority function or
        // randomising must be notified after this. An unknown code leaves no prototype, and clear
        // then makes no bottom layer.
        prototype.reset(makeStateOrder<Entry>(*static_cast<const int32_t*>(value)));
    } else if (key == TELEMETRY) {
        publishPassedWaitingSet(*this, value);
    } else if (key == MINCOST) {
        costBound = *static_cast<const int32_t*>(value);
    } else if (key == PRUNING) {
        pruningFunction = reinterpret_cast<StateFunction>(const_cast<void*>(value));
    }
}
