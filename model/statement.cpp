/*
 * Gives function-body statements their visitor dispatch, their model text and their answer to
 * whether control must end in a return. accept() calls the visitor operation for the concrete
 * class and does not descend, so walking sub-statements is left to the visitor. str() does
 * recurse: compound statements pass a deeper indent to their bodies and take expression text from
 * the expression printer. returns() is also worked out from the sub-statements, and loops that may
 * run zero times keep the base answer of false.
 */
#include "model/statement.h"

#include "model/statementvisitor.h"

namespace ZOLT {
namespace {

// Expressions in statements print with the plain assignment sign; an empty one prints as nothing.
std::string text(const expression_t& expr) {
    return expr.empty() ? std::string() : expr.str(false);
}

// A missing body prints as nothing, so a loop that is not yet complete still gives a header with
// empty braces.
std::string bodyText(const std::unique_ptr<Statement>& body, const std::string& indent) {
    return body ? body->str(indent) : std::string();
}

// The type name written after the colon of a ranged loop: the loop variable's type is that name wrapped in
// the constant prefix. A type written out in full has no name, so its declaration text stands in.
std::string loopTypeLabel(const symbol_t& symbol) {
    const type_t type = symbol.getType();
    // Without a child type there is no prefix to unwrap, and type[0] below would have nothing to
    // refer to.
    if (type.size() == 0) return type.toDeclaration();
    const type_t loopType = type[0];
    // Once the prefix is removed, label 0 holds the type's name: a loop over a type labelled id_t
    // yields "id_t", whereas an empty label falls through to the declaration text.
    if (loopType.size() > 0 && !loopType.getLabel(0).empty()) return loopType.getLabel(0);
    return loopType.toDeclaration();
}

} // namespace

int32_t EmptyStatement::accept(StatementVisitor* visitor) {
    return visitor->visitEmptyStatement(this);
}
std::string EmptyStatement::str(const std::string&) const {
    // Even the indent is left out, so inside a block this statement shows up as an empty line.
    return "";
}

int32_t ExprStatement::accept(StatementVisitor* visitor) {
    return visitor->visitExprStatement(this);
}
std::string ExprStatement::str(const std::string& indent) const {
    return indent + text(expr) + ";";
}

int32_t AssertStatement::accept(StatementVisitor* visitor) {
    return visitor->visitAssertStatement(this);
}
std::string AssertStatement::str(const std::string& indent) const {
    return indent + "assert(" + text(expr) + ");";
}

int32_t ForStatement::accept(StatementVisitor* visitor) {
    return visitor->visitForStatement(this);
}
std::string ForStatement::str(const std::string& indent) const {
    return indent + "for (" + text(init) + "; " + text(cond) + "; " + text(step) + ")\n{\n" +
           bodyText(body, indent + "\t") + "}";
}

int32_t IterationStatement::accept(StatementVisitor* visitor) {
    return visitor->visitIterationStatement(this);
}
std::string IterationStatement::str(const std::string& indent) const {
    return indent + "for (" + symbol.getName() + " : " + loopTypeLabel(symbol) + ")\n{\n" +
           bodyText(body, indent + "\t") + "}";
}

int32_t WhileStatement::accept(StatementVisitor* visitor) {
    return visitor->visitWhileStatement(this);
}
std::string WhileStatement::str(const std::string& indent) const {
    return indent + "while(" + text(cond) + ")\n" + indent + "{\n" + bodyText(body, indent + "\t") + indent +
           "}";
}

int32_t DoWhileStatement::accept(StatementVisitor* visitor) {
    return visitor->visitDoWhileStatement(this);
}
bool DoWhileStatement::returns() const {
    // The body runs at least once before the condition is tested, so a body that must return
    // settles it for the loop. A missing body counts as not returning.
    return body && body->returns();
}
std::string DoWhileStatement::str(const std::string& indent) const {
    return indent + "do {\n" + bodyText(body, indent + "\t") + indent + "} while (" + text(cond) + ");";
}

// Hands ownership of the last statement to the caller. The block must not be empty. The pointer is
// moved out first because pop_back() destroys the slot.
std::unique_ptr<Statement> BlockStatement::pop() {
    std::unique_ptr<Statement> last = std::move(stats.back());
    stats.pop_back();
    return last;
}

int32_t BlockStatement::accept(StatementVisitor* visitor) {
    return visitor->visitBlockStatement(this);
}
bool BlockStatement::returns() const {
    // The last statement alone decides: a return followed by something else gives false, and so
    // does an empty block.
    return !stats.empty() && stats.back()->returns();
}
std::string BlockStatement::str(const std::string& indent) const {
    // Writes no braces; the loop, if or switch around the block supplies them.
    return statementsText(indent);
}

std::string BlockStatement::statementsText(const std::string& indent) const {
    std::string result;
    for (const auto& statement : stats) {
        result += statement->str(indent);
        result += "\n";
    }
    return result;
}

int32_t SwitchStatement::accept(StatementVisitor* visitor) {
    return visitor->visitSwitchStatement(this);
}
std::string SwitchStatement::str(const std::string& indent) const {
    // Case labels land one tab deeper than the switch, and their statements two.
    return indent + "switch(" + text(cond) + ")\n" + indent + "{\n" + statementsText(indent + "\t") + indent +
           "}";
}

int32_t CaseStatement::accept(StatementVisitor* visitor) {
    return visitor->visitCaseStatement(this);
}
std::string CaseStatement::str(const std::string& indent) const {
    // The text already ends with a line end, and the enclosing switch adds another, so a blank
    // line follows each case.
    return indent + "case " + text(cond) + ":\n" + statementsText(indent + "\t");
}

int32_t DefaultStatement::accept(StatementVisitor* visitor) {
    return visitor->visitDefaultStatement(this);
}
// Laid out like a case, so that a printed switch reads back with its default branch.
std::string DefaultStatement::str(const std::string& indent) const {
    return indent + "default:\n" + statementsText(indent + "\t");
}

int32_t IfStatement::accept(StatementVisitor* visitor) {
    return visitor->visitIfStatement(this);
}
bool IfStatement::returns() const {
    // Both branches must return; without an else, control can pass the statement by. trueCase must
    // be set when this is called.
    return trueCase->returns() && falseCase && falseCase->returns();
}
std::string IfStatement::str(const std::string& indent) const {
    const std::string inner = indent + "\t";
    std::string result =
        indent + "if (" + text(cond) + ")\n" + indent + "{\n" + bodyText(trueCase, inner) + indent + "}";
    // An else-if is an IfStatement held in falseCase, so it prints nested inside the else braces,
    // one tab deeper.
    if (falseCase) result += "else {\n" + falseCase->str(inner) + indent + "}";
    return result;
}

int32_t BreakStatement::accept(StatementVisitor* visitor) {
    return visitor->visitBreakStatement(this);
}
std::string BreakStatement::str(const std::string& indent) const {
    return indent + "break;";
}

int32_t ContinueStatement::accept(StatementVisitor* visitor) {
    return visitor->visitContinueStatement(this);
}
std::string ContinueStatement::str(const std::string& indent) const {
    return indent + "continue;";
}

int32_t ReturnStatement::accept(StatementVisitor* visitor) {
    return visitor->visitReturnStatement(this);
}
std::string ReturnStatement::str(const std::string& indent) const {
    // An empty value leaves the space in place and prints as "return ;".
    return indent + "return " + text(value) + ";";
}

} // namespace ZOLT
