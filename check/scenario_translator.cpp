/*
 * Weaves an observer automaton, built from a chart, into a document, so that the model's own
 * messages drive it. compose fixes the order: buildObserver walks the chart's cuts (sets of
 * regions already passed), gives each new cut a location and adds edges for ignored, unexpected
 * and failing events. Later steps split each send on a chart channel in two, the second half on a
 * copy of the channel that the observer hears. Two global integers carry sender and receiver
 * numbers to the observer's guards. Refusals leave as exceptions with the document half changed,
 * so callers need a copy they can drop.
 */
#include "check/scenario_translator.h"

#include <algorithm>
#include <boost/format.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "compiler/compiler.h"
#include "parser/parser.h"
#include "runtime/system.h"

using namespace ZOLT;

namespace {

// Raises a logic_error, the type that the scenario check reports as an error of the query.
[[noreturn]] void unresolved() {
    throw std::logic_error("Unresolved symbol");
}

// A bare constant serves as the neutral start of a guard or an update, so the append helpers test
// for it and replace it instead of keeping a useless term.
bool isConstant(const expression_t& e) {
    return !e.empty() && e.getKind() == CONSTANT;
}

bool isTrueConstant(const expression_t& e) {
    return isConstant(e) && e.getValue() == 1;
}

bool hasNumber(const std::vector<lsc_region_t>& list, int32_t number) {
    return std::any_of(list.begin(), list.end(), [&](const lsc_region_t& r) { return r.number == number; });
}

// The channel expression of a synchronisation.
const expression_t& channelOf(const expression_t& sync) {
    return sync[0];
}

// The integer value of a synchronisation is 1 for a send; the observer's ignoring loops are built
// with 0, a receive.
bool sends(const expression_t& sync) {
    return sync.getIntValue() == 1;
}

// "T: a -> b" for the edge from a to b of template T, as refusals name an edge.
std::string edgeText(const template_t& templ, const edge_t& e) {
    // An edge end is a location or, failing that, a branch point; "?" stands for an end that has
    // neither.
    auto end = [](const location_t* l, const branchpoint_t* b) {
        return l != nullptr ? l->uid.getName() : b != nullptr ? b->uid.getName() : std::string("?");
    };
    return templ.uid.getName() + ": " + end(e.src, e.srcb) + " -> " + end(e.dst, e.dstb);
}

} // namespace

// A null chartInstance is accepted here and leaves chart null, but compose dereferences both. The
// process names are later read from the system passed here, so it must be compiled from the
// document before any instrumentation.
Translator::Translator(Document& document, Compiler* compiler, instance_t* chartInstance,
                       std::shared_ptr<System> system)
    : DocumentBuilder(document, {}), compiler(compiler), chartInstance(chartInstance),
      chart(chartInstance != nullptr ? chartInstance->templ : nullptr), system(std::move(system)) {}

Translator::~Translator() = default;

symbol_t Translator::resolveOrThrow(const std::string& name) {
    symbol_t symbol;
    if (!resolve(name, symbol)) unresolved();
    return symbol;
}

// ---- Expressions ----

expression_t Translator::makeAssignment(const std::string& name, int32_t value) {
    const symbol_t symbol = resolveOrThrow(name);
    expression_t constant = expression_t::createConstant(value, position);
    constant.setType(type_t::createPrimitive(INT));
    return expression_t::createBinary(ASSIGN, expression_t::createIdentifier(symbol, position), constant,
                                      position, symbol.getType());
}

// Adds "name = value" as the last step of an update, so that earlier assignments run first. An
// empty or constant update holds nothing to keep and is replaced: the constant 1 with src and 0
// becomes "src = 0", and a further dst and 0 gives "src = 0, dst = 0".
expression_t Translator::appendUpdate(expression_t update, const std::string& name, int32_t value) {
    expression_t assignment = makeAssignment(name, value);
    if (update.empty() || isConstant(update)) return assignment;
    return expression_t::createBinary(COMMA, update, assignment, position, assignment.getType());
}

expression_t Translator::makeEquality(const std::string& name, int32_t value) {
    const symbol_t symbol = resolveOrThrow(name);
    expression_t constant = expression_t::createConstant(value);
    constant.setType(type_t::createPrimitive(INT));
    return expression_t::createBinary(EQ, expression_t::createIdentifier(symbol), constant, position_t(),
                                      type_t::createPrimitive(BOOL));
}

expression_t Translator::appendConjunct(expression_t guard, const std::string& name, int32_t value) {
    return conjunction(std::move(guard), makeEquality(name, value));
}

// Drops an empty guard or the constant 1, since neither restricts anything. Other constants stay,
// so a guard that is constantly 0 still blocks its edge after more conjuncts are added.
expression_t Translator::conjunction(expression_t guard, expression_t more) {
    if (guard.empty() || isTrueConstant(guard)) return more;
    return expression_t::createBinary(AND, guard, more, position_t(), type_t::createPrimitive(BOOL));
}

// Works as appendUpdate does, but with a boolean constant, as the two flags are declared boolean.
expression_t Translator::flagAssignment(expression_t update, const std::string& name, bool value) {
    const symbol_t symbol = resolveOrThrow(name);
    expression_t constant = expression_t::createConstant(value ? 1 : 0, position);
    constant.setType(type_t::createPrimitive(BOOL));
    expression_t assignment = expression_t::createBinary(
        ASSIGN, expression_t::createIdentifier(symbol, position), constant, position, symbol.getType());
    if (update.empty() || isConstant(update)) return assignment;
    return expression_t::createBinary(COMMA, update, assignment, position, assignment.getType());
}

// Numbers are given out from 1 by prepare, which leaves 0 free to mean that nobody has sent or
// received. Call it only after prepare has numbered the processes and renamed the chart's lines to
// match them.
int32_t Translator::processNumber(const std::string& name) {
    return processNumbers[name];
}

