// The model options and stored queries of an XML model: formula, comment, options and expectation, kept
// as texts.

#include <cstring>
#include <string>
#include <utility>

#include "parser/documentbuilder.h"
#include "model/typeexception.h"

namespace ZOLT {

namespace {

// A missing type counts as "value", code 3; any text not listed here gives 2.
int32_t valueTypeCode(const char* type) {
    if (type == nullptr) return 3;
    if (std::strcmp(type, "symbolic") == 0) return 0;
    if (std::strcmp(type, "probability") == 0) return 1;
    if (std::strcmp(type, "value") == 0) return 3;
    return 2;
}

// The code is the outcome's index in the list, so the order of the list is part of the stored
// meaning: "maybe_true" gives 2. A missing or unlisted outcome gives 4.
int32_t statusCode(const char* outcome) {
    if (outcome == nullptr) return 4;
    static const char* const outcomes[] = {"success", "failure", "maybe_true", "maybe_false"};
    for (int32_t code = 0; code < 4; ++code) {
        if (std::strcmp(outcome, outcomes[code]) == 0) return code;
    }
    return 4;
}

// Constructing a std::string from a null pointer is undefined, so missing attributes pass through
// here.
std::string textOrEmpty(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

// The reader calls the other operations only between queryBegin and queryEnd, and the expectation
// operations only between expectationBegin and expectationEnd; a call outside them has nothing to fill
// and is passed over rather than dereferencing a missing record.

void DocumentBuilder::modelOption(const char* key, const char* value) {
    if (key == nullptr) {
        handleError(TypeException("options tag found without attribute 'key'"));
        return;
    }
    document.getOptions().push_back(option_t{key, textOrEmpty(value)});
}

void DocumentBuilder::queryBegin() {
    // Replaces a query that was begun but not ended; that one is dropped without reaching the
    // document.
    currentQuery = std::make_unique<query_t>();
}

void DocumentBuilder::queryFormula(const char* formula, const char* path) {
    if (!currentQuery) return;
    // A null argument leaves the field as it was, so formula and path can arrive in separate
    // calls.
    if (formula != nullptr) currentQuery->formula = formula;
    if (path != nullptr) currentQuery->location = path;
}

void DocumentBuilder::queryComment(const char* comment) {
    if (currentQuery && comment != nullptr) currentQuery->comment = comment;
}

void DocumentBuilder::queryOption(const char* key, const char* value) {
    // Tested before the record, so a missing key is reported even outside a query.
    if (key == nullptr) {
        handleError(TypeException("options tag found without attribute 'key'"));
        return;
    }
    if (currentQuery) currentQuery->options.push_back(option_t{key, textOrEmpty(value)});
}

void DocumentBuilder::expectationBegin() {
    currentExpectation = std::make_unique<expectation_t>();
}

void DocumentBuilder::expectationValue(const char* outcome, const char* type, const char* value) {
    if (!currentExpectation) return;
    // All three fields are overwritten together, so a second call replaces the first. Resources
    // are kept apart and are not touched.
    currentExpectation->status = statusCode(outcome);
    currentExpectation->valueType = valueTypeCode(type);
    currentExpectation->value = textOrEmpty(value);
}

void DocumentBuilder::expectResource(const char* name, const char* value, const char* unit) {
    // When both name and value are missing, only the name is reported.
    if (name == nullptr) {
        handleError(TypeException("missing name of resource in expectation"));
        return;
    }
    if (value == nullptr) {
        handleError(TypeException("missing value of resource in expectation"));
        return;
    }
    if (!currentExpectation) return;
    // The unit stays without a value when none was given, which keeps it distinct from an empty
    // unit.
    resource_t resource{name, value, std::nullopt};
    if (unit != nullptr) resource.unit = std::string(unit);
    currentExpectation->resources.push_back(std::move(resource));
}

void DocumentBuilder::expectationEnd() {
    // An expectation outside a query has nowhere to go and is discarded by the reset below.
    if (currentQuery && currentExpectation) currentQuery->expectation = std::move(*currentExpectation);
    currentExpectation.reset();
}

void DocumentBuilder::queryResultsBegin() {}

void DocumentBuilder::queryResultsEnd() {}

void DocumentBuilder::queryEnd() {
    if (currentQuery) document.addQuery(std::move(*currentQuery));
    // Moving the contents out leaves the pointer set. The reset is what makes later calls see that
    // no query is open.
    currentQuery.reset();
}

} // namespace ZOLT
