#pragma once
// Stages of the symbolic chains. A stage receives items through put and pushes its output into the next
// stage; chains are wired with connect, configured with notify (keys compared by address), prepared with
// init, driven by one put of the initial item and released with cleanup.

#include <memory>
#include <utility>
#include <vector>

#include "explore/keys.h"
#include "runtime/expression_tree.h"
#include "runtime/transition.h"

class SymbolicState;

namespace pipeline {

class Connectable {
public:
    virtual ~Connectable() = default;
    virtual void init() {}
    virtual void cleanup() {}
    virtual void notify(const char* /*key*/, const void* /*value*/) {}
};

template <class T> class Sink : public virtual Connectable {
public:
    virtual bool put(T* item) = 0;
};

template <class T> class Source : public virtual Connectable {
public:
    virtual bool get(T* item) = 0;
};

template <class T> class Generator {
public:
    Generator() = default;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() { delete adapter; }
    virtual void connect(Sink<T>* sink) = 0;

    // Takes ownership; the previous adapter is deleted.
    void setAdapter(Sink<T>* a) {
        if (a != adapter) delete adapter;
        adapter = a;
    }

    Sink<T>* adapter = nullptr;
};

template <class In, class Out> class Filter : public Sink<In>, public Generator<Out> {};

template <class In, class Out> class AbstractFilter : public Filter<In, Out> {
public:
    void connect(Sink<Out>* sink) override { next = sink; }
    Sink<Out>* next = nullptr;
};

// Owned member stages; an added member goes to the front, and every walk starts at the front.
class ConnectableList {
public:
    ConnectableList() = default;
    ConnectableList(const ConnectableList&) = delete;
    ConnectableList& operator=(const ConnectableList&) = delete;
    ~ConnectableList() { deleteAll(); }

    // Takes ownership and gives the member back, so that a stage is made, kept and owned in one step; a null
    // member is ignored.
    template <class T> T* add(T* member) {
        if (member == nullptr) return nullptr;
        try {
            head = new Node{head, member};
        } catch (...) {
            delete member;
            throw;
        }
        return member;
    }
    void deleteAll() {
        while (head != nullptr) {
            Node* n = head;
            head = n->next;
            delete n->member;
            delete n;
        }
    }
    void notifyAll(const char* key, const void* value) {
        for (Node* n = head; n != nullptr; n = n->next) n->member->notify(key, value);
    }
    void initAll() {
        for (Node* n = head; n != nullptr; n = n->next) n->member->init();
    }
    void cleanupAll() {
        for (Node* n = head; n != nullptr; n = n->next) n->member->cleanup();
    }
    bool empty() const { return head == nullptr; }

private:
    struct Node {
        Node* next;
        Connectable* member;
    };
    Node* head = nullptr;
};

template <class In, class Out> class CompoundFilter : public AbstractFilter<In, Out> {
public:
    void init() override { members.initAll(); }
    void cleanup() override { members.cleanupAll(); }
    void notify(const char* key, const void* value) override { members.notifyAll(key, value); }

    ConnectableList members;
};

template <class In, class Out> class Buffer : public Sink<In>, public Source<Out> {
public:
    virtual size_t size() = 0;
};

// Fans every item out to all connected sinks in connection order, stopping at the first refusal.
template <class T> class While : public Filter<T, T> {
public:
    void connect(Sink<T>* sink) override { sinks.push_back(sink); }
    bool put(T* item) override {
        for (Sink<T>* s : sinks)
            if (!s->put(item)) return false;
        return true;
    }
    std::vector<Sink<T>*> sinks;
};

template <class T> class IfThenFork : public Filter<T, T> {
public:
    void connect(Sink<T>* sink) override { condition = sink; }
    bool put(T* item) override { return condition->put(item) && then->put(item); }
    Sink<T>* condition = nullptr;
    Sink<T>* then = nullptr;
};

template <class T> class IfThenElseFork : public IfThenFork<T> {
public:
    bool put(T* item) override {
        return this->condition->put(item) ? this->then->put(item) : otherwise->put(item);
    }
    Sink<T>* otherwise = nullptr;
};

// Brackets the downstream work of every item with the observer's before and after.
template <class T> class ObservableFilter : public AbstractFilter<T, T> {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual bool before(T* /*item*/) { return true; }
        virtual bool after(bool answer) { return answer; }
    };

    bool put(T* item) override {
        if (!observer->before(item)) return false;
        return observer->after(this->next->put(item));
    }

    Observer* observer = nullptr;
};

template <class F, class T> class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(F f) : function(std::move(f)) {}
    bool put(T* item) override { return function(item); }
    F function;
};

template <class T, class F> FunctionToSinkAdapter<F, T>* makeAdapter(F f) {
    return new FunctionToSinkAdapter<F, T>(std::move(f));
}

// Calls cleanup on a stage when the run leaves its scope, normally or by an exception.
class CleanupGuard {
public:
    explicit CleanupGuard(Connectable* stage) : stage(stage) {}
    CleanupGuard(const CleanupGuard&) = delete;
    CleanupGuard& operator=(const CleanupGuard&) = delete;
    ~CleanupGuard() {
        if (stage != nullptr) stage->cleanup();
    }
    void release() { stage = nullptr; }

private:
    Connectable* stage;
};

} // namespace pipeline

// The item of the symbolic chains: a state (owned by whoever holds the item), the transition that produced
// it (first entry null for the initial state and for the transition stage's end marker), and an optional
// clock condition that the successor stages apply.
struct Successor {
    SymbolicState* state = nullptr;
    Transition transition = nullptr;
    ExpressionPtr extra;
};

// The shared empty transition (first entry null), interned.
Transition emptyTransition();
inline bool isEmptyTransition(Transition t) {
    return t == nullptr || t[0] == nullptr;
}

// Returns a state to its pool on scope exit unless released: the stages own their item's state until they
// hand it on.
class StateGuard {
public:
    explicit StateGuard(SymbolicState* state) : state(state) {}
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    ~StateGuard();
    SymbolicState* get() const { return state; }
    SymbolicState* release() { return std::exchange(state, nullptr); }

private:
    SymbolicState* state;
};
