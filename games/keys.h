#pragma once
// The notification keys of the game stages. Like the symbolic chains' keys they are compared by address,
// never by text.

namespace zerk {
namespace key {
extern const char* const ZERKSTATESET;
extern const char* const ZERKPRUNE_AU;
extern const char* const ZERKBUCHI;
extern const char* const ZERKGOALCOUNTER;
extern const char* const ZERKWINCOUNTER;
extern const char* const ZERKFORWARDSEARCH;
extern const char* const ZERKBACKWARDSEARCH;
extern const char* const ZERKDEFAULTSEARCH;
} // namespace key
} // namespace zerk