// Compares process numbers and label text instead of message numbers, so two arrows of the chart
// that repeat one message count as the same communication. A missing line is looked up under the
// empty name.
bool Translator::sameCommunication(const message_t& a, const message_t& b) {
    auto number = [this](const instance_line_t* line) {
        return processNumber(line != nullptr ? line->uid.getName() : "");
    };
    return number(a.src) == number(b.src) && number(a.dst) == number(b.dst) && a.label.str() == b.label.str();
}

// A repeated message is expected as soon as one of its occurrences is minimal. Without the second
// test, the later occurrence would add an edge to the start or to Err with the same guard as the
// step forward.
bool Translator::expectedNext(const message_t& m, const std::vector<lsc_region_t>& minimal) {
    return std::any_of(minimal.begin(), minimal.end(), [&](const lsc_region_t& r) {
        return r.hasMessage() && (r.message->nr == m.nr || sameCommunication(*r.message, m));
    });
}

// Tells messages on one channel apart by who took part. For a message from process 2 to process 3
// the constant 1 is replaced by the first equality, giving "src == 2 && dst == 3".
expression_t Translator::messageGuard(const message_t& m) {
    expression_t guard = makeConstant(1);
    guard = appendConjunct(guard, sender, processNumber(m.src != nullptr ? m.src->uid.getName() : ""));
    return appendConjunct(guard, receiver, processNumber(m.dst != nullptr ? m.dst->uid.getName() : ""));
}

// Puts both variables back to 0 once the observer has read them, so the numbers of one
// communication cannot satisfy the guard of the next.
expression_t Translator::resetSenderReceiver() {
    expression_t update = makeConstant(1);
    update = appendUpdate(update, sender, 0);
    return appendUpdate(update, receiver, 0);
}

// Replaces each leaf named like a parameter of the instance by the constant its argument evaluates
// to: with id mapped to 3, ch[id] becomes ch[3]. Matching is by name, not by symbol. The
// expression is rewritten in place, so callers pass a deep clone to keep the original label
// intact.
void Translator::substituteArguments(expression_t& e, const instance_t& instance) {
    if (e.empty()) return;
    // Iterative over the tree, so that long expressions do not recurse once per term.
    std::vector<expression_t*> pending{&e};
    while (!pending.empty()) {
        expression_t* node = pending.back();
        pending.pop_back();
        if (node->empty()) continue;
        // Only leaves are overwritten, so the pointers to other nodes still waiting in the list
        // stay good.
        if (node->getSize() == 0) {
            const symbol_t symbol = node->getSymbol();
            if (symbol == symbol_t()) continue;
            for (const auto& [parameter, argument] : instance.mapping) {
                if (parameter.getName() != symbol.getName()) continue;
                *node =
                    expression_t::createConstant(compiler->evaluateConstant(argument), node->getPosition());
                node->setType(type_t::createPrimitive(INT));
                break;
            }
            continue;
        }
        for (uint32_t i = 0; i < node->getSize(); ++i) pending.push_back(&(*node)[i]);
    }
}

// An array channel matches by name alone, whatever its index, so ch[0] counts when the chart uses
// only ch[1]. The observer needs to hear those sends too, and addIgnoreLoops lets them pass. A
// plain channel has to match by its text.
bool Translator::isScenarioChannel(const expression_t& channel) const {
    const symbol_t symbol = channel.getSymbol();
    const bool array = symbol != symbol_t() && symbol.getType().is(ARRAY);
    for (const message_t& m : chart->messages) {
        if (m.label.empty() || m.label.getSize() == 0) continue;
        const expression_t& labelChannel = channelOf(m.label);
        if (array) {
            if (m.label.getSymbol() != symbol_t() && m.label.getSymbol().getName() == symbol.getName())
                return true;
        } else if (labelChannel.str() == channel.str()) {
            return true;
        }
    }
    return false;
}

// Collects in negations the ways in which a condition can fail, one entry for each edge to be
// added. A conjunction fails as soon as one side does, so "x < 5 && y > 2" pushes "x >= 5" and "y
// <= 2" separately. Callers clear the list first; with push false a comparison is only returned,
// for an enclosing disjunction to combine.
expression_t Translator::negateCondition(const expression_t& e, bool push) {
    switch (e.getKind()) {
    case AND:
        negateCondition(e[0], true);
        negateCondition(e[1], true);
        return expression_t();
    // A disjunction fails only when both sides do, so "x < 5 || y > 2" gives the single entry "x
    // >= 5 && y <= 2". The operands are negated without pushing, since neither failure is enough
    // alone.
    case OR: {
        expression_t right = negateCondition(e[1], false);
        expression_t left = negateCondition(e[0], false);
        // An operand without negation leaves the disjunction without one, as such a condition alone.
        if (left.empty() || right.empty()) return expression_t();
        expression_t result = expression_t::createBinary(AND, left, right, position, e.getType());
        if (push) negations.push_back(result);
        return result;
    }
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT: {
        static const std::map<kind_t, kind_t> complement = {{LT, GE},  {LE, GT}, {EQ, NEQ},
                                                            {NEQ, EQ}, {GE, LT}, {GT, LE}};
        expression_t result =
            expression_t::createBinary(complement.at(e.getKind()), e[0], e[1], position_t(), e.getType());
        if (push) negations.push_back(result);
        return result;
    }
    default:
        return expression_t();
    }
}

// Binds the symbols of a chart label to the observer template's own frame, because the observer
// has its own copies of the chart's parameters and variables. It needs observer to be set, which
// buildObserver does before the first edge.
expression_t Translator::observerCopy(const expression_t& e) {
    if (e.empty()) return e;
    return e.cloneInFrames(observer->frame, observer->frame);
}

// ---- Preparation ----

void Translator::declareIntVariable(std::string& name) {
    // The name is passed by reference and grows by "_o" until it is free: if the model already has
    // src, the variable becomes src_o. Later code has to use the member, not the literal name.
    symbol_t existing;
    while (resolve(name, existing)) name += "_o";
    type_t type =
        type_t::createRange(type_t::createPrimitive(INT), makeConstant(-32768), makeConstant(32767));
    document.globals.addVariable(type, name, expression_t(), position);
}

