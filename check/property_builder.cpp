/*
 * Builds JobQuery records from query text: the parser calls back into the builder, property takes
 * each finished formula, refuses what the model's features rule out, and appends a record whose
 * query kind typeCheckProperty then fills in. Expectation comments met during parse are held with
 * their positions and attached once parsing ends, through propertyStarts, which must stay in step
 * with the queries added since parse began. Unsupported queries end in exceptions, while errors
 * recorded in the document make property return without adding a query.
 */
#include "check/property_builder.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "model/document.h"
#include "model/typeexception.h"
#include "parser/parser.h"
#include "runtime/system.h"

PropertyBuilder::PropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system)
    : ZOLT::StatementBuilder(document, {}), typeChecker(document, false), system(std::move(system)) {}

PropertyBuilder::~PropertyBuilder() {
    properties.clear();
    system.reset();
}

void PropertyBuilder::releaseProperties() {
    // Keeps the numbering going across releases: after 3 released queries the next one gets index
    // 3, not 0.
    released += properties.size();
    properties.clear();
    properties.shrink_to_fit();
}

void PropertyBuilder::parse(const char* text) {
    expectComments.clear();
    propertyStarts.clear();
    // Queries from earlier calls may still be in the list; this call's comments may only go to
    // those from here on.
    const size_t first = properties.size();
    parsing = true;
    try {
        parsePropertyBuffer(text, this, "");
    } catch (...) {
        // Queries completed before the failure stay in the list and still get their expectations.
        // Clearing the flag makes a later handleExpect act at once instead of storing its text.
        parsing = false;
        attachExpectComments(first);
        throw;
    }
    parsing = false;
    attachExpectComments(first);
}

// The parser reduces a property only once it has read past it, so an expectation comment that follows a
// query is scanned before that query is complete; it belongs to the last query that starts before it.
void PropertyBuilder::attachExpectComments(size_t first) {
    for (const auto& [text, at] : expectComments) {
        // Past the end means no owner, so a comment before the first query is dropped. With
        // queries starting at 0 and 20, a comment at 12 goes to the first and one at 25 to the
        // second, since the last match wins.
        size_t owner = properties.size();
        for (size_t k = first; k < properties.size() && k - first < propertyStarts.size(); ++k)
            if (propertyStarts[k - first] < at) owner = k;
        if (owner < properties.size()) parseExpectation(text, properties[owner]);
    }
    expectComments.clear();
    propertyStarts.clear();
}

ZOLT::variable_t* PropertyBuilder::addVariable(ZOLT::type_t, const std::string&, ZOLT::expression_t,
                                               ZOLT::position_t) {
    throw ZOLT::NotSupportedException("addVariable is not supported");
}

bool PropertyBuilder::addFunction(ZOLT::type_t, const std::string&, ZOLT::position_t) {
    throw ZOLT::NotSupportedException("addFunction is not supported");
}

void PropertyBuilder::handleExpect(const char* text) {
    if (text == nullptr || *text == '\0') return;
    // Outside a parse the latest query takes the text at once, and without a query it is dropped.
    if (parsing)
        expectComments.emplace_back(text, position.start);
    else if (!properties.empty())
        parseExpectation(text, properties.back());
}

// Only checks that the name resolves to an LSC instance; nothing is stored.
void PropertyBuilder::scenario(const char* name) {
    ZOLT::symbol_t symbol;
    if (!resolve(name, symbol))
        throw std::runtime_error((boost::format("$No_such_scenario: %1%") % name).str());
    if (symbol.getType().getKind() != ZOLT::kind_t::LSC_INSTANCE)
        throw std::runtime_error((boost::format("$Not_a_LSC_template: %1%") % symbol.getName()).str());
}

void PropertyBuilder::property() {
    ZOLT::expression_t formula = popExpression();
    typeChecker.checkProperty(formula);
    // Errors recorded before this query count too, so nothing is added while the document holds
    // one.
    if (!document.errors.empty()) return;
    const int kind = static_cast<int>(formula.getKind());
    const bool deadlock = formula.containsDeadlock();
    if (document.hasPriorityDeclaration() || document.clockGuardOnBroadcastReceiver) {
        if (kind == 132 || kind == 133)
            throw ZOLT::TypeException(
                "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
        if (deadlock)
            throw ZOLT::TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_"
                                      "guarded_broadcast_receivers");
    }
    // Even in a model without priorities, only kinds 100 and 103 may contain the deadlock
    // predicate.
    if (deadlock && kind != 100 && kind != 103)
        throw ZOLT::TypeException("$Cannot_handle_this_deadlock_predicate");
    const bool smc = (kind >= 108 && kind <= 116) || kind == 126 || kind == 127 || kind == 191;
    if (!document.dynamicTemplates.empty() && !smc)
        throw ZOLT::TypeException("Dynamic templates are only supported for SMC queries");
    JobQuery query;
    query.line = static_cast<int32_t>(document.findPosition(position.start).line);
    query.index = static_cast<int32_t>(released + properties.size());
    query.formula = formula;
    // Pushed as a pair with the query, before typeCheckProperty can throw, so that
    // attachExpectComments finds start k - first for query k.
    propertyStarts.push_back(formula.getPosition().start);
    properties.push_back(std::move(query));
    // Applied before parse attaches the comments, so a status in a comment replaces one from here.
    if (!expectationText.empty()) parseExpectation(expectationText, properties.back());
    typeCheckProperty(formula);
}

