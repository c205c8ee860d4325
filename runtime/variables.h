/*
 * Declares one class for each place a runtime value can live, all behind a common interface that
 * is also an expression node. Callers pass an EvaluationContext to the accessors, and the object
 * supplies the slot, index or mask that finds the value there; system-wide variables and constants
 * hold the value themselves. One object can thus serve many states, each reached through its own
 * context. Code that must know the concrete class uses the visitor methods, while code that only
 * reads or writes can stay with Variable.
 */
#pragma once
// Runtime variables: every name of a model that has a value at run time, and where that value lives.

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/expression_tree.h"
#include "runtime/index_types.h"

class Location;

// The variables and clocks the engine adds to a model (#time, #depth, ...) have names that begin with '#',
// which no name of a model can.
inline bool isEngineName(const std::string& name) {
    // An empty name, such as a ConstantFPVariable has, is not an engine name.
    return !name.empty() && name[0] == '#';
}

// Base of the kinds below. It holds the description (number, range, initial value, name) but no
// changing value; a subclass adds where that is kept and overrides the accessors to match.
class Variable : public TrivialExpression {
public:
    Variable(int32_t initial, int32_t minimum, int32_t maximum, std::string name, bool constant);
    ~Variable() override;

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    // Answers from the flag given at construction and does not look at the range.
    bool isConstant() const override;

    // Not unique to a class: StateVariable and StateMetaVariable share a number.
    virtual int32_t getKind() const = 0;
    virtual int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position);
    // A subclass that stores an integer can leave this alone, as the default converts getValue;
    // one that stores a double must override it to keep the fraction.
    virtual double getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position);
    // False when the value is refused (out of range); nothing is written then.
    virtual bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position);
    virtual bool setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position);
    // Built on getValue and setValue, so it obeys the subclass's range. False means the sum was
    // refused, either by that range or for not fitting in 32 bits.
    virtual bool increment(EvaluationContext& ctx, int32_t delta, const ZOLT::position_t* position);
    virtual const std::string& getName() const;
    virtual void acceptVariableVisitor(VariableVisitor& visitor) = 0;
    virtual int32_t getInitial() const;
    virtual double getFPInitial() const;
    // Puts a starting value in place through setValue unless overridden, so the context must be
    // ready for writes.
    virtual void initialise(EvaluationContext& ctx, int32_t value);
    virtual void initialiseFP(EvaluationContext& ctx, double value);

    // Leads every printed form and identifies the variable in the context's read and write hooks;
    // it stays 0 until assigned from outside.
    VariableNumber number = 0;
    bool constant;
    bool dynamic = false;
    // Lets a ClockVariable accept negative integer values.
    bool hybrid = false;
    int32_t initial;
    // Inclusive bounds, checked by the setters of StateVariable, StateMetaVariable and
    // SystemMetaVariable; for the floating-point kinds both are 0 and mean nothing.
    int32_t minimum;
    int32_t maximum;
    std::string name;
};

using VariablePtr = std::shared_ptr<Variable>;

// An integer whose value sits in the inherited initial field, which the default getValue returns;
// minimum and maximum are kept equal to it.
class ConstantVariable : public Variable {
public:
    // The name is the value in decimal. Passing true for dynamic makes isConstant() answer false,
    // for a value that initialise may still replace.
    ConstantVariable(int32_t value, bool dynamic);
    int32_t getKind() const override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    void initialise(EvaluationContext& ctx, int32_t value) override;
    std::ostream& print(std::ostream& os) const override;
};

// A floating-point constant without a name. Its number is read through getDoubleValue; the
// inherited integer fields stay 0.
class ConstantFPVariable : public Variable {
public:
    explicit ConstantFPVariable(double value);
    int32_t getKind() const override;
    double getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    void initialiseFP(EvaluationContext& ctx, double value) override;
    std::ostream& print(std::ostream& os) const override;

    double value;
};

// A clock; its integer value is its clock index, its double value the context's.
class ClockVariable : public Variable {
public:
    // Registers as constant with the base class: its integer value, the index, is the same in
    // every state even though the clock's time moves.
    ClockVariable(std::string name, ClockIndex clockIndex, double initialValue);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    double getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    bool setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    double getFPInitial() const override;
    std::ostream& print(std::ostream& os) const override;

    ClockIndex clockIndex;
    // Only reported by getFPInitial; constructing the variable does not set any clock.
    double initialValue;
};

// An integer held in a context slot. The object itself never changes on a write, so two contexts
// can give different values for the same variable.
class StateVariable : public Variable {
public:
    StateVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name, SlotIndex slot);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
    SlotIndex getIndex() const { return slot; }

    SlotIndex slot;
};

// Like StateVariable in range and layout, but its slot refers to the context's meta values,
// reached by getMeta and setMeta.
class StateMetaVariable : public Variable {
public:
    StateMetaVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name, SlotIndex slot);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;

    SlotIndex slot;
};

// One element of a bit-packed boolean array: one bit of an integer slot.
class StateBitVariable : public Variable {
public:
    // Only the position within the word counts here: position 37 gives 37 % 32 = 5 and so mask
    // 0x20. The caller must pass the slot of the word that holds that bit.
    StateBitVariable(std::string name, uint32_t bitPosition, int32_t initialBit, SlotIndex word);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;

    // Exactly one bit is set, which lets setValue clear the element with ~mask and leave the rest
    // of the word intact.
    uint32_t mask;
    SlotIndex word;
};

// A double held in a context slot. No range applies, so its setters return true for every value.
class FPVariable : public Variable {
public:
    FPVariable(double initialValue, std::string name, SlotIndex slot);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    double getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    bool setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    double getFPInitial() const override;
    std::ostream& print(std::ostream& os) const override;

    SlotIndex slot;
    // Kept here for getFPInitial and print; the slot gets it only when something writes it there.
    double initialValue;
};

// Tests whether a process is at one location.
class LocationVariable : public Variable {
public:
    // The location is not owned and must outlive the variable, as print reads its flags. There is
    // no setter, so a write throws Bug: moving a process is not done through this variable.
    LocationVariable(std::string name, ProcessIndex processSlot, Location* location);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;

    ProcessIndex processSlot;
    Location* location;
};

// A system-wide integer kept in the object and shared by all states; contexts learn of reads and writes
// through their hooks unless the variable is hidden.
class SystemMetaVariable : public Variable {
public:
    SystemMetaVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name, bool hidden);
    int32_t getKind() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;

    // Shared by all contexts, so a write made through one is seen by the next read through
    // another.
    int32_t current;
    // Silences the hooks only; range checks and storage work the same.
    bool hidden;
};

// The floating-point counterpart of SystemMetaVariable: the value sits in the object, and hooks
// report reads and changes unless it is hidden. It has no range, so no write is refused.
class SystemMetaFPVariable : public Variable {
public:
    SystemMetaFPVariable(double initialValue, std::string name, bool hidden);
    int32_t getKind() const override;
    double getFPInitial() const override;
    int32_t getValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    double getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) override;
    bool setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) override;
    bool setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position) override;
    void acceptVariableVisitor(VariableVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;

    double current;
    bool hidden;
    // The declared value, where every run starts (current moves with the runs).
    double initialValue;
};

// Adds one to its target when evaluated (the "#depth" after-update).
class IncrementVariable : public TrivialExpression {
public:
    // The target must not be null, because visiting, evaluating and printing all go straight to
    // it.
    explicit IncrementVariable(VariablePtr target);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    // Shared ownership keeps the variable alive for as long as this expression exists.
    VariablePtr target;
};
