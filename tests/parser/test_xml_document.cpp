/*
 * Reads small XML models and two fixture files through the parser's file, descriptor and buffer
 * entry points and compares what arrives at a recording builder. The builder turns a reading into
 * one string of calls, a list of placed errors and the paths of its line records, so most tests
 * are a plain comparison of those three. Problems in the model's content are expected as recorded
 * errors with result 0, while a reading that cannot go on is expected as an exception, whose text
 * shows up in the outcome's failure member. The last test drives the reader by hand, one step at a
 * time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/parser/xml_recording_builder.h"

using kavrel::test::readXml;
using kavrel::test::XmlOutcome;
using kavrel::test::XmlRecordingBuilder;

namespace {

// The macro has to expand to a string literal, since the two pieces are joined by the compiler.
const std::string modelPath = KAVREL_FIXTURES_DIR "/parser/xml_model.xml";

// A file that cannot be opened gives an empty string rather than an error, so a missing fixture
// shows only in the comparisons of the calling test.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pieces form one string, so each but the last ends in a space to keep neighbouring calls
// apart. An expression comes before the call that uses it: "id(x) nat(5) LE" precedes
// "state(A,inv)".
const char* const modelCalls =
    "int dup var(x) pop proc(P) int dup var(y) pop id(x) nat(5) LE state(A,inv) committed(A) state(_id1) "
    "branchpoint(_id2) init(A) edge(A,_id2,true,SKIP) id(x) nat(1) GT procGuard edgeEnd(A,_id2) "
    "edge(_id2,_id1,false,a1) nat(2) procProb edgeEnd(_id2,_id1) procEnd proc(Q) state(B) init(B) "
    "edge(B,A,true,SKIP) id(x) nat(0) assign(ASSIGN) procUpdate edgeEnd(B,A) procEnd process(P) process(Q) "
    "processListEnd done";

// What the three entry points must agree on: calls, errors and the paths of the line records.
struct reading_t {
    std::string calls;
    std::vector<std::string> errors;
    std::vector<std::string> paths;
    // EXPECT_EQ needs this operator. The defaulted form compares the members in turn, and for the
    // two vectors both the order and the number of entries count.
    bool operator==(const reading_t&) const = default;
};

// The braces fill the members in their order of declaration, so reordering the two vectors in the
// struct would silently swap errors and paths.
reading_t reading(const XmlOutcome& out) {
    return {out.calls(), out.builder.placedErrors(), out.builder.paths()};
}

} // namespace

TEST(XmlDocument, ModelThroughEachEntryPoint) {
    XmlOutcome buffer;
    // The buffer reading is the reference: it is checked against the literal call string first,
    // and the other two entry points are then only compared with it.
    readXml(buffer, fileText(modelPath));
    EXPECT_EQ(buffer.failure, "");
    EXPECT_EQ(buffer.result, 0);
    EXPECT_EQ(buffer.calls(), modelCalls);
    EXPECT_EQ(buffer.builder.errorMessages(), std::vector<std::string>{});

    // A file is read without whitespace-only nodes, a buffer with them; the reading is the same.
    XmlOutcome file;
    // The last argument picks the new syntax, whose built-in declarations add a line record with
    // the path /nta. The readings agree on paths only if they all use the same syntax.
    file.result = parseXmlModelFile(modelPath.c_str(), &file.builder, true);
    EXPECT_EQ(file.result, 0);
    EXPECT_EQ(reading(file), reading(buffer));

    XmlOutcome descriptor;
    int fd = open(modelPath.c_str(), O_RDONLY);
    // open gives -1 on failure. The ASSERT leaves the test here, so the parser is not handed an
    // invalid descriptor.
    ASSERT_GE(fd, 0);
    descriptor.result = parseXmlModelFd(fd, &descriptor.builder, true);
    // The test opened the descriptor and closes it once the parse has returned; the comparison
    // below needs only what the builder recorded.
    close(fd);
    EXPECT_EQ(descriptor.result, 0);
    EXPECT_EQ(reading(descriptor), reading(buffer));
}

TEST(XmlDocument, UnreadableFileCallsNothing) {
    XmlRecordingBuilder b;
    // A file that cannot be opened is told by the result -1, not by an exception. Not even the
    // built-in declarations reach the builder, although the new syntax is asked for.
    EXPECT_EQ(parseXmlModelFile(KAVREL_FIXTURES_DIR "/parser/no-such-model.xml", &b, true), -1);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_TRUE(b.lines.empty());
    EXPECT_TRUE(b.errors.empty());
}

TEST(XmlDocument, ErrorInLabelIsPlacedByPathLineAndColumn) {
    XmlRecordingBuilder b;
    // The result is 0 in spite of the syntax error: errors in a label go to the builder and the
    // reading carries on.
    EXPECT_EQ(parseXmlModelFile(KAVREL_FIXTURES_DIR "/parser/xml_positions.xml", &b, true), 0);
    EXPECT_EQ(b.placedErrors(),
              std::vector<std::string>{
                  "$syntax_error: $unexpected ')' @ /nta/template[2]/transition[3]/label[2] 2:6"});
}

TEST(XmlDocument, CommentsAndProcessingInstructionsChangeNothing) {
    // Every line break of the fixture lies between elements.
    std::string text = fileText(modelPath);
    std::string decorated;
    // One line break becomes two, with a comment and a processing instruction between them. If a
    // break stood inside a label or declaration, the added line would shift the places of errors
    // there.
    for (char c : text)
        decorated += c == '\n' ? std::string("\n<!-- note --><?editor keep?>\n") : std::string(1, c);
    XmlOutcome plain, commented;
    readXml(plain, text);
    readXml(commented, decorated);
    EXPECT_EQ(commented.failure, "");
    EXPECT_EQ(reading(commented), reading(plain));
}

// Past 10 MB in one piece (libxml2's limit on one text without its HUGE option) a comment, processing
// instruction, CDATA section, attribute or text is read as any other; the reading of such a model once
// took minutes, in the library's 512-byte feeding of its parser.
TEST(XmlDocument, PiecesLongerThanTenMegabytesChangeNothing) {
    const std::string text = fileText(modelPath);
    // 11,000,000 characters exceed the limit whether 10 MB is taken as 10,000,000 or as
    // 10,485,760. Blanks are used because they add no token where the run lands in declaration
    // text.
    const std::string longRun(11'000'000, ' ');
    // The piece in insert goes directly behind the first occurrence of after in the model text.
    struct case_t {
        const char* what;
        const char* after;
        std::string insert;
    };
    // The attribute case anchors inside a start tag, behind id="id1" and before the closing
    // bracket, so its piece becomes a second attribute. The CDATA and text cases both land in a
    // declaration behind "int x;", where they only lengthen the whitespace.
    const std::vector<case_t> cases = {
        {"a comment", "<nta>", "<!--" + longRun + "-->"},
        {"a processing instruction", "<nta>", "<?editor" + longRun + "?>"},
        {"a CDATA section in a declaration", "<declaration>int x;", "<![CDATA[" + longRun + "]]>"},
        {"an attribute", "<location id=\"id1\"", " note=\"" + longRun + "\""},
        {"declaration text", "<declaration>int x;", longRun},
    };
    XmlOutcome plain;
    readXml(plain, text);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::string big = text;
        const size_t at = big.find(c.after);
        // Without this check a changed fixture would make insert throw on a position past the end.
        // A failed ASSERT returns from the whole test, so the remaining cases are not run either.
        ASSERT_NE(at, std::string::npos);
        // For "<nta>" found at position p the piece goes in at p + 5, right behind the tag.
        big.insert(at + std::strlen(c.after), c.insert);
        XmlOutcome read;
        readXml(read, big);
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(reading(read), reading(plain));
    }
}

TEST(XmlDocument, TopLevel) {
    const std::string templ = "<template><name>P</name><location id='a'/><init ref='a'/></template>";
    // The trailing space lets this piece be joined to the calls that follow. The location has no
    // name, so it appears as an underscore and its id: 'a' gives _a.
    const std::string templCalls = "proc(P) state(_a) init(_a) procEnd ";
    struct case_t {
        const char* what;
        std::string xml;
        std::string calls;
        std::vector<std::string> errors; // placed
    };
    // The reader looks for the top-level elements in a fixed order. With imports first, the search
    // for a declaration stops there, and so do the later ones, which leaves only "done" and the
    // missing system error. That error is placed at the root, while an empty system element gives
    // a syntax error placed at /nta/system.
    const std::vector<case_t> cases = {
        {"a project root reads like nta",
         "<project><declaration>int x;</declaration>" + templ + "<queries/></project>",
         "int dup var(x) pop " + templCalls + "done",
         {"$Missing_system_tag @ /project 1:0"}},
        {"no system before the queries",
         "<nta>" + templ + "<queries></queries></nta>",
         templCalls + "done",
         {"$Missing_system_tag @ /nta 1:0"}},
        {"empty system element",
         "<nta>" + templ + "<system/><queries/></nta>",
         templCalls + "done",
         {"$syntax_error: $unexpected $end @ /nta/system 1:0"}},
        {"system element without text",
         "<nta><system></system></nta>",
         "done",
         {"$syntax_error: $unexpected $end @ /nta/system 1:0"}},
        {"system element holding whitespace",
         "<nta><system> \n\t </system><queries/></nta>",
         "done",
         {"$syntax_error: $unexpected $end @ /nta/system 1:0"}},
        {"imports before the declaration stop every step",
         "<nta><imports/><declaration>int x;</declaration>" + templ + "<system>system P;</system></nta>",
         "done",
         {"$Missing_system_tag @ /nta 1:0"}},
        {"empty declaration and template elements are passed over",
         "<nta><declaration/><template/>" + templ + "<system>system P;</system></nta>",
         templCalls + "process(P) processListEnd done",
         {}},
        {"an instantiation is parsed, also when empty",
         "<nta><declaration>int x;</declaration><instantiation/><system>system P;</system></nta>",
         "int dup var(x) pop process(P) processListEnd done",
         {}},
        {"a comment between the system and the root's end tag",
         "<nta><system>system P;</system><!-- end --><?editor x?>\n</nta>",
         "process(P) processListEnd done",
         {}},
        {"unlisted elements between listed ones are entered and passed",
         "<nta><layout/><declaration>int x;</declaration><extra><b/></extra>" + templ +
             "<system>system P;</system></nta>",
         "int dup var(x) pop " + templCalls + "process(P) processListEnd done",
         {}},
        {"queries are passed over with their content",
         "<nta><system>system P;</system><queries><option key='k' value='v'/><query><formula>A[] "
         "true</formula>"
         "<result><plot><series/></plot></result></query></queries></nta>",
         "process(P) processListEnd done",
         {}},
        {"charts are read element by element; an empty one is passed over",
         "<nta><lsc><name>S</name><instance id='i'><name>P</name></instance><message><source ref='i'/>"
         "<target ref='i'/><lsclocation>1</lsclocation><label kind='message'>c</label></message></lsc>"
         "<lsc/><system>system P;</system></nta>",
         "chart(S,,) instanceLine instanceName(P) noPrechart message(P,P,1) id(c) messageLabel(0) procEnd "
         "process(P) processListEnd done",
         {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        XmlOutcome out;
        readXml(out, c.xml);
        // These cases report their problems through the builder, so no exception may be raised
        // even where errors are expected.
        EXPECT_EQ(out.failure, "");
        EXPECT_EQ(out.calls(), c.calls);
        EXPECT_EQ(out.builder.placedErrors(), c.errors);
    }
}

TEST(XmlDocument, ReadingEnds) {
    struct case_t {
        const char* what;
        std::string xml;
        std::string failure;
    };
    // A missing system is a recorded error only if a listed element such as queries stops the
    // search; with nothing behind the templates the search runs off the document and ends in
    // "Unexpected end". Likewise an unlisted element is harmless while it holds nothing listed,
    // but a declaration inside the wrapper needs a path through it, and that fails.
    const std::vector<case_t> cases = {
        {"an empty root", "<nta/>", "Unexpected end"},
        {"no system and nothing after the templates",
         "<nta><template><name>P</name><location id='a'/><init ref='a'/></template></nta>", "Unexpected end"},
        {"no root element", "<template><name>P</name></template>", "$Missing_nta_or_project_tag"},
        {"not XML at all", "no markup", "Unexpected end"},
        {"a path through an unlisted element",
         "<nta><wrapper><declaration>int x;</declaration></wrapper></nta>", "XPath is corrupted"},
        // A document that is not well formed ends where libxml2 finds that, even past the root's end.
        {"a bare ampersand in a declaration",
         "<nta><declaration>bool b = true & false;</declaration><system>system P;</system></nta>",
         "Unexpected end"},
        {"an end tag of another element",
         "<nta><declaration>int x;</declaratio><system>system P;</system></nta>", "Unexpected end"},
        {"an element after the root", "<nta><system>system P;</system></nta><x>", "Unexpected end"},
        {"text after the root", "<nta><system>system P;</system></nta>junk", "Unexpected end"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        XmlOutcome out;
        readXml(out, c.xml);
        EXPECT_EQ(out.failure, c.failure);
    }
    // A builder that lacks an operation ends the reading with its own exception.
    kavrel::test::RecordingBuilder plain;
    // The exception is caught by hand because its text is compared too. ADD_FAILURE covers a parse
    // that returns normally.
    try {
        parseXmlModelBuffer("<nta><template><name>P</name></template><system/></nta>", &plain, false);
        ADD_FAILURE() << "no exception";
    } catch (const ZOLT::NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "lscProcBegin is not supported");
    }

    // Every reading failure is a logic error, which the engine answers and then goes on.
    XmlRecordingBuilder b;
    // The same input is tried twice: first for the precise type, then for the base class by which
    // a caller may catch it.
    EXPECT_THROW(parseXmlModelBuffer("<nta/>", &b, true), ZOLT::XMLReaderError);
    EXPECT_THROW(parseXmlModelBuffer("<nta/>", &b, true), std::logic_error);
    EXPECT_THROW(parseXmlModelBuffer("<nta><a><declaration>x</declaration></a></nta>", &b, true),
                 ZOLT::xpath_corrupt_error);
}

TEST(XmlDocument, BuiltinDeclarationsOnlyInTheNewSyntax) {
    const char* xml = "<nta><declaration>int x;</declaration><system>system P;</system></nta>";
    XmlRecordingBuilder newSyntax, oldSyntax;
    EXPECT_EQ(parseXmlModelBuffer(xml, &newSyntax, true), 0);
    EXPECT_EQ(parseXmlModelBuffer(xml, &oldSyntax, false), 0);
    // The new syntax makes exactly the built-in calls on top of those the old syntax makes for the
    // same model.
    EXPECT_EQ(newSyntax.calls.size(), XmlOutcome::builtinCalls() + oldSyntax.calls.size());
    // The built-in declarations account for the one additional record, /nta, which comes before
    // the records of the model's own texts.
    EXPECT_EQ(newSyntax.paths(), (std::vector<std::string>{"/nta", "/nta/declaration", "/nta/system"}));
    EXPECT_EQ(oldSyntax.paths(), (std::vector<std::string>{"/nta/declaration", "/nta/system"}));
}

TEST(XmlDocument, InstantiationTextsCarryTheirPath) {
    // All three spellings must leave a record for the instantiation, including the two without
    // text. The old syntax is used, so no /nta record of the built-ins comes first.
    for (const char* element :
         {"<instantiation/>", "<instantiation></instantiation>", "<instantiation>P = T();</instantiation>"}) {
        SCOPED_TRACE(element);
        XmlRecordingBuilder b;
        std::string xml = std::string("<nta>") + element + "<system>system P;</system></nta>";
        EXPECT_EQ(parseXmlModelBuffer(xml.c_str(), &b, false), 0);
        EXPECT_EQ(b.paths(), (std::vector<std::string>{"/nta/instantiation", "/nta/system"}));
    }
}

TEST(XmlDocument, ExternalEntitiesAreNotLoaded) {
    XmlOutcome out;
    // The entity names the model fixture, a file that exists, so its absence from the calls cannot
    // come from a missing file. The declaration then reads as empty and only the system line
    // produces calls.
    readXml(out, "<!DOCTYPE nta [<!ENTITY secret SYSTEM \"" + modelPath +
                     "\">]><nta><declaration>&secret;</declaration><system>system P;</system></nta>");
    EXPECT_EQ(out.failure, "");
    EXPECT_EQ(out.calls(), "process(P) processListEnd done");
}

TEST(XmlDocument, LscLocationIntegers) {
    struct case_t {
        const char* element;
        int32_t value;
    };
    // An optional minus and the leading digits are read, and the rest is ignored: 12abc gives 12.
    // No digit at the start, a leading blank included, gives -1, as does a value outside 32 bits.
    // 4294967296 is 2 to the power 32 and would wrap to 0 if it were merely truncated.
    const std::vector<case_t> cases = {
        {"<lsclocation>12abc</lsclocation>", 12},
        {"<lsclocation>-0</lsclocation>", 0},
        {"<lsclocation>-2147483648</lsclocation>", INT_MIN},
        {"<lsclocation>2147483647</lsclocation>", INT_MAX},
        {"<lsclocation>2147483648</lsclocation>", -1},
        {"<lsclocation>4294967296</lsclocation>", -1},
        {"<lsclocation>99999999999999999999</lsclocation>", -1},
        {"<lsclocation> 7</lsclocation>", -1},
        {"<lsclocation>-</lsclocation>", -1},
        {"<lsclocation></lsclocation>", -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.element);
        std::string xml = std::string("<nta>") + c.element + "</nta>";
        XmlRecordingBuilder b;
        // The text, the builder and the reader are declared in this order, so the reader is
        // destroyed before the things it was given.
        auto nodes = ZOLT::XmlNodeStream::fromMemory(xml.c_str(), int(xml.size()), 0);
        ASSERT_NE(nodes, nullptr);
        ZOLT::XMLReader reader(std::move(nodes), &b, true);
        // readInteger is tested on its own, so the test first has to bring the reader to the
        // lsclocation element. The second next() leaves the root, so that the following search
        // looks inside it.
        reader.next();
        ASSERT_TRUE(reader.findElement(ZOLT::TAG_NTA));
        reader.next();
        ASSERT_TRUE(reader.findElement(ZOLT::TAG_LSCLOCATION));
        EXPECT_EQ(reader.readInteger(), c.value);
    }
}
