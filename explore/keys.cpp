/*
 * Defines the one pointer object behind each notification key and stage name declared in the
 * header. Key comparisons such as key == JOB test the pointer, so senders and receivers have to
 * use these constants; a literal with the same text elsewhere may have another address and go
 * unnoticed. Including the header matters here: a const object at namespace scope has internal
 * linkage unless it was first declared extern, and without that other files would fail to link.
 * Being initialised from literals, the pointers are already set before any dynamic initialisation
 * runs.
 */
#include "explore/keys.h"

namespace pipeline {
namespace key {
const char* const STRATEGY = "verifier:STRATEGY";
const char* const RANDOPTIONS = "verifier:RANDOPTIONS";
const char* const LIVENESS = "verifier:LIVENESS";
const char* const OPTIMALITY = "verifier:OPTIMALITY";
const char* const OPTIONTRACE = "verifier:OPTIONTRACE";
const char* const SMCOPTIONS = "verifier:SMCOPTIONS";
const char* const FEEDBACK = "verifier:FEEDBACK";
const char* const PROBABILITY_BOUND = "verifier:PROBABILITY_BOUND";
const char* const EXTRAPOLATOR_FILTER = "verifier:EXTRAPOLATOR_FILTER";
const char* const RECORD_SOURCE = "verifier:RECORD_SOURCE";
// The leads-to checker sends this with a null value to its search before it hands over the
// search's expression.
const char* const SUP_FEEDBACK = "verifier:SUP_FEEDBACK";
const char* const BOUND_LIMITS = "verifier:BOUND_LIMITS";
const char* const TARGET_ORDER = "verifier:TARGET_ORDER";
const char* const STATE_ORDER = "verifier:STATE_ORDER";
const char* const COLOR_STATE_SET = "verifier:COLOR_STATE_SET";
const char* const SPACEOPT = "verifier:SPACEOPT";
const char* const SCALARSET_INFO = "verifier:SCALARSET_INFO";
const char* const REUSE_KEYS = "verifier:REUSE_KEYS";
const char* const EXTRAPOLATE_LU = "verifier:EXTRAPOLATE_LU";
const char* const EDGESELECTOR = "verifier:EDGESELECTOR";
const char* const TELEMETRY = "verifier:TELEMETRY";
const char* const PRIORITYFUNCTION = "verifier:PRIORITYFUNCTION";
const char* const RANDOMISE = "verifier:RANDOMISE";
const char* const PASSEDSIZE = "verifier:PASSEDSIZE";
const char* const REDUCE = "verifier:REDUCE";
const char* const PRUNING = "verifier:PRUNING";
const char* const SUPCOST = "verifier:SUPCOST";
const char* const INFCOST = "verifier:INFCOST";
// Sent with a null value, this makes the progress stage drop its job, after which items pass
// without a tick.
const char* const JOB = "verifier:JOB";
const char* const MINCOST = "verifier:MINCOST";
const char* const EXPRESSION = "verifier:EXPRESSION";
const char* const REUSE = "verifier:REUSE";
const char* const SILENT = "verifier:SILENT";
const char* const CHECKTRACE = "verifier:CHECKTRACE";
const char* const REACHEDSTATE = "verifier:REACHEDSTATE";
const char* const STOP = "verifier:STOP";
const char* const TRACESTORE = "verifier:TRACESTORE";
const char* const EXPRESSION_INFO = "verifier:EXPRESSION_INFO";
const char* const SYSTEM = "verifier:SYSTEM";
} // namespace key

namespace name {
// The registry orders names with strcmp, so unlike the keys an equal text from another address
// finds the same entry. Two constants with the same text would share one entry, and the later
// factory would replace the earlier.
const char* const EXTRAPOLATION_FILTER = "extrapolation-filter";
const char* const ZERK_EXTRAPOLATION_FILTER = "zerk-extrapolation-filter";
const char* const DIFFERENCE_EXTRAPOLATION_FILTER = "difference-extrapolation-filter";
const char* const LOCAL_EXTRAPOLATION_FILTER = "local-extrapolation-filter";
const char* const LU_LOCAL_EXTRAPOLATION_FILTER = "lu-local-extrapolation-filter";
const char* const DELAY_FILTER = "delay-filter";
const char* const SUCCESSOR_FILTER = "successor-filter";
const char* const SUCCESSOR_FILTER_LIVENESS = "successor-filter-liveness";
const char* const TRANSITION_FILTER = "transition-filter";
const char* const TRANSITION_FILTER_LIVENESS = "transition-filter-liveness";
const char* const TRACESTORE_FILTER = "tracestore-filter";
const char* const COPY_FILTER = "copy-filter";
const char* const PRIORITY_FILTER = "priority-filter";
const char* const QUERY_FILTER = "query-filter";
const char* const EXPANSION_FILTER = "expansion-filter";
const char* const CANONIZE_FILTER = "canonize-filter";
const char* const REACHABILITY_FILTER = "reachability-filter";
// The registry's constructor enters no factory for this name or those after it, so creating them
// yields null until set or alias binds them. The liveness checker throws when the passed list is
// absent.
const char* const PASSED_LIST = "passed-list";
const char* const PASSED_WAITING_LIST = "passed-waiting-list";
const char* const PROGRESS_FILTER = "progress-filter";
const char* const SORTING_FILTER = "sorting-filter";
const char* const SYMMETRY_FILTER = "symmetry-filter";
const char* const DISTANCE_FILTER = "distance-filter";
} // namespace name
} // namespace pipeline
