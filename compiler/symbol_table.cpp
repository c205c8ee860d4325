/*
 * Builds the compiler's tree of entries from model declarations and answers lookups and offset
 * queries on it. addSymbol picks a shape by type and recurses for references, array elements,
 * record fields and function bodies, while addFrame, addTemplateLocals and the process helpers
 * feed it symbols and then set index and symbol on what comes back. The class is itself a
 * statement visitor, so a function body is walked with the function's entry as the receiver of its
 * locals. Children are owned through firstChild and the nextSibling chain; parent and the bySymbol
 * index hold plain pointers. Offsets are stored relative to the parent, so moving one entry moves
 * everything below it.
 */
#include "compiler/symbol_table.h"

#include <iostream>
#include <utility>

#include "model/document.h"
#include "model/statement.h"

using namespace ZOLT;

namespace {

// Whether a declaration of this type holds a value that an initialiser gives.
bool containsValueType(const type_t& type) {
    // addSymbol casts the declaration record to variable_t only when this returns true. Processes,
    // instances and functions carry other record types, so they must stay in the false group.
    // Wrappers and arrays are judged by their first component; one matching field is enough for a
    // record.
    switch (type.getKind()) {
    case CLOCK:
    case INT:
    case DOUBLE:
    case STRING:
    case BOOL:
        return true;
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i) {
            if (containsValueType(type[i])) return true;
        }
        return false;
    case PROCESS:
    case PROCESS_SET:
    case INSTANCE:
    case FUNCTION:
    case EXTERNAL_FUNCTION:
    case LSC_INSTANCE:
        return false;
    default:
        return type.size() > 0 && containsValueType(type[0]);
    }
}

// The type with its reference wrappers removed, prefixes (and labels) rebuilt around what they wrapped.
type_t withoutReference(const type_t& type) {
    // Only the REF layers disappear: a constant reference to an int becomes a constant int. A
    // label is rebuilt separately from the other prefixes because its text has to be carried over
    // as well.
    const kind_t kind = type.getKind();
    if (kind == REF) return withoutReference(type[0]);
    if (type.size() == 0) return type;
    if (kind == LABEL) return withoutReference(type[0]).createLabel(type.getLabel(0));
    if (type.isPrefix()) return withoutReference(type[0]).createPrefix(kind);
    return type;
}

} // namespace

Symbol::Symbol(std::string name, type_t type) : name(std::move(name)), type(std::move(type)) {}

SymbolPtr Symbol::create(std::string name, type_t type) {
    // The constructor is private, so std::make_shared could not call it; the pointer is built with
    // new inside the class.
    return SymbolPtr(new Symbol(std::move(name), std::move(type)));
}

Symbol::~Symbol() {
    // Siblings are owned through a chain; release it iteratively so that a long list of children cannot
    // exhaust the stack.
    lastChild.reset();
    // Each pass detaches the next sibling before the current child is released, so a child's
    // destructor finds no sibling to recurse into. Recursion depth then follows the nesting of the
    // tree, not the number of siblings.
    SymbolPtr child = std::move(firstChild);
    while (child) {
        SymbolPtr next = std::move(child->nextSibling);
        child = std::move(next);
    }
}

SymbolPtr Symbol::addChild(std::string childName, type_t childType) {
    SymbolPtr child = create(std::move(childName), std::move(childType));
    child->parent = this;
    if (lastChild) {
        lastChild->nextSibling = child;
    } else {
        firstChild = child;
    }
    lastChild = child;
    return child;
}

// The parent must already be set, otherwise the entry is not filed and lookup cannot find it. The
// empty symbol is stored but not filed, and emplace keeps an earlier entry when two children carry
// the same symbol.
void Symbol::setSymbol(const symbol_t& value) {
    symbol = value;
    if (parent && value != symbol_t()) parent->bySymbol.emplace(value, this);
}

