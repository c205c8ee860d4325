/*
 * Assembles a chain of stages that turns one source state into its surviving transitions. The
 * constructor creates the stages and hands them to the member list, which owns them; init wires
 * them, and put feeds the state to the copy stage at the front. From there items run through the
 * transition stage, then the priority stage or else the lazy copy, then the broadcast splitting if
 * asked for, and last the restore stage, which leads to next. Therefore next has to be connected
 * before init.
 */
#include "explore/liveness_transition_filter.h"

#include "common/exceptions.h"
#include "explore/copy_filters.h"
#include "explore/filter_configuration.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter_broadcast.h"

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(const FilterConfiguration* configuration,
                                                                 bool priorities, bool broadcasts) {
    using namespace pipeline;
    copySource = new CopySource();
    members.add(copySource);
    transition = configuration->createAs<Filter<SymbolicState, Successor>>(name::TRANSITION_FILTER);
    members.add(transition);
    if (broadcasts) {
        lazyCopy = new LazyCopyFilter();
        members.add(lazyCopy);
        broadcast = new SuccessorFilterBroadcast();
        members.add(broadcast);
    }
    if (priorities) {
        priority = configuration->createAs<Filter<Successor, Successor>>(name::PRIORITY_FILTER);
        members.add(priority);
    }
    // The restore stage is given the copy stage at the front of the chain, so that one has to
    // exist first.
    restoreSource = new RestoreSource(copySource);
    members.add(restoreSource);
    // The member list ignores null, so a stage that could not be created is noticed only here. On
    // the throw the base class is still destroyed and deletes the stages added so far.
    if (transition == nullptr || (priorities && priority == nullptr))
        throw Bug("The liveness transition stage needs the transition and priority stages");
}

void SpecialLivenessTransitionFilter::init() {
    copySource->connect(transition);
    // Marks the end of the chain built so far; each optional stage is attached to it and then
    // becomes the new end.
    pipeline::Generator<Successor>* out = transition;
    // The priority stage already gives every transition a state of its own and closes the state's group
    // with a null item, which is what the broadcast stage takes: the lazy copy serves the enumeration only.
    if (priority != nullptr) {
        out->connect(priority);
        out = priority;
    } else if (lazyCopy != nullptr) {
        out->connect(lazyCopy);
        out = lazyCopy;
    }
    if (broadcast != nullptr) {
        out->connect(broadcast);
        out = broadcast;
    }
    out->connect(restoreSource);
    restoreSource->connect(next);
    members.initAll();
}

bool SpecialLivenessTransitionFilter::put(SymbolicState* state) {
    return copySource->put(state);
}

pipeline::Connectable*
createSpecialLivenessPriorityBroadcastFilter(const FilterConfiguration* configuration) {
    return new SpecialLivenessTransitionFilter(configuration, true, true);
}

pipeline::Connectable* createSpecialLivenessPriorityFilter(const FilterConfiguration* configuration) {
    return new SpecialLivenessTransitionFilter(configuration, true, false);
}

pipeline::Connectable* createSpecialLivenessBroadcastFilter(const FilterConfiguration* configuration) {
    return new SpecialLivenessTransitionFilter(configuration, false, true);
}
