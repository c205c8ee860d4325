// The text of a zone strategy: the initial state, what the strategy guarantees, and per discrete state
// the clock regions in which to take which transition or to wait. The text is written as it is made, so
// a strategy of many nodes never exists as one string.

#include <algorithm>
#include <ostream>

#include "games/game_graph.h"
#include "games/zone_strategy.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "zones/fed_text.h"

namespace zerk {

void Strategy::printWithHeader(std::ostream& out, bool actionsOnly) {
    if (!valid) {
        out << "No valid strategy can be generated.\n";
    } else {
        out << "Initial state:\n";
        StateGuard initial(system->initialSymbolicState());
        const SymbolicState& s = *initial.get();
        s.printDiscrete(out);
        out << dbm::federationToString(s.zone, SystemClockAccessor(*system, s), false) << "\n";
    }
    bool header = true;
    if (generate != 0) {
        if (cooperative && !winning)
            header = false;
        else
            out << "Note: The 'strategy' is not guaranteed to be a strategy.\n";
    }
    if (header && cooperative) {
        if (!winning) {
            header = false;
        } else if (swapped) {
            out << "\nCooperative strategy:\n";
            // The cooperative additions are the current table until a print exchanges the tables back
            // (phase 2 tells); a later print finds them in the other table and prints the same text.
            if (!phase2) swapTables();
            printBody(out, actionsOnly);
            swapTables();
        }
    }
    if (!header) {
        out << "\nAll paths lead to states without winning strategy:\n";
        if (!swapped) {
            out << "Winning states are unreachable.\n";
        } else {
            out << "All paths lead to losing states.\n";
            if (phase2) swapTables();
        }
        return;
    }
    if (!safety)
        out << (winning ? "\nStrategy to win:\n"
                        : (graph->losingSeen ? "\nCounter strategy to prevent from winning and maybe lose:\n"
                                             : "\nCounter strategy to prevent from winning:\n"));
    else
        out << (winning ? (graph->goalSeen ? "\nStragegy to avoid losing and maybe win:\n"
                                           : "\nStrategy to avoid losing:\n")
                        : "\nCounter strategy to lose:\n");
    printBody(out, actionsOnly);
}

namespace {

// The order in which a node's entries are printed: the moves by their edges in the order the model made
// them, then waiting. The map's own order follows the addresses of the transitions, which differ from one
// engine (or model) to the next, and the text should not.
bool printedBefore(const std::pair<uint64_t, dbm::fed_t>& a, const std::pair<uint64_t, dbm::fed_t>& b) {
    if (a.first == 0 || b.first == 0) return b.first == 0 && a.first != 0;
    Transition s = Strategy::transitionOf(a.first), t = Strategy::transitionOf(b.first);
    for (; *s != nullptr && *t != nullptr; ++s, ++t)
        if ((*s)->serial != (*t)->serial) return (*s)->serial < (*t)->serial;
    return *s == nullptr && *t != nullptr;
}

} // namespace

void Strategy::printNodes(std::ostream& out, bool actionsOnly, const char* waitingPrefix) {
    StateGuard scratch(SymbolicState::create(system.get()));
    SymbolicState& state = *scratch.get();
    std::vector<std::pair<uint64_t, dbm::fed_t>> entries;
    for (uint64_t b = 0; b <= current.mask; ++b) {
        for (StrategyNode* node = current.buckets[b]; node != nullptr; node = node->next) {
            graph->decodeDiscrete(node->locations, node->integers, state);
            entries.clear();
            entriesOf(node, winning, entries);
            std::stable_sort(entries.begin(), entries.end(), printedBefore);
            std::unique_ptr<SystemClockAccessor> clocks;
            for (auto& [key, federation] : entries) {
                if (federation.isEmpty()) continue;
                federation.mergeByHull(0, 2);
                if (!clocks) {
                    if (key == 0 && actionsOnly) continue;
                    out << "\nState: ";
                    state.printDiscrete(out);
                    clocks = std::make_unique<SystemClockAccessor>(*system, state);
                }
                if (key != 0) {
                    out << "When you are in " << dbm::federationToString(federation, *clocks, false)
                        << ", take transition ";
                    printTransition(out, transitionOf(key));
                } else if (!actionsOnly) {
                    out << waitingPrefix << dbm::federationToString(federation, *clocks, false)
                        << ", wait.\n";
                }
            }
        }
    }
}

} // namespace zerk
