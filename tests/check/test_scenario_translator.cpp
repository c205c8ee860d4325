// The observer of a chart and the instrumented model, read back from the document the translation wrote.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/model_checker.h"
#include "check/scenario_translator.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace {

using namespace ZOLT;

// A and B exchange c1 and c2; the chart body follows the instance lines A (id a) and B (id b).
std::string model(const std::string& chart, const std::string& declarations = "",
                  const std::string& mode = "iterative", const std::string& extraLocation = "") {
    // A sends c1 from a0 to a1 and c2 on the way back, and B can receive either at any time.
    // Processes are numbered in the order of the system line, so A is 1 and B is 2 in the guards
    // and updates expected below. extraLocation lands among A's locations, before the init
    // element.
    return "<nta><declaration>chan c1, c2; int x, y; bool flag;" + declarations +
           "</declaration>"
           "<template><name>A</name><location id='a0'><name>a0</name></location>"
           "<location id='a1'><name>a1</name></location>" +
           extraLocation +
           "<init ref='a0'/>"
           "<transition><source ref='a0'/><target ref='a1'/><label kind='guard'>x &gt;= 0</label>"
           "<label kind='synchronisation'>c1!</label><label kind='assignment'>x = 1</label></transition>"
           "<transition><source ref='a1'/><target ref='a0'/><label kind='synchronisation'>c2!</label>"
           "</transition></template>"
           "<template><name>B</name><location id='b0'><name>b0</name></location><init ref='b0'/>"
           "<transition><source ref='b0'/><target ref='b0'/><label kind='synchronisation'>c1?</label>"
           "</transition><transition><source ref='b0'/><target ref='b0'/>"
           "<label kind='synchronisation'>c2?</label></transition></template>"
           "<lsc><name>S</name><type>Universal</type><mode>" +
           mode +
           "</mode><instance id='a'><name>A</name></instance><instance id='b'><name>B</name></instance>" +
           chart + "</lsc><system>system A, B;</system></nta>";
}

// at decides the order of events, not the position in the text: in Shapes a condition at 2 that is
// written after a message at 3 still comes first.
std::string message(const char* from, const char* to, int at, const char* channel) {
    return std::string("<message><source ref='") + from + "'/><target ref='" + to + "'/><lsclocation>" +
           std::to_string(at) + "</lsclocation><label kind='message'>" + channel + "</label></message>";
}

// label is pasted into the XML as it is, so a less-than sign has to arrive already escaped.
std::string condition(const char* anchor, int at, const char* label, bool hot) {
    return std::string("<condition><anchor instanceid='") + anchor + "'/><lsclocation>" + std::to_string(at) +
           "</lsclocation><temperature>" + (hot ? "hot" : "cold") + "</temperature><label kind='condition'>" +
           label + "</label></condition>";
}

// The prechart ends at 5, so a message at 3 belongs to it and one at 8 to the main chart.
const std::string PRECHART = "<prechart><lsclocation>5</lsclocation></prechart>";

// Loads a model, has a ModelChecker compile it and runs the Composer on its chart S, after which a
// test reads the result from the document. document is declared first, because the checker and the
// composer work on it and must not outlive it.
struct Translated {
    std::unique_ptr<Document> document = std::make_unique<Document>();
    std::shared_ptr<ModelChecker> checker;
    std::unique_ptr<Composer> composer;
    std::string failure;

