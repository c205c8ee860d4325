#pragma once
// The builder through which the engine session parses query texts: it type-checks each complete
// property, gives it its query kind and keeps it in a list that the session turns into jobs.
//
// Only the list and the builder layers are in place so far; parsing a query is not available yet.
#include "explore/job.h"
#include "parser/statementbuilder.h"

#include <memory>
#include <vector>

class System;

class PropertyBuilder : public std::enable_shared_from_this<PropertyBuilder>, public ZOLT::StatementBuilder {
public:
    PropertyBuilder(ZOLT::Document& document, std::shared_ptr<System> system);
    ~PropertyBuilder() override;

    // Parses one or more properties, appending each to the list; errors go to the document.
    void parse(const char* text) override;

    std::vector<JobQuery>& getProperties() { return properties; }

protected:
    ZOLT::variable_t* addVariable(ZOLT::type_t type, const std::string& name, ZOLT::expression_t initialiser,
                                  ZOLT::position_t position) override;
    bool addFunction(ZOLT::type_t type, const std::string& name, ZOLT::position_t position) override;

protected:
    std::shared_ptr<System> system;
    std::vector<JobQuery> properties;
};
