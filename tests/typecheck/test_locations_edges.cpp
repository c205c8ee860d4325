// Locations and edges: invariants split from cost rates, guards, synchronisations, updates and weights,
// the document's feature flags and the synchronisation style.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

// The type's own text goes in the middle, so the expected message follows whatever str() prints
// for that type. The result has the form "$Expression_of_type T tail", with single spaces around
// T.
std::string composed(const type_t& type, const std::string& tail) {
    return "$Expression_of_type " + type.str() + " " + tail;
}

// An invariant is split conjunct by conjunct. For "x < 5 && cost' == 3", the bound is kept and
// sets the strict flag, while the cost equation is taken out, gives the rate 3 and raises the
// count to 1.
TEST(RateDecomposer, SplitsCostRatesFromTheInvariant) {
    struct Case {
        std::string invariant;
        std::string kept; // the invariant afterwards, as text; "=" when it is the given one itself
        std::string costRate;
        // The number of cost equations found, which can exceed one. With two of them the later
        // rate wins, so "cost' == 1 && cost' == 2" gives rate 2 and count 2. With none, the rate
        // reads 1.
        uint64_t costRates;
        bool strict;
        bool clockRates;
    };
    // Clock rates, unlike cost rates, stay in the invariant and are merely noted, whichever side
    // of the equation they stand on. An invariant made of cost rates alone leaves nothing, so its
    // text is empty.
    const std::vector<Case> cases = {
        {"x < 5 && cost' == 3", "x < 5", "3", 1, true, false},
        {"cost' == 2", "", "2", 1, false, false},
        {"x <= 5 && y' == 0", "x <= 5 && y' == 0", "1", 0, false, true},
        {"3 == x'", "=", "1", 0, false, true},
        {"cost' == 1 && cost' == 2", "", "2", 2, false, false},
        // Plain bounds stay one conjunct, whose strict bounds are noticed.
        {"x <= 1 && (y < 2 && x - y <= 3)", "=", "1", 0, true, false},
        {"x <= 1 && y <= 2", "=", "1", 0, false, false},
        {"i > 2", "=", "1", 0, false, false},
        {"forall (k : int[0,1]) z[k]' == 0", "=", "1", 0, false, true},
        // A rate on either side of a disjunction is noticed; the disjunction is kept whole.
        {"x' == 1 || b", "=", "1", 0, false, true},
        {"b || x' == 1", "=", "1", 0, false, true},
        {"x < 1 && (x' == 1 || b)", "x < 1 && (x' == 1 || b)", "1", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invariant);
        ModelFixture model;
        model.declareCommon();
        // Two elements match the range int[0,1] of the quantified case, which indexes this array
        // with k.
        model.declare("z", arrayOf(primitive(CLOCK), 2));
        const expression_t invariant = model.parse(c.invariant);
        // Both assertions leave the test on failure, so decompose runs only on an expression that
        // passed type checking and was accepted by isInvariantWR.
        ASSERT_TRUE(model.checker().checkExpression(invariant));
        ASSERT_TRUE(isInvariantWR(invariant));
        // Each case needs a new decomposer, because its fields gather results while the conjuncts
        // are walked and would carry the count and flags over.
        RateDecomposer decomposer;
        decomposer.decompose(invariant);
        // A single conjunct, or a conjunction of plain bounds, comes back as the given expression.
        // Where conjuncts were taken apart and joined again, a new conjunction exists even if
        // nothing was dropped, so that one is compared by its text.
        if (c.kept == "=") {
            EXPECT_EQ(decomposer.invariant, invariant);
        } else {
            EXPECT_EQ(decomposer.invariant.str(), c.kept);
        }
        EXPECT_EQ(decomposer.costRate.str(), c.costRate);
        EXPECT_EQ(decomposer.costRateCount, c.costRates);
        EXPECT_EQ(decomposer.hasStrictInvariant, c.strict);
        EXPECT_EQ(decomposer.hasClockRates, c.clockRates);
    }

    // Conjuncts are appended left to right; a rate equation keeps its kind apart.
    ModelFixture model;
    // The parsed tree is (x <= 5 && y' == 0) && y <= 3, and the rebuilt one has the same shape.
    // Index [0] is therefore the inner conjunction and [0][1] the rate equation.
    model.declareCommon();
    const expression_t invariant = model.parse("x <= 5 && y' == 0 && y <= 3");
    ASSERT_TRUE(model.checker().checkExpression(invariant));
    RateDecomposer decomposer;
    decomposer.decompose(invariant);
    const expression_t& kept = decomposer.invariant;
    ASSERT_EQ(kept.getKind(), AND);
    // The kind of each rebuilt conjunction goes with the conjunct appended to it: adding y <= 3
    // gives INVARIANT on the outside, while adding y' == 0 gives INVARIANT_WITH_RATE on the
    // inside.
    EXPECT_EQ(kept.getType().getKind(), INVARIANT);
    ASSERT_EQ(kept[0].getKind(), AND);
    EXPECT_EQ(kept[0].getType().getKind(), INVARIANT_WITH_RATE);
    EXPECT_EQ(kept[0][1], invariant[0][1]); // the rate equation itself, not a copy
    // A joined conjunction takes its position from the conjunct on its right, here y <= 3, not
    // from the whole original expression.
    EXPECT_EQ(kept.getPosition(), invariant[1].getPosition());
}

