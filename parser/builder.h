/*
 * Turns the parsing of model text into a stream of virtual calls, so that one grammar can drive
 * different builders. The calls carry names, counts, flags and kinds but no tree nodes, so a
 * builder must itself keep the types and expressions that are still waiting for the call that uses
 * them. Types lead to declarations, expressions to statements, edge labels and queries, and begin
 * and end calls bracket whatever nests. Apart from `isType`, no call returns a value: problems go
 * to `handleError` and `handleWarning` or leave as exceptions. `AbstractBuilder` adds the current
 * position and the default behaviour on which concrete builders are layered.
 */
#ifndef KAVREL_PARSER_BUILDER_H
#define KAVREL_PARSER_BUILDER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/kind.h"
#include "model/position.h"
#include "model/typeexception.h"

namespace ZOLT {

// Type prefix flags of the type operations. One value at a time; 6 is the only combination.
enum : int32_t {
    // The enum has no name, so its enumerators convert implicitly to the `int32_t prefix`
    // parameters of the type operations. No prefix is 0, which means that a plain type must still
    // pass a value.
    PREFIX_NONE = 0,
    PREFIX_CONST = 1,
    PREFIX_URGENT = 2,
    PREFIX_BROADCAST = 4,
    // This is `PREFIX_URGENT | PREFIX_BROADCAST`, 2 + 4. Code that asks for one of the two has to
    // mask: for a prefix of 6, `prefix == PREFIX_URGENT` is false, while `prefix & PREFIX_URGENT`
    // gives 2.
    PREFIX_URGENT_BROADCAST = 6,
    PREFIX_META = 8,
    PREFIX_HYBRID = 16,
};

// Thrown by a builder that would make an expression tree deeper than `MAX_EXPRESSION_DEPTH`: the parse ends
// with "$memory_exhausted" at `position`, the term that passes the limit, as when the parser's own stack
// is full. Walks over expressions (typing, printing, compiling, destruction) recurse once per level.
class ExpressionTooDeep : public std::runtime_error {
public:
    // The text given to the base class is what `what()` returns; it differs from the message
    // reported to the user, so a handler that catches this as a plain `std::runtime_error` loses
    // both that distinction and the position. In the initialiser the outer `position` is the
    // member and the inner one the parameter.
    explicit ExpressionTooDeep(const position_t& position)
        : std::runtime_error("expression nested too deeply"), position(position) {}
    // Held by value, so it stays valid while the exception unwinds past the builder whose position
    // it was made from.
    position_t position;
};

// Typing a tree takes about 1.1 KB of stack per level in a sanitizer build, so the deepest tree fits in
// half of an 8 MB stack with room for the walks that follow.
inline constexpr uint32_t MAX_EXPRESSION_DEPTH = 4000;

// The one interface between everything that reads model text (grammar, scanner, XML reader) and
// everything that builds from it. Calls arrive in the order in which the text presents its constructs;
// operands before the operation that combines them. The declaration order is part of the interface.
class ParserBuilder {
public:
    // Names of the model's scenario charts, appended by the XML reader.
    std::vector<std::string> lscTemplateNames;

