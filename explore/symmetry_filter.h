#pragma once
// Scalar-set symmetry reduction: every successor is replaced by a canonical representative. For each scalar
// set in turn the values are sorted by what the state holds for them (locations of their processes, their
// variables, the data variables that name them, their clocks) and the state is permuted accordingly, so
// that states differing only by a permutation of interchangeable values are stored once.

#include <cstdint>
#include <vector>

#include "compiler/scalarset.h"
#include "explore/pipeline.h"

class EvaluationContext;
class System;

class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Builds the permutation arrays once per run: canonising a state allocates nothing.
    void init() override;
    void notify(const char* key, const void* value) override;
    // Each zone of the successor goes on as a canonised successor of its own, and then the successor
    // itself with its first zone; the answer is whether any was taken.
    bool put(Successor* item) override;

    void canonize(SymbolicState* state);
    // After canonize, by clock: the clock of the state before it whose value the clock holds now. Kept
    // only once asked for, before init.
    void tracksClocks() { tracking = true; }
    const std::vector<uint32_t>& clockOrigins() const { return origins; }

    std::vector<Scalarset> scalarsets;
    System* system = nullptr;

private:
    // Negative when element x goes first, positive when y does, 0 when nothing tells them apart.
    int compare(const Scalarset& s, int64_t x, int64_t y, SymbolicState& state, EvaluationContext& ctx) const;
    int compareVariables(const Scalarset& s, int64_t x, int64_t y, EvaluationContext& ctx) const;
    int compareClocks(const Scalarset& s, int64_t x, int64_t y, const SymbolicState& state) const;
    void swapElements(const Scalarset& s, int64_t x, int64_t y, SymbolicState& state, EvaluationContext& ctx);
    void applyPermutation(size_t index, SymbolicState& state, EvaluationContext& ctx);

    // Per scalar set, the permutation being sorted and where each value stands in it; both the identity
    // between two states.
    std::vector<std::vector<int64_t>> permutations;
    std::vector<std::vector<int64_t>> positions;
    bool tracking = false;
    std::vector<uint32_t> origins;
};

pipeline::Connectable* createSymmetryFilter(const class FilterConfiguration*);
