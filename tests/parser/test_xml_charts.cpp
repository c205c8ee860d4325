/*
 * Reads small XML models that hold one chart and checks what is kept of it: instance lines,
 * messages, conditions and updates. A model text is put together by chartModel and message, read
 * by the constructor of Chart into a real Document, and flattened by elements() into one string
 * that table rows can compare. Trouble shows in two ways that the tests keep apart: reported
 * errors are listed in the document, while an exception ends the reading and lands in failure. One
 * test uses a call recorder in place of a document to fix the call order and the error places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document.h"
#include "parser/documentbuilder.h"
#include "parser/xmlreader.h"
#include "tests/parser/messages.h"
#include "tests/parser/xml_recording_builder.h"

using namespace ZOLT;

namespace {

// Gate has no parameters, Train one; the chart body follows the instances Gate (id g) and Train(2)
// (id t).
std::string chartModel(const std::string& body, const std::string& type = "Universal") {
    // The body stands after the instances whose ids g and t its references use. go and x are
    // declared for the labels, and the system line names Gate alone, so Train occurs only as a
    // chart line.
    return "<nta><declaration>chan go; int x;</declaration>"
           "<template><name>Train</name><parameter>int id</parameter>"
           "<location id='t0'/><init ref='t0'/></template>"
           "<template><name>Gate</name><location id='g0'/><init ref='g0'/></template>"
           "<lsc><name>S</name><type>" +
           type +
           "</type><mode>invariant</mode>"
           "<instance id='g'><name>Gate</name></instance><instance id='t'><name>Train(2)</name></instance>" +
           body + "</lsc><system>system Gate;</system></nta>";
}

// Reads a model on construction and keeps the document for inspection. The object is usable after
// a failed reading too: failure then holds the exception's message, and the other members show
// what was built up to that point.
struct Chart {
    Document document;
    DocumentBuilder builder{document, {}};
    std::string failure; // what ended the reading, if anything

    explicit Chart(const std::string& xml) {
        try {
            parseXmlModelBuffer(xml.c_str(), &builder, true);
        } catch (const std::exception& e) {
            // An exception must not leave the constructor, or the test would have no object whose
            // failure it could compare.
            failure = e.what();
        }
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    std::vector<std::string> warnings() const { return messagesOf(document.warnings); }
    template_t* chart() { return document.findTemplate("S"); }
    // "m:src>dst@loc[P]" per message, "c:a,b@loc[P][H]=label" per condition, "u:a@loc[P]=label" per
    // update, in that order, blank-separated.
    std::string elements() {
        template_t* s = chart();
        if (s == nullptr) return "<no chart>";
        auto flags = [](bool prechart) { return std::string(prechart ? "P" : ""); };
        auto name = [](const instance_line_t* line) {
            return line == nullptr ? std::string("?") : line->uid.getName();
        };
        std::string text;
        // Elements are walked in stored order, so the string also fixes the order in which they
        // were kept. A message without a label ends in a bare =.
        for (const message_t& m : s->messages) {
            text += " m:" + name(m.src) + ">" + name(m.dst) + "@" + std::to_string(m.location) +
                    flags(m.isInPrechart) + "=" + (m.label.empty() ? "" : m.label.str());
        }
        for (const condition_t& c : s->conditions) {
            text += " c:";
            for (size_t i = 0; i < c.anchors.size(); ++i) text += (i > 0 ? "," : "") + name(c.anchors[i]);
            // P and H are written independently. That a hot condition in the prechart turns cold
            // is decided before this point and shows as @1P without H.
            text += "@" + std::to_string(c.location) + flags(c.isInPrechart) + (c.isHot ? "H" : "") + "=" +
                    (c.label.empty() ? "" : c.label.str());
        }
        for (const update_t& u : s->updates) {
            text += " u:" + name(u.anchor) + "@" + std::to_string(u.location) + flags(u.isInPrechart) + "=" +
                    (u.label.empty() ? "" : u.label.str());
        }
        // Each part begins with a blank, so the first character goes. The empty case is separate
        // because substr(1) throws on an empty string.
        return text.empty() ? text : text.substr(1);
    }
};

// The default label go is the channel declared by chartModel; elements() prints it as go?, with a
// direction added.
std::string message(const char* source, const char* target, int location, const char* label = "go") {
    return std::string("<message><source ref='") + source + "'/><target ref='" + target + "'/><lsclocation>" +
           std::to_string(location) + "</lsclocation><label kind='message'>" + label + "</label></message>";
}

TEST(XmlCharts, InstanceLinesAndTheirBinding) {
    Chart c(chartModel(""));
    EXPECT_EQ(c.failure, "");
    EXPECT_EQ(c.errors(), std::vector<std::string>{});
    template_t* s = c.chart();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isTA);
    EXPECT_EQ(s->type, "Universal");
    EXPECT_EQ(s->mode, "invariant");
    EXPECT_FALSE(s->hasPrechart);
    ASSERT_EQ(s->instances.size(), 2u);
    EXPECT_EQ(s->instances[0].uid.getName(), "Gate");
    const instance_line_t& train = s->instances[1];
    EXPECT_EQ(train.uid.getName(), "Train(2)");
    ASSERT_NE(train.templ, nullptr);
    EXPECT_EQ(train.templ->uid.getName(), "Train");
    EXPECT_EQ(train.arguments, 1u);
    ASSERT_EQ(train.mapping.size(), 1u);
    EXPECT_EQ(train.mapping.begin()->second.str(), "2");
    symbol_t line;
    // The line's name, brackets and argument included, is the symbol's name in the chart's frame,
    // so Train(2) is looked up whole.
    ASSERT_TRUE(s->frame.resolve("Train(2)", line));
    EXPECT_TRUE(line.getType().is(INSTANCE_LINE));
    // The symbol holds the address of the element in instances, so that container must not move
    // its elements once the symbol exists.
    EXPECT_EQ(line.getData(), &train);
}

TEST(XmlCharts, PrechartPlacesAndElements) {
    struct chart_case_t {
        const char* what;
        std::string body;
        std::string elements;
        std::vector<std::string> errors;
        // Last and with a default, so a row names the type only when it is not Universal.
        std::string type = "Universal";
    };
    const std::string prechart5 = "<prechart><lsclocation>5</lsclocation></prechart>";
    // An element is in the prechart when its place is below the prechart's: with 5, place 3 is
    // marked P and 5 is not. With no prechart the border is 0, so -5 is marked and 0 is not.
    // Messages are read first, then conditions and updates; a message after a condition is not
    // reached, and neither is the system tag, hence the error in the last row.
    const std::vector<chart_case_t> cases = {
        {"a prechart at 5: 3 lies in it, 5 does not",
         prechart5 + message("g", "t", 3) + message("t", "g", 5),
         "m:Gate>Train(2)@3P=go? m:Train(2)>Gate@5=go?",
         {}},
        {"without prechart -5 lies in it and 0 does not",
         message("g", "t", -5) + message("g", "t", 0),
         "m:Gate>Train(2)@-5P=go? m:Gate>Train(2)@0=go?",
         {}},
        {"a condition with two anchors in document order; only hot is hot",
         "<condition><anchor instanceid='t'/><anchor instanceid='g'/><lsclocation>7</lsclocation>"
         "<temperature>hot</temperature><label kind='condition'>x > 1</label></condition>"
         "<condition><anchor instanceid='g'/><lsclocation>8</lsclocation><temperature>HOT</temperature>"
         "<label kind='condition'>x == 0</label></condition>",
         "c:Train(2),Gate@7H=x > 1 c:Gate@8=x == 0",
         {}},
        {"an update and its label",
         "<update><anchor instanceid='t'/><lsclocation>4</lsclocation><label kind='update'>x = "
         "2</label></update>",
         "u:Train(2)@4=x = 2",
         {}},
        {"a hot condition in the prechart is cold",
         prechart5 +
             "<condition><anchor instanceid='g'/><lsclocation>1</lsclocation><temperature>hot</temperature>"
             "<label kind='condition'>true</label></condition>",
         "c:Gate@1P=true",
         {}},
        {"labels are required but the elements stay",
         "<message><source ref='g'/><target ref='t'/><lsclocation>1</lsclocation></message>"
         "<condition><anchor instanceid='g'/><lsclocation>2</lsclocation><temperature>cold</temperature>"
         "</condition>"
         "<update><anchor instanceid='g'/><lsclocation>3</lsclocation></update>",
         "m:Gate>Train(2)@1= c:Gate@2=1 u:Gate@3=1",
         {"$Message_label_is_required", "$Condition_label_is_required", "$Update_label_is_required"}},
        {"a condition without temperature or anchors is not built; the search stops inside it",
         "<condition><anchor instanceid='g'/><lsclocation>2</lsclocation></condition>"
         "<condition><lsclocation>2</lsclocation><temperature>cold</temperature></condition>",
         "",
         {"Missing temperature", "Missing anchor element", "$Missing_system_tag"}},
        {"an existential chart with a prechart is reported and keeps it",
         prechart5 + message("g", "t", 1),
         "m:Gate>Train(2)@1P=go?",
         {"$Existential_charts_must_not_have_prechart"},
         "Existential"},
        {"a condition before a message stops the message loop and what follows",
         "<condition><anchor instanceid='g'/><lsclocation>2</lsclocation><temperature>cold</temperature>"
         "<label kind='condition'>true</label></condition>" +
             message("g", "t", 3),
         "c:Gate@2=true",
         {"$Missing_system_tag"}},
    };
    for (const chart_case_t& k : cases) {
        SCOPED_TRACE(k.what);
        Chart c(chartModel(k.body, k.type));
        // Empty even for rows with errors: a missing label, temperature or anchor is reported and
        // does not end the reading by exception.
        EXPECT_EQ(c.failure, "");
        EXPECT_EQ(c.elements(), k.elements);
        EXPECT_EQ(c.errors(), k.errors);
    }
}

TEST(XmlCharts, PrechartFlagAndWarnings) {
    // The condition at 1 lies below 5 and asks for hot, which has to give a warning and not an
    // error. The cooling itself is checked in PrechartPlacesAndElements.
    Chart with(chartModel("<prechart><lsclocation>5</lsclocation></prechart>"
                          "<condition><anchor instanceid='g'/><lsclocation>1</lsclocation>"
                          "<temperature>hot</temperature><label kind='condition'>true</label></condition>"));
    ASSERT_NE(with.chart(), nullptr);
    EXPECT_TRUE(with.chart()->hasPrechart);
    EXPECT_EQ(with.warnings(), std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"});
}

TEST(XmlCharts, BuilderRefusals) {
    struct refusal_case_t {
        const char* what;
        std::string instances; // replaces the standard ones
        std::string body;
        std::vector<std::string> errors;
        std::string elements;
    };
    const std::string gateLine = "<instance id='g'><name>Gate</name></instance>";
    // What matters is whether a line got a name. Train without arguments is reported but named, so
    // the message to it is built. Train(1, 2) and x(1) leave t unnamed, so the message to t is
    // dropped with an error about its destination. One bad anchor among three drops the whole
    // condition and is reported once.
    const std::vector<refusal_case_t> cases = {
        {"a line named by a template with parameters, without arguments",
         gateLine + "<instance id='t'><name>Train</name></instance>",
         message("g", "t", 1),
         {"$Wrong_number_of_arguments_in_instance_line_name"},
         "m:Gate>Train@1=go?"},
        {"a line named with arguments by something that is not a template gets no name",
         gateLine + "<instance id='t'><name>x(1)</name></instance>",
         message("g", "t", 1),
         {"$No_such_instance_line_(destination)"},
         ""},
        {"too many and too few arguments leave the line unnamed",
         gateLine + "<instance id='t'><name>Train(1, 2)</name></instance>"
                    "<instance id='u'><name>Train()</name></instance>",
         message("g", "t", 1),
         {"$Too_many_arguments", "$Too_few_arguments", "$No_such_instance_line_(destination)"},
         ""},
        {"a message from a location of another template",
         gateLine,
         message("g0", "g", 1),
         {"$No_such_instance_line_(source)"},
         ""},
        {"a condition with anchors good, bad, good",
         gateLine,
         "<condition><anchor instanceid='g'/><anchor instanceid='g0'/><anchor instanceid='g'/>"
         "<lsclocation>1</lsclocation><temperature>cold</temperature><label kind='condition'>true</label>"
         "</condition>",
         {"$No_such_instance_line_(anchor)"},
         ""},
        {"an update on a location of another template",
         gateLine,
         "<update><anchor instanceid='t0'/><lsclocation>1</lsclocation><label kind='update'>x = "
         "1</label></update>",
         {"$No_such_instance_line_(anchor)"},
         ""},
        {"an instance without a usable id is not built",
         gateLine + "<instance id=' '/><instance id='t'><name>Train(2)</name></instance>",
         message("g", "t", 1),
         {"Instance tag must have a unique \"id\" attribute"},
         "m:Gate>Train(2)@1=go?"},
    };
    for (const refusal_case_t& k : cases) {
        SCOPED_TRACE(k.what);
        std::string xml = chartModel(k.body);
        // Must match the text in chartModel character for character. If they differ, find returns
        // npos and replace throws std::out_of_range, which fails the test before a model is read.
        const std::string standard =
            "<instance id='g'><name>Gate</name></instance><instance id='t'><name>Train(2)</name></instance>";
        xml.replace(xml.find(standard), standard.size(), k.instances);
        Chart c(xml);
        EXPECT_EQ(c.failure, "");
        EXPECT_EQ(c.errors(), k.errors);
        EXPECT_EQ(c.elements(), k.elements);
    }
}

TEST(XmlCharts, CallOrderAndPlaces) {
    // The call recorder stands in for the document builder, so A, B and P need no declaration in
    // the text and only the sequence of calls is judged.
    kavrel::test::XmlOutcome out;
    kavrel::test::readXml(
        out, "<nta><lsc><name>S</name><parameter>int k</parameter><type>Existential</type><mode>m</mode>"
             "<declaration>int v;</declaration><yloccoord/><yloccoord>3</yloccoord>"
             "<instance id='a'><name>A</name></instance><instance id='b'><name>B(k, 1)</name></instance>"
             "<prechart><lsclocation>4</lsclocation></prechart>"
             "<message><source ref='a'/><target ref='b'/><lsclocation>3</lsclocation></message>"
             "<condition><anchor instanceid='b'/><anchor instanceid='a'/><lsclocation>6</lsclocation>"
             "<temperature>hot</temperature><label kind='condition'>v</label></condition>"
             "<update><anchor instanceid='a'/><lsclocation>2</lsclocation><label kind='update'>v</label>"
             "</update></lsc><system>system P;</system></nta>");
    EXPECT_EQ(out.failure, "");
    // The name B(k, 1) is split into instanceNameBegin, its two arguments and instanceNameEnd, but
    // later calls refer to the line by the full text. With the prechart at 4, the places 3 and 2
    // are marked pre and 6 is not. The yloccoord elements lead to no call, and the message without
    // a label is still passed on.
    EXPECT_EQ(
        out.calls(),
        "int param(k) chart(S,Existential,m) int dup var(v) pop instanceLine instanceName(A) instanceLine "
        "instanceNameBegin(B) id(k) nat(1) instanceNameEnd(B,2) prechart message(A,B(k, 1),3,pre) "
        "condition(B(k, 1),A,6,hot) id(v) procCondition update(A,2,pre) id(v) procLscUpdate procEnd "
        "process(P) processListEnd done");
    // An error is placed by a path in which the chart is called lscTemplate although its tag is
    // lsc, followed by a position, here 1:0 for both.
    EXPECT_EQ(out.builder.placedErrors(),
              (std::vector<std::string>{
                  "$Existential_charts_must_not_have_prechart @ /nta/lscTemplate[1]/prechart 1:0",
                  "$Message_label_is_required @ /nta/lscTemplate[1]/message[1] 1:0"}));
}

TEST(XmlCharts, MissingPlacesAndReferencesEndTheReading) {
    struct end_case_t {
        const char* what;
        std::string body;
        const char* failure;
    };
    // Unlike a missing label, a missing place or an unknown reference ends the reading by
    // exception. -1 cannot be used as a place because it counts as none, although -5 is accepted
    // in PrechartPlacesAndElements. An update takes a single anchor; with a second one the reading
    // fails with the message for a missing place.
    const std::vector<end_case_t> cases = {
        {"a prechart without place", "<prechart/>", "Missing LSC location"},
        {"a message whose place is not a number",
         "<message><source ref='g'/><target ref='t'/><lsclocation>high</lsclocation></message>",
         "Missing LSC location"},
        {"a place of -1 counts as missing",
         "<message><source ref='g'/><target ref='t'/><lsclocation>-1</lsclocation></message>",
         "Missing LSC location"},
        {"an update with two anchors",
         "<update><anchor instanceid='g'/><anchor instanceid='t'/><lsclocation>1</lsclocation></update>",
         "Missing LSC location"},
        {"a reference to no instance", message("g", "nobody", 1), "Missing reference"},
    };
    for (const end_case_t& k : cases) {
        SCOPED_TRACE(k.what);
        Chart c(chartModel(k.body));
        // Chart has caught the exception, so its exact text can be compared; an empty string would
        // mean that none was thrown.
        EXPECT_EQ(c.failure, k.failure);
    }
}

} // namespace
