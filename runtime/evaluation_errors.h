#pragma once
// Evaluation errors of the runtime model: what went wrong, where in the model text, and a context text.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "model/position.h"

class CannotEvaluateExpression : public std::logic_error {
public:
    CannotEvaluateExpression(const std::string& message, ZOLT::position_t position, std::string context,
                             int32_t index);
    // Copying a kind yields a plain CannotEvaluateExpression with the same four values: guard evaluation
    // uses this to re-throw an error with the guard's position.
    CannotEvaluateExpression(const CannotEvaluateExpression& other);
    ~CannotEvaluateExpression() override;

    ZOLT::position_t position;
    std::string context;
    int32_t index;
};

class MissingInvariantAndRate : public CannotEvaluateExpression {
public:
    MissingInvariantAndRate(ZOLT::position_t position, std::string context);
};

class NegativeExponentialRate : public CannotEvaluateExpression {
public:
    NegativeExponentialRate(ZOLT::position_t position, std::string context);
};

class NonPositiveSumOfWeights : public CannotEvaluateExpression {
public:
    explicit NonPositiveSumOfWeights(ZOLT::position_t position);
};

class NonDeterministicInputs : public CannotEvaluateExpression {
public:
    NonDeterministicInputs(ZOLT::position_t position, std::string context);
};

class ViolatedInvariantError : public CannotEvaluateExpression {
public:
    ViolatedInvariantError(ZOLT::position_t position, std::string context, int32_t index);
};

class SymbolicEvaluationError : public CannotEvaluateExpression {
public:
    SymbolicEvaluationError(const std::string& message, ZOLT::position_t position, std::string context,
                            int32_t index);
};

// The initial state of a System violates an invariant.
class InitialStateUndefinedException : public std::logic_error {
public:
    InitialStateUndefinedException(ZOLT::position_t position, std::string text);
    ~InitialStateUndefinedException() override;

    ZOLT::position_t position;
    std::string text;
};