// One location with only an invariant, and what the checker leaves behind. The message lists are
// complete and in order, so an empty list means that nothing may be reported.
struct LocationCase {
    std::string name;
    std::string invariant;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::string kept;     // the invariant afterwards; "=" when it is the given one itself
    // The texts "1" and "" mean different things: "1" is the rate after a split that found no cost
    // equation, "" means that the invariant was rejected before any split.
    std::string costRate; // the cost rate afterwards ("" when none was set)
    bool clockRate;
    bool strictInvariant;
};

// Rejected invariants stay on the location as given and raise no document flags. Two cost rates
// are an error as well, but one found by the split, so there the invariant is still reduced to "x
// <= 5" and the second rate, 2, is stored.
TEST(Locations, InvariantsAndCostRates) {
    const std::vector<LocationCase> cases = {
        {"strict bound", "x < 5", {}, {"$Strict_invariant"}, "=", "1", false, true},
        {"strict bounds", "x <= 5 && y < 2", {}, {"$Strict_invariant"}, "=", "1", false, true},
        {"bound and cost rate", "x <= 5 && cost' == 3", {}, {}, "x <= 5", "3", false, false},
        {"clock rate", "x' == 2 && x <= 5", {}, {}, "x' == 2 && x <= 5", "1", true, false},
        {"clock rate and cost rate",
         "x' == 0 && cost' == 2 && x < 3",
         {},
         {"$Strict_invariant"},
         "x' == 0 && x < 3",
         "2",
         true,
         true},
        {"two cost rates",
         "x <= 5 && cost' == 1 && cost' == 2",
         {"$Only_one_cost_rate_is_allowed"},
         {},
         "x <= 5",
         "2",
         false,
         false},
        {"only cost rates",
         "cost' == 1 && cost' == 2",
         {"$Only_one_cost_rate_is_allowed"},
         {},
         "",
         "2",
         false,
         false},
        {"double",
         "d",
         {composed(primitive(DOUBLE), "$cannot_be_used_as_an_invariant")},
         {},
         "=",
         "",
         false,
         false},
        {"guard",
         "x > 2.5",
         {composed(primitive(GUARD), "$cannot_be_used_as_an_invariant")},
         {},
         "=",
         "",
         false,
         false},
        {"ill-typed", "c + 1 <= x", {"$Type_error"}, {}, "=", "", false, false},
        {"side effect",
         "(i = 1) == 1 && x <= 2",
         {"$Invariant_must_be_side-effect_free"},
         {},
         "=",
         "",
         false,
         false},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture model;
        model.declareCommon();
        template_t& templ = model.doc.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
        const expression_t invariant = model.parse(c.invariant);
        // The checker writes the reduced invariant and the cost rate back into this location. The
        // test keeps a reference to it, and its own handle to the original expression for the
        // comparison below.
        location_t& location = templ.addLocation("L", invariant, {}, position_t());
        model.doc.accept(model.checker());
        EXPECT_EQ(model.errors(), c.errors);
        EXPECT_EQ(model.warnings(), c.warnings);
        if (c.kept == "=") {
            EXPECT_EQ(location.invariant, invariant);
        } else {
            EXPECT_EQ(location.invariant.str(), c.kept);
        }
        EXPECT_EQ(location.costRate.str(), c.costRate);
        // These two answers come from the document, which collects what the checker noticed in its
        // locations. A clock rate counts even beside a cost rate, as in "x' == 0 && cost' == 2 &&
        // x < 3".
        EXPECT_EQ(model.doc.hasClockRates(), c.clockRate);
        EXPECT_EQ(model.doc.hasStrictInvariants(), c.strictInvariant);
    }
}