    explicit Translated(const std::string& xml, bool composeAll = false, std::function<void()> tick = {}) {
        EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *document, true, {}), 0);
        // Reported before the translation starts, so that a mistake in a test's own model is not
        // taken for one of the translation.
        for (const auto& e : document->errors) ADD_FAILURE() << e.message << " " << e.context;
        checker = std::make_shared<ModelChecker>(document.get(), VerificationOptions());
        // Needed before the composer is made, which takes over the checker's compiler and System.
        checker->initialise();
        symbol_t chart;
        EXPECT_TRUE(document->globals.frame.resolve("S", chart));
        composer = std::make_unique<Composer>(*document, checker->getCompiler(),
                                              static_cast<instance_t*>(chart.getData()),
                                              checker->getSystem().shared_from_this());
        // Has to be set before the build, because the cut exploration calls it.
        if (tick) composer->setTick(tick);
        try {
            // buildObserver leaves the sends and receives of the model as they were; compose also
            // rewrites them so that they record who communicates.
            if (composeAll)
                composer->compose();
            else
                composer->buildObserver();
        } catch (const std::exception& e) {
            // Kept as text, because some tests expect a refusal and compare its wording, while the
            // others require an empty string.
            failure = e.what();
        }
        for (const auto& e : document->errors) ADD_FAILURE() << e.message << " " << e.context;
    }
    // The composer uses the checker's compiler and System, so it goes first, then the checker, and
    // the document last as a member.
    ~Translated() {
        composer.reset();
        checker.reset();
    }
    template_t* templ(const std::string& name) { return document->findTemplate(name); }
    // "name" per location, with "*" for committed and "^" for the initial one.
    static std::string locations(const template_t& t) {
        // Names follow the order in the template, so the tests pin that order too. A location that
        // is both committed and initial reads lmin*^.
        std::string text;
        for (const location_t& l : t.locations)
            text += (text.empty() ? "" : " ") + l.uid.getName() + (l.uid.getType().is(COMMITTED) ? "*" : "") +
                    (t.init == l.uid ? "^" : "");
        return text;
    }
    // "source>target [guard] sync {update}" per edge, blank parts left out.
    static std::vector<std::string> edges(const template_t& t) {
        std::vector<std::string> out;
        for (const edge_t& e : t.edges) {
            std::string text = e.src->uid.getName() + ">" + e.dst->uid.getName();
            // A guard of constant 1 restricts nothing and a constant as update changes nothing, so
            // both count as blank. A constant guard with another value would still be shown.
            if (!e.guard.empty() && !(e.guard.getKind() == CONSTANT && e.guard.getValue() == 1))
                text += " [" + e.guard.str() + "]";
            if (!e.sync.empty()) text += " " + e.sync.str();
            if (!e.assign.empty() && e.assign.getKind() != CONSTANT) text += " {" + e.assign.str() + "}";
            out.push_back(text);
        }
        return out;
    }
};

