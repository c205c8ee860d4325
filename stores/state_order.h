#pragma once
// Waiting orders: which waiting entry a passed/waiting list hands out next. An order keeps the list's
// entries and nothing else; what an entry designates is the list's business.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "explore/pipeline.h"

class SymbolicState;

// A function from a state to an integer: the priority of a waiting state, or the lower bound of its cost.
// The notifications carry the function itself as their value; null stands for none.
using StateFunction = int32_t (*)(const SymbolicState*);

template <class Entry> class StateOrder : public pipeline::Connectable {
public:
    // Stores a copy of the entry; the state is only read during the call.
    virtual void push(SymbolicState& state, const Entry& entry) = 0;
    // False when empty (the entry is left alone); else the next entry, removed.
    virtual bool pop(Entry* entry) = 0;
    virtual uint64_t size() = 0;
    // A new empty order of the same kind, owned by the caller.
    virtual StateOrder* clone() = 0;
};

// First in, first out: a breadth-first search.
template <class Entry> class QueueOrder : public StateOrder<Entry> {
public:
    void push(SymbolicState&, const Entry& entry) override { entries.push_back(entry); }
    bool pop(Entry* entry) override {
        if (entries.empty()) return false;
        *entry = entries.front();
        entries.pop_front();
        return true;
    }
    uint64_t size() override { return entries.size(); }
    StateOrder<Entry>* clone() override { return new QueueOrder(); }

private:
    std::deque<Entry> entries;
};

// Last in, first out: a depth-first search.
template <class Entry> class StackOrder : public StateOrder<Entry> {
public:
    void push(SymbolicState&, const Entry& entry) override { entries.push_back(entry); }
    bool pop(Entry* entry) override {
        if (entries.empty()) return false;
        *entry = entries.back();
        entries.pop_back();
        return true;
    }
    uint64_t size() override { return entries.size(); }
    StateOrder<Entry>* clone() override { return new StackOrder(); }

private:
    std::vector<Entry> entries;
};

// Smallest priority first; among equal priorities the last pushed first, or, when randomised, each entry
// goes to the front or the back of its priority by a draw of the C library generator.
template <class Entry> class PriorityOrder : public StateOrder<Entry> {
public:
    void notify(const char* key, const void* value) override {
        if (key == pipeline::key::RANDOMISE) {
            randomise = value != nullptr;
        } else if (key == pipeline::key::PRIORITYFUNCTION) {
            priorityFunction = reinterpret_cast<StateFunction>(const_cast<void*>(value));
        }
    }
    void push(SymbolicState& state, const Entry& entry) override {
        if (priorityFunction == nullptr) throw Bug("Priority order without a priority function");
        const int32_t p = priorityFunction(&state);
        std::deque<Entry>& bucket = buckets[p];
        ++count;
        if (randomise && (std::rand() & 1))
            bucket.push_back(entry);
        else
            bucket.push_front(entry);
    }
    bool pop(Entry* entry) override {
        if (count == 0) return false;
        --count;
        const auto first = buckets.begin();
        *entry = first->second.front();
        first->second.pop_front();
        if (first->second.empty()) buckets.erase(first);
        return true;
    }
    uint64_t size() override { return count; }
    StateOrder<Entry>* clone() override {
        auto* copy = new PriorityOrder();
        copy->randomise = randomise;
        copy->priorityFunction = priorityFunction;
        return copy;
    }

    uint64_t count = 0;
    std::map<int32_t, std::deque<Entry>> buckets; // a bucket exists only while it holds entries
    bool randomise = false;
    StateFunction priorityFunction = nullptr;
};

// The order of a "verifier:STATE_ORDER" code: 0 queue, 1 stack, 2 priority; null for any other code.
template <class Entry> StateOrder<Entry>* makeStateOrder(int32_t code) {
    switch (code) {
    case 0:
        return new QueueOrder<Entry>();
    case 1:
        return new StackOrder<Entry>();
    case 2:
        return new PriorityOrder<Entry>();
    default:
        return nullptr;
    }
}
