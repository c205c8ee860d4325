#include "games/po/po_local_moves.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zerk {

namespace {

// Whether a move whose open actions are `label` keeps `action` open; the complement marker as action stands
// for an action that no label names.
bool keepsOpen(const ActionList& label, int32_t action) {
    auto named = [&] { return std::find(label.begin(), label.end(), action) != label.end(); };
    if (isComplement(label)) return action == action::Complement || !named();
    return action >= 0 && named();
}

} // namespace

void LocalMoveGraph::clear() {
    ids.clear();
    moves.clear();
    labels.clear();
}

uint32_t LocalMoveGraph::idOf(const PWEntry* entry) {
    return ids.emplace(entry, uint32_t(ids.size())).first->second;
}

void LocalMoveGraph::add(const PWEntry* from, const PWEntry* to, const ActionList& actions) {
    if (labels.empty() || labels.back() != actions) labels.push_back(actions);
    const uint32_t f = idOf(from);
    moves.push_back(Move{f, idOf(to), uint32_t(labels.size() - 1)});
}

std::vector<uint32_t> LocalMoveGraph::components(const std::vector<uint8_t>& keep) const {
    const auto n = uint32_t(ids.size());
    // The kept moves by source.
    std::vector<uint32_t> start(size_t(n) + 1, 0);
    for (size_t k = 0; k < moves.size(); ++k)
        if (keep[k]) ++start[moves[k].from + 1];
    for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> targets(start[n]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t k = 0; k < moves.size(); ++k)
        if (keep[k]) targets[fill[moves[k].from]++] = moves[k].to;

    // Tarjan's algorithm with an explicit stack: a class may hold many entries.
    constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> index(n, none), low(n, 0), component(n, none), stack;
    std::vector<uint8_t> onStack(n, 0);
    std::vector<std::pair<uint32_t, uint32_t>> calls; // node, next position in targets
    uint32_t counter = 0, found = 0;
    auto enter = [&](uint32_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = 1;
        calls.emplace_back(v, start[v]);
    };
    for (uint32_t root = 0; root < n; ++root) {
        if (index[root] != none) continue;
        enter(root);
        while (!calls.empty()) {
            const uint32_t v = calls.back().first;
            const uint32_t at = calls.back().second;
            if (at < start[v + 1]) {
                ++calls.back().second;
                const uint32_t w = targets[at];
                if (index[w] == none)
                    enter(w);
                else if (onStack[w] != 0)
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            if (low[v] == index[v]) {
                uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    component[w] = found;
                } while (w != v);
                ++found;
            }
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
        }
    }
    return component;
}

ActionList LocalMoveGraph::trappedActions() const {
    if (moves.empty()) return {};
    // A move lies on a cycle when both its ends are in one component. Most classes have none: one pass over
    // all moves finds the components worth looking into per action.
    const std::vector<uint32_t> all = components(std::vector<uint8_t>(moves.size(), 1));
    std::vector<uint8_t> cyclic(ids.size(), 0);
    bool any = false;
    for (const Move& m : moves) {
        if (all[m.from] == all[m.to]) {
            cyclic[all[m.from]] = 1;
            any = true;
        }
    }
    if (!any) return {};
    std::vector<uint8_t> inside(moves.size(), 0);
    std::vector<int32_t> named;
    bool complemented = false;
    for (size_t k = 0; k < moves.size(); ++k) {
        const Move& m = moves[k];
        if (all[m.from] != all[m.to] || cyclic[all[m.from]] == 0) continue;
        inside[k] = 1;
        const ActionList& label = labels[m.label];
        complemented = complemented || isComplement(label);
        for (int32_t a : label)
            if (a >= 0 && std::find(named.begin(), named.end(), a) == named.end()) named.push_back(a);
    }
    // Per action, the cycles of the moves that keep it open; actions that no label names go as one.
    std::vector<uint8_t> keep(moves.size(), 0);
    auto trapped = [&](int32_t action) {
        for (size_t k = 0; k < moves.size(); ++k)
            keep[k] = inside[k] != 0 && keepsOpen(labels[moves[k].label], action) ? 1 : 0;
        const std::vector<uint32_t> c = components(keep);
        for (size_t k = 0; k < moves.size(); ++k)
            if (keep[k] != 0 && c[moves[k].from] == c[moves[k].to]) return true;
        return false;
    };
    std::vector<int32_t> caught, free;
    for (int32_t a : named) (trapped(a) ? caught : free).push_back(a);
    ActionList notice{action::ClassNotice};
    if (complemented && trapped(action::Complement)) {
        notice.push_back(action::Complement);
        notice.insert(notice.end(), free.begin(), free.end());
    } else {
        if (caught.empty()) return {};
        notice.insert(notice.end(), caught.begin(), caught.end());
    }
    return notice;
}

} // namespace zerk
