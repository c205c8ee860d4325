// Chart regions: the grouping of messages, conditions and updates, the per-line view, cuts, and the binding
// of an instance line to its process instance.
#include "model/document.h"
#include "model/lsc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZOLT;

namespace {

// A chart with three instance lines. Element labels are integer constants so that they print.
struct Chart {
    Document document;
    template_t& chart = document.addTemplate("S", frame_t::createFrame(), position_t(), false, "", "");
    symbol_t line[3];

    // Gives each instance line a record and a symbol that is handed the record's address. Symbol
    // line[i] and record chart.instances[i] belong together because both are made in the same
    // pass, so the helpers below can take the index i for either.
    Chart() {
        for (int i = 0; i < 3; ++i) {
            instance_line_t& record = chart.addInstanceLine();
            line[i] = chart.frame.addSymbol("L" + std::to_string(i), type_t::createPrimitive(INSTANCE_LINE),
                                            position_t(), &record);
        }
    }
    instance_line_t& lineRecord(int i) { return chart.instances[i]; }
    // Records are numbered from 0 in the order they are added, separately for messages, conditions
    // and updates, and the tables below rely on that. src and dst are indices into line; which of
    // them is the target matters when elements are grouped.
    void message(int src, int dst, int32_t location, bool pre = false) {
        chart.addMessage(line[src], line[dst], location, pre);
    }
    // The order of the anchors is kept, since grouping looks at the first anchor first. The final
    // false means not hot; the chart region test of the printer passes true there and gets the
    // text HOT.
    void condition(std::vector<int> anchors, int32_t location, bool pre = false) {
        std::vector<symbol_t> symbols;
        for (int a : anchors) symbols.push_back(line[a]);
        chart.addCondition(symbols, location, pre, false);
    }
    void update(int anchor, int32_t location, bool pre = false) {
        chart.addUpdate(line[anchor], location, pre);
    }
};

// A region as the numbers of its message, condition and update (-1 for an absent one).
struct Numbers {
    int32_t message, condition, update;
    bool operator==(const Numbers&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Numbers& n) {
    return out << "{m" << n.message << " c" << n.condition << " u" << n.update << "}";
}
// Follows the three pointers without a null test, so it only takes regions from getRegions, where
// an absent element is an empty record numbered -1. A default-constructed region holds null
// pointers and must not be passed.
std::vector<Numbers> numbers(const std::vector<lsc_region_t>& regions) {
    std::vector<Numbers> result;
    for (const lsc_region_t& r : regions)
        result.push_back({r.message->getNumber(), r.condition->getNumber(), r.update->getNumber()});
    return result;
}

// The expected lists follow from one order: a region for each message, then one for each condition
// no message took, then one for each update left over. A message looks on its target line before
// its source line, and only at its own location.
TEST(Regions, GroupingOfAChart) {
    struct Case {
        const char* what;
        void (*build)(Chart&);
        std::vector<Numbers> regions;
    };
    const std::vector<Case> cases = {
        {"message, condition and update at one location make one region",
         [](Chart& c) {
             c.message(0, 1, 5);
             c.condition({1}, 5);
             c.update(0, 5);
         },
         {{0, 0, 0}}},
        {"the condition on the target line wins; the other gets its own region",
         [](Chart& c) {
             c.condition({0}, 5); // on the source line, first in the chart
             c.condition({1}, 5); // on the target line
             c.message(0, 1, 5);
         },
         {{0, 1, -1}, {-1, 0, -1}}},
        {"the update on the target line wins over the one on the source line",
         [](Chart& c) {
             c.update(0, 5);
             c.update(1, 5);
             c.message(0, 1, 5);
         },
         {{0, -1, 1}, {-1, -1, 0}}},
        {"an element on the source line is taken when the target line has none",
         [](Chart& c) {
             c.message(0, 1, 5);
             c.condition({2}, 5);
             c.condition({0}, 5);
             c.update(0, 5);
         },
         {{0, 1, 0}, {-1, 0, -1}}},
        {"two messages share a condition on their common line",
         [](Chart& c) {
             c.message(0, 1, 3);
             c.message(2, 1, 3);
             c.condition({1}, 3);
         },
         {{0, 0, -1}, {1, 0, -1}}},
        {"elements at other locations are not taken",
         [](Chart& c) {
             // The locations 3, 4 and 2 all differ, so nothing is joined. The result also shows
             // that regions are ordered by kind of element and not by location: the update at 2
             // comes last.
             c.message(0, 1, 3);
             c.condition({1}, 4);
             c.update(1, 2);
         },
         {{0, -1, -1}, {-1, 0, -1}, {-1, -1, 0}}},
        {"a chart without messages: conditions take updates on any anchor line, the first anchor first",
         [](Chart& c) {
             c.update(0, 7);
             c.update(2, 2);
             c.update(1, 2);
             c.condition({1, 2}, 2);
         },
         {{-1, 0, 2}, {-1, -1, 0}, {-1, -1, 1}}},
        {"an update taken by a message is still taken by a condition at the same place",
         [](Chart& c) {
             c.message(0, 1, 4);
             c.update(1, 4);
             c.condition({2, 1}, 4);
         },
         {{0, 0, 0}}},
        {"an empty chart has no regions", [](Chart&) {}, {}},
    };
    for (const Case& c : cases) {
        Chart chart;
        c.build(chart);
        const std::vector<lsc_region_t> regions = chart.chart.getRegions();
        EXPECT_EQ(numbers(regions), c.regions) << c.what;
        // A region's number must equal its index in the list; cuts tell regions apart by that
        // number alone.
        for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(regions[i].number, int32_t(i)) << c.what;
    }
}

TEST(Regions, AbsentElementsAreEmptyRecords) {
    Chart chart;
    chart.update(0, 9, true);
    // The list is a temporary, so the region is copied out of it. Its pointers lead to records
    // held by the chart or to the shared empty ones, which outlive the list.
    const lsc_region_t region = chart.chart.getRegions().at(0);
    ASSERT_NE(region.message, nullptr);
    ASSERT_NE(region.condition, nullptr);
    EXPECT_EQ(region.message->nr, -1);
    EXPECT_EQ(region.message->location, -1);
    EXPECT_EQ(region.condition->location, -1);
    EXPECT_FALSE(region.hasMessage());
    EXPECT_TRUE(region.hasUpdate());
    EXPECT_EQ(region.getLocation(), 9);
    EXPECT_TRUE(region.isInPrechart());

    const lsc_region_t nothing{3, &lsc_region_t::noMessage(), &lsc_region_t::noCondition(),
                               &lsc_region_t::noUpdate()};
    EXPECT_EQ(nothing.getLocation(), -1);
    EXPECT_FALSE(nothing.isInPrechart());
    EXPECT_EQ(lsc_region_t().getLocation(), -1); // null references are absent too
}

TEST(Regions, FirstPresentElementDecidesLocationAndPrechart) {
    Chart chart;
    // The message is in the prechart and the condition at the same place is not, so the answer
    // shows which of the two was asked.
    chart.message(0, 1, 2, true);
    chart.condition({1}, 2, false);
    lsc_region_t region = chart.chart.getRegions().at(0);
    EXPECT_EQ(region.getLocation(), 2);
    EXPECT_TRUE(region.isInPrechart());
    region.message = &lsc_region_t::noMessage();
    EXPECT_FALSE(region.isInPrechart()); // now the condition decides
}

TEST(Regions, SettersPointAtTheFirstRecordWithTheNumber) {
    Chart chart;
    chart.message(0, 1, 2);
    chart.message(1, 2, 6);
    chart.condition({0}, 1);
    lsc_region_t region{0, &lsc_region_t::noMessage(), &lsc_region_t::noCondition(),
                        &lsc_region_t::noUpdate()};
    // The setter must store the address of the chart's own record and not of a copy, hence the
    // comparison of pointers.
    region.setMessage(chart.chart.messages, 1);
    EXPECT_EQ(region.message, &chart.chart.messages[1]);
    region.setMessage(chart.chart.messages, 7); // no such number: unchanged
    EXPECT_EQ(region.message, &chart.chart.messages[1]);
    region.setCondition(chart.chart.conditions, 0);
    EXPECT_EQ(region.condition, &chart.chart.conditions[0]);
    region.setUpdate(chart.chart.updates, 0);
    EXPECT_EQ(region.update, &lsc_region_t::noUpdate());
}

TEST(Regions, PerLineViewSortedByLocation) {
    Chart chart;
    chart.message(0, 1, 8);      // region 0: lines 0, 1
    chart.message(1, 0, 2);      // region 1: lines 0, 1
    chart.condition({0}, 5);     // region 2: line 0
    chart.condition({0, 2}, 12); // region 3, with the update below: the update's line alone decides
    chart.update(2, 12);
    chart.update(1, 3); // region 4: line 1
    const std::vector<lsc_region_t> regions = chart.chart.getRegions();
    auto numbersOn = [&](int i) {
        std::vector<int32_t> result;
        for (const lsc_region_t& r : chart.lineRecord(i).getRegions(regions)) result.push_back(r.number);
        return result;
    };
    EXPECT_EQ(numbersOn(0), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(numbersOn(1), (std::vector<int32_t>{1, 4, 0}));
    EXPECT_EQ(numbersOn(2), (std::vector<int32_t>{3}));

    Chart untouched;
    untouched.message(0, 1, 1);
    EXPECT_TRUE(untouched.lineRecord(2).getRegions(untouched.chart.getRegions()).empty());
}

lsc_region_t numbered(int32_t number, bool inPrechart = true) {
    // Static because the returned region keeps only a pointer; a local message would be gone when
    // the caller reads it. Regions from all calls share these two messages and differ only in
    // their number and in which of the two they point at.
    static message_t pre, main;
    pre.nr = main.nr = 0;
    pre.isInPrechart = true;
    return {number, inPrechart ? &pre : &main, &lsc_region_t::noCondition(), &lsc_region_t::noUpdate()};
}
lsc_cut_t cut(std::vector<lsc_region_t> regions) {
    lsc_cut_t result;
    result.regions = std::move(regions);
    return result;
}

// Every region must be in the prechart for the cut to be, so an empty cut passes. A region with no
// elements counts as outside.
TEST(Cuts, PrechartMembership) {
    const lsc_region_t absent{5, &lsc_region_t::noMessage(), &lsc_region_t::noCondition(),
                              &lsc_region_t::noUpdate()};
    EXPECT_TRUE(cut({}).isInPrechart());
    EXPECT_TRUE(cut({numbered(0), numbered(1)}).isInPrechart());
    EXPECT_FALSE(cut({numbered(0), numbered(1, false)}).isInPrechart());
    EXPECT_FALSE(cut({numbered(0), absent}).isInPrechart());
    // With a further region: an empty cut answers for the region alone.
    EXPECT_TRUE(cut({}).isInPrechart(numbered(2)));
    EXPECT_FALSE(cut({}).isInPrechart(numbered(2, false)));
    EXPECT_FALSE(cut({numbered(0)}).isInPrechart(absent));
    EXPECT_FALSE(cut({numbered(0, false)}).isInPrechart(numbered(2)));
    EXPECT_TRUE(cut({numbered(0)}).isInPrechart(numbered(2)));
}

std::vector<int32_t> numbersOf(const lsc_cut_t& c) {
    std::vector<int32_t> result;
    for (const lsc_region_t& r : c.regions) result.push_back(r.number);
    return result;
}

TEST(Cuts, EraseRegionRemovesEveryRegionWithItsNumber) {
    lsc_cut_t c = cut({numbered(1), numbered(2), numbered(1), numbered(3)});
    // Number 4 does not occur, so nothing changes. Erasing 1 afterwards drops the first and third
    // entries, and 2 and 3 keep their order.
    c.eraseRegion(numbered(4)); // not in the cut
    EXPECT_EQ(numbersOf(c), (std::vector<int32_t>{1, 2, 1, 3}));
    c.eraseRegion(numbered(1));
    EXPECT_EQ(numbersOf(c), (std::vector<int32_t>{2, 3}));
}

TEST(Cuts, EqualityComparesNumbersAndIsAsymmetricWithRepeats) {
    struct Case {
        std::vector<int32_t> self, other;
        bool equal;
    };
    // The results agree with comparing sizes and then looking up each number of other in self. {1,
    // 2} against {1, 1} passes because 1 is found twice; the other way round, 2 is not found in
    // {1, 1}. Order plays no part.
    const Case cases[] = {
        {{}, {}, true},          {{1, 2}, {2, 1}, true}, {{1, 2}, {1}, false},
        {{1, 2}, {1, 3}, false}, {{1, 2}, {1, 1}, true}, {{1, 1}, {1, 2}, false},
    };
    for (const Case& c : cases) {
        lsc_cut_t self, other;
        for (int32_t n : c.self) self.regions.push_back(numbered(n));
        for (int32_t n : c.other) other.regions.push_back(numbered(n));
        EXPECT_EQ(self.equals(other), c.equal)
            << ::testing::PrintToString(c.self) << " vs " << ::testing::PrintToString(c.other);
    }
}

TEST(InstanceLine, BindToInstanceTakesOverTheInstance) {
    Document document;
    frame_t parameters = frame_t::createFrame();
    const symbol_t a = parameters.addSymbol("a", type_t::createPrimitive(INT), position_t());
    const symbol_t b = parameters.addSymbol("b", type_t::createPrimitive(INT), position_t());
    template_t& templ = document.addTemplate("P", parameters, position_t(), true, "", "");
    // An instance P2 = P(x, 2) with a free parameter x.
    frame_t free = frame_t::createFrame();
    const symbol_t x = free.addSymbol("x", type_t::createPrimitive(INT), position_t());
    instance_t& instance = document.addInstance(
        "P2", templ, free, {expression_t::createIdentifier(x), expression_t::createConstant(2)},
        position_t());

    Chart chart;
    instance_line_t& line = chart.lineRecord(1);
    frame_t lineFrame = frame_t::createFrame();
    const symbol_t y = lineFrame.addSymbol("y", type_t::createPrimitive(INT), position_t());
    line.bindToInstance(instance, lineFrame, {expression_t::createIdentifier(y)});

    EXPECT_EQ(line.unbound, 1u);
    EXPECT_EQ(line.arguments, 1u);
    EXPECT_EQ(line.templ, &templ);
    // lineFrame held y alone before the call and now equals a frame of four symbols, so binding
    // extends the frame it is given.
    EXPECT_TRUE(line.parameters == lineFrame);
    std::vector<std::string> names;
    for (const symbol_t& s : line.parameters) names.push_back(s.getName());
    EXPECT_EQ(names, (std::vector<std::string>{"y", "x", "a", "b"}));
    // Only x, a and b have a mapping; y is the line's own free parameter. Mappings are not
    // resolved through each other: a still maps to x, and x in turn to y.
    ASSERT_EQ(line.mapping.size(), 3u);
    EXPECT_EQ(line.mapping.at(x).getSymbol(), y); // the instance's free parameter is bound now
    EXPECT_EQ(line.mapping.at(a).getSymbol(), x);
    EXPECT_EQ(line.mapping.at(b).getIntValue(), 2);
    EXPECT_EQ(line.instanceNr, 1); // the line keeps its own number
    EXPECT_EQ(x.getFrame(), free); // appended symbols keep their owner
}

} // namespace
