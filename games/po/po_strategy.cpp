/*
 * Extracts from a solved set graph the part that supports one verdict, as numbered nodes with
 * transitions, and prints it. print picks the view from mode and verdict and first checks that the
 * initial set fits it. build walks the graph depth first, while makeNode decides which actions and
 * edges of a set the view keeps. The slots table, shared by all nodes, finds the transition of an
 * action in the node being made and must be all null between nodes.
 */
#include "games/po/po_strategy.h"

#include "common/exceptions.h"
#include "explore/job.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_successor.h"
#include "runtime/system.h"

namespace zerk {

// One slot more than there are actions, because action -1 is valid too: with 3 actions, slots 0 to
// 3 serve actions -1 to 2.
POStrategy::POStrategy(System& system, std::shared_ptr<AbstractJob> job)
    : system(system), job(std::move(job)), slots(size_t(system.actionCount) + 1, nullptr) {}

POStrategy::Node* POStrategy::findNode(const SetNode* set) {
    auto found = table.find(set);
    return found == table.end() ? nullptr : found->second;
}

// Finds or creates the node's single transition for an action. Slots and pending edges keep its
// address, so transitions must not move when others are added in front.
POStrategy::Transition* POStrategy::transitionOf(Node& node, int32_t action) {
    const size_t slot = size_t(action + 1);
    if (action < -1 || slot >= slots.size()) throw Bug("Strategy edge with an action the System lacks");
    if (slots[slot] == nullptr) {
        node.transitions.push_front(Transition{action, {}});
        slots[slot] = &node.transitions.front();
    }
    return slots[slot];
}

POStrategy::Node* POStrategy::makeNode(SetNode* set, View view, Frame& frame) {
    nodes.push_back(Node{set, nextNumber++, {}});
    Node& node = nodes.back();
    // Registered before any edge is followed, so that a cycle back to this set finds the node
    // instead of making a second one.
    table.emplace(set, &node);
    const bool listed = view == View::Win || view == View::Safe;
    // In the Win and Safe views the graph's action lists decide, so an action appears even without
    // an outgoing edge. In the other views a transition exists only once an edge is followed.
    if (listed)
        for (int32_t a : view == View::Win ? graph->winningActions(set) : graph->safeActions(set))
            transitionOf(node, a);
    std::vector<Pending> followed;
    for (const SetEdge& edge : graph->outEdges(set)) {
        const size_t slot = size_t(edge.action + 1);
        bool follow;
        if (listed)
            follow = slot < slots.size() && slots[slot] != nullptr;
        else if (view == View::Losing)
            follow = graph->isLosing(edge.target);
        else
            follow = !graph->isWinning(edge.target);
        if (follow) followed.push_back(Pending{edge.target, transitionOf(node, edge.action)});
    }
    // Clears just the slots this node used; a leftover pointer would attach the next node's edges
    // to this node.
    for (const Transition& t : node.transitions) slots[size_t(t.action + 1)] = nullptr;
    // Each followed edge went in front of the pending list: the last one is followed first.
    frame.pending.assign(followed.rbegin(), followed.rend());
    return &node;
}

// Nodes are looked up by set alone, so a set that already has a node keeps it, whatever view is
// asked for now.
POStrategy::Node* POStrategy::build(SetNode* set, View view) {
    if (Node* known = findNode(set)) return known;
    if (!graph) throw Bug("The strategy has no set graph");
    // Depth first with an explicit stack: a graph of many sets must not exhaust the call stack.
    std::vector<Frame> stack(1);
    Node* first = makeNode(set, view, stack.back());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.pending.size()) {
            stack.pop_back();
            continue;
        }
        // The edge is copied and the index advanced before the stack grows, since push_back may
        // move the frames and leave top dangling.
        const Pending p = top.pending[top.next++];
        Node* target = findNode(p.target);
        if (target == nullptr) {
            Frame frame;
            target = makeNode(p.target, view, frame);
            p.transition->targets.push_back(target);
            stack.push_back(std::move(frame));
        } else {
            // A known target gets the link but no new frame, which is what ends the walk on
            // cycles.
            p.transition->targets.push_back(target);
        }
    }
    return first;
}

// A nonzero verdict asks for the favourable side of the mode, zero for the opposite one. An
// initial set neither winning nor losing therefore has a strategy to print for not winning and for
// not losing, while the other two requests end with a one-line refusal.
std::ostream& POStrategy::print(std::ostream& os) {
    if (!graph || graph->getInitial() == nullptr) throw Bug("The strategy has no set graph");
    SetNode* initial = graph->getInitial();
    const bool winning = graph->isWinning(initial), losing = graph->isLosing(initial);
    if (mode == 0 && verdict != 0) {
        if (!winning) return os << "Initset is not winning.";
        root = addWinNode(initial);
        os << "Displaying the strategies to win:\n\n";
    } else if (mode == 0) {
        if (winning) return os << "Initset is winning.";
        root = addNotWinningNode(initial);
        os << "Displaying strategies that you can't win:\n\n";
    } else if (verdict != 0) {
        if (losing) return os << "Initset is losing.";
        root = addSafeNode(initial);
        os << "Displaying the strategies to not lose:\n\n";
    } else {
        if (!losing) return os << "Initset is not losing.";
        root = addLosingNode(initial);
        os << "Displaying strategies that you lose:\n\n";
    }
    return printNodes(os);
}

std::ostream& POStrategy::printNodes(std::ostream& os) {
    for (const Node& node : nodes) printNode(os, node);
    return os;
}

std::ostream& POStrategy::printNames(std::ostream& os, uint32_t bits) {
    const size_t count = job ? job->getExpressionCount() : 0;
    for (size_t i = 0; i < count; ++i)
        if ((bits & observationBit(i)) != 0) os << job->getSourceExpression(i).str() << "  ";
    return os;
}

std::ostream& POStrategy::printNode(std::ostream& os, const Node& node) {
    const auto c = uint32_t(node.set->word);
    os << "Node n\xc2\xb0 " << node.number << "\n";
    if (node.transitions.empty()) {
        os << "  Observations: ";
        printNames(os, c);
        return os << "\n  End Of Strategy\n\n";
    }
    for (const Transition& t : node.transitions) {
        os << "  ==> " << system.getActionName(t.action) << "\n";
        for (const Node* target : t.targets) {
            // Only the change of observations is printed: from 0110 to 0011, bit 0001 goes under
            // ++ and bit 0100 under --.
            const auto d = uint32_t(target->set->word);
            if ((d & ~c) != 0) printNames(os << "    ++ (  ", d & ~c) << ")\n";
            if ((c & ~d) != 0) printNames(os << "    -- (  ", c & ~d) << ")\n";
            os << "    GOTO " << target->number << "\n";
        }
        os << "\n";
    }
    const ActionList& deadlocks = graph->deadlockActions(node.set);
    if (verdict == 0 && !deadlocks.empty()) {
        os << "  ==> Deadlocks: ";
        auto it = deadlocks.begin();
        // A complement marker can only stand first and turns the rest into exceptions: the marker
        // followed by action 2 prints as all actions except that one.
        if (*it == action::Complement) {
            os << "all actions except ";
            ++it;
        }
        for (; it != deadlocks.end(); ++it) os << system.getActionName(*it) << " ";
        os << "\n\n";
    }
    return os;
}

} // namespace zerk
