#pragma once
// The builder through which the engine session parses query texts: it type-checks each complete
// property, refuses forms the symbolic engine cannot check, gives the property its query kind and keeps it,
// with its expectation, in a list that the session turns into jobs.
#include "explore/job.h"
#include "parser/statementbuilder.h"
#include "typecheck/typechecker.h"

#include <memory>
#include <string>
#include <vector>

class System;

class PropertyBuilder : public std::enable_shared_from_this<PropertyBuilder>, public ZOLT::StatementBuilder {
public:
    PropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system);
    ~PropertyBuilder() override;

    void handleExpect(const char* text) override;
    void property() override;
    void scenario(const char* name) override;
    // Parses one or more properties, appending each to the list; errors go to the document.
    void parse(const char* text) override;

    bool isPropertyBuilder() override { return true; }
    // Sets the last property's kind from the formula's form, refusing forms that cannot be checked.
    virtual void typeCheckProperty(ZOLT::expression_t formula);

    std::vector<JobQuery>& getProperties() { return properties; }
    // Forgets the properties parsed so far, once their jobs are made: a long session keeps no query it
    // is done with. Later properties go on counting their index from the forgotten ones.
    void releaseProperties();

    // Reads an expectation text ("T", "2s", "512MB", ...) into the query's expectation record.
    static void parseExpectation(const std::string& text, JobQuery& query);

protected:
    ZOLT::variable_t* addVariable(ZOLT::type_t type, const std::string& name, ZOLT::expression_t initialiser,
                                  ZOLT::position_t position) override;
    bool addFunction(ZOLT::type_t type, const std::string& name, ZOLT::position_t position) override;
    void attachExpectComments(size_t first);

    ZOLT::TypeChecker typeChecker;
    std::string expectationText;
    std::shared_ptr<System> system;
    std::vector<JobQuery> properties;
    // Expectation comments of the text being parsed, with their offsets, and where its queries start.
    std::vector<std::pair<std::string, uint32_t>> expectComments;
    std::vector<uint32_t> propertyStarts;
    bool parsing = false;
    size_t released = 0; // properties forgotten before the first of `properties`
};
