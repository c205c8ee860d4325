// Analyses that complete a process after the compiler built it: edge lists, urgency, locality of locations
// and edges, the clocks guards, invariants and rates read, loop entries, and per-location clock bounds.

#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/clock_constraints.h"
#include "runtime/clock_flow.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

// True when everything the visitor has recorded as read, variables and clocks alike, belongs to
// the process. A visitor that recorded no reads passes.
bool readsOnlyLocals(const ReadWriteVisitor& v, const IntervalSet<int32_t>& localVars,
                     const IntervalSet<int32_t>& localClocks) {
    return intervalsSubset(v.readVariables, localVars) && intervalsSubset(v.readClocks, localClocks);
}

} // namespace

void Process::analyse(System& sys, bool skipLoopDetection) {
    // Must come before the edge loop: markReceive and markSend index the words without growing
    // them. Committed and urgent locations are included, because their edges are marked as well.
    for (Location* location : locations)
        if (location != nullptr) location->resetUrgentChannels(sys);

    // Local doubles count as local variables in the tests below.
    const IntervalSet<int32_t> localVars = unionOfIntervals(localVariables, localDoubles);

    for (Location* location : locations) {
        // Time does not pass in committed and urgent locations, so their rates and invariant are
        // not examined. Their edges can still clear dependsOnlyOnLocals further down.
        if (location == nullptr || location->committed || location->urgent) continue;
        Location& L = *location;
        // Any explicit clock rate rules out locality, whatever the rate expression reads.
        if (!L.rates.empty()) L.dependsOnlyOnLocals = false;
        ReadWriteVisitor v(&sys);
        if (L.exponentialRate) L.exponentialRate->accept(v);
        if (L.costRate) L.costRate->accept(v);
        if (L.invariant) L.invariant->accept(v);
        if (!readsOnlyLocals(v, localVars, localClocks)) L.dependsOnlyOnLocals = false;

        IntervalSet<int32_t> rateClocks;
        for (const ClockRate& rate : L.rates) {
            const auto* clock = dynamic_cast<const Constant*>(rate.clock.get());
            // Only a clock given as a constant index can be named here; a computed one is left out
            // of the set.
            if (clock == nullptr || !rate.rate) continue;
            // A rate that reads no clock adds nothing. The clock recorded below is the one whose
            // rate is given, not the ones its rate reads.
            if (collectReadClocks(v, *rate.rate).empty()) continue;
            // Rates name clocks by continuous index, while the interval sets hold variable
            // numbers, so the index is translated first.
            const VariableNumber n =
                sys.getContinuousVariable(static_cast<ContinuousIndex>(clock->value))->number;
            addInterval(rateClocks, n, n);
        }
        if (!rateClocks.empty()) L.rateDependentClocks = std::move(rateClocks);
        if (L.invariant) {
            IntervalSet<int32_t> clocks = collectReadClocks(v, *L.invariant);
            if (!clocks.empty()) L.invariantClocks = std::move(clocks);
        }
    }

    edges.reserve(edges.size() + pendingEdges.size());
    for (EdgePtr& pending : pendingEdges) {
        Edge& E = *pending;
        Location& S = *E.source;
        E.process = this;
        // Location numbers index these lists directly, so both ends must have numbers below the
        // count given to the constructor.
        outgoing[static_cast<size_t>(S.number)].push_back(pending);
        incoming[static_cast<size_t>(E.target->number)].push_back(pending);

        ReadWriteVisitor v(&sys);
        // A receiving edge is enabled by its sender, so its guard does not make the location depend on
        // what others hold.
        const bool canReceive = !E.channelValues.empty() && E.channelValues.front().first < 0;
        // Once one edge has cleared the flag, the remaining edges of this source need no look.
        if (S.dependsOnlyOnLocals && !canReceive) {
            v.visitEdge(E, false);
            if (!readsOnlyLocals(v, localVars, localClocks)) S.dependsOnlyOnLocals = false;
        }

        // Drops what the locality test recorded, so that the write test below sees the update
        // alone.
        v.reset();
        if (E.update) E.update->accept(v);
        if (!intervalsSubset(v.writtenVariables, localVars) || !intervalsSubset(v.writtenClocks, localClocks))
            E.writesNonLocal = true;

        unionIntervals(S.channelValues, E.channelValues);

        bool urgent = false;
        bool broadcast = false;
        // The sign of a value gives the direction and its magnitude the channel: -3 receives on
        // channel 3 and 3 sends on it. The 64-bit counter keeps the loop from overflowing when
        // high is the largest int32_t, and lets the smallest one be negated.
        for (const auto& [low, high] : E.channelValues)
            for (int64_t value = low; value <= high; ++value) {
                // Skipping zero also keeps id - 1 below from wrapping round.
                if (value == 0) continue; // no synchronisation
                const auto id = static_cast<ChannelId>(std::llabs(value));
                const Channel& channel = sys.getChannel(id);
                broadcast = broadcast || channel.broadcast;
                // Only urgent one-to-one channels enter the bit sets. Value -3 sets receive bit 2,
                // and value 3 sets send bit 2.
                if (channel.urgent && !channel.broadcast) {
                    if (value < 0)
                        S.urgentChannels.markReceive(id - 1);
                    else
                        S.urgentChannels.markSend(id - 1);
                    urgent = true;
                } else {
                    // An urgent broadcast channel still makes the edge urgent, but leaves the
                    // location's sets alone.
                    urgent = urgent || channel.urgent;
                }
            }
        const bool onlySends = !E.channelValues.empty() && E.channelValues.front().first > 0;
        // For a broadcast, only an edge that cannot receive is listed. An edge whose values touch
        // any broadcast channel stays out of urgentEdges.
        if (broadcast && urgent && onlySends) S.urgentBroadcastEdges.push_back(pending);
        if (!broadcast && urgent) S.urgentEdges.push_back(pending);

        if (E.clockGuard) {
            IntervalSet<int32_t> clocks = collectReadClocks(v, *E.clockGuard);
            if (!clocks.empty()) E.clockGuardClocks = std::move(clocks);
        }
        // Moves the pointer out and so must stay last. E and S remain valid, because the objects
        // are owned elsewhere and do not move.
        edges.push_back(std::move(pending));
    }
    // The entries are null after the moves above.
    pendingEdges.clear();

    if (!skipLoopDetection && initialLocation != nullptr) {
        std::vector<uint32_t> marks(locations.size(), 0);
        findLoopEntries(initialLocation, marks);
    }
}

