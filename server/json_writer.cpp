/*
 * Writes replies directly to the output stream and turns document positions into the lines,
 * columns and context the client shows. Object members go through write_key, which places commas
 * by the shared flag `first`; begin_object sets it and end_object clears it. A success reply is
 * opened, given exactly one value by the caller, then closed and flushed, while error and
 * exception replies are written whole in one call.
 */
#include "server/json_writer.h"

#include "smc/plots.h"

namespace protocol {

Diagnostic Diagnostic::fromMessage(std::string_view message) {
    Diagnostic diagnostic;
    diagnostic.message = message;
    return diagnostic;
}

Diagnostic Diagnostic::fromRecord(const std::string& path, uint32_t startLinePosition, uint32_t startLine,
                                  uint32_t endLinePosition, uint32_t endLine, uint32_t rangeStart,
                                  uint32_t rangeEnd, const std::string& message, const std::string& context,
                                  const std::string* source) {
    Diagnostic d;
    d.path = path;
    d.message = message;
    // Tested before any subtraction, because the unsigned differences below would wrap round to
    // huge columns.
    if (rangeStart < startLinePosition || rangeEnd < endLinePosition) {
        // Positions that do not fit their lines: report the record's own context over "all lines".
        d.beginLine = 0;
        d.beginColumn = 1;
        d.endLine = 0xffffffffu;
        d.endColumn = 0;
        d.context = context;
        return d;
    }
    d.beginLine = startLine;
    // Columns count from 1: with a line starting at offset 40, a range from 45 to 48 gives columns
    // 6 and 9.
    d.beginColumn = rangeStart - startLinePosition + 1;
    d.endLine = endLine;
    d.endColumn = rangeEnd - endLinePosition + 1;
    // A path marks an error in the document, whose record brings its own context; without one the
    // context is cut from the query text.
    if (!path.empty()) {
        d.context = context;
    } else if (source == nullptr) {
        d.context = "(bug: lost path to error context)";
    } else if (rangeStart >= 1 && rangeStart <= 0x7ffffffeu && rangeEnd != 0 && startLinePosition != 0) {
        // The range may reach past the text (or end before it starts): never read beyond the text.
        const std::size_t offset = rangeStart - startLinePosition;
        // With the line start at 100, a range from 104 to 107 in `A<> x>3` gives offset 4 and
        // length 3, hence `x>3`. substr shortens a length that runs too far but throws on an
        // offset beyond the end; here such an offset leaves the context empty.
        if (offset < source->size()) {
            const std::size_t length = rangeEnd >= rangeStart ? rangeEnd - rangeStart : 0;
            d.context = source->substr(offset, length);
        }
    } else {
        d.context = *source;
    }
    return d;
}

} // namespace protocol

void json_writer::separator() {
    if (first) {
        first = false;
    } else {
        output->put(',');
    }
}

void json_writer::write_key(std::string_view key) {
    separator();
    write_json_key(*output, key);
}

void json_writer::begin_object() {
    output->put('{');
    first = true;
}

void json_writer::end_object() {
    // Cleared even after an empty object, so that a following member of the enclosing object gets
    // its comma.
    first = false;
    output->put('}');
}

void json_writer::write_null_field(std::string_view key) {
    write_key(key);
    *output << "null";
}

void json_writer::write_string_field(std::string_view key, std::string_view text) {
    write_key(key);
    write_json_string(*output, text);
}

void json_writer::write_int_field(std::string_view key, uint32_t n) {
    write_key(key);
    *output << n;
}

void json_writer::write_number(double value) {
    write_json_number(*output, value);
}

// Leaves `first` alone, so commas between points are up to the caller.
void json_writer::write_point(const protocol::Point& point) {
    *output << "{\"x\":";
    write_number(point.x);
    *output << ",\"y\":";
    write_number(point.y);
    output->put('}');
}

void json_writer::write_series(const protocol::Series& series) {
    write_series(series.title, series.type, series.color, series.points);
}

void json_writer::write_series(std::string_view title, std::string_view type, std::string_view color,
                               const std::vector<DataPoint>& points) {
    writeSeries(*output, title, type, color, points);
    // writeSeries gets the bare stream and cannot update the flag, so it is cleared here as after
    // an object.
    first = false;
}

void json_writer::write_series_list(const SimulationJob& data) {
    writeSimulationSeries(*output, data);
}

void json_writer::begin_success_reply() {
    *output << "{\"res\":\"ok\",\"info\":";
}

void json_writer::end_success_reply() {
    first = false;
    *output << "}\n";
    // Without the flush the reply could stay in the buffer while the client waits for it.
    output->flush();
}

void json_writer::write_success_reply(std::string_view info) {
    begin_success_reply();
    write_json_string(*output, info);
    end_success_reply();
}

// The caller's begin_object must come just before, so that "path" is written without a comma.
void writeDiagnostic(const protocol::Diagnostic& d, json_writer& writer) {
    writer.write_string_field("path", d.path);
    writer.write_int_field("begln", d.beginLine);
    writer.write_int_field("begcol", d.beginColumn);
    writer.write_int_field("endln", d.endLine);
    writer.write_int_field("endcol", d.endColumn);
    writer.write_string_field("msg", d.message);
    writer.write_string_field("ctx", d.context);
}

void json_writer::write_error(const protocol::Diagnostic& diagnostic) {
    *output << "{\"res\":\"error\",\"info\":";
    // The outer braces are literal text; the comma flag serves the inner object alone.
    begin_object();
    writeDiagnostic(diagnostic, *this);
    end_object();
    *output << "}\n";
    output->flush();
}

// Bypasses `first`, so the output is the same whatever members were written before.
void write_exception_reply(std::string_view text, json_writer& writer) {
    std::ostream& output = writer.stream();
    output << "{\"#error\":";
    write_json_string(output, text);
    output.put('}');
    output.flush();
}

void write_exception_reply(std::string_view text, message_writer& writer) {
    std::visit([text](json_writer& w) { write_exception_reply(text, w); }, writer);
}
