#include <cstring>
#include <new>
#include <string>

#include "parser/builder.h"
#include "parser/grammar.h"
#include "parser/parser.h"
#include "parser/scanner.h"
#include "platform/pages.h"

using ZOLT::lexerPosition;
using ZOLT::scannerState;

namespace {

// Start tokens by syntax part: new syntax, old syntax.
const int startTokens[21][2] = {
    {T_NEW, T_OLD},
    {T_NEW_DECLARATION, T_OLD_DECLARATION},
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
    {T_NEW_INST, T_OLD_INST},
    {T_NEW_SYSTEM, T_NEW_SYSTEM},
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
    {T_NEW_INVARIANT, T_OLD_INVARIANT},
    {T_EXPONENTIALRATE, T_EXPONENTIALRATE},
    {T_NEW_SELECT, T_NEW_SELECT},
    {T_NEW_GUARD, T_OLD_GUARD},
    {T_NEW_SYNC, T_NEW_SYNC},
    {T_NEW_ASSIGN, T_OLD_ASSIGN},
    {T_EXPRESSION, T_EXPRESSION},
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
    {T_PROPERTY, T_PROPERTY},
    {T_XTA_PROCESS, T_XTA_PROCESS},
    {T_PROBABILITY, T_PROBABILITY},
    {T_INSTANCELINE, T_INSTANCELINE},
    {T_MESSAGE, T_MESSAGE},
    {T_UPDATE, T_UPDATE},
    {T_CONDITION, T_CONDITION},
};

// Releases the scanner input and the builder when a parse ends, also when a builder operation throws
// an exception that is not a type error. Such an exception may come from inside a block comment; the
// next text must not start in the comment condition.
class ParseScope {
public:
    ParseScope() = default;
    ParseScope(const ParseScope&) = delete;
    ParseScope& operator=(const ParseScope&) = delete;
    ~ParseScope() {
        if (!finished) {
            ZOLT::scannerResetCondition();
            scannerState.startToken = 0;
        }
        scannerState.builder = nullptr;
        scannerState.texts.clear();
        ZOLT::scannerClose();
    }
    void finish() { finished = true; }

private:
    bool finished = false;
};

// The parser's stacks and frames, and room for the builder calls.
constexpr size_t kParserStack = 1 << 20;

// Steps common to all entry points once the input, syntax and start token are set.
int run(ZOLT::ParserBuilder* builder, ParseScope& scope) {
    // With the address space used up the stack cannot grow: a parse without room is out of memory.
    if (kavrel::platform::stackHeadroom() < kParserStack) throw std::bad_alloc();
    scannerState.builder = builder;
    lexerPosition.line = 1;
    lexerPosition.offset = 0;
    lexerPosition.position += 1; // no two texts share a position
    builder->addPosition(lexerPosition.position, 0, 1, scannerState.path);
    int result = ZOLT::runParser();
    scope.finish();
    return result == 0 ? 0 : -1;
}

int parseBuffer(const char* text, ZOLT::ParserBuilder* builder, uint32_t syntax, int startToken,
                const char* path) {
    ParseScope scope;
    ZOLT::scannerOpenText(text, std::strlen(text));
    scannerState.path = path;
    scannerState.syntax = syntax;
    scannerState.startToken = startToken;
    return run(builder, scope);
}

int parseFile(FILE* stream, ZOLT::ParserBuilder* builder, uint32_t syntax, int startToken) {
    ParseScope scope;
    ZOLT::scannerOpenFile(stream);
    scannerState.path.clear();
    scannerState.syntax = syntax;
    scannerState.startToken = startToken;
    return run(builder, scope);
}

} // namespace

int parseText(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax, syntax_part_t part,
              const char* path) {
    ParseScope scope;
    ZOLT::scannerOpenText(text, std::strlen(text));
    scannerState.path = path;
    scannerState.syntax = newSyntax ? SYNTAX_NEW : SYNTAX_OLD;
    // A part outside the table delivers no start token: the text then fails at its first token.
    if (part >= 0 && part <= PART_CONDITION) scannerState.startToken = startTokens[part][newSyntax ? 0 : 1];
    return run(builder, scope);
}

int parseTextModelBuffer(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax) {
    if (newSyntax) parseText(builtinDeclarations(), builder, true, PART_DECLARATIONS, "");
    return parseText(text, builder, newSyntax, PART_MODEL, "");
}

int parseTextModelFile(FILE* stream, ZOLT::ParserBuilder* builder, bool newSyntax) {
    if (newSyntax) parseText(builtinDeclarations(), builder, true, PART_DECLARATIONS, "");
    return parseFile(stream, builder, newSyntax ? SYNTAX_NEW : SYNTAX_OLD, newSyntax ? T_NEW : T_OLD);
}

int parsePropertyBuffer(const char* text, ZOLT::ParserBuilder* builder, const char* path) {
    return parseBuffer(text, builder, SYNTAX_PROPERTY, T_PROPERTY, path);
}

int parsePropertyFile(FILE* stream, ZOLT::ParserBuilder* builder) {
    return parseFile(stream, builder, SYNTAX_PROPERTY, T_PROPERTY);
}
