/*
 * Builds the exceptions that report a failed evaluation of a model expression. The specialised
 * kinds hand their arguments to the CannotEvaluateExpression constructor, all but
 * SymbolicEvaluationError with a fixed message, so a handler for that base can read text,
 * position, context and index alike. Kinds that take no index pass -1.
 * InitialStateUndefinedException derives straight from std::logic_error, so a handler for
 * CannotEvaluateExpression does not catch it.
 */
#include "runtime/evaluation_errors.h"

#include <utility>

CannotEvaluateExpression::CannotEvaluateExpression(const std::string& message, ZOLT::position_t position,
                                                   std::string context, int32_t index)
    : std::logic_error(message), position(position), context(std::move(context)), index(index) {}

// Declaring this copy suppresses the implicit move, so moving an error also lands here and copies
// its strings. The logic_error base is rebuilt from what(), which keeps the message.
CannotEvaluateExpression::CannotEvaluateExpression(const CannotEvaluateExpression& other)
    : std::logic_error(other.what()), position(other.position), context(other.context), index(other.index) {}

CannotEvaluateExpression::~CannotEvaluateExpression() = default;

MissingInvariantAndRate::MissingInvariantAndRate(ZOLT::position_t position, std::string context)
    : CannotEvaluateExpression("$Unspecified_delay_due_to_missing_invariant_and_exponential_rate", position,
                               std::move(context), -1) {}

NegativeExponentialRate::NegativeExponentialRate(ZOLT::position_t position, std::string context)
    : CannotEvaluateExpression("$Exponential_rate_is_negative", position, std::move(context), -1) {}

NonPositiveSumOfWeights::NonPositiveSumOfWeights(ZOLT::position_t position)
    : CannotEvaluateExpression("$Sum_of_branch_weights_must_be_greater_than_0", position, std::string(), -1) {
}

NonDeterministicInputs::NonDeterministicInputs(ZOLT::position_t position, std::string context)
    : CannotEvaluateExpression("$Non_deterministic_input_is_not_supported_by_SMC", position,
                               std::move(context), -1) {}

// Unlike the kinds that pass -1, this one hands on the caller's index.
ViolatedInvariantError::ViolatedInvariantError(ZOLT::position_t position, std::string context, int32_t index)
    : CannotEvaluateExpression("Reached state with invalid invariant", position, std::move(context), index) {}

SymbolicEvaluationError::SymbolicEvaluationError(const std::string& message, ZOLT::position_t position,
                                                 std::string context, int32_t index)
    : CannotEvaluateExpression(message, position, std::move(context), index) {}

InitialStateUndefinedException::InitialStateUndefinedException(ZOLT::position_t position, std::string text)
    : std::logic_error("Invalid invariant for this state"), position(position), text(std::move(text)) {}

InitialStateUndefinedException::~InitialStateUndefinedException() = default;
