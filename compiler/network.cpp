// The network of a process: locations with invariants and rates, edges with
// split guards, updates and synchronisations, select expansion, channel id
// sets, IO declarations, progress measures and Gantt rows.

#include <functional>
#include <limits>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/dump.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "typecheck/predicates.h"
#include "vm/compile_error.h"
#include "vm/program.h"

using namespace ZOLT;

namespace {

// The context is built on first use and then shared by later calls. possibleChannelIds evaluates
// variables in it while compiling, when no model state is at hand.
EvaluationContext& constantContext() {
    static EvaluationContext context(nullptr);
    return context;
}

// Calls the visitor with every combination of values of the frame's bounded
// variables, the first variable turning fastest; the all-lower combination is
// always produced.
template <class Visit> void enumerate(Compiler& compiler, const frame_t& frame, Visit visit) {
    // Works like an odometer. With ranges [0,1] and [5,6] the visits are (0,5), (1,5), (0,6),
    // (1,6). A frame without variables gets one visit with an empty vector, and a variable whose
    // upper bound lies below its lower one is visited at its lower value.
    const uint32_t count = frame.getSize();
    std::vector<int32_t> lower(count);
    std::vector<int32_t> upper(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto [lo, hi] = frame[i].getType().getRange();
        lower[i] = compiler.evaluateConstant(lo);
        upper[i] = compiler.evaluateConstant(hi);
    }
    std::vector<int32_t> values = lower;
    for (;;) {
        visit(values);
        uint32_t i = 0;
        // Variables at their upper bound go back to the lower one and carry into the next. A carry
        // past the last variable means the combinations are used up.
        while (i < count && values[i] >= upper[i]) {
            values[i] = lower[i];
            ++i;
        }
        if (i == count) return;
        ++values[i];
    }
}

// Replaces the frame's symbols by constants one after the other; values[i] belongs to frame[i], so
// both must have the same order and length.
expression_t substituteAll(expression_t e, const frame_t& frame, const std::vector<int32_t>& values) {
    for (uint32_t i = 0; i < frame.getSize(); ++i) e = substituteSymbol(e, frame[i], values[i]);
    return e;
}

} // namespace

void Compiler::compileLocation(Symbol* entry, bool dynamic, Process* given) {
    auto* record = static_cast<location_t*>(entry->declaration);
    if (!record) throw Bug("Location " + entry->name + " has no record");
    // A static location goes to the process added last, so that process must already be in
    // system->processes when its locations are compiled. A dynamic one names its process itself.
    Process* process =
        dynamic ? given : (system->processes.empty() ? nullptr : system->processes.back().get());
    if (!process) throw Bug("Location " + entry->name + " outside every process");
    const ProcessIndex index =
        dynamic ? process->index : static_cast<ProcessIndex>(system->processes.size() - 1);
    const symbol_t& symbol = entry->getSymbol();
    // An entry without a symbol still carries its own type, which then decides on committed and
    // urgent; its position stays empty.
    const type_t type = symbol == symbol_t() ? entry->type : symbol.getType();
    Location* location = system->locations.addLocation(
        index, record->nr, entry->name, symbol == symbol_t() ? position_t() : symbol.getPosition(),
        type.is(COMMITTED), type.is(URGENT), dynamic);
    currentLocation = location;
    // Clears currentLocation on the way out, also when compiling a label throws, so that later
    // code is not compiled as if it stood in this location.
    struct Reset {
        Location*& current;
        ~Reset() { current = nullptr; }
    } reset{currentLocation};
    // A missing invariant is compiled as the constant 1, which holds in any state. The label as
    // written, perhaps empty, is handed over next to the compiled form.
    const expression_t invariant =
        record->invariant.empty() ? expression_t::createConstant(1) : record->invariant;
    location->setInvariant(compileModelPredicate(invariant), record->invariant);
    if (!record->exponentialRate.empty()) {
        ExpressionPtr rate = buildExpression(record->exponentialRate, true);
        stampPosition(rate, record->exponentialRate.getPosition());
        location->setExponentialRate(rate, record->exponentialRate);
    }
    // Without a cost rate the location gets the constant 0. A rate that uses floating point marks
    // the whole system as fit for statistical model checking only.
    if (record->costRate.empty()) {
        location->setCostRate(getConstant(0));
    } else {
        location->setCostRate(compileExpression(record->costRate));
        if (record->costRate.usesFloatingPoint()) system->smcOnly = true;
    }
    system->addLocationVariable(index, location, dynamic);
    // Files the location under its record number, the same number by which compileEdge looks up
    // source and target. Locations therefore have to be compiled before the edges that touch them.
    process->setLocation(record->nr, location);
    if (compilerSwitches().compileOnly) {
        // The invariant is compiled once more after the label is taken, so that the dumped start
        // is where its code begins. The dumped line holds the newest variable's number, the
        // process index and that start.
        const uint32_t start = program->label();
        compileModelPredicate(invariant);
        dumpState().locations += std::to_string(system->variables.size() - 1) + ":" + std::to_string(index) +
                                 ":" + std::to_string(start) + "\n";
    }
}

