/*
 * Implements the basic behaviour of edges, locations and processes: storing their compiled
 * expressions beside the source text, evaluating guards, walking the network with a visitor and
 * printing it. Compiled expressions do the work, while the texts serve the printing. Channel sets
 * are bit vectors sized from the system's channel list, so that list has to be filled before the
 * sets are made.
 */
#include "runtime/model.h"

#include <ostream>

#include "runtime/evaluation_errors.h"
#include "runtime/system.h"

ModelVisitor::~ModelVisitor() = default;
ModelElement::~ModelElement() = default;

// Two locations match when one can receive what the other can send, tried in both directions.
// Channel 3 is bit 2, so receive word 4 here and send word 4 there overlap. Stopping at the
// shorter vector makes an unsized set match nothing.
bool UrgentChannelSets::canSynchronise(const UrgentChannelSets& other) const {
    for (size_t w = 0; w < receive.size() && w < other.send.size(); ++w)
        if ((receive[w] & other.send[w]) != 0) return true;
    for (size_t w = 0; w < send.size() && w < other.receive.size(); ++w)
        if ((send[w] & other.receive[w]) != 0) return true;
    return false;
}

bool UrgentChannelSets::any() const {
    for (uint32_t word : receive)
        if (word != 0) return true;
    for (uint32_t word : send)
        if (word != 0) return true;
    return false;
}

// Edge

uint64_t Edge::nextSerial() {
    // One counter serves all edges. The increment comes first, so the first serial is 1 and 0 is
    // never handed out.
    static uint64_t counter = 0;
    return ++counter;
}

void Edge::accept(ModelVisitor& visitor) {
    visitor.visitEdge(*this);
}

void Edge::setSync(ExpressionPtr s, IntervalSet<int32_t> values, ZOLT::expression_t text) {
    sync = std::move(s);
    channelValues = std::move(values);
    syncText = std::move(text);
}
void Edge::setGuard(ExpressionPtr integer, ExpressionPtr clock, ZOLT::expression_t text) {
    integerGuard = std::move(integer);
    clockGuard = std::move(clock);
    guardText = std::move(text);
}
void Edge::setUpdate(ExpressionPtr u, ZOLT::expression_t text) {
    update = std::move(u);
    updateText = std::move(text);
}
void Edge::setProbability(ExpressionPtr p, ZOLT::expression_t text) {
    probability = std::move(p);
    probabilityText = std::move(text);
}

namespace {
// The guard must not be null. Any nonzero result counts as true.
bool evaluateGuard(const ExpressionPtr& guard, EvaluationContext& ctx) {
    try {
        return guard->evaluate(ctx) != 0;
    } catch (CannotEvaluateExpression& e) {
        // The expression that failed may lie deep inside the guard; the error is made to point at
        // the guard as a whole.
        e.position = guard->position;
        // Throwing a fresh copy cuts a derived error down to the base type, which a bare rethrow
        // would not do.
        throw CannotEvaluateExpression(e);
    }
}
} // namespace

bool Edge::evaluateIntegerGuard(EvaluationContext& ctx) const {
    return evaluateGuard(integerGuard, ctx);
}
bool Edge::evaluateClockGuard(EvaluationContext& ctx) const {
    return evaluateGuard(clockGuard, ctx);
}

std::ostream& Edge::print(std::ostream& os, int indent) const {
    // A negative indent is treated as zero, since the cast to size_t would otherwise ask for a
    // huge string.
    const std::string tabs(static_cast<size_t>(indent > 0 ? indent : 0), '\t');
    const std::string& p = process->name;
    os << tabs << p << "." << source->name << "->" << p << "." << target->name << " { ";
    os << tabs << guardText.str(true) << ", ";
    // An edge without synchronisation has either no text or the constant 0. The empty test comes
    // first so that an empty expression is not asked for its kind.
    if (syncText.empty() || (syncText.getKind() == ZOLT::CONSTANT && syncText.getValue() == 0))
        os << "tau";
    else
        os << syncText.str(true);
    return os << ", " << updateText.str(true) << " }";
}

// Location

void Location::accept(ModelVisitor& visitor) {
    visitor.visitLocation(*this);
}

void Location::setInvariant(ExpressionPtr inv, ZOLT::expression_t text) {
    invariant = std::move(inv);
    invariantText = std::move(text);
}
void Location::setExponentialRate(ExpressionPtr rate, ZOLT::expression_t text) {
    exponentialRate = std::move(rate);
    exponentialRateText = std::move(text);
}
void Location::setCostRate(ExpressionPtr rate) {
    costRate = std::move(rate);
}
void Location::addRate(ExpressionPtr clock, ExpressionPtr rate) {
    rates.push_back(ClockRate{std::move(clock), std::move(rate)});
}
void Location::resetUrgentChannels(const System& system) {
    // Rounds up to whole words. Bits run from 0 to count - 1, so 32 channels need (32 + 31) / 32 =
    // 1 word and 33 need 2.
    const size_t words = (system.channels.size() + 31) / 32;
    urgentChannels.receive.assign(words, 0);
    urgentChannels.send.assign(words, 0);
}

std::ostream& Location::print(std::ostream& os) const {
    os << "{ " << invariantText.str(false) << "; " << exponentialRateText.str(false) << "}" << std::endl;
    return os;
}

// Process

Process::Process(size_t locationCount)
    : locations(locationCount, nullptr), outgoing(locationCount), incoming(locationCount) {}

// Slots of unused location numbers are null and are skipped. Only edges already filed by analyse
// are visited; pending ones are not.
void Process::accept(ModelVisitor& visitor) {
    for (Location* location : locations)
        if (location != nullptr) location->accept(visitor);
    for (const EdgePtr& edge : edges) edge->accept(visitor);
    visitor.visitProcess(*this);
}

namespace {
void markChannel(std::vector<uint32_t>& set, const System& system, ChannelId id) {
    // Here the bit is the channel id itself, not id - 1, so one extra bit is needed: with 32
    // channels, (32 + 32) / 32 = 2 words, and id 32 lands in word 1, bit 0. The set is made at the
    // first mark, so an empty vector means that no channel was marked.
    if (set.empty()) set.assign((system.channels.size() + 32) / 32, 0);
    set[id / 32] |= 1u << (id % 32);
}
} // namespace

void Process::markChannelSetA(const System& system, ChannelId id) {
    markChannel(channelSetA, system, id);
}
void Process::markChannelSetB(const System& system, ChannelId id) {
    markChannel(channelSetB, system, id);
}
void Process::markCspChannel(const System& system, ChannelId id) {
    markChannel(cspChannels, system, id);
}

std::ostream& Process::print(std::ostream& os) const {
    os << "Process: " << name << "\n";
    // Counts every slot, including the null ones that the listing below leaves out.
    os << "  Process with " << locations.size() << " states.\n";
    os << "States:\n";
    for (const Location* location : locations) {
        if (location == nullptr) continue;
        // Plus signs around the name show a loop entry found by findLoopEntries.
        if (location->loopEntry)
            os << "  +" << location->name << "+ ";
        else
            os << "  " << location->name << " ";
        location->print(os);
        os << std::endl;
    }
    os << "Edges: \n";
    for (const EdgePtr& edge : edges) {
        os << "  ";
        edge->print(os, 0);
        os << std::endl;
    }
    return os << std::endl;
}