// The third argument of addLocation is the exponential rate. A fraction, an integer and a real
// number pass; the clock is the one that is refused.
TEST(Locations, ExponentialRatesAndTheResetName) {
    ModelFixture model;
    model.declareCommon();
    template_t& templ = model.doc.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
    // The fraction 1/2 is built by hand from two integer constants, so this case doesn't depend on
    // the expression parser.
    const expression_t ratio = expression_t::createBinary(FRACTION, intConstant(1), intConstant(2));
    templ.addLocation("ratio", {}, ratio, position_t());
    templ.addLocation("integer", {}, model.parse("2"), position_t());
    templ.addLocation("real", {}, model.parse("1.5"), position_t());
    const expression_t clock = model.parse("x");
    templ.addLocation("clock", {}, clock, position_t());
    // The bound is not strict, so it adds no warning of its own and the list below can hold
    // exactly one entry. The explicit position lets the test see that the warning points at the
    // location.
    templ.addLocation("__RESET__", model.parse("x <= 1"), {}, position_t(400, 409));
    model.doc.accept(model.checker());

    EXPECT_EQ(model.errors(), std::vector<std::string>{"$Number_expected"});
    EXPECT_EQ(model.doc.errors[0].position, clock.getPosition());
    EXPECT_EQ(ratio.getType().getKind(), FRACTION);
    const std::string reset =
        "Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query.";
    // Checking the length guards the expected text itself against an unnoticed edit, such as a
    // lost space or escaped quote.
    EXPECT_EQ(reset.size(), 84u);
    ASSERT_EQ(model.warnings(), std::vector<std::string>{reset});
    EXPECT_EQ(model.doc.warnings[0].position, position_t(400, 409));
    EXPECT_EQ(model.doc.warnings[0].context, "(typechecking)");
}

// Where a report of an edge lands.
enum class Place { Guard, Sync, Channel, Assign, Weight };

// One edge with its optional labels, followed by the ordered reports and the three document flags
// that it should cause. Each report is paired with the label whose position it must carry.
struct EdgeCase {
    std::string name;
    std::string guard;   // "" for none
    std::string channel; // "" for no synchronisation
    int32_t direction;   // 0 receive, 1 send, 2 CSP
    bool controllable;
    bool toBranchpoint;
    std::string assign; // "" for none
    std::string weight; // "" for none
    std::vector<std::pair<std::string, Place>> errors;
    std::vector<std::pair<std::string, Place>> warnings;
    // Set for a strict lower bound on a clock when the edge is controllable: "x > 3" sets it and
    // so does "3 < x", but the same guard on an uncontrollable edge does not.
    bool strictLowerBound;
    bool urgentClockGuard;
    // Set when a receiver on a broadcast channel has a clock guard. The urgent flag takes
    // precedence: "x >= 3" on the urgent broadcast channel ubc sets urgentClockGuard and leaves
    // this one false.
    bool broadcastClockGuard;
};

