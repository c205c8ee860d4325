// Which analyses a model allows, over small documents built by hand and type-checked first.

#include "tests/typecheck/model_fixture.h"
#include "typecheck/featurechecker.h"

namespace kavrel::test {
namespace {

// Finds out which kinds of analysis FeatureChecker allows for a model that has one particular
// feature. Each row becomes a new document with one template, one location and a self-loop edge
// that carry the channel, invariant, guard and update of the row. TypeChecker walks the document
// first, and FeatureChecker then reads the result. The rows differ in the symbolic and stochastic
// flags, while the concrete flag is expected to hold for each of them.
TEST(FeatureChecker, FlagsByModelFeature) {
    struct Case {
        std::string name;
        std::string
            channel; // a global channel declaration: "", "chan", "urgent", "broadcast", "array", "local"
        std::string invariant;
        std::string guard;
        std::string update;
        bool dynamic;
        bool symbolic;
        bool stochastic;
    };
    // A rate other than 0 or 1 costs the symbolic analysis unless the clock is hybrid, and it is
    // found inside a conjunction too. The double guard differs: "d < 1.5" counts when it is the
    // whole guard but not beside "x <= 5". An assignment to a double is found after a comma as
    // well. The stochastic flag is lost to a global channel that is neither broadcast nor an
    // array.
    const std::vector<Case> cases = {
        {"integers, clocks, broadcast", "broadcast", "x <= 5", "i > 0 && x >= 2", "i = 1, x = 0", false, true,
         true},
        {"plain channel", "chan", "", "", "", false, true, false},
        {"urgent channel", "urgent", "", "", "", false, true, false},
        {"array of channels", "array", "", "", "", false, true, true},
        {"channel of a template", "local", "", "", "", false, true, true},
        {"rate 0", "", "x' == 0", "", "", false, true, true},
        {"rate 1", "", "x' == 1", "", "", false, true, true},
        {"rate 2", "", "x' == 2", "", "", false, false, true},
        {"rate 2 of a hybrid clock", "", "h' == 2", "", "", false, true, true},
        {"rate in a conjunction", "", "x <= 5 && x' == 3", "", "", false, false, true},
        {"rate on the right", "", "2 == x'", "", "", false, false, true},
        {"double upper bound guard", "", "", "d < 1.5", "", false, false, true},
        {"double lower bound guard", "", "", "d > 1.5", "", false, true, true},
        {"double guard in a conjunction", "", "", "x <= 5 && d < 1.5", "", false, true, true},
        {"double assignment", "", "", "", "d = d * 1.5", false, false, true},
        {"clock set to a double", "", "", "", "x = 1.5", false, true, true},
        {"compound double assignment", "", "", "", "d += 1.5", false, true, true},
        {"double assignment after a comma", "", "", "", "i = 1, d = 0.5", false, false, true},
        {"dynamic template", "", "", "", "", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture model;
        model.declare("x", primitive(CLOCK));
        model.declare("h", primitive(CLOCK).createPrefix(HYBRID));
        model.declare("i", plainInt());
        model.declare("d", primitive(DOUBLE));
        if (c.channel == "chan") model.declare("c", primitive(CHANNEL));
        if (c.channel == "urgent") model.declare("c", primitive(CHANNEL).createPrefix(URGENT));
        if (c.channel == "broadcast") model.declare("c", primitive(CHANNEL).createPrefix(BROADCAST));
        if (c.channel == "array") model.declare("c", arrayOf(primitive(CHANNEL), 2));

        template_t& templ = model.doc.addTemplate("P", frame_t::createFrame(), position_t(), true, "", "");
        // Declared in the template and not in the globals: the same plain channel type that clears
        // the stochastic flag as "chan" leaves it set here.
        if (c.channel == "local") templ.addVariable(primitive(CHANNEL), "c", {}, position_t());
        location_t& location = templ.addLocation(
            "L", c.invariant.empty() ? expression_t() : model.parse(c.invariant), {}, position_t());
        templ.init = location.uid;
        edge_t& edge = templ.addEdge(location.uid, location.uid, true, "");
        // Where the model gives none, a guard and an update are the constant 1.
        edge.guard = c.guard.empty() ? intConstant(1) : model.parse(c.guard);
        edge.assign = c.update.empty() ? intConstant(1) : model.parse(c.update);
        if (c.dynamic) {
            template_t& spawned = model.doc.addDynamicTemplate("D", frame_t::createFrame(), position_t());
            spawned.isDefined = true;
        }

        TypeChecker checker(model.doc);
        model.doc.accept(checker);
        // "d += 1.5" is refused by the type checker; the feature checker must still leave it alone.
        if (c.update != "d += 1.5") {
            // Any other row must be free of type errors, or the flags below would describe a model
            // that was never valid.
            ASSERT_TRUE(model.errors().empty()) << model.errors()[0];
        }

        // The constructor does the whole analysis, so the flags can be read at once, and the type
        // check has to be finished by now.
        FeatureChecker features(model.doc);
        EXPECT_EQ(features.symbolic, c.symbolic);
        EXPECT_EQ(features.stochastic, c.stochastic);
        EXPECT_TRUE(features.concrete);
    }
}

} // namespace
} // namespace kavrel::test
