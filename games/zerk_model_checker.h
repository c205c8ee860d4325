#pragma once
// The game model checker: the model checker that the engine session creates for every loaded model. It
// adds control synthesis and a strategy store to the symbolic checker.
//
// Only the symbolic checker's behaviour is in place so far; control queries are not available yet.
#include "check/model_checker.h"

class ZerkModelChecker : public ModelChecker {
public:
    ZerkModelChecker(ZOLT::Document* document, const VerificationOptions& options);

    // Game information after a control query, otherwise the symbolic checker's feedback.
    std::string getFeedback() override;
    std::shared_ptr<PropertyBuilder> createPropertyBuilder() override;
};
