#ifndef KAVREL_MODEL_HANDLES_H
#define KAVREL_MODEL_HANDLES_H

// The reference-counted handles of the model: expressions, types, symbols and frames. They refer to each
// other (an expression has a type and a symbol, a type may carry an expression, a symbol has a type), so
// they are declared together; model/expression.h, model/type.h and model/symbol.h include this file.

#include "model/kind.h"
#include "model/position.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

class expression_t;
class type_t;
class symbol_t;
class frame_t;

// Handle to a type node. Nodes never change after the factory that made them returns; a null handle
// stands for a type not yet determined and answers UNKNOWN.
class type_t {
public:
    struct type_data;
    struct child_t;

    type_t() = default;
    // A node of the given kind with `size` unlabelled children whose types are null, and no expression.
    type_t(kind_t kind, const position_t& position, uint32_t size);

    kind_t getKind() const;
    uint32_t size() const;
    const type_t& operator[](uint32_t i) const;
    const type_t& get(uint32_t i) const;
    const std::string& getLabel(uint32_t i) const;
    expression_t getExpression() const;
    const position_t& getPosition() const;
    // Null handle or an UNKNOWN node; wrappers are not looked through.
    bool unknown() const;

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const {
        return std::less<const type_data*>()(data.get(), other.data.get());
    }

    bool isPrefix() const;
    bool is(kind_t kind) const;
    bool isIntegral() const;
    bool isNumber() const;
    bool isInvariant() const;
    bool isGuard() const;
    bool isConstraint() const;
    bool isFormula() const;
    bool isConstant() const;
    bool isNonConstant() const;

    type_t strip() const;
    type_t stripArray() const;
    type_t getSub() const;
    type_t getSub(uint32_t i) const;
    type_t getArraySize() const;
    uint32_t getRecordSize() const;
    std::string getRecordLabel(uint32_t i) const;
    int32_t findIndexOf(const std::string& name) const;
    std::pair<expression_t, expression_t> getRange() const;

    type_t rename(const std::string& from, const std::string& to) const;
    type_t subst(const symbol_t& symbol, const expression_t& expression) const;

    std::string str() const;
    std::string toDeclaration() const;

    type_t createPrefix(kind_t kind, const position_t& position = position_t()) const;
    type_t createLabel(const std::string& name, const position_t& position = position_t()) const;

    static type_t createPrimitive(kind_t kind, const position_t& position = position_t());
    static type_t createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                              const position_t& position = position_t());
    static type_t createRecord(const std::vector<type_t>& types, const std::vector<std::string>& labels,
                               const position_t& position = position_t());
    static type_t createFunction(const type_t& returnType, const std::vector<type_t>& parameters,
                                 const std::vector<std::string>& labels,
                                 const position_t& position = position_t());
    static type_t createExternalFunction(const type_t& returnType, const std::vector<type_t>& parameters,
                                         const std::vector<std::string>& labels,
                                         const position_t& position = position_t());
    static type_t createArray(const type_t& element, const type_t& size,
                              const position_t& position = position_t());
    static type_t createTypeDef(const std::string& name, const type_t& type,
                                const position_t& position = position_t());
    static type_t createInstance(const frame_t& parameters, const position_t& position = position_t());
    static type_t createLSCInstance(const frame_t& parameters, const position_t& position = position_t());
    static type_t createProcess(const frame_t& parameters, const position_t& position = position_t());
    static type_t createProcessSet(const type_t& instance, const position_t& position = position_t());

private:
    explicit type_t(std::shared_ptr<type_data> data) : data(std::move(data)) {}
    static type_t makeFrameType(kind_t kind, const frame_t& parameters, const position_t& position);

    std::shared_ptr<type_data> data;
};

std::ostream& operator<<(std::ostream& out, const type_t& type);

// Handle to a named symbol. Symbols are made only by frame_t::addSymbol; a null handle is the empty
// symbol (which, in a set of reads, stands for a random draw).
class symbol_t {
public:
    struct symbol_data;

    symbol_t() = default;

    // The owning frame. Throws std::bad_weak_ptr when that frame no longer exists.
    frame_t getFrame() const;
    type_t getType() const;
    void setType(type_t type);
    const position_t& getPosition() const;
    // The declaration record the symbol names (a variable, function, template, ...), or null.
    void* getData();
    const void* getData() const;
    const std::string& getName() const;
    // Frames keep finding the symbol under its old name.
    void setName(std::string name);

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    // Identity order: stable within one run only, so never used for anything that is written out.
    bool operator<(const symbol_t& other) const {
        return std::less<const symbol_data*>()(data.get(), other.data.get());
    }

private:
    friend class frame_t;
    explicit symbol_t(std::shared_ptr<symbol_data> data) : data(std::move(data)) {}