// Picks the conjuncts that need clock handling and drops the rest: `i > 0 && x < 5` gives `x < 5`.
// An empty result means there are none, and compileEdge then puts the constant 1 in its place.
expression_t Compiler::clockGuardOf(const expression_t& guard) {
    if (guard.empty()) return guard;
    if (guard.getKind() == AND) {
        const expression_t left = clockGuardOf(guard[0]);
        const expression_t right = clockGuardOf(guard[1]);
        if (left.empty()) return right;
        if (right.empty()) return left;
        const type_t lt = guard[0].getType();
        const type_t rt = guard[1].getType();
        // The new conjunction needs a type of its own. It takes the widest kind found among the
        // two original operands: a constraint wins over a guard, and a guard over an invariant.
        const kind_t kind = (lt.isConstraint() || rt.isConstraint()) ? CONSTRAINT
                            : (lt.isGuard() || rt.isGuard())         ? GUARD
                                                                     : INVARIANT;
        return expression_t::createBinary(AND, left, right, position_t(), type_t::createPrimitive(kind));
    }
    if ((guard.getType().isGuard() && guard.usesClock()) || timedPlainTest(guard)) return guard;
    return expression_t();
}

// Picks out tests typed as plain integers that read a clock but are not convex. clockGuardOf and
// integerGuardOf both ask here, so a conjunct moved into the clock part is the one taken out of
// the integer part.
bool Compiler::timedPlainTest(const expression_t& test) {
    return test.getType().isIntegral() && readsClock(test) && !convexClockTest(test);
}

// Puts the constant 1, neutral in a conjunction, where a timed plain test stood. Clock tests that
// are not of integral type stay in, so the result may still read clocks.
expression_t Compiler::integerGuardOf(const expression_t& guard) {
    bool changed = false;
    // A std::function is used because the lambda calls itself through its own name.
    const std::function<expression_t(const expression_t&)> strip = [&](const expression_t& e) {
        if (e.empty()) return e;
        // Through conjunctions first, as clockGuardOf goes: their tests that read no clock stay here.
        if (e.getKind() == AND) {
            const expression_t left = strip(e[0]);
            const expression_t right = strip(e[1]);
            return expression_t::createBinary(AND, left, right, e.getPosition(), e.getType());
        }
        if (!timedPlainTest(e)) return e;
        changed = true;
        return expression_t::createConstant(1, e.getPosition());
    };
    const expression_t stripped = strip(guard);
    // With nothing replaced the original guard is returned, and the conjunctions rebuilt on the
    // way are dropped.
    return changed ? stripped : guard;
}

// Turns variable cells into the channel ids they hold. Receivers get negated ids, so cells holding
// 3 and 4 give 3 and 4 for a sender but -3 and -4 for a receiver.
IntervalSet<int32_t> Compiler::possibleChannelIds(const IntervalSet<int32_t>& cells, bool receiving) {
    IntervalSet<int32_t> ids;
    for (const auto& [first, last] : cells) {
        // The counter is 64 bits wide so that the loop also ends when `last` is the largest 32-bit
        // integer.
        for (int64_t v = first; v <= last; ++v) {
            int32_t id = getVariable(static_cast<int32_t>(v))->evaluate(constantContext());
            // Negating as unsigned avoids signed overflow for the smallest 32-bit integer, which
            // comes out unchanged.
            if (receiving) id = static_cast<int32_t>(0u - static_cast<uint32_t>(id));
            addInterval(ids, id, id);
        }
    }
    return ids;
}

