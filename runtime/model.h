#pragma once
// The elements of the runtime network: processes, their locations and edges, and their visitor.

#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/intervals.h"
#include "model/expression.h"
#include "model/position.h"
#include "runtime/clock_flow.h"
#include "runtime/expression_tree.h"
#include "runtime/extrapolation.h"
#include "runtime/index_types.h"
#include "runtime/model_visitor.h"

class System;
class Process;
class Location;
class Edge;
class EvaluationContext;

class ModelElement {
public:
    virtual ~ModelElement();
    virtual void accept(ModelVisitor& visitor) = 0;
};

// A document edge this runtime edge is made of, with the values chosen for its select variables.
struct EdgeBinding {
    int32_t edgeNumber;
    std::vector<int32_t> values;
    friend bool operator==(const EdgeBinding&, const EdgeBinding&) = default;
};

struct ClockRate {
    ExpressionPtr clock; // evaluates to the clock's continuous index
    ExpressionPtr rate;
};

// Bit sets of the urgent one-to-one channels a location can receive or send on; channel id is bit id - 1.
struct UrgentChannelSets {
    void markReceive(uint32_t bit) { receive[bit / 32] |= 1u << (bit % 32); }
    void markSend(uint32_t bit) { send[bit / 32] |= 1u << (bit % 32); }
    bool canSynchronise(const UrgentChannelSets& other) const;
    bool any() const;

    std::vector<uint32_t> receive;
    std::vector<uint32_t> send;
};

class Edge : public ModelElement, public std::enable_shared_from_this<Edge> {
public:
    void accept(ModelVisitor& visitor) override;

    // The next serial number, from 1; no two edges made in one engine share one.
    static uint64_t nextSerial();

    void setSync(ExpressionPtr sync, IntervalSet<int32_t> channelValues, ZOLT::expression_t syncText);
    void setGuard(ExpressionPtr integerGuard, ExpressionPtr clockGuard, ZOLT::expression_t guardText);
    void setUpdate(ExpressionPtr update, ZOLT::expression_t updateText);
    void setProbability(ExpressionPtr probability, ZOLT::expression_t probabilityText);

    // Evaluation errors leave as a plain CannotEvaluateExpression carrying the guard's position.
    bool evaluateIntegerGuard(EvaluationContext& ctx) const;
    bool evaluateClockGuard(EvaluationContext& ctx) const;

    // P.A->P.B { guard, sync, update } after n tabs, no newline.
    std::ostream& print(std::ostream& os, int indent) const;

    ZOLT::expression_t guardText;
    ZOLT::expression_t syncText;
    ZOLT::expression_t updateText;
    ZOLT::expression_t probabilityText;
    Location* source = nullptr;
    Location* target = nullptr;
    Process* process = nullptr;
    std::forward_list<EdgeBinding> selectBindings; // newest first
    // The update's clock copies as the compiler read them from its text; none where it did not.
    std::optional<ClockFlow> clockFlow;
    bool controllable = false;
    int32_t action = -2;
    ExpressionPtr clockGuard;
    ExpressionPtr integerGuard;
    ExpressionPtr sync;
    ExpressionPtr update;
    ExpressionPtr probability;
    int32_t branchNumber = 0;
    IntervalSet<int32_t> clockGuardClocks;
    IntervalSet<int32_t> channelValues;
    uint64_t visitCount = 0;
    bool writesNonLocal = false;
    // Names the edge for the engine's life, even after the edge is freed and its address reused: learned
    // strategies key their actions by it and order them by it.
    uint64_t serial = nextSerial();
};

using EdgePtr = std::shared_ptr<Edge>;

class Location : public ModelElement {
public:
    Location() = default;
    Location(const Location&) = default;
    Location(Location&&) = default;
    Location& operator=(const Location&) = default;
    Location& operator=(Location&&) = default;

    void accept(ModelVisitor& visitor) override;

    void setInvariant(ExpressionPtr invariant, ZOLT::expression_t invariantText);
    void setExponentialRate(ExpressionPtr rate, ZOLT::expression_t exponentialRateText);
    void setCostRate(ExpressionPtr rate);
    void addRate(ExpressionPtr clock, ExpressionPtr rate);
    void resetUrgentChannels(const System& system);
    void setLoopEntry(bool value) { loopEntry = value; }