TEST(ScenarioObserver, Shapes) {
    struct Case {
        const char* what;
        std::string chart;
        std::string locations;
        std::vector<std::string> edges;
    };
    // Holds for a communication from A, process 1, to B, process 2. Its negation on a self-loop
    // lets other pairs use the channel without moving the observer.
    const std::string ab = "src == 1 && dst == 2";
    // Process numbers start at 1, so the cleared pair matches no message until both numbers are
    // written again.
    const std::string reset = "{src = 0, dst = 0}";
    // In the first row the c1 at 3 leads from lpmin to lmin and the c2 at 8 on to lmax, which is
    // committed and returns to lpmin for the next round. Another c1 in lmin is out of order and
    // leads to Err, which has no way back. Each list has the steps of the chart first, then the
    // return from lmax, the self-loops and the edges to Err.
    const std::vector<Case> cases = {
        {"prechart m1, main m2",
         PRECHART + message("a", "b", 3, "c1") + message("a", "b", 8, "c2"),
         "lpmin^ lmin lmax* Err*",
         {"lmin>lmax [" + ab + "] c2? " + reset, "lpmin>lmin [" + ab + "] c1? " + reset, "lmax>lpmin",
          "lpmin>lpmin [!(" + ab + ")] c1? " + reset, "lmin>lmin [!(" + ab + ")] c1? " + reset,
          "lpmin>lpmin [!(" + ab + ")] c2? " + reset, "lmin>lmin [!(" + ab + ")] c2? " + reset,
          "lmin>Err [" + ab + "] c1?"}},
        {"no prechart",
         message("a", "b", 3, "c1") + message("a", "b", 8, "c2"),
         "lmin^ id1 lmax* Err*",
         {"id1>lmax [" + ab + "] c2? " + reset, "lmin>id1 [" + ab + "] c1? " + reset, "lmax>lmin",
          "lmin>lmin [!(" + ab + ")] c1? " + reset, "id1>id1 [!(" + ab + ")] c1? " + reset,
          "lmin>lmin [!(" + ab + ")] c2? " + reset, "id1>id1 [!(" + ab + ")] c2? " + reset,
          "lmin>Err [" + ab + "] c2?", "id1>Err [" + ab + "] c1?"}},
        {"a cold condition first: its source is committed and a false one abandons the chart",
         message("a", "b", 3, "c1") + condition("a", 2, "x &lt; 5", false),
         "lmin*^ id1 lmax* Err*",
         {"id1>lmax [" + ab + "] c1? " + reset, "lmin>id1 [x < 5]", "lmax>lmin",
          "id1>id1 [!(" + ab + ")] c1? " + reset, "lmin>lmin [x >= 5]", "lmin>Err [" + ab + "] c1?"}},
        {"a hot disjunction: one violation edge",
         message("a", "b", 3, "c1") + condition("a", 2, "x == 1 || y == 2", true),
         "lmin*^ id1 lmax* Err*",
         {"id1>lmax [" + ab + "] c1? " + reset, "lmin>id1 [x == 1 || y == 2]", "lmax>lmin",
          "id1>id1 [!(" + ab + ")] c1? " + reset, "lmin>Err [" + ab + "] c1?",
          "lmin>Err [x != 1 && y != 2]"}},
        // A communication that repeats the next expected message is that message, not one out of order:
        // no edge to Err takes it, nor does a prechart restart on it.
        {"a message repeated from the prechart",
         PRECHART + message("a", "b", 3, "c1") + message("a", "b", 8, "c1"),
         "lpmin^ lmin lmax* Err*",
         {"lmin>lmax [" + ab + "] c1? " + reset, "lpmin>lmin [" + ab + "] c1? " + reset, "lmax>lpmin",
          "lpmin>lpmin [!(" + ab + ")] c1? " + reset, "lmin>lmin [!(" + ab + ")] c1? " + reset}},
        {"a message repeated in the main chart",
         message("a", "b", 3, "c1") + message("a", "b", 8, "c1") + message("a", "b", 9, "c2"),
         "lmin^ id1 id2 lmax* Err*",
         {"id2>lmax [" + ab + "] c2? " + reset, "id1>id2 [" + ab + "] c1? " + reset,
          "lmin>id1 [" + ab + "] c1? " + reset, "lmax>lmin", "lmin>lmin [!(" + ab + ")] c1? " + reset,
          "id1>id1 [!(" + ab + ")] c1? " + reset, "id2>id2 [!(" + ab + ")] c1? " + reset,
          "lmin>lmin [!(" + ab + ")] c2? " + reset, "id1>id1 [!(" + ab + ")] c2? " + reset,
          "id2>id2 [!(" + ab + ")] c2? " + reset, "lmin>Err [" + ab + "] c2?", "id1>Err [" + ab + "] c2?",
          "id2>Err [" + ab + "] c1?", "id2>Err [" + ab + "] c1?"}},
        {"a prechart that holds nothing is none",
         "<prechart><lsclocation>1</lsclocation></prechart>" + message("a", "b", 3, "c1"),
         "lmin^ lmax* Err*",
         {"lmin>lmax [" + ab + "] c1? " + reset, "lmax>lmin", "lmin>lmin [!(" + ab + ")] c1? " + reset}},
        {"a bool condition has no violation edge",
         message("a", "b", 3, "c1") + condition("a", 2, "flag", true),
         "lmin*^ id1 lmax* Err*",
         {"id1>lmax [" + ab + "] c1? " + reset, "lmin>id1 [flag]", "lmax>lmin",
          "id1>id1 [!(" + ab + ")] c1? " + reset, "lmin>Err [" + ab + "] c1?"}},
    };
    for (const Case& c : cases) {
        // Without compose the observer listens on c1 and c2 themselves and not on their copies.
        Translated t(model(c.chart));
        EXPECT_EQ(t.failure, "") << c.what;
        template_t* observer = t.templ("obsTATemplate");
        ASSERT_NE(observer, nullptr) << c.what;
        EXPECT_EQ(Translated::locations(*observer), c.locations) << c.what;
        // Compares order as well as content, so building the edges in another order fails here
        // even if the automaton means the same.
        EXPECT_EQ(Translated::edges(*observer), c.edges) << c.what;
        EXPECT_EQ(t.document->observerProcessName, "obsTA") << c.what;
    }
}

