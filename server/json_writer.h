#pragma once
// Writer of the replies to the client. Members are written in a fixed order; strings are quoted by putting
// a backslash before every double quote and backslash and nothing else, so replies may hold raw line
// ends. Floating-point values use the stream's own formatting (scientific, 18 digits, set up by main).
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_text.h"
#include "simulate/data_set.h"

class SimulationJob;

namespace protocol {

// The position and text of one error as the client shows it.
struct Diagnostic {
    std::string path;
    uint32_t beginLine = 0;
    uint32_t beginColumn = 0;
    uint32_t endLine = 0;
    uint32_t endColumn = 0;
    std::string message;
    std::string context;

    // An error known only by its text (exceptions): no path, no position, no context.
    static Diagnostic fromMessage(std::string_view message);

    // An error of a document: the line entries that cover the range's start and end (line start
    // offset, line number, and the start entry's element path), the range, the message and context.
    // `source` is the query text for an error in a query, null otherwise.
    static Diagnostic fromRecord(const std::string& path, uint32_t startLinePosition, uint32_t startLine,
                                 uint32_t endLinePosition, uint32_t endLine, uint32_t rangeStart,
                                 uint32_t rangeEnd, const std::string& message, const std::string& context,
                                 const std::string* source);

    // The same from a document error record (start and end line entries, position, message, context).
    template <typename Record> static Diagnostic fromRecord(const Record& record, const std::string* source) {
        return fromRecord(record.start.path, record.start.position, record.start.line, record.end.position,
                          record.end.line, record.position.start, record.position.end, record.message,
                          record.context, source);
    }
};

// One point of a plot series.
using Point = DataPoint;

// A plot series: a header of three texts and its points.
struct Series {
    std::string title;
    std::string type;
    std::string color;
    std::vector<Point> points;
};

} // namespace protocol

class Edge;
class SymbolicState;
using Transition = Edge* const*;

class json_writer {
public:
    explicit json_writer(std::ostream& output) : output(&output) {}

    // Set when the next member is the first of the current object (no comma before it).
    bool first = true;

    std::ostream& stream() { return *output; }

    // A comma unless the next member is the first of its object.
    void separator();
    // The separator, the quoted key and a colon: the caller writes the value.
    void write_key(std::string_view key);
    // '{' and a first member to come; '}' after the last member.
    void begin_object();
    void end_object();

    void write_null_field(std::string_view key);
    void write_string_field(std::string_view key, std::string_view text);
    void write_int_field(std::string_view key, uint32_t n);

    // A double, with the bare word Infinity for a value beyond the largest finite double (either sign)
    // and NaN for a value that is not a number; other values through the stream's formatting.
    void write_number(double value);
    void write_point(const protocol::Point& point);
    void write_series(const protocol::Series& series);
    // {"title","type","color","points"}.
    void write_series(std::string_view title, std::string_view type, std::string_view color,
                      const std::vector<DataPoint>& points);
    // "[" one series per run of every observed expression of a simulation, expressions in order and runs in
    // order within one, "]". An expression without runs adds nothing.
    void write_series_list(const SimulationJob& data);

    // "key":{ the symbolic state's members }.
    void write_state_field(std::string_view key, const SymbolicState& state);
    // "key": the transition as an array of {"parts": edges} objects.
    void write_transitions(std::string_view key, Transition transition);
    // The transition as an array value; [] for the empty transition.
    void write_transition(Transition transition);
    // [ {"procnum","eid","sel_vals"} per identification entry of the edge ].
    void write_edges(const Edge& edge);

    // Success reply: `{"res":"ok","info":` ... then end_success_reply writes `}`, a line end and flushes.
    void begin_success_reply();
    void end_success_reply();
    // A success reply whose info is one string.
    void write_success_reply(std::string_view info);
    // Error reply with position: `{"res":"error","info":{` the diagnostic `}}`, a line end, flush.
    void write_error(const protocol::Diagnostic& diagnostic);

private:
    std::ostream* output;
};

// The seven members of a diagnostic, into an object the caller has opened.
void writeDiagnostic(const protocol::Diagnostic& diagnostic, json_writer& writer);

// The writer that command handlers receive.
using message_writer = std::variant<json_writer>;

// Exception reply: `{"#error":` quoted text `}`, flushed, without a line end.
void write_exception_reply(std::string_view text, json_writer& writer);
void write_exception_reply(std::string_view text, message_writer& writer);
