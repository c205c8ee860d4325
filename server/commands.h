#pragma once
// The command table of the protocol loop.
#include "server/protocol_handler.h"

// The text getVersion answers with.
extern const char* const VERSION_TEXT;

// Builds the command table. `listener` is the protocol handler itself, which getSystemInfo makes the
// session's progress listener.
command_map get_command_map(progress_listener* listener);
