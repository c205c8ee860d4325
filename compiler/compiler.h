#pragma once
// The model compiler of one document: builds the runtime System and fills one Program with the code of
// every guard, invariant, update, initialiser, rate and user function; afterwards it compiles query
// expressions against the same symbol table and Program.

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/intervals.h"
#include "compiler/analyser.h"
#include "compiler/scalarset.h"
#include "compiler/symbol_table.h"
#include "model/handles.h"
#include "runtime/clock_flow.h"
#include "runtime/expression_tree.h"
#include "runtime/instance_starts.h"
#include "vm/compiler_interface.h"
#include "vm/opcodes.h"

namespace ZOLT {
class Document;
struct template_t;
struct edge_t;
struct iodecl_t;
struct progress_t;
struct gantt_t;
} // namespace ZOLT

class System;
class Program;
class Location;
class Process;
class Edge;
class Variable;
class ConcreteState;

// One compile-time initial value; an integer carries a NaN double, a double the integer INT_MIN.
struct InitialValue {
    ZOLT::position_t position;
    int32_t intValue;
    bool isInt;
    double doubleValue;
};

// What a spawn knows of a compiled instance of a dynamic template beyond its Process.
struct DynamicInstance {
    // The arguments its variables' initial values were computed for.
    std::vector<int32_t> arguments;
    // Its sizes, ranges or code took values computed from its arguments: only a spawn with the very same
    // arguments may reuse it.
    bool shapedByArguments = false;
    // A meta double keeps no initial value of its own.
    std::map<Variable*, double> metaDoubleInitials;
};

// The read and write sets of a compiled user function.
struct FunctionEffects {
    IntervalSet<int32_t> reads;
    IntervalSet<int32_t> writes;
};

// A bound name of a dynamic quantifier: the state variable holding the visited process index, and the
// dynamic template whose instances it visits.
struct DynamicBinding {
    Variable* variable;
    ZOLT::template_t* templ;
};

// The clock difference first - second and the bound of one side of a clock comparison.
struct ClockDecomposition {
    ZOLT::expression_t first;
    ZOLT::expression_t second;
    ZOLT::expression_t bound;
};

// A comparison of a sum of scaled clocks taken apart: the sum of the terms is at most the bound.
struct ClockSumDecomposition {
    struct Term {
        ZOLT::expression_t clock;
        ZOLT::expression_t factor; // empty: 1
        bool negative;
    };
    std::vector<Term> terms;
    ZOLT::expression_t bound; // empty: 0
};

class Compiler : public ProgramCompiler, public InstanceStarts {
public:
    explicit Compiler(ZOLT::Document* document);
    ~Compiler() override;
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    ScalarsetInfo& getScalarsetInfo() { return scalarsetInfo; }
    bool hasScalarsets() const { return !scalarsetInfo.isEmpty(); }
    // Whether some edge of the document resets a clock to a value other than zero; leaves the root
    // entry as the current scope.
    bool hasNonZeroClockResets();
    void setScope(Symbol* entry);

    // The System variable at a variable index: the static part first, then the dynamic part.
    Variable* getVariable(int32_t index) const;
    const IntervalSet<int32_t>& getFunctionReads(const std::string& name) const;
    const IntervalSet<int32_t>& getFunctionWrites(const std::string& name) const;

