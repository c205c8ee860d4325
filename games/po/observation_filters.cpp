/*
 * Sorts the points of a zone by observation word, before and after time passes. Both splitters
 * keep a discrete copy of the last state put and a list of zone parts; each get fills the caller's
 * state from that copy and the front part. The job has to be notified before put, since without
 * predicates a zone stays one part. The post-delay split adds to its list without emptying it, so
 * clear has to come before the next put, as in the action filter's reset.
 */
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
    // The null lets the destructor run this again after an explicit cleanup without recycling the
    // state twice.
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

// Refines one part of word 0 predicate by predicate. For x in [0,5] with x >= 1 and x >= 3, the
// first gives [1,5] word 1 and [0,1) word 0; the second cuts [1,5], leaving [3,5] word 3, [1,3)
// word 1 and [0,1) word 0. Parts are never erased, so the result holds at least one.
std::list<ObservationPart> ObservationParts::split(const dbm::fed_t& zone,
                                                   SymbolicEvalContext& context) const {
    std::list<ObservationPart> out{ObservationPart{zone, 0}};
    for (size_t i = 0; i < predicates.size(); ++i) {
        const uint32_t bit = observationBit(i);
        // Parts made for this predicate go in front of the ones it still has to visit.
        const auto visit = out.begin();
        for (auto p = visit; p != out.end(); ++p) {
            dbm::fed_t holds = partWhere(predicates[i].get(), context, p->zone);
            if (holds.isEmpty()) continue;
            p->zone.subtract(holds);
            if (!p->zone.isEmpty()) {
                out.push_front(ObservationPart{std::move(holds), p->word | bit});
            } else {
                // The predicate holds on the whole part, which subtract has just emptied, so its
                // zone is put back.
                p->zone = std::move(holds);
                p->word |= bit;
            }
        }
    }
    return out;
}

// ---- Partition ----

bool POPartitionFilter::put(SymbolicState* state) {
    StateGuard guard(state);
    parts.keepDiscrete(*state);
    SymbolicEvalContext context(state);
    parts.parts = parts.split(state->zone, context);
    count = parts.parts.size();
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

bool narrowToInvariants(SymbolicState& state) {
    SymbolicEvalContext context(&state);
    if (!state.system->checkInvariants(context)) state.zone.clear();
    return !state.zone.isEmpty();
}

bool SimpleDelayFilter::put(Successor* item) {
    item->state->delay();
    // An emptied zone is handed on all the same, so the next stage still gets its item.
    narrowToInvariants(*item->state);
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
    // Whether the changes of two predicates met: the word of a part is then not known from either alone.
    bool met = false;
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
        // Whatever waits on from a change has left the current class, even if the predicate
        // changes back: for 3 <= x <= 5 the region becomes x >= 3, not [3,5].
        reached.future();
        bool covered = false;
        for (auto p = parts.parts.begin(); p != parts.parts.end();) {
            if (!p->zone.intersects(reached)) {
                ++p;
                continue;
            }
            met = true;
            dbm::fed_t common = reached;
            common.intersectWith(p->zone);
            reached.subtract(common);
            // This change comes only after one already recorded. With x >= 1 recorded, x >= 3 lies
            // wholly inside it and adds no part: waiting leaves the class at x == 1.
            if (reached.isEmpty()) {
                covered = true;
                break;
            }
            reached.future();
            p->zone.subtract(common);
            p->zone.future();
            common.subtract(p->zone);
            common.subtract(reached);
            // What neither remaining region reaches by waiting is entered through both changes at
            // once, so it gets both words.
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
        // The whole region has to go before it shrinks to its entry points: for x >= 3, delayed
        // keeps x < 3, whereas subtracting only x == 3 would leave the points beyond.
        delayed.subtract(p.zone);
        p.zone = dbm::fed_t::lowerBoundary(p.zone);
    }
    // Where two predicates change at the same points, as x < 1 and x >= 1 both do at x == 1, a part was
    // recorded for one of them only, and its word misses the other's change: the words of the points
    // where a class is entered are read off the predicates there instead.
    if (met) wordsAtEntries(context);
    // Added last, and even when empty, so that the first get yields the part with the current
    // word; endStep of the action filter relies on this.
    add(std::move(delayed), current);
    return true;
}

void PostDelayFilter::wordsAtEntries(SymbolicEvalContext& context) {
    for (auto p = parts.parts.begin(); p != parts.parts.end();) {
        std::list<ObservationPart> pieces = parts.split(p->zone, context);
        // The pieces replace one part that was already counted. They go in before p, so the loop
        // does not split them again.
        count += pieces.size() - 1;
        parts.parts.splice(p, pieces);
        p = parts.parts.erase(p);
    }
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
