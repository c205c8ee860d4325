/*
 * Checks how the contents of template elements are read: names, locations, branch points, init,
 * transitions and the paths of their texts. Most cases are table rows with a template body, which
 * is wrapped into a complete model, read by a recording builder and compared by its calls and
 * error messages. The reader expects elements in a fixed order and does not go back, so many rows
 * show how far one misplaced or faulty element reaches. A row can also name a call that the
 * builder refuses, to show what is abandoned after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parser/xml_recording_builder.h"

using kavrel::test::readXml;
using kavrel::test::XmlOutcome;

namespace {

// A model holding the given template bodies, each under the name P, and a system line.
std::string model(const std::vector<std::string>& bodies) {
    // Bodies are pasted in as they are, so they must be well-formed XML with characters such as <
    // written as entities. The system line names P to match the templates.
    std::string xml = "<nta>";
    for (const std::string& body : bodies) xml += "<template><name>P</name>" + body + "</template>";
    return xml + "<system>system P;</system></nta>";
}

struct element_case_t {
    const char* what;
    std::string body;  // one template body
    std::string calls; // after the built-in declarations
    std::vector<std::string> errors;
    // The start of the calls the builder is to refuse: "state(_a)" hits a single location, "edge("
    // each edge of the body.
    std::string refuse = "";
};

void check(const element_case_t& c) {
    SCOPED_TRACE(c.what);
    XmlOutcome out;
    readXml(out, model({c.body}), c.refuse);
    // A row may expect errors but not an exception, so models that end the reading need a test of
    // their own.
    EXPECT_EQ(out.failure, "");
    EXPECT_EQ(out.calls(), c.calls);
    // Only the messages are compared here; tests that care about the place use placedErrors
    // instead.
    EXPECT_EQ(out.builder.errorMessages(), c.errors);
}

// The searches stop at the next listed element, wherever it is: an element out of order ends every loop
// of the template and stops the later steps of the document too.
const std::vector<std::string> strayElement = {"$Missing_initial_location", "$Missing_system_tag"};

} // namespace

TEST(XmlTemplates, Names) {
    struct name_case_t {
        const char* text;
        const char* name;
        const char* error;
    };
    // Surrounding blanks are trimmed before the check, but a blank inside is an error. A rejected
    // name reaches the builder as an empty string, and the template is still read to its end.
    const std::vector<name_case_t> cases = {
        {"  P1  ", "P1", nullptr},
        {"a#b$", "a#b$", nullptr},
        {"_x9", "_x9", nullptr},
        {"spawn", "spawn", nullptr}, // reserved only in the new syntax: names are checked alike in both
        {"1P", "", "Identifier expected"},
        {"#a", "", "Identifier expected"},
        {"P 1", "", "Invalid identifier"},
        {"P-1", "", "Invalid identifier"},
        {"int", "", "$Keywords_are_not_allowed_here"},
        {"deadlock", "", "$Keywords_are_not_allowed_here"},
    };
    for (const name_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        XmlOutcome out;
        // The document is put together here because model() fixes the template's name.
        readXml(out,
                std::string("<nta><template><name>") + c.text +
                    "</name><location id='a'/><init ref='a'/></template><system>system P;</system></nta>");
        EXPECT_EQ(out.failure, "");
        // The system line still asks for P when the template has another name or none. The
        // recording builder does not look names up, so process(P) is recorded regardless.
        EXPECT_EQ(out.calls(), std::string("proc(") + c.name +
                                   ") state(_a) init(_a) procEnd process(P) processListEnd done");
        std::vector<std::string> errors;
        // The place is the start of the name's text wherever the fault lies: for "P 1" the
        // offending character is the third, yet the error stands at 1:0.
        if (c.error) errors.push_back(std::string(c.error) + " @ /nta/template[1]/name 1:0");
        EXPECT_EQ(out.builder.placedErrors(), errors);
    }
}

TEST(XmlTemplates, Locations) {
    // An unnamed location is called by an underscore and its id, and so is one with a bad name.
    // References go through the id to the latest location that carries it: with id0 used for A and
    // then B, init arrives as init(B). The urgent element is looked for before the committed one,
    // though the calls come the other way round, so an urgent element behind a committed one is
    // left standing and blocks the later searches. The invariant is parsed before its state call,
    // which can then carry the flag.
    const std::vector<element_case_t> cases = {
        {"named, unnamed and empty-named locations",
         "<location id='id0'><name> A </name></location><location id='id3'/>"
         "<location id='id4'><name/></location><init ref='id3'/>",
         "proc(P) state(A) state(_id3) state(_id4) init(_id3) procEnd process(P) processListEnd done",
         {}},
        {"a repeated id names the later location",
         "<location id='id0'><name>A</name></location><location id='id0'><name>B</name></location>"
         "<init ref='id0'/>",
         "proc(P) state(A) warning:$Non-unique_id_attribute_value: id0 state(B) init(B) procEnd process(P) "
         "processListEnd done",
         {}},
        {"a location without a usable id is reported once and the next one is read",
         "<location><name>A</name><committed/></location><location id=' '/><location id='b'/>"
         "<init ref='b'/>",
         "proc(P) state(_b) init(_b) procEnd process(P) processListEnd done",
         {"Every location must have a unique id attribute value",
          "Every location must have a unique id attribute value"}},
        {"a bad name leaves the id's name",
         "<location id='a'><name>A B</name></location><init ref='a'/>",
         "proc(P) state(_a) init(_a) procEnd process(P) processListEnd done",
         {"Invalid identifier"}},
        {"committed before urgent, whatever the element order",
         "<location id='a'><urgent/><committed/></location><init ref='a'/>",
         "proc(P) state(_a) committed(_a) urgent(_a) init(_a) procEnd process(P) processListEnd done",
         {}},
        {"urgent after committed is not read and stops what follows",
         "<location id='a'><committed/><urgent/></location><init ref='a'/>",
         "proc(P) state(_a) committed(_a) procEnd done", strayElement},
        {"an invariant label sets its flag; other kinds are passed over",
         "<location id='a'><label kind='comments'>x</label><label kind='invariant'>x &lt;= 5</label>"
         "<label kind='invariant'/></location><init ref='a'/>",
         "proc(P) id(x) nat(5) LE state(_a,inv) init(_a) procEnd process(P) processListEnd done",
         {}},
        {"a label without kind abandons the location",
         "<location id='a'><label>x</label></location><location id='b'/><init ref='b'/>",
         "proc(P) procEnd done",
         {"A label must have a \"kind\" attribute", "$Missing_initial_location", "$Missing_system_tag"}},
        {"a refused location is abandoned and the next one is read",
         "<location id='a'><committed/></location><location id='b'/><init ref='b'/>",
         "proc(P) state(_a) state(_b) init(_b) procEnd process(P) processListEnd done",
         {"refused"},
         "state(_a)"},
    };
    // The outcome is created inside check, so no row sees calls or errors of another.
    for (const element_case_t& c : cases) check(c);
}

TEST(XmlTemplates, BranchpointsAndInit) {
    // An empty id counts as a missing one. An init without ref is treated like a missing init: an
    // error is recorded and the template still closes. A refused init call is recorded before the
    // refusal takes effect, and procEnd follows as usual.
    const std::vector<element_case_t> cases = {
        {"branch points are named by their ids and can be referenced",
         "<location id='a'/><branchpoint id='id7'/><branchpoint id='id8'></branchpoint><init ref='a'/>"
         "<transition><source ref='a'/><target ref='id7'/></transition>",
         "proc(P) state(_a) branchpoint(_id7) branchpoint(_id8) init(_a) edge(_a,_id7,true,SKIP) "
         "edgeEnd(_a,_id7) procEnd process(P) processListEnd done",
         {}},
        {"a branch point without id is reported and passed",
         "<location id='a'/><branchpoint/><branchpoint id=''/><branchpoint id='b'/><init ref='a'/>",
         "proc(P) state(_a) branchpoint(_b) init(_a) procEnd process(P) processListEnd done",
         {"Branchpoint must have a unique \"id\" attribute",
          "Branchpoint must have a unique \"id\" attribute"}},
        {"no init element",
         "<location id='a'/>",
         "proc(P) state(_a) procEnd process(P) processListEnd done",
         {"$Missing_initial_location"}},
        {"init without ref",
         "<location id='a'/><init/>",
         "proc(P) state(_a) procEnd process(P) processListEnd done",
         {"$Missing_initial_location"}},
        {"a refused init goes on",
         "<location id='a'/><init ref='a'/>",
         "proc(P) state(_a) init(_a) procEnd process(P) processListEnd done",
         {"refused"},
         "init("},
    };
    for (const element_case_t& c : cases) check(c);

    XmlOutcome missing;
    readXml(missing, model({"<location id='a'/><init/>"}));
    // check compares messages only, so the place is tested here: the error belongs to the
    // template, not to the init element that lacks its ref.
    EXPECT_EQ(missing.builder.placedErrors(),
              std::vector<std::string>{"$Missing_initial_location @ /nta/template[1] 1:0"});
}

TEST(XmlTemplates, Transitions) {
    // The valid start shared by all the rows, so that each differs only in its transitions; the
    // string below holds the calls it produces.
    const std::string locations = "<location id='a'/><location id='b'/><init ref='a'/>";
    const std::string calls = "proc(P) state(_a) state(_b) init(_a) ";
    // What a fault costs depends on where the search comes to rest. With the target missing, the
    // search runs on into the next transition, which is then read normally. With the source
    // missing, it halts at the target, a listed element, and neither further transitions nor the
    // system line are found. The attribute row shows that an absent controllable or 'true' gives
    // true while 'True' gives false, and that an empty action is kept as an empty name.
    const std::vector<element_case_t> cases = {
        {"attributes: controllable unless exactly false, action SKIP by default",
         locations +
             "<transition><source ref='a'/><target ref='b'/></transition>"
             "<transition controllable='false' action='a1'><source ref='b'/><target ref='a'/></transition>"
             "<transition controllable='True'><source ref='a'/><target ref='a'/></transition>"
             "<transition controllable='true' action=''><source ref='b'/><target ref='b'/></transition>",
         calls + "edge(_a,_b,true,SKIP) edgeEnd(_a,_b) edge(_b,_a,false,a1) edgeEnd(_b,_a) "
                 "edge(_a,_a,false,SKIP) edgeEnd(_a,_a) edge(_b,_b,true,) edgeEnd(_b,_b) procEnd process(P) "
                 "processListEnd done",
         {}},
        {"labels are parsed between the edge's brackets; nails and other kinds are passed over",
         locations + "<transition><source ref='a'/><target ref='b'/><label kind='guard'>x &gt; 1</label>"
                     "<label kind='comments'>y</label><label kind='probability'>2</label>"
                     "<label kind='assignment'>x = 0</label><nail x='1'/><nail><b/></nail></transition>",
         calls + "edge(_a,_b,true,SKIP) id(x) nat(1) GT procGuard nat(2) procProb id(x) nat(0) "
                 "assign(ASSIGN) procUpdate edgeEnd(_a,_b) procEnd process(P) processListEnd done",
         {}},
        {"an empty transition is passed over",
         locations + "<transition/><transition><source ref='a'/><target ref='b'/></transition>",
         calls + "edge(_a,_b,true,SKIP) edgeEnd(_a,_b) procEnd process(P) processListEnd done",
         {}},
        {"a missing target is looked for in the next transition, which is then read",
         locations + "<transition><source ref='a'/></transition>"
                     "<transition><source ref='b'/><target ref='a'/></transition>",
         calls + "edge(_b,_a,true,SKIP) edgeEnd(_b,_a) procEnd process(P) processListEnd done",
         {"Missing target element"}},
        {"a missing source stops at the target",
         locations + "<transition><target ref='a'/></transition>",
         calls + "procEnd done",
         {"Missing source element", "$Missing_system_tag"}},
        {"a nail before a label ends the labels, and the label stops what follows",
         locations + "<transition><source ref='a'/><target ref='b'/><nail/><label kind='guard'>x</label>"
                     "</transition><transition><source ref='b'/><target ref='a'/></transition>",
         calls + "edge(_a,_b,true,SKIP) edgeEnd(_a,_b) procEnd done",
         {"$Missing_system_tag"}},
        {"a label without kind abandons the edge",
         locations + "<transition><source ref='a'/><target ref='b'/><label>x</label></transition>",
         calls + "edge(_a,_b,true,SKIP) procEnd done",
         {"A label must have a \"kind\" attribute", "$Missing_system_tag"}},
        {"a refused edge parses none of its labels",
         locations + "<transition><source ref='a'/><target ref='b'/></transition>"
                     "<transition><source ref='b'/><target ref='a'/></transition>",
         calls + "edge(_a,_b,true,SKIP) edge(_b,_a,true,SKIP) procEnd process(P) processListEnd done",
         {"refused", "refused"},
         "edge("},
    };
    for (const element_case_t& c : cases) check(c);
}

TEST(XmlTemplates, ReferencesResolveOnlyToEarlierIds) {
    XmlOutcome earlier;
    // Ids are shared by the whole document, so the second template can refer to location 'a' of
    // the first and gets its name, A. Whether such an edge is allowed is left to the builder, and
    // the recording one accepts it.
    readXml(earlier, model({"<location id='a'><name>A</name></location><init ref='a'/>",
                            "<location id='b'/><init ref='b'/><transition><source ref='b'/><target ref='a'/>"
                            "</transition>"}));
    EXPECT_EQ(earlier.failure, "");
    EXPECT_EQ(earlier.calls(),
              "proc(P) state(A) init(A) procEnd proc(P) state(_b) init(_b) edge(_b,A,true,SKIP) "
              "edgeEnd(_b,A) procEnd process(P) processListEnd done");

    // An init ahead of its location, an id that no location has, and a source without ref.
    const std::vector<std::string> bodies = {
        "<init ref='a'/><location id='a'/>",
        "<location id='a'/><init ref='a'/><transition><source ref='a'/><target ref='z'/></transition>",
        "<location id='a'/><init ref='a'/><transition><source/><target ref='a'/></transition>",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        XmlOutcome later;
        readXml(later, model({body}));
        // An unresolved reference ends the reading with an exception instead of a recorded error,
        // so these bodies cannot be rows for check.
        EXPECT_EQ(later.failure, "Missing reference");
    }
}

TEST(XmlTemplates, RefusedTemplateIsAbandoned) {
    XmlOutcome out;
    readXml(out, model({"<location id='a'/><init ref='a'/>"}), "proc(");
    EXPECT_EQ(out.failure, "");
    // The reader stays at the first location, which then stops every later search.
    EXPECT_EQ(out.calls(), "proc(P) done");
    // Neither procEnd nor a missing initial location is recorded, since the rest of the template
    // is not processed. The second error comes from the document level, where the search for the
    // system element halts at the location.
    EXPECT_EQ(out.builder.errorMessages(), (std::vector<std::string>{"refused", "$Missing_system_tag"}));
}

TEST(XmlTemplates, TextsCarryThePathOfTheirElement) {
    XmlOutcome out;
    // The body keeps the order the reader expects: parameter, declaration, location, init,
    // transition. The & and < signs are written as entities and reach the parser decoded.
    readXml(out,
            model({"<parameter>int &amp;x</parameter><declaration>int y;</declaration>"
                   "<location id='a'><label kind='invariant'>y &lt; 2</label></location><init ref='a'/>"
                   "<transition><source ref='a'/><target ref='a'/><label kind='select'>i : int[0,1]</label>"
                   "<label kind='synchronisation'>c!</label></transition>"}));
    EXPECT_EQ(out.failure, "");
    std::vector<std::string> paths = out.builder.paths();
    // The order shows when each text is handled. The label of the location comes before the
    // location itself, because the invariant is parsed ahead of the state call. The bare template
    // path stands behind the parameter, the location and the last label, and these repetitions
    // count in the comparison. The first entry, /nta, belongs to the built-in declarations.
    const std::vector<std::string> expected = {
        "/nta",
        "/nta/template[1]/name",
        "/nta/template[1]/parameter",
        "/nta/template[1]",
        "/nta/template[1]/declaration",
        "/nta/template[1]/location[1]/label[1]",
        "/nta/template[1]/location[1]",
        "/nta/template[1]",
        "/nta/template[1]/transition[1]/label[1]",
        "/nta/template[1]/transition[1]/label[2]",
        "/nta/template[1]",
        "/nta/system",
    };
    EXPECT_EQ(paths, expected);
}
