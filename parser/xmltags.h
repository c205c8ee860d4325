#ifndef KAVREL_PARSER_XMLTAGS_H
#define KAVREL_PARSER_XMLTAGS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "parser/keywords.h"

namespace ZOLT {

// Element tags of the XML model format. 42 and 44 name nothing; every unknown name is TAG_UNLISTED.
enum tag_t : int32_t {
    TAG_NTA = 0,
    TAG_PROJECT = 1,
    TAG_IMPORTS = 2,
    TAG_DECLARATION = 3,
    TAG_TEMPLATE = 4,
    TAG_INSTANTIATION = 5,
    TAG_SYSTEM = 6,
    TAG_NAME = 7,
    TAG_PARAMETER = 8,
    TAG_LOCATION = 9,
    TAG_INIT = 10,
    TAG_TRANSITION = 11,
    TAG_URGENT = 12,
    TAG_COMMITTED = 13,
    TAG_BRANCHPOINT = 14,
    TAG_SOURCE = 15,
    TAG_TARGET = 16,
    TAG_LABEL = 17,
    TAG_NAIL = 18,
    TAG_LSC = 19,
    TAG_TYPE = 20,
    TAG_MODE = 21,
    TAG_YLOCCOORD = 22,
    TAG_LSCLOCATION = 23,
    TAG_PRECHART = 24,
    TAG_INSTANCE = 25,
    TAG_TEMPERATURE = 26,
    TAG_MESSAGE = 27,
    TAG_CONDITION = 28,
    TAG_UPDATE = 29,
    TAG_ANCHOR = 30,
    TAG_QUERIES = 31,
    TAG_QUERY = 32,
    TAG_FORMULA = 33,
    TAG_COMMENT = 34,
    TAG_OPTION = 35,
    TAG_RESOURCE = 36,
    TAG_EXPECT = 37,
    TAG_RESULT = 38,
    TAG_DETAILS = 39,
    TAG_SAMPLES = 40,
    TAG_PLOT = 41,
    TAG_SERIES = 43,
    TAG_UNLISTED = 45,
};

// Local element name to tag, filled once during static initialisation.
extern const std::unordered_map<std::string, tag_t, keyword_hash_t, std::equal_to<>> tagTable;

// The tag of a local element name (namespace prefix already removed).
tag_t findTag(std::string_view name);

// The step a tag adds to an XPath ("/nta", "/template["), or null for tags that have none (above
// TAG_SAMPLES). A step ending in "[" takes a 1-based index and "]".
const char* tagStep(tag_t tag);

} // namespace ZOLT

#endif