void Translator::declareBoolVariable(std::string& name, bool value) {
    // Finds a free name in the same way and leaves it in the caller's member.
    symbol_t existing;
    while (resolve(name, existing)) name += "_o";
    expression_t initialiser = expression_t::createConstant(value ? 1 : 0);
    initialiser.setType(type_t::createPrimitive(BOOL));
    document.globals.addVariable(type_t::createPrimitive(BOOL), name, initialiser, position_t());
}

// Brings model and chart into the form that the later steps rely on: line names that match process
// names, single processes in place of sets, numbers for the processes, and no template shared by
// two processes.
void Translator::prepare() {
    observerTemplateName = "obsTATemplate";
    sender = "src";
    receiver = "dst";
    commitFlag = "nxtCmt";
    lockFlag = "mayFire";
    suffix = "_o";
    declareIntVariable(sender);
    declareIntVariable(receiver);
    // The lines are checked first, as they are compared with the process names of the system, such
    // as T(1,2). Expansion then replaces those names in the document and in the chart alike.
    checkInstanceLines();
    expandProcessSets();
    int32_t counter = 1;
    // Numbering waits for the expansion, so that each process of a former set has its own number
    // under its new name.
    for (const instance_t& p : document.processes) processNumbers[p.uid.getName()] = counter++;
    regions = chart->getRegions();
    // Every process gets a template of its own, so that instrumenting one process leaves the others be.
    for (auto it = document.processes.begin(); it != document.processes.end(); ++it) {
        const bool sharedLater = std::any_of(std::next(it), document.processes.end(),
                                             [&](const instance_t& q) { return q.templ == it->templ; });
        // The last user keeps the original: if P1, P2 and P3 share T, P1 and P2 get copies and P3
        // stays with T. Sharing would make one edge write the numbers of several processes into
        // src or dst.
        if (sharedLater && it->templ != nullptr) it->templ = copyTemplate(*it->templ, it->uid.getName());
    }
}

// Makes sure that each line of the chart stands for a process of the compiled system, and throws
// when one does not. A line with arguments is renamed on the way to the text form that the system
// uses.
void Translator::checkInstanceLines() {
    std::set<std::string> names;
    for (const auto& p : system->processes) names.insert(p->name);
    for (instance_line_t& line : chart->instances) {
        std::string text = line.uid.getName();
        if (line.templ != nullptr && line.templ != chart && !line.mapping.empty()) {
            text = line.templ->uid.getName() + "(";
            bool first = true;
            for (uint32_t i = 0; i < line.parameters.getSize(); ++i) {
                auto found = line.mapping.find(line.parameters[i]);
                if (found == line.mapping.end()) continue;
                // The arguments of a line may use the chart's own parameters, so these are put in
                // first: T(id) in a chart instantiated with id = 3 becomes T(3).
                expression_t argument = found->second.deepClone();
                substituteArguments(argument, *chartInstance);
                text += (first ? "" : ",") + argument.str();
                first = false;
            }
            text += ")";
            line.uid.setName(text);
        }
        if (names.count(text) == 0)
            throw std::runtime_error((boost::format("$No_such_TA_process: %1%") % text).str());
    }
}

std::map<symbol_t, expression_t>
Translator::getMapping(const instance_t& templ,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    std::map<symbol_t, expression_t> mapping;
    for (const auto& [name, text] : values) {
        symbol_t parameter;
        if (!templ.parameters.resolve(name, parameter)) unresolved();
        // The value must start with an integer that fits 32 bits; a failed read throws instead of
        // binding the parameter to a wrong value.
        std::istringstream in(text);
        int32_t value = 0;
        if (!(in >> value)) throw std::logic_error("Error in Translator::getMapping().");
        mapping.emplace(parameter, makeConstant(value));
    }
    return mapping;
}

// Replaces each process set by one named process per member. The members come from the compiled
// system, which already lists them with their argument values.
void Translator::expandProcessSets() {
    for (auto it = document.processes.begin(); it != document.processes.end();) {
        const symbol_t uid = it->uid;
        // The iterator moves on before the removal, which takes away the element it stood on. The
        // symbol is copied above for the same reason.
        ++it;
        if (uid.getType().getKind() == PROCESS_SET) document.removeProcess(uid);
    }
    for (const auto& p : system->processes) {
        const symbol_t templ = resolveOrThrow(p->templateName);
        if (p->name.find('(') == std::string::npos) continue;
        std::string name = p->name;
        // Turns the system's name into an identifier that the builder can declare: "T(1,2)"
        // becomes "T(1_2)", then "T1_2)" and at last "T1_2".
        std::replace(name.begin(), name.end(), ',', '_');
        name.erase(name.find('('), 1);
        const size_t close = name.find(')');
        if (close != std::string::npos) name.erase(close, 1);
        const auto* source = static_cast<const template_t*>(templ.getData());
        std::vector<std::pair<std::string, std::string>> values;
        for (const ProcessArgument& a : p->arguments) values.emplace_back(a.parameter, a.value);
        instantiateTemplate(name, p->templateName, getMapping(*source, values), 0);
        DocumentBuilder::process(name.c_str());
        // The chart line has to follow the new name, or its process number would no longer be
        // found and its message guards would not match.
        for (instance_line_t& line : chart->instances) {
            if (line.uid.getName() != p->name) continue;
            line.uid.setName(name);
            break;
        }
    }
}

// Declares name as an instance of the template through the builder's own calls, as if it had been
// parsed, and returns its record. Parameters without a mapping are left out, and the caller says
// how many of them stay unbound.
instance_t* Translator::instantiateTemplate(const std::string& name, const std::string& templateName,
                                            const std::map<symbol_t, expression_t>& mapping,
                                            uint64_t unbound) {
    instantiationBegin(name.c_str(), 0, templateName.c_str());
    // Arguments go in the template's parameter order, which is the order the instantiation takes them in.
    const symbol_t templ = resolveOrThrow(templateName);
    const auto* source = static_cast<const instance_t*>(templ.getData());
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < source->parameters.getSize(); ++i) {
        auto found = mapping.find(source->parameters[i]);
        if (found == mapping.end()) continue;
        pushExpression(found->second);
        ++pushed;
    }
    instantiationEnd(name.c_str(), 0, templateName.c_str(), pushed);
    auto* record = static_cast<instance_t*>(resolveOrThrow(name).getData());
    if (record == nullptr) unresolved();
    record->unbound = unbound;
    return record;
}