// Each case builds a whole model with one edge, so flags and the synchronisation style can't leak
// from one case into the next.
TEST(Edges, GuardsSynchronisationsUpdatesAndWeights) {
    using P = Place;
    // This warning is placed on the synchronisation, while the one about strict bounds is placed
    // on the guard. For "x < 3" on an urgent channel both appear, in that order.
    const std::string urgentClockGuard = "$Clock_guards_are_not_allowed_on_urgent_edges";
    // Expected for a broadcast receiver that leads into a branchpoint with a guard that is absent
    // or just "1". A real guard such as "x >= 3" avoids it, and so does a plain location as the
    // target.
    const std::string smc = "SMC requires input edges to be deterministic";
    const std::vector<EdgeCase> cases = {
        {"no labels", "1", "", 0, true, false, "1", "1", {}, {}, false, false, false},
        {"strict lower bound, controllable", "x > 3", "", 0, true, false, "", "", {}, {}, true, false, false},
        {"strict lower bound, uncontrollable",
         "x > 3",
         "",
         0,
         false,
         false,
         "",
         "",
         {},
         {},
         false,
         false,
         false},
        {"strict lower bound on the right",
         "3 < x && b",
         "",
         0,
         true,
         false,
         "",
         "",
         {},
         {},
         true,
         false,
         false},
        {"non-strict lower bound", "x >= 3", "", 0, true, false, "", "", {}, {}, false, false, false},
        {"strict bound on an urgent channel",
         "x < 3",
         "u",
         1,
         true,
         false,
         "",
         "",
         {},
         {{urgentClockGuard, P::Sync}, {"$Strict_bounds_on_urgent_edges_may_not_make_sense", P::Guard}},
         false,
         true,
         false},
        {"integral guard on an urgent channel",
         "i < 3",
         "u",
         1,
         true,
         false,
         "",
         "",
         {},
         {},
         false,
         false,
         false},
        // Guards that read clocks yet type as booleans are clock guards all the same.
        {"scaled clock on an urgent channel",
         "2 * x >= 6",
         "u",
         1,
         true,
         false,
         "",
         "",
         {},
         {{urgentClockGuard, P::Sync}},
         false,
         true,
         false},
        {"negated clock on an urgent broadcast receiver",
         "-x <= -3 && b",
         "ubc",
         0,
         true,
         false,
         "",
         "",
         {},
         {{urgentClockGuard, P::Sync}},
         false,
         true,
         false},
        {"shifted difference on a broadcast receiver",
         "x - y + 0.5 >= 3",
         "bc",
         0,
         true,
         false,
         "",
         "",
         {},
         {},
         false,
         false,
         true},
        {"double bound on a difference on an urgent channel",
         "x - y >= 2.5",
         "u",
         2,
         true,
         false,
         "",
         "",
         {},
         {{urgentClockGuard, P::Sync}},
         false,
         true,
         false},
        {"clock guard on a broadcast receiver",
         "x >= 3",
         "bc",
         0,
         true,
         true,
         "",
         "",
         {},
         {},
         false,
         false,
         true},
        {"clock guard on an urgent broadcast receiver",
         "x >= 3",
         "ubc",
         0,
         true,
         false,
         "",
         "",
         {},
         {{urgentClockGuard, P::Sync}},
         false,
         true,
         false},
        {"clock guard on a broadcast sender",
         "x >= 3",
         "bc",
         1,
         true,
         false,
         "",
         "",
         {},
         {},
         false,
         false,
         false},
        {"unguarded broadcast receiver into a branchpoint",
         "1",
         "bc",
         0,
         true,
         true,
         "",
         "",
         {},
         {{smc, P::Sync}},
         false,
         false,
         false},
        {"guardless broadcast receiver into a branchpoint",
         "",
         "bc",
         0,
         true,
         true,
         "",
         "",
         {},
         {{smc, P::Sync}},
         false,
         false,
         false},
        {"unguarded broadcast receiver into a location",
         "1",
         "bc",
         0,
         true,
         false,
         "",
         "",
         {},
         {},
         false,
         false,
         false},
        {"synchronisation on an integer",
         "",
         "i",
         1,
         true,
         false,
         "",
         "",
         {{"$Channel_expected", P::Channel}},
         {},
         false,
         false,
         false},
        {"synchronisation with an effect",
         "",
         "cs[i++]",
         1,
         true,
         false,
         "",
         "",
         {{"$Synchronisation_must_be_side-effect_free", P::Sync}},
         {},
         false,
         false,
         false},
        {"double guard",
         "d",
         "",
         0,
         true,
         false,
         "",
         "",
         {{composed(primitive(DOUBLE), "$cannot_be_used_as_a_guard"), P::Guard}},
         {},
         false,
         false,
         false},
        // A constraint is no guard, yet its strict lower bound is still recorded.
        {"constraint guard",
         "x < 3 || x > 5",
         "",
         0,
         true,
         false,
         "",
         "",
         {{composed(primitive(CONSTRAINT), "$cannot_be_used_as_a_guard"), P::Guard}},
         {},
         true,
         false,
         false},
        {"guard with an effect",
         "(i = 1) == 1",
         "",
         0,
         true,
         false,
         "",
         "",
         {{"$Guard_must_be_side-effect_free", P::Guard}},
         {},
         false,
         false,
         false},
        {"ill-typed guard",
         "c < 1",
         "",
         0,
         true,
         false,
         "",
         "",
         {{"$Type_error", P::Guard}},
         {},
         false,
         false,
         false},
        {"update", "", "", 0, true, false, "i = 2, x = 0", "", {}, {}, false, false, false},
        {"ill-typed update",
         "",
         "",
         0,
         true,
         false,
         "i = 2.5",
         "",
         {{"$Incompatible_types", P::Assign}},
         {},
         false,
         false,
         false},
        {"update without effect",
         "",
         "",
         0,
         true,
         false,
         "i + 1",
         "",
         {},
         {{"$Expression_does_not_have_any_effect", P::Assign}},
         false,
         false,
         false},
        {"weights", "", "", 0, true, false, "", "d * 2", {}, {}, false, false, false},
        {"channel weight",
         "",
         "",
         0,
         true,
         false,
         "",
         "c",
         {{composed(primitive(CHANNEL), "$cannot_be_used_as_a_probability"), P::Weight}},
         {},
         false,
         false,
         false},
        {"weight with an effect",
         "",
         "",
         0,
         true,
         false,
         "",
         "i++",
         {{"$Probability_must_be_side-effect_free", P::Weight}},
         {},
         false,
         false,
         false},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture model;
        model.declareCommon();
        // An array of channels makes it possible to write a synchronisation whose index has a side
        // effect, cs[i++].
        model.declare("cs", arrayOf(primitive(CHANNEL), 2));
        template_t& templ = model.doc.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
        // The reference is still read after another location or branchpoint has been added, so
        // adding one must not move the existing locations.
        location_t& source = templ.addLocation("A", {}, {}, position_t());
        // Locations and branchpoints both identify themselves by a symbol, so the edge is created
        // in the same way for either kind of target.
        const symbol_t target = c.toBranchpoint ? templ.addBranchpoint("B", position_t()).uid
                                                : templ.addLocation("C", {}, {}, position_t()).uid;
        edge_t& edge = templ.addEdge(source.uid, target, c.controllable, "");
        // Each label gets its own stretch of offsets so that reports can be told apart.
        auto label = [&](const std::string& text, uint32_t base) {
            // An empty expression stands for an absent label, so the checker sees the edge as
            // having none rather than one with an empty text.
            if (text.empty()) return expression_t();
            expression_t expr = model.parse(text);
            // getPosition() hands out a reference, so this overwrites the position in place.
            // Parsed separately, the labels could otherwise have equal offsets, and a report on
            // the wrong label would go unnoticed.
            expr.getPosition() = position_t(base, base + 10);
            return expr;
        };
        edge.guard = label(c.guard, 100);
        edge.assign = label(c.assign, 300);
        edge.prob = label(c.weight, 400);
        if (!c.channel.empty()) {
            expression_t channel = label(c.channel, 500);
            // The synchronisation wraps the channel as its operand 0 and has its own position. A
            // wrong channel type is thus reported at 500 to 510, and a side effect of the
            // synchronisation at 200 to 210.
            edge.sync = expression_t::createSync(channel, c.direction, position_t(200, 210));
        }
        model.doc.accept(model.checker());

        // Positions are looked up on the edge after the visit, so the base offsets chosen above
        // are not repeated in the table of cases.
        auto where = [&](Place place) -> position_t {
            switch (place) {
            case Place::Guard:
                return edge.guard.getPosition();
            case Place::Sync:
                return edge.sync.getPosition();
            case Place::Channel:
                return edge.sync[0].getPosition();
            case Place::Assign:
                return edge.assign.getPosition();
            case Place::Weight:
                return edge.prob.getPosition();
            }
            // The switch returns for each of the five enumerators, so this line serves only a
            // value outside them and keeps a return on every path.
            return {};
        };
        auto compare = [&](const std::vector<ZOLT::error_t>& actual,
                           const std::vector<std::pair<std::string, Place>>& expected) {
            // A fatal assertion returns from the lambda alone, which must therefore return void.
            // It keeps the loop from indexing past a shorter list, while the caller goes on to
            // compare the warnings and flags.
            ASSERT_EQ(actual.size(), expected.size())
                << ::testing::PrintToString(ModelFixture::messages(actual));
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(actual[k].message, expected[k].first);
                EXPECT_EQ(actual[k].position, where(expected[k].second)) << expected[k].first;
            }
        };
        compare(model.doc.errors, c.errors);
        compare(model.doc.warnings, c.warnings);
        EXPECT_EQ(model.doc.hasStrictLowerBoundsInGuards(), c.strictLowerBound);
        EXPECT_EQ(model.doc.clockGuardOnUrgentEdge, c.urgentClockGuard);
        EXPECT_EQ(model.doc.clockGuardOnBroadcastReceiver, c.broadcastClockGuard);
        // The style is 0 without a synchronisation, 2 for CSP and 1 for sending or receiving. It
        // is recorded even when the channel is wrong: sending on the integer i gives an error and
        // still counts as 1.
        EXPECT_EQ(model.checker().getSyncKind(), c.channel.empty() ? 0 : c.direction == 2 ? 2 : 1);
    }
}

