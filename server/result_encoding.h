#pragma once
// JSON forms of the larger reply values: traces, successor records and lists, the loaded system, query
// results and diagnostic lists. Each writes members into an object the caller has opened.
#include "server/engine_session.h"
#include "server/json_writer.h"
#include "server/query_result.h"

#include <vector>

namespace ZOLT {
class Document;
}
class Process;
class System;
struct ConcreteSuccessors;
struct RandomStep;
class HorizonRun;

namespace protocol {

// The nodes of a path from its first node to `last`.
std::vector<const Path*> linkTraceBackwards(const Path* last);

// "trace": the nodes of the path, first to last, each {"trans","state"}; null without a path.
void writeSymbolicTrace(json_writer& writer, const std::shared_ptr<Path>& trace);
void writeConcreteTrace(const ConcreteTrace& trace, json_writer& writer);
// "src", "trans", "dest", repeated once per zone of a destination (or source) that is a union.
void writeSuccessorRecord(const SuccessorRecord& record, json_writer& writer);
void writeConcreteSuccessors(const ConcreteSuccessors& list, json_writer& writer);
// "edges", "delay".
void writeRandomStep(const RandomStep& step, json_writer& writer);
// The run's plot series as an array value, in header order.
void writeHorizonRun(const HorizonRun& run, json_writer& writer);
void writeProcess(const Process& process, json_writer& writer);
void writeSystemInfo(const ZOLT::Document& document, const System& system, json_writer& writer);
void writeDocumentDiagnostic(const ZOLT::error_t& record, json_writer& writer);
// "status" (one of the letters "TFMNEI" by code), "message", "result".
void writeResultHeader(json_writer& writer, int32_t status, const std::string& message,
                       const std::string& result);

} // namespace protocol

// The members of a query result.
void write_result(json_writer& writer, const QueryResult& result);
