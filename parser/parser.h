#ifndef KAVREL_PARSER_PARSER_H
#define KAVREL_PARSER_PARSER_H

#include <cstddef>
#include <cstdio>

#include "parser/token.h"

namespace ZOLT {

class ParserBuilder;

// Parses the scanner's current input with the current builder: 0 accepted (possibly after recovered
// syntax errors), 1 recovery failed, 2 the parser's stacks were full.
int runParser();

// The message key of an English parser message, or the text itself when it has none.
const char* translateParserMessage(const char* message);

// Writes the syntax error message for the names (the unexpected token first, then up to four expected
// ones) into the buffer of the given capacity. Returns 0 when written; -1 when the buffer is too small,
// with the capacity set to twice the size needed; -2 when the size needed overflows.
int composeMessage(size_t* capacity, char* buffer, const char* const* names, int count);

} // namespace ZOLT

// The entry points: each returns 0 when the grammar accepted the text and -1 when it gave up. They are
// not re-entrant: one parse at a time, never from inside a builder operation.
int parseText(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax, syntax_part_t part,
              const char* path);
int parseTextModelBuffer(const char* text, ZOLT::ParserBuilder* builder, bool newSyntax);
int parseTextModelFile(FILE* stream, ZOLT::ParserBuilder* builder, bool newSyntax);
int parsePropertyBuffer(const char* text, ZOLT::ParserBuilder* builder, const char* path);
int parsePropertyFile(FILE* stream, ZOLT::ParserBuilder* builder);

// The declarations a new-syntax model sees before its own text.
const char* builtinDeclarations();

#endif