    std::shared_ptr<symbol_data> data;
};

// Writes the type's text, a blank and the name.
std::ostream& operator<<(std::ostream& out, const symbol_t& symbol);

// Handle to a scope: symbols in order of addition, a map from name to the last symbol added under it,
// and a parent that is not kept alive by the child.
class frame_t {
public:
    struct frame_data;
    using const_iterator = std::vector<symbol_t>::const_iterator;

    frame_t() = default;

    static frame_t createFrame();
    static frame_t createFrame(const frame_t& parent);

    symbol_t addSymbol(const std::string& name, type_t type, const position_t& position,
                       void* user = nullptr);
    // Appends without changing the symbol's owner; duplicates of a name are allowed, the map points at
    // the last one.
    void add(symbol_t symbol);
    void add(const frame_t& frame);
    // Appends every symbol to `target`, makes it their owner and empties this frame.
    void moveTo(frame_t target);
    // Rebuilds this frame without every occurrence of the symbol; the remaining symbols become owned by
    // this frame.
    void remove(const symbol_t& symbol);

    uint32_t getSize() const;
    bool empty() const;
    symbol_t getSymbol(uint32_t i) const;
    symbol_t& operator[](uint32_t i);
    const symbol_t& operator[](uint32_t i) const;
    const_iterator begin() const;
    const_iterator end() const;

    // Index recorded under the name in this frame only, or -1.
    int32_t getIndexOf(const std::string& name) const;
    // Index of the first occurrence of the symbol, or -1.
    int32_t getIndexOf(const symbol_t& symbol) const;
    // Looks the name up here and then in the enclosing frames; `out` is untouched when nothing is found.
    bool resolve(const std::string& name, symbol_t& out) const;

    bool hasParent() const;
    // Throws NoParentException for a root frame, std::bad_weak_ptr when the parent no longer exists.
    frame_t getParent() const;

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }

private:
    friend class symbol_t;
    explicit frame_t(std::shared_ptr<frame_data> data) : data(std::move(data)) {}
    void append(symbol_t symbol);

    std::shared_ptr<frame_data> data;
};

// Writes "{", the symbols separated by ", ", "}".
std::ostream& operator<<(std::ostream& out, const frame_t& frame);

// Ordered set of symbols keyed by identity: what an expression or a function may read or write.
using symbol_set_t = std::set<symbol_t>;

// Handle to an expression node. The default handle is empty and means "no expression". Apart from
// setType and in-place replacement of sub-expressions, nodes do not change after they are made.
class expression_t {
public:
    struct expression_data;

    expression_t() = default;

    static expression_t createConstant(int32_t value, const position_t& position = position_t());
    static expression_t createIndexConstant(int32_t value, const position_t& position = position_t());
    static expression_t createDouble(double value, const position_t& position = position_t());
    static expression_t createIdentifier(const symbol_t& symbol, const position_t& position = position_t());
    static expression_t createExit(const position_t& position = position_t());
    static expression_t createDeadlock(const position_t& position = position_t());
    static expression_t createUnary(kind_t kind, const expression_t& sub,
                                    const position_t& position = position_t(), const type_t& type = type_t());
    static expression_t createBinary(kind_t kind, const expression_t& left, const expression_t& right,
                                     const position_t& position = position_t(),
                                     const type_t& type = type_t());
    static expression_t createTernary(kind_t kind, const expression_t& first, const expression_t& second,
                                      const expression_t& third, const position_t& position = position_t(),
                                      const type_t& type = type_t());
    static expression_t createNary(kind_t kind, std::vector<expression_t> subs,
                                   const position_t& position = position_t(), const type_t& type = type_t());
    static expression_t createDot(const expression_t& record, int32_t index,
                                  const position_t& position = position_t(), const type_t& type = type_t());
    static expression_t createSync(expression_t channel, int32_t direction,
                                   const position_t& position = position_t());

    bool empty() const { return data == nullptr; }
    kind_t getKind() const;
    const position_t& getPosition() const;
    position_t& getPosition();
    // Number of sub-expressions by the kind's arity (the stored count for the n-ary kinds).
    uint32_t getSize() const;
    expression_t& operator[](uint32_t i);
    const expression_t& operator[](uint32_t i) const;
    expression_t& get(uint32_t i);
    const expression_t& get(uint32_t i) const;
    expression_t& getSub(uint32_t i);
    const expression_t& getSub(uint32_t i) const;
    expression_t getSubCopy(uint32_t i) const;
    type_t getType() const;
    void setType(type_t type);
    // The stored integer for int and string typed nodes, otherwise 1 or 0 for non-zero or zero.
    int32_t getValue() const;
    int32_t getIntValue() const;
    int32_t getRecordIndex() const;
    uint32_t getIndex() const;
    double getDoubleValue() const;
    // The symbol the expression designates (the assigned variable, the called function, ...).
    symbol_t getSymbol() const;
    // 0 for an empty handle, 1 for a leaf, otherwise one more than the deepest sub-expression.
    uint32_t getDepth() const;
    int32_t getPrecedence() const;
    // Throws std::logic_error "Unknown precedence of the expression" for kinds without one.
    static int32_t precedenceOfKind(kind_t kind);

    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    // Identity order: stable within one run only, so never used for anything that is written out.
    bool operator<(const expression_t& other) const {
        return data && other.data && std::less<const expression_data*>()(data.get(), other.data.get());
    }