// One template whose edges synchronise in the given directions (-1: no synchronisation), in order.
struct SyncModel {
    // The model owns the document that the edge pointers lead into, so those pointers are valid
    // only as long as this object lives.
    ModelFixture model;
    std::vector<edge_t*> edges;

    // An empty controllable list makes all edges controllable. Otherwise it needs one entry for
    // each synchronisation, because both lists are read with the same index.
    SyncModel(const std::vector<std::pair<std::string, int32_t>>& syncs, bool refinement,
              const std::vector<bool>& controllable = {}) {
        model.declareCommon();
        template_t& templ = model.doc.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
        location_t& location = templ.addLocation("A", {}, {}, position_t());
        for (size_t k = 0; k < syncs.size(); ++k) {
            edge_t& edge =
                templ.addEdge(location.uid, location.uid, controllable.empty() || controllable[k], "");
            // A negative direction leaves the edge without a synchronisation. The name beside it
            // is then never parsed, which is why it may be empty.
            if (syncs[k].second >= 0) {
                // Positions grow by 100 per edge: the edge with index 3 gets 400 to 402. This lets
                // a test tell which edge a report belongs to when the messages are equal.
                const uint32_t at = static_cast<uint32_t>(100 * (k + 1));
                edge.sync = expression_t::createSync(model.parse(syncs[k].first), syncs[k].second,
                                                     position_t(at, at + 2));
            }
            // The pointers are used after later addEdge calls, so the template has to keep its
            // edges at fixed addresses.
            edges.push_back(&edge);
        }
        // A separate checker is created because the refinement setting is passed at construction.
        // It is kept as a member so that tests can ask for the synchronisation style after the
        // visit.
        checker = std::make_unique<TypeChecker>(model.doc, refinement);
        model.doc.accept(*checker);
    }
    // Members are destroyed in reverse order of declaration. Standing after the model, the checker
    // goes first, while the document it was created with still exists.
    std::unique_ptr<TypeChecker> checker;
};

