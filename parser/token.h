#ifndef KAVREL_PARSER_TOKEN_H
#define KAVREL_PARSER_TOKEN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZOLT {

// Longest identifier or string literal the scanner hands over; longer lexemes are cut.
inline constexpr size_t MAX_TOKEN_TEXT = 4000;

// The value that travels with a token and with every grammar symbol. Each symbol uses one member. A text
// lies in the parse's text pool and lives until the parse ends, so that the value stays small: the parser's
// stacks hold 200 of them, and values are copied on every shift and reduction.
struct token_value_t {
    union {
        const char* string; // T_ID, T_TYPENAME, T_CHARARR, Id, NonTypeId
        int32_t number;     // T_NAT, counts, kinds, prefixes, flags
        double floating;    // T_FLOATING
    };
};

// The texts of the tokens of one parse, kept in chunks that the parse's end releases.
class text_pool_t {
public:
    // A copy of the first `length` characters of the text (at most MAX_TOKEN_TEXT), NUL-terminated.
    const char* add(const char* text, size_t length);
    void clear();

private:
    static constexpr size_t kChunkBytes = 16384;
    static_assert(kChunkBytes > MAX_TOKEN_TEXT, "a text fits in a chunk");
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t used = kChunkBytes; // bytes taken from the last chunk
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
