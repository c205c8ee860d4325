#include "games/po/observation_filters.h"

#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_graph.h"
#include "games/po/po_successor.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zerk {

// ---- Shared by both splitters ----

ObservationParts::~ObservationParts() {
    cleanup();
}

void ObservationParts::notify(const char* key, const void* value) {
    if (key != pipeline::key::JOB || value == nullptr) return;
    const auto* job = static_cast<const AbstractJob*>(value);
    std::vector<ExpressionPtr> table;
    table.reserve(job->getExpressionCount());
    for (size_t i = 0; i < job->getExpressionCount(); ++i) table.push_back(job->getCompiledExpression(i));
    predicates = std::move(table);
}

void ObservationParts::cleanup() {
    predicates.clear();
    if (scratch != nullptr) SymbolicState::recycle(scratch);
    scratch = nullptr;
}

void ObservationParts::keepDiscrete(const SymbolicState& state) {
    SymbolicState* copy = state.cloneDiscrete();
    if (scratch != nullptr) SymbolicState::recycle(scratch);
    scratch = copy;
}

bool ObservationParts::take(SymbolicState* out) {
    if (parts.empty()) return false;
    ObservationPart& front = parts.front();
    scratch->copyDiscreteTo(*out);
    out->zone = front.zone;
    out->gameCounter = front.word;
    parts.pop_front();
    return true;
}

// ---- Partition ----

bool POPartitionFilter::put(SymbolicState* state) {
    StateGuard guard(state);
    parts.keepDiscrete(*state);
    parts.parts.clear();
    parts.parts.push_front(ObservationPart{state->zone, 0});
    count = 1;
    SymbolicEvalContext context(state);
    for (size_t i = 0; i < parts.predicates.size(); ++i) {
        const uint32_t bit = observationBit(i);
        // Parts made for this predicate go in front of the ones it still has to visit.
        const auto visit = parts.parts.begin();
        for (auto p = visit; p != parts.parts.end(); ++p) {
            dbm::fed_t holds = partWhere(parts.predicates[i].get(), context, p->zone);
            if (holds.isEmpty()) continue;
            p->zone.subtract(holds);
            if (!p->zone.isEmpty()) {
                parts.parts.push_front(ObservationPart{std::move(holds), p->word | bit});
                ++count;
            } else {
                p->zone = std::move(holds);
                p->word |= bit;
            }
        }
    }
    return true;
}

bool POPartitionFilter::get(SymbolicState* out) {
    if (!parts.take(out)) return false;
    --count;
    return true;
}

void POPartitionFilter::clear() {
    parts.clear();
    count = 0;
}

// ---- Delay ----

bool SimpleDelayFilter::put(Successor* item) {
    SymbolicState* state = item->state;
    state->delay();
    SymbolicEvalContext context(state);
    state->system->checkInvariants(context);
    return next->put(item);
}

// ---- Post-delay split ----

void PostDelayFilter::add(dbm::fed_t zone, uint32_t word) {
    parts.parts.push_front(ObservationPart{std::move(zone), word});
    ++count;
}

bool PostDelayFilter::put(Successor* item) {
    SymbolicState* state = item->state;
    item->state = nullptr;
    StateGuard guard(state);
    const uint32_t current = state->gameCounter;
    parts.keepDiscrete(*state);
    dbm::fed_t delayed = state->zone;
    count = 0;
    SymbolicEvalContext context(state);
    for (size_t i = 0; i < parts.predicates.size(); ++i) {
        const uint32_t bit = observationBit(i);
        const dbm::fed_t holds = partWhere(parts.predicates[i].get(), context, delayed);
        if (holds.isEmpty()) continue;
        dbm::fed_t reached(delayed.getDimension());
        uint32_t word;
        if ((current & bit) == 0) {
            // Waiting makes the predicate true.
            reached = holds;
            word = current | bit;
        } else {
            // Waiting may make it false.
            reached = delayed;
            reached.subtract(holds);
            if (reached.isEmpty()) continue;
            word = current & ~bit;
        }
        reached.future();
        bool covered = false;
        for (auto p = parts.parts.begin(); p != parts.parts.end();) {
            if (!p->zone.intersects(reached)) {
                ++p;
                continue;
            }
            dbm::fed_t common = reached;
            common.intersectWith(p->zone);
            reached.subtract(common);
            if (reached.isEmpty()) {
                covered = true;
                break;
            }
            reached.future();
            p->zone.subtract(common);
            p->zone.future();
            common.subtract(p->zone);
            common.subtract(reached);
            if (!common.isEmpty()) add(std::move(common), word | p->word);
            if (p->zone.isEmpty()) {
                p = parts.parts.erase(p);
                if (count > 0) --count;
            } else {
                ++p;
            }
        }
        if (!covered && !reached.isEmpty()) add(std::move(reached), word);
    }
    state->zone = delayed;
    for (ObservationPart& p : parts.parts) {
        delayed.subtract(p.zone);
        p.zone = dbm::fed_t::lowerBoundary(p.zone);
    }
    add(std::move(delayed), current);
    return true;
}

bool PostDelayFilter::get(SymbolicState* out) {
    if (!parts.take(out)) return false;
    if (count > 0) --count;
    return true;
}

void PostDelayFilter::clear() {
    parts.clear();
    count = 0;
}

} // namespace zerk
