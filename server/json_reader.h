#pragma once
// Streaming reader of client requests. It builds no value tree: the caller knows the exact member order of
// every request and reads member by member, by name and destination type. Strings are read without
// escape decoding: a backslash makes the next character literal, which is how the writer quotes them.
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace protocol {

// {"max": number, "strict": bool}: how far time may pass from a concrete state.
struct ClockLimit {
    double max = 0;
    bool strict = false;
};

// {"i": unsigned, "j": unsigned, "b": signed}: x_i - x_j bounded by the encoded b.
struct ZoneConstraint {
    uint32_t i = 0;
    uint32_t j = 0;
    int32_t b = 0;
};

// {"procnum": signed, "eid": unsigned, "sel_vals": [signed...]}: one edge of a transition.
struct EdgeReference {
    int32_t procnum = 0;
    uint32_t eid = 0;
    std::vector<int32_t> sel_vals;
};

// {"parts": [edge references]}: one element of a transition list.
struct TransitionReference {
    std::vector<EdgeReference> parts;
};

} // namespace protocol

class json_reader {
public:
    // A request that deviates from the expected form; carries only its text.
    class ParseError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit json_reader(std::istream& input) : input(&input) {}

    // Set when the next member is the first of the current object (no comma before it).
    bool first = true;

    std::istream& stream() { return *input; }

    void expect_char(char c);
    std::string read_identifier();
    void read_number(double& value);
    void read_number(int32_t& value);
    void read_number(uint32_t& value);
    void read_number(uint64_t& value);
    void read_field_name(const std::string& name);

    void read_field(const std::string& name, std::string& value);
    void read_field(const std::string& name, double& value);
    void read_field(const std::string& name, int32_t& value);
    void read_field(const std::string& name, uint32_t& value);
    void read_field(const std::string& name, bool& value);
    void read_field(const std::string& name, std::vector<double>& values);
    void read_field(const std::string& name, std::vector<int32_t>& values);
    void read_field(const std::string& name, std::vector<uint64_t>& values);
    void read_field(const std::string& name, protocol::ClockLimit& value);
    void read_field(const std::string& name, std::vector<protocol::ZoneConstraint>& values);
    void read_field(const std::string& name, std::vector<protocol::EdgeReference>& values);
    void read_field(const std::string& name, std::vector<protocol::TransitionReference>& values);

    // Reads and drops the rest of the current line: a request refused part-way through (a state whose
    // value counts do not fit the model) leaves nothing behind to be read as the next request.
    void drop_rest_of_line();

private:
    int next_char();     // the next character, or EOF (the stream then carries eofbit)
    int next_nonblank(); // the same after white space
    int peek_nonblank(); // skips white space and looks at the next character without taking it
    void read_string(std::string& value);
    void read_bool(bool& value);
    template <typename T> void extract_number(T& value);
    template <typename T, typename ReadElement> void read_list(std::vector<T>& values, ReadElement read);
    void begin_object();
    void read_clock_limit(protocol::ClockLimit& value);

    std::istream* input;
};

// The reader that command handlers receive.
using message_reader = std::variant<json_reader>;

// read_field("args", text) for a string, then the request's closing brace.
void read_args_string(message_reader& reader, std::string& text);
