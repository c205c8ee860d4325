/*
 * Sorts parsed queries into numbered kinds with a mode and a formula, and ties them to the
 * strategies they name. Names met by subjection and imitation wait in pending fields until
 * typeCheckProperty moves them into the newest record of properties; parse throws away what is
 * left. strategyDeclaration reads the kind of that newest record, so the type check has to set it
 * first. Unsupported forms and models are refused with a type exception, while name errors are
 * only reported and parsing goes on.
 */
#include "games/zerk_property_builder.h"

#include <string>

#include "common/scope_guard.h"
#include "games/po/po_successor.h"
#include "model/document.h"
#include "model/typeerrors.h"
#include "model/typeexception.h"
#include "runtime/system.h"

using ZOLT::kind_t;

namespace {

// Modes for the query record. A mode of 0, as the partially observable and save queries pass it,
// leaves the record's mode untouched.
constexpr int32_t kSymbolicControl = 1;
constexpr int32_t kLearning = 2;
constexpr const char* kUnnamedPartialObservation =
    "A partially observable strategy cannot be named: no query can be checked under it";

bool isPartiallyObservable(int32_t kind) {
    // These are the four numbers objectiveKind gives when it counts from 30, from A<> at 30 to A[
    // W ] at 33.
    return kind >= 30 && kind <= 33;
}

[[noreturn]] void invalidControl() {
    throw ZOLT::TypeException("$Invalid_control_synthesis_property_type");
}

// The Büchi forms of A[] ψ: ψ = A<> g (18) or ψ = a && A<> g (19); 0 for a plain A[] a.
int32_t buchiKind(const ZOLT::expression_t& psi) {
    if (psi.getKind() == kind_t::AF) return 18;
    // Only the right operand is looked at: a conjunction with A<> g on its left counts as a plain
    // A[] objective.
    if (psi.getKind() == kind_t::AND && psi[1].getKind() == kind_t::AF) return 19;
    return 0;
}

} // namespace

ZerkPropertyBuilder::ZerkPropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system)
    : PropertyBuilder(document, std::move(system)) {}

void ZerkPropertyBuilder::parse(const char* text) {
    // The guard runs on a normal return and on an exception alike, so a throwing parse clears the
    // pending names too.
    ScopeGuard forget([this] {
        pendingSubjections.clear();
        pendingImitation.clear();
    });
    PropertyBuilder::parse(text);
}

void ZerkPropertyBuilder::strategyDeclaration(const char* name) {
    // A partially observable strategy answers what was observed so far, not the state the play is in:
    // nothing can restrict states or choose moves with it, so a name for it could never be used.
    if (!properties.empty() && isPartiallyObservable(properties.back().kind)) {
        handleError(ZOLT::TypeException(kUnnamedPartialObservation));
        // Leaving before the insertion keeps the name undeclared, so a later query that refers to
        // it is reported as well.
        return;
    }
    // A second declaration only warns: the set keeps one copy of the name, and the newest record
    // still receives it.
    if (!declarations.insert(name).second) handleWarning(ZOLT::duplicateDefinitionError(name));
    if (!properties.empty()) properties.back().strategyName = name;
}

void ZerkPropertyBuilder::subjection(const char* name) {
    // The look-up happens while the query is parsed, so the strategy must have been declared
    // before this point. Several subjections add up, whereas a second imitation replaces the
    // first.
    if (declarations.count(name) != 0)
        pendingSubjections.emplace_back(name);
    else
        handleError(ZOLT::strategyNotDeclaredError(name));
}

void ZerkPropertyBuilder::imitation(const char* name) {
    if (declarations.count(name) != 0)
        pendingImitation = name;
    else
        handleError(ZOLT::strategyNotDeclaredError(name));
}

// Ranges from different starts overlap: A[] counted from 24 gives 26, which is also A<> counted
// from 26. Callers that support only A<> and A[ U ] must therefore check that the result is
// `first` or `first + 1`.
int32_t ZerkPropertyBuilder::objectiveKind(const ZOLT::expression_t& objective, int32_t first) {
    switch (objective.getKind()) {
    case kind_t::AF:
        return first;
    case kind_t::A_UNTIL:
        return first + 1;
    case kind_t::AG:
        return first + 2;
    case kind_t::A_WEAKUNTIL:
        return first + 3;
    default:
        return -1;
    }
}

void ZerkPropertyBuilder::refuseStrictModels(bool partiallyObservable) const {
    // Strict lower bounds in guards are refused for partial observation only; strict invariants
    // are refused for every caller.
    if (partiallyObservable && document.hasStrictLowerBoundsInGuards())
        throw ZOLT::TypeException(
            "$(PO)ZERK_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards");
    if (document.hasStrictInvariants())
        throw ZOLT::TypeException("$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants");
}

void ZerkPropertyBuilder::requireBroadcastChannels() const {
    // Without a system there are no channels to inspect, and the query passes this check.
    if (!system) return;
    for (const Channel& c : system->channels)
        if (!c.broadcast) throw ZOLT::TypeException("All channels must be broadcast");
}