    bool equal(const expression_t& other) const;
    bool isTrue() const;
    bool isDynamic() const;
    bool usesDynamic() const;
    bool usesFloatingPoint() const;
    bool usesClock() const;
    bool usesHybrid() const;
    bool containsDeadlock() const;

    // What the expression may designate, write and read.
    void getLvalueSymbols(symbol_set_t& symbols) const;
    void collectPossibleWrites(symbol_set_t& symbols) const;
    void collectPossibleReads(symbol_set_t& symbols, bool random = false) const;
    bool isReferenceTo(const symbol_set_t& symbols) const;
    bool changesVariable(const symbol_set_t& symbols) const;
    bool dependsOn(const symbol_set_t& symbols) const;
    bool hasSideEffect() const;

    // Copies.
    expression_t subst(const symbol_t& symbol, const expression_t& expression) const;
    expression_t clone() const;
    expression_t deepClone() const;
    expression_t cloneInFrames(const frame_t& scope, const frame_t& fallback) const;
    expression_t cloneReplacingSymbol(const symbol_t& from, const symbol_t& to) const;

    // Model text of the expression; "" for an empty handle. With colonAssign every ASSIGN prints " := ".
    std::string str(bool colonAssign = false) const;
    // Appends the text to `out`; the recursive worker of str.
    void print(bool colonAssign, std::string& out) const;
    // Appends the bound prefix of a bound-kind expression ("#<=", "<=" or "x<=").
    static void printBound(const expression_t& boundKind, std::string& out);

private:
    friend class ExpressionPrinter;
    explicit expression_t(std::shared_ptr<expression_data> data) : data(std::move(data)) {}
    static expression_t make(kind_t kind, const position_t& position, const type_t& type, size_t reserve);
    expression_t copyNode() const;
    // Sets the depth from the sub-expressions once they are in place.
    void updateDepth();
    template <typename SymbolOf> expression_t copyTree(const SymbolOf& symbolOf) const;

    std::shared_ptr<expression_data> data;
};

// Writes str() with colonAssign false.
std::ostream& operator<<(std::ostream& out, const expression_t& expression);

// ---------------------------------------------------------------------------------------------------------
// Node records. They are public so that the inline accessors below stay inline; code outside model/ goes
// through the handles.

struct type_t::child_t {
    std::string label;
    type_t type;
};

struct type_t::type_data {
    kind_t kind;
    position_t position;
    expression_t expr;
    std::vector<child_t> children;
};

struct symbol_t::symbol_data : std::enable_shared_from_this<symbol_data> {
    std::weak_ptr<frame_t::frame_data> frame; // the owner; not kept alive by the symbol
    type_t type;
    void* user = nullptr;
    std::string name;
    position_t position;
};

struct frame_t::frame_data : std::enable_shared_from_this<frame_data> {
    std::weak_ptr<frame_data> parent; // not kept alive by the child
    bool hasParent = false;           // tells a root frame from one whose parent has gone
    std::vector<symbol_t> symbols;
    std::map<std::string, int32_t> names; // non-empty name -> index of the last symbol added under it
};

struct expression_t::expression_data : std::enable_shared_from_this<expression_data> {
    position_t position;
    kind_t kind;
    // Levels of the tree below and including this node, as made by the factories and copies; builders
    // bound it so that walks over the tree cannot exhaust the stack.
    uint32_t depth = 1;
    // One 64-bit slot read as int32, uint32 or double; copied and compared as a whole.
    uint64_t value = 0;
    symbol_t symbol;
    type_t type;
    std::vector<expression_t> subs;

    int32_t intValue() const {
        int32_t v;
        std::memcpy(&v, &value, sizeof v);
        return v;
    }
    void setInt(int32_t v) {
        value = 0;
        std::memcpy(&value, &v, sizeof v);
    }
    double doubleValue() const {
        double v;
        std::memcpy(&v, &value, sizeof v);
        return v;
    }
    void setDouble(double v) { std::memcpy(&value, &v, sizeof v); }
};

