#pragma once
// The runtime network: channels and priorities, processes, every variable with its number and slot,
// clocks and their indices, the location table, update expressions, hooks, feature marks and the pool of
// recycled symbolic states.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/intervals.h"
#include "runtime/channels.h"
#include "runtime/expression_tree.h"
#include "runtime/index_types.h"
#include "runtime/location_table.h"
#include "runtime/model.h"
#include "runtime/transition.h"
#include "runtime/variables.h"

namespace ZOLT {
struct template_t;
}

class SymbolicState;
class DiscreteState;
class ConcreteState;
class EvaluationContext;

struct GanttRow {
    std::string name;
    std::vector<std::pair<ExpressionPtr, ExpressionPtr>> values; // (condition, value)
};

class System : public std::enable_shared_from_this<System>, public ModelElement, public ChannelLibrary {
public:
    System();
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    void accept(ModelVisitor& visitor) override;

    // Registration.
    VariablePtr registerVariable(VariablePtr variable, bool dynamic);
    VariablePtr registerStaticVariable(VariablePtr variable);
    VariablePtr addProcess(ProcessPtr process, bool dynamic);
    VariablePtr addConstantVariable(int32_t value, bool dynamic);
    VariablePtr addConstantFPVariable(double value, bool dynamic);
    VariablePtr addStateVariable(std::string name, int32_t minimum, int32_t maximum, int32_t initial,
                                 bool dynamic);
    VariablePtr addStateMetaVariable(std::string name, int32_t minimum, int32_t maximum, int32_t initial);
    VariablePtr addFPVariable(std::string name, double initial, bool dynamic);
    VariablePtr addSystemMetaVariable(std::string name, bool hidden, int32_t minimum, int32_t maximum,
                                      int32_t initial, bool dynamic);
    VariablePtr addSystemMetaFPVariable(std::string name, bool hidden, double initial, bool dynamic);
    VariablePtr addLocationVariable(ProcessIndex slot, Location* location, bool dynamic);
    VariablePtr addClockVariable(std::string name, double initial, bool dynamic, bool hybrid);
    std::vector<VariablePtr> addStateBitArray(const std::string& name, int32_t firstIndex,
                                              const std::vector<bool>& initialBits, bool dynamic);
    std::vector<VariablePtr> addSystemMetaArray(const std::string& name, bool hidden, int32_t firstIndex,
                                                const std::vector<bool>& initialBits);
    void ensureDepthVariable();
    void ensureDistVariable();
    void setActionNames(const std::map<std::string, int32_t>& names);
    std::string getActionName(int32_t action) const;
    void setNextHybridClockIndex(uint64_t index) { nextHybridClockIndex = index; }
    void reserveLocations(uint64_t count) { locations.reserve(count); }
    void addBeforeUpdate(ExpressionPtr expression);
    void addAfterUpdate(ExpressionPtr expression);
    void truncateVariables(uint64_t n);
    void clearDynamicParts();
    void clearPool();

    // Channel priorities.
    void addChannelPriority(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower);
    void addDefaultChannelPriority(const std::vector<bool>& named);
    bool closeChannelPriorities(std::string& message);
    bool hasPriority(uint32_t i, uint32_t j) const { return priorities[i * (channels.size() + 1) + j]; }

    // Lookups.
    Process* findProcess(const std::string& name) const;
    const VariablePtr& findVariable(const std::string& name) const;
    // The clock whose value is continuous value i.
    Variable* getContinuousVariable(ContinuousIndex i) const;
    // The k-th clock in the order the client names them: ordinary clocks, hybrid clocks in declaration
    // order, dynamic clocks. Hybrid clocks hold their indices in the reverse order.
    Variable* clockAt(size_t k) const;
    size_t clockCount() const { return clocks.size() + hybridClocks.size() + dynamicClocks.size(); }
    IntervalSet<int32_t> clockIntervals(const IntervalSet<int32_t>& numbers) const;
    bool hasTimeClock() const { return true; }
    EdgePtr findReceivedEdge(const std::vector<ReceivedEdge>& description) const;

    // Analyses every static process (with loop detection), then runs the construct hooks.
    void prepare();

    // Which static processes can make a per-state test true, so that the tests of every state visit those
    // processes only (and every dynamic slot). Made again by prepare and whenever the numbers of processes
    // or locations changed since; before prepare, when the network may still change, every list holds
    // every process.
    struct ProcessFacts {
        uint64_t processes = ~uint64_t(0), locations = ~uint64_t(0); // the sizes they were made for
        std::vector<uint32_t> committed;         // a location is committed
        std::vector<uint32_t> urgentOrCommitted; // a location is urgent or committed
        std::vector<uint32_t> invariants;        // a location has an invariant
        std::vector<uint32_t> rates;             // a location has clock rates
        std::vector<uint32_t> varying;           // more than one location
    };
    const ProcessFacts& processFacts() const {
        if (facts.processes != processes.size() || facts.locations != locations.size()) makeProcessFacts();
        return facts;
    }
    // Evaluates the destruct hooks once after the construct hooks ran.
    void runDestructHooks();
    void runBeginHooks(EvaluationContext& ctx);
    void runEndHooks(EvaluationContext& ctx);

