#pragma once
// Named figures that the search components publish while a query is checked. Each job owns one collector;
// the components register records with it when the pipeline hands them the collector, and the job's progress
// report reads the figure named "Load".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TelemetryProvider;

struct TelemetryRecord {
    int32_t id = 0;                         // passed back to the provider's getStatistic
    TelemetryProvider* provider = nullptr;  // not owned
    std::string group;                      // "Passed/Waiting set", "Waiting stack", "SMC", ...
    std::string name;                       // "Load", "Size", "Known best", ...
    std::string unit;                       // "states", "runs", ...
    int16_t attribute1 = 256;               // 0 only for the randomized search; nothing reads it
    uint8_t attribute2 = 1;                 // nothing reads it
};

class TelemetryProvider {
public:
    virtual ~TelemetryProvider() = default;
    virtual int64_t getStatistic(int id) = 0;
};

class TelemetryCollector : public std::enable_shared_from_this<TelemetryCollector> {
public:
    virtual ~TelemetryCollector() = default;
    virtual void add(const TelemetryRecord& record) = 0;
    virtual void removeProvider(const TelemetryProvider* provider) = 0;
};

class DefaultTelemetryCollector : public TelemetryCollector {
public:
    void add(const TelemetryRecord& record) override;
    void removeProvider(const TelemetryProvider* provider) override;
    // The first record, in order of registration, whose name is exactly `name`; null when none.
    const TelemetryRecord* find(const std::string& name) const;
    const std::vector<TelemetryRecord>& getRecords() const { return records; }

private:
    std::vector<TelemetryRecord> records;
};

// Base of the components that publish figures. A provider is attached to at most one collector; attaching
// again, or destroying the provider, withdraws its records from the previous collector.
class AbstractTelemetryProvider : public TelemetryProvider {
public:
    AbstractTelemetryProvider() = default;
    AbstractTelemetryProvider(const AbstractTelemetryProvider&) = delete;
    AbstractTelemetryProvider& operator=(const AbstractTelemetryProvider&) = delete;
    ~AbstractTelemetryProvider() override;

    // Throws std::bad_weak_ptr when `collector` is not owned by a shared pointer.
    void setCollector(TelemetryCollector& collector);
    // Withdraws this provider's records and forgets the collector.
    void detachCollector();
    TelemetryCollector* getCollector() const { return collector.get(); }

protected:
    std::shared_ptr<TelemetryCollector> collector;
};
