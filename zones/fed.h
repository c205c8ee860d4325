// Federations: finite unions of zones over one set of clocks. A federation is one pointer to a
// reference-counted body holding a singly linked list of shared DBM handles, all of the body's dimension
// and none empty. Bodies and list elements come from two global pools. Every changing operation first makes
// the body private; that copy holds the DBMs in reverse order, and since greedy reductions, text output and
// valuation choice depend on list order, every order below is deliberate.
#pragma once

#include <cstdint>
#include <vector>

#include "zones/dbm.h"
#include "zones/dbmref.h"

namespace dbm {

struct fedlink_t {
    fedlink_t* next;
    dbmref_t dbm;
};

struct fedbody_t {
    uint64_t count;
    fedlink_t* head;
    uint32_t refcount;
    uint32_t dim;

    // Drops every DBM included in or equal to another one (of two equal DBMs the earlier stays).
    void removeIncluded(uint32_t dim);
    // Between this list and other's: DBMs of other strictly inside one of this go from other; DBMs of this
    // inside or equal to one of other go from this.
    void removeMutuallyIncluded(fedbody_t* other);
    // Intersects every DBM with the matrix; DBMs that strictly include it become one copy of it.
    void intersectMatrix(const rawbound_t* matrix, uint32_t dim);
    // The same with a handle: such DBMs share the handle itself.
    void intersectDbm(const dbmref_t& handle);
    // Order-independent 32-bit hash.
    uint32_t hash(uint32_t seed) const;
    // Removes DBMs included in the matrix; false when some DBM strictly includes it (the caller then does not
    // add it).
    bool dropDbmsInside(const rawbound_t* matrix, uint32_t dim);
    // Replaces DBMs by convex hulls where that keeps the set; positions 1..skip are not compared with one
    // another. level 0: cheap test on pairs sharing all but two clocks' rows; 1 and 2: more effort.
    void mergeByHull(uint32_t dim, uint64_t skip = 0, int level = 0);
    // Exact removal of DBMs that the union of the others covers.
    void removeRedundant();
};

// Pool primitives.
fedbody_t* allocFed(uint32_t dim, uint64_t count, fedlink_t* head);
fedbody_t* allocEmptyFed(uint32_t dim);
fedbody_t* fedFromDbm(const dbmref_t& handle);
void freeFed(fedbody_t* body);
void releaseFed(fedbody_t* body);
fedlink_t* allocFedLink(fedlink_t* next);
// Copies of the source elements pushed in front of tail (so in reverse order); returns the new head.
fedlink_t* copyFedLinks(const fedlink_t* first, fedlink_t* tail);
void freeFedLinks(fedlink_t* first);
fedlink_t* concatFedLinks(fedlink_t* a, fedlink_t* b);
// Returns one element (its DBM released) to the pool.
void freeFedLink(fedlink_t* link);

// The library-wide switch of the level-0 hull test (initially on).
void setHullMergeHeuristic(bool on);
bool hullMergeHeuristic();

// A counted element list.
struct fedlist_t {
    uint64_t count = 0;
    fedlink_t* head = nullptr;
};

// The element's DBM minus the matrix as pairwise disjoint DBMs (at most `edges` of them), cutting only on
// the edges of the subtrahend's minimal graph. The element is consumed: it is either one of the pieces
// (first) or returned to the pool.
fedlist_t subtractFromLink(fedlink_t* link, const rawbound_t* subtrahend, uint32_t dim, const uint32_t* graph,
                           uint32_t edges);

// The constraint c, or its negation (j, i, 1 - b), whichever side the element's DBM lies on.
diffconstraint_t constraintSideOf(const fedlink_t* link, const diffconstraint_t& c);

// The bound index of a federation that keeps taking a few DBMs at its end, each time merged with the
// list by hull: kept between the merges, it lets each pass over the list's DBMs that some bound keeps apart
// from the new ones without reading the whole list again. It describes one list at a time; short lists are
// merged without it. Building it reads the whole list at a cost of many direct comparisons, so a list met
// for the first time (or changed otherwise since) is merged directly and only noted: the index is built
// when the same list comes back unchanged, that is when it has a chance to be used more than once.
class fedmergeindex_t {
public:
    fedmergeindex_t() = default;
    fedmergeindex_t(const fedmergeindex_t&) = delete;
    fedmergeindex_t& operator=(const fedmergeindex_t&) = delete;
    ~fedmergeindex_t();
    // Forgets the list and frees the index's memory.
    void reset();

private:
    friend class fed_t;
    struct state_t;
    // Forgets the list described so far and indexes the body's list.
    void describe(fedbody_t& body);
    // The list last merged without the index, as it was left.
    void note(const fedbody_t& body);
    bool noted(const fedbody_t& body) const;
    state_t* state_ = nullptr;
    const fedbody_t* notedBody_ = nullptr;
    const fedlink_t* notedHead_ = nullptr;
    uint64_t notedCount_ = 0;
};

class fed_t {
public:
    explicit fed_t(uint32_t dim = 1) : body_(allocEmptyFed(dim)) {}
    explicit fed_t(const dbmref_t& handle) : body_(fedFromDbm(handle)) {}
    // Adopts a body reference.
    explicit fed_t(fedbody_t* body) : body_(body) {}
    fed_t(const fed_t& other) : body_(other.body_) { ++body_->refcount; }
    fed_t& operator=(const fed_t& other) {
        ++other.body_->refcount;
        releaseFed(body_);
        body_ = other.body_;
        return *this;
    }
    ~fed_t() { releaseFed(body_); }