// Opens a template with the parameters, variables and functions of templ and leaves it open, as
// currentTemplate, for the caller to add locations and edges and then call procEnd. The parameter
// frame is set before the template begins, so that the new template can take it over.
void Translator::beginTemplateCopy(template_t& templ, const std::string& name) {
    parameterFrame = templ.parameters;
    lscProcBegin(name.c_str(), true, "", "");
    document.copyVariables(templ, *currentTemplate);
    std::string functions;
    for (const function_t& f : templ.functions) functions += f.str() + "\n";
    // Functions are copied by printing and parsing them again, which binds their bodies to the new
    // template's symbols. The variables have to be there already, since the bodies may use them.
    if (!functions.empty()) parseText(functions.c_str(), this, true, PART_DECLARATIONS, "");
    currentTemplate->unbound = templ.unbound;
}

// Gives a process its own equal template. Locations come first, because the builder finds the ends
// of an edge by name; branch points are refused, so both ends of an edge are locations. The
// template that was open before is restored at the end.
template_t* Translator::copyTemplate(template_t& templ, const std::string& processName) {
    if (!templ.branchpoints.empty())
        throw std::logic_error(
            "A template with branch points shared by several processes cannot be observed: " +
            templ.uid.getName());
    template_t* previous = currentTemplate;
    beginTemplateCopy(templ, processName + "Template");
    template_t* copy = currentTemplate;
    for (const location_t& l : templ.locations) {
        const std::string name = l.uid.getName();
        copy->addLocation(name, l.invariant, expression_t(), l.uid.getPosition());
        if (templ.init == l.uid) procStateInit(name.c_str());
        if (l.uid.getType().is(COMMITTED))
            procStateCommit(name.c_str());
        else if (l.uid.getType().is(URGENT))
            procStateUrgent(name.c_str());
    }
    for (const edge_t& e : templ.edges) {
        if (e.select.getSize() > 1)
            throw std::logic_error("An edge with several select variables in a template shared by several "
                                   "processes cannot be observed: " +
                                   edgeText(templ, e));
        procEdgeBegin(e.src->uid.getName().c_str(), e.dst->uid.getName().c_str(), e.control,
                      e.actname.c_str());
        // The builder takes the type of a select variable from its type stack, so it is pushed
        // just before the call. This comes before the labels are copied, as they may refer to the
        // variable.
        if (e.select.getSize() == 1) {
            typeStack.push_back(e.select[0].getType());
            procSelect(e.select[0].getName().c_str());
        }
        auto copyLabel = [&](const expression_t& label) {
            return label.cloneInFrames(copy->frame, currentEdge->select);
        };
        if (!e.guard.empty()) currentEdge->guard = copyLabel(e.guard);
        if (!e.assign.empty()) currentEdge->assign = copyLabel(e.assign);
        if (!e.sync.empty()) currentEdge->sync = copyLabel(e.sync);
        procEdgeEnd(e.src->uid.getName().c_str(), e.dst->uid.getName().c_str());
    }
    copy->restrictedParameters = templ.restrictedParameters;
    copy->progress = templ.progress;
    procEnd();
    currentTemplate = previous;
    return copy;
}

// ---- The observer ----

std::vector<int32_t> Translator::cutKey(const lsc_cut_t& cut) {
    // Sorting makes the key independent of the order of passing: regions 3 then 1 and regions 1
    // then 3 both give {1, 3}, so different paths meet in one location.
    std::vector<int32_t> key;
    key.reserve(cut.regions.size());
    for (const lsc_region_t& r : cut.regions) key.push_back(r.number);
    std::sort(key.begin(), key.end());
    return key;
}

// Returns null for a cut not yet entered. The result points into cutTable, so use it before
// entering another cut.
const Translator::CutEntry* Translator::findCut(const lsc_cut_t& cut) const {
    // Cuts are equal when they hold the same regions in any order: looked up by their sorted numbers.
    auto found = cutIndex.find(cutKey(cut));
    return found == cutIndex.end() ? nullptr : &cutTable[found->second];
}

void Translator::enterCut(const lsc_cut_t& cut, int32_t location) {
    // The index is taken before the cut is appended, so it is the position that the new entry
    // gets.
    cutIndex.emplace(cutKey(cut), cutTable.size());
    cutTable.push_back({cut, location});
}

// Finds the regions that may come next after a cut. The result is uniform: its regions are all in
// the prechart or all outside, and all with a message or all without. Callers rely on this when
// they look only at the first one.
std::vector<lsc_region_t> Translator::minimalRegions(const lsc_cut_t& cut) const {
    // Marks instead of a search per region: long charts have as many cuts as regions.
    std::vector<bool> taken(regions.size(), false);
    for (const lsc_region_t& r : cut.regions)
        if (r.number >= 0 && static_cast<size_t>(r.number) < taken.size()) taken[r.number] = true;
    std::vector<lsc_region_t> remaining;
    for (const lsc_region_t& r : regions)
        if (r.number < 0 || static_cast<size_t>(r.number) >= taken.size() || !taken[r.number])
            remaining.push_back(r);
    std::vector<std::vector<lsc_region_t>> lines;
    for (const instance_line_t& line : chart->instances) lines.push_back(line.getRegions(remaining));
    // Candidates are the first remaining regions of the lines. A message lies on two lines, so the
    // number check keeps it from being listed twice.
    std::vector<lsc_region_t> candidates;
    for (const auto& list : lines)
        if (!list.empty() && !hasNumber(candidates, list.front().number)) candidates.push_back(list.front());
    // A region that is first on one line but later on another has to wait. With m1, m2 on line A
    // and m2 on line B, both are candidates, but m2 comes second on A, so only m1 remains.
    auto laterSomewhere = [&](const lsc_region_t& c) {
        for (const auto& list : lines)
            for (size_t k = 1; k < list.size(); ++k)
                if (list[k].number == c.number) return true;
        return false;
    };
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), laterSomewhere), candidates.end());
    // The main chart may not begin while a prechart region can still come, even on a line that has
    // already finished its part of the prechart.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const lsc_region_t& r) { return r.isInPrechart(); }))
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const lsc_region_t& r) { return !r.isInPrechart(); }),
                         candidates.end());
    // Conditions and updates without a message go before messages, since they belong to the moment
    // reached and wait for no communication.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const lsc_region_t& r) { return !r.hasMessage(); }))
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const lsc_region_t& r) { return r.hasMessage(); }),
                         candidates.end());
    return candidates;
}

