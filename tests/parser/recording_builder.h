/*
 * Replaces the real builder in parser tests and notes what the parser asks for, without building
 * anything. Each recorded callback turns its arguments into a short text and appends it to one
 * list, so the list holds the order of the calls; a test compares it directly or through joined.
 * Positions, errors and expectations are kept apart and do not disturb that sequence. The one
 * answer that can steer the parser is isType, which depends on names the test supplies beforehand.
 */
#ifndef KAVREL_TESTS_PARSER_RECORDING_BUILDER_H
#define KAVREL_TESTS_PARSER_RECORDING_BUILDER_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "parser/builder.h"
#include "parser/parser.h"

namespace kavrel::test {

// Records the builder calls of a parse as short texts ("exprId(a)", "exprBinary(PLUS)"); positions and
// errors go to lists of their own. Operations it does not record keep AbstractBuilder's default.
class RecordingBuilder : public ZOLT::AbstractBuilder {
public:
    // The arguments of one addPosition call, stored unchanged.
    struct line_t {
        uint32_t position, offset, line;
        std::string path;
    };
    // Inside this class the name means this struct and not ZOLT::error_t. It keeps the message and
    // the range as plain values.
    struct error_t {
        std::string message;
        uint32_t start, end;
    };

    std::vector<std::string> calls;
    std::vector<line_t> lines;
    std::vector<error_t> errors;
    std::vector<std::string> expectations;
    // Fill this before parsing; a name added later does not change answers already given.
    std::set<std::string> typeNames; // names that isType answers true for

