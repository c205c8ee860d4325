#include "explore/successor_filter_broadcast.h"

#include <algorithm>

#include "common/exceptions.h"
#include "explore/strategy.h"
#include "explore/transition_filter.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

SuccessorFilterBroadcast::~SuccessorFilterBroadcast() {
    release();
}

void SuccessorFilterBroadcast::init() {
    release();
}

void SuccessorFilterBroadcast::cleanup() {
    release();
}

void SuccessorFilterBroadcast::notify(const char* key, const void* value) {
    SuccessorFilter::notify(key, value);
    if (key != pipeline::key::SYSTEM) return;
    const auto* system = static_cast<const System*>(value);
    tupleCapacity = system != nullptr ? system->processes.size() + 1 : 0;
    negatedGuards.clear();
}

size_t SuccessorFilterBroadcast::candidateLimit(uint32_t dimension) {
    const size_t bounds = size_t{dimension} * dimension;
    return std::min(size_t{1} << 20, std::max<size_t>(64, (size_t{1} << 25) / std::max<size_t>(bounds, 1)));
}

void SuccessorFilterBroadcast::release() {
    for (Group& group : groups)
        if (group.state != nullptr) SymbolicState::recycle(group.state);
    groups.clear();
}

bool SuccessorFilterBroadcast::put(Successor* item) {
    if (item == nullptr || isEmptyTransition(item->transition)) {
        if (item != nullptr && item->state != nullptr) SymbolicState::recycle(item->state);
        flush();
        return false;
    }
    StateGuard guard(item->state);
    SymbolicState* state = item->state;
    SymbolicEvalContext ctx(state);
    Edge* first = item->transition[0];
    const int32_t v = first->sync ? first->sync->evaluate(ctx) : 0;
    const System& system = *state->system;
    if (v > 0 && static_cast<size_t>(v) <= system.channels.size() &&
        system.getChannel(static_cast<ChannelId>(v)).broadcast) {
        if (!first->evaluateClockGuard(ctx)) return false;
        if (item->extra && item->extra->evaluate(ctx) == 0) return false;
        if (item->transition[1] != nullptr) {
            const bool answer = split(item, static_cast<uint32_t>(v));
            guard.release();
            return answer;
        }
    } else {
        for (Transition t = item->transition; *t != nullptr; ++t)
            if (!(*t)->evaluateClockGuard(ctx)) return false;
    }
    if (!chosenByStrategy(*state, item->transition)) return false;
    guard.release();
    return compute(item);
}

namespace {

// Constraining copies a shared DBM only when it tightens it, so a guard that holds on the whole zone leaves
// the very same DBMs behind; nothing would then remain of the zone without the guard.
bool sameDbms(const dbm::fed_t& a, const dbm::fed_t& b) {
    if (a.size() != b.size()) return false;
    for (const dbm::fedlink_t *x = a.first(), *y = b.first(); x != nullptr; x = x->next, y = y->next)
        if (x->dbm.word() != y->dbm.word()) return false;
    return true;
}

} // namespace

