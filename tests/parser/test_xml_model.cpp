/*
 * Parses XML models with the real document builder and inspects the document that results, so
 * reader and builder are tested together. One test walks through the templates, edges and
 * processes of a valid fixture; the others compare error lists, with places for a fixture and as
 * bare messages for models built in memory. Each builder writes into the Document it was
 * constructed with, which is why the tests parse first and then look at the document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document.h"
#include "parser/documentbuilder.h"
#include "parser/xmlreader.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

const std::string fixtures = KAVREL_FIXTURES_DIR "/parser/";

// Errors as "message @ path line:column", the column counted from the start of the line.
std::vector<std::string> placed(const std::vector<ZOLT::error_t>& errors) {
    std::vector<std::string> result;
    for (const ZOLT::error_t& e : errors) {
        result.push_back(e.message + " @ " + e.start.path + " " + std::to_string(e.start.line) + ":" +
                         std::to_string(e.position.start - e.start.position));
    }
    return result;
}

TEST(XmlModel, BecomesADocument) {
    Document document;
    DocumentBuilder builder(document, {});
    ASSERT_EQ(parseXmlModelFile((fixtures + "xml_document.xml").c_str(), &builder, true), 0);
    EXPECT_EQ(placed(document.errors), std::vector<std::string>{});

    template_t* p = document.findTemplate("P");
    // The pointer is used in all the checks below, so a missing template has to end the test here.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parameters.getSize(), 1u);
    EXPECT_EQ(p->variables.size(), 1u);
    // The size is asserted rather than expected because both locations are indexed afterwards.
    ASSERT_EQ(p->locations.size(), 2u);
    EXPECT_EQ(p->locations[0].uid.getName(), "A");
    EXPECT_FALSE(p->locations[0].invariant.empty());
    EXPECT_FALSE(p->locations[0].exponentialRate.empty());
    EXPECT_TRUE(p->locations[1].uid.getType().is(URGENT));
    EXPECT_EQ(p->init, p->locations[0].uid);
    ASSERT_EQ(p->branchpoints.size(), 1u);
    ASSERT_EQ(p->edges.size(), 2u);

    const edge_t& first = p->edges[0];
    // The first edge leads to the branch point, so its target is in dstb. The second starts there,
    // with srcb set, and ends in an ordinary location, found in dst.
    EXPECT_FALSE(first.control);
    EXPECT_EQ(first.actname, "go");
    EXPECT_EQ(first.dstb, &p->branchpoints[0]);
    EXPECT_EQ(first.select.getSize(), 1u);
    EXPECT_EQ(first.guard.getKind(), GT);
    EXPECT_EQ(first.sync.getKind(), SYNC);
    // The kind is the root of the expression tree, so COMMA means that the label holds several
    // expressions joined by commas.
    EXPECT_EQ(first.assign.getKind(), COMMA);
    EXPECT_EQ(first.prob.getKind(), CONSTANT);

    const edge_t& second = p->edges[1];
    EXPECT_TRUE(second.control);
    // SKIP is the name an edge gets when its transition has no action attribute.
    EXPECT_EQ(second.actname, "SKIP");
    EXPECT_EQ(second.srcb, &p->branchpoints[0]);
    EXPECT_EQ(second.dst, &p->locations[1]);
    EXPECT_EQ(second.prob.getValue(), 3);
    EXPECT_TRUE(second.sync.empty());

    template_t* q = document.findTemplate("Q");
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->locations[0].uid.getType().is(COMMITTED));
    ASSERT_EQ(q->edges.size(), 1u);
    EXPECT_EQ(q->edges[0].sync.getKind(), SYNC);

    EXPECT_EQ(document.instances.size(), 2u);
    // The processes outnumber the instances, as Q is a process under its template's own name. P1
    // and P2 share priority 0 and Q has 1.
    ASSERT_EQ(document.processes.size(), 3u);
    EXPECT_EQ(document.getProcPriority("P1"), 0);
    EXPECT_EQ(document.getProcPriority("P2"), 0);
    EXPECT_EQ(document.getProcPriority("Q"), 1);
}

// Builder errors carry the XPath of their text and the line and column inside it; a wrong name on the
// system line is reported and the others are kept.
TEST(XmlModel, ErrorsCarryTheirPlace) {
    Document document;
    DocumentBuilder builder(document, {});
    EXPECT_EQ(parseXmlModelFile((fixtures + "xml_document_errors.xml").c_str(), &builder, true), 0);
    EXPECT_EQ(
        placed(document.errors),
        (std::vector<std::string>{"$Unknown_identifier: zz @ /nta/template[2]/transition[3]/label[2] 2:2",
                                  "$No_such_process: R @ /nta/system 1:13"}));
    // The unknown R is dropped and the two valid names remain.
    EXPECT_EQ(document.processes.size(), 2u);
}

// The reader's own and the builder's errors in one model built from memory.
TEST(XmlModel, ReaderAndBuilderErrors) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> errors;
    };
    const std::string init = "<init ref='a'/>";
    // The reader keeps location ids for the whole document, so ref='a' resolves in the second
    // template as well, and it is the builder that rejects the foreign location. In the last case
    // P has no parameters, so a single argument is already too many.
    const std::vector<Case> cases = {
        {"edge to a location of another template",
         "<template><name>P</name><location id='a'/>" + init +
             "</template><template><name>Q</name><location id='b'/><init ref='b'/>"
             "<transition><source ref='b'/><target ref='a'/></transition></template>"
             "<system>system P, Q;</system>",
         {"$No_such_location_or_branchpoint_(destination)"}},
        {"missing init",
         "<template><name>P</name><location id='a'/></template><system>system P;</system>",
         {"$Missing_initial_location"}},
        {"select over an unbounded int",
         "<template><name>P</name><location id='a'/>" + init +
             "<transition><source ref='a'/><target ref='a'/><label kind='select'>i : const int</label>"
             "</transition></template><system>system P;</system>",
         {"$Range_expected"}},
        {"instance with too many arguments",
         "<template><name>P</name><location id='a'/>" + init +
             "</template><system>R = P(1); system P;</system>",
         {"$Too_many_arguments"}},
    };
    for (const Case& c : cases) {
        // A new document for each case keeps the errors of one model out of the next comparison.
        Document document;
        DocumentBuilder builder(document, {});
        std::string xml = "<nta>" + c.body + "</nta>";
        EXPECT_EQ(parseXmlModelBuffer(xml.c_str(), &builder, true), 0) << c.what;
        EXPECT_EQ(messagesOf(document.errors), c.errors) << c.what;
    }
}

} // namespace
