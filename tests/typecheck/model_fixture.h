/*
 * Lets a test write expressions as text and hand them to the checker over a document it has filled
 * itself. Names go into the document's global frame first, since parse() resolves each name while
 * reading and throws on an unknown one. The reader is a recursive descent from quantifiers and
 * assignments through the operator levels down to single names and numbers, and its methods share
 * one offset into the text and one stack of frames. The checker works on the same document, so its
 * reports end up in doc.errors and doc.warnings, where errors() and warnings() pick out the
 * message texts.
 */
#ifndef KAVREL_TESTS_TYPECHECK_MODEL_FIXTURE_H
#define KAVREL_TESTS_TYPECHECK_MODEL_FIXTURE_H

// A small document with typical declarations and a tiny expression reader for tests of the checker.
// Expressions are written as text and built with the model factories; every node's position is its
// range of offsets in the text, so a test can name the place of a report by a substring.

#include "model/document.h"
#include "typecheck/typechecker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kavrel::test {

using namespace ZOLT;

// The constant gets no position here, so a test that compares where a report lies needs a parsed
// constant or one with a position of its own.
inline expression_t intConstant(int32_t value) {
    return expression_t::createConstant(value);
}

// Both bounds belong to the range: rangeOver(INT, 0, 10) stands for int[0,10].
inline type_t rangeOver(kind_t base, int32_t lower, int32_t upper) {
    return type_t::createRange(type_t::createPrimitive(base), intConstant(lower), intConstant(upper));
}

// A plain `int`: the range of 16-bit values.
inline type_t plainInt() {
    return rangeOver(INT, -32768, 32767);
}

inline type_t primitive(kind_t kind) {
    return type_t::createPrimitive(kind);
}

// The index type runs from 0 to size - 1, so a size of 4 gives indices int[0,3]. A test that wants
// some other size type calls createArray directly.
inline type_t arrayOf(const type_t& element, int32_t size) {
    return type_t::createArray(element, rangeOver(INT, 0, size - 1));
}

struct Report {
    std::string message;
    position_t position;
};

// Reports pile up in the document, so a test that loops over cases builds a new fixture for each
// one.
class ModelFixture {
public:
    Document doc;

    // The position entry is added at construction, so it is in place before the first declaration
    // or report.
    ModelFixture() { doc.addPosition(0, 0, 1, "test"); }

    // Declares a global variable; the returned symbol's user data is its record.
    symbol_t declare(const std::string& name, const type_t& type, expression_t init = {}) {
        // An empty init means a variable without initialiser. An initialiser made with parse() is
        // read before this call adds the variable, so it can only use names declared earlier.
        return doc.globals.addVariable(type, name, std::move(init), position_t())->uid;
    }

    // The usual declarations: clocks x, y; int i, j; bool b; double d; channels c (plain), u (urgent),
    // bc (broadcast), ubc (urgent broadcast); cost; int a[4]; const int N = 3; bool f(int &r, double v).
    void declareCommon() {
        declare("x", primitive(CLOCK));
        declare("y", primitive(CLOCK));
        declare("i", plainInt());
        declare("j", plainInt());
        declare("b", primitive(BOOL));
        declare("d", primitive(DOUBLE));
        declare("c", primitive(CHANNEL));
        declare("u", primitive(CHANNEL).createPrefix(URGENT));
        declare("bc", primitive(CHANNEL).createPrefix(BROADCAST));
        // Prefixes wrap the type one by one, so urgent is the outermost here and broadcast lies
        // beneath it.
        declare("ubc", primitive(CHANNEL).createPrefix(BROADCAST).createPrefix(URGENT));
        declare("cost", primitive(COST));
        declare("a", arrayOf(plainInt(), 4));
        // A constant with a known value can be used in range bounds: N * 2 - 1 is computable as 5,
        // whereas the variable i is not computable at compile time.
        declare("N", primitive(INT).createPrefix(CONSTANT), intConstant(3));
        // bool f(int &r, double v), which changes nothing itself.
        function_t* function = nullptr;
        // The return type goes first, then the parameter types with their names in the same order.
        // The call sets `function` to the new record, which needs no further change here.
        doc.globals.addFunction(type_t::createFunction(primitive(BOOL),
                                                       {plainInt().createPrefix(REF), primitive(DOUBLE)},
                                                       {"r", "v"}),
                                "f", position_t(), function);
    }

    // The checker is made on the first call and then reused, so its constructor sees the document
    // as it stands at that moment. The declaration tests therefore declare what they need before
    // they ask for it.
    TypeChecker& checker() {
        if (!typeChecker) typeChecker = std::make_unique<TypeChecker>(doc);
        return *typeChecker;
    }

