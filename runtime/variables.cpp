/*
 * Implements reading, writing, visiting and printing for the kinds of runtime variable. The base
 * class turns expression evaluation into a getValue call and supplies defaults that go through the
 * integer accessors; subclasses replace the accessors to reach their own storage. Most per-state
 * values are fetched from the EvaluationContext by slot or clock index, while constants and
 * system-wide values sit in the object itself. A write reports refusal through its bool result,
 * whereas a write to a kind that has no setter throws Bug.
 */
#include "runtime/variables.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/model.h"

Variable::Variable(int32_t initial, int32_t minimum, int32_t maximum, std::string name, bool constant)
    : constant(constant), initial(initial), minimum(minimum), maximum(maximum), name(std::move(name)) {}
Variable::~Variable() = default;

// Double dispatch: the visitor is passed on as a VariableVisitor, and each subclass then picks its
// own visit method, so subclasses need not override accept.
void Variable::accept(ExpressionVisitor& visitor) {
    acceptVariableVisitor(visitor);
}
// Evaluation has no position to offer, so accessors called from here must cope with a null one.
int32_t Variable::evaluate(EvaluationContext& ctx) {
    return getValue(ctx, nullptr);
}
bool Variable::isConstant() const {
    return constant;
}

// The default suits variables whose value never leaves the object: it ignores the context and
// answers with the initial value.
int32_t Variable::getValue(EvaluationContext&, const ZOLT::position_t*) {
    return initial;
}
// Goes through the virtual getValue, so an integer variable holding 5 reads as 5.0 without an
// override; a double holds every 32-bit integer exactly.
double Variable::getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    return getValue(ctx, position);
}
// Reached when a kind without its own setter is written, such as a constant or a LocationVariable;
// that is a programming error, not a refused value.
bool Variable::setValue(EvaluationContext&, int32_t, const ZOLT::position_t*) {
    throw Bug("Variable::setValue() should never be called.");
}
bool Variable::setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t*) {
    setValue(ctx, truncateToInt32(value), nullptr);
    return true;
}
bool Variable::increment(EvaluationContext& ctx, int32_t delta, const ZOLT::position_t*) {
    // In 64 bits: a sum beyond 32 bits must be refused, not wrapped into the range.
    const int64_t sum = int64_t{getValue(ctx, nullptr)} + delta;
    // With the value at 2147483647 and delta 1, the sum is 2147483648 and the call returns false
    // before setValue is tried. A sum that fits in 32 bits may still be refused by the subclass's
    // own range.
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    return setValue(ctx, static_cast<int32_t>(sum), nullptr);
}
const std::string& Variable::getName() const {
    return name;
}
int32_t Variable::getInitial() const {
    return initial;
}
// Only kinds that keep a separate floating-point start value override this, so a caller must know
// the kind before asking.
double Variable::getFPInitial() const {
    throw Bug("Variable::getFPInitial() should never be called.");
}
// Writes through the virtual setValue, so the value lands where the subclass keeps it and meets
// the same range check as a later write. Kinds whose setValue throws need an override, as
// ConstantVariable has.
void Variable::initialise(EvaluationContext& ctx, int32_t value) {
    setValue(ctx, value, nullptr);
}
void Variable::initialiseFP(EvaluationContext& ctx, double value) {
    setDoubleValue(ctx, value, nullptr);
}

// ConstantVariable

ConstantVariable::ConstantVariable(int32_t value, bool dynamic)
    : Variable(value, value, value, std::to_string(value), !dynamic) {}
int32_t ConstantVariable::getKind() const {
    return 0;
}
void ConstantVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitConstantVariable(*this);
}
// Replaces the value in the object, since a constant has no slot in a context. The three fields
// move together so that the range stays the single value; the name keeps the digits from
// construction, so a constant built from 3 and initialised to 7 reads 7 but is still named "3".
void ConstantVariable::initialise(EvaluationContext&, int32_t value) {
    initial = minimum = maximum = value;
}
std::ostream& ConstantVariable::print(std::ostream& os) const {
    return os << number << ":const:" << initial;
}

// ConstantFPVariable

ConstantFPVariable::ConstantFPVariable(double value) : Variable(0, 0, 0, std::string(), true), value(value) {}
int32_t ConstantFPVariable::getKind() const {
    return 1;
}
// Overridden because the base version would convert the integer value, which is 0 for this class.
double ConstantFPVariable::getDoubleValue(EvaluationContext&, const ZOLT::position_t*) {
    return value;
}
void ConstantFPVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitConstantFPVariable(*this);
}
void ConstantFPVariable::initialiseFP(EvaluationContext&, double v) {
    value = v;
}
std::ostream& ConstantFPVariable::print(std::ostream& os) const {
    return os << number << ":const:" << value;
}

// ClockVariable

ClockVariable::ClockVariable(std::string name, ClockIndex clockIndex, double initialValue)
    : Variable(0, 0, 0x3fffffff, std::move(name), true), clockIndex(clockIndex), initialValue(initialValue) {}
