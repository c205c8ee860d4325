#pragma once
// The query builder of the game model checker: the ordinary builder, which also gives control, learning
// and strategy-file queries their kinds and keeps the names of declared strategies, so that a query
// checked under or imitating a strategy names one that an earlier query of the model declared.
#include "check/property_builder.h"

#include <set>
#include <string>
#include <vector>

class ZerkPropertyBuilder : public PropertyBuilder {
public:
    ZerkPropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system);

    void exprOptimize() override {}
    // A query refused before its type check leaves the strategies it named behind: they are forgotten with
    // the text, so that the next query is not checked under them.
    void parse(const char* text) override;
    // Undeclared names, second declarations and names for partially observable strategies are reported
    // in the document; parsing goes on.
    void strategyDeclaration(const char* name) override;
    void subjection(const char* name) override;
    void imitation(const char* name) override;
    void typeCheckProperty(ZOLT::expression_t formula) override;

private:
    // The kind of a control objective φ of the plain, cooperative or partially observable forms (the
    // kinds of A<>, A[ U ], A[], A[ W ] in that order from `first`), or -1 for another form.
    static int32_t objectiveKind(const ZOLT::expression_t& objective, int32_t first);
    void refuseStrictModels(bool partiallyObservable) const;
    void requireBroadcastChannels() const;

    std::set<std::string> declarations;
    std::vector<std::string> pendingSubjections;
    std::string pendingImitation;
};
