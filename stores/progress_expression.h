#pragma once
// A guarded progress measure: the measure's value where the guard holds, else the least progress value,
// so that states outside the guard sort before every other state.

#include <cstdint>

#include "runtime/expression_tree.h"

class ProgressExpression : public TrivialExpression {
public:
    static constexpr int32_t kLeast = -0x3fffffff; // 0xC0000001

    ProgressExpression(ExpressionPtr guard, ExpressionPtr measure);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr guard;
    ExpressionPtr measure;
};