// Splits the zone of a broadcast with receivers (the sender's guard and the item's condition applied) into
// the parts with one exact set of receivers; the state and the parts wait for the flush.
bool SuccessorFilterBroadcast::split(Successor* item, uint32_t channel) {
    SymbolicState* state = item->state;
    const dbm::fed_t arrived = state->zone;
    Group group;
    group.sender = item->transition[0];
    auto first = std::make_shared<BroadcastHelper>();
    first->edges.reserve(tupleCapacity + 1);
    std::swap(first->zone, state->zone);
    first->append(item->transition[0]);
    first->condition = item->extra;
    group.candidates.push_back(std::move(first));

    SymbolicEvalContext ctx(state);
    const size_t limit = candidateLimit(arrived.getDimension());
    std::deque<std::shared_ptr<BroadcastHelper>> list;
    for (Transition e = item->transition + 1; *e != nullptr; ++e) {
        list.clear();
        for (std::shared_ptr<BroadcastHelper>& h : group.candidates) {
            state->zone = h->zone;
            list.push_back(h);
            if (!(*e)->evaluateClockGuard(ctx)) continue;
            if (sameDbms(state->zone, h->zone)) {
                h->append(*e);
                continue;
            }
            h->zone.subtract(state->zone);
            if (h->zone.isEmpty()) {
                h->append(*e);
                h->zone = state->zone;
                continue;
            }
            h->zone.mergeByHull(0, 1);
            auto with = std::make_shared<BroadcastHelper>();
            with->edges = h->edges;
            with->append(*e);
            with->condition = h->condition;
            with->zone = state->zone;
            list.push_back(std::move(with));
            h->condition = makeConjunction(h->condition, negatedGuards.of(*e));
            if (list.size() > limit) {
                state->zone = arrived;
                throwCombinatorialExplosion(*state, channel);
            }
        }
        std::swap(list, group.candidates);
    }
    state->zone = dbm::fed_t();
    group.state = state;
    groups.push_back(std::move(group));
    return true;
}

void SuccessorFilterBroadcast::flush() {
    if (groups.empty()) return;
    try {
        if (groups.size() >= 2) prune();
        for (Group& group : groups) {
            const size_t n = group.candidates.size();
            for (size_t k = 0; k < n; ++k) {
                BroadcastHelper& h = *group.candidates[k];
                SymbolicState* state =
                    k + 1 < n ? group.state->cloneDiscrete() : std::exchange(group.state, nullptr);
                std::swap(state->zone, h.zone);
                // Under a strategy a broadcast is taken, with exactly these receivers, only where the
                // strategy chooses it, as any other transition.
                if (!chosenByStrategy(*state, h.edges.data())) {
                    SymbolicState::recycle(state);
                    continue;
                }
                // The candidate's edges serve as its transition: they live until the flush ends, and a
                // stage that keeps a transition interns it.
                Successor out{state, h.edges.data(), h.condition};
                compute(&out);
            }
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

// A candidate holds only where no process outside its receivers can receive: where a candidate of another
// broadcast of the same sender lets such a process take part, it is cut. A candidate equal to one of another
// broadcast of the same sender and within its zone is a duplicate. Broadcasts of other senders are other
// transitions and cut nothing.
void SuccessorFilterBroadcast::prune() {
    std::vector<const Location*> sources;
    for (size_t j = 0; j < groups.size(); ++j) {
        auto& candidates = groups[j].candidates;
        for (size_t r = 0; r < candidates.size();) {
            BroadcastHelper& h = *candidates[r];
            sources.clear();
            for (size_t e = 0; e < h.count(); ++e) sources.push_back(h.edges[e]->source);
            auto foreign = [&](const BroadcastHelper& p) {
                for (size_t e = 0; e < p.count(); ++e)
                    if (std::find(sources.begin(), sources.end(), p.edges[e]->source) == sources.end())
                        return true;
                return false;
            };
            bool removed = false;
            for (size_t k = 0; k < groups.size() && !removed; ++k) {
                if (k == j || groups[k].sender != groups[j].sender) continue;
                for (const auto& p : groups[k].candidates) {
                    if (!foreign(*p)) continue;
                    h.zone.subtract(p->zone);
                    if (h.zone.isEmpty()) {
                        removed = true;
                        break;
                    }
                    h.zone.mergeByHull(0, 1);
                }
            }
            for (size_t i = 0; i < groups.size() && !removed; ++i) {
                if (i == j || groups[i].sender != groups[j].sender) continue;
                for (const auto& q : groups[i].candidates) {
                    if (q->edges == h.edges && h.zone.isSubsetOf(q->zone)) {
                        removed = true;
                        break;
                    }
                }
            }
            if (removed)
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(r));
            else
                ++r;
        }
    }
}

pipeline::Connectable* createSuccessorFilterBroadcast(const FilterConfiguration*) {
    return new SuccessorFilterBroadcast();
}
