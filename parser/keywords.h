#ifndef KAVREL_PARSER_KEYWORDS_H
#define KAVREL_PARSER_KEYWORDS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "parser/token.h"

namespace ZOLT {

struct keyword_t {
    uint32_t token;  // token number the scanner returns for the word
    uint32_t syntax; // syntax flags in which the word is reserved, possibly with KEYWORD_RESERVED_ONLY
};

// Looks words up without making a string of each identifier the scanner meets.
struct keyword_hash_t {
    using is_transparent = void;
    size_t operator()(std::string_view word) const { return std::hash<std::string_view>()(word); }
};

// Every reserved word of the model and query language, filled once during static initialisation.
extern const std::unordered_map<std::string, keyword_t, keyword_hash_t, std::equal_to<>> keywordTable;

// The word's entry, or null when it is no keyword in any syntax.
const keyword_t* findKeyword(std::string_view word);

// Whether the word is reserved in any of the syntaxes of the mask (KEYWORD_RESERVED_ONLY plays no part).
bool isKeyword(std::string_view word, uint32_t syntaxMask);

} // namespace ZOLT

#endif
