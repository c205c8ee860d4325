/*
 * Turns an expression tree into one line of text, so that a parser test can compare a whole query
 * with a string. The dump function calls itself for sub-expressions and uses kindName for the
 * nodes above the leaves. An AND over the identifier a and the constant 1 becomes "AND(a, 1)".
 */
#ifndef KAVREL_TESTS_PARSER_QUERY_DUMP_H
#define KAVREL_TESTS_PARSER_QUERY_DUMP_H

#include <map>
#include <sstream>
#include <string>

#include "model/document.h"

namespace kavrel::test {

using namespace ZOLT;

inline std::string kindName(ZOLT::kind_t kind) {
    // Built once, on the first call, and shared by later ones.
    static const std::map<kind_t, std::string> names{
        {EF, "EF"},
        {AG, "AG"},
        {AF, "AF"},
        {AND, "AND"},
        {LEADS_TO, "LEADS_TO"},
        {A_UNTIL, "A_UNTIL"},
        {SUP_VAR, "SUP_VAR"},
        {CONTROL, "CONTROL"},
        {GT, "GT"},
        {PROBA_BOX, "PROBA_BOX"},
        {PROBA_DIAMOND, "PROBA_DIAMOND"},
        {PROBA_MIN_BOX, "PROBA_MIN_BOX"},
        {PROBA_MIN_DIAMOND, "PROBA_MIN_DIAMOND"},
        {PROBA_CMP, "PROBA_CMP"},
        {PROBA_EXP, "PROBA_EXP"},
        {SIMULATE, "SIMULATE"},
        {SIMULATEREACH, "SIMULATEREACH"},
        {MIN_EXP, "MIN_EXP"},
        {MAX_EXP, "MAX_EXP"},
        {LOAD_STRAT, "LOAD_STRAT"},
        {SAVE_STRAT, "SAVE_STRAT"},
        {SCENARIO, "SCENARIO"},
        {NOT, "NOT"},
        {LIST, "LIST"},
        {MITL_FORMULA, "MITL_FORMULA"},
        {MITL_UNTIL, "MITL_UNTIL"},
        {MITL_RELEASE, "MITL_RELEASE"},
        {MITL_CONJ, "MITL_CONJ"},
        {MITL_DISJ, "MITL_DISJ"},
        {MITL_NEXT, "MITL_NEXT"},
        {MITL_ATOM, "MITL_ATOM"},
    };
    // A kind missing from the table prints as "kind" and its number, so the dump still works.
    auto it = names.find(kind);
    return it == names.end() ? "kind" + std::to_string(kind) : it->second;
}

// Constants print their value (doubles with a point), identifiers their name, other nodes their kind
// over their sub-expressions; an empty handle prints as "-".
inline std::string dump(const ZOLT::expression_t& e) {
    if (e.empty()) return "-";
    switch (e.getKind()) {
    case CONSTANT: {
        // A double that streams without a point gets ".0", so 3.0 prints as "3.0" and cannot be
        // mistaken for the integer 3.
        if (e.getType().getKind() == DOUBLE) {
            std::ostringstream out;
            out << e.getDoubleValue();
            std::string text = out.str();
            return text.find('.') == std::string::npos ? text + ".0" : text;
        }
        std::string text = std::to_string(e.getValue());
        return e.getType().getKind() == BOOL ? (e.getValue() != 0 ? "true" : "false") : text;
    }
    case IDENTIFIER:
        // An identifier with a null symbol prints "?", because there is no name to ask for.
        return e.getSymbol() == symbol_t() ? "?" : e.getSymbol().getName();
    default: {
        std::string text = kindName(e.getKind()) + "(";
        for (uint32_t i = 0; i < e.getSize(); ++i) text += (i > 0 ? ", " : "") + dump(e[i]);
        return text + ")";
    }
    }
}

} // namespace kavrel::test

#endif
