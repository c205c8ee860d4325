#pragma once
// The notification keys of the game stages and the registry names of the stages that the game compounds
// look up. Like the symbolic chains' keys the keys are compared by address, never by text; the registry
// compares names by text.

namespace zerk {
namespace key {
extern const char* const ZERKSTATESET;
extern const char* const STORESTRATEGY;
extern const char* const ZERKWIN;
extern const char* const ZERKLOSE;
extern const char* const ZERKBUCHI;
extern const char* const ZERKFORCE_EXPLORE_ALL;
extern const char* const ZERKCOOPERATE;
extern const char* const ZERKGOALCOUNTER;
extern const char* const ZERKWINCOUNTER;
extern const char* const BACKPROPAGATEALL;
extern const char* const ZERKPRUNE_AU;
extern const char* const ZERKFORWARDSEARCH;
extern const char* const ZERKBACKWARDSEARCH;
extern const char* const ZERKDEFAULTSEARCH;
extern const char* const POZERKSTATESTORAGE;
extern const char* const POZERKSETGRAPH;
extern const char* const POZERKPWLIST;
} // namespace key

namespace name {
extern const char* const AUNTIL_BACKWARD;
extern const char* const AWEAK_BACKWARD;
extern const char* const WAITING_LIST;
extern const char* const PO_WAITING_LIST;
extern const char* const STATE_SET;
} // namespace name
} // namespace zerk
