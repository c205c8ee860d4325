#ifndef KAVREL_TYPECHECK_FEATURECHECKER_H
#define KAVREL_TYPECHECK_FEATURECHECKER_H

#include "model/document.h"
#include "model/statementvisitor.h"
#include "model/systemvisitor.h"

namespace ZOLT {

// Decides which analyses a type-checked model allows. Construction walks the document; the caller then
// reads the flags (getSupportedMethods) and stores them with Document::setFeatureFlags. Function bodies
// are not examined.
class FeatureChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
    explicit FeatureChecker(Document& document);

    void visitLocation(location_t& location) override;
    void visitEdge(edge_t& edge) override;

    supported_methods_t getSupportedMethods() const { return {symbolic, stochastic, concrete}; }

    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true; // no model feature rules concrete simulation out

private:
    void checkGlobalChannels(Document& document);
    void checkAssignment(const expression_t& expr);
};

} // namespace ZOLT

#endif