// Marks the target of each edge that leads back onto the current search path. In A->B->A, A is
// still marked 1 when B's edge is taken, so A becomes a loop entry; a self-loop marks its own
// location. Locations that cannot be reached from start are not examined.
void Process::findLoopEntries(Location* start, std::vector<uint32_t>& marks) {
    // A depth-first search with its own stack, so that a long chain of locations cannot exhaust the call
    // stack; edges are taken in the same order as a recursive search would take them.
    struct Frame {
        Location* location;
        size_t nextEdge;
    };
    std::vector<Frame> stack;
    marks[static_cast<size_t>(start->number)] = 1;
    stack.push_back({start, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<EdgePtr>& out = outgoing[static_cast<size_t>(frame.location->number)];
        if (frame.nextEdge == out.size()) {
            marks[static_cast<size_t>(frame.location->number)] = 2;
            stack.pop_back();
            continue;
        }
        // Advances the index before anything is pushed, because push_back may reallocate the stack
        // and leave frame dangling.
        Location* target = out[frame.nextEdge++]->target;
        uint32_t& mark = marks[static_cast<size_t>(target->number)];
        if (mark == 0) {
            mark = 1;
            stack.push_back({target, 0});
        } else if (mark == 1) {
            // A target marked 2 is finished and closes no cycle on this path, so two branches that
            // merely meet again mark nothing.
            target->setLoopEntry(true);
        }
    }
}

ExtrapolationInfo copiedClockBounds(System& sys, const ExtrapolationInfo& constants) {
    // Each update that copies a clock into another.
    std::vector<ClockFlow> copies;
    // Keeps only flows with at least one copy, so that the loop below is skipped when no update
    // copies a clock.
    auto addCopy = [&](ClockFlow flow) {
        bool any = false;
        flow.forEachCopy([&](uint32_t, uint32_t) { any = true; });
        if (any) copies.push_back(std::move(flow));
    };
    for (const ProcessPtr& process : sys.processes)
        for (const EdgePtr& edge : process->edges) addCopy(clockFlowOf(sys, *edge));
    // Updates run for the whole system can copy clocks too, and belong to no edge.
    addCopy(clockFlowOf(sys, sys.beforeUpdate.get()));
    addCopy(clockFlowOf(sys, sys.afterUpdate.get()));

    // all drives the iteration, while added gathers only what the copies carried, so the caller's
    // constants are not handed back as such.
    ExtrapolationInfo all = constants;
    ExtrapolationInfo added;
    // Bounds only grow and are bounded by the constants, so this ends.
    for (bool changed = !copies.empty(); changed;) {
        changed = false;
        for (const ClockFlow& flow : copies) {
            const ExtrapolationInfo carried = ExtrapolationInfo::transferAlongCopies(all, flow);
            // The compound assignment always runs the merge, even when changed is already true.
            // With y := x and z := y, a constant on z must first reach y and then x, which may
            // take a second sweep.
            changed |= all.merge(carried);
            added.merge(carried);
        }
    }
    // The sides a sup or inf keeps exact stay those of the clocks it asks (and, within a process, those the
    // local bounds carry): a clock kept exact everywhere, without the acceleration an asked clock has, may
    // grow without end.
    added.exactUpper.clear();
    added.exactLower.clear();
    return added;
}

void Process::computeLocalBounds(System& sys, const ExtrapolationInfo& global,
                                 const std::vector<ExtrapolationInfo>* seeds) {
    // First step: each location gets the bounds needed in the location itself and on its outgoing
    // edges. All of them must be in place before bounds are passed between locations.
    for (Location* location : locations) {
        if (location == nullptr) continue;
        ExtrapolationInfo x;
        x.merge(global);
        if (seeds != nullptr && static_cast<size_t>(location->id) < seeds->size())
            x.merge((*seeds)[static_cast<size_t>(location->id)]);
        // The bounds object is itself a visitor and collects from the location, then from each
        // edge leaving it.
        location->accept(x);
        for (const EdgePtr& edge : outgoing[static_cast<size_t>(location->number)]) edge->accept(x);
        location->extrapolation = std::move(x);
    }

    // current marks locations whose bounds changed in the last sweep. It starts all ones so that
    // each edge is tried at least once.
    std::vector<uint8_t> current(locations.size(), 1);
    std::vector<uint8_t> next(locations.size(), 0);

    std::vector<ClockFlow> flows;
    flows.reserve(edges.size());
    // Worked out once, since the sweeps below use them repeatedly; flows[k] belongs to edges[k].
    for (const EdgePtr& edge : edges) flows.push_back(clockFlowOf(sys, *edge));

    // Bounds only grow and are bounded by the model's constants, so this ends.
    for (;;) {
        bool unchanged = true;
        for (size_t k = 0; k < edges.size(); ++k) {
            Location& S = *edges[k]->source;
            Location& T = *edges[k]->target;
            const auto t = static_cast<size_t>(T.number);
            // Nothing new can come from an unchanged target. Asking next as well lets a change
            // made earlier in this sweep be used at once.
            if (current[t] == 0 && next[t] == 0) continue;
            const auto s = static_cast<size_t>(S.number);
            // Bounds travel backwards, from target to source. Clocks the edge writes are left out,
            // because their old value is gone on arrival: if the edge resets x, a later test of x
            // against 5 says nothing about x in the source.
            if (S.extrapolation.mergeExcept(T.extrapolation, flows[k].written)) {
                next[s] = 1;
                unchanged = false;
            }
            // A copied clock is the exception: its source's value lives on in the written clock,
            // so that clock's bounds pass to the one it was copied from.
            if (sys.clockCopies) {
                const ExtrapolationInfo copied =
                    ExtrapolationInfo::transferAlongCopies(T.extrapolation, flows[k]);
                if (S.extrapolation.merge(copied)) {
                    next[s] = 1;
                    unchanged = false;
                }
            }
        }
        // Take A->B->C with those edges in that order and a constant needed only in C: the first
        // sweep brings it to B, the second to A, and the third changes nothing and ends the loop.
        if (unchanged) break;
        current.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
}
