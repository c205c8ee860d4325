#pragma once
// The strategy of a partially observable control query: from the marks and action lists of the set
// graph it builds one node per set, for the view that the query's form and verdict ask for (how to win,
// how not to lose, or the ways that lose or cannot win), and prints them move by move with the
// observations that change.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

class AbstractJob;
class System;

namespace zerk {

class POZerkSetGraph;
struct SetNode;

class POStrategy {
public:
    struct Node;
    struct Transition {
        int32_t action;
        std::vector<Node*> targets; // in the order added
    };
    struct Node {
        SetNode* set;
        int32_t number;
        std::list<Transition> transitions; // newest first
    };

    POStrategy(System& system, std::shared_ptr<AbstractJob> job);

    // The whole text for the mode and the verdict.
    std::ostream& print(std::ostream& os);
    // Every node made so far, in creation order.
    std::ostream& printNodes(std::ostream& os);
    std::ostream& printNode(std::ostream& os, const Node& node);
    Node* findNode(const SetNode* set);

    Node* addWinNode(SetNode* set) { return build(set, View::Win); }
    Node* addSafeNode(SetNode* set) { return build(set, View::Safe); }
    Node* addLosingNode(SetNode* set) { return build(set, View::Losing); }
    Node* addNotWinningNode(SetNode* set) { return build(set, View::NotWinning); }

    std::shared_ptr<POZerkSetGraph> graph;
    // 1: the not-lose form (safety objectives), 0: the win form.
    uint8_t mode = 0;
    uint8_t verdict = 0;
    Node* root = nullptr;

private:
    enum class View { Win, Safe, Losing, NotWinning };
    struct Pending {
        SetNode* target;
        Transition* transition;
    };
    struct Frame {
        std::vector<Pending> pending; // in the order to follow
        size_t next = 0;
    };

    Node* build(SetNode* set, View view);
    // Makes the node of the set with its transitions; the edges it follows go to frame.
    Node* makeNode(SetNode* set, View view, Frame& frame);
    Transition* transitionOf(Node& node, int32_t action);
    std::ostream& printNames(std::ostream& os, uint32_t bits);

    System& system;
    std::shared_ptr<AbstractJob> job;
    int32_t nextNumber = 0;
    std::deque<Node> nodes;
    std::vector<Transition*> slots; // by action + 1
    std::unordered_map<const SetNode*, Node*> table;
};

} // namespace zerk
