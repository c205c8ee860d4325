// The clock flow the compiler reads from an update: the copies that survive the whole update, in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/model.h"
#include "tests/compiler/compiler_fixture.h"

namespace {

using kavrel::test::CompiledFixture;

struct FlowCase {
    const char* update;
    bool exact;
    std::vector<std::pair<std::string, std::string>> copies; // (to, from)
    std::vector<std::string> written;                        // of an exact flow
};

TEST(ClockFlow, UpdatesCopyWhatSurvivesTheirLaterAssignments) {
    const FlowCase cases[] = {
        {"x = z", true, {{"x", "z"}}, {"x"}},
        {"x = 0", true, {}, {"x"}},
        // The copy is overwritten in the same update: z reads nothing of w.
        {"z = w, z = 0, x = 0", true, {}, {"x", "z"}},
        // Resetting the source after the copy leaves the copy its old value.
        {"y = z, z = 0", true, {{"y", "z"}}, {"y", "z"}},
        // A copy of a copy reaches back to the first source; z = x then gives z its own value again.
        {"x = z, y = x", true, {{"x", "z"}, {"y", "z"}}, {"x", "y"}},
        {"x = z, z = x", true, {{"x", "z"}}, {"x"}},
        {"x = x, n = 2", true, {}, {}},
        // A cell chosen at run time, and a value computed from a clock, are no copies to follow.
        {"a[n] = z", false, {}, {}},
        {"a = b", false, {}, {}},
    };
    for (const FlowCase& c : cases) {
        const std::string xml =
            std::string(R"(<nta><declaration>clock x, y, z, w; clock a[2], b[2]; int[0,1] n;</declaration>)"
                        R"(<template><name>T</name><location id="l0"><name>L0</name></location>)"
                        R"(<init ref="l0"/><transition><source ref="l0"/><target ref="l0"/>)"
                        R"(<label kind="assignment">)") +
            c.update + R"(</label></transition></template><system>P = T(); system P;</system></nta>)";
        CompiledFixture f(xml);
        auto clock = [&](const std::string& name) {
            EvaluationContext context(nullptr);
            return static_cast<uint32_t>(f.variable(name)->evaluate(context));
        };
        const Edge& edge = *f.system->processes[0]->pendingEdges.at(0);
        ASSERT_TRUE(edge.clockFlow.has_value()) << c.update;
        const ClockFlow& flow = *edge.clockFlow;
        EXPECT_EQ(flow.exact, c.exact) << c.update;
        if (!c.exact) {
            // Every written clock may hold what the update read.
            EXPECT_FALSE(flow.written.empty()) << c.update;
            continue;
        }
        std::vector<ClockFlow::Copy> expected;
        for (const auto& [to, from] : c.copies) expected.push_back({clock(to), clock(from)});
        EXPECT_EQ(flow.copies, expected) << c.update;
        IntervalSet<int32_t> written;
        for (const std::string& name : c.written) {
            const auto k = static_cast<int32_t>(clock(name));
            addInterval(written, k, k);
        }
        EXPECT_EQ(flow.written, written) << c.update;
    }
}

} // namespace