// Names the model already uses are lengthened: the observer template, its instance and the flags.
TEST(ScenarioObserver, TakenNames) {
    // Runs the full composition, because mayFire appears only on the rewritten sends.
    Translated t(model(message("a", "b", 3, "c1"), "int obsTATemplate, obsTA, mayFire;"), true);
    ASSERT_EQ(t.failure, "");
    EXPECT_NE(t.templ("obsTATemplate_o"), nullptr);
    EXPECT_EQ(t.document->observerProcessName, "obsTA_o");
    EXPECT_EQ(Translated::edges(*t.templ("B"))[0], "b0>b0 c1? {dst = 2}");
    // Index 2 is the second half of the split c1 send, the one that fires the copy channel and
    // frees the flag again.
    EXPECT_EQ(Translated::edges(*t.templ("A"))[2], "o_id0>a1 c1_o! {mayFire_o = true}");
}

// A send on an element of a chart channel array goes through a copy array of plain channels.
TEST(ScenarioComposition, ChannelArrays) {
    // A sends on c[i] with a variable index while the chart names c[1]. The edge may hit that
    // element, so it is split although the index is not known beforehand.
    const std::string xml =
        "<nta><declaration>urgent chan c[3]; int[0,2] i;</declaration>"
        "<template><name>A</name><location id='a0'><name>a0</name></location>"
        "<location id='a1'><name>a1</name></location><init ref='a0'/>"
        "<transition><source ref='a0'/><target ref='a1'/><label kind='synchronisation'>c[i]!</label>"
        "</transition></template>"
        "<template><name>B</name><location id='b0'><name>b0</name></location><init ref='b0'/>"
        "<transition><source ref='b0'/><target ref='b0'/><label kind='synchronisation'>c[1]?</label>"
        "</transition></template>"
        "<lsc><name>S</name><type>Universal</type><mode>iterative</mode><instance id='a'><name>A</name>"
        "</instance><instance id='b'><name>B</name></instance>" +
        message("a", "b", 3, "c[1]") + "</lsc><system>system A, B;</system></nta>";
    Translated t(xml, true);
    ASSERT_EQ(t.failure, "");
    // Both halves keep the index, so the copy tells the observer which element was used.
    EXPECT_EQ(Translated::edges(*t.templ("A")),
              (std::vector<std::string>{"a0>o_id0 [mayFire] c[i]! {mayFire = false, src = 1}",
                                        "o_id0>a1 c_o[i]! {mayFire = true}"}));
    symbol_t copy;
    // The copy keeps the array shape of c but not its urgent prefix.
    ASSERT_TRUE(t.document->globals.frame.resolve("c_o", copy));
    EXPECT_TRUE(copy.getType().is(ARRAY));
    EXPECT_FALSE(copy.getType().is(URGENT));
}

// A long sequential chart: one location per cut, found again without comparing every cut with every other.
TEST(ScenarioObserver, LongSequentialChart) {
    std::string chart;
    const int count = 100;
    // Each message comes strictly after the one before, at heights 0 to 99, so the chart has a
    // single path of cuts.
    for (int k = 0; k < count; ++k) chart += message("a", "b", k, k % 2 == 0 ? "c1" : "c2");
    Translated t(model(chart));
    ASSERT_EQ(t.failure, "");
    const template_t* observer = t.templ("obsTATemplate");
    ASSERT_NE(observer, nullptr);
    // The 100 messages give lmin, 99 cuts in between and lmax, which is 101 locations, and Err
    // makes it 102. That puts lmax at index 100 and Err at 101.
    ASSERT_EQ(observer->locations.size(), static_cast<size_t>(count + 2));
    EXPECT_EQ(observer->locations[count].uid.getName(), "lmax");
    EXPECT_EQ(observer->locations[count + 1].uid.getName(), "Err");
}

// The cut exploration ticks once per new cut, so a caller can stop a chart whose cuts are too many.
TEST(ScenarioObserver, ExplorationTicksAndCanBeStopped) {
    std::string chart;
    for (int k = 0; k < 4; ++k) chart += message("a", "b", k, "c1");
    int ticks = 0;
    Translated counted(model(chart), false, [&] { ++ticks; });
    // Four messages in a row have five cuts; the initial one is not new, which leaves 4 ticks.
    EXPECT_EQ(ticks, 4);
    // The exception passes out of the exploration and buildObserver and ends in failure. The
    // constructor would also report any error left in the document.
    Translated stopped(model(chart), false, [&] { throw std::runtime_error("stopped"); });
    EXPECT_EQ(stopped.failure, "stopped");
}