SymbolPtr Symbol::addSymbol(const std::string& symbolName, const type_t& symbolType, void* record) {
    SymbolPtr top;
    if (symbolType.is(REF)) {
        // A reference gets two entries: the outer one marked ref, and below it one for the
        // referenced type under the same name. The inner one receives no declaration record.
        top = addChild(symbolName, symbolType);
        top->ref = true;
        top->addSymbol(symbolName, withoutReference(symbolType), nullptr);
    } else if (symbolType.isIntegral() || symbolType.is(CLOCK) || symbolType.is(CHANNEL) ||
               symbolType.is(SCALAR) || symbolType.is(COST) || symbolType.is(DOUBLE) ||
               symbolType.is(STRING)) {
        top = addChild(symbolName, symbolType);
    } else if (symbolType.is(ARRAY)) {
        top = addChild(symbolName, symbolType);
        // The element entry is nameless and shares the array's record, so both levels see the same
        // declaration and initialiser. One entry stands for all elements.
        top->addSymbol(std::string(), symbolType.getSub(), record);
    } else if (symbolType.is(RECORD)) {
        top = addChild(symbolName, symbolType);
        const uint32_t fields = symbolType.getRecordSize();
        for (uint32_t i = 0; i < fields; ++i) {
            // Fields get no record of their own, as the initialiser belongs to the whole variable.
            // A field whose type yields no entry leaves a gap, but later fields keep their
            // position in the record as index.
            SymbolPtr field = top->addSymbol(symbolType.getRecordLabel(i), symbolType.getSub(i), nullptr);
            if (field) field->index = static_cast<int32_t>(i);
        }
    } else if (symbolType.is(PROCESS) || symbolType.is(PROCESS_SET)) {
        top = addProcessEntries(symbolName, symbolType, record);
    } else if (symbolType.is(FUNCTION) || symbolType.is(EXTERNAL_FUNCTION)) {
        top = addChild(symbolName, symbolType);
        top->declaration = record;
        type_t function = symbolType.strip();
        top->addSymbol("return value", function.size() > 0 ? function[0] : type_t(), nullptr);
        auto* functionRecord = static_cast<function_t*>(record);
        // The body's visitor callbacks arrive at this function's entry, so locals of nested blocks
        // all become its direct children. Equal names in different blocks stay apart because
        // lookup goes by symbol.
        if (functionRecord && functionRecord->body) functionRecord->body->accept(top.get());
    } else if (symbolType.is(VOID_TYPE)) {
        // The entry exists in the tree, but callers receive null and therefore give it no index or
        // symbol.
        addChild(symbolName, symbolType);
        return nullptr;
    } else {
        return nullptr;
    }
    top->declaration = record;
    if (record && containsValueType(symbolType)) {
        top->hasExpression = true;
        top->expression = static_cast<variable_t*>(record)->expr;
    }
    return top;
}

SymbolPtr Symbol::addProcessEntries(const std::string& symbolName, const type_t& symbolType, void* record) {
    auto* instance = static_cast<instance_t*>(record);
    SymbolPtr top = addChild(symbolName, symbolType);
    top->declaration = record;
    if (!instance) return top;
    SymbolPtr inner = top;
    // Each unbound parameter adds one level: with two of them the chain is top, child, grandchild,
    // and parameters and locals hang below the grandchild. Compiler::compileProcess descends the
    // same chain through first children.
    for (uint64_t level = 0; level < instance->unbound; ++level) {
        inner = inner->addChild(symbolName, symbolType);
        inner->declaration = record;
    }
    template_t* templ = instance->templ;
    for (const symbol_t& parameter : instance->parameters) {
        SymbolPtr entry = inner->addSymbol(parameter.getName(), parameter.getType(),
                                           const_cast<void*>(parameter.getData()));
        if (!entry) continue;
        // The index is the parameter's position in the template's frame, or -1 without a template.
        // The expression is the argument bound by the instance; compileProcess overwrites it for
        // parameters that a process set numbers.
        entry->index = templ ? templ->frame.getIndexOf(parameter) : -1;
        entry->setSymbol(parameter);
        entry->hasExpression = true;
        entry->isParameter = true;
        entry->expression = instance->mapping[parameter];
    }
    if (templ) inner->addTemplateLocals(*templ);
    return top;
}

