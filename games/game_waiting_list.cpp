/*
 * Stores waiting keys in deques and hands them out in an order set by the list's shape and by
 * notifications. A put picks a queue by the key's kind and, in plain lists, by its entry's Changed
 * flag; a get tries the urgent queues first, then the ordinary ones. Both list families share
 * KeyQueues, whose count must follow every insertion and removal, including those in the urgent
 * queues. Plain lists also need the state set notification before they can release dropped keys or
 * compact themselves.
 */
#include "games/game_waiting_list.h"

#include <utility>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/game_keys.h"

namespace zerk {

// ---- Ordinary queues ----

KeyQueues::KeyQueues(Shape shape, bool automatic)
    : automatic(automatic && shape == Shape::Single), alternate(shape == Shape::Alternate) {
    switch (shape) {
    case Shape::Single:
        forwardQueue = backwardQueue = firstQueue = secondQueue = &owned[0];
        break;
    case Shape::ForwardFirst:
        forwardQueue = firstQueue = &owned[0];
        backwardQueue = secondQueue = &owned[1];
        break;
    // Alternate starts wired like BackwardFirst because get swaps the two queues before taking:
    // with both filled, the first swap puts the forward queue in front.
    case Shape::BackwardFirst:
    case Shape::Alternate:
        forwardQueue = secondQueue = &owned[0];
        backwardQueue = firstQueue = &owned[1];
        break;
    }
}

// A new order affects later puts only; keys already queued stay where they were inserted. The
// order keys carry a byte, the default key a 32-bit integer, so senders must point at the matching
// type.
void KeyQueues::notify(const char* key, const void* value) {
    if (value == nullptr) return;
    if (key == key::ZERKFORWARDSEARCH) {
        if (!automatic) forwardFifo = *static_cast<const uint8_t*>(value) != 1;
    } else if (key == key::ZERKBACKWARDSEARCH) {
        if (!automatic) backwardFifo = *static_cast<const uint8_t*>(value) == 0;
    } else if (key == key::ZERKDEFAULTSEARCH) {
        if (automatic) {
            forwardFifo = true;
            backwardFifo = *static_cast<const int32_t*>(value) == 1;
        }
    }
}

KeyQueues::Queue* KeyQueues::nextQueue() {
    if (!firstQueue->empty()) return firstQueue;
    if (!secondQueue->empty()) return secondQueue;
    return nullptr;
}

namespace {

// Registers a list's one statistic, its load, with the collector a telemetry notification carries.
void registerLoad(AbstractTelemetryProvider& list, const void* value, const char* group, const char* unit) {
    auto* collector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
    if (collector == nullptr) return;
    list.setCollector(*collector);
    collector->add(TelemetryRecord{2, &list, group, "Load", unit, 256, 1});
}

// The id must equal the one registerLoad puts in its record.
int64_t load(int id, size_t size) {
    if (id != 2) throw Bug("Unknown statistics ID");
    return int64_t(size);
}

} // namespace

// ---- Plain lists ----

void GeneralWaitingList::notify(const char* key, const void* value) {
    if (key == key::ZERKSTATESET)
        graph = static_cast<ZerkStateSet*>(const_cast<void*>(value));
    else if (key == pipeline::key::TELEMETRY)
        registerLoad(*this, value, "Waiting set", "states");
    else
        queues.notify(key, value);
}

int64_t GeneralWaitingList::getStatistic(int id) {
    return load(id, size());
}

// Tells the graph that a key left the list without being handed out. Keys returned by get do not
// pass through here.
void GeneralWaitingList::release(const waitingkey_t& key) {
    if (graph == nullptr) return;
    if (key.kind == 1)
        graph->leaveForwardWaiting(key.entry);
    else
        graph->leaveBackwardWaiting(key.entry);
}

// Compacts the queue in place in one pass, moving survivors towards the front. Each dropped key is
// released before a later survivor can overwrite its slot; with A B C and B dropped, C moves into
// B's place and the tail is erased.
template <class Drop> void GeneralWaitingList::removeKeys(Queue& queue, Drop drop) {
    auto kept = queue.begin();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (drop(*it)) {
            release(*it);
            --queues.count;
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    queue.erase(kept, queue.end());
}

bool GeneralWaitingList::put(waitingkey_t* key) {
    if (key == nullptr) return true;
    if (key->entry == nullptr) throw Bug("Waiting key without a graph entry");
    const bool urgent = key->entry != nullptr && key->entry->has(GraphEntry::Changed);
    // The queue is chosen once, at insertion: an entry marked Changed later does not move its
    // queued key.
    Queue& queue = urgent ? (key->kind == 1 ? urgentForward : urgentBackward) : queues.queueOf(key->kind);
    KeyQueues::insert(queue, *key, queues.fifoOf(key->kind));
    ++queues.count;
    // If a compaction keeps 40 keys, the next 10 puts only count down and the eleventh tests
    // heldCount again.
    if (compactionWait > 0)
        --compactionWait;
    else if (graph != nullptr && graph->heldCount > queues.count / 4)
        compact();
    return true;
}

void GeneralWaitingList::compact() {
    auto dead = [this](const waitingkey_t& k) {
        ++scanned;
        return !k.entry->has(GraphEntry::InGraph);
    };
    removeKeys(urgentForward, dead);
    removeKeys(urgentBackward, dead);
    removeKeys(*queues.forwardQueue, dead);
    // In the single shape both pointers name one queue, which has just been scanned.
    if (!queues.single()) removeKeys(*queues.backwardQueue, dead);
    compactionWait = queues.count / 4;
}

bool GeneralWaitingList::get(waitingkey_t* out) {
    Queue* queue;
    bool postponing = false;
    // The turn passes only when the other queue has keys; otherwise the current one keeps serving.
    if (queues.alternate && !queues.secondQueue->empty()) std::swap(queues.firstQueue, queues.secondQueue);
    if (!urgentForward.empty()) {
        queue = &urgentForward;
    } else if (!urgentBackward.empty()) {
        queue = &urgentBackward;
        postponing = true;
    } else {
        queue = queues.nextQueue();
        if (queue == nullptr) return false;
        postponing = queue == queues.backwardQueue && !queues.backwardFifo;
    }
    queues.take(*queue, out);
    // A shared single queue can yield a forward key here, so the kind is checked before Changed is
    // traded for Postponed.
    if (postponing && out->kind == 0 && out->entry != nullptr)
        out->entry->flags = (out->entry->flags & ~GraphEntry::Changed) | GraphEntry::Postponed;
    return true;
}

// Forward keys survive in a shared queue if their entry is still in the graph; a separate backward
// queue is emptied. Urgent forward keys are not touched.
void GeneralWaitingList::prune() {
    removeKeys(*queues.backwardQueue,
               [](const waitingkey_t& k) { return !(k.entry->has(GraphEntry::InGraph) && k.kind == 1); });
    removeKeys(urgentBackward, [](const waitingkey_t&) { return true; });
}

void GeneralWaitingList::cleanup() {
    auto all = [](const waitingkey_t&) { return true; };
    removeKeys(urgentForward, all);
    removeKeys(urgentBackward, all);
    // Going through the owned queues, not the role pointers, visits each once in every shape.
    removeKeys(queues.owned[0], all);
    removeKeys(queues.owned[1], all);
    compactionWait = 0;
}

// ---- Set lists ----

void SetWaitingList::notify(const char* key, const void* value) {
    if (key == pipeline::key::TELEMETRY)
        registerLoad(*this, value, "POWaiting set", "sets");
    else
        queues.notify(key, value);
}

int64_t SetWaitingList::getStatistic(int id) {
    return load(id, size());
}

bool SetWaitingList::put(waitingkey_t* key) {
    if (key == nullptr) return true;
    KeyQueues::insert(queues.queueOf(key->kind), *key, queues.fifoOf(key->kind));
    ++queues.count;
    return true;
}

// Same turn-taking as the plain get, but no entry flags are read or changed.
bool SetWaitingList::get(waitingkey_t* out) {
    if (queues.alternate && !queues.secondQueue->empty()) std::swap(queues.firstQueue, queues.secondQueue);
    KeyQueues::Queue* queue = queues.nextQueue();
    if (queue == nullptr) return false;
    queues.take(*queue, out);
    return true;
}

// ---- Factories ----

namespace {
// The flag is true for the even value of each pair: 2 gives forward first, 3 backward first. The
// caller owns the returned list.
template <class Single, class Double, class Alternate> WaitingList* createList(int32_t priorityOrder) {
    switch (priorityOrder) {
    case 0:
    case 1:
        return new Single(priorityOrder == 0);
    case 2:
    case 3:
        return new Double(priorityOrder == 2);
    case 4:
        return new Alternate();
    default:
        throw Bug("Unknown priority order");
    }
}
} // namespace

WaitingList* createWaitingList(int32_t priorityOrder) {
    return createList<SingleWaitingList, DoubleWaitingList, AlternateWaitingList>(priorityOrder);
}

WaitingList* createSetWaitingList(int32_t priorityOrder) {
    return createList<SingleSetWaitingList, DoubleSetWaitingList, AlternateSetWaitingList>(priorityOrder);
}

} // namespace zerk
