#ifndef KAVREL_PARSER_TOKEN_H
#define KAVREL_PARSER_TOKEN_H

#include <cstdint>
#include <cstring>

namespace ZOLT {

// Longest identifier or string literal the scanner hands over; longer lexemes are cut.
inline constexpr size_t MAX_TOKEN_TEXT = 4000;

// The value that travels with a token and with every grammar symbol. Each symbol uses one member.
struct token_value_t {
    union {
        char string[MAX_TOKEN_TEXT + 1]; // T_ID, T_TYPENAME, T_CHARARR, Id, NonTypeId
        int32_t number;                  // T_NAT, counts, kinds, prefixes, flags
        double floating;                 // T_FLOATING
    };
    // Leading bytes of the union that hold a text written by setText (its NUL included); 0 for none.
    uint32_t used = 0;

    // The text is left uninitialised: the parser's value stack holds 200 of these and is made afresh for
    // every parse.
    token_value_t() {}
    token_value_t(const token_value_t& other) { *this = other; }

    // Stores the first `length` characters of the text (at most MAX_TOKEN_TEXT) with a closing NUL.
    void setText(const char* text, size_t length) {
        if (length > MAX_TOKEN_TEXT) length = MAX_TOKEN_TEXT;
        std::memcpy(string, text, length);
        string[length] = '\0';
        used = static_cast<uint32_t>(length + 1);
    }

    // The parser copies a value on every shift and every reduction. A full copy would move 4 KB each
    // time; the numeric members sit in the first eight bytes and a text in its used part, so copying
    // that much is enough for every member and never reads bytes that were not written.
    token_value_t& operator=(const token_value_t& other) {
        if (this != &other) {
            size_t n = other.used > sizeof(double) ? other.used : sizeof(double);
            std::memcpy(string, other.string, n);
            used = other.used;
        }
        return *this;
    }
};

// Source range of a grammar symbol, in the global position space of the scanner.
struct parser_location_t {
    uint32_t start;
    uint32_t end;
};

// The scanner's position counters.
struct lexer_position_t {
    uint32_t line = 1;           // line number within the current text
    uint32_t offset = 0;         // characters consumed in the current text
    uint32_t position = 0;       // global position, never reset
    uint32_t first = 0x7fffffff; // range of the last lexeme
    uint32_t last = 0x7fffffff;
};

} // namespace ZOLT

// Keyword syntax flags; a parse scans with exactly one of the first three.
enum : uint32_t {
    SYNTAX_OLD = 1,
    SYNTAX_NEW = 2,
    SYNTAX_PROPERTY = 4,
    KEYWORD_RESERVED_ONLY = 32, // in keyword masks only: reserved for name checks, never scanned as keyword
};

// Which grammar part a text must match.
enum syntax_part_t : int32_t {
    PART_MODEL = 0,
    PART_DECLARATIONS,
    PART_LOCAL_DECLARATIONS,
    PART_INSTANTIATION,
    PART_SYSTEM,
    PART_PARAMETERS,
    PART_INVARIANT,
    PART_EXPONENTIAL_RATE,
    PART_SELECT,
    PART_GUARD,
    PART_SYNC,
    PART_ASSIGN,
    PART_EXPRESSION,
    PART_EXPRESSION_LIST,
    PART_PROPERTY,
    PART_PROCESS,
    PART_PROBABILITY,
    PART_INSTANCE_LINE,
    PART_MESSAGE,
    PART_UPDATE,
    PART_CONDITION,
};

#endif