// ---------------------------------------------------------------------------------------------------------
// Inline accessors (hot paths of the checker and the compiler).

inline kind_t type_t::getKind() const {
    return data ? data->kind : UNKNOWN;
}
inline uint32_t type_t::size() const {
    return data ? static_cast<uint32_t>(data->children.size()) : 0;
}
inline const type_t& type_t::operator[](uint32_t i) const {
    assert(data && i < data->children.size());
    return data->children[i].type;
}
inline const type_t& type_t::get(uint32_t i) const {
    return (*this)[i];
}
inline const std::string& type_t::getLabel(uint32_t i) const {
    assert(data && i < data->children.size());
    return data->children[i].label;
}
inline expression_t type_t::getExpression() const {
    return data ? data->expr : expression_t();
}
inline const position_t& type_t::getPosition() const {
    static const position_t none;
    return data ? data->position : none;
}
inline bool type_t::unknown() const {
    return !data || data->kind == UNKNOWN;
}

inline type_t symbol_t::getType() const {
    assert(data);
    return data->type;
}
inline void symbol_t::setType(type_t type) {
    assert(data);
    data->type = std::move(type);
}
inline const position_t& symbol_t::getPosition() const {
    assert(data);
    return data->position;
}
inline void* symbol_t::getData() {
    assert(data);
    return data->user;
}
inline const void* symbol_t::getData() const {
    assert(data);
    return data->user;
}
inline const std::string& symbol_t::getName() const {
    assert(data);
    return data->name;
}
inline void symbol_t::setName(std::string name) {
    assert(data);
    data->name = std::move(name);
}

inline uint32_t frame_t::getSize() const {
    return static_cast<uint32_t>(data->symbols.size());
}
inline bool frame_t::empty() const {
    return data->symbols.empty();
}
inline symbol_t frame_t::getSymbol(uint32_t i) const {
    assert(i < data->symbols.size());
    return data->symbols[i];
}
inline symbol_t& frame_t::operator[](uint32_t i) {
    assert(i < data->symbols.size());
    return data->symbols[i];
}
inline const symbol_t& frame_t::operator[](uint32_t i) const {
    assert(i < data->symbols.size());
    return data->symbols[i];
}
inline frame_t::const_iterator frame_t::begin() const {
    return data->symbols.begin();
}
inline frame_t::const_iterator frame_t::end() const {
    return data->symbols.end();
}
inline bool frame_t::hasParent() const {
    return data->hasParent;
}

inline kind_t expression_t::getKind() const {
    assert(data);
    return data->kind;
}
inline const position_t& expression_t::getPosition() const {
    assert(data);
    return data->position;
}
inline position_t& expression_t::getPosition() {
    assert(data);
    return data->position;
}
inline uint32_t expression_t::getSize() const {
    if (!data || data->kind < 0 || data->kind >= PROCESSVAR) return 0;
    const int8_t arity = kinds::arity[data->kind];
    return arity == kinds::N_ARY ? static_cast<uint32_t>(data->intValue()) : static_cast<uint32_t>(arity);
}
inline expression_t& expression_t::operator[](uint32_t i) {
    assert(data && i < data->subs.size());
    return data->subs[i];
}
inline const expression_t& expression_t::operator[](uint32_t i) const {
    assert(data && i < data->subs.size());
    return data->subs[i];
}
inline expression_t& expression_t::get(uint32_t i) {
    return (*this)[i];
}
inline const expression_t& expression_t::get(uint32_t i) const {
    return (*this)[i];
}
inline expression_t& expression_t::getSub(uint32_t i) {
    return (*this)[i];
}
inline const expression_t& expression_t::getSub(uint32_t i) const {
    return (*this)[i];
}
inline expression_t expression_t::getSubCopy(uint32_t i) const {
    return (*this)[i];
}
inline type_t expression_t::getType() const {
    assert(data);
    return data->type;
}
inline void expression_t::setType(type_t type) {
    assert(data);
    data->type = std::move(type);
}
inline int32_t expression_t::getValue() const {
    assert(data);
    const int32_t v = data->intValue();
    if (data->type.is(INT) || data->type.is(STRING)) return v;
    return v != 0 ? 1 : 0;
}
inline int32_t expression_t::getIntValue() const {
    assert(data);
    return data->intValue();
}
inline int32_t expression_t::getRecordIndex() const {
    return getIntValue();
}
inline uint32_t expression_t::getIndex() const {
    return static_cast<uint32_t>(getIntValue());
}
inline double expression_t::getDoubleValue() const {
    assert(data);
    return data->doubleValue();
}
inline int32_t expression_t::getPrecedence() const {
    return precedenceOfKind(getKind());
}

} // namespace ZOLT

#endif