    // Virtual because builders are used through this interface: deleting a derived builder by a
    // `ParserBuilder` pointer must run the derived destructor.
    virtual ~ParserBuilder();
    // Ties a position number to an offset and a line within the part of the model named by `path`.
    // Later calls can then describe a stretch of text by two numbers alone, as `setPosition` does.
    virtual void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) = 0;
    // Applies to the calls that follow, since they have no position parameter of their own. A
    // reader has to call it before the operation it describes, or an error in that operation is
    // reported at the previous construct.
    virtual void setPosition(uint32_t start, uint32_t end) = 0;
    // The error is passed as an object and not thrown, so reporting it does not by itself end the
    // parse. A builder that wants to stop has to throw, as with `ExpressionTooDeep`.
    virtual void handleError(const TypeException& error) = 0;
    virtual void handleWarning(const TypeException& warning) = 0;
    // The only answer that flows back from builder to reader. A name can be read as a type only if
    // the builder already knows it, so declarations must reach the builder while the text is being
    // read; a reader that collected calls and delivered them later would get outdated answers.
    virtual bool isType(const char* name) = 0;
    // Needed where one written type serves several declarators. In `int a, b[2];` the array
    // dimension belongs to `b` alone, so the shared base type has to survive the declaration of
    // `a` unchanged. Each duplicate must be used up by a declaration or removed with `typePop`, or
    // the next declaration finds a leftover type.
    virtual void typeDuplicate() = 0;
    virtual void typePop() = 0;
    virtual void typeBool(int32_t prefix) = 0;
    virtual void typeInt(int32_t prefix) = 0;
    virtual void typeString(int32_t prefix) = 0;
    virtual void typeDouble(int32_t prefix) = 0;
    virtual void typeBoundedInt(int32_t prefix) = 0;
    virtual void typeChannel(int32_t prefix) = 0;
    virtual void typeClock(int32_t prefix) = 0;
    virtual void typeVoid() = 0;
    virtual void typeArrayOfSize(int32_t dimensions) = 0;
    virtual void typeArrayOfType(int32_t depth) = 0;
    virtual void typeScalar(int32_t prefix) = 0;
    virtual void typeName(int32_t prefix, const char* name) = 0;
    // Comes after its fields, in line with the operand order. A struct with two fields is
    // announced by a type and `structField` for the first, the same for the second, then
    // `typeStruct(prefix, 2)`. The count is what separates these fields from those of an enclosing
    // struct that is still incomplete.
    virtual void typeStruct(int32_t prefix, uint32_t fieldCount) = 0;
    virtual void structField(const char* name) = 0;
    virtual void declTypeDef(const char* name) = 0;
    // With `hasInitialiser` true, the initialiser has arrived before this call and belongs to the
    // variable. The flag is necessary because a builder cannot otherwise tell it from an
    // expression that is waiting for some outer construct.
    virtual void declVar(const char* name, bool hasInitialiser) = 0;
    // Closes a braced list after its elements. For `{1, {2, 3}}` the inner list arrives first with
    // a count of 2, and the outer one then also has a count of 2, since the finished inner list is
    // a single element.
    virtual void declInitialieserList(uint32_t count) = 0;
    virtual void declFieldInit(const char* name) = 0;
    virtual void declProgress(bool hasGuard) = 0;
    virtual void ganttDeclStart(const char* name) = 0;
    virtual void ganttDeclSelect(const char* name) = 0;
    virtual void ganttDeclEnd() = 0;
    virtual void ganttStart() = 0;
    virtual void ganttEntrySelect(const char* name) = 0;
    virtual void ganttEntryEnd() = 0;
    virtual void declParameter(const char* name, bool byReference) = 0;
    // The parameters and the body belong to different moments: what the function declares must be
    // visible inside its body, so the scope opened here has to stay open until `declFuncEnd`.
    virtual void declFuncBegin(const char* name) = 0;
    virtual void declFuncEnd() = 0;
    virtual void dynamicLoad(const char* libraryPath) = 0;
    virtual void declExternalFunc(const char* symbol, const char* name) = 0;
    virtual void lscProcBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                              const std::string& mode) = 0;
    virtual void procEnd() = 0;
    // The two flags are independent, and with exactly one of them true a single expression has
    // arrived. The flags are then the only sign of whether it is the invariant or the rate, so a
    // builder must test both and not just count expressions.
    virtual void procState(const char* name, bool hasInvariant, bool hasExponentialRate) = 0;
    virtual void procStateCommit(const char* name) = 0;
    virtual void procStateUrgent(const char* name) = 0;
    virtual void procStateInit(const char* name) = 0;
    // The labels of the edge arrive between this call and `procEdgeEnd`. `procGuard`, `procUpdate`
    // and `procProb` have no parameters: each takes the expression that was completed just before
    // it, so label order must not be changed between expression and call.
    virtual void procEdgeBegin(const char* source, const char* target, bool controllable,
                               const char* actionName) = 0;
    virtual void procEdgeEnd(const char* source, const char* target) = 0;
    virtual void procSelect(const char* name) = 0;
    virtual void procGuard() = 0;
    virtual void procSync(int32_t direction) = 0;
    virtual void procUpdate() = 0;
    virtual void procProb() = 0;
    virtual void procBranchpoint(const char* name) = 0;
    virtual void procInstanceLine() = 0;
    virtual void instanceName(const char* name, bool hasArguments) = 0;
    virtual void instanceNameBegin(const char* name) = 0;
    virtual void instancNameEnd(const char* name, uint32_t argumentCount) = 0;
    // This form names both ends and the place of the message in the chart, while the overload
    // below carries only a direction. A derived class that declares just one of the two hides the
    // other for calls made through that class, though calls through `ParserBuilder` still find
    // both.
    virtual void procMessage(const char* from, const char* to, int32_t location, bool prechart) = 0;
    virtual void procMessage(int32_t direction) = 0;
    // Takes a list because one condition can be attached to several anchors, unlike
    // `procLscUpdate`, which has a single anchor.
    virtual void procCondition(const std::vector<std::string>& anchors, int32_t location, bool prechart,
                               bool hot) = 0;
    virtual void procCondition() = 0;
    virtual void procLscUpdate(const char* anchor, int32_t location, bool prechart) = 0;
    virtual void procLscUpdate() = 0;
    virtual void hasPrechart(bool value) = 0;
    // Blocks nest, so each `blockEnd` closes the block opened last. A builder that keeps scopes
    // must restore the enclosing one there, or names declared inside stay visible after the block.
    virtual void blockBegin() = 0;
    virtual void blockEnd() = 0;
    virtual void emptyStatement() = 0;
    virtual void forBegin() = 0;
    virtual void forEnd() = 0;
    virtual void iterationBegin(const char* name) = 0;
    virtual void iterationEnd(const char* name) = 0;
    virtual void whileBegin() = 0;
    virtual void whileEnd() = 0;
    virtual void doWhileBegin() = 0;
    virtual void doWhileEnd() = 0;
    // An `if` is spread over several calls because its parts arrive one after the other: the
    // condition is finished at `ifCondition`, the first branch at `ifThen`, and `ifThenElse`
    // completes the statement. Its flag says whether a second branch came in between. Because
    // statements nest, state kept between these calls must be a stack, not a single variable.
    virtual void ifBegin() = 0;
    virtual void ifCondition() = 0;
    virtual void ifThen() = 0;
    virtual void ifThenElse(bool hasElse) = 0;
    virtual void breakStatement() = 0;
    virtual void continueStatement() = 0;
    virtual void switchStatement() = 0;
    virtual void switchEnd() = 0;
    virtual void caseBegin() = 0;
    virtual void caseEnd() = 0;
    virtual void defaultBegin() = 0;
    virtual void defaultEnd() = 0;
    virtual void exprStatement() = 0;
    // When `hasValue` is false no expression precedes the call, and taking one would steal an
    // operand from elsewhere.
    virtual void returnStatement(bool hasValue) = 0;
    virtual void assertStatement() = 0;
    virtual void exprFalse() = 0;
    virtual void exprTrue() = 0;
    virtual void exprDouble(double value) = 0;
    virtual void exprString(const char* text) = 0;
    virtual void exprId(const char* name) = 0;
    virtual void exprLocation() = 0;
    // The value is already an `int32_t`, so a literal beyond 2147483647 has to be dealt with by
    // the reader before this call; the builder can no longer detect it.
    virtual void exprNar(int32_t value) = 0;
    // Marks the start of the arguments; `exprCallEnd` gives their number once they have all
    // arrived. In `f(g(x), y)` the inner call ends with 1 and its result then counts as one of the
    // 2 arguments of the outer call.
    virtual void exprCallBegin() = 0;
    virtual void exprCallEnd(int32_t argumentCount) = 0;
    virtual void exprArray() = 0;
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    virtual void exprAssignment(kind_t op) = 0;
    virtual void exprUnary(kind_t op) = 0;
    // For `a - b * c` the operands arrive as a, b, c, followed by the product and then the
    // difference. The right operand is therefore the most recent one, and mixing up the two would
    // turn `a - b` into `b - a`. When a chain such as `a + b + c` arrives as two binary calls, the
    // first result is an operand of the second, so each further term adds a level and about 4000
    // terms reach `MAX_EXPRESSION_DEPTH` without a single parenthesis.
    virtual void exprBinary(kind_t op) = 0;
    // Puts `count` operands side by side under one node, so a long list costs one level and not
    // one per element.
    virtual void exprNary(kind_t op, uint32_t count) = 0;
    virtual void exprScenario(const char* name) = 0;
    virtual void exprTernary(kind_t op, bool implicitFirst) = 0;
    virtual void exprInlineIf() = 0;
    virtual void exprComma() = 0;
    // The field is passed as text and not through `exprId`, because it has to be looked up in the
    // type of the expression on its left and not among the names in scope.
    virtual void exprDot(const char* field) = 0;
    virtual void exprDeadlock() = 0;
    // The bound name must be known before the body arrives, as the body refers to it through
    // `exprId`; that is why a quantifier needs a begin call although other operations come only
    // after their operands. The end call repeats the name and is the point where it goes out of
    // scope.
    virtual void exprForAllBegin(const char* name) = 0;
    virtual void exprForAllEnd(const char* name) = 0;
    virtual void exprExistsBegin(const char* name) = 0;
    virtual void exprExistsEnd(const char* name) = 0;
    virtual void exprSumBegin(const char* name) = 0;
    virtual void exprSumEnd(const char* name) = 0;
    // The probability is a plain number here and not an operand, so it cannot refer to constants
    // of the model by name.
    virtual void exprProbaQualitative(kind_t pathType, kind_t comparison, double probability) = 0;
    virtual void exprProbaQuantitative(kind_t pathType) = 0;
    virtual void exprProbaCompare(kind_t pathType1, kind_t pathType2) = 0;
    virtual void exprProbaExpected(const char* aggregate) = 0;
    virtual void exprSimulate(uint32_t expressionCount, bool hasFilter, int32_t acceptedRuns) = 0;
    virtual void exprBuiltinFunction1(kind_t function) = 0;
    virtual void exprBuiltinFunction2(kind_t function) = 0;
    virtual void exprBuiltinFunction3(kind_t function) = 0;
    virtual void exprMinMaxExp(kind_t quantifier, int32_t form, kind_t pathType) = 0;
    virtual void exprLoadStrategy() = 0;
    virtual void exprSaveStrategy() = 0;
    virtual void exprMitlUntil() = 0;
    // The bounds are integers and not expressions; the overload without parameters has none to
    // pass. Overriding only one of the two in a builder hides the other for callers that use the
    // builder's own type.
    virtual void exprMitlUntil(int32_t low, int32_t high) = 0;
    virtual void exprMitlRelease(int32_t low, int32_t high) = 0;
    virtual void exprMitlDisj() = 0;
    virtual void exprMitlConj() = 0;
    virtual void exprMitlNext() = 0;
    virtual void exprMitlAtom() = 0;
    virtual void exprMitlDiamond(int32_t low, int32_t high) = 0;
    virtual void exprMitlBox(int32_t low, int32_t high) = 0;
    virtual void exprOptimize() = 0;
    // The arguments arrive between this call and `instantiationEnd`. Their number is therefore
    // known only at the end, which is why `argumentCount` appears there alone, next to the same
    // three values as here.
    virtual void instantiationBegin(const char* name, uint32_t parameterCount, const char* templateName) = 0;
    virtual void instantiationEnd(const char* name, uint32_t parameterCount, const char* templateName,
                                  uint32_t argumentCount) = 0;
    virtual void process(const char* name) = 0;
    virtual void processListEnd() = 0;
    virtual void done() = 0;
    virtual void handleExpect(const char* text) = 0;
    virtual void property() = 0;
    virtual void scenario(const char* name) = 0;
    virtual void parse(const char* text) = 0;
    virtual void strategyDeclaration(const char* name) = 0;
    virtual void subjection(const char* name) = 0;
    virtual void imitation(const char* name) = 0;
    virtual void beforeUpdate() = 0;
    virtual void afterUpdate() = 0;
    virtual void beginChanPriority() = 0;
    virtual void addChanPriority(char separator) = 0;
    virtual void defaultChanPriority() = 0;
    virtual void incProcPriority() = 0;
    virtual void procPriority(const std::string& name) = 0;
    virtual void declDynamicTemplate(const std::string& name) = 0;
    virtual void exprSpawn(int32_t argumentCount) = 0;
    virtual void exprExit() = 0;
    virtual void exprNumOf() = 0;
    // Unlike `exprForAllBegin`, this names a template directly, so the bound name ranges over
    // instances of that template and no type is built for it beforehand.
    virtual void exprForAllDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprForAllDynamicEnd(const char* name) = 0;
    virtual void exprExistsAllDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprExistsAllDynamicEnd(const char* name) = 0;
    virtual void exprSumDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprSumDynamicEnd(const char* name) = 0;
    virtual void exprForeachDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprForeachDynamicEnd(const char* name) = 0;
    // Part of the interface, but no reader calls these five.
    virtual void exprMITLDynamicForAllBegin(const char* name, const char* templateName) = 0;
    virtual void exprMITLDynamicForAllEnd(const char* name) = 0;
    virtual void exprMITLDynamicExistsBegin(const char* name, const char* templateName) = 0;
    virtual void exprMITLDynamicExistsEnd(const char* name) = 0;
    virtual void exprDynamicProcessExpr(const char* name) = 0;
    virtual void modelOption(const char* key, const char* value) = 0;
    // Everything that describes one query lies between this call and `queryEnd`. Expectations have
    // their own pair inside it, so a builder needs to know which pair is open to attach a value to
    // the right object.
    virtual void queryBegin() = 0;
    virtual void queryFormula(const char* formula, const char* path) = 0;
    virtual void queryComment(const char* comment) = 0;
    virtual void queryOption(const char* key, const char* value) = 0;
    virtual void expectationBegin() = 0;
    virtual void expectationEnd() = 0;
    virtual void expectationValue(const char* outcome, const char* type, const char* value) = 0;
    virtual void expectResource(const char* name, const char* value, const char* unit) = 0;
    virtual void queryResultsBegin() = 0;
    virtual void queryResultsEnd() = 0;
    virtual void queryEnd() = 0;
};

