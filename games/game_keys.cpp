/*
 * Gives each notification key and registry name its single definition. Including the header
 * matters here: a namespace-scope const has internal linkage by default, and the extern
 * declarations are what make these pointers visible to other files. A receiver matches a key by
 * address, so sender and receiver must both use these objects; a literal with the same text may
 * have another address.
 */
#include "games/game_keys.h"

namespace zerk {
namespace key {
const char* const ZERKSTATESET = "zerk:ZERKSTATESET";
const char* const STORESTRATEGY = "zerk:STORESTRATEGY";
const char* const ZERKWIN = "zerk:ZERKWIN";
const char* const ZERKLOSE = "zerk:ZERKLOSE";
const char* const ZERKBUCHI = "zerk:ZERKBUCHI";
const char* const ZERKFORCE_EXPLORE_ALL = "zerk:ZERKFORCE_EXPLORE_ALL";
const char* const ZERKCOOPERATE = "zerk:ZERKCOOPERATE";
const char* const ZERKGOALCOUNTER = "zerk:ZERKGOALCOUNTER";
const char* const ZERKWINCOUNTER = "zerk:ZERKWINCOUNTER";
const char* const BACKPROPAGATEALL = "zerk:BACKPROPAGATEALL";
const char* const ZERKPRUNE_AU = "zerk:ZERKPRUNE_AU";
const char* const ZERKFORWARDSEARCH = "zerk:ZERKFORWARDSEARCH";
const char* const ZERKBACKWARDSEARCH = "zerk:ZERKBACKWARDSEARCH";
const char* const ZERKDEFAULTSEARCH = "zerk:ZERKDEFAULTSEARCH";
const char* const POZERKSTATESTORAGE = "zerk:POZERKSTATESTORAGE";
const char* const POZERKSETGRAPH = "zerk:POZERKSETGRAPH";
const char* const POZERKPWLIST = "zerk:POZERKPWLIST";
} // namespace key

namespace name {
// These are matched by their text, so an equal string from elsewhere also finds the stage.
const char* const AUNTIL_BACKWARD = "zerk-auntil-backward";
const char* const AWEAK_BACKWARD = "zerk-aweak-backward";
const char* const WAITING_LIST = "zerk-waiting-list";
const char* const PO_WAITING_LIST = "PO-zerk-waiting-list";
const char* const STATE_SET = "zerk-state-set";
} // namespace name
} // namespace zerk
