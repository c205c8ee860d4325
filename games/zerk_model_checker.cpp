#include "games/zerk_model_checker.h"

ZerkModelChecker::ZerkModelChecker(ZOLT::Document* document, const VerificationOptions& options)
    : ModelChecker(document, options) {}

std::string ZerkModelChecker::getFeedback() {
    return ModelChecker::getFeedback();
}

std::shared_ptr<PropertyBuilder> ZerkModelChecker::createPropertyBuilder() {
    return ModelChecker::createPropertyBuilder();
}
