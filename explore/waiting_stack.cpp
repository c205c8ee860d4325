/*
 * Appends transitions to the back of a deque and takes them off the same end, so a, b, c come back
 * as c, b, a.
 */
#include "explore/waiting_stack.h"

#include "common/exceptions.h"

void WaitingStack::notify(const char* key, const void* value) {
    if (key != pipeline::key::TELEMETRY) return;
    auto* collector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
    if (collector == nullptr) return;
    setCollector(*collector);
    // The leading 2 is the one ID getStatistic accepts; change both together.
    collector->add(TelemetryRecord{2, this, "Waiting stack", "Load", "states", 256, 1});
}

bool WaitingStack::put(Successor* item) {
    if (isEmptyTransition(item->transition)) return true;
    entries.push_back(Entry{item->state, internTransition(item->transition), item->extra});
    return true;
}

bool WaitingStack::get(Successor* item) {
    if (entries.empty()) return false;
    Entry& top = entries.back();
    item->state = top.state;
    item->transition = top.transition;
    item->extra = std::move(top.extra);
    // Pops last, because top refers into the deque and dangles afterwards.
    entries.pop_back();
    return true;
}

int64_t WaitingStack::getStatistic(int id) {
    if (id != 2) throw Bug("Unknown statistics ID");
    return int64_t(entries.size());
}