TEST(ScenarioComposition, InstrumentedModel) {
    const std::string chart = PRECHART + message("a", "b", 3, "c1") + message("a", "b", 8, "c2");
    struct Case {
        const char* what;
        std::string declarations;
        std::string extraLocation;
        std::vector<std::string> a;
        std::string suffix;
    };
    // Take A's first send. In a0 it needs mayFire, fires c1, sets mayFire to false and src to 1,
    // while B's receive sets dst to 2. From o_id0 the copy c1_o fires next and mayFire becomes
    // true again. No other send guarded by mayFire can start in between, so src and dst belong to
    // one communication when the observer reads them.
    const std::vector<Case> cases = {
        {"sends split through committed locations",
         "",
         "",
         {"a0>o_id0 [x >= 0 && mayFire] c1! {x = 1, mayFire = false, src = 1}",
          "o_id0>a1 c1_o! {mayFire = true}", "a1>o_id1 [mayFire] c2! {mayFire = false, src = 1}",
          "o_id1>a0 c2_o! {mayFire = true}"},
         "_o"},
        {"a channel named with the suffix moves it on",
         "chan c1_o;",
         "",
         {"a0>o_id0 [x >= 0 && mayFire] c1! {x = 1, mayFire = false, src = 1}",
          "o_id0>a1 c1_o0! {mayFire = true}", "a1>o_id1 [mayFire] c2! {mayFire = false, src = 1}",
          "o_id1>a0 c2_o0! {mayFire = true}"},
         "_o0"},
        {"a location named o_id0 is kept",
         "",
         "<location id='a2'><name>o_id0</name></location>",
         {"a0>o_o_id0 [x >= 0 && mayFire] c1! {x = 1, mayFire = false, src = 1}",
          "o_o_id0>a1 c1_o! {mayFire = true}", "a1>o_id1 [mayFire] c2! {mayFire = false, src = 1}",
          "o_id1>a0 c2_o! {mayFire = true}"},
         "_o"},
    };
    for (const Case& c : cases) {
        Translated t(model(chart, c.declarations, "iterative", c.extraLocation), true);
        ASSERT_EQ(t.failure, "") << c.what;
        // One taken channel name moves the suffix for both channels: with c1_o declared, c2
        // becomes c2_o0 as well. Location names are lengthened one by one instead, so o_id0 turns
        // into o_o_id0 while o_id1 stays.
        EXPECT_EQ(t.composer->getChannelSuffix(), c.suffix) << c.what;
        EXPECT_EQ(Translated::edges(*t.templ("A")), c.a) << c.what;
        EXPECT_EQ(Translated::edges(*t.templ("B")),
                  (std::vector<std::string>{"b0>b0 c1? {dst = 2}", "b0>b0 c2? {dst = 2}"}))
            << c.what;
        const std::vector<std::string> observer = Translated::edges(*t.templ("obsTATemplate"));
        // The observer listens on the copy, which fires after the first half has written src and
        // dst. On c2 itself its guard would be tested before those updates and see the old
        // numbers.
        const std::string channel = "c2" + c.suffix + "?";
        EXPECT_EQ(observer[0],
                  "lmin>lmax [src == 1 && dst == 2] " + channel + " {src = 0, dst = 0, nxtCmt = true}")
            << c.what;
        // nxtCmt is set on the step into the committed lmax and cleared here on the step out of
        // it.
        EXPECT_EQ(observer[2], "lmax>lpmin {nxtCmt = false}") << c.what;
        ASSERT_FALSE(t.document->processes.empty());
        // The observer is put behind the model's own processes, whose positions therefore do not
        // shift.
        EXPECT_EQ(t.document->processes.back().uid.getName(), "obsTA") << c.what;
    }
}

