/*
 * Replaces a state by a representative of its symmetry class, so that states differing in the
 * numbering of scalar set elements can meet as one. put splits the zone into single DBMs and hands
 * each to canonize, which sorts the element numbers of a set with compare and then has
 * applyPermutation exchange the elements in the state through swapElements. The permutations are
 * working storage shared by all states: init makes them identities, and applyPermutation has to
 * leave them so for the next state.
 */
#include "explore/symmetry_filter.h"

#include <utility>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

int32_t valueOf(Variable* variable, EvaluationContext& ctx) {
    return variable->getValue(ctx, nullptr);
}

// The filter indexes the lists of two elements by the same positions.
void requireEqualStructure(const Scalarset& s) {
    const ScalarsetElement& first = s.elements.front();
    for (const ScalarsetElement& e : s.elements)
        if (e.processes.size() != first.processes.size() || e.variables.size() != first.variables.size() ||
            e.clocks.size() != first.clocks.size())
            throw Bug("Scalarset values of unequal structure");
}

} // namespace

void SymmetryFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SCALARSET_INFO) {
        scalarsets.clear();
        if (const auto* info = static_cast<const ScalarsetInfo*>(value))
            for (const Scalarset& s : info->getScalarsets())
                if (s.size > 0) scalarsets.push_back(s);
        // permutations and positions get their sizes from this list in init, so a new
        // ScalarsetInfo calls for init before the next put.
        for (const Scalarset& s : scalarsets) requireEqualStructure(s);
    } else if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

void SymmetryFilter::init() {
    origins.clear();
    // Without tracking origins stays empty, and the loop in canonize and the size test in
    // swapElements then leave it alone.
    if (tracking && system != nullptr) origins.resize(system->clocks.size());
    permutations.assign(scalarsets.size(), {});
    positions.assign(scalarsets.size(), {});
    for (size_t k = 0; k < scalarsets.size(); ++k) {
        const Scalarset& s = scalarsets[k];
        permutations[k].resize(static_cast<size_t>(s.size));
        positions[k].resize(static_cast<size_t>(s.size));
        // Both start as the identity, for size 3 the list 0, 1, 2, which says that each element
        // stands in its own place.
        for (int64_t v = 0; v < s.size; ++v)
            permutations[k][static_cast<size_t>(v)] = positions[k][static_cast<size_t>(v)] = v;
        if (system == nullptr) continue;
        // Checked once here because compare and swapElements later use the process numbers as
        // indexes without testing them.
        for (const ScalarsetElement& e : s.elements) {
            for (int32_t p : e.processes)
                if (p < 0 || static_cast<size_t>(p) >= system->processes.size())
                    throw Bug("Scalarset process outside the System");
            for (int32_t c : e.clocks)
                if (c < 0 || static_cast<size_t>(c) >= system->clocks.size())
                    throw Bug("Scalarset clock outside the zones");
        }
    }
}

bool SymmetryFilter::put(Successor* item) {
    StateGuard guard(item->state);
    SymbolicState* state = item->state;
    bool answer = false;
    if (!scalarsets.empty()) {
        const dbm::fed_t zone = state->zone;
        // Each DBM becomes a state of its own because compareClocks reads just the first DBM of a
        // zone, and two DBMs of one zone may call for different orders. The walk goes over a copy,
        // as the state's own zone is reassigned afterwards.
        for (const dbm::fedlink_t* link = zone.first(); link != nullptr; link = link->next) {
            StateGuard part(state->cloneDiscrete());
            part.get()->zone.assignDbm(link->dbm);
            canonize(part.get());
            Successor out{part.release(), item->transition, nullptr};
            // The call stands left of the || so that the next stage gets this part even when an
            // earlier one already answered true.
            answer = next->put(&out) || answer;
        }
        if (zone.first() != nullptr) state->zone.assignDbm(zone.first()->dbm);
        canonize(state);
    }
    guard.release();
    return next->put(item) || answer;
}

