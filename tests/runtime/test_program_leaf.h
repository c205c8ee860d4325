#pragma once
// The bytecode leaf as the read/write analysis sees it: fixed read and write sets of variable numbers. The
// runtime tests do not link the bytecode machine, so they stand in its expression class here.

#include <ostream>
#include <utility>

#include "runtime/expression_tree.h"
#include "runtime/readwrite.h"

class ProgramExpression : public TrivialExpression {
public:
    ProgramExpression(IntervalSet<int32_t> reads, IntervalSet<int32_t> writes)
        : reads(std::move(reads)), writes(std::move(writes)) {}
    void accept(ExpressionVisitor& visitor) override { visitor.visitProgramExpression(*this); }
    int32_t evaluate(EvaluationContext&) override { return 1; }
    std::ostream& print(std::ostream& os) const override { return os << "program"; }
    IntervalSet<int32_t> reads;
    IntervalSet<int32_t> writes;
};

inline ProgramAccessSets readTestProgram(const ProgramExpression& p) {
    return {&p.reads, &p.writes};
}
