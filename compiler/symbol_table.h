#pragma once
// The compiler's symbol table: a tree of layout entries, one per name that occupies storage (variables,
// constants, channels, functions and their locals, process instances, dynamic templates) and one per
// array element type and record field below them. Each entry knows where its storage starts in the
// numbering of the System's variables and how many variables it covers.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "model/handles.h"
#include "model/statementvisitor.h"

namespace ZOLT {
struct template_t;
}

class Symbol;
using SymbolPtr = std::shared_ptr<Symbol>;

class Symbol : public std::enable_shared_from_this<Symbol>, public ZOLT::AbstractStatementVisitor {
public:
    // Entries live in shared ownership only, so that the compiler can hold its current scope.
    static SymbolPtr create(std::string name = std::string(), ZOLT::type_t type = ZOLT::type_t());
    ~Symbol() override;
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    // Appends a new last child with that name and type.
    SymbolPtr addChild(std::string name, ZOLT::type_t type);
    // The entry (or subtree) of one declaration below this entry; null when the type has no storage.
    SymbolPtr addSymbol(const std::string& name, const ZOLT::type_t& type, void* declaration);
    // addSymbol for every symbol of the frame; each entry made gets the frame position and the symbol.
    void addFrame(const ZOLT::frame_t& frame);
    SymbolPtr addDynamicTemplate(ZOLT::template_t* templ);

    // The first child made for that very symbol, searched here and then in every enclosing entry.
    Symbol* lookup(const ZOLT::symbol_t& symbol);
    // The first child whose index is the argument.
    Symbol* findChild(int32_t index) const;

    int32_t getOffset() const;
    void setOffset(int32_t absolute);

    // Writes the entry and its subtree, one line each (standard output by default).
    void print(const std::string& indent) const;
    void print(const std::string& indent, std::ostream& os) const;

    int32_t visitBlockStatement(ZOLT::BlockStatement* stat) override;
    int32_t visitIterationStatement(ZOLT::IterationStatement* stat) override;

    const ZOLT::symbol_t& getSymbol() const { return symbol; }
    // Also files the entry under the symbol in its parent's lookup index.
    void setSymbol(const ZOLT::symbol_t& value);
    Symbol* getParent() const { return parent; }
    const SymbolPtr& getFirstChild() const { return firstChild; }
    const SymbolPtr& getLastChild() const { return lastChild; }
    const SymbolPtr& getNextSibling() const { return nextSibling; }

    std::string name;
    ZOLT::type_t type;
    ZOLT::expression_t expression;
    bool hasExpression = false;
    bool isParameter = false;
    bool ref = false;
    int32_t arrayLower = 0;
    int32_t arrayUpper = 0;
    int32_t returnVariable = 0;
    int32_t size = 0;
    int32_t index = -1;
    int32_t offset = 0; // relative to the parent's offset
    void* declaration = nullptr;

private:
    Symbol(std::string name, ZOLT::type_t type);
    SymbolPtr addProcessEntries(const std::string& name, const ZOLT::type_t& type, void* declaration);
    void addTemplateLocals(ZOLT::template_t& templ);

    ZOLT::symbol_t symbol;
    SymbolPtr firstChild;
    SymbolPtr lastChild;
    SymbolPtr nextSibling;
    Symbol* parent = nullptr;
    // Lookups by symbol without scanning the children: the first child filed under each symbol.
    std::map<ZOLT::symbol_t, Symbol*> bySymbol;
};