    // Reads an expression over the global declarations.
    expression_t parse(const std::string& text) {
        // The reader starts with the global frame alone; quantifiers push further frames while
        // their bodies are read.
        Reader reader{text, 0, {doc.globals.frame}};
        expression_t result = reader.expression();
        // A comma joins updates at the outermost level only (inside calls it separates arguments).
        while (reader.accept(",")) {
            // Commas group to the left: "i = 1, j = 2, x = 0" becomes COMMA(COMMA(i = 1, j = 2), x
            // = 0). Each of these nodes starts at offset 0, whatever blanks lead the text.
            expression_t right = reader.expression();
            result = expression_t::createBinary(COMMA, result, right,
                                                position_t(0, static_cast<uint32_t>(reader.at)));
        }
        // Blanks at the end are allowed, but other leftovers mean that the text was only partly
        // understood: "i j" stops before j and throws instead of quietly testing i alone.
        reader.skip();
        if (reader.at < text.size()) throw std::runtime_error("unread text in: " + text);
        return result;
    }

    // Where a substring of the last parsed text starts, for comparing report positions.
    static uint32_t offsetOf(const std::string& text, const std::string& part) {
        // The first occurrence counts, even inside a longer name. In "i + i" the part "i" gives 0;
        // the second operand needs a longer part such as "+ i", which gives 2, the place of the
        // plus sign.
        const auto at = text.find(part);
        if (at == std::string::npos) throw std::runtime_error("no " + part + " in " + text);
        return static_cast<uint32_t>(at);
    }

    // Keeps the order in which the reports were made, so a comparison with an expected list also
    // checks that order.
    static std::vector<std::string> messages(const std::vector<ZOLT::error_t>& list) {
        std::vector<std::string> result;
        for (const ZOLT::error_t& entry : list) result.push_back(entry.message);
        return result;
    }
    std::vector<std::string> errors() const { return messages(doc.errors); }
    std::vector<std::string> warnings() const { return messages(doc.warnings); }

private:
    // Declared after doc, so it is destroyed before the document it works on.
    std::unique_ptr<TypeChecker> typeChecker;

    // Each reading method starts at `at` and leaves it behind what it has read, possibly past some
    // blanks as well. Errors are thrown without restoring anything, since parse() makes a new
    // reader for each text.
    struct Reader {
        // Only a reference, so the text must outlive the reader.
        const std::string& text;
        size_t at;
        // The last frame is the innermost scope. Each pushed frame is created as a child of the
        // one before it, so looking a name up in the last one also reaches the globals.
        std::vector<frame_t> frames;