    // Compile-time evaluation on scratch code that leaves neither code nor variables behind.
    int32_t evaluateConstant(const ZOLT::expression_t& expression) override;
    double evaluateDoubleConstant(const ZOLT::expression_t& expression);
    int32_t spawnInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                          EvaluationContext& context) override;
    // A new instance of the template, started with the arguments in the context's concrete state but given
    // no location: for a state whose text lists more instances than this System has made. Its slot number.
    int32_t growInstance(int32_t templateNumber, const std::vector<int32_t>& arguments, EvaluationContext& context);
    Arguments startedArguments() const override;
    void restoreArguments(const Arguments& arguments) override;

    // Code generation: a storage result leaves a variable index and returns its entry; a value result
    // leaves the value and returns null.
    Symbol* emitExpression(const ZOLT::expression_t& expression);
    Symbol* emitReference(const ZOLT::expression_t& expression);
    void emitValue(const ZOLT::expression_t& expression);
    void emitDouble(const ZOLT::expression_t& expression, bool convert);
    void emitArithmetic(const ZOLT::expression_t& expression, const ZOLT::position_t& position,
                        Opcode integer, Opcode floating, Opcode followUp);
    void emitClockConstraint(const ZOLT::expression_t& first, const ZOLT::expression_t& second, bool negate,
                             const ZOLT::expression_t& bound, bool strict);
    void emitLocalInitialisation(Symbol* entry, const ZOLT::expression_t& initialiser);
    ExpressionPtr compileProgramExpression(const ZOLT::expression_t& expression);
    // The clock copies and resets of an update, exact where its text names single clocks.
    ClockFlow readClockFlow(const ZOLT::expression_t& update);
    static bool isClockValued(const ZOLT::expression_t& expression);
    static bool isDoubleValued(const ZOLT::expression_t& expression);
    static Opcode builtinOpcode(ZOLT::kind_t kind);

    // Initial values and layout.
    bool queueInitialValues(const ZOLT::expression_t& expression, bool referenceAllowed);
    bool queueInitialiser(const ZOLT::expression_t& expression, bool referenceAllowed);
    bool queueEntryInitialiser(Symbol* entry, bool dynamic);
    InitialValue takeInitialValue(const ZOLT::position_t& position);
    ZOLT::expression_t defaultInitialiser(Symbol* entry);
    void computeLayout(Symbol* entry);
    void allocateVariables(const std::string& prefix, Symbol* entry, bool dynamic);
    // The variables that allocateVariables makes for `entry`, or with zoneClocks only its clocks that
    // widen the zone; at most 2^62.
    uint64_t cellsOf(Symbol* entry, bool zoneClocks = false);
    // The number of variables in the static part, plus the dynamic part when asked.
    int32_t variableCount(bool dynamic) const;

    // Runtime expressions.
    ExpressionPtr buildExpression(const ZOLT::expression_t& expression, bool asDouble);
    ExpressionPtr compileExpression(const ZOLT::expression_t& expression, bool asDouble = false);
    ExpressionPtr getConstant(int32_t value);
    ExpressionPtr compilePredicate(const ZOLT::expression_t& expression, const ExpressionPtr& deadlock);
    ExpressionPtr buildPredicate(const ZOLT::expression_t& expression, const ExpressionPtr& deadlock);
    // A query's state predicate: as compilePredicate, but a comparison of clocks that types as a plain
    // boolean (x != y, x != 1.5, w - y >= 1.3) becomes clock constraints too, so that a zone is cut by it
    // and a simulated run finds the instant it changes. Guards and invariants keep such comparisons as code,
    // but for sums and multiples of clocks (compileModelPredicate).
    ExpressionPtr compileQueryPredicate(const ZOLT::expression_t& expression, const ExpressionPtr& deadlock);
    // Whether the boolean expression holds such a comparison where buildPredicate would reach it.
    static bool comparesClocks(const ZOLT::expression_t& expression);
    // A location's invariant or an edge's clock guard: as compilePredicate, but a plain boolean that is a
    // convex test of clock bounds (convexClockTest: x - y >= 0.5, x >= y + 0.5, x - 2.5 > 0 && g == 1)
    // becomes clock constraints too, so that the simulator solves it for the delay; a comparison of a sum or
    // multiple of clocks (clockSumComparison: 2 * x >= 6, x + x >= 6) becomes a ClockSumExpr, solved for the
    // delay as well. The edge's integer guard is compiled under compileModelCode, which tests a convex
    // comparison as a clock constraint as well.
    ExpressionPtr compileModelPredicate(const ZOLT::expression_t& expression);
    ExpressionPtr compileModelCode(const ZOLT::expression_t& expression);
    // A comparison whose sides, moved to one, add at most one clock and subtract at most one, with numbers
    // that read no clock: a bound on a clock or on a difference of two.
    static bool linearComparison(const ZOLT::expression_t& expression);
    // A comparison whose sides, moved to one, are a sum of clocks, or of multiples of clocks by numbers that
    // read no clock, with such numbers, but no bound on one clock or a difference (x + y, 2 * x, x / 2 - y).
    static bool clockSumComparison(const ZOLT::expression_t& expression);
    // Whether a plain boolean is a single such bound or equality, a negated bound, a conjunction of such
    // tests and tests that read no clock, or a disjunction of a test that reads no clock with such a test
    // (in that order): a test that clock constraints express as a convex guard.
    static bool convexClockTest(const ZOLT::expression_t& expression);
    ExpressionPtr buildClockConstraint(const ZOLT::expression_t& expression);
    // A single comparison (or negated bound) of a sum or multiple of clocks (clockSumComparison).
    static bool clockSumTest(const ZOLT::expression_t& expression);
    // The body of a dynamic quantifier, compiled by `compile` while its name is bound to a new state variable
    // named after `base`; the binding is what the node that visits the instances sets.
    std::pair<ExpressionPtr, DynamicBinding>
    compileDynamicBody(const ZOLT::expression_t& quantifier, const char* base,
                       const std::function<ExpressionPtr(const ZOLT::expression_t&)>& compile);
    // A query's exists or forall over a dynamic template's instances whose body compares clocks: each
    // instance's body is a query predicate, its sums and multiples of clocks followed as time moves them.
    ExpressionPtr buildDynamicQuantifier(const ZOLT::expression_t& quantifier, const ExpressionPtr& deadlock);
    // A comparison (<, <=, >=, >) of a sum of scaled clocks in a query or a model's guard or invariant,
    // which a run follows as time moves it.
    ExpressionPtr buildClockSum(const ZOLT::expression_t& comparison);
    // A side of such a comparison into the record, each term times `factor` (empty: 1), negated when
    // `negative`, a number moved into the bound.
    void decomposeClockSum(ClockSumDecomposition& record, const ZOLT::expression_t& side,
                           const ZOLT::expression_t& factor, bool negative);
    // Both sides of a comparison into the record: its clocks and its bound.
    void decomposeComparison(ClockDecomposition& record, const ZOLT::expression_t& comparison);
    void decomposeClockDifference(ClockDecomposition& record, const ZOLT::expression_t& expression,
                                  bool left);
    void compileDynamicEvaluations(Process* process, ZOLT::template_t* templ);
    // Live instances compile the members that code compiled since their spawn reads from them, so that
    // a DynamicEval never names a member an instance lacks.
    void refreshDynamicEvaluations();
    void compileFunction(Symbol* entry, bool dynamic, const std::string& prefix);

    // The whole document into a new System and Program.
    std::shared_ptr<System> compile(uint64_t hybridClockTop);
    std::shared_ptr<Process> compileProcess(const std::string& name, Symbol* entry,
                                            std::vector<int32_t>& arguments, bool dynamic);
    std::shared_ptr<Process> compileDynamicInstance(ZOLT::template_t* templ,
                                                    const std::vector<int32_t>& arguments);
    bool compileDeclaration(Process* process, const std::string& prefix, Symbol* entry, bool dynamic);
    std::string argumentText(Symbol* entry);
    void compileLocation(Symbol* entry, bool dynamic, Process* process);
    std::shared_ptr<Edge> compileEdge(Process* process, const ZOLT::edge_t& edge);
    std::shared_ptr<Edge> compileBranchEdge(Process* process, const ZOLT::edge_t& into,
                                            const ZOLT::edge_t& branch);
    ZOLT::expression_t clockGuardOf(const ZOLT::expression_t& guard);
    // The clock guard of an edge: its conjuncts that read clocks, those typed as constraints and the plain
    // booleans of timedPlainTest. The integer guard is the guard with the latter taken out (integerGuardOf):
    // tested once where a delay window starts, such a test would close the window for good.
    IntervalSet<int32_t> possibleChannelIds(const IntervalSet<int32_t>& cells, bool receiving);
    ZOLT::expression_t integerGuardOf(const ZOLT::expression_t& guard);
    // A plain boolean that reads a clock through what a guard's code does not test as clock constraints (2 *
    // x >= 6, x + x >= 6, x * x >= 9, f() >= 3): its value changes as time passes.
    static bool timedPlainTest(const ZOLT::expression_t& test);
    std::vector<ZOLT::edge_t> expandSelects(const ZOLT::edge_t& edge);
    void channelIdsOf(const ZOLT::expression_t& channel, std::vector<int32_t>& ids,
                      std::vector<uint32_t>& bits);
    int32_t enumerateChannelIds(int32_t first, const ZOLT::type_t& type, std::vector<int32_t>& ids,
                                std::vector<uint32_t>& bits);
    void applyIODeclarations(const std::list<ZOLT::iodecl_t>& declarations);
    void compileProgressMeasures(const std::list<ZOLT::progress_t>& measures);
    void compileGanttCharts(const std::list<ZOLT::gantt_t>& charts);
    ExpressionPtr compileMitlFormula(const ZOLT::expression_t& formula);
    ExpressionPtr buildMitlFormula(const ZOLT::expression_t& formula);
    ExpressionPtr compileSup(const ZOLT::expression_t& expression);
    ExpressionPtr compileInf(const ZOLT::expression_t& expression);

    // The values [first, last] that the expansion of a static forall, exists or sum visits (none when
    // first > last). A forall or exists whose body does not read its bound name, nor call anything that may
    // answer differently between copies, needs one copy only. Throws CompileError "$memory_exhausted" at the
    // quantifier when the copies cannot fit in the memory left to the engine: trying would take all of it
    // before failing.
    struct ExpansionRange {
        int64_t first;
        int64_t last;
        bool cut = false; // more values than the one copy kept
    };
    ExpansionRange expansionRange(const ZOLT::expression_t& quantifier);
    // Throws CompileError "$memory_exhausted" at `position` when `count` things of at least `bytesEach`
    // bytes cannot fit in the memory left to the engine: making them would take all of it before failing.
    static void requireRoom(uint64_t count, uint64_t bytesEach, const ZOLT::position_t& position);
    // Bytes that one copy of an expression costs per node of it, at the least: the code of a copy and its
    // positions, compiled twice for a query, and the substituted nodes while they live. A copy of `true`
    // in a quantifier takes about 150.
    static constexpr uint64_t kBytesPerCopiedNode = 48;
    // Bytes that one edge made by the expansion of its selects costs at the least, besides its labels: its
    // record, its bindings and its place in the lists of its process. One with a guard `i == k` took 1.9 KB.
    static constexpr uint64_t kBytesPerEdge = 1024;
    static uint64_t nodeCount(const ZOLT::expression_t& x);
    // One value of an expansion done; false when the expansion is to end here. A running query's checker
    // ticks its job here and ends the expansion at a stop request: the code then stands for fewer values,
    // and the search after it hears the stop before it evaluates any.
    bool expansionStep() { return !onExpansionStep || onExpansionStep(); }
    std::function<bool()> onExpansionStep;

    ExpressionAnalyser& getAnalyser() { return *analyser; }
    // An instance whose code or layout took a value computed from its arguments keeps those sizes and
    // constants, so it is bound to them.
    void noteCompileTimeUse(const ZOLT::expression_t& expression);
    const std::shared_ptr<System>& getSystem() const { return system; }
    const std::shared_ptr<Program>& getProgram() const { return program; }
    const SymbolPtr& getCurrentScope() const { return currentScope; }
    const SymbolPtr& getRootScope() const { return rootScope; }

    bool dynamicCompile = false;
    ScalarsetInfo scalarsetInfo;
    ZOLT::Document* document;
    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
    std::unique_ptr<ExpressionAnalyser> analyser;
    SymbolPtr currentScope;
    SymbolPtr rootScope;
    SymbolPtr timeClockEntry;
    SymbolPtr referenceClockEntry;
    std::deque<InitialValue> initialValues;
    Location* currentLocation = nullptr;
    bool queryPredicate = false; // within compileQueryPredicate
    bool modelPredicate = false; // within compileModelPredicate or compileModelCode
    // Under modelPredicate, where code generation is in a plain boolean: outside one, in one that stays
    // code, or in one whose comparisons of clocks are clock constraints.
    enum class PlainTest { Outside, Code, Constraints };
    PlainTest plainTest = PlainTest::Outside;
    // decomposeClockDifference takes sums of clocks and numbers (x - 2.5, -x, y + 0.5) apart.
    bool clockSums = false;
    std::map<std::string, int32_t> actionNames;
    int32_t actionCounter = 0;
    std::map<std::string, std::deque<DynamicBinding>> dynamicBindings;
    Process* currentDynamicProcess = nullptr;
    std::map<const Process*, DynamicInstance> dynamicInstances;
    std::map<std::string, FunctionEffects> functionEffects;
    std::map<int32_t, ExpressionPtr> constantCache;

