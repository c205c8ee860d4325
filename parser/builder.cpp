/*
 * Supplies the fallback behaviour of the parser callbacks, for builders that handle part of the
 * language. setPosition() stores the current source range, isType() answers no, done() and
 * handleExpect() do nothing, and the remaining callbacks throw NotSupportedException with a text
 * that as a rule names the callback. A construct that a derived builder does not implement
 * therefore raises an exception instead of being dropped silently. The throwing bodies read no
 * argument, change no state and do not forward to each other, so a builder must supply each
 * callback that its input can trigger.
 */
#include "parser/builder.h"

namespace ZOLT {

ParserBuilder::~ParserBuilder() = default;

// Replaces the stored range on each call, so position describes just the latest report. Code that
// needs a range later must copy it before the next call. The two values are passed on as given,
// with no check of their order here.
void AbstractBuilder::setPosition(uint32_t start, uint32_t end) {
    position = position_t(start, end);
}

// The name is not read. A builder that keeps type names has to supply its own lookup, otherwise
// even a name it has declared is reported as not being a type.
bool AbstractBuilder::isType(const char*) {
    return false;
}

// Empty rather than throwing, so a builder with nothing to finish can inherit it.
void AbstractBuilder::done() {}

// Ignores its argument without an error, unlike expectationBegin(), expectationValue(),
// expectResource() and expectationEnd() further down. A builder that inherits it loses the text
// with no sign of the loss.
void AbstractBuilder::handleExpect(const char*) {}

// This class has no type stack, so there is nothing to duplicate or pop until a derived builder
// brings its own storage.
void AbstractBuilder::typeDuplicate() {
    throw NotSupportedException("typeDuplicate is not supported");
}

void AbstractBuilder::typePop() {
    throw NotSupportedException("typePop is not supported");
}

void AbstractBuilder::typeBool(int32_t) {
    throw NotSupportedException("typeBool is not supported");
}

void AbstractBuilder::typeInt(int32_t) {
    throw NotSupportedException("typeInt is not supported");
}

void AbstractBuilder::typeString(int32_t) {
    throw NotSupportedException("typeString is not supported");
}

void AbstractBuilder::typeDouble(int32_t) {
    throw NotSupportedException("typeDouble is not supported");
}

// Not derived from typeInt(): a builder that accepts the plain integer type still throws here
// until it supplies this one as well.
void AbstractBuilder::typeBoundedInt(int32_t) {
    throw NotSupportedException("typeBoundedInt is not supported");
}

void AbstractBuilder::typeChannel(int32_t) {
    throw NotSupportedException("typeChannel is not supported");
}

void AbstractBuilder::typeClock(int32_t) {
    throw NotSupportedException("typeClock is not supported");
}

void AbstractBuilder::typeVoid() {
    throw NotSupportedException("typeVoid is not supported");
}

// The two array callbacks are independent. Supplying typeArrayOfSize() alone leaves
// typeArrayOfType() throwing.
void AbstractBuilder::typeArrayOfSize(int32_t) {
    throw NotSupportedException("typeArrayOfSize is not supported");
}

void AbstractBuilder::typeArrayOfType(int32_t) {
    throw NotSupportedException("typeArrayOfType is not supported");
}

void AbstractBuilder::typeScalar(int32_t) {
    throw NotSupportedException("typeScalar is not supported");
}

// Overriding isType() does not affect this default. A builder that starts to recognise type names
// needs its own version of both.
void AbstractBuilder::typeName(int32_t, const char*) {
    throw NotSupportedException("typeName is not supported");
}

// Shares no state with structField(), so the derived builder has to collect the fields itself and
// needs both callbacks to accept a struct.
void AbstractBuilder::typeStruct(int32_t, uint32_t) {
    throw NotSupportedException("typeStruct is not supported");
}

void AbstractBuilder::structField(const char*) {
    throw NotSupportedException("structField is not supported");
}

void AbstractBuilder::declTypeDef(const char*) {
    throw NotSupportedException("declTypeDef is not supported");
}

// Throws whatever the flag says: no form of variable declaration comes for free.
void AbstractBuilder::declVar(const char*, bool) {
    throw NotSupportedException("declVar is not supported");
}

// An override must use exactly this spelling. With any other it would be an unrelated method, and
// this throw would stay in effect.
void AbstractBuilder::declInitialieserList(uint32_t) {
    throw NotSupportedException("declInitialieserList is not supported");
}

void AbstractBuilder::declFieldInit(const char*) {
    throw NotSupportedException("declFieldInit is not supported");
}

void AbstractBuilder::declProgress(bool) {
    throw NotSupportedException("declProgress is not supported");
}

// The gantt callbacks are not silent by default. A builder with no interest in them must still
// give them empty bodies if its input may contain such a section.
void AbstractBuilder::ganttDeclStart(const char*) {
    throw NotSupportedException("ganttDeclStart is not supported");
}

void AbstractBuilder::ganttDeclSelect(const char*) {
    throw NotSupportedException("ganttDeclSelect is not supported");
}

void AbstractBuilder::ganttDeclEnd() {
    throw NotSupportedException("ganttDeclEnd is not supported");
}

void AbstractBuilder::ganttStart() {
    throw NotSupportedException("ganttStart is not supported");
}

void AbstractBuilder::ganttEntrySelect(const char*) {
    throw NotSupportedException("ganttEntrySelect is not supported");
}

void AbstractBuilder::ganttEntryEnd() {
    throw NotSupportedException("ganttEntryEnd is not supported");
}

void AbstractBuilder::declParameter(const char*, bool) {
    throw NotSupportedException("declParameter is not supported");
}

// Begin and end throw separately. If a builder supplies declFuncBegin() but inherits
// declFuncEnd(), the exception comes after it has opened the function, and it is left with
// half-built state. Implement the pair together.
void AbstractBuilder::declFuncBegin(const char*) {
    throw NotSupportedException("declFuncBegin is not supported");
}

void AbstractBuilder::declFuncEnd() {
    throw NotSupportedException("declFuncEnd is not supported");
}

void AbstractBuilder::dynamicLoad(const char*) {
    throw NotSupportedException("dynamicLoad is not supported");
}

// Does not fall back on declFuncBegin(), so support for ordinary functions does not extend to
// external ones.
void AbstractBuilder::declExternalFunc(const char*, const char*) {
    throw NotSupportedException("declExternalFunc is not supported");
}

// Takes std::string references where many neighbours take const char*. An override must repeat
// this exact parameter list, or it hides this method instead of replacing it.
void AbstractBuilder::lscProcBegin(const char*, bool, const std::string&, const std::string&) {
    throw NotSupportedException("lscProcBegin is not supported");
}

void AbstractBuilder::procEnd() {
    throw NotSupportedException("procEnd is not supported");
}

void AbstractBuilder::procState(const char*, bool, bool) {
    throw NotSupportedException("procState is not supported");
}

// This, procStateUrgent() and procStateInit() get just a string. Nothing here ties them to an
// earlier procState(), so a builder that records states must find the right one by that name.
void AbstractBuilder::procStateCommit(const char*) {
    throw NotSupportedException("procStateCommit is not supported");
}

void AbstractBuilder::procStateUrgent(const char*) {
    throw NotSupportedException("procStateUrgent is not supported");
}

void AbstractBuilder::procStateInit(const char*) {
    throw NotSupportedException("procStateInit is not supported");
}

// Neither this nor procEdgeEnd() remembers the open edge. A builder that attaches guards,
// synchronisations and updates to an edge must hold that edge itself between the two calls.
void AbstractBuilder::procEdgeBegin(const char*, const char*, bool, const char*) {
    throw NotSupportedException("procEdgeBegin is not supported");
}

void AbstractBuilder::procEdgeEnd(const char*, const char*) {
    throw NotSupportedException("procEdgeEnd is not supported");
}

void AbstractBuilder::procSelect(const char*) {
    throw NotSupportedException("procSelect is not supported");
}

// Receives nothing, so an override has to take the guard from what earlier callbacks left in its
// own state. The order of the calls therefore matters to it. The same goes for procUpdate() and
// procProb().
void AbstractBuilder::procGuard() {
    throw NotSupportedException("procGuard is not supported");
}

void AbstractBuilder::procSync(int32_t) {
    throw NotSupportedException("procSync is not supported");
}

void AbstractBuilder::procUpdate() {
    throw NotSupportedException("procUpdate is not supported");
}

void AbstractBuilder::procProb() {
    throw NotSupportedException("procProb is not supported");
}

void AbstractBuilder::procBranchpoint(const char*) {
    throw NotSupportedException("procBranchpoint is not supported");
}

void AbstractBuilder::procInstanceLine() {
    throw NotSupportedException("procInstanceLine is not supported");
}

// A separate route from instanceNameBegin() and instancNameEnd(). Implementing one leaves the
// other throwing.
void AbstractBuilder::instanceName(const char*, bool) {
    throw NotSupportedException("instanceName is not supported");
}

void AbstractBuilder::instanceNameBegin(const char*) {
    throw NotSupportedException("instanceNameBegin is not supported");
}

void AbstractBuilder::instancNameEnd(const char*, uint32_t) {
    throw NotSupportedException("instancNameEnd is not supported");
}

// Both procMessage() overloads throw the same text, so the message does not tell which was called;
// procCondition(), procLscUpdate() and exprMitlUntil() behave alike. A derived class that declares
// one overload hides the other for calls made through the derived type.
void AbstractBuilder::procMessage(const char*, const char*, int32_t, bool) {
    throw NotSupportedException("procMessage is not supported");
}

void AbstractBuilder::procMessage(int32_t) {
    throw NotSupportedException("procMessage is not supported");
}

// The list is passed by reference and stays with the caller, so an override that needs the names
// later must copy them.
void AbstractBuilder::procCondition(const std::vector<std::string>&, int32_t, bool, bool) {
    throw NotSupportedException("procCondition is not supported");
}

void AbstractBuilder::procCondition() {
    throw NotSupportedException("procCondition is not supported");
}

void AbstractBuilder::procLscUpdate(const char*, int32_t, bool) {
    throw NotSupportedException("procLscUpdate is not supported");
}

void AbstractBuilder::procLscUpdate() {
    throw NotSupportedException("procLscUpdate is not supported");
}

// Throws for false as well as for true, so a builder that accepts charts without a prechart still
// needs its own version.
void AbstractBuilder::hasPrechart(bool) {
    throw NotSupportedException("hasPrechart is not supported");
}

void AbstractBuilder::blockBegin() {
    throw NotSupportedException("lscProcBegin is not supported");
}

void AbstractBuilder::blockEnd() {
    throw NotSupportedException("procEnd is not supported");
}

// Throws although there is nothing to build. A builder that accepts statements needs at least an
// empty body here.
void AbstractBuilder::emptyStatement() {
    throw NotSupportedException("emptyStatement is not supported");
}

// The loop and branch callbacks keep no nesting information. A builder that accepts nested
// statements needs its own stack, so that an end callback closes the innermost open construct.
void AbstractBuilder::forBegin() {
    throw NotSupportedException("forBegin is not supported");
}

void AbstractBuilder::forEnd() {
    throw NotSupportedException("forEnd is not supported");
}

// Both halves of the iteration pair get a string, and nothing here checks that the two agree.
void AbstractBuilder::iterationBegin(const char*) {
    throw NotSupportedException("iterationBegin is not supported");
}

void AbstractBuilder::iterationEnd(const char*) {
    throw NotSupportedException("iterationEnd is not supported");
}

void AbstractBuilder::whileBegin() {
    throw NotSupportedException("whileBegin is not supported");
}

void AbstractBuilder::whileEnd() {
    throw NotSupportedException("whileEnd is not supported");
}

void AbstractBuilder::doWhileBegin() {
    throw NotSupportedException("doWhileBegin is not supported");
}

void AbstractBuilder::doWhileEnd() {
    throw NotSupportedException("doWhileEnd is not supported");
}

// An if statement is spread over several callbacks. A builder that overrides just some of them
// fails part-way through the statement, after it has begun to build it.
void AbstractBuilder::ifBegin() {
    throw NotSupportedException("ifBegin is not supported");
}

void AbstractBuilder::ifCondition() {
    throw NotSupportedException("ifCondition is not supported");
}

void AbstractBuilder::ifThen() {
    throw NotSupportedException("ifThen is not supported");
}

void AbstractBuilder::ifThenElse(bool) {
    throw NotSupportedException("ifThenElse is not supported");
}

void AbstractBuilder::breakStatement() {
    throw NotSupportedException("breakStatement is not supported");
}

void AbstractBuilder::continueStatement() {
    throw NotSupportedException("continueStatement is not supported");
}

void AbstractBuilder::switchStatement() {
    throw NotSupportedException("switchStatement is not supported");
}

void AbstractBuilder::switchEnd() {
    throw NotSupportedException("switchEnd is not supported");
}

void AbstractBuilder::caseBegin() {
    throw NotSupportedException("caseBegin is not supported");
}

void AbstractBuilder::caseEnd() {
    throw NotSupportedException("caseEnd is not supported");
}

// The default branch is not routed through caseBegin() and caseEnd(), so case support alone does
// not cover it.
void AbstractBuilder::defaultBegin() {
    throw NotSupportedException("defaultBegin is not supported");
}

void AbstractBuilder::defaultEnd() {
    throw NotSupportedException("defaultEnd is not supported");
}

void AbstractBuilder::exprStatement() {
    throw NotSupportedException("exprStatement is not supported");
}

// The flag is all that is passed. A returned value has to come from the override's own record of
// the expression callbacks that went before.
void AbstractBuilder::returnStatement(bool) {
    throw NotSupportedException("returnStatement is not supported");
}

void AbstractBuilder::assertStatement() {
    throw NotSupportedException("assertStatement is not supported");
}

// Constants throw as well, so not even the simplest expression is accepted by default. exprTrue(),
// exprFalse(), exprDouble() and exprString() are not mapped to one another and each need a version
// of their own.
void AbstractBuilder::exprFalse() {
    throw NotSupportedException("exprFalse is not supported");
}

void AbstractBuilder::exprTrue() {
    throw NotSupportedException("exprTrue is not supported");
}

void AbstractBuilder::exprDouble(double) {
    throw NotSupportedException("exprDouble is not supported");
}

// A bare pointer says nothing about how long the text lives, so an override that keeps the string
// should copy it. The same applies to exprId() and exprDot().
void AbstractBuilder::exprString(const char*) {
    throw NotSupportedException("exprString is not supported");
}

void AbstractBuilder::exprId(const char*) {
    throw NotSupportedException("exprId is not supported");
}

void AbstractBuilder::exprLocation() {
    throw NotSupportedException("exprLocation is not supported");
}

void AbstractBuilder::exprNar(int32_t) {
    throw NotSupportedException("exprNar is not supported");
}

// Has no parameters; the number that belongs to a call arrives with exprCallEnd(), so an override
// cannot size anything by it at this point.
void AbstractBuilder::exprCallBegin() {
    throw NotSupportedException("exprCallBegin is not supported");
}

void AbstractBuilder::exprCallEnd(int32_t) {
    throw NotSupportedException("exprCallEnd is not supported");
}

void AbstractBuilder::exprArray() {
    throw NotSupportedException("exprArray is not supported");
}

// The four increment and decrement callbacks do not go through exprUnary(), so general unary
// support does not cover them.
void AbstractBuilder::exprPostIncrement() {
    throw NotSupportedException("exprPostIncrement is not supported");
}

void AbstractBuilder::exprPreIncrement() {
    throw NotSupportedException("exprPreIncrement is not supported");
}

void AbstractBuilder::exprPostDecrement() {
    throw NotSupportedException("exprPostDecrement is not supported");
}

void AbstractBuilder::exprPreDecrement() {
    throw NotSupportedException("exprPreDecrement is not supported");
}

// The operator kind is not looked at, so none passes by default. An override that handles some
// kinds must reject the others itself, and can call this base version to do so with the usual
// message.
void AbstractBuilder::exprAssignment(kind_t) {
    throw NotSupportedException("exprAssignment is not supported");
}

void AbstractBuilder::exprUnary(kind_t) {
    throw NotSupportedException("exprUnary is not supported");
}

void AbstractBuilder::exprBinary(kind_t) {
    throw NotSupportedException("exprBinary is not supported");
}

// Not a common fallback: exprUnary(), exprBinary() and exprTernary() do not forward here, so
// overriding this one alone leaves them throwing.
void AbstractBuilder::exprNary(kind_t, uint32_t) {
    throw NotSupportedException("exprNary is not supported");
}

void AbstractBuilder::exprScenario(const char*) {
    throw NotSupportedException("exprScenario is not supported");
}

void AbstractBuilder::exprTernary(kind_t, bool) {
    throw NotSupportedException("exprTernary is not supported");
}

// Separate from exprTernary(), just as exprComma() is separate from exprBinary().
void AbstractBuilder::exprInlineIf() {
    throw NotSupportedException("exprInlineIf is not supported");
}

void AbstractBuilder::exprComma() {
    throw NotSupportedException("exprComma is not supported");
}

void AbstractBuilder::exprDot(const char*) {
    throw NotSupportedException("exprDot is not supported");
}

void AbstractBuilder::exprDeadlock() {
    throw NotSupportedException("exprDeadlock is not supported");
}

// The forall, exists and sum pairs open no scope here. A derived builder must make the bound name
// visible in the begin callback and remove it in the end callback, or the name would leak into
// what follows.
void AbstractBuilder::exprForAllBegin(const char*) {
    throw NotSupportedException("exprForAllBegin is not supported");
}

void AbstractBuilder::exprForAllEnd(const char*) {
    throw NotSupportedException("exprForAllEnd is not supported");
}

void AbstractBuilder::exprExistsBegin(const char*) {
    throw NotSupportedException("exprExistsBegin is not supported");
}

void AbstractBuilder::exprExistsEnd(const char*) {
    throw NotSupportedException("exprExistsEnd is not supported");
}

void AbstractBuilder::exprSumBegin(const char*) {
    throw NotSupportedException("exprSumBegin is not supported");
}

void AbstractBuilder::exprSumEnd(const char*) {
    throw NotSupportedException("exprSumEnd is not supported");
}

// The probability callbacks share nothing here, so a builder may support some of them and leave
// the others throwing.
void AbstractBuilder::exprProbaQualitative(kind_t, kind_t, double) {
    throw NotSupportedException("exprProbaQualitative is not supported");
}

void AbstractBuilder::exprProbaQuantitative(kind_t) {
    throw NotSupportedException("exprProbaQuantitative is not supported");
}

void AbstractBuilder::exprProbaCompare(kind_t, kind_t) {
    throw NotSupportedException("exprProbaCompare is not supported");
}

void AbstractBuilder::exprProbaExpected(const char*) {
    throw NotSupportedException("exprProbaExpected is not supported");
}

void AbstractBuilder::exprSimulate(uint32_t, bool, int32_t) {
    throw NotSupportedException("exprSimulate is not supported");
}

// The three builtin-function callbacks have the same signature and differ in the digit alone. The
// text repeats the full name, so it shows which one was not supplied.
void AbstractBuilder::exprBuiltinFunction1(kind_t) {
    throw NotSupportedException("exprBuiltinFunction1 is not supported");
}

void AbstractBuilder::exprBuiltinFunction2(kind_t) {
    throw NotSupportedException("exprBuiltinFunction2 is not supported");
}

void AbstractBuilder::exprBuiltinFunction3(kind_t) {
    throw NotSupportedException("exprBuiltinFunction3 is not supported");
}

void AbstractBuilder::exprMinMaxExp(kind_t, int32_t, kind_t) {
    throw NotSupportedException("exprMinMaxExp is not supported");
}

void AbstractBuilder::exprLoadStrategy() {
    throw NotSupportedException("exprLoadStrategy is not supported");
}

void AbstractBuilder::exprSaveStrategy() {
    throw NotSupportedException("exprSaveStrategy is not supported");
}

// The forms with and without numbers are separate overloads; overriding one does not answer calls
// to the other.
void AbstractBuilder::exprMitlUntil() {
    throw NotSupportedException("exprMitlUntil is not supported");
}

void AbstractBuilder::exprMitlUntil(int32_t, int32_t) {
    throw NotSupportedException("exprMitlUntil is not supported");
}

void AbstractBuilder::exprMitlRelease(int32_t, int32_t) {
    throw NotSupportedException("exprMitlRelease is not supported");
}

void AbstractBuilder::exprMitlDisj() {
    throw NotSupportedException("exprMitlDisj is not supported");
}

void AbstractBuilder::exprMitlConj() {
    throw NotSupportedException("exprMitlConj is not supported");
}

void AbstractBuilder::exprMitlNext() {
    throw NotSupportedException("exprMitlNext is not supported");
}

void AbstractBuilder::exprMitlAtom() {
    throw NotSupportedException("exprMitlAtom is not supported");
}

void AbstractBuilder::exprOptimize() {
    throw NotSupportedException("exprOptimize is not supported");
}

// instantiationEnd() repeats these parameter types and adds one more uint32_t, a value that is
// therefore not yet available at this point.
void AbstractBuilder::instantiationBegin(const char*, uint32_t, const char*) {
    throw NotSupportedException("instantiationBegin is not supported");
}

void AbstractBuilder::instantiationEnd(const char*, uint32_t, const char*, uint32_t) {
    throw NotSupportedException("instantiationEnd is not supported");
}

void AbstractBuilder::process(const char*) {
    throw NotSupportedException("process is not supported");
}

// A builder that gives process() a body needs one here too, even an empty one, or a list accepted
// name by name fails at its end.
void AbstractBuilder::processListEnd() {
    throw NotSupportedException("processListEnd is not supported");
}

void AbstractBuilder::property() {
    throw NotSupportedException("property is not supported");
}

void AbstractBuilder::scenario(const char*) {
    throw NotSupportedException("scenario is not supported");
}

// Starts no parsing by itself; the text is not read.
void AbstractBuilder::parse(const char*) {
    throw NotSupportedException("parse is not supported");
}

void AbstractBuilder::strategyDeclaration(const char*) {
    throw NotSupportedException("strategyDeclaration is not supported");
}

void AbstractBuilder::subjection(const char*) {
    throw NotSupportedException("subjection is not supported");
}

void AbstractBuilder::imitation(const char*) {
    throw NotSupportedException("imitation is not supported");
}

// The two update hooks are not optional by default. A builder that does not care about them must
// supply empty bodies.
void AbstractBuilder::beforeUpdate() {
    throw NotSupportedException("beforeUpdate is not supported");
}

void AbstractBuilder::afterUpdate() {
    throw NotSupportedException("afterUpdate is not supported");
}

void AbstractBuilder::beginChanPriority() {
    throw NotSupportedException("beginChanPriority is not supported");
}

// The character is not checked here, so an override has to decide which ones it accepts. The list
// being built between these calls is also left to the derived builder.
void AbstractBuilder::addChanPriority(char) {
    throw NotSupportedException("addChanPriority is not supported");
}

void AbstractBuilder::defaultChanPriority() {
    throw NotSupportedException("defaultChanPriority is not supported");
}

// No counter is kept here, so the current level that an override of procPriority() would give to a
// name must be held by the derived builder.
void AbstractBuilder::incProcPriority() {
    throw NotSupportedException("incProcPriority is not supported");
}

void AbstractBuilder::procPriority(const std::string&) {
    throw NotSupportedException("procPriority is not supported");
}

void AbstractBuilder::declDynamicTemplate(const std::string&) {
    throw NotSupportedException("declDynamicTemplate is not supported");
}

void AbstractBuilder::exprSpawn(int32_t) {
    throw NotSupportedException("exprSpawn is not supported");
}

void AbstractBuilder::exprExit() {
    throw NotSupportedException("exprExit is not supported");
}

void AbstractBuilder::exprNumOf() {
    throw NotSupportedException("exprNumOf is not supported");
}

// The dynamic quantifiers take two strings at the beginning, where exprForAllBegin() takes one,
// and do not fall back on the ordinary pairs. Support for those does not carry over.
void AbstractBuilder::exprForAllDynamicBegin(const char*, const char*) {
    throw NotSupportedException("exprForAllDynamicBegin is not supported");
}

void AbstractBuilder::exprForAllDynamicEnd(const char*) {
    throw NotSupportedException("exprForAllDynamicEnd is not supported");
}

void AbstractBuilder::exprExistsAllDynamicBegin(const char*, const char*) {
    throw NotSupportedException("exprExistsAllDynamicBegin is not supported");
}

void AbstractBuilder::exprExistsAllDynamicEnd(const char*) {
    throw NotSupportedException("exprExistsAllDynamicEnd is not supported");
}

void AbstractBuilder::exprSumDynamicBegin(const char*, const char*) {
    throw NotSupportedException("exprSumDynamicBegin is not supported");
}

void AbstractBuilder::exprSumDynamicEnd(const char*) {
    throw NotSupportedException("exprSumDynamicEnd is not supported");
}

void AbstractBuilder::exprForeachDynamicBegin(const char*, const char*) {
    throw NotSupportedException("exprForeachDynamicBegin is not supported");
}

void AbstractBuilder::exprForeachDynamicEnd(const char*) {
    throw NotSupportedException("exprForeachDynamicEnd is not supported");
}

// The MITL forms are separate again from exprForAllDynamicBegin() and exprExistsAllDynamicBegin().
void AbstractBuilder::exprMITLDynamicForAllBegin(const char*, const char*) {
    throw NotSupportedException("exprMITLDynamicForAllBegin is not supported");
}

void AbstractBuilder::exprMITLDynamicForAllEnd(const char*) {
    throw NotSupportedException("exprMITLDynamicForAllEnd is not supported");
}

void AbstractBuilder::exprMITLDynamicExistsBegin(const char*, const char*) {
    throw NotSupportedException("exprMITLDynamicExistsBegin is not supported");
}

void AbstractBuilder::exprMITLDynamicExistsEnd(const char*) {
    throw NotSupportedException("exprMITLDynamicExistsEnd is not supported");
}

void AbstractBuilder::exprDynamicProcessExpr(const char*) {
    throw NotSupportedException("exprDynamicProcessExpr is not supported");
}

void AbstractBuilder::modelOption(const char*, const char*) {
    throw NotSupportedException("modelOption is not supported");
}

void AbstractBuilder::queryBegin() {
    throw NotSupportedException("queryBegin not implemented is not supported");
}

// Formula, comment and option callbacks throw independently. A builder that wants just the
// formulas still needs empty bodies for the others if its input may carry them.
void AbstractBuilder::queryFormula(const char*, const char*) {
    throw NotSupportedException("queryFormula is not supported");
}

void AbstractBuilder::queryComment(const char*) {
    throw NotSupportedException("queryComment is not supported");
}

void AbstractBuilder::queryOption(const char*, const char*) {
    throw NotSupportedException("queryOption is not supported");
}

void AbstractBuilder::expectationBegin() {
    throw NotSupportedException("expectationBegin is not supported");
}

void AbstractBuilder::expectationEnd() {
    throw NotSupportedException("expectationEnd is not supported");
}

// Gets three strings and no hint of the query they belong to, so an override must remember which
// query is open.
void AbstractBuilder::expectationValue(const char*, const char*, const char*) {
    throw NotSupportedException("expectationValue is not supported");
}

void AbstractBuilder::expectResource(const char*, const char*, const char*) {
    throw NotSupportedException("expectResource is not supported");
}

// A builder with no use for results needs empty bodies for this pair to read past them.
void AbstractBuilder::queryResultsBegin() {
    throw NotSupportedException("queryResultsBegin is not supported");
}

void AbstractBuilder::queryResultsEnd() {
    throw NotSupportedException("queryResultsEnd is not supported");
}

// Easy to forget when query support is added: inheriting it raises the exception after the derived
// builder has collected the whole query.
void AbstractBuilder::queryEnd() {
    throw NotSupportedException("queryEnd is not supported");
}

} // namespace ZOLT
