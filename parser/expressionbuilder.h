#ifndef KAVREL_PARSER_EXPRESSIONBUILDER_H
#define KAVREL_PARSER_EXPRESSIONBUILDER_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/handles.h"
#include "parser/builder.h"

namespace ZOLT {

// First builder layer: the expression, type and scope stacks that the push-down protocol of the builder
// interface fills and empties, name resolution, types and the expressions of models. It builds; the type
// checker judges.
class ExpressionBuilder : public AbstractBuilder {
protected:
    std::vector<expression_t> expressionStack;
    std::vector<type_t> typeStack;
    std::deque<frame_t> frameStack; // outermost first; never empty
    Document& document;
    template_t* currentTemplate = nullptr; // set by the document layer while a template is read
    uint32_t scalarSetCount = 0;
    std::map<std::string, frame_t> dynamicFrames;

    // The top entry, taken off the stack. The grammar's recovery productions can leave a stack short of
    // what an operation expects; a false constant then stands in for the missing entry.
    expression_t popExpression();
    type_t popType();
    // Pushes a made expression; one deeper than MAX_EXPRESSION_DEPTH throws ExpressionTooDeep.
    void pushExpression(expression_t expression);
    // `left op right` for an operator whose grouping does not change the meaning (&&, ||, the comma),
    // balanced over its terms where the chain would be too deep.
    expression_t joinChain(kind_t op, const expression_t& left, const expression_t& right);
    // The chain joinChain balanced last, and the complete trees it is made of, the first the largest.
    struct LongChain {
        struct Part {
            expression_t tree;
            uint64_t terms;
        };
        kind_t op = COMMA;
        std::vector<Part> parts;
        expression_t whole;
        void append(const expression_t& term);
    };
    LongChain longChain;

public:
    explicit ExpressionBuilder(Document& document);

    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override;
    void handleError(const TypeException& error) override;
    void handleWarning(const TypeException& warning) override;
    bool isType(const char* name) override;
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int32_t prefix) override;
    void typeInt(int32_t prefix) override;
    void typeString(int32_t prefix) override;
    void typeDouble(int32_t prefix) override;
    void typeBoundedInt(int32_t prefix) override;
    void typeChannel(int32_t prefix) override;
    void typeClock(int32_t prefix) override;
    void typeVoid() override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char* name) override;
    void exprFalse() override;
    void exprTrue() override;
    void exprDouble(double value) override;
    void exprString(const char* text) override;
    void exprId(const char* name) override;
    void exprLocation() override;
    void exprNar(int32_t value) override;
    void exprCallBegin() override;
    void exprCallEnd(int32_t argumentCount) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(kind_t op) override;
    void exprUnary(kind_t op) override;
    void exprBinary(kind_t op) override;
    void exprNary(kind_t op, uint32_t count) override;
    void exprTernary(kind_t op, bool implicitFirst) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* field) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;
    void exprBuiltinFunction1(kind_t function) override;
    void exprBuiltinFunction2(kind_t function) override;
    void exprBuiltinFunction3(kind_t function) override;
    void exprProbaQualitative(kind_t pathType, kind_t comparison, double probability) override;
    void exprProbaQuantitative(kind_t pathType) override;
    void exprProbaCompare(kind_t pathType1, kind_t pathType2) override;
    void exprProbaExpected(const char* aggregate) override;
    void exprSimulate(uint32_t expressionCount, bool hasFilter, int32_t acceptedRuns) override;
    void exprMinMaxExp(kind_t quantifier, int32_t form, kind_t pathType) override;
    void exprLoadStrategy() override;
    void exprSaveStrategy() override;
    void exprScenario(const char* name) override;
    // The scenario observer's pair of location tests, over the process named by the document's
    // observerProcessName; the stacks are not touched.
    expression_t makeObserverBounds();
    void exprMitlUntil() override;
    void exprMitlUntil(int32_t low, int32_t high) override;
    void exprMitlRelease(int32_t low, int32_t high) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    void exprMitlAtom() override;
    void exprMitlDiamond(int32_t low, int32_t high) override;
    void exprMitlBox(int32_t low, int32_t high) override;

    // Dynamic templates: spawn, exit, numOf and the quantifiers over the running instances of one.
    void exprSpawn(int32_t argumentCount) override;
    void exprExit() override;
    void exprNumOf() override;
    void exprForAllDynamicBegin(const char* name, const char* templateName) override;
    void exprForAllDynamicEnd(const char* name) override;
    void exprExistsAllDynamicBegin(const char* name, const char* templateName) override;
    void exprExistsAllDynamicEnd(const char* name) override;
    void exprSumDynamicBegin(const char* name, const char* templateName) override;
    void exprSumDynamicEnd(const char* name) override;
    void exprForeachDynamicBegin(const char* name, const char* templateName) override;
    void exprForeachDynamicEnd(const char* name) override;
    // Opens the scope of a dynamic quantifier: the bound name, of type PROCESSVAR, in a frame of its own.
    // Throws for a name that is not a defined dynamic template; the scope stays open for the End.
    void beginDynamicQuantifier(const char* name, const char* templateName);
    // Member access through `name` looks into the template's declarations from now on.
    void bindDynamicVariable(const template_t& templ, const std::string& name);

    virtual bool isPropertyBuilder();

    void pushFrame(frame_t frame);
    void popFrame();
    bool resolve(const std::string& name, symbol_t& symbol);
    void popExpressions(uint32_t n);
    std::vector<expression_t>& getExpressions();
    expression_t makeConstant(int32_t value);
    expression_t makeDouble(double value);
    type_t applyPrefix(int32_t prefix, type_t type);
    static bool isMitlFormula(const expression_t& expression);
    static expression_t makeMitlAtom(const expression_t& expression);

private:
    // The top n entries in stack order (deepest first); missing entries become placeholders.
    std::vector<expression_t> takeExpressions(uint32_t n);
    // The entry `depth` places from the top (1 is the top), or an empty handle.
    expression_t peekExpression(uint32_t depth) const;
    static expression_t asMitlFormula(const expression_t& e);
    // Takes s1 as the right formula of an interval node over `left`.
    void pushMitlInterval(kind_t kind, expression_t left, int32_t low, int32_t high);
    // Strategy feature lists become LIST typed unless the query left them out.
    void typeFeatureLists(expression_t& first, expression_t& second);
    void closeQuantifier(kind_t kind);
    // Builds the quantifier node over the bound name; an MITL body makes it mitlKind (a bare atom is
    // unwrapped instead). Pass mitlKind == kind where MITL bodies have no form of their own.
    void closeDynamicQuantifier(const char* name, kind_t kind, kind_t mitlKind);
    // exprDot on an expression of type PROCESSVAR.
    void dynamicMember(const expression_t& process, const char* member);
    void pushBinary(kind_t kind, const type_t& type = type_t(), bool typeFromLeft = false);
};

} // namespace ZOLT

#endif
