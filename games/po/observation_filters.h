#pragma once
// The stages that classify the states of a partially observable game by what the controller observes:
// a state's observation word has bit i (mod 32) set where the query's expression i holds. One stage
// splits a zone into its parts of equal word; one lets time pass under the invariants; one splits a
// delayed zone into the part that keeps the current word and the points at which waiting enters another
// class.

#include <cstdint>
#include <list>
#include <vector>

#include "explore/pipeline.h"
#include "runtime/expression_tree.h"
#include "zones/fed.h"

class SymbolicEvalContext;
class SymbolicState;

namespace zerk {

// A part of a zone with its observation word.
struct ObservationPart {
    dbm::fed_t zone;
    uint32_t word;
};

// What both splitters share: the predicates of the job, the discrete part of the last state put and the
// parts made of it, handed out from the front.
class ObservationParts {
public:
    ~ObservationParts();
    // "verifier:JOB": the job's compiled expressions, in order.
    void notify(const char* key, const void* value);
    void cleanup();
    // Makes the scratch a discrete copy of the state.
    void keepDiscrete(const SymbolicState& state);
    // Out receives the scratch's discrete part with the zone and word of the front part, which goes.
    bool take(SymbolicState* out);
    void clear() { parts.clear(); }
    // The parts of the zone with equal word, newest first; the context's state lends its discrete part.
    std::list<ObservationPart> split(const dbm::fed_t& zone, SymbolicEvalContext& context) const;

    std::vector<ExpressionPtr> predicates;
    std::list<ObservationPart> parts;
    SymbolicState* scratch = nullptr;
};

class POPartitionFilter : public pipeline::Buffer<SymbolicState, SymbolicState> {
public:
    void cleanup() override { parts.cleanup(); }
    void notify(const char* key, const void* value) override { parts.notify(key, value); }
    // Takes the state over and splits its zone by the words of the predicates.
    bool put(SymbolicState* state) override;
    size_t size() override { return count; }
    // The newest part first.
    bool get(SymbolicState* out) override;
    void clear();

    const std::list<ObservationPart>& getParts() const { return parts.parts; }

private:
    ObservationParts parts;
    size_t count = 0;
};

// Narrows the state's zone to the valuations at which every invariant of its locations holds and empties it
// when one holds at none: a false integer condition narrows no zone, yet no valuation satisfies it. True
// when some valuation is left.
bool narrowToInvariants(SymbolicState& state);

class SimpleDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Lets time pass in the successor's state, narrowed to the invariants, and hands it on.
    bool put(Successor* item) override;
};

class PostDelayFilter : public pipeline::Buffer<Successor, SymbolicState> {
public:
    void cleanup() override { parts.cleanup(); }
    void notify(const char* key, const void* value) override { parts.notify(key, value); }
    // Takes over the delayed state: puts in front the part that keeps its word, then the lower
    // boundaries of the classes that waiting enters.
    bool put(Successor* item) override;
    size_t size() override { return count; }
    bool get(SymbolicState* out) override;
    void clear();

    const std::list<ObservationPart>& getParts() const { return parts.parts; }

private:
    // Adds a part at the front.
    void add(dbm::fed_t zone, uint32_t word);
    // Gives every part the words that the predicates have on it, split where they differ.
    void wordsAtEntries(SymbolicEvalContext& context);

    ObservationParts parts;
    size_t count = 0;
};

} // namespace zerk
