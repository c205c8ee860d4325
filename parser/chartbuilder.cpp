// Scenario charts: instance lines, and the messages, conditions and updates placed on them.
#include <string>
#include <vector>

#include "model/typeerrors.h"
#include "parser/documentbuilder.h"

namespace ZOLT {

// A name that resolves to something other than an instance line fails just as an unknown name
// does. The lookup may already have filled symbol by then, so callers use it only after a true
// result.
bool DocumentBuilder::resolveInstanceLine(const std::string& name, symbol_t& symbol) {
    return resolve(name, symbol) && symbol.getType().is(INSTANCE_LINE);
}

// Starts a line that has no name yet. instanceName gives it one later, so this call has to come
// first for the name to be attached.
void DocumentBuilder::procInstanceLine() {
    currentInstanceLine = &templateInProgress().addInstanceLine();
}

// Names the line begun by procInstanceLine. Errors here are recorded without stopping: the symbol
// is still added to the chart's frame, so later messages and conditions can find the line by its
// text.
void DocumentBuilder::instanceName(const char* name, bool hasArguments) {
    template_t& chart = templateInProgress();
    const std::string text = name;
    symbol_t named;
    if (hasArguments) {
        // Only the part before the bracket is looked up: "P(1,2)" gives "P", which must be an
        // instance. A text without a bracket is kept whole, since substr then runs to the end.
        const std::string base = text.substr(0, text.find('('));
        if (!resolve(base, named) || named.getType().getKind() != INSTANCE) {
            handleError(notATemplateError(base));
        }
    } else if (resolve(text, named) && named.getType().getKind() == INSTANCE &&
               static_cast<const instance_t*>(named.getData())->parameters.getSize() != 0) {
        // A plain name need not resolve at all. If it does name an instance, that instance must
        // have no parameters, because no arguments were given to fill them.
        handleError(TypeException("$Wrong_number_of_arguments_in_instance_line_name"));
    }
    symbol_t line =
        chart.frame.addSymbol(text, type_t::createPrimitive(INSTANCE_LINE), position, currentInstanceLine);
    // Line and symbol now refer to each other: the symbol carries the line as its data, and the
    // line keeps the symbol as its uid.
    if (currentInstanceLine != nullptr) currentInstanceLine->uid = line;
}

void DocumentBuilder::instanceNameBegin(const char*) {
    frame_t scope = frame_t::createFrame(frameStack.back());
    scope.add(parameterFrame);
    // The scope stays open while the arguments are read and is popped by instancNameEnd. A fresh
    // parameterFrame follows, so these parameters do not leak into the next declaration.
    pushFrame(scope);
    parameterFrame = frame_t::createFrame();
}

void DocumentBuilder::instancNameEnd(const char* name, uint32_t argumentCount) {
    // The frame is kept for bindToInstance before its scope closes. Popping comes ahead of every
    // return, so each way out undoes the push made by instanceNameBegin.
    frame_t parameters = frameStack.back();
    popFrame();
    symbol_t named;
    if (!resolve(name, named) || named.getType().getKind() != INSTANCE) {
        popExpressions(argumentCount);
        return;
    }
    const uint32_t arity = named.getType().size();
    std::vector<expression_t> arguments;
    // popArguments clears the expressions from the stack even when the count is wrong, so
    // returning here leaves nothing behind.
    if (!popArguments(argumentCount, arity, arguments)) return;
    std::string text = std::string(name) + "(";
    for (uint32_t i = 0; i < arity; ++i) {
        if (i > 0) text += ",";
        text += arguments[i].str();
    }
    text += ")";
    // The line's name is rebuilt from its arguments, so P with 1 and 2 becomes "P(1,2)". The same
    // instance with other arguments thus gets another name.
    instanceName(text.c_str(), true);
    if (currentInstanceLine == nullptr) return;
    const auto* instance = static_cast<const instance_t*>(named.getData());
    currentInstanceLine->bindToInstance(*instance, parameters, arguments);
    // Where a parameter sizes an array in the instance, the argument given for it takes over that
    // role, so its symbols are gathered for the line.
    for (uint32_t i = 0; i < arity; ++i) {
        if (instance->arraySizeSymbols.count(instance->parameters[i]) != 0) {
            collectReadClosure(currentInstanceLine->arraySizeSymbols, arguments[i]);
        }
    }
}

// The source is checked first, so when both names are unknown only the source is reported. The
// label is set afterwards by the overload that takes a direction.
void DocumentBuilder::procMessage(const char* from, const char* to, int32_t location, bool prechart) {
    symbol_t source, target;
    if (!resolveInstanceLine(from, source)) {
        handleError(TypeException("$No_such_instance_line_(source)"));
        return;
    }
    if (!resolveInstanceLine(to, target)) {
        handleError(TypeException("$No_such_instance_line_(destination)"));
        return;
    }
    currentMessage = &templateInProgress().addMessage(source, target, location, prechart);
}

void DocumentBuilder::procMessage(int32_t direction) {
    // The label is popped before the test, so the stack stays balanced when there is no message to
    // receive it.
    expression_t label = popExpression();
    if (currentMessage != nullptr)
        currentMessage->label = expression_t::createSync(label, direction, position);
}

void DocumentBuilder::procCondition(const std::vector<std::string>& anchors, int32_t location, bool prechart,
                                    bool hot) {
    std::vector<symbol_t> lines;
    bool failed = false;
    // The loop goes on past a bad anchor so that each one is reported: two unknown names among
    // three give two errors and no condition.
    for (const std::string& anchor : anchors) {
        symbol_t line;
        if (resolveInstanceLine(anchor, line)) {
            lines.push_back(line);
        } else {
            handleError(TypeException("$No_such_instance_line_(anchor)"));
            failed = true;
        }
    }
    if (hot && prechart) {
        handleWarning(TypeException("$In_the_prechart_all_conditions_are_cold"));
        // The condition is still built, but as a cold one. This comes before the failed test, so
        // the warning appears even when an anchor is wrong.
        hot = false;
    }
    if (failed) return;
    currentCondition = &templateInProgress().addCondition(lines, location, prechart, hot);
    // Constant 1 serves as the label until procCondition() replaces it, so a condition with no
    // label of its own still holds an expression.
    currentCondition->label = makeConstant(1);
}

void DocumentBuilder::procCondition() {
    expression_t label = popExpression();
    if (currentCondition != nullptr) currentCondition->label = label;
}

void DocumentBuilder::procLscUpdate(const char* anchor, int32_t location, bool prechart) {
    symbol_t line;
    if (!resolveInstanceLine(anchor, line)) {
        handleError(TypeException("$No_such_instance_line_(anchor)"));
        return;
    }
    currentUpdate = &templateInProgress().addUpdate(line, location, prechart);
    // As with conditions, the constant keeps the label filled if no procLscUpdate() call follows.
    currentUpdate->label = makeConstant(1);
}

void DocumentBuilder::procLscUpdate() {
    expression_t label = popExpression();
    if (currentUpdate != nullptr) currentUpdate->label = label;
}

void DocumentBuilder::hasPrechart(bool value) {
    templateInProgress().hasPrechart = value;
}

} // namespace ZOLT
