// The learned-strategy document: one JSON object with the actions by number (WAIT last), the names of the
// state and point features, the location names of every static process, and the learner's regressors.
// Names and edge texts are escaped, so a model whose labels hold quotes or control characters still gives a
// document that JSON readers accept.
#include <ostream>
#include <sstream>

#include "common/json_text.h"
#include "learning/abstract_learning_strategy.h"
#include "runtime/system.h"

namespace {

void writeNames(std::ostream& out, const std::vector<std::string>& names) {
    const char* separator = "";
    for (const std::string& name : names) {
        out << separator << "\n\t\t";
        write_strict_json_string(out, name);
        separator = ",";
    }
}

} // namespace

ActionNumbering writeActions(std::ostream& out, const System& system) {
    ActionNumbering numbering;
    uint64_t next = 0;
    std::ostringstream text;
    for (const ProcessPtr& process : system.processes)
        for (const EdgePtr& edge : process->edges) {
            if (!isActionEdge(*edge)) continue;
            numbering[edge.get()] = next;
            text.str(std::string());
            edge->print(text, 0);
            out << "\n\t\t\"" << next << "\":";
            write_strict_json_string(out, text.str());
            out << ',';
            ++next;
        }
    numbering[nullptr] = next;
    out << "\n\t\t\"" << next << "\":\"WAIT\"";
    return numbering;
}

void AbstractLearningStrategy::print(std::ostream& out) {
    out << "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    const ActionNumbering numbering = writeActions(out, *system);
    out << "\n\t},\"statevars\":[";
    writeNames(out, stateFeatureNames);
    out << "\n\t],\"pointvars\":[";
    writeNames(out, pointFeatureNames);
    out << "\n\t],\"locationnames\":{";
    const char* processSeparator = "";
    for (const ProcessPtr& process : system->processes) {
        out << processSeparator << "\n\t\t";
        write_strict_json_string(out, process->name + ".location");
        out << ":{";
        const char* separator = "";
        for (size_t i = 0; i < process->locations.size(); ++i) {
            const Location* location = process->locations[i];
            if (location == nullptr) continue;
            out << separator << "\n\t\t\t\"" << i << "\":";
            write_strict_json_string(out, location->name);
            separator = ",";
        }
        out << "\n\t\t}";
        processSeparator = ",";
    }
    out << "\n\t},\"regressors\":{";
    printRegressors(out, numbering);
    out << "\n\t}\n}";
}
