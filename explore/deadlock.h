#pragma once
// Deadlock detection: the valuations of a state from which each enabled transition can fire after some
// delay, and the query atoms `deadlock` and `not deadlock` built on them.

#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "zones/fed.h"

class FilterConfiguration;
class System;

// Whether urgency (an urgent or committed location, an enabled urgent synchronisation) keeps time from
// passing in the state.
bool forbidsDelay(SymbolicState& state);
// Lets `zone` go back in time as the state's locations allow: not at all where time cannot pass, not back
// across a point where an urgent synchronisation is enabled, and with the clocks that their rates stop kept
// still.
void pastAsStateAllows(SymbolicState& state, dbm::fed_t& zone);

class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
public:
    explicit DeadlockHelper(const FilterConfiguration* configuration);
    void notify(const char* key, const void* value) override;
    // Sends the enabled part of every transition of `state` to the federation sink; false when the sink
    // asked to stop. The state is neither consumed nor changed.
    bool put(SymbolicState* state) override;

    System* system = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    SymbolicState* current = nullptr;
    bool stop = false;
    std::vector<Transition> transitions;

private:
    bool collect(Successor* item);
    bool enabledPart(Successor* item);
};

class DeadlockAtom : public Expression {
public:
    DeadlockAtom(const FilterConfiguration* configuration, const System& system, bool negated);
    ~DeadlockAtom() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

protected:
    const FilterConfiguration* configuration;
    const System* system;
    std::unique_ptr<DeadlockHelper> helper;
    std::unique_ptr<pipeline::Sink<dbm::fed_t>> sink;
    dbm::fed_t accumulator;
    bool negated;
};

// True on the part of a state's zone from which no transition can ever fire; restricts the zone to it.
class DeadlockExpr : public DeadlockAtom {
public:
    DeadlockExpr(const FilterConfiguration* configuration, const System& system)
        : DeadlockAtom(configuration, system, false) {}
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    void normalise();
};

// True on the part of a state's zone from which some transition can fire after some delay.
class NotDeadlockExpr : public DeadlockAtom {
public:
    NotDeadlockExpr(const FilterConfiguration* configuration, const System& system)
        : DeadlockAtom(configuration, system, true) {}
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    virtual void normalise();
};