int32_t ClockVariable::getKind() const {
    return 2;
}
// The context is not consulted, so evaluating a clock as an integer gives the same index in every
// state. Use getDoubleValue for the time on the clock.
int32_t ClockVariable::getValue(EvaluationContext&, const ZOLT::position_t*) {
    return static_cast<int32_t>(clockIndex);
}
double ClockVariable::getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    return ctx.getClockDouble(clockIndex, position);
}
bool ClockVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t*) {
    // A plain clock refuses -1 and stays as it was; a hybrid clock accepts it.
    if (value < 0 && !hybrid) return false;
    ctx.setClock(clockIndex, value);
    return true;
}
bool ClockVariable::setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position) {
    ctx.setClockDouble(clockIndex, value, position);
    return true;
}
void ClockVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitClockVariable(*this);
}
double ClockVariable::getFPInitial() const {
    return initialValue;
}
std::ostream& ClockVariable::print(std::ostream& os) const {
    return os << number << ":clock:" << clockIndex << ":" << name;
}

// StateVariable

StateVariable::StateVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name,
                             SlotIndex slot)
    : Variable(initial, minimum, maximum, std::move(name), false), slot(slot) {}
// StateMetaVariable answers 3 as well, so the kind alone cannot tell the two apart; the visitor
// methods can.
int32_t StateVariable::getKind() const {
    return 3;
}
int32_t StateVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t*) {
    return ctx.getValue(slot);
}
bool StateVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t*) {
    // Both bounds are inclusive and are tested before the context is touched: with a range of 0 to
    // 10, 10 is stored, while 11 returns false and leaves the slot alone.
    if (value < minimum || value > maximum) return false;
    ctx.setValue(slot, value);
    return true;
}
void StateVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitStateVariable(*this);
}
std::ostream& StateVariable::print(std::ostream& os) const {
    return os << number << ":var:" << minimum << ":" << maximum << ":" << initial << ":" << slot << ":"
              << name;
}

// StateMetaVariable

StateMetaVariable::StateMetaVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name,
                                     SlotIndex slot)
    : Variable(initial, minimum, maximum, std::move(name), false), slot(slot) {}
int32_t StateMetaVariable::getKind() const {
    return 3;
}
// The slot is looked up with getMeta, not getValue, so it must not be passed to the accessors a
// StateVariable uses.
int32_t StateMetaVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t*) {
    return ctx.getMeta(slot);
}
bool StateMetaVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t*) {
    // The same inclusive check as in StateVariable, again made before anything is written.
    if (value < minimum || value > maximum) return false;
    ctx.setMeta(slot, value);
    return true;
}
void StateMetaVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitStateMetaVariable(*this);
}
std::ostream& StateMetaVariable::print(std::ostream& os) const {
    return os << number << ":meta:" << minimum << ":" << maximum << ":" << initial << ":" << slot << ":"
              << name;
}

// StateBitVariable

StateBitVariable::StateBitVariable(std::string name, uint32_t bitPosition, int32_t initialBit, SlotIndex word)
    : Variable(initialBit, 0, 1, std::move(name), false), mask(1u << (bitPosition % 32)), word(word) {}
int32_t StateBitVariable::getKind() const {
    return 4;
}
int32_t StateBitVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t*) {
    // The unsigned cast lets bit 31 be tested like the others, and the comparison reduces the
    // masked word to 0 or 1: word 0x21 with mask 0x20 gives 0x20, hence 1.
    return (static_cast<uint32_t>(ctx.getValue(word)) & mask) != 0 ? 1 : 0;
}
bool StateBitVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t*) {
    // The whole word is read, changed and written back, because the other 31 bits may belong to
    // neighbouring elements. Clearing mask 0x20 in word 0x21 leaves 0x01.
    auto bits = static_cast<uint32_t>(ctx.getValue(word));
    // Any value other than 0 sets the bit, so nothing is refused here.
    bits = value != 0 ? (bits | mask) : (bits & ~mask);
    ctx.setValue(word, static_cast<int32_t>(bits));
    return true;
}
void StateBitVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitStateBitVariable(*this);
}
// Prints the word's slot but not the bit, so elements packed into one word differ here only by
// number, initial bit and name.
std::ostream& StateBitVariable::print(std::ostream& os) const {
    return os << number << ":var:0:1:" << initial << ":" << word << ":" << name;
}

// FPVariable

FPVariable::FPVariable(double initialValue, std::string name, SlotIndex slot)
    : Variable(0, 0, 0, std::move(name), false), slot(slot), initialValue(initialValue) {}
int32_t FPVariable::getKind() const {
    return 7;
}
// An integer read loses the fraction; callers that need the exact value use getDoubleValue on the
// same slot.
int32_t FPVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    return truncateToInt32(ctx.getDouble(slot, position));
}
double FPVariable::getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    return ctx.getDouble(slot, position);
}
bool FPVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) {
    ctx.setDouble(slot, static_cast<double>(value), position);
    return true;
}
bool FPVariable::setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t* position) {
    ctx.setDouble(slot, value, position);
    return true;
}
void FPVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitFPVariable(*this);
}
double FPVariable::getFPInitial() const {
    return initialValue;
}
// Shows the declared start value, since the current one can only be read through a context.
std::ostream& FPVariable::print(std::ostream& os) const {
    return os << number << ":fpvar:" << initialValue << ":" << slot << ":" << name;
}