    // ---- Representation ----
    uint64_t size() const { return body_->count; }
    uint32_t getDimension() const { return body_->dim; }
    bool isEmpty() const { return body_->count == 0; }
    fedbody_t* body() const { return body_; }
    const fedlink_t* first() const { return body_->head; }
    // The body, made private first.
    fedbody_t* makeWritable();

    void clear();
    fedbody_t* clearToDimension(uint32_t dim);
    void assignDbm(const dbmref_t& handle);
    void assignNonEmptyDbm(const dbmref_t& handle);
    void assignMatrix(const rawbound_t* matrix);
    void assignOrigin();
    void assignUniverse();

    // List moves; other is left empty.
    void joinMoving(fed_t& other);
    void joinMovingReduced(fed_t& other);
    void appendMoving(fed_t& other);
    void prependMoving(fed_t& other);
    void pushFrontLink(fedlink_t* link);

    // Convex hulls (the result is one DBM).
    void collapseToHull();
    void hullWithFed(const fed_t& other);
    void hullWithDbm(const dbmref_t& handle);
    void hullWithMatrix(const rawbound_t* matrix);

    // Relations judged DBM by DBM (codes of relateDbms).
    relation_t approxRelation(const fed_t& other) const;
    relation_t relationToDbm(const dbmref_t& handle) const;
    relation_t relationToMatrix(const rawbound_t* matrix, uint32_t dim) const;
    relation_t exactRelationToDbm(const dbmref_t& handle) const;
    bool isWithinDbm(const dbmref_t& handle) const;
    bool someDbmContains(const dbmref_t& handle) const;
    bool isWithinMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool someDbmContainsMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool containsOrigin() const;
    bool hasDbmWithoutPinnedClock() const;
    int32_t zeroOthersMaxUpper(uint32_t clock);
    int32_t largestClockFigure(uint32_t clock) const;
    dbmref_t tightestLowerBounds(const int32_t* lowerBounds) const;
    void internDbms();
    void addOpenedDbms();
    uint32_t hash(uint32_t seed) const { return body_->hash(seed); }

