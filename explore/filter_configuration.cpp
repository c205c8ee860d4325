/*
 * Fills a registry that turns stage names into freshly built pipeline stages and serves lookups on
 * it. The constructor enters the built-in factories; later set, alias and erase calls rebind
 * names, and create runs whatever factory the name holds at that moment, handing it the registry
 * so that a stage can build its own members by name. Stages held by shared pointers live in a
 * second map, which create and has do not consult. The file also reads the least global time out
 * of a state's zones.
 */
#include "explore/filter_configuration.h"

#include <algorithm>

#include "explore/copy_filters.h"
#include "explore/delay_filter.h"
#include "explore/extrapolation_filters.h"
#include "explore/job_progress_filter.h"
#include "explore/priority_filter.h"
#include "explore/reachability.h"
#include "explore/successor_filter.h"
#include "explore/trace.h"
#include "explore/transition_filter.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {
template <class T> FilterConfiguration::Factory plain() {
    return [](const FilterConfiguration*) -> pipeline::Connectable* { return new T(); };
}
} // namespace

FilterConfiguration::FilterConfiguration() {
    using namespace pipeline::name;
    factories[EXTRAPOLATION_FILTER] = createExtrapolationFilter;
    // Copies the entry written just above, so that line has to run first; otherwise an empty
    // factory would be copied. Rebinding EXTRAPOLATION_FILTER later does not change this name.
    factories[ZERK_EXTRAPOLATION_FILTER] = factories[EXTRAPOLATION_FILTER];
    factories[DIFFERENCE_EXTRAPOLATION_FILTER] = createExtrapolationFilter;
    factories[LOCAL_EXTRAPOLATION_FILTER] = createLocalExtrapolationFilter;
    factories[LU_LOCAL_EXTRAPOLATION_FILTER] = createLULocalExtrapolationFilter;
    factories[DELAY_FILTER] = plain<DelayFilter>();
    factories[SUCCESSOR_FILTER] = plain<SuccessorFilter>();
    factories[SUCCESSOR_FILTER_LIVENESS] = plain<SuccessorFilter>();
    factories[TRANSITION_FILTER] = plain<TransitionFilter>();
    factories[TRANSITION_FILTER_LIVENESS] = plain<TransitionFilter>();
    factories[TRACESTORE_FILTER] = plain<TraceStoreFilter>();
    factories[COPY_FILTER] = plain<LazyCopyFilter>();
    factories[PRIORITY_FILTER] = createPriorityFilter;
    factories[QUERY_FILTER] = plain<QueryFilter>();
    factories[EXPANSION_FILTER] = [](const FilterConfiguration* c) -> pipeline::Connectable* {
        return new ExpansionFilter(c);
    };
    factories[CANONIZE_FILTER] = plain<CanonizeZoneFilter>();
    factories[REACHABILITY_FILTER] = createReachabilityFilter;
}

pipeline::Connectable* FilterConfiguration::create(const char* name) const {
    auto it = factories.find(name);
    // A name can be present with an empty factory, as alias may leave it, and calling an empty
    // std::function would throw.
    if (it == factories.end() || !it->second) return nullptr;
    return it->second(this);
}

void FilterConfiguration::set(const char* name, Factory factory) {
    factories[name] = std::move(factory);
}

void FilterConfiguration::alias(const char* name, const char* existing) {
    // The copy is taken before the second lookup, so aliasing a name to itself keeps its factory.
    Factory f = factories[existing];
    factories[name] = std::move(f);
}

void FilterConfiguration::erase(const char* name) {
    factories.erase(name);
}

void FilterConfiguration::setShared(const char* name, SharedFactory factory) {
    sharedFactories[name] = std::move(factory);
}

std::shared_ptr<pipeline::Connectable> FilterConfiguration::createShared(const char* name) const {
    auto it = sharedFactories.find(name);
    if (it == sharedFactories.end() || !it->second) return nullptr;
    return it->second(this);
}

bool FilterConfiguration::has(const char* name) const {
    auto it = factories.find(name);
    return it != factories.end() && it->second;
}

// Row 0 of a zone's matrix bounds 0 minus each clock, so the negated bound is the clock's lower
// limit. The low bit of a raw bound holds strictness and is shifted out: for time >= 5 the raw
// value is -9, -9 >> 1 gives -5, and the result is 5.
int32_t FilterConfiguration::minimalGlobalTime(const SymbolicState* state) {
    int32_t least = 1073741823;
    const uint32_t time = state->system->timeClock;
    for (const dbm::fedlink_t* link = state->zone.first(); link != nullptr; link = link->next) {
        // Zones without a matrix body, or too small to contain the time clock, have no entry to
        // read and do not affect the minimum.
        if (!link->dbm.hasBody() || time >= link->dbm.dimension()) continue;
        const dbm::rawbound_t raw = link->dbm.matrix()[time];
        least = std::min(least, -(raw >> 1));
    }
    return least;
}

pipeline::Connectable* createJobProgressFilter(const FilterConfiguration*) {
    return new JobProgressFilter<SymbolicState>();
}
