// Model text of the document's records, declaration blocks, function definitions, positions and errors.
#include "model/document.h"
#include "model/printer.h"
#include "model/statement.h"
#include "model/statementvisitor.h"

#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <typeinfo>

namespace ZOLT {
namespace {

std::string declarator(const type_t& type, const std::string& name, bool readable = false);

// The text of one prefix node (its declaration text without that of the type it modifies). The declaration
// text names `meta` by its number; the readable form writes the keyword the parser reads.
std::string prefixText(const type_t& prefix, bool readable) {
    if (readable && prefix.getKind() == META) return "meta ";
    const std::string whole = prefix.toDeclaration();
    const std::string inner = prefix[0].toDeclaration();
    return whole.size() >= inner.size() ? whole.substr(0, whole.size() - inner.size()) : std::string();
}

// The declaration text of a type; the readable form writes records as the parser reads them.
std::string typeText(const type_t& type, bool readable) {
    if (!readable) return type.toDeclaration();
    if (type.getKind() == RECORD) {
        std::string text = "struct { ";
        for (uint32_t i = 0; i < type.size(); ++i) text += declarator(type[i], type.getLabel(i), true) + "; ";
        return text + "}";
    }
    if (type.isPrefix() && type.size() > 0) return prefixText(type, true) + typeText(type[0], true);
    return type.toDeclaration();
}

// A declarator: the type's declaration text with the name placed in front of the array dimensions, which
// are listed outermost first, the order in which they are written in a declaration.
std::string declarator(const type_t& type, const std::string& name, bool readable) {
    type_t array = type;
    while (array.getKind() != ARRAY && array.isPrefix() && array.size() > 0) array = array[0];
    const std::string whole = type.toDeclaration();
    if (array.getKind() != ARRAY) return typeText(type, readable) + " " + name;
    const std::string arrayText = array.toDeclaration();
    if (whole.size() < arrayText.size() ||
        whole.compare(whole.size() - arrayText.size(), arrayText.size(), arrayText) != 0) {
        return typeText(type, readable) + " " + name;
    }
    std::string dimensions;
    type_t element = array;
    while (element.getKind() == ARRAY) {
        const std::string withSize = element.toDeclaration();
        element = element[0];
        dimensions += withSize.substr(element.toDeclaration().size());
    }
    std::string prefixes;
    for (type_t p = type; p.getKind() != ARRAY; p = p[0]) prefixes += prefixText(p, readable);
    return prefixes + typeText(element, readable) + " " + name + dimensions;
}

std::string variableText(const variable_t& variable, bool readable) {
    std::string text = declarator(variable.uid.getType(), variable.uid.getName(), readable);
    if (!variable.expr.empty())
        text += " = " + (readable ? readableText(variable.expr) : variable.expr.str());
    return text;
}

// A parameter as written in a function header: a reference parameter carries '&' before its name.
std::string parameterText(const type_t& type, const std::string& name) {
    if (type.getKind() == REF && type.size() > 0) return declarator(type[0], "&" + name, true);
    return declarator(type, name, true);
}

std::string typeDefinitionText(const type_t& type) {
    return "typedef " + declarator(type[0], type.getLabel(0), true);
}

// Prints a function body so that the parser reads it back as the same statements and declarations: each
// block's own variables and type names are declared at the top of that block, and a block nested in a
// block that declares anything keeps its braces. Loop variables stay in their loop headers. Apart from
// that the layout is that of Statement::str.
class FunctionTextPrinter : public StatementVisitor {
public:
    explicit FunctionTextPrinter(const function_t& function) {
        for (const variable_t& variable : function.variables) locals[variable.uid] = &variable;
    }

    // The declarations of a block, each line prefixed with `indent` and ended with ";\n".
    std::string declarations(const BlockStatement& block, const std::string& indent) const {
        std::string text;
        if (block.frame == frame_t()) return text;
        for (const symbol_t& symbol : block.frame) {
            if (symbol.getType().getKind() == TYPEDEF) {
                text += indent + typeDefinitionText(symbol.getType()) + ";\n";
            } else if (const auto it = locals.find(symbol); it != locals.end()) {
                text += indent + variableText(*it->second, true) + ";\n";
            }
        }
        return text;
    }

    // `indent` is taken by value: callers pass the member that print() swaps out.
    std::string statements(const BlockStatement& block, std::string indent) {
        std::string text;
        for (const auto& statement : block) text += print(*statement, indent) + "\n";
        return text;
    }

    std::string print(Statement& statement, std::string indent) {
        std::string outer = std::move(current);
        std::string outerIndent = std::move(this->indent);
        current.clear();
        this->indent = std::move(indent);
        statement.accept(this);
        std::string text = std::move(current);
        current = std::move(outer);
        this->indent = std::move(outerIndent);
        return text;
    }