    // ---- Set algebra ----
    fed_t& uniteWith(const fed_t& other);
    fed_t& uniteWithDbm(const dbmref_t& handle);
    fed_t& uniteWithMatrix(const rawbound_t* matrix);
    static fed_t boundedDbmsOf(const fed_t& source);
    static fed_t unboundedDbmsOf(const fed_t& source);
    fed_t& intersectWith(const fed_t& other);
    fed_t& intersectWithDbm(const dbmref_t& handle);
    fed_t& intersectWithMatrix(const rawbound_t* matrix);
    fed_t& subtractDbm(const dbmref_t& handle);
    fed_t& subtractMatrix(const rawbound_t* matrix);
    fed_t& subtract(const fed_t& other);
    fed_t& dropDbmsCoveredBy(const fed_t& other);
    static fed_t differenceOfMatrices(const rawbound_t* a, const rawbound_t* c, uint32_t dim);
    static fed_t differenceOfDbms(const dbmref_t& a, const dbmref_t& c);
    static fed_t differenceOfDbmAndMatrix(const dbmref_t& a, const rawbound_t* c);
    bool isSubsetOf(const fed_t& other) const;
    relation_t exactRelation(const fed_t& other) const;
    bool containsMatrix(const rawbound_t* matrix, uint32_t dim) const;
    relation_t exactRelationToMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool noDbmWithinMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool hasMemberEqualTo(const dbmref_t& handle) const;
    bool hasMemberEqualToMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool holdsDbm(const dbmref_t& handle) const;
    bool hasEmptyMember() const;
    rawbound_t loosestUpperBound(uint32_t clock) const;
    rawbound_t loosestLowerBound(uint32_t clock) const;

    // ---- Reductions, boundaries, diagonal extrapolation ----
    void mergeByHull(uint64_t skip = 0, int level = 0);
    void appendAndMerge(fed_t& other);
    // The same merge of a list that keeps taking a few DBMs at its end, through an index of its bounds
    // that outlives the call (see fedmergeindex_t): the same DBMs in the same order come out.
    void appendAndMerge(fed_t& other, fedmergeindex_t& index);
    void reduceByHullComplement();
    void mergeByGrowingHull();
    void reduceByTouchingGroups();
    static fed_t lowerBoundary(const fed_t& source);
    static fed_t upperBoundary(const fed_t& source);
    static fed_t pastOfLowerFaces(const fed_t& source);
    void extrapolateMaxWithDiagonals(const diffconstraint_t* first, const diffconstraint_t* last,
                                     const int32_t* max);
    // The same with a lower and an upper bound per clock (the lower/upper-bound extrapolation).
    void extrapolateLUWithDiagonals(const diffconstraint_t* first, const diffconstraint_t* last,
                                    const int32_t* lower, const int32_t* upper);

    // ---- Zone operations ----
    bool constrainClockEquals(uint32_t clock, int32_t value);
    bool constrainDiff(uint32_t i, uint32_t j, rawbound_t bound);
    bool constrainAll(const diffconstraint_t* constraints, uint32_t count);
    bool constrainAllMapped(const uint32_t* table, const diffconstraint_t* constraints, uint32_t count);
    bool constrainAllMapped(const uint32_t* table, const std::vector<diffconstraint_t>& constraints);
    void future();
    void futureWithStopped(const uint32_t* stopped);
    void past();
    void pastWithStopped(const uint32_t* stopped);
    void assignClockValue(uint32_t clock, int32_t value);
    void assignClockFromClock(uint32_t clock, uint32_t from);
    void shiftClock(uint32_t clock, int32_t value);
    void assignClockPlus(uint32_t clock, uint32_t from, int32_t value);
    void unconstrainClock(uint32_t clock);
    void freeUpper(uint32_t clock);
    void freeLower(uint32_t clock);
    void freeAllUpper();
    void freeAllLower();
    void weakenLowerBounds(uint32_t clock);
    void weakenUpperBounds(uint32_t clock);
    void weakenAllBounds();
    void raiseUpperBounds();
    bool strictLower();
    bool strictUpper();
    void extrapolateMax(const int32_t* max);
    void extrapolateMaxPlus(const int32_t* max);
    void extrapolateLU(const int32_t* lower, const int32_t* upper);
    void extrapolateLUPlus(const int32_t* lower, const int32_t* upper);

