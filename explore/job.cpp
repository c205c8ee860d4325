/*
 * Implements the part of a job that is common to its kinds: taking over the parsed query, keeping
 * source and compiled expressions in pairs, and releasing what the job owns. Records of types only
 * forward-declared here are created and freed through the hook table, so hooks have to be
 * installed before the first job is built.
 */
#include "explore/job.h"

#include "runtime/symbolic_state.h"

const char* jobStatusName(int32_t status) {
    static const char* const names[] = {"waiting",         "running",           "satisfied", "unsatisfied",
                                        "maybe satisfied", "maybe unsatisfied", "error"};
    return status >= 0 && status <= 6 ? names[status] : "unknown";
}

JobRecordHooks& jobRecordHooks() {
    static JobRecordHooks hooks;
    return hooks;
}

AbstractJob::AbstractJob(JobQuery&& query)
    : line(query.line), index(query.index), kind(query.kind), formula(std::move(query.formula)),
      options(std::move(query.options)), mode(query.mode), underStrategies(std::move(query.underStrategies)),
      imitation(std::move(query.imitation)),
      declaredStrategy(query.declaredStrategy), strategyName(std::move(query.strategyName)),
      expectation(std::move(query.expectation)), text(std::move(query.text)),
      telemetry(std::make_shared<DefaultTelemetryCollector>()) {
    // Runs last, when the query fields are filled. The derived part does not exist yet and no
    // shared pointer owns the job, so a hook must not call shared_from_this() or the pure virtual
    // methods.
    if (auto create = jobRecordHooks().createRecords) create(*this);
}

AbstractJob::~AbstractJob() {
    if (startState) SymbolicState::recycle(startState);
    if (concreteTrace) {
        if (auto del = jobRecordHooks().deleteConcreteTrace) del(concreteTrace);
    }
}

void AbstractJob::addExpression(const ZOLT::expression_t& source, ExpressionPtr compiled) {
    entries.push_back({source, std::move(compiled)});
}

void AbstractJob::clearExpressions() {
    entries.clear();
    if (simulation) {
        if (auto clear = jobRecordHooks().clearObserved) clear(*simulation);
    }
}

ZOLT::expression_t AbstractJob::getSourceExpression(size_t i) const {
    return i < entries.size() ? entries[i].source : ZOLT::expression_t();
}

ExpressionPtr AbstractJob::getCompiledExpression(size_t i) const {
    if (i < entries.size()) return entries[i].compiled;
    return std::make_shared<Constant>(1);
}

ExpressionPtr AbstractJob::getLastCompiledExpression() const {
    return entries.empty() ? nullptr : entries.back().compiled;
}

void AbstractJob::setStartState(SymbolicState* state) {
    // Setting the same state again must not recycle it, or the job would keep a pointer to a state
    // already returned to its pool.
    if (startState && startState != state) SymbolicState::recycle(startState);
    startState = state;
}