    // Separates the calls by single blanks: exprId("a"), exprNar(1) and exprBinary(PLUS) give
    // "id(a) nat(1) PLUS". With no calls the result is empty.
    std::string joined() const {
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
    // Gives tests the inherited position, which is also what handleError reads.
    ZOLT::position_t current() const { return position; }

    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override {
        lines.push_back({position, offset, line, path});
    }
    void handleError(const ZOLT::TypeException& error) override {
        // The range comes from the builder's position at the moment of the report, since just the
        // message is read from the exception. The text is copied, so it outlives the exception.
        errors.push_back({error.what(), position.start, position.end});
    }
    void handleWarning(const ZOLT::TypeException& warning) override {
        // Unlike errors, warnings join the call list, so their place among the calls can be
        // checked and an expected text has to include them.
        calls.push_back(std::string("warning:") + warning.what());
    }
    bool isType(const char* name) override { return typeNames.count(name) != 0; }
    // Stored apart from the calls, so an expectation in the input does not alter the expected
    // sequence.
    void handleExpect(const char* text) override { expectations.push_back(text); }
    void done() override { calls.push_back("done"); }

    void exprFalse() override { calls.push_back("false"); }
    void exprTrue() override { calls.push_back("true"); }
    // std::to_string writes six decimals, so 1.5 is recorded as "double(1.500000)".
    void exprDouble(double value) override { calls.push_back("double(" + std::to_string(value) + ")"); }
    void exprString(const char* text) override { calls.push_back(std::string("string(") + text + ")"); }
    void exprId(const char* name) override { calls.push_back(std::string("id(") + name + ")"); }
    void exprLocation() override { calls.push_back("location"); }
    // Written as "nat", which is the word to expect in the joined text.
    void exprNar(int32_t value) override { calls.push_back("nat(" + std::to_string(value) + ")"); }
    void exprCallBegin() override { calls.push_back("callBegin"); }
    // The count is the callback's own argument and is not checked against the calls recorded since
    // callBegin.
    void exprCallEnd(int32_t n) override { calls.push_back("callEnd(" + std::to_string(n) + ")"); }
    void exprArray() override { calls.push_back("array"); }
    void exprPostIncrement() override { calls.push_back("postInc"); }
    void exprPreIncrement() override { calls.push_back("preInc"); }
    void exprPostDecrement() override { calls.push_back("postDec"); }
    void exprPreDecrement() override { calls.push_back("preDec"); }
    void exprAssignment(ZOLT::kind_t op) override { calls.push_back("assign(" + kindName(op) + ")"); }
    void exprUnary(ZOLT::kind_t op) override { calls.push_back("unary(" + kindName(op) + ")"); }
    // Writes the bare kind, "PLUS", without a wrapper. Unary operators are wrapped, so a MINUS
    // with one operand reads "unary(MINUS)" and cannot be confused with the binary one.
    void exprBinary(ZOLT::kind_t op) override { calls.push_back(kindName(op)); }
    void exprInlineIf() override { calls.push_back("inlineIf"); }
    void exprComma() override { calls.push_back("comma"); }
    void exprDot(const char* field) override { calls.push_back(std::string("dot(") + field + ")"); }
    void exprDeadlock() override { calls.push_back("deadlock"); }
    // The digit names the callback that was used, so a function reported with the wrong number of
    // arguments shows up in the text.
    void exprBuiltinFunction1(ZOLT::kind_t f) override { calls.push_back("fn1(" + kindName(f) + ")"); }
    void exprBuiltinFunction2(ZOLT::kind_t f) override { calls.push_back("fn2(" + kindName(f) + ")"); }
    void exprBuiltinFunction3(ZOLT::kind_t f) override { calls.push_back("fn3(" + kindName(f) + ")"); }
    // Bounds follow the word directly: 0 and 5 give "until[0,5]".
    void exprMitlUntil(int32_t a, int32_t b) override { calls.push_back("until" + bounds(a, b)); }
    void exprMitlRelease(int32_t a, int32_t b) override { calls.push_back("release" + bounds(a, b)); }
    void exprMitlNext() override { calls.push_back("next"); }
    void exprMitlDiamond(int32_t a, int32_t b) override { calls.push_back("diamond" + bounds(a, b)); }
    void exprMitlBox(int32_t a, int32_t b) override { calls.push_back("box" + bounds(a, b)); }
    void exprSpawn(int32_t n) override { calls.push_back("spawn(" + std::to_string(n) + ")"); }
    void exprExit() override { calls.push_back("exit"); }
    void exprNumOf() override { calls.push_back("numOf"); }
    // The dynamic quantifiers carry a variable and a template name, as in "forall(x:T)". The ones
    // over a type, further down, have the suffix "Type" so that the two families stay distinct.
    void exprForAllDynamicBegin(const char* n, const char* t) override {
        calls.push_back(begin("forall", n, t));
    }
    void exprForAllDynamicEnd(const char* n) override {
        calls.push_back(std::string("forallEnd(") + n + ")");
    }
    void exprExistsAllDynamicBegin(const char* n, const char* t) override {
        calls.push_back(begin("exists", n, t));
    }
    void exprExistsAllDynamicEnd(const char* n) override {
        calls.push_back(std::string("existsEnd(") + n + ")");
    }
    void exprSumDynamicBegin(const char* n, const char* t) override { calls.push_back(begin("sum", n, t)); }
    void exprSumDynamicEnd(const char* n) override { calls.push_back(std::string("sumEnd(") + n + ")"); }
    void exprForeachDynamicBegin(const char* n, const char* t) override {
        calls.push_back(begin("foreach", n, t));
    }
    void exprForeachDynamicEnd(const char* n) override {
        calls.push_back(std::string("foreachEnd(") + n + ")");
    }
    void procGuard() override { calls.push_back("procGuard"); }
    void procUpdate() override { calls.push_back("procUpdate"); }
    void procProb() override { calls.push_back("procProb"); }
    void procLscUpdate() override { calls.push_back("procLscUpdate"); }
    void procCondition() override { calls.push_back("procCondition"); }

    // Types, declarations and statements.
    void typeDuplicate() override { calls.push_back("dup"); }
    void typePop() override { calls.push_back("pop"); }
    // A zero prefix is left out: "bool" for 0, "bool(1)" for 1. The other type callbacks that go
    // through prefix follow the same rule.
    void typeBool(int32_t p) override { calls.push_back("bool" + prefix(p)); }
    void typeInt(int32_t p) override { calls.push_back("int" + prefix(p)); }
    void typeString(int32_t p) override { calls.push_back("string" + prefix(p)); }
    void typeDouble(int32_t p) override { calls.push_back("double" + prefix(p)); }
    void typeBoundedInt(int32_t p) override { calls.push_back("boundedInt" + prefix(p)); }
    void typeChannel(int32_t p) override { calls.push_back("chan" + prefix(p)); }
    void typeClock(int32_t p) override { calls.push_back("clock" + prefix(p)); }
    void typeVoid() override { calls.push_back("void"); }
    void typeArrayOfSize(int32_t n) override { calls.push_back("arrayOfSize(" + std::to_string(n) + ")"); }
    void typeArrayOfType(int32_t n) override { calls.push_back("arrayOfType(" + std::to_string(n) + ")"); }
    void typeScalar(int32_t p) override { calls.push_back("scalar" + prefix(p)); }
    // The colon separates named types from the built-in words, so a type called int reads
    // "type:int".
    void typeName(int32_t p, const char* name) override {
        calls.push_back(std::string("type:") + name + prefix(p));
    }
    void typeStruct(int32_t p, uint32_t n) override {
        // Here the prefix is written even when it is zero, so a plain struct of two fields is
        // "struct(0,2)".
        calls.push_back("struct(" + std::to_string(p) + "," + std::to_string(n) + ")");
    }
    void structField(const char* name) override { calls.push_back(std::string("field(") + name + ")"); }
    void declTypeDef(const char* name) override { calls.push_back(std::string("typedef(") + name + ")"); }
    void declVar(const char* name, bool init) override {
        // The closing bracket is part of both alternatives: "var(x,init)" with an initialiser,
        // "var(x)" without.
        calls.push_back(std::string("var(") + name + (init ? ",init)" : ")"));
    }
    void declInitialieserList(uint32_t n) override { calls.push_back("initList(" + std::to_string(n) + ")"); }
    void declFieldInit(const char* name) override { calls.push_back(std::string("fieldInit(") + name + ")"); }
    void declParameter(const char* name, bool ref) override {
        // A reference parameter gets an ampersand before its name, as in "param(&x)".
        calls.push_back(std::string("param(") + (ref ? "&" : "") + name + ")");
    }
    void declFuncBegin(const char* name) override { calls.push_back(std::string("funcBegin(") + name + ")"); }
    void declFuncEnd() override { calls.push_back("funcEnd"); }
    void dynamicLoad(const char* path) override { calls.push_back(std::string("load(") + path + ")"); }
    void declExternalFunc(const char* symbol, const char* name) override {
        // The symbol comes first and the declared name second, in the order of the callback's
        // arguments.
        calls.push_back(std::string("extern(") + symbol + "," + name + ")");
    }
    void declDynamicTemplate(const std::string& name) override { calls.push_back("dynamic(" + name + ")"); }
    void beforeUpdate() override { calls.push_back("beforeUpdate"); }
    void afterUpdate() override { calls.push_back("afterUpdate"); }
    // Blocks are recorded as braces, so nested bodies can be read from the joined text.
    void blockBegin() override { calls.push_back("{"); }
    void blockEnd() override { calls.push_back("}"); }
    void emptyStatement() override { calls.push_back("empty"); }
    void forBegin() override { calls.push_back("for"); }
    void forEnd() override { calls.push_back("forEnd"); }
    void iterationBegin(const char* name) override { calls.push_back(std::string("iter(") + name + ")"); }
    void iterationEnd(const char* name) override { calls.push_back(std::string("iterEnd(") + name + ")"); }
    void whileBegin() override { calls.push_back("while"); }
    void whileEnd() override { calls.push_back("whileEnd"); }
    void doWhileBegin() override { calls.push_back("do"); }
    void doWhileEnd() override { calls.push_back("doEnd"); }
    void ifBegin() override { calls.push_back("if"); }
    // Recorded as separate steps, the condition, the first branch and the end show where each
    // part's own calls fall.
    void ifCondition() override { calls.push_back("cond"); }
    void ifThen() override { calls.push_back("then"); }
    // Both outcomes are spelled out, because the closing call comes with or without an else
    // branch.
    void ifThenElse(bool hasElse) override { calls.push_back(hasElse ? "ifElse(true)" : "ifElse(false)"); }
    void exprStatement() override { calls.push_back("stmt"); }
    // Distinguishes a return that has a value from a bare one; the value's own calls are recorded
    // separately.
    void returnStatement(bool value) override { calls.push_back(value ? "return(value)" : "return"); }
    void assertStatement() override { calls.push_back("assert"); }
    // Only the variable's name is passed here; the type it ranges over is not an argument of this
    // callback.
    void exprForAllBegin(const char* n) override { calls.push_back(std::string("forallType(") + n + ")"); }
    void exprForAllEnd(const char* n) override { calls.push_back(std::string("forallTypeEnd(") + n + ")"); }
    void exprExistsBegin(const char* n) override { calls.push_back(std::string("existsType(") + n + ")"); }
    void exprExistsEnd(const char* n) override { calls.push_back(std::string("existsTypeEnd(") + n + ")"); }
    void exprSumBegin(const char* n) override { calls.push_back(std::string("sumType(") + n + ")"); }
    void exprSumEnd(const char* n) override { calls.push_back(std::string("sumTypeEnd(") + n + ")"); }

    // Within the class this hides the free kindName of the same namespace. The two differ for
    // unlisted kinds: this one gives the bare number, the other puts "kind" before it.
    static std::string kindName(ZOLT::kind_t k) {
        switch (k) {
        case ZOLT::PLUS:
            return "PLUS";
        case ZOLT::FRACTION:
            return "FRACTION";
        case ZOLT::MINUS:
            return "MINUS";
        case ZOLT::MULT:
            return "MULT";
        case ZOLT::DIV:
            return "DIV";
        case ZOLT::MOD:
            return "MOD";
        case ZOLT::POW:
            return "POW";
        case ZOLT::BIT_AND:
            return "BIT_AND";
        case ZOLT::BIT_OR:
            return "BIT_OR";
        case ZOLT::BIT_XOR:
            return "BIT_XOR";
        case ZOLT::BIT_LSHIFT:
            return "BIT_LSHIFT";
        case ZOLT::BIT_RSHIFT:
            return "BIT_RSHIFT";
        case ZOLT::AND:
            return "AND";
        case ZOLT::OR:
            return "OR";
        case ZOLT::XOR:
            return "XOR";
        case ZOLT::MIN:
            return "MIN";
        case ZOLT::MAX:
            return "MAX";
        case ZOLT::LT:
            return "LT";
        case ZOLT::LE:
            return "LE";
        case ZOLT::EQ:
            return "EQ";
        case ZOLT::NEQ:
            return "NEQ";
        case ZOLT::GE:
            return "GE";
        case ZOLT::GT:
            return "GT";
        case ZOLT::NOT:
            return "NOT";
        case ZOLT::RATE:
            return "RATE";
        case ZOLT::ASSIGN:
            return "ASSIGN";
        case ZOLT::ASS_PLUS:
            return "ASS_PLUS";
        case ZOLT::ASS_RSHIFT:
            return "ASS_RSHIFT";
        case ZOLT::ABS_F:
            return "ABS_F";
        case ZOLT::ISUNORDERED_F:
            return "ISUNORDERED_F";
        case ZOLT::ATAN2_F:
            return "ATAN2_F";
        case ZOLT::FMA_F:
            return "FMA_F";
        case ZOLT::RANDOM_TRI_F:
            return "RANDOM_TRI_F";
        default:
            // A kind without a case still yields a text, but an expected string containing the
            // number would change if the enumeration were renumbered. Adding a case for such a
            // kind likewise changes what existing expectations must say.
            return std::to_string(int(k));
        }
    }

private:
    // Leaving out zero keeps the common unprefixed types short.
    static std::string prefix(int32_t p) { return p == 0 ? "" : "(" + std::to_string(p) + ")"; }
    static std::string bounds(int32_t a, int32_t b) {
        return "[" + std::to_string(a) + "," + std::to_string(b) + "]";
    }
    // Shared by the four dynamic quantifiers, which differ in the leading word: "sum", "x" and "T"
    // give "sum(x:T)".
    static std::string begin(const char* what, const char* n, const char* t) {
        return std::string(what) + "(" + n + ":" + t + ")";
    }
};

} // namespace kavrel::test

#endif
