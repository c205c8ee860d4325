#ifndef KAVREL_PARSER_SCANNER_H
#define KAVREL_PARSER_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "parser/token.h"

namespace ZOLT {

class ParserBuilder;

// What the scanner knows of the parse that runs. One instance: the scanner is not re-entrant.
struct scanner_state_t {
    ParserBuilder* builder = nullptr; // receives positions, lexical errors, expectations, isType questions
    uint32_t syntax = SYNTAX_NEW;     // keyword syntax of the parse
    int32_t startToken = 0;           // handed to the grammar before the first token; 0 when none
    std::string path;                 // carried by every line record of the text
    text_pool_t texts;                // of the parse's tokens
};

extern scanner_state_t scannerState;
extern lexer_position_t lexerPosition;

// Makes a private copy of the bytes the current input.
void scannerOpenText(const char* bytes, size_t length);
// Reads the stream through a buffer of its own.
void scannerOpenFile(FILE* stream);
// Releases the current input.
void scannerClose();
// Back to the normal start condition.
void scannerResetCondition();

} // namespace ZOLT

// The next token for the grammar; its value is left in yylval and its range in yylloc.
int yylex(void);

#endif