// LocationVariable

LocationVariable::LocationVariable(std::string name, ProcessIndex processSlot, Location* location)
    : Variable(0, 0, 1, std::move(name), false), processSlot(processSlot), location(location) {}
int32_t LocationVariable::getKind() const {
    return 8;
}
// Compares addresses, so the context must hold the same Location object this variable was built
// with, not an equal copy.
int32_t LocationVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t*) {
    return ctx.getLocation(static_cast<uint64_t>(processSlot)) == location ? 1 : 0;
}
void LocationVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitLocationVariable(*this);
}
std::ostream& LocationVariable::print(std::ostream& os) const {
    os << number << ":location:";
    // Urgent wins if both flags are set. With neither, the field stays empty and two colons meet,
    // as in "5:location::" before the name.
    if (location->urgent)
        os << "urgent";
    else if (location->committed)
        os << "committed";
    return os << ":" << name;
}

// SystemMetaVariable

SystemMetaVariable::SystemMetaVariable(int32_t initial, int32_t minimum, int32_t maximum, std::string name,
                                       bool hidden)
    : Variable(initial, minimum, maximum, std::move(name), false), current(minimum), hidden(hidden) {}
int32_t SystemMetaVariable::getKind() const {
    return 9;
}
int32_t SystemMetaVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    // The hook runs before the value is returned, and it receives the variable's number, so that
    // must be assigned before contexts can tell variables apart.
    if (!hidden) ctx.onSystemMetaRead(number, position);
    return current;
}
bool SystemMetaVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) {
    if (value < minimum || value > maximum) return false;
    // The order matters: a refused value never reaches the hook, and the hook runs while current
    // still holds the old value. Writing 3 over 3 succeeds without a call to the hook.
    if (value != current && !hidden) ctx.onSystemMetaWrite(number, value, position);
    current = value;
    return true;
}
void SystemMetaVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitSystemMetaVariable(*this);
}
// Leaves out both the initial and the current value, so the text does not change as the variable
// is written.
std::ostream& SystemMetaVariable::print(std::ostream& os) const {
    return os << number << ":sys_meta:" << minimum << ":" << maximum << ":" << name;
}

// SystemMetaFPVariable

SystemMetaFPVariable::SystemMetaFPVariable(double initialValue, std::string name, bool hidden)
    : Variable(0, 0, 0, std::move(name), false), current(initialValue), hidden(hidden),
      initialValue(initialValue) {}
int32_t SystemMetaFPVariable::getKind() const {
    return 10;
}
double SystemMetaFPVariable::getFPInitial() const {
    return initialValue;
}
int32_t SystemMetaFPVariable::getValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    // An integer read is announced through the integer hook, although the stored value is a
    // double; getDoubleValue uses the double hook.
    if (!hidden) ctx.onSystemMetaRead(number, position);
    return truncateToInt32(current);
}
double SystemMetaFPVariable::getDoubleValue(EvaluationContext& ctx, const ZOLT::position_t* position) {
    if (!hidden) ctx.onSystemMetaDoubleRead(number, position);
    return current;
}
bool SystemMetaFPVariable::setValue(EvaluationContext& ctx, int32_t value, const ZOLT::position_t* position) {
    // Forwarding keeps the change test and the hook in one place, so an integer write is announced
    // as a double write.
    return setDoubleValue(ctx, static_cast<double>(value), position);
}
bool SystemMetaFPVariable::setDoubleValue(EvaluationContext& ctx, double value, const ZOLT::position_t*) {
    // NaN != NaN, so a NaN on either side counts as a change.
    if (value != current && !hidden) ctx.onSystemMetaDoubleWrite(number, value);
    // Stored after the hook, which therefore runs while current still holds the old value.
    current = value;
    return true;
}
void SystemMetaFPVariable::acceptVariableVisitor(VariableVisitor& visitor) {
    visitor.visitSystemMetaFPVariable(*this);
}
// Prints current, so unlike the text of an FPVariable this one changes as the value is written.
std::ostream& SystemMetaFPVariable::print(std::ostream& os) const {
    return os << number << ":sys_meta_fpvar:" << current << ":" << name;
}

// IncrementVariable

IncrementVariable::IncrementVariable(VariablePtr target) : target(std::move(target)) {}
// Visitors are handed the target in place of this node, so they see a plain variable and get no
// sign that evaluation changes it.
void IncrementVariable::accept(ExpressionVisitor& visitor) {
    target->accept(visitor);
}
int32_t IncrementVariable::evaluate(EvaluationContext& ctx) {
    // Goes through the target's range check: a target already at its maximum of 10 refuses 11 and
    // stays at 10. The result is 0 either way, as the expression is evaluated for its effect.
    target->increment(ctx, 1, &position);
    return 0;
}
std::ostream& IncrementVariable::print(std::ostream& os) const {
    return target->print(os);
}
