#pragma once
// The moves met while one observation class is explored, between entries of the local store, each with the
// actions still open along it. A move inside the class changes nothing the controller sees, so under an
// action open all along a cycle of such moves the play can stay inside the class for ever, in zero time or
// not: the environment goes round it, or the controller's own moves of that action, taken as soon as they
// are enabled, do. A reachability objective is never met under such an action.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "games/po/po_successor.h"

namespace zerk {

struct PWEntry;

class LocalMoveGraph {
public:
    void clear();
    // A move, under the actions open along it, from one entry into another that holds (part of) its target.
    void add(const PWEntry* from, const PWEntry* to, const ActionList& actions);
    // The actions open all along some cycle, as a class-wide notice (the marker, then an action list, which
    // may be complemented); empty when there is none.
    ActionList trappedActions() const;

private:
    struct Move {
        uint32_t from, to;
        uint32_t label; // index into labels
    };
    uint32_t idOf(const PWEntry* entry);
    // The strongly connected component of every node over the moves that `keep` accepts.
    std::vector<uint32_t> components(const std::vector<uint8_t>& keep) const;

    std::unordered_map<const PWEntry*, uint32_t> ids;
    std::vector<Move> moves;
    std::vector<ActionList> labels; // consecutive equal lists share one
};

} // namespace zerk
