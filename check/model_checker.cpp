#include "check/model_checker.h"

#include "common/exceptions.h"

#include <stdexcept>
#include <string>

namespace {

// A logic error, so that the client is answered and the engine goes on with the next request.
[[noreturn]] void notAvailable(const char* operation) {
    throw std::logic_error(std::string("Model checker operation ") + operation + " is not available yet");
}

} // namespace

ModelChecker::ModelChecker(ZOLT::Document* document, const VerificationOptions& options)
    : document(document), options(options) {}

ModelChecker::~ModelChecker() = default;

void ModelChecker::initialise() {
    notAvailable("initialise");
}

void ModelChecker::setOptions(const VerificationOptions& replacement) {
    options = replacement;
}

void ModelChecker::check(const std::shared_ptr<AbstractJob>&) {
    notAvailable("check");
}

void ModelChecker::stop(const char* message) {
    stopMessage = message;
}

System& ModelChecker::getSystem() {
    throw RuntimeException("System requested when not initialized");
}

FilterConfiguration& ModelChecker::getFilterConfiguration() {
    notAvailable("getFilterConfiguration");
}

std::string ModelChecker::getFeedback() {
    return feedback;
}

std::shared_ptr<PropertyBuilder> ModelChecker::createPropertyBuilder() {
    notAvailable("createPropertyBuilder");
}

std::shared_ptr<Path> ModelChecker::generateTrace(SymbolicState*, const std::shared_ptr<Trace>&,
                                                  const std::shared_ptr<Expression>&) {
    notAvailable("generateTrace");
}