// The returned index is the handle used for edges and cuts. The two lists grow together, so it is
// valid in both. The observer's template has to be open.
int32_t Translator::addLocation(const std::string& name) {
    procState(name.c_str(), false, false);
    locationNames.push_back(name);
    committedLocations.push_back(false);
    return static_cast<int32_t>(locationNames.size()) - 1;
}

void Translator::markCommitted(int32_t location) {
    if (committedLocations[location]) return;
    procStateCommit(locationNames[location].c_str());
    committedLocations[location] = true;
}

// Empty parts are not assigned, so the edge keeps what the builder gave it. Labels have to be
// bound to the observer's frame beforehand if they come from the chart.
void Translator::addObserverEdge(int32_t from, int32_t to, expression_t guard, expression_t update,
                                 expression_t sync) {
    procEdgeBegin(locationNames[from].c_str(), locationNames[to].c_str(), false, "SKIP");
    if (!guard.empty()) currentEdge->guard = guard;
    if (!update.empty()) currentEdge->assign = update;
    if (!sync.empty()) currentEdge->sync = sync;
    procEdgeEnd(locationNames[from].c_str(), locationNames[to].c_str());
}

// Makes the step that passes one region. A region with a condition and a message needs both in one
// edge, for example "x < 5 && src == 2 && dst == 3", with the message as synchronisation. Its own
// update runs before src and dst are cleared, and a region without a message leaves them alone.
void Translator::addRegionEdge(int32_t from, int32_t to, const lsc_region_t& p) {
    expression_t guard, update, sync;
    if (p.hasCondition()) guard = p.condition->label;
    if (p.hasUpdate()) update = p.update->label;
    if (p.hasMessage()) {
        guard = conjunction(guard, messageGuard(*p.message));
        sync = p.message->label;
        expression_t reset = resetSenderReceiver();
        update = update.empty() || isConstant(update)
                     ? reset
                     : expression_t::createBinary(COMMA, update, reset, position, reset.getType());
    }
    addObserverEdge(from, to, observerCopy(guard), observerCopy(update), observerCopy(sync));
}

// Creates the locations reached from a cut and the edges between them. One cut object is shared by
// the walk: a region is appended on the way down and erased on the way back, so cut is unchanged
// at the end. The starting cut must already be entered with its location. For prechart region 0
// and main region 1 the result is lpmin, lmin after region 0 and lmax after both.
void Translator::explore(lsc_cut_t& cut) {
    // Depth-first over the cuts, with an explicit stack so that long charts do not recurse per region.
    struct Frame {
        std::vector<lsc_region_t> minimal;
        size_t next = 0;
        int32_t source = -1;
        int32_t pendingTarget = -1; // the new location whose exploration runs above this frame
    };
    std::vector<Frame> stack;
    auto open = [&](lsc_cut_t& c) -> bool {
        // The full cut has no next region and gets no frame. The loop then finds the pending
        // target at once and adds the edge into lmax.
        if (c.regions.size() == regions.size()) return false;
        Frame f;
        f.minimal = minimalRegions(c);
        const CutEntry* entry = findCut(c);
        if (entry == nullptr || entry->location < 0) throw std::logic_error("Source not found");
        f.source = entry->location;
        stack.push_back(std::move(f));
        return true;
    };
    if (!open(cut)) return;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.pendingTarget >= 0) {
            // Back from the exploration of the cut that the region led to.
            const lsc_region_t& p = f.minimal[f.next];
            // The edge is added on return, when cut again holds the source's regions plus p, which
            // is then erased before the next region is tried.
            addRegionEdge(f.source, f.pendingTarget, p);
            cut.eraseRegion(p);
            f.pendingTarget = -1;
            ++f.next;
            continue;
        }
        if (f.next == f.minimal.size()) {
            stack.pop_back();
            continue;
        }
        // The callback may throw to stop the translation, so it runs once for each region tried:
        // the number of cuts can grow fast when lines are independent.
        if (tick) tick();
        const lsc_region_t p = f.minimal[f.next];
        cut.regions.push_back(p);
        // A cut already reached by another order needs only an edge to its location; exploring it
        // again would repeat everything below it.
        if (const CutEntry* known = findCut(cut)) {
            addRegionEdge(f.source, known->location, p);
            cut.eraseRegion(p);
            ++f.next;
            continue;
        }
        if (f.next == 0 && !p.hasMessage()) markCommitted(f.source);
        std::string name;
        const int32_t index = static_cast<int32_t>(locationNames.size());
        bool isMax = false, isMin = false;
        if (cut.regions.size() == regions.size()) {
            isMax = true;
        } else {
            const std::vector<lsc_region_t> next = minimalRegions(cut);
            // The cut that completes the prechart is the one whose next region lies in the main
            // chart while what it holds is still prechart. Its location is where the main chart
            // begins to be required.
            isMin = !next.empty() && !next.front().isInPrechart() && cut.isInPrechart();
        }
        name = isMax ? "lmax" : isMin ? "lmin" : "id" + std::to_string(index);
        addLocation(name);
        if (isMax) lmaxIndex = index;
        if (isMin) lminIndex = index;
        cut.id = static_cast<int32_t>(cutTable.size());
        enterCut(cut, index);
        f.pendingTarget = index;
        open(cut); // may invalidate f
    }
}