void PropertyBuilder::typeCheckProperty(ZOLT::expression_t formula) {
    const int kind = static_cast<int>(formula.getKind());
    int32_t queryKind;
    switch (kind) {
    case 100:
        queryKind = 1;
        break;
    case 101:
        queryKind = 2;
        break;
    case 102:
        queryKind = 3;
        break;
    case 103:
        queryKind = 0;
        break;
    case 104:
        queryKind = 4;
        break;
    case 130:
        queryKind = 40;
        break;
    case 131:
        queryKind = 41;
        break;
    case 132:
    case 133:
        queryKind = 43;
        break;
    case 191:
        queryKind = 13;
        break;
    default:
        // Kinds 109 to 116 become query kinds 5 to 12 in order, so 111 gives 7.
        if (kind >= 109 && kind <= 116) {
            queryKind = kind - 104;
            if (document.hasPriorityDeclaration()) throw ZOLT::TypeException("Priorities are not supported");
            if (system)
                for (const Channel& c : system->channels)
                    if (!c.broadcast) throw ZOLT::TypeException("All channels must be broadcast");
            break;
        }
        throw ZOLT::TypeException("$Invalid_property_type");
    }
    // Writes to the last query in the list, so property must have appended the formula's record
    // before calling this.
    if (!properties.empty()) properties.back().kind = queryKind;
    if (document.syncUsed == 2 && document.hasPriorityDeclaration())
        throw ZOLT::TypeException("CSP synchronization is not implemented with priorities.");
    // Of the kinds that get this far, 109 to 116 and 191 fall outside these ranges, so this test
    // does not restrict their use of doubles and hybrid clocks.
    const bool symbolic =
        (kind >= 100 && kind <= 107) || (kind >= 117 && kind <= 124) || (kind >= 130 && kind <= 133);
    if (symbolic && (formula.usesFloatingPoint() || formula.usesHybrid()))
        throw ZOLT::TypeException(
            "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties.");
}

void PropertyBuilder::parseExpectation(const std::string& original, JobQuery& query) {
    std::string text = original;
    // The unsigned char parameter matters, as toupper is undefined for negative char values.
    // Upper-casing lets sat match SAT and 5mb match MB.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    // Starts a new record, so of T,F the last status stands and anything read earlier is replaced.
    auto status = [&query](int32_t s) {
        query.expectation = std::make_unique<Expectation>();
        query.expectation->status = s;
    };
    size_t from = 0;
    // The bound includes text.size() so that empty text or a trailing comma yields one last empty
    // token, which is reported as unreadable; when no comma is left, from becomes size() + 1 and
    // ends the loop.
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string token =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (token == "T" || token == "SAT" || token == "SATISFIED" || token == "TRUE") {
            status(JOB_SATISFIED);
        } else if (token == "F" || token == "UNSAT" || token == "UNSATISFIED" || token == "FALSE") {
            status(JOB_UNSATISFIED);
        } else if (token == "MT" || token == "MSAT" || token == "MAYBE_SATISFIED" || token == "MAYBE_TRUE") {
            status(JOB_MAYBE_SATISFIED);
        } else if (token == "MF" || token == "MUNSAT" || token == "MAYBE_UNSATISFIED" ||
                   token == "MAYBE_FALSE") {
            status(JOB_MAYBE_UNSATISFIED);
        } else if (token == "E" || token == "ERR" || token == "ERROR") {
            status(JOB_ERROR);
        } else {
            const char* begin = token.c_str();
            char* end = nullptr;
            const double value = std::strtod(begin, &end);
            // strtod also accepts INF and NAN, which are refused here; 5MB gives 5 and leaves the
            // unit MB.
            if (end == begin || !std::isfinite(value)) {
                std::cerr << "Could not parse EXPECT token: " << token << std::endl;
                continue;
            }
            const std::string unit(end);
            if (unit.empty()) {
                query.expectation = std::make_unique<Expectation>();
                query.expectation->isNumber = true;
                query.expectation->number = value;
                continue;
            }
            // Memory limits are kept in KB and time limits in milliseconds, hence the factors of
            // 1. M is minutes, not megabytes.
            static const struct {
                const char* unit;
                double factor;
                bool memory;
            } units[] = {{"B", 1.0 / 1024, true},
                         {"KB", 1, true},
                         {"MB", 1024, true},
                         {"GB", 1024.0 * 1024, true},
                         {"TB", 1024.0 * 1024 * 1024, true},
                         {"MS", 1, false},
                         {"S", 1000, false},
                         {"M", 1000.0 * 60, false},
                         {"H", 1000.0 * 60 * 60, false},
                         {"D", 1000.0 * 60 * 60 * 24, false}};
            bool known = false;
            for (const auto& u : units) {
                if (unit != u.unit) continue;
                known = true;
                // A limit joins the record already there, so T,5S holds both the status and a time
                // limit of 5000.
                if (!query.expectation) query.expectation = std::make_unique<Expectation>();
                // 2MB gives 2048 and 1.5S gives 1500; 512B gives 0.5, which the cast cuts to 0.
                const double scaled = value * u.factor;
                // Negative or huge limits clamp instead of overflowing the conversion.
                const uint64_t limit = scaled <= 0        ? 0
                                       : scaled >= 1.8e19 ? UINT64_MAX
                                                          : static_cast<uint64_t>(scaled);
                (u.memory ? query.expectation->memoryLimit : query.expectation->timeLimit) = limit;
            }
            if (!known) std::cerr << "Could not parse EXPECT token: " << token << std::endl;
        }
    }
}
