/*
 * Takes client requests off the stream member by member, checking punctuation and names against
 * what the caller expects. Words and strings come straight from the stream buffer while numbers
 * and booleans use stream extraction, so both routes must leave the same end-of-input state. A
 * member is a comma, quoted name and colon, then its value; lists pass their elements to a
 * callback, which may open nested objects. The flag `first` carries the comma rule between calls,
 * so members must be read in the order sent.
 */
#include "server/json_reader.h"

#include <cctype>
#include <limits>
#include <new>

namespace {

// Thrown as a plain runtime_error, so a caller can tell ended input from a malformed request; as
// ParseError derives from runtime_error, its handler has to come first.
constexpr const char* END_OF_INPUT = "Unexpected EOF. Please terminate by issuing a 'quit' command.";

bool isBlank(int c) {
    // EOF is ruled out before the cast, which would turn it into an ordinary character code.
    return c != EOF && std::isspace(static_cast<unsigned char>(c));
}
bool isIdentifierStart(int c) {
    return c != EOF && (std::isalpha(c) || c == '$' || c == '_');
}
bool isIdentifierChar(int c) {
    return isIdentifierStart(c) || (c != EOF && std::isdigit(c));
}

} // namespace

// The call that meets the end returns EOF and marks the stream; a further call finds the mark and
// throws.
int json_reader::next_char() {
    if (!input->good()) {
        if (input->eof()) throw std::runtime_error(END_OF_INPUT);
        throw std::runtime_error("Unspecified error while parsing");
    }
    const int c = input->rdbuf()->sbumpc();
    // Buffer access leaves the stream state untouched, so eofbit is set by hand; the good() and
    // eof() tests elsewhere depend on it.
    if (c == EOF) input->setstate(std::ios::eofbit);
    return c;
}

int json_reader::next_nonblank() {
    int c;
    do c = next_char();
    while (isBlank(c));
    return c;
}

// Returns EOF on a finished or failed stream where next_char would throw, so callers can raise
// their own error.
int json_reader::peek_nonblank() {
    if (!input->good()) return EOF;
    auto* buffer = input->rdbuf();
    int c = buffer->sgetc();
    while (isBlank(c)) {
        buffer->sbumpc();
        c = buffer->sgetc();
    }
    if (c == EOF) input->setstate(std::ios::eofbit);
    return c;
}

void json_reader::drop_rest_of_line() {
    if (!input->good()) return;
    auto* buffer = input->rdbuf();
    for (int c = buffer->sbumpc(); c != '\n'; c = buffer->sbumpc())
        if (c == EOF) {
            input->setstate(std::ios::eofbit);
            return;
        }
}

void json_reader::expect_char(char c) {
    const int found = next_nonblank();
    if (found == EOF) throw std::runtime_error(END_OF_INPUT);
    // The buffer delivers codes from 0 to 255 while a plain char may be negative, hence the cast.
    // A mismatched character is already consumed when the error is thrown.
    if (found != static_cast<unsigned char>(c)) {
        throw ParseError(std::string("Expected '") + c + "', found '" + static_cast<char>(found) + "'.");
    }
}

std::string json_reader::read_identifier() {
    // The eof test keeps next_nonblank from throwing on a stream already at its end; that case
    // becomes a ParseError instead.
    const int c = input->eof() ? EOF : next_nonblank();
    if (!isIdentifierStart(c)) {
        // At end of input there is no character to name.
        const std::string found = c == EOF ? std::string() : std::string(1, static_cast<char>(c));
        throw ParseError("Invalid identifier character '" + found + "' found.");
    }
    std::string identifier(1, static_cast<char>(c));
    auto* buffer = input->rdbuf();
    // Looking before taking leaves the character after the word in the stream, where
    // read_field_name expects the closing quote.
    int next = buffer->sgetc();
    while (isIdentifierChar(next)) {
        identifier.push_back(static_cast<char>(next));
        buffer->sbumpc();
        next = buffer->sgetc();
    }
    if (next == EOF) {
        input->setstate(std::ios::eofbit);
    } else if (next == '\\') {
        buffer->sbumpc();
        throw ParseError("UnicodeEscapeSequence not yet supported");
    }
    return identifier;
}

