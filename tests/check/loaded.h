#pragma once
// A model checker over a model loaded from an XML fixture of tests/fixtures/check, with queries parsed by
// the property builder as the session parses them.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "check/model_checker.h"
#include "check/property_builder.h"
#include "common/telemetry.h"
#include "model/document.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/support/explore_doubles.h"
#include "typecheck/loading.h"

namespace kavrel::test {

using Job = CountingJob;

inline std::string fixture(const std::string& name) {
    std::ifstream file(std::string(KAVREL_FIXTURES_DIR) + "/check/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Loaded {
    std::unique_ptr<ZOLT::Document> document = std::make_unique<ZOLT::Document>();
    std::shared_ptr<ModelChecker> checker;

    // A model given as its text rather than by a fixture's name.
    struct Text {
        std::string xml;
    };

    // `prepare` may change the loaded document before the checker compiles it.
    explicit Loaded(const std::string& name, const VerificationOptions& options = VerificationOptions(),
                    const std::function<void(ZOLT::Document&)>& prepare = {})
        : Loaded(Text{fixture(name)}, options, prepare, name) {}
    explicit Loaded(const Text& text, const VerificationOptions& options = VerificationOptions(),
                    const std::function<void(ZOLT::Document&)>& prepare = {},
                    const std::string& name = "model") {
        const std::string& xml = text.xml;
        EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *document, true, {}), 0);
        for (const auto& e : document->errors) ADD_FAILURE() << name << ": " << e.message;
        if (prepare) prepare(*document);
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->initialise();
        for (const auto& e : document->errors) ADD_FAILURE() << name << ": " << e.message;
    }
    ~Loaded() { checker.reset(); }

    // The query parsed as the session does, without the System's refusals when `withSystem` is false.
    std::shared_ptr<Job> job(const std::string& query, bool withSystem = true) {
        // A refused preparation leaves no System; the next query prepares again, as in the session.
        if (withSystem) checker->ensurePrepared();
        auto builder = std::make_shared<PropertyBuilder>(
            *document, withSystem ? checker->getSystem().shared_from_this() : nullptr);
        builder->parse(query.c_str());
        for (const auto& e : document->errors) ADD_FAILURE() << query << ": " << e.message;
        if (builder->getProperties().empty()) {
            ADD_FAILURE() << "no property in " << query;
            return nullptr;
        }
        return std::make_shared<Job>(std::move(builder->getProperties().back()));
    }
    // The number of states the search of `query` left in its passed/waiting list.
    int64_t stored(const std::string& query) {
        auto j = job(query);
        if (!j) return -1;
        checker->check(j);
        const TelemetryRecord* size = j->telemetry->find("Size");
        return size != nullptr && size->provider != nullptr ? size->provider->getStatistic(size->id) : -1;
    }
    // The last node of the path that replays the job's trace up to a state satisfying its query.
    std::shared_ptr<Path> witness(AbstractJob& j) {
        SymbolicState* initial = checker->getSystem().initialSymbolicState();
        auto path = checker->generateTrace(initial, j.trace, j.getCompiledExpression(0));
        SymbolicState::recycle(initial);
        return path;
    }
    // The status of the query after a check; the document's errors are taken as the message.
    int32_t check(const std::string& query, std::string* error = nullptr) {
        auto j = job(query);
        if (!j) return -1;
        checker->check(j);
        if (error != nullptr) *error = document->errors.empty() ? "" : document->errors.front().message;
        document->errors.clear();
        return j->status;
    }
};

} // namespace kavrel::test
