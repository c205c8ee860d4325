#pragma once
// Traces of the search: cursors over the transitions of a witness path. A liveness witness comes in two
// parts (the prefix and the cycle), which concatTraces joins.
#include <memory>

class Edge;
using Transition = Edge* const*;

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