void Symbol::addTemplateLocals(template_t& templ) {
    const uint32_t size = templ.frame.getSize();
    // The leading unbound symbols are skipped because the callers have already added the
    // parameters. With a frame of 5 and 2 unbound, positions 2 to 4 get entries; the minimum
    // leaves the loop empty if unbound exceeds the frame.
    for (uint32_t i = static_cast<uint32_t>(std::min<uint64_t>(templ.unbound, size)); i < size; ++i) {
        const symbol_t& local = templ.frame[i];
        SymbolPtr entry = addSymbol(local.getName(), local.getType(), const_cast<void*>(local.getData()));
        if (!entry) continue;
        entry->index = static_cast<int32_t>(i);
        entry->setSymbol(local);
        entry->isParameter = false;
    }
}

SymbolPtr Symbol::addDynamicTemplate(template_t* templ) {
    SymbolPtr top = addChild(std::string(), type_t::createProcess(templ->frame));
    // The pointer is converted to instance_t before it becomes void*, since compileProcess casts
    // it back to exactly that type.
    top->declaration = static_cast<instance_t*>(templ);
    for (const symbol_t& parameter : templ->parameters) {
        SymbolPtr entry =
            top->addSymbol(parameter.getName(), parameter.getType(), const_cast<void*>(parameter.getData()));
        if (!entry) continue;
        entry->index = templ->frame.getIndexOf(parameter);
        entry->setSymbol(parameter);
        entry->hasExpression = true;
        entry->isParameter = true;
        entry->expression = templ->mapping[parameter];
    }
    top->addTemplateLocals(*templ);
    return top;
}

void Symbol::addFrame(const frame_t& frame) {
    const uint32_t size = frame.getSize();
    for (uint32_t i = 0; i < size; ++i) {
        const symbol_t& member = frame[i];
        SymbolPtr entry = addSymbol(member.getName(), member.getType(), const_cast<void*>(member.getData()));
        if (!entry) continue;
        entry->index = static_cast<int32_t>(i);
        entry->setSymbol(member);
    }
}

Symbol* Symbol::lookup(const symbol_t& wanted) {
    // Inner scopes win because the walk goes outwards and stops at the first hit; null means that
    // no enclosing entry has it.
    for (Symbol* scope = this; scope; scope = scope->parent) {
        auto it = scope->bySymbol.find(wanted);
        if (it != scope->bySymbol.end()) return it->second;
    }
    return nullptr;
}

Symbol* Symbol::findChild(int32_t wanted) const {
    for (Symbol* child = firstChild.get(); child; child = child->nextSibling.get()) {
        if (child->index == wanted) return child;
    }
    return nullptr;
}

int32_t Symbol::getOffset() const {
    // Offsets add up in 32 bits, wrapping as the layout arithmetic does.
    uint32_t sum = 0;
    for (const Symbol* entry = this; entry; entry = entry->parent)
        sum += static_cast<uint32_t>(entry->offset);
    return static_cast<int32_t>(sum);
}

void Symbol::setOffset(int32_t absolute) {
    // The parent has to be placed first: with the parent at 10, setOffset(13) stores 3, and moving
    // the parent to 20 later makes getOffset return 23.
    const uint32_t above = parent ? static_cast<uint32_t>(parent->getOffset()) : 0u;
    offset = static_cast<int32_t>(static_cast<uint32_t>(absolute) - above);
}

void Symbol::print(const std::string& indent) const {
    print(indent, std::cout);
}

void Symbol::print(const std::string& indent, std::ostream& os) const {
    os << indent << "name: '" << name << "', array: " << arrayLower << " to " << arrayUpper
       << ", size: " << size << ", offset: " << offset << ", ref: " << (ref ? 1 : 0)
       << ", type: " << type.str() << std::endl;
    const std::string inner = indent + "    ";
    for (const Symbol* child = firstChild.get(); child; child = child->nextSibling.get())
        child->print(inner, os);
}

int32_t Symbol::visitBlockStatement(BlockStatement* stat) {
    // The block's own symbols are entered before the base visitor descends, so they precede those
    // of nested statements among the children.
    addFrame(stat->frame);
    return AbstractStatementVisitor::visitBlockStatement(stat);
}

int32_t Symbol::visitIterationStatement(IterationStatement* stat) {
    // The loop variable has no declaration record and keeps index -1, so it is reached through its
    // symbol.
    SymbolPtr entry = addSymbol(stat->symbol.getName(), stat->symbol.getType(), nullptr);
    if (entry) entry->setSymbol(stat->symbol);
    return AbstractStatementVisitor::visitIterationStatement(stat);
}
