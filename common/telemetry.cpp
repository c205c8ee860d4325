/*
 * Keeps the published figures in one flat list in order of registration and ties them to their
 * provider's lifetime: records hold raw provider pointers, so a provider withdraws them before it
 * changes collector, lets go of it or dies.
 */
#include "common/telemetry.h"

#include <algorithm>

void DefaultTelemetryCollector::add(const TelemetryRecord& record) { records.push_back(record); }

void DefaultTelemetryCollector::removeProvider(const TelemetryProvider* provider) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [provider](const TelemetryRecord& r) { return r.provider == provider; }),
                  records.end());
}

const TelemetryRecord* DefaultTelemetryCollector::find(const std::string& name) const {
    for (const auto& record : records)
        if (record.name == name) return &record;
    return nullptr;
}

AbstractTelemetryProvider::~AbstractTelemetryProvider() { detachCollector(); }

void AbstractTelemetryProvider::setCollector(TelemetryCollector& newCollector) {
    // Taken first: a collector that is not shared fails before anything changes.
    std::shared_ptr<TelemetryCollector> owned = newCollector.shared_from_this();
    // Setting the same collector again also drops the records, which must then be added anew.
    if (collector) collector->removeProvider(this);
    collector = std::move(owned);
}

void AbstractTelemetryProvider::detachCollector() {
    if (collector) {
        collector->removeProvider(this);
        collector.reset();
    }
}
