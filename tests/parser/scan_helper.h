/*
 * Turns a piece of text into a readable list of scanner tokens, so a test can compare a scan with
 * a plain string. scanText fills in the scanner's global state, pulls tokens until the end marker
 * and prints them through tokenName, adding the value for names, strings and numbers. The scanner
 * state is shared by the whole process, so two scans must not run at the same time, and the
 * builder passed in must live until the call returns.
 */
#ifndef KAVREL_TESTS_PARSER_SCAN_HELPER_H
#define KAVREL_TESTS_PARSER_SCAN_HELPER_H

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "parser/grammar.h"
#include "parser/scanner.h"
#include "tests/parser/recording_builder.h"

namespace kavrel::test {

// The table is searched first. A code from 1 to 255 without an entry is shown as a quoted
// character, and the rest as a number, so 59 gives ';' and an unlisted 300 gives #300.
inline std::string tokenName(int token) {
    static const std::map<int, std::string> names = {
        {0, "EOF"},
        {T_ID, "T_ID"},
        {T_TYPENAME, "T_TYPENAME"},
        {T_NAT, "T_NAT"},
        {T_FLOATING, "T_FLOATING"},
        {T_CHARARR, "T_CHARARR"},
        {T_POS_NEG_MAX, "T_POS_NEG_MAX"},
        {T_ERROR, "T_ERROR"},
        {T_LEADSTO, "T_LEADSTO"},
        {T_DECREMENT, "T_DECREMENT"},
        {T_INCREMENT, "T_INCREMENT"},
        {T_MINUS, "T_MINUS"},
        {T_PLUS, "T_PLUS"},
        {T_ARROW, "T_ARROW"},
        {T_UNCONTROL_ARROW, "T_UNCONTROL_ARROW"},
        {T_LEQ, "T_LEQ"},
        {T_GEQ, "T_GEQ"},
        {T_LT, "T_LT"},
        {T_GT, "T_GT"},
        {T_EQ, "T_EQ"},
        {T_NEQ, "T_NEQ"},
        {T_LOCATION, "T_LOCATION"},
        {T_ASSIGNMENT, "T_ASSIGNMENT"},
        {T_ASSLSHIFT, "T_ASSLSHIFT"},
        {T_ASSOR, "T_ASSOR"},
        {T_MIN, "T_MIN"},
        {T_MAX, "T_MAX"},
        {T_POWOP, "T_POWOP"},
        {T_MULT, "T_MULT"},
        {T_OR, "T_OR"},
        {T_BOOL_OR, "T_BOOL_OR"},
        {T_BOOL_AND, "T_BOOL_AND"},
        {T_MITL_AND, "T_MITL_AND"},
        {T_MITL_OR, "T_MITL_OR"},
        {T_AF, "T_AF"},
        {T_AG, "T_AG"},
        {T_EF, "T_EF"},
        {T_EG, "T_EG"},
        {T_AG_PLUS, "T_AG_PLUS"},
        {T_EF_MULT, "T_EF_MULT"},
        {T_BOX, "T_BOX"},
        {T_DIAMOND, "T_DIAMOND"},
        {T_HASH, "T_HASH"},
        {T_EXCLAM, "T_EXCLAM"},
        {T_CONST, "T_CONST"},
        {T_OLDCONST, "T_OLDCONST"},
        {T_SELECT, "T_SELECT"},
        {T_DEADLOCK, "T_DEADLOCK"},
        {T_SUP, "T_SUP"},
        {T_PROBA, "T_PROBA"},
        {T_MITL_NEXT, "T_MITL_NEXT"},
        {T_KW_AND, "T_KW_AND"},
        {T_BEFORE, "T_BEFORE"},
        {T_INT, "T_INT"},
        {T_FOREACH, "T_FOREACH"},
        {T_XOR, "T_XOR"},
        {T_KW_XOR, "T_KW_XOR"},
        {T_SCENARIO, "T_SCENARIO"},
        {T_SUBJECT, "T_SUBJECT"},
        {T_MINEXP, "T_MINEXP"},
        {T_CONTROL_T, "T_CONTROL_T"},
        {T_RANDOM_WEIBULL, "T_RANDOM_WEIBULL"},
        {T_IO, "T_IO"},
        {T_NUMOF, "T_NUMOF"},
    };
    auto it = names.find(token);
    if (it != names.end()) return it->second;
    if (token > 0 && token < 256) {
        // A raw line break would split the result over two lines, so it is written as a backslash
        // and an n.
        if (token == '\n') return "'\\n'";
        return std::string("'") + char(token) + "'";
    }
    return "#" + std::to_string(token);
}

// Scans the whole text with the given keyword syntax; each token as "NAME" or "NAME:value", the last EOF.
inline std::string scanText(const char* text, uint32_t syntax, RecordingBuilder& builder) {
    // Overwrites whatever an earlier scan or parse left in the global state.
    ZOLT::scannerState.builder = &builder;
    ZOLT::scannerState.syntax = syntax;
    ZOLT::scannerState.startToken = 0;
    ZOLT::scannerState.path.clear();
    ZOLT::scannerOpenText(text, std::strlen(text));
    std::ostringstream out;
    // The bound stops a scanner that never reports the end; the result then has no EOF as its last
    // word.
    for (int guard = 0; guard < 100000; ++guard) {
        int token = yylex();
        if (guard > 0) out << ' ';
        out << tokenName(token);
        // yylval is read before the next yylex call can replace it. An identifier x prints as
        // T_ID:x, and the number 7 as T_NAT:7.
        if (token == T_ID || token == T_TYPENAME || token == T_CHARARR) out << ':' << yylval.string;
        if (token == T_NAT) out << ':' << yylval.number;
        if (token == T_FLOATING) out << ':' << yylval.floating;
        if (token == 0) break;
    }
    ZOLT::scannerClose();
    // The caller owns the builder, so the global state must not keep its address after the return.
    ZOLT::scannerState.builder = nullptr;
    return out.str();
}

} // namespace kavrel::test

#endif