    int32_t visitEmptyStatement(EmptyStatement*) override { return 0; }
    int32_t visitExprStatement(ExprStatement* s) override {
        current = indent + readableText(s->expr) + ";";
        return 0;
    }
    int32_t visitAssertStatement(AssertStatement* s) override {
        current = indent + "assert(" + readableText(s->expr) + ");";
        return 0;
    }
    int32_t visitForStatement(ForStatement* s) override {
        current = indent + "for (" + readableText(s->init) + "; " + readableText(s->cond) + "; " +
                  readableText(s->step) + ")\n{\n" + body(s->body.get()) + "}";
        return 0;
    }
    int32_t visitIterationStatement(IterationStatement* s) override {
        current = indent + "for (" + s->symbol.getName() + " : " + loopType(s->symbol) + ")\n{\n" +
                  body(s->body.get()) + "}";
        return 0;
    }
    int32_t visitWhileStatement(WhileStatement* s) override {
        current = indent + "while(" + readableText(s->cond) + ")\n" + indent + "{\n" + body(s->body.get()) +
                  indent + "}";
        return 0;
    }
    int32_t visitDoWhileStatement(DoWhileStatement* s) override {
        current =
            indent + "do {\n" + body(s->body.get()) + indent + "} while (" + readableText(s->cond) + ");";
        return 0;
    }
    int32_t visitBlockStatement(BlockStatement* s) override {
        const std::string inner = indent + "\t";
        const std::string declared = declarations(*s, inner);
        if (declared.empty()) {
            current = statements(*s, indent);
        } else {
            current = indent + "{\n" + declared + statements(*s, inner) + indent + "}";
        }
        return 0;
    }
    int32_t visitSwitchStatement(SwitchStatement* s) override {
        const std::string inner = indent + "\t";
        current = indent + "switch(" + readableText(s->cond) + ")\n" + indent + "{\n" +
                  declarations(*s, inner) + statements(*s, inner) + indent + "}";
        return 0;
    }
    int32_t visitCaseStatement(CaseStatement* s) override {
        const std::string inner = indent + "\t";
        current = indent + "case " + readableText(s->cond) + ":\n" + declarations(*s, inner) +
                  statements(*s, inner);
        return 0;
    }
    int32_t visitDefaultStatement(DefaultStatement* s) override {
        const std::string inner = indent + "\t";
        current = indent + "default:\n" + declarations(*s, inner) + statements(*s, inner);
        return 0;
    }
    int32_t visitIfStatement(IfStatement* s) override {
        current = indent + "if (" + readableText(s->cond) + ")\n" + indent + "{\n" + body(s->trueCase.get()) +
                  indent + "}";
        if (s->falseCase) current += "else {\n" + body(s->falseCase.get()) + indent + "}";
        return 0;
    }
    int32_t visitBreakStatement(BreakStatement*) override {
        current = indent + "break;";
        return 0;
    }
    int32_t visitContinueStatement(ContinueStatement*) override {
        current = indent + "continue;";
        return 0;
    }
    int32_t visitReturnStatement(ReturnStatement* s) override {
        current = indent + "return " + readableText(s->value) + ";";
        return 0;
    }

private:
    // The body of a loop or branch, between braces the caller writes: a plain block supplies the
    // braces' contents (its declarations, then its statements); any other statement is printed alone.
    std::string body(Statement* statement) {
        const std::string inner = indent + "\t";
        if (statement == nullptr) return "";
        if (typeid(*statement) == typeid(BlockStatement)) {
            const auto& block = static_cast<const BlockStatement&>(*statement);
            return declarations(block, inner) + statements(const_cast<BlockStatement&>(block), inner);
        }
        return print(*statement, inner);
    }

    // The type written after the colon of a ranged loop: the variable's type is the constant prefix
    // around it. A type written out in full has no name; its declaration text stands in.
    static std::string loopType(const symbol_t& symbol) {
        type_t type = symbol.getType();
        if (type.getKind() == CONSTANT && type.size() > 0) type = type[0];
        return type.toDeclaration();
    }

