/*
 * Gives each game notification key its single address; receivers compare pointers, so another
 * literal with the same text is not guaranteed to match.
 */
#include "games/keys.h"

namespace zerk {
namespace key {
const char* const ZERKSTATESET = "zerk:ZERKSTATESET";
const char* const ZERKPRUNE_AU = "zerk:ZERKPRUNE_AU";
const char* const ZERKBUCHI = "zerk:ZERKBUCHI";
const char* const ZERKGOALCOUNTER = "zerk:ZERKGOALCOUNTER";
const char* const ZERKWINCOUNTER = "zerk:ZERKWINCOUNTER";
const char* const ZERKFORWARDSEARCH = "zerk:ZERKFORWARDSEARCH";
const char* const ZERKBACKWARDSEARCH = "zerk:ZERKBACKWARDSEARCH";
const char* const ZERKDEFAULTSEARCH = "zerk:ZERKDEFAULTSEARCH";
} // namespace key
} // namespace zerk