    bool intersects(const fed_t& other) const;
    bool intersectsDbm(const dbmref_t& handle) const;
    bool intersectsMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool intersectsConstraint(uint32_t i, uint32_t j, rawbound_t bound) const;
    bool exceedsBound(uint32_t i, uint32_t j, rawbound_t bound) const;
    bool hasUnboundedDbm() const;
    bool containsIntPoint(const int32_t* point, uint32_t dim) const;
    bool containsPoint(const double* point, uint32_t dim) const;
    bool earliestEntry(const double* x, uint32_t dim, double* delay, double* entryBound = nullptr,
                       int32_t* entryStrict = nullptr, const uint32_t* stopped = nullptr) const;
    bool delayWindowFrom(const double* x, uint32_t dim, double* entry, double* leave,
                         double* entryBound = nullptr, int32_t* entryStrict = nullptr,
                         double* leaveBound = nullptr, int32_t* leaveStrict = nullptr,
                         const uint32_t* stopped = nullptr) const;
    bool largestPastDelay(const double* x, uint32_t dim, double* delay, double cap) const;
    double backwardReach(const double* x, uint32_t dim) const;
    void removeRedundant();

    // ---- Predecessors and successors avoiding a bad set (invariant: a matrix of this dimension, or null)
    // ---- this := the points that can delay into this without passing through bad, within the invariant.
    void pastAvoiding(const fed_t& bad, const rawbound_t* invariant = nullptr);
    void pastAvoidingDbm(const dbmref_t& bad, const rawbound_t* invariant = nullptr);
    void pastAvoidingMatrix(const rawbound_t* bad, uint32_t dim, const rawbound_t* invariant = nullptr);
    // Whether this lies within the predecessors of good avoiding each DBM of bad (results intersected).
    bool isWithinPastAvoiding(const fed_t& good, const fed_t& bad) const;
    // this := its delay successors that avoid bad, upper bounds relaxed; false (this unchanged) when a
    // successor reaches the relaxed boundary outside its source DBM.
    bool futureAvoiding(const fed_t& bad);
    static bool futureAvoidingStep(fed_t& out, const dbmref_t& d, const dbmref_t& future, const dbmref_t& c);
    // this := past(this - x); a DBM that lies above x in every clock is kept whole.
    void pastOfDifference(const fed_t& x);
    void pastOfDifferenceDbm(const dbmref_t& x);
    void pastOfDifferenceMatrix(const rawbound_t* x);
    bool hasDbmAboveMatrix(const rawbound_t* matrix, uint32_t dim) const;

    // ---- Clock remapping and element access ----
    void shrinkExpand(const uint32_t* oldSet, const uint32_t* newSet, uint64_t words, uint32_t* indexTable);
    void resizeByTable(const uint32_t* columns, uint32_t newDim);
    void swapClocks(uint32_t i, uint32_t j);
    bool pickValuation(double* x, uint32_t dim, const uint8_t* choose = nullptr) const;
    void dropEmptyDbms();
    uint64_t detachElements(fedlink_t** out);
    fedlink_t* adoptElements(fedlink_t** elements, uint64_t count);
    bool removeDbm(const dbmref_t& handle);
    void collectMatrices(const rawbound_t** out) const;

private:
    // Applies a handle step to every DBM, dropping the DBMs it empties; whether one is left.
    template <class Step> bool applyToEach(Step step);

    fedbody_t* body_;
};

// DBM against federation (the handle is the empty set of its dimension without a body).
bool intersectsFederation(const dbmref_t& handle, const fedbody_t* fed);
bool isIncludedInFederation(const dbmref_t& handle, const fed_t& fed);
void hullWithFederation(dbmref_t& handle, const fedbody_t* fed);

} // namespace dbm