// One template T (guard x > 3, update x = 0) and a set P over two parameters; the chart names its lines.
std::string sharedModel(const std::string& lines, const std::string& declarations = "",
                        const std::string& select = "") {
    // A, B and C are three processes of the one template T. P stands in the system line without
    // arguments, and since int[1,1] and int[2,2] hold one value each, the set has the single
    // process P(1,2). select is pasted in front of the guard of T's edge.
    return "<nta><declaration>chan go; clock x;" + declarations +
           "</declaration>"
           "<template><name>T</name><location id='t0'><name>t0</name></location><init ref='t0'/>"
           "<transition><source ref='t0'/><target ref='t0'/>" +
           select +
           "<label kind='guard'>x &gt; 3</label>"
           "<label kind='synchronisation'>go!</label><label kind='assignment'>x = 0</label></transition>"
           "</template>"
           "<template><name>P</name><parameter>int[1,1] i, int[2,2] j</parameter>"
           "<location id='p0'><name>p0</name></location><init ref='p0'/>"
           "<transition><source ref='p0'/><target ref='p0'/><label kind='synchronisation'>go?</label>"
           "</transition></template>"
           "<lsc><name>S</name><type>Universal</type><mode>iterative</mode>" +
           lines +
           "<message><source ref='l1'/><target ref='l2'/><lsclocation>3</lsclocation>"
           "<label kind='message'>go</label></message></lsc>"
           "<system>A = T(); B = T(); C = T(); system A, B, C, P;</system></nta>";
}

TEST(ScenarioPreparation, NamesTemplatesAndProcessSets) {
    Translated t(
        sharedModel("<instance id='l1'><name>A</name></instance><instance id='l2'><name>P(1,2)</name>"
                    "</instance>",
                    "int src;"));
    ASSERT_EQ(t.failure, "");
    // Only the name that clashes is lengthened; dst is free and stays.
    EXPECT_EQ(t.composer->getSenderName(), "src_o");
    EXPECT_EQ(t.composer->getReceiverName(), "dst");
    std::vector<std::string> processes;
    for (const instance_t& p : t.document->processes)
        if (p.uid.getName() != "obsTA") processes.push_back(p.uid.getName() + ":" + p.templ->uid.getName());
    // A and B each get a copy of the shared T, and C, the last of the three, keeps T itself. The
    // set P has given way to its one process, P1_2.
    EXPECT_EQ(processes, (std::vector<std::string>{"A:ATemplate", "B:BTemplate", "C:T", "P1_2:P"}));
    // Numbers start at 1 and follow the system line. The receiver P1_2 is 4, which returns in the
    // observer's guard dst == 4 below.
    EXPECT_EQ(t.composer->getProcessNumbers(),
              (std::map<std::string, int32_t>{{"A", 1}, {"B", 2}, {"C", 3}, {"P1_2", 4}}));
    // The copies keep the guard and the update.
    EXPECT_EQ(Translated::edges(*t.templ("ATemplate")),
              (std::vector<std::string>{"t0>t0 [x > 3] go! {x = 0}"}));
    // The instance line of the chart is renamed along with the process and no longer says P(1,2).
    EXPECT_EQ(t.templ("S")->instances[1].uid.getName(), "P1_2");
    EXPECT_EQ(Translated::edges(*t.templ("obsTATemplate"))[0],
              "lmin>lmax [src_o == 1 && dst == 4] go? {src_o = 0, dst = 0}");
}

TEST(ScenarioPreparation, Refusals) {
    struct Case {
        std::string lines;
        std::string declarations;
        std::string select;
        bool compose;
        const char* failure;
    };
    const std::string lines =
        "<instance id='l1'><name>A</name></instance><instance id='l2'><name>C</name></instance>";
    // In the prechart row the only message is at 3, before the prechart's end at 5, so the main
    // chart is empty. The two select rows fail at different stages: one select variable survives
    // the copying of T, so the refusal comes from compose and names the copy ATemplate, while two
    // variables already stop buildObserver and the text names T.
    const Case cases[] = {
        {"<instance id='l1'><name>A</name></instance><instance id='l2'><name>Q</name></instance>", "", "",
         false, "$No_such_TA_process: Q"},
        {lines + "<prechart><lsclocation>5</lsclocation></prechart>", "", "", false,
         "The chart has no events outside its prechart: S"},
        {lines, "", "<label kind='select'>e : int[0,1]</label>", true,
         "A send on a chart channel from an edge with select variables cannot be observed: ATemplate: t0 -> "
         "t0"},
        {lines, "", "<label kind='select'>e : int[0,1], f : int[0,1]</label>", false,
         "An edge with several select variables in a template shared by several processes cannot be "
         "observed: T: "
         "t0 -> t0"},
    };
    for (const Case& c : cases) {
        Translated t(sharedModel(c.lines, c.declarations, c.select), c.compose);
        EXPECT_EQ(t.failure, c.failure);
    }
}

} // namespace