EdgePtr Compiler::compileEdge(Process* process, const edge_t& t) {
    auto edge = std::make_shared<Edge>();
    // Marks an edge without an action name; named edges overwrite it below.
    edge->action = -2;
    if (!t.actname.empty()) {
        // emplace leaves a known name alone, and the counter moves only for a new one. Edges with
        // the same action name thus share a number: with the counter at 5, the names a, b, a give
        // 5, 6, 5.
        auto [it, fresh] = actionNames.emplace(t.actname, actionCounter);
        if (fresh) ++actionCounter;
        edge->action = it->second;
    }
    edge->process = process;
    if (!t.src || !t.dst) throw Bug("An edge without source or target location");
    // at() throws if the number lies outside the process's location table.
    edge->source = process->locations.at(static_cast<size_t>(t.src->nr));
    edge->target = process->locations.at(static_cast<size_t>(t.dst->nr));
    edge->controllable = t.control;

    // An edge without a weight counts as weight 1. The expression is built as a double only if its
    // type is double.
    const expression_t weight = t.prob.empty() ? expression_t::createConstant(1) : t.prob;
    ExpressionPtr probability = buildExpression(weight, weight.getType().is(DOUBLE));
    stampPosition(probability, weight.getPosition());
    edge->setProbability(probability, t.prob);

    const expression_t guard = t.guard.empty() ? expression_t::createConstant(1) : t.guard;
    // The guard is split in two: the integer part is compiled as code and the clock part as a
    // predicate. The split is taken from the whole guard, with a missing one standing as 1.
    expression_t clockPart = clockGuardOf(guard);
    if (clockPart.empty()) clockPart = expression_t::createConstant(1);
    const uint32_t guardStart = program->label();
    ExpressionPtr integerGuard = compileModelCode(integerGuardOf(guard));
    ExpressionPtr clockGuard = compileModelPredicate(clockPart);
    // The error is recorded and the edge still gets built, so that the rest of the edge is
    // compiled too.
    if (!clockGuard->convex) document->addError(guard.getPosition(), "$Non_convex_clock_guard", "");
    edge->setGuard(integerGuard, clockGuard, t.guard);

    const expression_t update = t.assign.empty() ? expression_t::createConstant(1) : t.assign;
    const uint32_t updateStart = program->label();
    edge->setUpdate(compileProgramExpression(update), t.assign);
    edge->clockFlow = readClockFlow(t.assign);

    uint32_t syncStart;
    if (t.sync.empty()) {
        syncStart = program->label();
        const expression_t none = expression_t::createConstant(0);
        // An edge without synchronisation gets the constant 0 and an empty id set. Declared
        // channels are numbered from 1, as applyIODeclarations checks, so 0 names none of them.
        edge->setSync(compileExpression(none), {}, none);
    } else {
        const expression_t& channel = t.sync[0];
        const uint32_t direction = t.sync.getIndex();
        IntervalSet<int32_t> ids;
        // Direction 0 is a receiver and asks for negated ids. Directions above 2 keep an empty
        // set.
        if (direction <= 2) ids = possibleChannelIds(analyser->getPossibleCells(channel), direction == 0);
        syncStart = program->label();
        edge->setSync(compileExpression(t.sync), ids, t.sync);
    }

    if (compilerSwitches().compileOnly) {
        auto offsetOf = [&](const location_t* location) {
            Symbol* entry = currentScope->lookup(location->uid);
            // A location that the current scope does not know is dumped with offset -1.
            return entry ? entry->getOffset() : -1;
        };
        // The fields are process, source, target, guard, sync and update start. Sync stands before
        // update here although the update's code is emitted first.
        dumpState().edges += std::to_string(system->processes.size() - 1) + ":" +
                             std::to_string(offsetOf(t.src)) + ":" + std::to_string(offsetOf(t.dst)) + ":" +
                             std::to_string(guardStart) + ":" + std::to_string(syncStart) + ":" +
                             std::to_string(updateStart) + "\n";
    }
    return edge;
}

// Joins the edge into a branch point with one edge out of it and compiles the pair as one edge.
// Source, guard, select values and action come from `into`, while target and weight come from
// `branch`.
EdgePtr Compiler::compileBranchEdge(Process* process, const edge_t& into, const edge_t& branch) {
    edge_t copy = into;
    copy.dst = branch.dst;
    copy.dstb = nullptr;
    if (!branch.sync.empty()) {
        // A synchronisation on the branch is used only if the incoming edge has none. When both
        // have one, the error is recorded and the incoming one stays.
        if (into.sync.empty()) {
            copy.sync = branch.sync;
        } else {
            document->addError(branch.sync.getPosition(), "$Branch_out_synchronization_is_not_allowed", "");
        }
        if (branch.sync.getIndex() == 0)
            document->addError(branch.sync.getPosition(), "$Receiving_synchronization_is_not_allowed", "");
    }
    if (!branch.assign.empty()) {
        // The comma puts the incoming update first, so the branch's update sees its effects: `i =
        // 1` and `j = i` become `i = 1, j = i`.
        copy.assign = into.assign.empty() ? branch.assign
                                          : expression_t::createBinary(COMMA, into.assign, branch.assign,
                                                                       position_t(), type_t());
    }
    copy.prob = branch.prob;
    return compileEdge(process, copy);
}

