#pragma once
// Turns the successors that leave one observation class into the class's successor sets. While a set is
// explored, the states where the observation changes arrive one at a time with the actions under which
// they are reached; they are grouped by action and observation word, one member list per discrete part.
// When the batch ends (a null item), every group is matched against the sets of its word already in the
// graph: an equal set is linked, a group covered by a winning set (or covering a losing one) becomes a
// decided set with that set as witness, anything else a new set to explore. Goal and losing classes are
// decided at once. The current set is queued for back-propagation when one of its successors is decided.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/game_graph.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_successor.h"
#include "runtime/intrusive_hash_table.h"
#include "zones/dbm.h"
#include "zones/fed.h"

namespace zerk {

class POZerkStateStorage;

class POBuildSetFilter : public pipeline::AbstractFilter<POSuccessor, waitingkey_t> {
public:
    POBuildSetFilter();
    ~POBuildSetFilter() override;
    POBuildSetFilter(const POBuildSetFilter&) = delete;
    POBuildSetFilter& operator=(const POBuildSetFilter&) = delete;

    void init() override;
    // Drops a batch left unfinished and the per-action tables.
    void cleanup() override;
    // "zerk:POZERKSETGRAPH", "zerk:POZERKSTATESTORAGE": the stores, shared from themselves;
    // "verifier:SYSTEM": the action count and the zone dimension; "verifier:JOB": the goal and losing
    // expressions, the last two of the query's.
    void notify(const char* key, const void* value) override;
    // A successor or a class-wide notice of the current batch; null ends the batch. The item's state is
    // returned to the pool whatever happens; a failure drops the whole batch. Always true.
    bool put(POSuccessor* item) override;

    // The cell that names the set being explored; read when a batch ends.
    void setCurrentSet(SetNode* const* cell) { current = cell; }
    // Safety games: an action under which no successor leaves the class keeps every run inside it,
    // which never meets a losing class; it gets an edge back to the current set so that it counts.
    void setSafety(bool on) { safety = on; }

private:
    struct Group : IntrusiveHashNode {
        int32_t action = 0; // -2: every action not made explicit in the batch
        int32_t word = 0;
        std::list<MemberList> members; // one per discrete part, newest first; one reference per entry
        // Filled when the group is matched against the sets of its word, which all compare with the same
        // member lists: a bit per discrete hash, and (once a set's discrete parts may pair with the group's)
        // the zones of each member list in members' order.
        uint64_t discreteBits = 0;
        std::vector<dbm::fed_t> zones;
        uint64_t discreteDigest = 0; // of the members' discrete parts, with discreteBits
        uint64_t zoneDigest = 0;     // of the zones above, once they are filled
    };
    // One member list of a group, found by discrete hash, action and word.
    struct MemberRecord : IntrusiveHashNode {
        Group* group;
        MemberList* list;
    };
    // One member list of the side of a comparison that is looked up into.
    struct ComparisonRecord : IntrusiveHashNode {
        const MemberList* list;
        const dbm::fed_t* zones; // the group's, when the group is the indexed side
    };

    void requireReady() const;
    void checkAction(int32_t action) const;
    // The state, with the given zones, joins the group (action, its word).
    void addSuccessor(SymbolicState& state, const dbm::fed_t& zones, uint32_t discreteHash, int32_t action);
    void addMembers(Group& group, SymbolicState& state, const dbm::fed_t& zones, uint32_t discreteHash);
    StateEntry* entryWithZone(SymbolicState& state, const dbm::dbmref_t& zone);
    Group* findGroup(int32_t action, int32_t word) const;
    Group& findOrMakeGroup(int32_t action, int32_t word);
    MemberList* findMembers(const Group& group, uint32_t discreteHash, const SymbolicState& state) const;
    MemberList* findMembers(const Group& group, const StateEntry* like) const;
    void indexMembers(Group& group, MemberList& list, uint32_t discreteHash);
    void copyGenericGroups(const std::vector<int32_t>& actions);
    void applyDeadlocks();
    void discard(Group& group);
    std::vector<Group*> groupsInOrder() const;
    void closeBatch();
    void linkGroup(Group& group, SetNode* currentSet);
    void linkStayingActions(SetNode* currentSet, const std::vector<Group*>& linked);
    // 1: the group covers the set, 2: the set covers the group, 3: equal, 0: none of the wanted ones.
    dbm::relation_t compareSets(Group& group, const SetNode* set, dbm::relation_t wanted);
    bool equalSets(Group& group, const SetNode* set);
    dbm::fed_t membersToFed(const MemberList& list) const;
    // Digests of member lists: lists paired as equal have the same discrete part and equal zones, and
    // equal zones have the same maximal DBMs; so sets whose sums of them differ are not equal.
    uint64_t discreteDigest(const MemberList& list) const;
    // The sum of discreteDigest over a set's or a group's member lists.
    template <class Lists> uint64_t discreteDigestOf(const Lists& lists) const;
    static uint64_t zoneDigest(const dbm::fed_t& zones);
    void prepareMatching(Group& group);
    void queue(SetNode* set, int32_t kind);
    void clearGroups();
    void resetBatch();

    std::shared_ptr<POZerkSetGraph> graph;
    std::shared_ptr<POZerkStateStorage> storage;
    uint32_t goalMask = 0; // the goal expression's bit, none until the job names it
    uint32_t badMask = 0;
    int32_t actions = 0;
    uint32_t dimension = 1;
    SetNode* const* current = nullptr;

    std::vector<int32_t> explicitActions; // S: made explicit by complemented lists, in order
    std::vector<uint8_t> explicitMarks;
    ActionList deadlocks; // H
    std::vector<uint8_t> scratch;
    IntrusiveHashTable groups;
    IntrusiveHashTable memberIndex;
    IntrusiveHashTable comparisonIndex;
    std::vector<ComparisonRecord> comparisonRecords; // the records of one comparison, reused
    std::vector<SetNode*> candidates;                // the sets of one group's word, reused
    std::vector<Group*> genericGroups;
    std::deque<Group> groupPool;
    std::deque<MemberRecord> recordPool;
    bool currentQueued = false;
    bool safety = false;
};

} // namespace zerk
