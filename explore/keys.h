/*
 * Declares the vocabulary that stages and their owners share: keys tag the values sent through
 * notify, and names select factories in the registry. A value travels as const void*, so the key
 * alone tells the receiver which type to cast to, and sender and receiver must agree on it.
 */
#pragma once
// The notification keys and the registry's stage names. Stages compare keys by address, never by text;
// the registry compares names by text.

namespace pipeline {
namespace key {
extern const char* const STRATEGY;
extern const char* const RANDOPTIONS;
extern const char* const LIVENESS;
extern const char* const OPTIMALITY;
extern const char* const OPTIONTRACE;
extern const char* const SMCOPTIONS;
extern const char* const FEEDBACK;
extern const char* const PROBABILITY_BOUND;
extern const char* const EXTRAPOLATOR_FILTER;
extern const char* const RECORD_SOURCE;
extern const char* const SUP_FEEDBACK;
extern const char* const BOUND_LIMITS;
extern const char* const TARGET_ORDER;
extern const char* const STATE_ORDER;
extern const char* const COLOR_STATE_SET;
extern const char* const SPACEOPT;
extern const char* const SCALARSET_INFO;
extern const char* const REUSE_KEYS;
extern const char* const EXTRAPOLATE_LU;
extern const char* const EDGESELECTOR;
extern const char* const TELEMETRY;
extern const char* const PRIORITYFUNCTION;
extern const char* const RANDOMISE;
extern const char* const PASSEDSIZE;
extern const char* const REDUCE;
extern const char* const PRUNING;
extern const char* const SUPCOST;
extern const char* const INFCOST;
// The value is an AbstractJob, or null for none. It must be passed as a pointer to that base
// class, because receivers cast straight from void*, and the job must be owned by a shared_ptr
// since the progress stage calls shared_from_this().
extern const char* const JOB;
extern const char* const MINCOST;
// The value is an Expression. The liveness checker picks its delay stage from it, and null leaves
// that checker without one.
extern const char* const EXPRESSION;
extern const char* const REUSE;
// The value points to a bool; the liveness checker reads null as false.
extern const char* const SILENT;
extern const char* const CHECKTRACE;
extern const char* const REACHEDSTATE;
extern const char* const STOP;
// The liveness checker looks only at whether the value is null, to decide if its trace stage joins
// the chain.
extern const char* const TRACESTORE;
extern const char* const EXPRESSION_INFO;
extern const char* const SYSTEM;
} // namespace key

namespace name {
extern const char* const EXTRAPOLATION_FILTER;
extern const char* const ZERK_EXTRAPOLATION_FILTER;
extern const char* const DIFFERENCE_EXTRAPOLATION_FILTER;
extern const char* const LOCAL_EXTRAPOLATION_FILTER;
extern const char* const LU_LOCAL_EXTRAPOLATION_FILTER;
extern const char* const DELAY_FILTER;
extern const char* const SUCCESSOR_FILTER;
// The liveness variants are entries of their own, so one search can be rebound without touching
// the other.
extern const char* const SUCCESSOR_FILTER_LIVENESS;
extern const char* const TRANSITION_FILTER;
extern const char* const TRANSITION_FILTER_LIVENESS;
extern const char* const TRACESTORE_FILTER;
extern const char* const COPY_FILTER;
extern const char* const PRIORITY_FILTER;
extern const char* const QUERY_FILTER;
extern const char* const EXPANSION_FILTER;
extern const char* const CANONIZE_FILTER;
extern const char* const REACHABILITY_FILTER;
extern const char* const PASSED_LIST;
extern const char* const PASSED_WAITING_LIST;
extern const char* const PROGRESS_FILTER;
extern const char* const SORTING_FILTER;
extern const char* const SYMMETRY_FILTER;
extern const char* const DISTANCE_FILTER;
} // namespace name
} // namespace pipeline