    // Behaviour on states.
    SymbolicState* initialSymbolicState();
    ConcreteState* initialConcreteState();
    // Gives the static system meta variables, whose values live outside the states, their initial values:
    // where a run starts.
    void resetSystemMetas(EvaluationContext& ctx);
    // The metas of the instances compiled so far, at the values their spawns start them with.
    void resetInstanceMetas(EvaluationContext& ctx);
    void applyUpdates(EvaluationContext& ctx, Transition transition);
    // False when some static process's current invariant is false; the first such process goes to *failed.
    bool checkInvariants(EvaluationContext& ctx, uint32_t* failed = nullptr);
    // Fills the stopped set and then the assigned set, ceil(clocks / 32) words each; true when some clock
    // is stopped.
    bool computeStoppedClocks(EvaluationContext& ctx, uint32_t* bits);
    void checkNoStopwatches() const;
    void resetCoverage();
    std::ostream& printCoverage(std::ostream& os) const;

    // Text forms.
    std::ostream& printVariables(std::ostream& os) const;
    // "( P.A Q.B )"; a mask has one byte per process slot, 0 leaves the process out.
    std::ostream& printLocations(const DiscreteState& state, std::ostream& os, const uint8_t* mask) const;
    // "name=value" for every state variable whose name does not begin with "#".
    std::ostream& printVariableValues(const DiscreteState& state, std::ostream& os) const;
    std::ostream& printDiscrete(const DiscreteState& state, std::ostream& os, const uint8_t* mask) const;

    int32_t actionCount = 0;
    std::vector<std::string> actionNames;
    bool modestUpdates = false;
    std::vector<uint32_t> modestBuffer;
    std::vector<ProcessPtr> processes;
    std::vector<ProcessPtr> dynamicProcesses;
    std::vector<VariablePtr> variables;
    std::vector<VariablePtr> dynamicVariables;
    IntervalSet<int32_t> discreteNumbers;
    IntervalSet<int32_t> clockNumbers;
    IntervalSet<int32_t> locationNumbers;
    std::vector<Variable*> integerVariables;
    std::vector<Variable*> dynamicIntegerVariables;
    std::vector<Variable*> metaVariables;
    std::vector<Variable*> systemMetaVariables;
    std::vector<Variable*> stateVariables;
    std::vector<Variable*> dynamicStateVariables;
    std::vector<Variable*> doubleVariables;
    std::vector<Variable*> dynamicDoubleVariables;
    uint64_t nextHybridClockIndex = 0;
    std::vector<Variable*> clocks;
    std::vector<Variable*> hybridClocks;
    std::vector<Variable*> dynamicClocks;
    ClockIndex timeClock = 1;
    uint64_t integerCount = 0;
    uint64_t dynamicIntegerCount = 0;
    uint64_t metaCount = 0;
    uint64_t doubleCount = 0;
    uint64_t dynamicDoubleCount = 0;
    bool hasPriorities = false;
    uint32_t syncSemantics = 0;
    bool hasClockRates = false;
    bool urgentClockGuards = false;
    bool clockCopies = false;
    bool broadcastReceiverClockGuards = false;
    bool hasStrictInvariants = false;
    bool hasStrictLowerBounds = false;
    bool stopwatchUsed = false;
    bool priorityOrderTotal = false;
    bool queryBuiltinCalls = false;
    bool complexRates = false;
    // Some location has a rate that reads a clock, so simulations integrate every step numerically.
    bool integrationRequired = false;
    bool smcOnly = false;
    bool builtinCalls = false;
    // Some global variable lives in the state (not a constant or meta variable).
    bool hasGlobalStateVariables = false;
    // The model's string literals; a string value in compiled code is an index into this table.
    std::vector<std::string> stringTable;
    std::vector<bool> priorities;
    ExpressionPtr beforeUpdate;
    ExpressionPtr afterUpdate;
    std::vector<std::pair<ExpressionPtr, ExpressionPtr>> progressMeasures;
    std::vector<GanttRow> ganttRows;
    LocationTable locations;
    std::deque<SymbolicState*> statePool;
    // States handed out by SymbolicState::create and not yet recycled; tests check it returns to zero.
    int64_t outstandingStates = 0;
    std::vector<ZOLT::template_t*> dynamicTemplates;
    std::vector<ExpressionPtr> constructHooks;
    std::vector<ExpressionPtr> destructHooks;
    std::vector<ExpressionPtr> beginHooks;
    std::vector<ExpressionPtr> endHooks;
    bool constructHooksRan = false;

private:
    void makeProcessFacts() const;
    mutable ProcessFacts facts;
    bool prepared = false;
    SlotIndex nextIntegerSlot(bool dynamic);
    SlotIndex nextDoubleSlot(bool dynamic);
};

// Frees a pooled symbolic state; defined with the symbolic state.
void destroySymbolicState(SymbolicState* state);
