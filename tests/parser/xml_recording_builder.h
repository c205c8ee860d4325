/*
 * Turns the calls made while an XML model is read into short strings, so that tests can compare a
 * whole reading as text. readXml sets the refusal prefix, runs the parser on the builder inside an
 * XmlOutcome and keeps the message of an exception that ended the run. Most overrides format their
 * arguments and hand them to record, which appends to the inherited calls list and may throw to
 * refuse; option and query calls go to a list of their own. Afterwards XmlOutcome::calls skips the
 * leading calls of the built-in declarations, and placedErrors turns error offsets into lines and
 * columns through the recorded line starts.
 */
#ifndef KAVREL_TESTS_PARSER_XML_RECORDING_BUILDER_H
#define KAVREL_TESTS_PARSER_XML_RECORDING_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "model/position.h"
#include "parser/xmlreader.h"
#include "tests/parser/recording_builder.h"

namespace kavrel::test {

// Also records the template, location and edge operations that the XML reader calls, and the system
// operations its texts lead to. A call whose text starts with refuse is recorded and then refused with
// a type error, as a document builder refuses a bad construct.
class XmlRecordingBuilder : public RecordingBuilder {
public:
    // Compared with the formatted call, not the method name: "edge(" refuses edge beginnings
    // alone, while "edge" also refuses "edgeEnd(...)". Empty refuses nothing.
    std::string refuse;

    // Errors as "message @ path line:column", placed through the line records like a document does.
    std::vector<std::string> placedErrors() const {
        // Rebuilt from the line records on each call, so it reflects what was recorded up to now.
        ZOLT::position_index_t index;
        for (const line_t& l : lines) index.add(l.position, l.offset, l.line, l.path);
        std::vector<std::string> result;
        for (const error_t& e : errors) {
            // Without line records there is nothing to look the offset up in, so the message
            // stands alone.
            if (index.empty()) {
                result.push_back(e.message);
                continue;
            }
            const ZOLT::line_info_t& line = index.find(e.start);
            // The column counts from the start of the line record, beginning at 0: an error at
            // offset 57 in a record that starts at 50 gives column 7.
            result.push_back(e.message + " @ " + line.path + " " + std::to_string(line.line) + ":" +
                             std::to_string(e.start - line.position));
        }
        return result;
    }
    std::vector<std::string> errorMessages() const {
        std::vector<std::string> result;
        for (const error_t& e : errors) result.push_back(e.message);
        return result;
    }
    // Drops a path only when it repeats the one just before, so records from a, a, b, a give a, b,
    // a and a return to an earlier path stays visible.
    std::vector<std::string> paths() const {
        std::vector<std::string> result;
        for (const line_t& l : lines)
            if (result.empty() || result.back() != l.path) result.push_back(l.path);
        return result;
    }

    void lscProcBegin(const char* name, bool timed, const std::string& type,
                      const std::string& mode) override {
        // A timed template is recorded by name alone; type and mode show up only for a chart.
        record(timed ? std::string("proc(") + name + ")"
                     : std::string("chart(") + name + "," + type + "," + mode + ")");
    }
    void procEnd() override { record("procEnd"); }
    void procState(const char* name, bool invariant, bool rate) override {
        // Flags appear only when set: a location A with both gives "state(A,inv,rate)", one with
        // neither "state(A)".
        record(std::string("state(") + name + (invariant ? ",inv" : "") + (rate ? ",rate" : "") + ")");
    }
    void procStateCommit(const char* name) override { record(std::string("committed(") + name + ")"); }
    void procStateUrgent(const char* name) override { record(std::string("urgent(") + name + ")"); }
    void procStateInit(const char* name) override { record(std::string("init(") + name + ")"); }
    void procBranchpoint(const char* name) override { record(std::string("branchpoint(") + name + ")"); }
    void procEdgeBegin(const char* source, const char* target, bool controllable,
                       const char* action) override {
        record(std::string("edge(") + source + "," + target + (controllable ? ",true," : ",false,") + action +
               ")");
    }
    void procEdgeEnd(const char* source, const char* target) override {
        record(std::string("edgeEnd(") + source + "," + target + ")");
    }
    void procSelect(const char* name) override { record(std::string("select(") + name + ")"); }
    void procSync(int32_t direction) override { record("sync(" + std::to_string(direction) + ")"); }
    void instantiationBegin(const char* name, uint32_t n, const char* templ) override {
        record(std::string("instBegin(") + name + "," + std::to_string(n) + "," + templ + ")");
    }
    void instantiationEnd(const char* name, uint32_t n, const char* templ, uint32_t args) override {
        record(std::string("instEnd(") + name + "," + std::to_string(n) + "," + templ + "," +
               std::to_string(args) + ")");
    }
    void process(const char* name) override { record(std::string("process(") + name + ")"); }
    void processListEnd() override { record("processListEnd"); }
    void incProcPriority() override { record("incProcPriority"); }
    void procPriority(const std::string& name) override { record("procPriority(" + name + ")"); }
    void beginChanPriority() override { record("beginChanPriority"); }
    void addChanPriority(char separator) override {
        record(std::string("addChanPriority(") + separator + ")");
    }
    void defaultChanPriority() override { record("defaultChanPriority"); }

