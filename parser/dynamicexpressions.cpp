// Expressions over dynamic templates: spawning and ending instances, counting them, quantifiers over the
// running instances of a template, and member access through the name such a quantifier binds.
#include "model/typeerrors.h"
#include "parser/expressionbuilder.h"

namespace ZOLT {

void ExpressionBuilder::exprSpawn(int32_t argumentCount) {
    // One more than the argument count is taken, since the template expression comes along: two
    // arguments make three parts. The front part supplies the type of the whole expression.
    std::vector<expression_t> parts = takeExpressions(uint32_t(argumentCount) + 1);
    type_t type = parts.front().getType();
    pushExpression(expression_t::createNary(SPAWN, std::move(parts), position, type));
}

void ExpressionBuilder::exprExit() {
    pushExpression(expression_t::createExit(position));
}

void ExpressionBuilder::exprNumOf() {
    expression_t templ = popExpression();
    pushExpression(expression_t::createUnary(NUMOF, templ, position, type_t::createPrimitive(INT, position)));
}

void ExpressionBuilder::bindDynamicVariable(const template_t& templ, const std::string& name) {
    // lscProcBegin sets this flag when it reaches the template's body, so a quantifier over a
    // template that is only declared is refused.
    if (!templ.isDefined) throw TypeException("Template referenced before used");
    // From here dynamicMember can find the template's members under the bound name. An existing
    // entry for the same name is overwritten.
    dynamicFrames[name] = templ.frame;
}

void ExpressionBuilder::beginDynamicQuantifier(const char* name, const char* templateName) {
    // The scope is pushed before anything can fail: the End operation that the grammar still calls
    // closes it.
    frame_t frame = frame_t::createFrame(frameStack.back());
    pushFrame(frame);
    // The variable is added after the push and still lands in the pushed scope, because frame
    // refers to the same frame. It is the first symbol there, and closeDynamicQuantifier relies on
    // that when it reads frame[0].
    frame.addSymbol(name, type_t::createPrimitive(PROCESSVAR, position), position, nullptr);
    template_t* templ = document.findDynamicTemplate(templateName);
    if (templ == nullptr) throw TypeException(std::string("Unknown dynamic template ") + templateName);
    bindDynamicVariable(*templ, name);
}

// The four Begin operations do the same work; which quantifier is meant is decided only by the End
// operation.
void ExpressionBuilder::exprForAllDynamicBegin(const char* name, const char* templateName) {
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::exprExistsAllDynamicBegin(const char* name, const char* templateName) {
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::exprSumDynamicBegin(const char* name, const char* templateName) {
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::exprForeachDynamicBegin(const char* name, const char* templateName) {
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::closeDynamicQuantifier(const char* name, kind_t kind, kind_t mitlKind) {
    // The body was pushed last, so it comes off before the template expression.
    expression_t body = popExpression();
    expression_t templ = popExpression();
    // Sum and foreach pass the same kind twice and skip this step. For forall, a body that is a
    // bare MITL_ATOM is unwrapped and the kind stays FORALL_DYNAMIC, while another MITL formula
    // changes it to MITL_FORALL.
    if (mitlKind != kind && isMitlFormula(body)) {
        if (body.getKind() == MITL_ATOM) {
            body = body[0].clone();
        } else {
            kind = mitlKind;
        }
    }
    type_t type;
    // A sum has the type of what it adds up and foreach gives an integer. Both boolean quantifiers
    // and their MITL forms fall to the default.
    switch (kind) {
    case SUM_DYNAMIC:
        type = body.getType();
        break;
    case FOREACH_DYNAMIC:
        type = type_t::createPrimitive(INT, position);
        break;
    default:
        type = type_t::createPrimitive(BOOL, position);
        break;
    }
    const frame_t& frame = frameStack.back();
    if (frameStack.size() > 1 && frame.getSize() > 0) {
        // The identifier is made while the scope is still open, as frame refers to the top of the
        // stack and must not be used after popFrame.
        expression_t variable = expression_t::createIdentifier(frame[0], position);
        pushExpression(expression_t::createTernary(kind, variable, templ, body, position, type));
        popFrame();
    } else {
        // The scope was never opened: the body stands alone.
        pushExpression(body);
    }
    // The bound name ends with its quantifier. Erasing a name that was never bound does nothing.
    dynamicFrames.erase(name);
}

void ExpressionBuilder::exprForAllDynamicEnd(const char* name) {
    closeDynamicQuantifier(name, FORALL_DYNAMIC, MITL_FORALL);
}

void ExpressionBuilder::exprExistsAllDynamicEnd(const char* name) {
    closeDynamicQuantifier(name, EXISTS_DYNAMIC, MITL_EXISTS);
}

void ExpressionBuilder::exprSumDynamicEnd(const char* name) {
    closeDynamicQuantifier(name, SUM_DYNAMIC, SUM_DYNAMIC);
}

void ExpressionBuilder::exprForeachDynamicEnd(const char* name) {
    closeDynamicQuantifier(name, FOREACH_DYNAMIC, FOREACH_DYNAMIC);
}

// Resolves a member inside the template that the quantifier variable ranges over. Either an
// evaluation is pushed, or a substitute is pushed and an error thrown, so the expression stack
// grows by one on each path.
void ExpressionBuilder::dynamicMember(const expression_t& process, const char* member) {
    symbol_t bound = process.getSymbol();
    const std::string variable = bound == symbol_t() ? std::string() : bound.getName();
    auto entry = dynamicFrames.find(variable);
    if (entry == dynamicFrames.end()) {
        pushExpression(process);
        throw unknownIdentifierError(variable);
    }
    // The template's frame is innermost just for this lookup. It is popped before the result is
    // tested, so a missing member cannot leave it on the stack.
    pushFrame(entry->second);
    symbol_t symbol;
    bool found = resolve(member, symbol);
    popFrame();
    if (!found) {
        exprFalse();
        throw unknownIdentifierError(member);
    }
    expression_t m = expression_t::createIdentifier(symbol, position);
    // A location used as a member is a yes or no question about the process, hence BOOL. Other
    // members keep their own type.
    type_t type = m.getType().is(LOCATION) ? type_t::createPrimitive(BOOL, position) : m.getType();
    pushExpression(expression_t::createBinary(DYNAMIC_EVAL, m, process, position, type));
}

} // namespace ZOLT
