/*
 * Tests how telemetry providers and collectors keep their records in step. A provider attaches by
 * naming its collector and then adding its records; these go away when the provider is destroyed
 * or moves to another collector. Lookup by name gives the earliest record still present, or null.
 * Attaching needs a collector held by a shared pointer, since setCollector otherwise throws
 * std::bad_weak_ptr.
 */
#include "common/telemetry.h"

#include <gtest/gtest.h>

namespace {

class CountingProvider : public AbstractTelemetryProvider {
public:
    explicit CountingProvider(int64_t value) : value(value) {}
    int64_t getStatistic(int id) override { return id == 2 ? value : -1; }

    // Registers "Size" (id 1) and "Load" (id 2), as the passed/waiting lists do.
    void attach(TelemetryCollector& c) {
        setCollector(c);
        c.add({1, this, "Passed/Waiting set", "Size", "states"});
        c.add({2, this, "Passed/Waiting set", "Load", "states"});
    }

    int64_t value;
};

TEST(Telemetry, FindOnEmptyCollectorIsNull) {
    DefaultTelemetryCollector c;
    EXPECT_EQ(c.find("Load"), nullptr);
}

TEST(Telemetry, FirstRegisteredLoadWinsUntilItsProviderGoes) {
    auto c = std::make_shared<DefaultTelemetryCollector>();
    // Held by pointer so that it can be destroyed in mid-test while the second provider lives on.
    auto first = std::make_unique<CountingProvider>(10);
    CountingProvider second(20);
    first->attach(*c);
    second.attach(*c);
    ASSERT_NE(c->find("Load"), nullptr);
    EXPECT_EQ(c->find("Load")->provider, first.get());
    EXPECT_EQ(c->find("Loa"), nullptr);  // exact names only

    first.reset();
    const TelemetryRecord* load = c->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->provider->getStatistic(load->id), 20);
    // Four records were registered; the destroyed provider took its two along, whichever of them
    // had been looked up.
    EXPECT_EQ(c->getRecords().size(), 2u);
}

TEST(Telemetry, ReattachingRegistersOnceAndUnrelatedRemovalKeepsOrder) {
    auto c = std::make_shared<DefaultTelemetryCollector>();
    CountingProvider p(1), silent(2);
    p.attach(*c);
    p.attach(*c);
    ASSERT_EQ(c->getRecords().size(), 2u);
    EXPECT_EQ(c->getRecords()[0].name, "Size");
    EXPECT_EQ(c->getRecords()[1].name, "Load");
    // The attach call passes no attributes, so 256 and 1 are what a record has without them.
    EXPECT_EQ(c->getRecords()[0].attribute1, 256);
    EXPECT_EQ(c->getRecords()[0].attribute2, 1);

    c->removeProvider(&silent);
    EXPECT_EQ(c->getRecords().size(), 2u);
}

TEST(Telemetry, MovingToAnotherCollectorWithdrawsFromTheFirst) {
    auto a = std::make_shared<DefaultTelemetryCollector>();
    auto b = std::make_shared<DefaultTelemetryCollector>();
    CountingProvider p(1);
    p.attach(*a);
    p.attach(*b);
    EXPECT_TRUE(a->getRecords().empty());
    EXPECT_EQ(b->getRecords().size(), 2u);
}

TEST(Telemetry, CollectorNotOwnedBySharedPointerIsRefused) {
    DefaultTelemetryCollector unowned;
    auto owned = std::make_shared<DefaultTelemetryCollector>();
    CountingProvider p(1);
    p.attach(*owned);
    EXPECT_THROW(p.setCollector(unowned), std::bad_weak_ptr);
    // The failed attach leaves the earlier registration in place.
    EXPECT_EQ(p.getCollector(), owned.get());
    EXPECT_EQ(owned->getRecords().size(), 2u);
}

}  // namespace
