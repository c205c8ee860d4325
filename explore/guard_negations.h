#pragma once
// The negations of edges' clock guards, made once per edge: the priority and broadcast stages attach them
// to successors as conditions. A guard without clocks folds to a constant.

#include <unordered_map>

#include "runtime/expression_tree.h"

class Edge;

class GuardNegations {
public:
    // The negation of the edge's clock guard; the constant false for a guard that always holds.
    const ExpressionPtr& of(const Edge* edge);
    // The edges of another System may reuse the addresses.
    void clear() { cache.clear(); }

    static bool isFalse(const ExpressionPtr& e);
    static bool isTrue(const ExpressionPtr& e);
    static const ExpressionPtr& constantFalse();

private:
    std::unordered_map<const Edge*, ExpressionPtr> cache;
};