// Extraction stops at the first character that does not fit T: for an int32_t, "2.5" gives 2 and
// leaves ".5", at which the next expect_char fails.
template <typename T> void json_reader::extract_number(T& value) {
    if (peek_nonblank() == 'I') {
        if (read_identifier() != "Infinity") throw ParseError("Expected number, got unknown identifier");
        // Integers have no infinity; the word reads as 0 there.
        value = std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity() : T(0);
        return;
    }
    if (!input->good()) {
        // Nothing left to extract from: report it as a malformed number, keeping the end-of-input state.
        throw ParseError("Expected number");
    }
    *input >> value;
    // Overflow ends here too, for example 3000000000 read into an int32_t.
    if (input->fail()) {
        // Make the stream readable again so that the next request is read where the extraction stopped.
        input->clear(input->rdstate() & std::ios::eofbit);
        throw ParseError("Expected number");
    }
}

void json_reader::read_number(double& value) {
    extract_number(value);
}
void json_reader::read_number(int32_t& value) {
    extract_number(value);
}
void json_reader::read_number(uint32_t& value) {
    extract_number(value);
}
void json_reader::read_number(uint64_t& value) {
    extract_number(value);
}

// For `"max":1,"strict":true` the first call finds `first` set, clears it and wants no comma; the
// second takes the comma before the quote. The value is left for the caller to read.
void json_reader::read_field_name(const std::string& name) {
    if (first) {
        first = false;
    } else {
        expect_char(',');
    }
    expect_char('"');
    const std::string found = read_identifier();
    expect_char('"');
    if (found != name) {
        throw ParseError("Field name \"" + name + "\" expected, \"" + found + "\" found.");
    }
    expect_char(':');
}

void json_reader::read_string(std::string& value) {
    if (!input->good()) throw ParseError("Expected string literal");
    auto* buffer = input->rdbuf();
    int c = buffer->sbumpc();
    while (isBlank(c)) c = buffer->sbumpc();
    if (c == EOF) {
        input->setstate(std::ios::eofbit);
        throw ParseError("Expected string literal");
    }
    if (c != '"') {
        // An unquoted word runs to the next white space or the end of input.
        value.assign(1, static_cast<char>(c));
        c = buffer->sgetc();
        while (c != EOF && !isBlank(c)) {
            value.push_back(static_cast<char>(c));
            buffer->sbumpc();
            c = buffer->sgetc();
        }
        if (c == EOF) input->setstate(std::ios::eofbit);
        return;
    }
    // Models arrive as strings of megabytes: collect into a chunk and append in bulk.
    value.clear();
    char chunk[4096];
    std::size_t used = 0;
    bool closed = false;
    try {
        for (;;) {
            c = buffer->sbumpc();
            if (c == '\\') {
                // The character after a backslash is not tested for being a quote, so `\"` yields
                // a quote without closing the string, and `\n` yields the letter n.
                c = buffer->sbumpc();
            } else if (c == '"') {
                closed = true;
                break;
            }
            if (c == EOF) {
                input->setstate(std::ios::eofbit);
                value.append(chunk, used);
                throw ParseError("Expected string literal");
            }
            chunk[used++] = static_cast<char>(c);
            if (used == sizeof chunk) {
                value.append(chunk, used);
                used = 0;
            }
        }
        value.append(chunk, used);
    } catch (const std::bad_alloc&) {
        // A string too long for the memory left: pass over the rest of it, so that the stream stays at
        // the request's next member.
        std::string().swap(value);
        // If the final append failed, the closing quote is already taken and skipping on would
        // swallow the following members. If a full chunk failed, the rest up to that quote is
        // still unread.
        if (!closed) {
            for (c = buffer->sbumpc(); c != '"' && c != EOF; c = buffer->sbumpc())
                if (c == '\\') buffer->sbumpc();
            if (c == EOF) input->setstate(std::ios::eofbit);
        }
        throw;
    }
}

