#pragma once
// The answer of one modelCheck: a symbolic verdict with its trace, statistics with plots, or an error.
#include "explore/job.h"
#include "explore/path.h"
#include "server/json_writer.h"
#include "simulate/concrete_trace.h"
#include "smc/records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Status codes of a result: 0 satisfied, 1 not satisfied, 2 maybe satisfied, 3 maybe not satisfied,
// 4 error, 5 interrupted or no query.
struct SymbolicResult {
    int32_t status = 0;
    std::string message;   // the checker's feedback
    std::string result;    // the value list of a sup or inf query
    int32_t cyclelen = -1; // states of the loop part of the trace; -1 without a trace
    std::shared_ptr<Path> trace;
};

struct StatisticalResult {
    int32_t status = 0;
    std::string message;
    std::string result;
    ProbabilityInterval interval{0, 1, 0.5, 0.05};
    int32_t runs = -1; // -1: no run count given
    std::vector<PlotRecord> plots;
    std::unique_ptr<ConcreteTrace> concreteTrace;
};

struct ErrorResult {
    protocol::Diagnostic diagnostic;
    std::shared_ptr<Path> trace;
    std::unique_ptr<ConcreteTrace> concreteTrace;
};

using QueryResult = std::variant<SymbolicResult, StatisticalResult, ErrorResult>;

// The values of a text read as numbers ("∞" and "∞," stand for ∞, other words are skipped), separated
// by ", ", at most nine followed by ", …"; and the number of values read, a tenth included.
std::pair<std::string, int> formatValueList(const std::string& text);
// The tokens between any of `delimiters` that consist of decimal digits only, in order.
std::vector<std::string> numericTokens(const std::string& text, const std::string& delimiters);
// Not empty and decimal digits only.
bool isAllDigits(const std::string& text);