// Gives every operation a default so that each builder layer implements only its own share: a text that
// needs an operation the chosen builder lacks fails with NotSupportedException naming the operation.
// addPosition, handleError, handleWarning, exprMitlDiamond and exprMitlBox stay without a default.
class AbstractBuilder : public ParserBuilder {
protected:
    // Protected, so derived builders read it directly when they create or report something. It
    // holds a single range, not a history: a builder that needs the start of a construct after its
    // parts have been read must save it beforehand.
    position_t position; // current position, attached to whatever the builder makes or reports

public:
    // From here on the declarations mirror the interface. `override` makes the compiler reject any
    // whose signature has drifted, so a changed parameter must be changed in both classes. A new
    // pure operation that is added only to `ParserBuilder` leaves concrete builders abstract until
    // it gets an implementation here or in them.
    void setPosition(uint32_t start, uint32_t end) override;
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
    void typeArrayOfSize(int32_t dimensions) override;
    void typeArrayOfType(int32_t depth) override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char* name) override;
    void typeStruct(int32_t prefix, uint32_t fieldCount) override;
    void structField(const char* name) override;
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t count) override;
    void declFieldInit(const char* name) override;
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;
    void declParameter(const char* name, bool byReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void dynamicLoad(const char* libraryPath) override;
    void declExternalFunc(const char* symbol, const char* name) override;
    void lscProcBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                      const std::string& mode) override;
    // With a default present for both halves, a builder that overrides a begin operation but
    // forgets its end still compiles, and fails only when a text reaches the end call. Such pairs
    // should be implemented together.
    void procEnd() override;
    void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* source, const char* target, bool controllable,
                       const char* actionName) override;
    void procEdgeEnd(const char* source, const char* target) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;
    void procInstanceLine() override;
    void instanceName(const char* name, bool hasArguments) override;
    void instanceNameBegin(const char* name) override;
    void instancNameEnd(const char* name, uint32_t argumentCount) override;
    void procMessage(const char* from, const char* to, int32_t location, bool prechart) override;
    // Both overloads are repeated here, so neither hides the other for code that works with an
    // `AbstractBuilder`.
    void procMessage(int32_t direction) override;
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool prechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char* anchor, int32_t location, bool prechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifCondition() override;
    void ifThen() override;
    void ifThenElse(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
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
    void exprScenario(const char* name) override;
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
    void exprProbaQualitative(kind_t pathType, kind_t comparison, double probability) override;
    void exprProbaQuantitative(kind_t pathType) override;
    void exprProbaCompare(kind_t pathType1, kind_t pathType2) override;
    void exprProbaExpected(const char* aggregate) override;
    void exprSimulate(uint32_t expressionCount, bool hasFilter, int32_t acceptedRuns) override;
    void exprBuiltinFunction1(kind_t function) override;
    void exprBuiltinFunction2(kind_t function) override;
    void exprBuiltinFunction3(kind_t function) override;
    void exprMinMaxExp(kind_t quantifier, int32_t form, kind_t pathType) override;
    void exprLoadStrategy() override;
    void exprSaveStrategy() override;
    void exprMitlUntil() override;
    void exprMitlUntil(int32_t low, int32_t high) override;
    void exprMitlRelease(int32_t low, int32_t high) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    void exprMitlAtom() override;
    void exprOptimize() override;
    void instantiationBegin(const char* name, uint32_t parameterCount, const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameterCount, const char* templateName,
                          uint32_t argumentCount) override;
    void process(const char* name) override;
    void processListEnd() override;
    void done() override;
    void handleExpect(const char* text) override;
    void property() override;
    void scenario(const char* name) override;
    void parse(const char* text) override;
    void strategyDeclaration(const char* name) override;
    void subjection(const char* name) override;
    void imitation(const char* name) override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const std::string& name) override;
    void declDynamicTemplate(const std::string& name) override;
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
    void exprMITLDynamicForAllBegin(const char* name, const char* templateName) override;
    void exprMITLDynamicForAllEnd(const char* name) override;
    void exprMITLDynamicExistsBegin(const char* name, const char* templateName) override;
    void exprMITLDynamicExistsEnd(const char* name) override;
    // Defaults exist for these operations too, so a concrete builder need not mention them in
    // order to be instantiable.
    void exprDynamicProcessExpr(const char* name) override;
    void modelOption(const char* key, const char* value) override;
    void queryBegin() override;
    void queryFormula(const char* formula, const char* path) override;
    void queryComment(const char* comment) override;
    void queryOption(const char* key, const char* value) override;
    void expectationBegin() override;
    void expectationEnd() override;
    void expectationValue(const char* outcome, const char* type, const char* value) override;
    void expectResource(const char* name, const char* value, const char* unit) override;
    void queryResultsBegin() override;
    void queryResultsEnd() override;
    void queryEnd() override;
};

} // namespace ZOLT

#endif