// Accepts the words true and false but not 0 or 1. After a failure the stream is made readable
// again, keeping eofbit.
void json_reader::read_bool(bool& value) {
    if (input->good()) {
        *input >> std::boolalpha >> value;
        if (!input->fail()) return;
        input->clear(input->rdstate() & std::ios::eofbit);
    }
    throw ParseError("Expected 'true' or 'false'");
}

void json_reader::read_field(const std::string& name, std::string& value) {
    read_field_name(name);
    read_string(value);
}

void json_reader::read_field(const std::string& name, double& value) {
    read_field_name(name);
    read_number(value);
}

void json_reader::read_field(const std::string& name, int32_t& value) {
    read_field_name(name);
    read_number(value);
}

void json_reader::read_field(const std::string& name, uint32_t& value) {
    read_field_name(name);
    read_number(value);
}

void json_reader::read_field(const std::string& name, bool& value) {
    read_field_name(name);
    read_bool(value);
}

// Elements are appended, so whatever `values` held stays, and a failure part-way keeps those
// already read. For `[3, 5]` the loop reads 3, sees and takes the comma, reads 5, sees `]` and
// stops. After a trailing comma `read` is still called and meets the bracket.
template <typename T, typename ReadElement>
void json_reader::read_list(std::vector<T>& values, ReadElement read) {
    expect_char('[');
    if (peek_nonblank() != ']') {
        for (;;) {
            T element{};
            read(element);
            values.push_back(std::move(element));
            if (peek_nonblank() != ',') break;
            input->rdbuf()->sbumpc();
        }
    }
    expect_char(']');
}

void json_reader::read_field(const std::string& name, std::vector<double>& values) {
    read_field_name(name);
    read_list(values, [this](double& v) { read_number(v); });
}

void json_reader::read_field(const std::string& name, std::vector<int32_t>& values) {
    read_field_name(name);
    read_list(values, [this](int32_t& v) { read_number(v); });
}

void json_reader::read_field(const std::string& name, std::vector<uint64_t>& values) {
    read_field_name(name);
    read_list(values, [this](uint64_t& v) { read_number(v); });
}

// No stack of flags is needed: the nested objects read here have at least one member, so `first`
// is false again when they close and the enclosing object goes on with a comma.
void json_reader::begin_object() {
    expect_char('{');
    first = true;
}

void json_reader::read_clock_limit(protocol::ClockLimit& value) {
    begin_object();
    read_field("max", value.max);
    read_field("strict", value.strict);
    expect_char('}');
}

void json_reader::read_field(const std::string& name, protocol::ClockLimit& value) {
    read_field_name(name);
    read_clock_limit(value);
}

void json_reader::read_field(const std::string& name, std::vector<protocol::ZoneConstraint>& values) {
    read_field_name(name);
    read_list(values, [this](protocol::ZoneConstraint& constraint) {
        begin_object();
        read_field("i", constraint.i);
        read_field("j", constraint.j);
        read_field("b", constraint.b);
        expect_char('}');
    });
}

void json_reader::read_field(const std::string& name, std::vector<protocol::EdgeReference>& values) {
    read_field_name(name);
    read_list(values, [this](protocol::EdgeReference& edge) {
        begin_object();
        read_field("procnum", edge.procnum);
        read_field("eid", edge.eid);
        read_field("sel_vals", edge.sel_vals);
        expect_char('}');
    });
}

void json_reader::read_field(const std::string& name, std::vector<protocol::TransitionReference>& values) {
    read_field_name(name);
    read_list(values, [this](protocol::TransitionReference& transition) {
        begin_object();
        read_field("parts", transition.parts);
        // A logic_error is not caught by handlers for ParseError or runtime_error. It leaves
        // before the closing brace is taken, so the stream stands inside the request.
        if (transition.parts.empty()) throw std::logic_error("Invalid edge received");
        expect_char('}');
    });
}

// Requires "args" to be the last member. Errors other than bad_alloc pass through with the brace
// unread.
void read_args_string(message_reader& reader, std::string& text) {
    std::visit(
        [&text](json_reader& r) {
            try {
                r.read_field("args", text);
            } catch (const std::bad_alloc&) {
                // The request ends with its arguments: leave the stream at the next request.
                r.expect_char('}');
                throw;
            }
            r.expect_char('}');
        },
        reader);
}
