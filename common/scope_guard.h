#pragma once
// Runs an action when the scope is left, unless dismissed first: gives back what a half-done operation
// took when a later step throws.

#include <utility>

template <class Action> class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action(std::move(action)) {}
    ~ScopeGuard() {
        if (active) action();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void dismiss() { active = false; }

private:
    Action action;
    bool active = true;
};