    // Scenario charts.
    void procInstanceLine() override { record("instanceLine"); }
    void instanceName(const char* name, bool arguments) override {
        record(std::string("instanceName(") + name + (arguments ? ",args" : "") + ")");
    }
    void instanceNameBegin(const char* name) override {
        record(std::string("instanceNameBegin(") + name + ")");
    }
    // The override has to keep the spelling of the base method, but the recorded text, which
    // refuse is matched against, is "instanceNameEnd(".
    void instancNameEnd(const char* name, uint32_t n) override {
        record(std::string("instanceNameEnd(") + name + "," + std::to_string(n) + ")");
    }
    void procMessage(const char* from, const char* to, int32_t location, bool prechart) override {
        record(std::string("message(") + from + "," + to + "," + std::to_string(location) +
               (prechart ? ",pre" : "") + ")");
    }
    // Recorded under another word than the overload above, so that a message's label cannot be
    // mistaken for the message itself.
    void procMessage(int32_t direction) override {
        record("messageLabel(" + std::to_string(direction) + ")");
    }
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool prechart,
                       bool hot) override {
        std::string text = "condition(";
        // The comma follows each anchor, so the location can be added without a special case:
        // anchors A and B at 5, hot, give "condition(A,B,5,hot)", and no anchors give
        // "condition(5,hot)".
        for (const std::string& anchor : anchors) text += anchor + ",";
        record(text + std::to_string(location) + (prechart ? ",pre" : "") + (hot ? ",hot" : "") + ")");
    }
    // Overriding one overload hides the others of that name for calls made on this class;
    // forwarding keeps this one reachable with the base's recording.
    void procCondition() override { RecordingBuilder::procCondition(); }
    void procLscUpdate(const char* anchor, int32_t location, bool prechart) override {
        record(std::string("update(") + anchor + "," + std::to_string(location) + (prechart ? ",pre" : "") +
               ")");
    }
    // Forwarded for the same reason as procCondition() above.
    void procLscUpdate() override { RecordingBuilder::procLscUpdate(); }
    void hasPrechart(bool value) override { record(value ? "prechart" : "noPrechart"); }

    // Model options and stored queries, kept apart from the other calls; absent texts show as "null".
    std::vector<std::string> queryCalls;
    // This and the query calls below push directly instead of going through record, so refuse has
    // no effect on them.
    void modelOption(const char* key, const char* value) override {
        queryCalls.push_back("modelOption(" + text(key) + "," + text(value) + ")");
    }
    void queryBegin() override { queryCalls.push_back("queryBegin"); }
    void queryFormula(const char* formula, const char* path) override {
        queryCalls.push_back("formula(" + text(formula) + "," + text(path) + ")");
    }
    void queryComment(const char* comment) override {
        queryCalls.push_back("comment(" + text(comment) + ")");
    }
    void queryOption(const char* key, const char* value) override {
        queryCalls.push_back("option(" + text(key) + "," + text(value) + ")");
    }
    void expectationBegin() override { queryCalls.push_back("expectBegin"); }
    void expectationValue(const char* outcome, const char* type, const char* value) override {
        queryCalls.push_back("expect(" + text(outcome) + "," + text(type) + "," + text(value) + ")");
    }
    void expectResource(const char* name, const char* value, const char* unit) override {
        queryCalls.push_back("resource(" + text(name) + "," + text(value) + "," + text(unit) + ")");
    }
    void expectationEnd() override { queryCalls.push_back("expectEnd"); }
    void queryEnd() override { queryCalls.push_back("queryEnd"); }

private:
    // The quotes keep an absent text apart from an empty one, shown as '', and from the word null,
    // shown as 'null'.
    static std::string text(const char* t) { return t == nullptr ? "null" : "'" + std::string(t) + "'"; }
    void record(const std::string& call) {
        // Stored before the refusal is thrown, so a refused call still appears in calls.
        calls.push_back(call);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (!refuse.empty() && call.rfind(refuse, 0) == 0) throw ZOLT::TypeException("refused");
    }
};

// What one reading left: the builder's records and the message of an exception that ended it.
struct XmlOutcome {
    XmlRecordingBuilder builder;
    // Keeps 0 when an exception ends the reading, because the assignment is then not reached;
    // failure tells the two apart.
    int result = 0;
    std::string failure;

    // The calls after those of the built-in declarations, joined by blanks.
    std::string calls() const {
        // Relies on the built-in declarations being the first calls of a reading. If fewer calls
        // than that were recorded, the loop does not run and the result is empty.
        std::string s;
        for (size_t i = builtinCalls(); i < builder.calls.size(); ++i)
            s += (s.empty() ? "" : " ") + builder.calls[i];
        return s;
    }

    // Parses the built-in declarations by themselves into a plain RecordingBuilder and counts its
    // calls. The static is initialised on first use, so later calls reuse the number. The syntax
    // flag is true as in readXml, so that both parse the same way.
    static size_t builtinCalls() {
        static const size_t count = [] {
            RecordingBuilder b;
            parseText(builtinDeclarations(), &b, true, PART_DECLARATIONS, "");
            return b.calls.size();
        }();
        return count;
    }
};

// Reads an XML text from memory in the new syntax; the builder refuses calls that start with refuse.
inline void readXml(XmlOutcome& out, const std::string& xml, const std::string& refuse = "") {
    // Has to be set before parsing starts. Nothing here clears earlier records, so use a new
    // XmlOutcome for each reading.
    out.builder.refuse = refuse;
    try {
        out.result = parseXmlModelBuffer(xml.c_str(), &out.builder, true);
    } catch (const std::exception& e) {
        out.failure = e.what();
    }
}

} // namespace kavrel::test

#endif