// The first two edges set the style to sending and receiving, and the third has no synchronisation
// and changes nothing. The CSP edge at index 3 mixes the styles, and from then on each of the
// edges 4, 5 and 6 is reported, even those that match the first style.
TEST(Edges, MixingSynchronisationStylesIsReportedOnEveryLaterEdge) {
    SyncModel mixed({{"c", 1}, {"c", 0}, {"", -1}, {"c", 2}, {"c", 1}, {"i", 0}, {"c", 2}}, false);
    const std::string mixing = "$CSP_and_IO_synchronisations_cannot_be_mixed";
    // The integer synchronisation is reported as such and still counts as one that mixes.
    EXPECT_EQ(mixed.model.errors(),
              (std::vector<std::string>{mixing, mixing, "$Channel_expected", mixing, mixing}));
    // Five errors come from four edges, since the edge with the integer adds two. The first error
    // thus belongs to edge 3 and the last to edge 6.
    EXPECT_EQ(mixed.model.doc.errors[0].position, mixed.edges[3]->sync.getPosition());
    EXPECT_EQ(mixed.model.doc.errors[4].position, mixed.edges[6]->sync.getPosition());
    // The value -1 marks a mixed document and is final: later edges of either style don't bring
    // back 1 or 2.
    EXPECT_EQ(mixed.checker->getSyncKind(), -1);
    EXPECT_EQ(mixed.model.doc.syncUsed, 0); // edges alone leave the document's field alone

    SyncModel csp({{"c", 2}, {"u", 2}}, false);
    EXPECT_TRUE(csp.model.errors().empty());
    EXPECT_EQ(csp.checker->getSyncKind(), 2);
    // The opposite order mixes as well, and the report falls on the second edge only, as the first
    // was still consistent when it was visited.
    SyncModel io({{"c", 2}, {"c", 0}}, false);
    EXPECT_EQ(io.model.errors(), std::vector<std::string>{mixing});

    // Without edges the style keeps its starting value 0, the same as for edges that carry no
    // synchronisation.
    SyncModel none({}, false);
    EXPECT_EQ(none.checker->getSyncKind(), 0);
    EXPECT_TRUE(none.model.errors().empty());
    EXPECT_TRUE(none.model.warnings().empty());
}