// Lets the observer take communications on chart channels that the chart does not show, by loops
// that change nothing but src and dst. Without them the second half of such a send would find no
// receiver and would block its process. Locations already committed get no loop, so lmax has to be
// marked before this runs, and Err is added afterwards.
void Translator::addIgnoreLoops() {
    std::vector<expression_t> collected;
    std::set<std::string> seen;
    auto collect = [&](expression_t sync) {
        const std::string text = channelOf(sync).str();
        if (seen.insert(text).second) collected.push_back(sync);
    };
    for (const instance_t& process : document.processes) {
        if (process.templ == nullptr || process.templ == observer) continue;
        for (const edge_t& e : process.templ->edges) {
            if (e.sync.empty() || e.sync.getKind() != SYNC) continue;
            expression_t sync = e.sync.deepClone();
            substituteArguments(sync, process);
            const expression_t& channel = channelOf(sync);
            // An index that is still variable after the arguments are put in is spread over its
            // value range: ch[i] with i from 0 to 2 gives ch[0], ch[1] and ch[2]. Each concrete
            // channel then gets its own guard.
            if (channel.getKind() == ARRAY && channel[1].getType().is(RANGE) &&
                channel[1].getKind() != CONSTANT) {
                const ValueRange range = compiler->getAnalyser().getRange(channel[1]);
                // The 64-bit counter can step past an upper end of 2147483647, where a 32-bit one
                // would overflow.
                for (int64_t v = range.lower; v <= range.upper; ++v) {
                    expression_t copy = sync.deepClone();
                    copy[0][1] = makeConstant(static_cast<int32_t>(v));
                    collect(copy);
                }
            } else {
                collect(sync);
            }
        }
    }
    for (const expression_t& sync : collected) {
        const expression_t& c = channelOf(sync);
        if (!isScenarioChannel(c)) continue;
        std::vector<const message_t*> matching;
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (const message_t& m : chart->messages) {
            expression_t label = m.label.deepClone();
            substituteArguments(label, *chartInstance);
            if (channelOf(label).str() != c.str()) continue;
            // Messages with the same channel, sender and receiver have the same guard, so one of
            // them is enough.
            const auto key =
                std::make_pair(processNumber(m.src->uid.getName()), processNumber(m.dst->uid.getName()));
            if (pairs.insert(key).second) matching.push_back(&m);
        }
        const size_t existing = locationNames.size();
        for (size_t l = 0; l < existing; ++l) {
            if (committedLocations[l]) continue;
            // The loop is open to pairs that no message of the chart uses: for messages 2 to 3 and
            // 2 to 4 it reads "!(src == 2 && dst == 3) && !(src == 2 && dst == 4)". When nothing
            // matches, as for an array element the chart does not name, the guard stays 1.
            expression_t guard = makeConstant(1);
            for (const message_t* m : matching)
                guard = conjunction(guard, expression_t::createUnary(NOT, messageGuard(*m), position_t(),
                                                                     type_t::createPrimitive(BOOL)));
            addObserverEdge(static_cast<int32_t>(l), static_cast<int32_t>(l), guard, resetSenderReceiver(),
                            expression_t::createSync(c, 0, position));
        }
    }
}

// A cold condition that fails abandons the match without an error: the observer returns to
// location 0. Each negated part has its own edge, so any one of them is enough to leave.
void Translator::addColdConditionEdges() {
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const lsc_cut_t cut = cutTable[k].cut;
        const int32_t from = cutTable[k].location;
        for (const lsc_region_t& p : minimalRegions(cut)) {
            if (!p.hasCondition() || p.condition->isHot) continue;
            negations.clear();
            negateCondition(p.condition->label, true);
            for (const expression_t& a : std::vector<expression_t>(negations)) {
                // With a message the condition is judged when that message passes, so the edge
                // needs the same participants and synchronisation and clears src and dst. Without
                // one there is nothing to hear or to clear.
                if (p.hasMessage())
                    addObserverEdge(from, 0, observerCopy(conjunction(a, messageGuard(*p.message))),
                                    resetSenderReceiver(), observerCopy(p.message->label));
                else
                    addObserverEdge(from, 0, observerCopy(a), expression_t(), expression_t());
            }
        }
    }
}

// Tells whether a cut lies in a prechart not yet complete: what is passed and what comes next are
// both prechart. From there an unexpected message only restarts the match, while later it is an
// error.
bool Translator::prechartReset(const lsc_cut_t& cut) const {
    if (!cut.isInPrechart()) return false;
    const std::vector<lsc_region_t> minimal = minimalRegions(cut);
    return !minimal.empty() && minimal.front().isInPrechart();
}

// A chart message out of turn during the prechart sends the observer back to location 0. The empty
// cut is skipped, as its location is already the start.
void Translator::addPrechartResetEdges() {
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const lsc_cut_t cut = cutTable[k].cut;
        if (cut.regions.empty() || !prechartReset(cut)) continue;
        const std::vector<lsc_region_t> minimal = minimalRegions(cut);
        for (const message_t& m : chart->messages) {
            if (expectedNext(m, minimal)) continue;
            addObserverEdge(cutTable[k].location, 0, messageGuard(m), resetSenderReceiver(),
                            observerCopy(m.label));
        }
    }
}

void Translator::addInvariantLoops() {
    // Before the prechart starts to match, its messages may pass freely.
    std::set<std::string> labels;
    // Collects the labels that already have an unconditional loop at the start. Inserting into the
    // same set below also gives a label shared by several messages just one loop.
    for (const edge_t& e : observer->edges)
        if (e.src->nr == 0 && e.dst->nr == 0 && !e.sync.empty() && isTrueConstant(e.guard))
            labels.insert(e.sync.str());
    for (const message_t& m : chart->messages) {
        if (!labels.insert(m.label.str()).second) continue;
        addObserverEdge(0, 0, expression_t(), expression_t(), observerCopy(m.label));
    }
}