    std::map<symbol_t, const variable_t*> locals;
    std::string indent;
    std::string current;
};

void writeError(std::ostream& out, const error_t& error) {
    out << error.message;
    if (!error.start.path.empty()) out << " in " << error.start.path;
    out << " at line " << error.start.line << " column " << error.startColumn() << " to line "
        << error.end.line << " column " << error.endColumn();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Records

std::string location_t::str() const {
    return "LOCATION (" + uid.getName() + ", " + invariant.str() + ")";
}

namespace {
std::string endpointText(const location_t* location, const branchpoint_t* branchpoint) {
    if (location != nullptr) return location->str();
    if (branchpoint != nullptr) return "BRANCHPOINT (" + branchpoint->uid.getName() + ")";
    return "";
}
} // namespace

std::string edge_t::str() const {
    return "EDGE (" + endpointText(src, srcb) + " " + endpointText(dst, dstb) + ")\n\t" + guard.str() + ", " +
           sync.str() + ", " + assign.str();
}

std::string lsc_region_t::str() const {
    std::string text = "s(";
    bool first = true;
    auto part = [&](const std::string& piece) {
        if (!first) text += ' ';
        text += piece;
        first = false;
    };
    if (hasMessage()) part("m:" + message->label.str());
    if (hasCondition()) part("c:" + std::string(condition->isHot ? " HOT " : "") + condition->label.str());
    if (hasUpdate()) part("u:" + update->label.str());
    return text + ")";
}

std::string chan_priority_t::str() const {
    const std::string first = head.str();
    std::string text = "chan priority " + (first.empty() ? std::string("default") : first);
    for (const auto& [separator, channel] : tail) {
        if (separator == '<') text += ' ';
        text += separator;
        text += ' ';
        text += channel.str();
    }
    return text;
}

std::string instance_t::writeMapping() const {
    std::string text;
    for (const auto& [parameter, argument] : mapping)
        text += parameter.getName() + " = " + argument.str() + "\n";
    return text;
}

std::string instance_t::writeArguments() const {
    std::string text;
    if (parameters == frame_t()) return text;
    bool first = true;
    for (const symbol_t& parameter : parameters) {
        if (!first) text += ", ";
        first = false;
        // A parameter left free stands for itself.
        const auto it = mapping.find(parameter);
        text += it != mapping.end() ? it->second.str() : parameter.getName();
    }
    return text;
}

std::string instance_t::writeParameters() const {
    std::string text;
    if (parameters == frame_t()) return text;
    bool first = true;
    for (const symbol_t& parameter : parameters) {
        if (!first) text += ", ";
        first = false;
        text += parameter.getType().toDeclaration() + " " + parameter.getName();
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Declarations and functions

std::string variable_t::str() const {
    return variableText(*this, false);
}

std::string function_t::str() const {
    const type_t type = uid.getType();
    std::string text =
        (type.size() > 0 ? type[0].toDeclaration() : type.toDeclaration()) + " " + uid.getName() + "(";
    bool first = true;
    for (uint32_t i = 1; i < type.size(); ++i) {
        if (type.getLabel(i).empty()) continue;
        if (!first) text += ", ";
        first = false;
        text += parameterText(type[i], type.getLabel(i));
    }
    text += ")\n{\n";
    if (body) {
        FunctionTextPrinter printer(*this);
        text += printer.declarations(*body, "    ");
        text += printer.statements(*body, "\t");
    }
    return text + "}";
}

std::string declarations_t::writeConstants() const {
    std::string text;
    for (const variable_t& variable : variables) {
        if (variable.uid.getType().getKind() == CONSTANT) text += variable.str() + ";\n";
    }
    return text.empty() ? text : "// constants\n" + text;
}

std::string declarations_t::writeTypeDefinitions() const {
    std::string text;
    if (frame == frame_t()) return text;
    for (const symbol_t& symbol : frame) {
        if (symbol.getType().getKind() == TYPEDEF) text += symbol.getType().toDeclaration() + ";\n";
    }
    return text.empty() ? text : "// type definitions\n" + text;
}

std::string declarations_t::writeVariables() const {
    if (variables.empty()) return "";
    std::string text = "// variables\n";
    for (const variable_t& variable : variables) {
        if (variable.uid.getType().getKind() != CONSTANT) text += variable.str() + ";\n";
    }
    return text;
}

std::string declarations_t::writeFunctions() const {
    if (functions.empty()) return "";
    std::string text = "// functions\n";
    for (const function_t& function : functions) text += function.str() + "\n\n";
    return text;
}

std::string declarations_t::str() const {
    return writeConstants() + "\n" + writeTypeDefinitions() + "\n" + writeVariables() + "\n" +
           writeFunctions();
}

// ---------------------------------------------------------------------------------------------------------
// Positions and errors

void position_index_t::dump() const {
    for (const line_info_t& entry : entries) {
        std::cout << entry.position << " " << entry.offset << " " << entry.line << " " << entry.path << "\n";
    }
}

std::ostream& operator<<(std::ostream& out, const error_t& error) {
    writeError(out, error);
    return out;
}

std::string error_t::str() const {
    if (position.start < start.position || position.end < end.position) {
        return message + " (Unknown position in document)";
    }
    std::ostringstream out;
    writeError(out, *this);
    return out.str();
}

} // namespace ZOLT