private:
    bool refreshing = false;
    // While an instance of a dynamic template is compiled: its parameters and the constants computed from
    // them, and whether an initial value is being computed (which a reused instance computes again).
    ZOLT::symbol_set_t argumentSymbols;
    bool queueingInitialiser = false;
    void collectArgumentSymbols(Symbol* scope);
    bool compiledFromArguments = false;
    std::shared_ptr<Process> reusableInstance(const ConcreteState& state, int32_t templateNumber,
                                              const std::vector<int32_t>& arguments) const;
    // A reused instance's initial values for new arguments: the initialisers that read its parameters are
    // evaluated again, after the parameters have been set.
    void recomputeInitialValues(Process& process, DynamicInstance& record, const std::vector<int32_t>& arguments);
    ZOLT::template_t* dynamicTemplate(int32_t templateNumber) const;
    void startInstance(Process& process, ZOLT::template_t* templ, const std::vector<int32_t>& arguments,
                       EvaluationContext& context);
    void setArguments(Process& process, DynamicInstance& record, const std::vector<int32_t>& arguments,
                      EvaluationContext& context);
    void setInitialValues(const ZOLT::type_t& type, Symbol* entry, int32_t& variable, DynamicInstance& record);
    bool isNonZeroClockReset(const ZOLT::expression_t& expression);
    void registerHook(Symbol* entry, bool external);
    bool compileArray(Process* process, const std::string& name, Symbol* entry, bool dynamic);
    void compilePriorities();
    void emit(const ZOLT::position_t& position, Opcode op);
    void emit(const ZOLT::position_t& position, Opcode op, int32_t word);
    uint32_t emitJump(const ZOLT::position_t& position, Opcode op);
    void patch(uint32_t jump, uint32_t target);
    Symbol* emitIdentifier(const ZOLT::expression_t& expression);
    Symbol* emitDot(const ZOLT::expression_t& expression);
    void emitLogical(const ZOLT::expression_t& expression);
    void emitEquality(const ZOLT::expression_t& expression);
    Symbol* emitAssignment(const ZOLT::expression_t& expression);
    Symbol* emitConditional(const ZOLT::expression_t& expression);
    void emitList(const ZOLT::expression_t& expression);
    void emitBuiltin(const ZOLT::expression_t& expression);
    void emitClockComparison(const ZOLT::expression_t& expression);
    bool instanceClockEquality(const ZOLT::expression_t& expression) const;
    void emitClockTest(const ZOLT::expression_t& expression);
    // Under modelPredicate, a plain boolean's code: deciding at its outermost node whether its comparisons of
    // clocks are clock constraints, and emitting them so (`emitted` false where the node is left to
    // emitExpression).
    [[gnu::noinline]] Symbol* emitPlainTest(const ZOLT::expression_t& expression, bool& emitted);
    void emitStaticQuantifier(const ZOLT::expression_t& expression);
    void emitDynamicQuantifier(const ZOLT::expression_t& expression);
    void emitDynamicForm(const ZOLT::expression_t& expression);
    Symbol* emitCall(const ZOLT::expression_t& expression);
    DynamicBinding& binding(const ZOLT::expression_t& expression, const std::string& name);
    void pushBinding(const std::string& name, DynamicBinding binding);
    void popBinding(const std::string& name);
    std::pair<int32_t, int32_t> evaluateRange(const ZOLT::type_t& type);
    // The lengths of the System's static and dynamic variable lists, to go back to after scratch code.
    struct VariableMark {
        size_t statics;
        size_t dynamics;
    };
    VariableMark markVariables() const;
    void releaseVariables(const VariableMark& mark);
    void runScratch(uint32_t start, const VariableMark& mark, int32_t& intTop, uint64_t& doubleTop);
};

// A double in the stream's general notation with precision 16.
std::string doubleToText(double value);

// Sets the position of a compiled result unless the node is shared with other holders (an interned
// constant, a System variable), whose position must stay what it is.
void stampPosition(const ExpressionPtr& result, const ZOLT::position_t& position);

// The expression with every identifier of the symbol replaced by the constant v at that identifier's
// position; nodes that do not contain it are shared, not copied.
ZOLT::expression_t substituteSymbol(const ZOLT::expression_t& expression, const ZOLT::symbol_t& symbol,
                                    int32_t value);
