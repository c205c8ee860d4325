#pragma once
// Learned-strategy documents written by hand for the tests: the envelope around a regressors text, and the
// members of the regressors object in the form the writers give them.

#include <string>
#include <vector>

namespace ltest {

// A JSON string of the text, which is given as JSON string content (escapes written out).
inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

inline std::string names(const std::vector<std::string>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += (i == 0 ? "\n\t\t" : ",\n\t\t") + quoted(list[i]);
    return out;
}

// The document around the regressors text; `actions` are the action texts in number order, "WAIT" included.
inline std::string strategyDocument(const std::vector<std::string>& actions,
                                    const std::vector<std::string>& state,
                                    const std::vector<std::string>& point, const std::string& regressors) {
    std::string out =
        "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    for (size_t i = 0; i < actions.size(); ++i)
        out += (i == 0 ? "\n\t\t\"" : ",\n\t\t\"") + std::to_string(i) + "\":" + quoted(actions[i]);
    out += "\n\t},\"statevars\":[" + names(state) + "\n\t],\"pointvars\":[" + names(point) +
           "\n\t],\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\"\n\t\t}\n\t},\"regressors\":{" +
           regressors + "\n\t}\n}";
    return out;
}

// One member of the regressors object: the situation, the regressor's type, representation and minimize
// flag, and its body.
inline std::string regressor(const std::string& situation, const std::string& type,
                             const std::string& representation, int minimize, const std::string& body,
                             bool first = false) {
    return std::string(first ? "" : ",") + "\n\t\t\"" + situation + "\":\n\t\t\t{\"type\":\"" + type +
           "\",\"representation\":\"" + representation + "\",\"minimize\":" + std::to_string(minimize) +
           ",\"regressor\":\n\t\t\t\t" + body + "\n\t\t\t}";
}

} // namespace ltest