// Adds the location for violations of the main chart. No edge leaves Err and it is committed, so
// time cannot pass there and lmax can no longer be reached, which makes the leads-to property
// fail.
void Translator::addErrorLocation() {
    errIndex = addLocation("Err");
    markCommitted(errIndex);
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const lsc_cut_t cut = cutTable[k].cut;
        const int32_t from = cutTable[k].location;
        // In an unfinished prechart a wrong message is handled by the reset edges, and lmax is
        // left at once by its own edge, so neither gets an edge to Err.
        if (from == lmaxIndex || prechartReset(cut)) continue;
        const std::vector<lsc_region_t> minimal = minimalRegions(cut);
        for (const lsc_region_t& r : regions) {
            if (!r.hasMessage() || expectedNext(*r.message, minimal)) continue;
            addObserverEdge(from, errIndex, messageGuard(*r.message), expression_t(),
                            observerCopy(r.message->label));
        }
        // A hot condition must hold when it is reached, so its failure leads to Err where a cold
        // one would lead back to the start. src and dst need no clearing, as nothing is heard
        // after Err.
        for (const lsc_region_t& p : minimal) {
            if (!p.hasCondition() || !p.condition->isHot) continue;
            negations.clear();
            negateCondition(p.condition->label, true);
            for (const expression_t& a : std::vector<expression_t>(negations)) {
                if (p.hasMessage())
                    addObserverEdge(from, errIndex, observerCopy(conjunction(a, messageGuard(*p.message))),
                                    expression_t(), observerCopy(p.message->label));
                else
                    addObserverEdge(from, errIndex, observerCopy(a), expression_t(), expression_t());
            }
        }
    }
}

// Builds the observer's template and its instance; compose adds it to the processes only later.
// The start location and the empty cut must exist before explore, and the extra edges come after
// it because they run over the finished table of cuts.
void Translator::buildObserver() {
    prepare();
    const auto inPrechart = [](const lsc_region_t& r) { return r.isInPrechart(); };
    // This also refuses a chart without regions, as the test holds for an empty list. Such a chart
    // would have no lmax to reach.
    if (std::all_of(regions.begin(), regions.end(), inPrechart))
        throw std::logic_error("The chart has no events outside its prechart: " + chart->uid.getName());
    // A prechart that holds no event asks for nothing before the main chart: it counts as none.
    const bool prechart = chart->hasPrechart && std::any_of(regions.begin(), regions.end(), inPrechart);
    symbol_t existing;
    while (resolve(observerTemplateName, existing)) observerTemplateName += "_o";
    beginTemplateCopy(*chart, observerTemplateName);
    observer = currentTemplate;
    lminIndex = lmaxIndex = 0;
    addLocation(prechart ? "lpmin" : "lmin");
    procStateInit(locationNames[0].c_str());
    enterCut(lsc_cut_t(0), 0);
    lsc_cut_t cut(0);
    explore(cut);
    // After a complete match the observer starts again, so later occurrences of the chart are
    // checked too. lmax is committed, so it is left without delay.
    addObserverEdge(lmaxIndex, 0, expression_t(), expression_t(), expression_t());
    markCommitted(lmaxIndex);
    addIgnoreLoops();
    addColdConditionEdges();
    if (prechart) {
        addPrechartResetEdges();
        if (chart->isInvariant()) addInvariantLoops();
    }
    addErrorLocation();
    procEnd();
    std::string name = "obsTA";
    while (resolve(name, existing)) name += "_o";
    document.observerProcessName = name;
    // The observer takes the chart's own arguments, so its copied parameters have the values that
    // the query's chart was given.
    observerInstance =
        instantiateTemplate(name, observerTemplateName, chartInstance->mapping, chartInstance->unbound);
}

// ---- Composition ----

