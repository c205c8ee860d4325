#pragma once
// Traces of the search: cursors over the transitions of a witness path. A liveness witness comes in two
// parts (the prefix and the cycle), which concatTraces joins.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "explore/pipeline.h"

class Trace : public std::enable_shared_from_this<Trace> {
public:
    virtual ~Trace() = default;
    // Puts the cursor on the first step.
    virtual void reset() = 0;
    // Moves the cursor one step on; nothing at the end.
    virtual void next() = 0;
    // The number of steps.
    virtual int size() = 0;
    // The step under the cursor; asked only while atEnd is false.
    virtual Transition current() = 0;
    virtual bool atEnd() = 0;
};

// The trace without steps.
class NullTrace : public Trace {
public:
    void reset() override {}
    void next() override {}
    int size() override { return 0; }
    // The empty transition.
    Transition current() override;
    bool atEnd() override { return true; }
};

// The steps of `first`, then those of `second`; shares both parts.
class ConcatTrace : public Trace {
public:
    ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);
    void reset() override;
    void next() override;
    int size() override;
    Transition current() override;
    bool atEnd() override;

private:
    void skipEnded();

    std::shared_ptr<Trace> first;
    std::shared_ptr<Trace> second;
    std::shared_ptr<Trace> walked; // the part under the cursor; null once both have ended
};

// The other part when one is empty (null or without steps), else a trace joining both.
std::shared_ptr<Trace> concatTraces(const std::shared_ptr<Trace>& first,
                                    const std::shared_ptr<Trace>& second);

// The steps of one path, copied out of the store.
class MTSTrace : public Trace {
public:
    void reset() override { cursor = 0; }
    void next() override {
        if (cursor < steps.size()) ++cursor;
    }
    int size() override { return static_cast<int>(steps.size()); }
    Transition current() override { return steps[cursor]; }
    bool atEnd() override { return cursor >= steps.size(); }

    std::deque<Transition> steps;
    size_t cursor = 0;
};

// Two trace-store indices: a cycle (the state where it starts and ends, and its last state), a witness that
// ends in one state (both equal), or none (both -1).
struct trace_t {
    int32_t first = -1;
    int32_t second = -1;
};

// The tree of records {transition into the state, parent record} from which witnesses are made.
class TraceStore : public std::enable_shared_from_this<TraceStore> {
public:
    virtual ~TraceStore() = default;
    // Returns the index of the new record: the number of records before the call.
    virtual int32_t append(Transition data, int32_t parent) = 0;
    virtual void removeLast() = 0;
    // The transitions from the root to record `index`, root side first; -1 gives the empty trace.
    virtual std::shared_ptr<Trace> createTrace(int32_t index) = 0;
    // The transitions after record `from` down to record `to`, which must lie below it.
    virtual std::shared_ptr<Trace> createTrace(int32_t from, int32_t to) = 0;
    // The transition into record `index` and the record above it (-1 for a root); Bug for no record.
    virtual Transition dataOf(int32_t index) = 0;
    virtual int32_t parentOf(int32_t index) = 0;
};

class MemoryTraceStore : public TraceStore {
public:
    int32_t append(Transition data, int32_t parent) override;
    void removeLast() override;
    std::shared_ptr<Trace> createTrace(int32_t index) override;
    std::shared_ptr<Trace> createTrace(int32_t from, int32_t to) override;
    Transition dataOf(int32_t index) override;
    int32_t parentOf(int32_t index) override;
    size_t size() const { return records.size(); }

private:
    // Records keep the number of their transition: a search has few distinct transitions and many
    // records, one per stored state.
    struct Record {
        uint32_t data;
        int32_t parent;
    };
    std::deque<Record> records;
    std::vector<Transition> transitions; // by number
    std::unordered_map<Transition, uint32_t> numbers;
};

// Records every successor it passes on, and removes the record again when the rest of the chain drops it.
class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    TraceStore* store = nullptr;
};