void SymmetryFilter::canonize(SymbolicState* state) {
    SymbolicEvalContext ctx(state);
    // Starts afresh for each state. As swapElements exchanges entries along with the clocks,
    // origins[c] ends as the clock whose values now stand at c: after one swap of clocks 2 and 5,
    // origins[2] is 5 and origins[5] is 2.
    for (size_t c = 0; c < origins.size(); ++c) origins[c] = static_cast<uint32_t>(c);
    for (size_t k = 0; k < scalarsets.size(); ++k) {
        const Scalarset& s = scalarsets[k];
        if (s.size < 2) continue;
        std::vector<int64_t>& p = permutations[k];
        // A cocktail-shaker sort: cheap on the nearly sorted orders that most states give.
        int64_t j = 1;
        // With size 4 the first forward pass compares positions 0-1, 1-2 and 2-3 and the pass back
        // 1-2 and 0-1, which fixes both ends; the next round has just 1-2 left. With size 2 last
        // starts at 0 and drops to -1, so these counters must be signed.
        int64_t last = s.size - 2;
        auto outOfOrder = [&](int64_t l) {
            // Strictly greater: equal elements keep their order, which spares needless swaps and
            // lets the loop end.
            return compare(s, p[static_cast<size_t>(l - 1)], p[static_cast<size_t>(l)], *state, ctx) > 0;
        };
        while (last + 2 > j) {
            bool exchanged = false;
            for (int64_t l = j; l <= last + 1; ++l) {
                if (!outOfOrder(l)) continue;
                std::swap(p[static_cast<size_t>(l - 1)], p[static_cast<size_t>(l)]);
                exchanged = true;
            }
            if (!exchanged) break;
            for (int64_t l = last; l >= j; --l)
                if (outOfOrder(l)) std::swap(p[static_cast<size_t>(l - 1)], p[static_cast<size_t>(l)]);
            ++j;
            --last;
        }
        // The sort has moved numbers in p and left the state alone. The state changes here, before
        // the next set is sorted, so that set is compared on the state already rearranged.
        applyPermutation(k, *state, ctx);
    }
}

// Negative means x goes first, positive y, and 0 that nothing tells them apart. Location numbers
// decide before variables, and variables before clocks; a process without a location counts as -1
// and so sorts ahead of the others.
int SymmetryFilter::compare(const Scalarset& s, int64_t x, int64_t y, SymbolicState& state,
                            EvaluationContext& ctx) const {
    const ScalarsetElement& ex = s.elements[static_cast<size_t>(x)];
    const ScalarsetElement& ey = s.elements[static_cast<size_t>(y)];
    for (size_t t = 0; t < ex.processes.size(); ++t) {
        const Location* lx = state.getLocation(static_cast<size_t>(ex.processes[t]));
        const Location* ly = state.getLocation(static_cast<size_t>(ey.processes[t]));
        const int32_t a = lx != nullptr ? lx->number : -1;
        const int32_t b = ly != nullptr ? ly->number : -1;
        if (a != b) return a < b ? -1 : 1;
    }
    if (const int c = compareVariables(s, x, y, ctx)) return c;
    return compareClocks(s, x, y, state);
}

