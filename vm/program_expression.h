#pragma once
// Runtime expressions whose value is a run of the bytecode machine from a start address, with the read and
// write sets (variable indices) of their code.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/intervals.h"
#include "runtime/expression_tree.h"

class LocationVariable;
class Program;

class ProgramExpression : public TrivialExpression {
public:
    // The cheapest expression for the code at `start` (which ends with halt): a process-wide interned
    // Constant or DoubleConstant for a single constant, the System's own variable for a single variable
    // read, a SolvableProgramExpression for a read of one double (possibly negated), and otherwise a
    // ProgramExpression. The Program must be held by a shared reference.
    static std::shared_ptr<Expression> create(Program& program, uint32_t start,
                                              const IntervalSet<int32_t>& reads,
                                              const IntervalSet<int32_t>& writes);

    ProgramExpression(Program* program, uint32_t start, IntervalSet<int32_t> reads,
                      IntervalSet<int32_t> writes);
    ~ProgramExpression() override;

    void accept(ExpressionVisitor& visitor) override;
    // The top of the integer stack at the halt (0 when nothing was pushed); a double result is left in the
    // context's result cell by the code. Evaluation errors leave with the index of the context's symbolic
    // state (its tag), or -1.
    int32_t evaluate(EvaluationContext& ctx) override;
    // True exactly when the code reads no variable.
    bool isConstant() const override;
    // The program run from the start.
    DirectEvaluation directEvaluation() const override;
    // The code's listing between "Function {" and "}".
    std::ostream& print(std::ostream& os) const override;

    Program* program;
    uint32_t start;
    IntervalSet<int32_t> reads;
    IntervalSet<int32_t> writes;
    bool readsDynamicClocks = false; // see ProgramAccessSets::dynamicClocks
};

class SolvableProgramExpression : public ProgramExpression {
public:
    using ProgramExpression::ProgramExpression;
    ~SolvableProgramExpression() override;
    bool isSolvable() const override;
};

// The location tests that alone decide an expression built of negations, conjunctions, disjunctions,
// constants, tests of static processes' locations and code that only combines such tests with integer
// operators and forward jumps: its value is then a function of the tests' truth values. Appends each
// test once and answers true; false (with `tests` in any state) when the expression may depend on
// anything else, may fail, or needs more than `most` tests.
bool locationTestsOf(Expression& expression, std::vector<LocationVariable*>& tests, size_t most = SIZE_MAX);