// Makes one copy of the edge per combination of select values, with the values put into its
// labels. An edge without selects comes back as it is.
std::vector<edge_t> Compiler::expandSelects(const edge_t& e) {
    std::vector<edge_t> result;
    const uint32_t count = e.select.getSize();
    if (count == 0) {
        result.push_back(e);
        return result;
    }
    std::vector<int32_t> lower(count);
    std::vector<int32_t> upper(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto [lo, hi] = e.select[i].getType().getRange();
        upper[i] = evaluateConstant(hi);
        lower[i] = evaluateConstant(lo);
        // An empty select range leaves no edge.
        if (upper[i] < lower[i]) return result;
    }
    // Before an edge per value is made, one at the least per value of every select, each with copies of
    // its labels.
    uint64_t nodes = 0;
    for (const expression_t* label : {&e.guard, &e.sync, &e.assign, &e.prob}) nodes += nodeCount(*label);
    uint64_t copies = 1;
    for (uint32_t i = 0; i < count; ++i) {
        // The width is computed in 64 bits, since a full 32-bit range has 2^32 values. Room is
        // asked for after each factor: selects over [0,3] and [1,5] are checked at 4 copies and
        // then at 20.
        copies *= static_cast<uint64_t>(int64_t{upper[i]} - lower[i] + 1);
        requireRoom(copies, kBytesPerEdge + nodes * kBytesPerCopiedNode, e.select[i].getPosition());
    }
    std::vector<int32_t> values = lower;
    for (;;) {
        edge_t copy = e;
        // The chosen values are kept on the copy in select order, as the labels no longer show
        // them. A negative value is stored in its unsigned form.
        for (int32_t v : values) copy.selectValues.push_back(static_cast<uint32_t>(v));
        for (uint32_t i = 0; i < count; ++i) {
            copy.guard = substituteSymbol(copy.guard, e.select[i], values[i]);
            copy.sync = substituteSymbol(copy.sync, e.select[i], values[i]);
            copy.assign = substituteSymbol(copy.assign, e.select[i], values[i]);
            copy.prob = substituteSymbol(copy.prob, e.select[i], values[i]);
        }
        result.push_back(std::move(copy));
        uint32_t i = 0;
        // Carries as in enumerate, the first select turning fastest; the order of the copies
        // follows from it.
        while (i < count && values[i] >= upper[i]) {
            values[i] = lower[i];
            ++i;
        }
        if (i == count) return result;
        ++values[i];
    }
}

// Collects the ids an expression for a channel or channel array stands for, as a list in `ids` and
// as a bit set in `bits`. An empty expression stands for id 0.
void Compiler::channelIdsOf(const expression_t& x, std::vector<int32_t>& ids, std::vector<uint32_t>& bits) {
    auto mark = [&](int32_t id) {
        // Id 37 lands in word 1 at bit 5. The set grows only when the word is not there yet.
        const uint32_t bit = static_cast<uint32_t>(id);
        if (bit / 32 >= bits.size()) bits.resize(bit / 32 + 1, 0);
        bits[bit / 32] |= 1u << (bit % 32);
        ids.push_back(id);
    };
    if (x.empty()) {
        mark(0);
        return;
    }
    // The queue is a member shared between calls, so leftovers must go before the values of x are
    // queued. Only the first is taken: an array's ids follow one another, and its type tells how
    // many there are.
    initialValues.clear();
    queueInitialValues(x, false);
    const InitialValue first = takeInitialValue(x.getPosition());
    const int32_t base = first.isInt ? first.intValue : truncateToInt32(first.doubleValue);
    enumerateChannelIds(base, x.getType(), ids, bits);
}

// Walks nested arrays depth first and returns the next id not yet used. A 2 by 3 array starting at
// 4 marks 4 to 9 and returns 10; an empty array marks nothing and returns its start.
int32_t Compiler::enumerateChannelIds(int32_t first, const type_t& type, std::vector<int32_t>& ids,
                                      std::vector<uint32_t>& bits) {
    if (type.strip().getKind() == ARRAY) {
        const auto [lo, hi] = evaluateRange(type.getArraySize());
        for (int64_t i = lo; i <= hi; ++i) first = enumerateChannelIds(first, type.getSub(), ids, bits);
        return first;
    }
    // A negative id would turn into a huge bit index below.
    if (first < 0) throw Bug("A channel with a negative id");
    const uint32_t bit = static_cast<uint32_t>(first);
    if (bit / 32 >= bits.size()) bits.resize(bit / 32 + 1, 0);
    bits[bit / 32] |= 1u << (bit % 32);
    ids.push_back(first);
    return first + 1;
}

