// Model options and stored queries read from XML models: the reader's calls, and the records a document
// builder keeps of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/documentbuilder.h"
#include "parser/xmlreader.h"
#include "tests/parser/xml_recording_builder.h"

using namespace kavrel::test;

namespace {

// Checks stored queries in XML models at two levels. The first test wraps small query fragments in
// a minimal model and compares the sequence of builder calls that the reader makes. The second
// loads the fixture named here into memory and reads it through a real document builder, then
// inspects the options and queries kept in the document. The directory comes from a macro that the
// build has to define.
const std::string fixture = std::string(KAVREL_FIXTURES_DIR) + "/parser/queries.xml";

// Puts a single space between calls and none at the ends, so an empty list gives "", which the
// cases expect when the reader makes no query call.
std::string joined(const std::vector<std::string>& calls) {
    std::string s;
    for (const std::string& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
}

TEST(QueryXml, ReaderCalls) {
    // The nta element stays open here; each case adds its queries and the closing tag is appended
    // when the text is read.
    const std::string head = "<nta><system>system P;</system>";
    struct Case {
        const char* what;
        std::string queries;
        std::string calls;
    };
    // Absent attributes appear as null in the expected calls, distinct from an empty string. The
    // number in a formula's path counts from 1 and moves on with each query element.
    const std::vector<Case> cases{
        {"empty queries element", "<queries/>", ""},
        {"queries element without content", "<queries></queries>", ""},
        {"model options only: the end-tag form is read, the empty-element form passed over",
         "<queries>\n <option key='k' value='v'></option><option key='e' value='f'/>\n</queries>",
         "modelOption('k','v')"},
        {"a model option with content takes its attributes from its first child",
         "<queries><option key='k' value='v'>text</option></queries>", "modelOption(null,null)"},
        {"an empty-element query calls nothing", "<queries><query/></queries>", ""},
        {"query options in either form",
         "<queries><query><formula>E&lt;&gt; a</formula><option key='a' value='1'/>"
         "<option key='b'>x</option></query></queries>",
         "queryBegin formula('E<> a','/nta/queries/query[1]/formula') option('a','1') option('b',null) "
         "queryEnd"},
        {"a comment before the formula stops the formula and the option search",
         "<queries><query><comment>c</comment><formula>E&lt;&gt; a</formula><option key='a'/></query>"
         "</queries>",
         "queryBegin comment('c') queryEnd"},
        {"formula without text, empty comment, empty expect",
         "<queries><query><formula></formula><comment/><expect/></query></queries>",
         "queryBegin formula(null,'/nta/queries/query[1]/formula') queryEnd"},
        {"an expect with two resources, the second expect not read",
         "<queries><query><formula>f</formula><expect outcome='success' value='1'>"
         "<resource type='time' value='2' unit='s'/><resource value='3'></resource></expect>"
         "<expect outcome='failure'/></query></queries>",
         "queryBegin formula('f','/nta/queries/query[1]/formula') expectBegin expect('success',null,'1') "
         "resource('time','2','s') resource(null,'3',null) expectEnd queryEnd"},
        {"results are passed over with whatever they hold, comments before end tags too",
         "<queries><query><formula>f</formula><result><plot><series><point/></series></plot></result>"
         "<result/><!-- c --></query><!-- c --><?pi x?><query><formula>g</formula></query>\n"
         "<!-- c --></queries>",
         "queryBegin formula('f','/nta/queries/query[1]/formula') queryEnd queryBegin "
         "formula('g','/nta/queries/query[2]/formula') queryEnd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh outcome for each case, so calls recorded for one text cannot show up in the
        // next.
        XmlOutcome out;
        readXml(out, head + c.queries + "</nta>");
        EXPECT_EQ(out.failure, "");
        EXPECT_EQ(joined(out.builder.queryCalls), c.calls);
        // The calls outside the queries are the same for each case, because the model around them
        // does not change.
        EXPECT_EQ(out.calls(), "process(P) processListEnd done");
    }
}

TEST(QueryXml, DocumentKeepsTheStoredQueries) {
    ZOLT::Document document;
    ZOLT::DocumentBuilder builder(document, {});
    std::string text;
    {
        FILE* f = std::fopen(fixture.c_str(), "rb");
        // Has to stop the test, since reading from a null stream is undefined.
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    ASSERT_EQ(parseXmlModelBuffer(text.c_str(), &builder, true), 0);
    EXPECT_TRUE(document.errors.empty());
    ASSERT_EQ(document.getOptions().size(), 1u);
    EXPECT_EQ(document.getOptions()[0].name, "--diagnostic");
    EXPECT_EQ(document.getOptions()[0].value, "0");
    const std::vector<ZOLT::query_t>& queries = document.getQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].formula, "E<> done");
    EXPECT_EQ(queries[0].location, "/nta/queries/query[1]/formula");
    EXPECT_EQ(queries[0].comment, "reachable");
    ASSERT_EQ(queries[0].options.size(), 1u);
    EXPECT_EQ(queries[0].options[0].name, "trace");
    EXPECT_EQ(queries[0].options[0].value, "some");
    // Status 3 with value type 1 are the codes that an outcome of "maybe_false" and a type of
    // "probability" produce.
    EXPECT_EQ(queries[0].expectation.status, 3);
    EXPECT_EQ(queries[0].expectation.valueType, 1);
    EXPECT_EQ(queries[0].expectation.value, "0.5");
    ASSERT_EQ(queries[0].expectation.resources.size(), 2u);
    EXPECT_EQ(queries[0].expectation.resources[1].type, "memory");
    // The resource has no unit, which is kept as an absent value and not as an empty string.
    EXPECT_FALSE(queries[0].expectation.resources[1].unit.has_value());
    EXPECT_EQ(queries[1].formula, "A[] !done");
    // The second stored query carries index 3: the path counts the query elements in the file,
    // including one that was not stored, so it cannot be used as an index into this list.
    EXPECT_EQ(queries[1].location, "/nta/queries/query[3]/formula");
    // 2 is the code for a type text that is not recognised. A query without an expectation would
    // have 0 here.
    EXPECT_EQ(queries[1].expectation.valueType, 2);
    EXPECT_EQ(queries[1].expectation.status, 0);
}

} // namespace
