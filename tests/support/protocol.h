#pragma once
// Request and answer texts of the engine's protocol, for the tests that drive a session.
#include <string>

namespace kavrel::test {

// What a session answers when its input ends without a quit command.
inline const std::string END =
    "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

// A request whose argument is the JSON string holding args, followed by `end`.
inline std::string request(const std::string& command, const std::string& args, const char* end = "") {
    std::string quoted;
    for (char c : args) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "{\"cmd\":\"" + command + "\",\"args\":\"" + quoted + "\"}" + end;
}

} // namespace kavrel::test