    // "{ invariant; rate}" and a newline.
    std::ostream& print(std::ostream& os) const;

    uint32_t id = 0;
    int32_t number = 0;
    bool committed = false;
    bool urgent = false;
    bool loopEntry = false;
    std::string name;
    IntervalSet<int32_t> channelValues;
    UrgentChannelSets urgentChannels;
    std::vector<EdgePtr> urgentEdges;
    std::vector<EdgePtr> urgentBroadcastEdges;
    ExpressionPtr costRate;
    std::vector<ClockRate> rates;
    IntervalSet<int32_t> rateDependentClocks;
    ExpressionPtr invariant;
    IntervalSet<int32_t> invariantClocks;
    ExpressionPtr exponentialRate;
    ZOLT::expression_t invariantText;
    ZOLT::expression_t exponentialRateText;
    ProcessIndex processIndex = 0;
    ExtrapolationInfo extrapolation;
    uint64_t enteredCount = 0;
    double timeSpent = 0.0;
    bool dependsOnlyOnLocals = true;
    ZOLT::position_t position;
};

struct ProcessArgument {
    std::string parameter;
    std::string value;
    bool byReference;
    bool constant;
};

class Process : public ModelElement, public std::enable_shared_from_this<Process> {
public:
    // Room for the template's location numbers; every entry empty.
    explicit Process(size_t locationCount);

    void accept(ModelVisitor& visitor) override;

    void setLocation(int32_t number, Location* location) { locations[number] = location; }
    void setEdges(std::vector<EdgePtr> edges) { pendingEdges = std::move(edges); }
    void markChannelSetA(const System& system, ChannelId id);
    void markChannelSetB(const System& system, ChannelId id);
    void markCspChannel(const System& system, ChannelId id);

    // Files the pending edges and derives urgency, locality, clock sets and (unless skipped) loop entries.
    void analyse(System& system, bool skipLoopDetection);
    // Depth-first search from start; marks: 0 unseen, 1 on the search path, 2 finished.
    void findLoopEntries(Location* start, std::vector<uint32_t>& marks);
    // Gives every location the bounds that matter from it on, starting from the global information and,
    // when given, the bounds by location id that hold in a location besides its own guards and invariant.
    void computeLocalBounds(System& system, const ExtrapolationInfo& global,
                            const std::vector<ExtrapolationInfo>* seeds = nullptr);

    std::ostream& print(std::ostream& os) const;

    Location* initialLocation = nullptr;
    std::vector<Location*> locations;
    std::vector<std::vector<EdgePtr>> outgoing;
    std::vector<std::vector<EdgePtr>> incoming;
    std::vector<EdgePtr> pendingEdges;
    std::vector<EdgePtr> edges;
    IntervalSet<int32_t> localVariables;
    IntervalSet<int32_t> localDoubles;
    IntervalSet<int32_t> localClocks;
    IntervalSet<int32_t> parameterVariables;
    std::vector<ExpressionPtr> attachedExpressions;
    std::vector<uint32_t> channelSetA;
    std::vector<uint32_t> channelSetB;
    std::vector<uint32_t> cspChannels;
    ProcessIndex index = 2147483647;
    std::string name;
    std::string templateName;
    std::vector<ProcessArgument> arguments;
    int32_t templateNumber = 0;
    // The process's priority level; higher levels win over lower ones.
    uint32_t priority = 0;
    void* compilerScope = nullptr;
    ExpressionPtr locationExpression;
};

using ProcessPtr = std::shared_ptr<Process>;

// What clock copies carry backwards across the whole network, to a fixed point: a clock that an update
// copies into another must keep every constant its copy can be compared with later, in any process and in
// the query. `constants` holds those constants (the query's and those of every guard and invariant); the
// result holds only what the copies add to them.
ExtrapolationInfo copiedClockBounds(System& system, const ExtrapolationInfo& constants);

// One entry of the edge description a client sends back for a chosen step.
struct ReceivedEdge {
    int32_t process;
    int32_t edgeNumber;
    std::vector<int32_t> values;
};