// The four edges combine both directions with both kinds of control. Of these, the controllable
// sender at index 0 and the uncontrollable receiver at index 3 draw a warning, and the other two
// fit refinement as they are.
TEST(Edges, RefinementWarnings) {
    const std::vector<std::pair<std::string, int32_t>> syncs = {{"c", 1}, {"c", 1}, {"c", 0}, {"c", 0}};
    const std::vector<bool> controllable = {true, false, true, false};
    SyncModel refinement(syncs, true, controllable);
    EXPECT_EQ(refinement.model.warnings(), (std::vector<std::string>{
                                               "$Outputs_should_be_uncontrollable_for_refinement_checking",
                                               "$Inputs_should_be_controllable_for_refinement_checking",
                                           }));
    EXPECT_EQ(refinement.model.doc.warnings[0].position, refinement.edges[0]->sync.getPosition());
    EXPECT_EQ(refinement.model.doc.warnings[1].position, refinement.edges[3]->sync.getPosition());
    SyncModel csp({{"c", 2}}, true);
    EXPECT_EQ(csp.model.warnings(),
              std::vector<std::string>{"$CSP_synchronisations_are_incompatible_with_refinement_checking"});
    // The same edges raise nothing when refinement is off, so the warnings depend on the checker's
    // setting and not on the edges alone.
    SyncModel plain(syncs, false, controllable);
    EXPECT_TRUE(plain.model.warnings().empty());
}

TEST(Edges, SelectVariablesAreTypeChecked) {
    ModelFixture model;
    model.declareCommon();
    template_t& templ = model.doc.addTemplate("T", frame_t::createFrame(), position_t(), true, "", "");
    location_t& location = templ.addLocation("A", {}, {}, position_t());
    edge_t& edge = templ.addEdge(location.uid, location.uid, true, "");
    // The select frame is a child of the template's frame, so its variables are added without
    // becoming variables of the template.
    edge.select = frame_t::createFrame(templ.frame);
    edge.select.addSymbol("e", rangeOver(INT, 0, 3), position_t());
    const expression_t bound = model.parse("i");
    // The constant range 0 to 3 of e is accepted. The range of f ends at the variable i, whose
    // value is not known at compile time, and the error points at that bound rather than at the
    // select variable.
    edge.select.addSymbol("f", type_t::createRange(primitive(INT), intConstant(0), bound), position_t());
    model.doc.accept(model.checker());
    EXPECT_EQ(model.errors(), std::vector<std::string>{"$Must_be_computable_at_compile_time"});
    EXPECT_EQ(model.doc.errors[0].position, bound.getPosition());
}

// No accept call appears here, so both errors come from the constructor. The hooks therefore have
// to be set before the checker is created, and they are checked in the order before, then after.
TEST(TypeCheckerConstruction, ChecksTheUpdateHooksBeforeAnyVisit) {
    ModelFixture model;
    model.declareCommon();
    model.doc.setBeforeUpdate(model.parse("c + 1"));
    // The argument 2.5 is well-formed but not an integer, so this hook fails with a different
    // message than the sum with a channel above, and the two reports can be told apart.
    model.doc.setAfterUpdate(model.parse("abs(2.5)"));
    TypeChecker checker(model.doc);
    EXPECT_EQ(model.errors(), (std::vector<std::string>{"$Type_error", "$Integer_expected"}));
}

} // namespace
} // namespace kavrel::test