// The data variables and x's variables are read in the order the System registered them, y's variables in
// step with x's.
int SymmetryFilter::compareVariables(const Scalarset& s, int64_t x, int64_t y, EvaluationContext& ctx) const {
    const std::vector<Variable*>& data = s.data;
    const std::vector<Variable*>& xs = s.elements[static_cast<size_t>(x)].variables;
    const std::vector<Variable*>& ys = s.elements[static_cast<size_t>(y)].variables;
    size_t i = 0;
    size_t j = 0;
    while (i < data.size() || j < xs.size()) {
        Variable* d = i < data.size() ? data[i] : nullptr;
        Variable* v = j < xs.size() ? xs[j] : nullptr;
        if (v == nullptr || (d != nullptr && d->number < v->number)) {
            // A data variable naming one of the two puts that one first.
            const int32_t value = valueOf(d, ctx);
            // With three otherwise equal elements and a data variable holding 2, compare(1, 2) and
            // then compare(0, 2) answer 1, so p becomes 2, 0, 1. Element 2 moves to place 0, and
            // swapElements rewrites the variable to 0.
            if (value == x) return -1;
            if (value == y) return 1;
            ++i;
            continue;
        }
        const int32_t a = valueOf(v, ctx);
        int32_t b = valueOf(ys[j], ctx);
        // For x = 0 and y = 1, let x's variable hold 1 and y's hold 0: each names the other. Read
        // with the names exchanged, b turns from 0 into 1 and equals a, so this pair rightly
        // counts as a tie.
        if (d != nullptr && d->number == v->number) {
            // A variable of x that holds a value of this scalar set: y's is read with x and y exchanged.
            if (b == x)
                b = static_cast<int32_t>(y);
            else if (b == y)
                b = static_cast<int32_t>(x);
            ++i;
        }
        ++j;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

int SymmetryFilter::compareClocks(const Scalarset& s, int64_t x, int64_t y,
                                  const SymbolicState& state) const {
    const dbm::fedlink_t* link = state.zone.first();
    if (link == nullptr || !link->dbm.hasBody()) return 0;
    const uint32_t dim = link->dbm.dimension();
    const dbm::rawbound_t* m = link->dbm.matrix();
    const std::vector<int32_t>& xs = s.elements[static_cast<size_t>(x)].clocks;
    const std::vector<int32_t>& ys = s.elements[static_cast<size_t>(y)].clocks;
    for (size_t t = 0; t < xs.size(); ++t) {
        const auto a = static_cast<uint32_t>(xs[t]);
        const auto b = static_cast<uint32_t>(ys[t]);
        if (a >= dim || b >= dim) continue;
        const dbm::rawbound_t u = m[a * dim + b]; // a - b
        const dbm::rawbound_t v = m[b * dim + a]; // b - a
        const dbm::rawbound_t zero = 1;           // <= 0
        // A bound tighter than <= 0 on a - b means that x's clock is below y's in the whole zone,
        // so x goes first. If both differences are bounded by <= 0 the clocks are equal and the
        // next pair decides. It also decides when both bounds exceed zero, since the zone then
        // fixes no order between the two.
        if (u < zero) return -1;
        if (u == zero) {
            if (v == zero) continue;
            return -1;
        }
        if (v <= zero) return 1;
    }
    return 0;
}

void SymmetryFilter::swapElements(const Scalarset& s, int64_t x, int64_t y, SymbolicState& state,
                                  EvaluationContext& ctx) {
    const ScalarsetElement& ex = s.elements[static_cast<size_t>(x)];
    const ScalarsetElement& ey = s.elements[static_cast<size_t>(y)];
    // Data variables name elements, so their values have to follow the exchange: for x = 2 and y =
    // 0 a value of 2 becomes 0, 0 becomes 2, and 1 stays.
    for (Variable* d : s.data) {
        const int32_t value = valueOf(d, ctx);
        if (value == x)
            d->setValue(ctx, static_cast<int32_t>(y), nullptr);
        else if (value == y)
            d->setValue(ctx, static_cast<int32_t>(x), nullptr);
    }
    const System& sys = *state.system;
    for (size_t t = 0; t < ex.processes.size(); ++t) {
        const auto px = static_cast<size_t>(ex.processes[t]);
        const auto py = static_cast<size_t>(ey.processes[t]);
        const Location* lx = state.getLocation(px);
        const Location* ly = state.getLocation(py);
        if (lx == nullptr || ly == nullptr) continue;
        // The processes exchange location numbers, not pointers, because each has its own list of
        // locations: with px at number 1 and py at 3, px gets entry 3 of its own list and py entry
        // 1 of its own.
        state.setLocation(px, sys.processes[px]->locations[static_cast<size_t>(ly->number)]);
        state.setLocation(py, sys.processes[py]->locations[static_cast<size_t>(lx->number)]);
    }
    for (size_t t = 0; t < ex.variables.size(); ++t) {
        const int32_t a = valueOf(ex.variables[t], ctx);
        const int32_t b = valueOf(ey.variables[t], ctx);
        ex.variables[t]->setValue(ctx, b, nullptr);
        ey.variables[t]->setValue(ctx, a, nullptr);
    }
    for (size_t t = 0; t < ex.clocks.size(); ++t) {
        const auto a = static_cast<uint32_t>(ex.clocks[t]);
        const auto b = static_cast<uint32_t>(ey.clocks[t]);
        state.zone.swapClocks(a, b);
        if (a < origins.size() && b < origins.size()) std::swap(origins[a], origins[b]);
    }
}

// Afterwards element i of the state holds what element p[i] held, and p is the identity again.
void SymmetryFilter::applyPermutation(size_t index, SymbolicState& state, EvaluationContext& ctx) {
    const Scalarset& s = scalarsets[index];
    std::vector<int64_t>& p = permutations[index];
    std::vector<int64_t>& where = positions[index];
    const auto n = static_cast<size_t>(s.size);
    // where is the inverse of p: where[v] is the place that is to receive what element v holds.
    for (size_t i = 0; i < n; ++i) where[static_cast<size_t>(p[i])] = static_cast<int64_t>(i);
    for (size_t i = 0; i < n; ++i) {
        const int64_t held = p[i];
        if (held == static_cast<int64_t>(i)) continue;
        // The swap moves what element i held to element held, so the place m that was waiting for
        // i must from now on take it from held. Take p = 2, 0, 1: swapping 2 and 0 leaves p = 0,
        // 2, 1, and swapping 2 and 1 leaves the identity. Places before i are finished and not
        // touched again.
        const auto m = static_cast<size_t>(where[i]);
        swapElements(s, held, static_cast<int64_t>(i), state, ctx);
        p[m] = held;
        where[static_cast<size_t>(held)] = static_cast<int64_t>(m);
        p[i] = static_cast<int64_t>(i);
        where[i] = static_cast<int64_t>(i);
    }
}

pipeline::Connectable* createSymmetryFilter(const FilterConfiguration*) {
    return new SymmetryFilter();
}
