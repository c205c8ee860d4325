#pragma once
// What the tests that drive a whole engine session share: fixture texts, requests with object arguments,
// and the split of the engine's output into replies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/protocol.h"

namespace kavrel::test {

// The text of a fixture file below tests/fixtures.
inline std::string fixture(const std::string& path) {
    std::ifstream file(std::string(KAVREL_FIXTURES_DIR) + "/" + path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A request line; arguments that begin with '{' are sent as the object they are, others as a string. Query
// texts always go as strings: a partially observable query begins with '{'.
inline std::string requestLine(const std::string& command, const std::string& args) {
    if (command != "modelCheck" && !args.empty() && args.front() == '{')
        return "{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
    return request(command, args, "\n");
}

// The replies after the "json" line. A reply ends where its outermost brace closes: strings may hold raw
// line ends.
inline std::vector<std::string> replies(const std::string& out) {
    std::vector<std::string> found;
    EXPECT_EQ(out.rfind("json\n", 0), 0u) << out;
    int depth = 0;
    bool inString = false;
    std::string current;
    for (size_t k = out.find('\n') + 1; k < out.size(); ++k) {
        const char c = out[k];
        if (depth == 0 && c == '\n') continue;
        current += c;
        if (inString) {
            if (c == '\\')
                current += out[++k];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            found.push_back(current);
            current.clear();
        }
    }
    return found;
}

// One engine session: the model loaded from its XML text, the requests, then getVersion and quit. Expects a
// clean exit and one reply per request, the last showing that the engine went on serving; gives the replies
// (the model's first, the version's last).
inline std::vector<std::string> textSession(const std::string& xml,
                                            const std::vector<std::pair<std::string, std::string>>& requests) {
    std::string input = requestLine("newXMLSystem3", xml);
    for (const auto& [command, args] : requests) input += requestLine(command, args);
    input += requestLine("getVersion", "") + requestLine("quit", "");
    const auto result = runProcess(enginePath(), {}, input);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    std::vector<std::string> r = replies(result.out);
    EXPECT_EQ(r.size(), requests.size() + 2) << result.out;
    if (!r.empty()) {
        EXPECT_EQ(r.back().rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u) << "the engine goes on";
    }
    return r;
}

// textSession over the model of a fixture file.
inline std::vector<std::string> modelSession(const std::string& model,
                                             const std::vector<std::pair<std::string, std::string>>& requests) {
    return textSession(fixture(model), requests);
}

} // namespace kavrel::test