void Compiler::applyIODeclarations(const std::list<iodecl_t>& declarations) {
    for (const iodecl_t& declaration : declarations) {
        // Rebuilds the instance name with its arguments evaluated, such as `P(1,2)`, since
        // processes are looked up by name. A declaration that matches no process is skipped.
        std::string name = declaration.instanceName;
        if (!declaration.param.empty()) {
            name += "(";
            for (size_t k = 0; k < declaration.param.size(); ++k) {
                if (k > 0) name += ",";
                name += std::to_string(evaluateConstant(declaration.param[k]));
            }
            name += ")";
        }
        Process* process = system->findProcess(name);
        if (!process) continue;
        // The checker leaves the CSP list untyped: a number that names no channel would mark a bit beyond
        // the process's channel sets.
        auto channel = [&](const expression_t& e) {
            const int32_t id = evaluateConstant(e);
            // With 5 channels the ids 1 to 5 pass; 0 and 6 are refused.
            if (id < 1 || static_cast<uint64_t>(id) > system->channels.size())
                throw CompileError("$Channel_expected", e.getPosition());
            return static_cast<ChannelId>(id);
        };
        for (const expression_t& e : declaration.inputs) process->markChannelSetA(*system, channel(e));
        for (const expression_t& e : declaration.outputs) process->markChannelSetB(*system, channel(e));
        for (const expression_t& e : declaration.csp) process->markCspChannel(*system, channel(e));
    }
}

void Compiler::compileProgressMeasures(const std::list<progress_t>& measures) {
    for (const progress_t& measure : measures) {
        // A measure without a guard gets a null guard, not a constant 1, so readers of
        // progressMeasures must expect null.
        ExpressionPtr guard = measure.guard.empty() ? nullptr : compileExpression(measure.guard);
        system->progressMeasures.emplace_back(guard, compileExpression(measure.measure));
    }
}

void Compiler::compileGanttCharts(const std::list<gantt_t>& charts) {
    struct Row {
        std::string name;
        std::vector<gantt_entry_t> entries;
    };
    // Charts are first spread into plain rows, one per combination of chart parameters, and the
    // rows are compiled afterwards. Row order is therefore the order of charts and then of
    // combinations.
    std::vector<Row> rows;
    for (const gantt_t& chart : charts) {
        if (chart.parameters.getSize() == 0) {
            rows.push_back({chart.name, {chart.mapping.begin(), chart.mapping.end()}});
            continue;
        }
        enumerate(*this, chart.parameters, [&](const std::vector<int32_t>& values) {
            std::string name = chart.name + "(";
            for (size_t k = 0; k < values.size(); ++k) name += (k > 0 ? "," : "") + std::to_string(values[k]);
            name += ")";
            Row row{name, {}};
            for (const gantt_entry_t& entry : chart.mapping) {
                // The copy keeps the entry's own parameters; only the chart's are replaced here,
                // and the second pass deals with the rest.
                gantt_entry_t copy = entry;
                copy.predicate = substituteAll(entry.predicate, chart.parameters, values);
                copy.mapping = substituteAll(entry.mapping, chart.parameters, values);
                row.entries.push_back(copy);
            }
            rows.push_back(std::move(row));
        });
    }
    for (const Row& row : rows) {
        GanttRow compiled;
        compiled.name = row.name;
        for (const gantt_entry_t& entry : row.entries) {
            auto item = [&](const expression_t& predicate, const expression_t& mapping) {
                // The value is compiled before its condition, though the pair is stored condition
                // first.
                ExpressionPtr value = compileExpression(mapping);
                ExpressionPtr condition = compilePredicate(predicate, nullptr);
                compiled.values.emplace_back(condition, value);
            };
            if (entry.parameters.getSize() == 0) {
                item(entry.predicate, entry.mapping);
            } else {
                // An entry with parameters adds one pair per combination to the same row, so a
                // single entry may give many values.
                enumerate(*this, entry.parameters, [&](const std::vector<int32_t>& values) {
                    item(substituteAll(entry.predicate, entry.parameters, values),
                         substituteAll(entry.mapping, entry.parameters, values));
                });
            }
        }
        system->ganttRows.push_back(std::move(compiled));
    }
}
