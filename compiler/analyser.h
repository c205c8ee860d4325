#pragma once
// Compile-time value ranges of integer expressions and the variable indices an expression may designate,
// read or write.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/intervals.h"
#include "model/handles.h"

class Compiler;
class Symbol;

// [lower, upper]; empty when lower exceeds upper.
struct ValueRange {
    int32_t lower;
    int32_t upper;

    bool empty() const { return lower > upper; }
    bool contains(int32_t v) const { return lower <= v && v <= upper; }
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// An expression or type without an integer range.
class UndefinedRangeException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The members of the set in increasing order, separated by "," ("2,3,4,7").
std::string listMembers(const IntervalSet<int32_t>& set);

class ExpressionAnalyser {
public:
    explicit ExpressionAnalyser(Compiler* compiler) : compiler(compiler) {}

    void setScope(Symbol* entry) { scope = entry; }
    Symbol* getScope() const { return scope; }

    // The entry an lvalue expression designates, or null.
    Symbol* lookupEntry(const ZOLT::expression_t& expression);

    ValueRange getRange(const ZOLT::type_t& type);
    ValueRange getRange(const ZOLT::expression_t& expression);
    ValueRange getDeclaredRange(const ZOLT::expression_t& expression);
    ValueRange rangeOfBinary(const ZOLT::expression_t& left, ZOLT::kind_t kind,
                             const ZOLT::expression_t& right);

    // Adds the index where each possible target of the lvalue begins; returns the designated entry.
    Symbol* collectPossibleIndex(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);
    // Every index covered by any possible target.
    IntervalSet<int32_t> getPossibleCells(const ZOLT::expression_t& expression);
    void collectWrites(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);
    void collectReads(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);

private:
    ValueRange rangeOfSum(const ZOLT::expression_t& expression);
    void readsOfQuantifier(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);
    void readsOfDot(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);
    void readsOfCallee(const ZOLT::expression_t& call, IntervalSet<int32_t>& set);
    void uniteCells(const ZOLT::expression_t& expression, IntervalSet<int32_t>& set);

    Symbol* scope = nullptr;
    Compiler* compiler;
};
