#ifndef KAVREL_PARSER_DOCUMENTBUILDER_H
#define KAVREL_PARSER_DOCUMENTBUILDER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/document.h"
#include "parser/statementbuilder.h"

namespace ZOLT {

// Top builder layer: puts the model's structure into the document (templates, locations, branchpoints,
// edges and their labels, dynamic templates, instances, the system line and priorities) and decides
// where the variables and functions of the statement layer live. Modelling errors it finds itself are
// recorded in the document and the building goes on.
class DocumentBuilder : public StatementBuilder {
protected:
    int32_t procPriorityLevel = 0;
    edge_t* currentEdge = nullptr; // the edge last begun; it lives in its template
    std::unique_ptr<gantt_t> currentGantt;
    condition_t* currentCondition = nullptr;
    update_t* currentUpdate = nullptr;
    message_t* currentMessage = nullptr;
    instance_line_t* currentInstanceLine = nullptr;
    std::unique_ptr<query_t> currentQuery;
    std::unique_ptr<expectation_t> currentExpectation;

public:
    DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths);
    ~DocumentBuilder() override;

    // Templates, locations and edges.
    void lscProcBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                      const std::string& mode) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procBranchpoint(const char* name) override;
    void procEdgeBegin(const char* source, const char* target, bool controllable,
                       const char* actionName) override;
    void procEdgeEnd(const char* source, const char* target) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;
    void declDynamicTemplate(const std::string& name) override;

    // Instances, the system line and priorities.
    void instantiationBegin(const char* name, uint32_t parameterCount, const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameterCount, const char* templateName,
                          uint32_t argumentCount) override;
    void process(const char* name) override;
    void processListEnd() override;
    void done() override;
    void incProcPriority() override;
    void procPriority(const std::string& name) override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;

    // Scenario charts: instance lines, messages, conditions and updates.
    void procInstanceLine() override;
    void instanceName(const char* name, bool hasArguments) override;
    void instanceNameBegin(const char* name) override;
    void instancNameEnd(const char* name, uint32_t argumentCount) override;
    void procMessage(const char* from, const char* to, int32_t location, bool prechart) override;
    void procMessage(int32_t direction) override;
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool prechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char* anchor, int32_t location, bool prechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;

    // Progress measures, gantt charts and the document's before and after updates.
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;
    void beforeUpdate() override;
    void afterUpdate() override;

    // Model options and stored queries of an XML model: texts only, one record per query.
    void modelOption(const char* key, const char* value) override;
    void queryBegin() override;
    void queryFormula(const char* formula, const char* path) override;
    void queryComment(const char* comment) override;
    void queryOption(const char* key, const char* value) override;
    void expectationBegin() override;
    void expectationValue(const char* outcome, const char* type, const char* value) override;
    void expectResource(const char* name, const char* value, const char* unit) override;
    void expectationEnd() override;
    void queryResultsBegin() override;
    void queryResultsEnd() override;
    void queryEnd() override;

    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                            position_t position) override;
    bool addFunction(type_t type, const std::string& name, position_t position) override;

    // The current template's declarations while one is built, the global ones otherwise.
    declarations_t& getCurrentDeclarations();

private:
    // Marks a location committed or urgent, unless it already carries the other mark.
    void markLocation(const char* name, kind_t mark, kind_t excluded);
    // The name resolves to an instance line of the chart being read.
    bool resolveInstanceLine(const std::string& name, symbol_t& symbol);
    // The current template, or a type error outside every template.
    template_t& templateInProgress();
    // Takes the arguments of an instantiation off the expression stack, first argument first; a count that
    // differs from the arity is reported, its expressions dropped, and nothing is given.
    bool popArguments(uint32_t argumentCount, uint32_t arity, std::vector<expression_t>& arguments);
};

} // namespace ZOLT

#endif