void ZerkPropertyBuilder::typeCheckProperty(ZOLT::expression_t q) {
    // With no record the query is still checked and can be refused, but nothing is stored.
    JobQuery* record = properties.empty() ? nullptr : &properties.back();
    if (record != nullptr) {
        record->underStrategies = std::move(pendingSubjections);
        record->imitation = std::move(pendingImitation);
    }
    // Needed after the moves too: a moved-from container has no specified content, and without a
    // record nothing was moved at all.
    pendingSubjections.clear();
    pendingImitation.clear();
    // The kind is set before a refusal, so that a refused query still says what it was.
    auto set = [record](int32_t kind, const ZOLT::expression_t* expression, int32_t mode) {
        if (record == nullptr) return;
        record->kind = kind;
        if (expression != nullptr) record->formula = *expression;
        if (mode != 0) record->mode = mode;
    };
    switch (q.getKind()) {
    case kind_t::CONTROL: {
        const ZOLT::expression_t& phi = q[0];
        // Counting from 14 gives 14 for A<>, 15 for A[ U ], 16 for A[] and 17 for A[ W ]. Only 16
        // is examined further, because a Büchi objective is an A[] with an A<> inside.
        int32_t kind = objectiveKind(phi, 14);
        if (kind == -1) invalidControl();
        if (kind == 14 || kind == 15) {
            set(kind, &phi, kSymbolicControl);
        } else if (kind == 17) {
            set(kind, &phi, kSymbolicControl);
        } else {
            const ZOLT::expression_t& psi = phi[0];
            const int32_t buchi = buchiKind(psi);
            if (buchi == 18) {
                set(18, &psi, kSymbolicControl);
            } else if (buchi == 19) {
                // The formula becomes one node with a and g as its operands; psi[1][0] strips the
                // A<> from the right side. For kind 18 the inner A<> g itself is the formula.
                const ZOLT::expression_t buchi = ZOLT::expression_t::createBinary(
                    kind_t::A_BUCHI, psi[0], psi[1][0], psi.getPosition(), psi.getType());
                set(19, &buchi, kSymbolicControl);
            } else {
                set(16, &phi, kSymbolicControl);
            }
        }
        refuseStrictModels(false);
        return;
    }
    case kind_t::PO_CONTROL: {
        const int32_t kind = objectiveKind(q[1], 30);
        // q[0] holds the observed expressions and q[1] the objective. The whole query is kept as
        // the formula, so the observations stay with it.
        if (kind == -1) invalidControl();
        set(kind, &q, 0);
        if (q[0].getSize() > zerk::kMaxObservations)
            throw ZOLT::TypeException("Partially observable control observes at most " +
                                      std::to_string(zerk::kMaxObservations) + " expressions");
        if (kind == 32 && buchiKind(q[1][0]) != 0)
            throw ZOLT::TypeException("$Buchi_objectives_are_not_supported_in_partially_observable_control");
        refuseStrictModels(true);
        return;
    }
    case kind_t::EF_CONTROL: {
        const int32_t kind = objectiveKind(q[0], 20);
        if (kind == -1) invalidControl();
        set(kind, &q[0], kSymbolicControl);
        if (kind == 22 && buchiKind(q[0][0]) != 0)
            throw ZOLT::TypeException("$Buchi_objectives_are_not_supported_in_cooperative_control");
        refuseStrictModels(false);
        return;
    }
    case kind_t::CONTROL_TOPT_DEF2:
    case kind_t::CONTROL_TOPT_DEF1:
    case kind_t::CONTROL_TOPT: {
        const kind_t form = q.getKind();
        // The forms differ in how many operands precede the objective, but it is the last one in
        // each. The forms with operands before it keep the whole query as formula, so that those
        // are not lost.
        const ZOLT::expression_t& phi = q[q.getSize() - 1];
        const int32_t first = form == kind_t::CONTROL_TOPT_DEF2   ? 24
                              : form == kind_t::CONTROL_TOPT_DEF1 ? 26
                                                                  : 28;
        const int32_t kind = objectiveKind(phi, first);
        if (kind != first && kind != first + 1)
            throw ZOLT::TypeException("$Invalid_type_of_time_optimal_control_synthesis_property");
        set(kind, form == kind_t::CONTROL_TOPT ? &phi : &q, kSymbolicControl);
        // The type check asks an integer of the bound only; the estimate is compiled as an integer too.
        if (form == kind_t::CONTROL_TOPT_DEF2 && !q[1].getType().isIntegral())
            throw ZOLT::TypeException("$Time_estimate_of_time_optimal_control_must_be_an_integer_expression");
        refuseStrictModels(false);
        return;
    }
    case kind_t::CONTROL_BOUNDED: {
        // Counted from 35, A[ U ] comes out as 36, the number that MIN_EXP uses below, so it is
        // recorded as 34 instead.
        const int32_t kind = objectiveKind(q[2], 35);
        if (kind != 35 && kind != 36) invalidControl();
        set(kind == 35 ? 35 : 34, nullptr, kLearning);
        requireBroadcastChannels();
        return;
    }
    case kind_t::MIN_EXP:
    case kind_t::MAX_EXP:
        set(q.getKind() == kind_t::MIN_EXP ? 36 : 37, nullptr, kLearning);
        requireBroadcastChannels();
        return;
    case kind_t::SAVE_STRAT:
        set(39, nullptr, 0);
        refuseStrictModels(false);
        return;
    case kind_t::LOAD_STRAT:
        set(38, nullptr, kLearning);
        refuseStrictModels(false);
        return;
    default:
        PropertyBuilder::typeCheckProperty(q);
    }
}