        void skip() {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        }
        // Takes the token if it comes next. On failure the token stays unread, but the blanks
        // before it are already skipped; assignment() relies on that when it looks at the next
        // character directly.
        bool accept(const std::string& token) {
            skip();
            if (text.compare(at, token.size(), token) != 0) return false;
            // A word token must not run into an identifier.
            if (std::isalpha(static_cast<unsigned char>(token[0])) && at + token.size() < text.size() &&
                (std::isalnum(static_cast<unsigned char>(text[at + token.size()])) ||
                 text[at + token.size()] == '_')) {
                // For "summary" the token "sum" matches but is followed by a letter, so `at` stays
                // on the s and the whole word can still be read as a name.
                return false;
            }
            at += token.size();
            return true;
        }
        void expect(const std::string& token) {
            if (!accept(token)) throw std::runtime_error("expected " + token + " at " + std::to_string(at));
        }
        // The end is the current offset, which may lie past trailing blanks: in "i + 1 < j" the
        // search for a further operator after 1 has skipped to offset 6, so the sum covers 0 to 6,
        // not 0 to 5.
        position_t from(size_t start) const {
            return {static_cast<uint32_t>(start), static_cast<uint32_t>(at)};
        }
        // Reads the longest run of letters, digits and underscores. A leading digit is accepted
        // too, so primary() deals with numbers before it calls this.
        std::string word() {
            skip();
            const size_t start = at;
            while (at < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
                ++at;
            if (start == at) throw std::runtime_error("name expected at " + std::to_string(at));
            return text.substr(start, at - start);
        }

        expression_t expression() {
            skip();
            const size_t start = at;
            for (const auto& [word, kind] : std::vector<std::pair<std::string, kind_t>>{
                     {"forall", FORALL}, {"exists", EXISTS}, {"sum", SUM}}) {
                // The quantifier words are reserved: once one is taken, a parenthesis must follow,
                // so a variable named sum could not be read.
                if (!accept(word)) continue;
                expect("(");
                const std::string name = word_();
                expect(":");
                const type_t type = declaredType();
                expect(")");
                // The bound name goes into a frame of its own, so it hides an outer name only
                // within the body. Its type has been read before that, so the range bounds cannot
                // refer to the bound name.
                frame_t scope = frame_t::createFrame(frames.back());
                const symbol_t bound = scope.addSymbol(name, type, position_t());
                frames.push_back(scope);
                // The body reaches as far as an expression can: in "forall (k : int[0,3]) a[k] > 0
                // && b" the whole conjunction belongs to the quantifier.
                expression_t body = expression();
                frames.pop_back();
                return expression_t::createBinary(kind, expression_t::createIdentifier(bound, position_t()),
                                                  body, from(start));
            }
            return assignment();
        }
        // In expression() the loop variable `word` hides the method of that name, so the call
        // there goes through this one.
        std::string word_() { return word(); }

        type_t declaredType() {
            if (accept("clock")) return primitive(CLOCK);
            if (accept("chan")) return primitive(CHANNEL);
            expect("int");
            if (!accept("[")) return plainInt();
            // The bound stops at the comma by itself, because commas are joined into expressions
            // only in parse().
            expression_t lower = expression();
            expect(",");
            expression_t upper = expression();
            expect("]");
            return type_t::createRange(primitive(INT), lower, upper);
        }

        // Assignments group to the right: "i = j = 1" becomes ASSIGN(i, ASSIGN(j, 1)). The left
        // side may be anything, so whether it can be assigned to is left to the checker.
        expression_t assignment() {
            skip();
            const size_t start = at;
            expression_t left = conditional();
            for (const auto& [token, kind] : std::vector<std::pair<std::string, kind_t>>{
                     {"+=", ASS_PLUS}, {"-=", ASS_MINUS}, {":=", ASSIGN}}) {
                if (accept(token)) {
                    expression_t right = assignment();
                    return expression_t::createBinary(kind, left, right, from(start));
                }
            }
            // The failed attempts above have skipped the blanks, so `at` is on the next character.
            // A lone "=" builds the same kind of node as ":=".
            if (text.compare(at, 1, "=") == 0 && text.compare(at, 2, "==") != 0) {
                ++at;
                expression_t right = assignment();
                return expression_t::createBinary(ASSIGN, left, right, from(start));
            }
            return left;
        }

        // Both branches are read as assignments, so "b ? i = 1 : j = 2" keeps each assignment
        // inside its branch, and a conditional after the colon nests to the right.
        expression_t conditional() {
            skip();
            const size_t start = at;
            expression_t condition = binary(0);
            if (!accept("?")) return condition;
            expression_t then = assignment();
            expect(":");
            expression_t otherwise = assignment();
            return expression_t::createTernary(INLINE_IF, condition, then, otherwise, from(start));
        }

        // Binary operators by level, loosest first; within a level the longer token is tried first.
        expression_t binary(size_t level) {
            static const std::vector<std::vector<std::pair<std::string, kind_t>>> levels = {
                {{"||", OR}},
                {{"&&", AND}},
                {{"==", EQ}, {"!=", NEQ}},
                {{"<=", LE}, {">=", GE}, {"<", LT}, {">", GT}},
                {{"+", PLUS}, {"-", MINUS}},
                {{"*", MULT}, {"/", DIV}, {"%", MOD}},
            };
            // Past the last row of the table there are no more binary operators, which ends the
            // recursion.
            if (level == levels.size()) return unary();
            skip();
            const size_t start = at;
            expression_t left = binary(level + 1);
            // Each round takes one more operator of this level, so equal levels group to the left:
            // "i - j - 1" becomes MINUS(MINUS(i, j), 1). Operands come from the next tighter
            // level, so "1 + 2 * 3" becomes PLUS(1, MULT(2, 3)).
            for (;;) {
                bool matched = false;
                for (const auto& [token, kind] : levels[level]) {
                    skip();
                    // "+=" and "-=" are assignments, "++" an increment, not additions.
                    if (text.compare(at, token.size(), token) != 0) continue;
                    // A doubled sign is never split, so subtracting a negative number needs a
                    // blank: "i - -1" is read, while "i--1" ends after i and parse() throws.
                    if ((token == "+" || token == "-") && at + 1 < text.size() &&
                        (text[at + 1] == '=' || text[at + 1] == token[0]))
                        continue;
                    if ((token == "<" || token == ">") && at + 1 < text.size() && text[at + 1] == '=')
                        continue;
                    at += token.size();
                    expression_t right = binary(level + 1);
                    left = expression_t::createBinary(kind, left, right, from(start));
                    matched = true;
                    break;
                }
                if (!matched) return left;
            }
        }

        // A prefix operator applies to the operand with all its postfix operators: "-a[1]" negates
        // the element. "-1" is a UNARY_MINUS over the constant 1, not a constant of its own.
        expression_t unary() {
            skip();
            const size_t start = at;
            for (const auto& [token, kind] : std::vector<std::pair<std::string, kind_t>>{
                     {"++", PRE_INCREMENT}, {"-", UNARY_MINUS}, {"!", NOT}}) {
                if (!accept(token)) continue;
                expression_t operand = unary();
                return expression_t::createUnary(kind, operand, from(start));
            }
            return postfix();
        }

        // Postfix operators stack from left to right: "a[1]++" is a POST_INCREMENT over the array
        // access.
        expression_t postfix() {
            skip();
            const size_t start = at;
            expression_t operand = primary();
            for (;;) {
                if (accept("'")) {
                    operand = expression_t::createUnary(RATE, operand, from(start));
                } else if (accept("++")) {
                    operand = expression_t::createUnary(POST_INCREMENT, operand, from(start));
                } else if (accept("[")) {
                    expression_t index = expression();
                    expect("]");
                    // Indexing something that is not an array still gives a node, only with an
                    // empty type, so such a text can reach the checker.
                    type_t element = operand.getType().is(ARRAY) ? operand.getType().getSub() : type_t();
                    operand = expression_t::createBinary(ARRAY, operand, index, from(start), element);
                } else {
                    return operand;
                }
            }
        }

        expression_t primary() {
            skip();
            const size_t start = at;
            if (accept("(")) {
                // Parentheses leave no node and do not count in the inner position: in "(i + 1) *
                // 2" the sum covers 1 to 6, while the product starts at 0.
                expression_t inner = expression();
                expect(")");
                return inner;
            }
            if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
                // A number with a point is a double, even "3." without further digits. Exponents
                // are not read, and ".5" is no number because a digit has to come first.
                if (at < text.size() && text[at] == '.') {
                    ++at;
                    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
                    return expression_t::createDouble(std::stod(text.substr(start, at - start)), from(start));
                }
                // std::stoi throws on values beyond int. As the minus sign is an operator of its
                // own, -2147483648 cannot be written either.
                return expression_t::createConstant(std::stoi(text.substr(start, at - start)), from(start));
            }
            const std::string name = word();
            if (name == "true" || name == "false") {
                // The constant is made from 1 or 0, so its type has to be set to bool afterwards
                // for it not to pass as an integer.
                expression_t constant = expression_t::createConstant(name == "true" ? 1 : 0, from(start));
                constant.setType(primitive(BOOL));
                return constant;
            }
            static const std::map<std::string, kind_t> builtins = {
                {"abs", ABS_F},       {"fabs", FABS_F},   {"fmod", FMOD_F},
                {"fma", FMA_F},       {"ldexp", LDEXP_F}, {"fpclassify", FPCLASSIFY_F},
                {"random", RANDOM_F}, {"sqrt", SQRT_F},
            };
            // Built-in names are looked up before declared ones, so a declaration with the same
            // name would not be reached.
            if (const auto builtin = builtins.find(name); builtin != builtins.end()) {
                const std::vector<expression_t> args = arguments();
                const kind_t kind = builtin->second;
                // The number of arguments written picks the node's shape, without regard to what
                // the function wants: "fmod(d)" becomes a unary node and is left for the checker
                // to judge.
                if (args.size() == 1) return expression_t::createUnary(kind, args[0], from(start));
                if (args.size() == 2) return expression_t::createBinary(kind, args[0], args[1], from(start));
                return expression_t::createTernary(kind, args[0], args[1], args[2], from(start));
            }
            symbol_t symbol;
            if (!frames.back().resolve(name, symbol)) throw std::runtime_error("unknown name " + name);
            // The position is taken before the blanks are skipped, so it covers just the name.
            expression_t identifier = expression_t::createIdentifier(symbol, from(start));
            skip();
            if (at < text.size() && text[at] == '(') {
                // The function comes first among the operands, then the arguments: "f(i, d)" holds
                // f, i, d. The node's type is the first part of the function type, its return
                // type, here bool.
                std::vector<expression_t> subs{identifier};
                for (expression_t& argument : arguments()) subs.push_back(argument);
                const type_t function = symbol.getType();
                return expression_t::createNary(FUNCALL, std::move(subs), from(start),
                                                function.size() > 0 ? function[0] : type_t());
            }
            return identifier;
        }

        // Each argument is a full expression, and the commas between them separate instead of
        // joining. "()" gives an empty list.
        std::vector<expression_t> arguments() {
            std::vector<expression_t> result;
            expect("(");
            if (accept(")")) return result;
            do {
                result.push_back(expression());
            } while (accept(","));
            expect(")");
            return result;
        }
    };
};

// The text of a fixture file of the type checker's tests.
inline std::string readFixture(const std::string& name) {
    // A file that cannot be opened gives an empty string without a report, so the test has to
    // notice that itself.
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/typecheck/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace kavrel::test

#endif