void Translator::chooseChannelSuffix() {
    // The suffix must not end the name of an existing global channel, because endsWithSuffix tells
    // the copies from the model's channels by it alone. If "_o" is taken, "_o0", "_o1" and so on
    // are tried.
    auto taken = [&](const std::string& s) {
        for (const variable_t& v : document.globals.variables) {
            const type_t type = v.uid.getType();
            const bool channel = type.is(CHANNEL) || (type.is(ARRAY) && type.strip().getSub().is(CHANNEL));
            const std::string& name = v.uid.getName();
            if (channel && name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
                return true;
        }
        return false;
    };
    suffix = "_o";
    for (int32_t k = 0; taken(suffix); ++k) suffix = "_o" + std::to_string(k);
}

// Declares the copy on first use and returns the existing one later, so the senders and the
// observer meet on the same channel.
symbol_t Translator::declareChannel(const expression_t& sync, const std::string& name) {
    symbol_t existing;
    if (!resolve(name, existing)) {
        // The copy has the chart channel's dimensions, but neither its urgency nor broadcast.
        std::vector<type_t> sizes;
        const symbol_t original = sync.getSymbol();
        type_t t = original != symbol_t() ? original.getType() : type_t();
        while (!t.unknown() && t.strip().getKind() == ARRAY) {
            sizes.push_back(t.strip().getArraySize());
            t = t.strip().getSub();
        }
        type_t type = type_t::createPrimitive(CHANNEL);
        // The sizes were collected from the outermost inwards and are wrapped in reverse: for
        // c[2][3] the channel is first made an array of 3, then of 2.
        for (size_t k = sizes.size(); k-- > 0;) type = type_t::createArray(type, sizes[k]);
        document.globals.addVariable(type, name, expression_t(), sync.getPosition());
    }
    return resolveOrThrow(name);
}

// The arguments of the process are put into a clone, so that a channel like ch[id] is compared by
// its actual index while the edge keeps its label.
bool Translator::usesChartChannel(const expression_t& sync, const instance_t& process) {
    expression_t copy = channelOf(sync).deepClone();
    substituteArguments(copy, process);
    return isScenarioChannel(copy);
}

bool Translator::endsWithSuffix(const expression_t& sync) const {
    const std::string name = sync.getSymbol().getName();
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Turns "a to b on ch!" into two edges: a to a new committed location on ch!, then on to b on the
// copy ch_o!. The real receiver takes the first and the observer the second, when src and dst are
// both known. mayFire is false in between, so no other chart send can overwrite them before the
// observer has read them.
void Translator::splitScenarioSenders() {
    declareBoolVariable(lockFlag, true);
    for (instance_t& process : document.processes) {
        template_t* templ = process.templ;
        if (templ == nullptr || templ == observer || !templ->isTA) continue;
        // The edges are copied out first, since the loop below adds edges to the list and erases
        // from it.
        std::vector<edge_t> split;
        for (const edge_t& e : templ->edges)
            if (!e.sync.empty() && e.sync.getKind() == SYNC && sends(e.sync) &&
                usesChartChannel(e.sync, process))
                split.push_back(e);
        int32_t k = 0;
        for (const edge_t& e : split) {
            // A select variable is bound on one edge only, so the second half could not use the
            // value chosen in the first.
            if (e.select.getSize() > 0)
                throw std::logic_error(
                    "A send on a chart channel from an edge with select variables cannot be "
                    "observed: " +
                    edgeText(*templ, e));
            std::string name = "o_id" + std::to_string(k++);
            symbol_t clash;
            while (templ->frame.resolve(name, clash)) name = "o_" + name;
            // The new location takes the invariant of the target, because the original update
            // already runs on the way into it. Being committed, it adds no delay.
            templ->addLocation(name, e.dst->invariant, expression_t(), position_t());
            symbol_t middle;
            if (!templ->frame.resolve(name, middle)) unresolved();
            middle.setType(middle.getType().createPrefix(COMMITTED));
            edge_t& first = templ->addEdge(e.src->uid, middle, false, "SKIP");
            first.sync = e.sync;
            first.assign = flagAssignment(e.assign, lockFlag, false);
            // The lock is tested here and cleared by the same edge's update, so two chart sends
            // cannot both be between their halves.
            first.guard = conjunction(e.guard, expression_t::createIdentifier(resolveOrThrow(lockFlag)));
            first.select = frame_t::createFrame(frameStack.back());
            const symbol_t copy = declareChannel(e.sync, e.sync.getSymbol().getName() + suffix);
            edge_t& second = templ->addEdge(middle, e.dst->uid, false, "SKIP");
            second.guard = makeConstant(1);
            second.assign = flagAssignment(expression_t(), lockFlag, true);
            second.sync = e.sync.cloneReplacingSymbol(e.sync.getSymbol(), copy);
            second.select = frame_t::createFrame(frameStack.back());
            // The original edge is replaced by the pair and removed by its number, since e is a
            // copy and not the element in the list.
            const int32_t number = e.nr;
            templ->edges.erase(std::remove_if(templ->edges.begin(), templ->edges.end(),
                                              [&](const edge_t& x) { return x.nr == number; }),
                               templ->edges.end());
        }
    }
}

// Moves the observer to the channel copies. On the original channels it would compete with the
// real receivers and would hear a send before src and dst are set. The labels have to stay as in
// the chart until the observer is finished, as its construction compares them with the model's
// channels.
void Translator::renameObserverChannels() {
    for (edge_t& e : observer->edges) {
        if (e.sync.empty()) continue;
        const symbol_t copy = declareChannel(e.sync, e.sync.getSymbol().getName() + suffix);
        e.sync = e.sync.cloneReplacingSymbol(e.sync.getSymbol(), copy);
    }
}

// Lets the observer finish its committed steps before the next chart message is sent. The flag is
// set on entering a committed location and cleared on leaving for an ordinary one; a step between
// two committed locations takes the first branch and keeps it set.
void Translator::addCommitFlag() {
    declareBoolVariable(commitFlag, false);
    for (edge_t& e : observer->edges) {
        if (e.dst->uid.getType().is(COMMITTED))
            e.assign = flagAssignment(e.assign, commitFlag, true);
        else if (e.src->uid.getType().is(COMMITTED))
            e.assign = flagAssignment(e.assign, commitFlag, false);
    }
    for (instance_t& process : document.processes) {
        if (process.templ == nullptr || process.templ == observer) continue;
        for (edge_t& e : process.templ->edges) {
            if (e.sync.empty() || e.sync.getKind() != SYNC || endsWithSuffix(e.sync)) continue;
            // Only sends from a committed location need the guard: they could be chosen ahead of
            // the observer's committed step. The second halves end with the suffix and are skipped
            // above, as the observer has to hear them.
            if (e.src->uid.getType().is(COMMITTED) && sends(e.sync) && usesChartChannel(e.sync, process))
                e.guard = conjunction(
                    e.guard,
                    expression_t::createUnary(NOT, expression_t::createIdentifier(resolveOrThrow(commitFlag)),
                                              position_t(), type_t::createPrimitive(BOOL)));
        }
    }
}

// Makes each edge on a chart channel leave the number of its process, in src for a send and in dst
// for a receive. The observer reads both at the second half of the send, which is skipped here
// because it has the suffix. This relies on each process having its own template.
void Translator::addSenderReceiverUpdates() {
    for (instance_t& process : document.processes) {
        if (process.templ == nullptr || process.templ == observer) continue;
        const int32_t number = processNumber(process.uid.getName());
        for (edge_t& e : process.templ->edges) {
            if (e.sync.empty() || e.sync.getKind() != SYNC || endsWithSuffix(e.sync)) continue;
            if (!usesChartChannel(e.sync, process)) continue;
            e.assign = appendUpdate(e.assign, sends(e.sync) ? sender : receiver, number);
        }
    }
}

// The order matters: the observer is built while the model still has its original edges, the
// suffix is chosen before channels with it exist, and the splitting comes before the flag and
// number updates, which must go on the first halves only.
void Translator::compose() {
    buildObserver();
    chooseChannelSuffix();
    splitScenarioSenders();
    renameObserverChannels();
    addCommitFlag();
    addSenderReceiverUpdates();
    symbol_t symbol;
    if (!resolve(document.observerProcessName, symbol))
        throw std::logic_error("Unresolved observer TA symbol");
    // The observer becomes a process only now, after the loops that rewrite the model's processes.
    document.addProcess(*static_cast<instance_t*>(symbol.getData()), symbol.getPosition());
    procPriority(document.observerProcessName);
}
