#pragma once
// Statistical checkers over small models that the real loader reads and the model checker compiles, with
// queries parsed by the property builder, as the engine session does it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "check/model_checker.h"
#include "check/property_builder.h"
#include "common/options.h"
#include "common/random.h"
#include "model/document.h"
#include "runtime/system.h"
#include "simulate/concrete_trace.h"
#include "smc/records.h"
#include "smc/statistical_checker.h"
#include "tests/support/explore_doubles.h"
#include "tests/support/session.h"
#include "typecheck/loading.h"

namespace smctest {

using Job = kavrel::test::CountingJob;

using kavrel::test::fixture;

// What the engine installs before it checks queries.
inline void installEngineParts() {
    installStatisticalRecords();
    installStatisticalCheckers();
    installConcreteTraceRecords();
}

// A job that asks the model checker to stop after a number of progress ticks.
struct StoppingJob : Job {
    using Job::Job;
    void tick() override {
        if (++ticks == stopAt && checker) checker->stop("Interrupted by the user");
    }
    int stopAt = 0;
    ModelChecker* checker = nullptr;
};

struct Loaded {
    std::unique_ptr<ZOLT::Document> document = std::make_unique<ZOLT::Document>();
    std::shared_ptr<ModelChecker> checker;

    // `xml` is the model text, or a fixture path ending in ".xml".
    explicit Loaded(const std::string& xml, const VerificationOptions& options = VerificationOptions()) {
        installEngineParts();
        const std::string text =
            xml.size() > 4 && xml.compare(xml.size() - 4, 4, ".xml") == 0 ? fixture(xml) : xml;
        EXPECT_EQ(loadXmlModelBuffer(text.c_str(), *document, true, {}), 0);
        for (const auto& e : document->errors) ADD_FAILURE() << "model: " << e.message;
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->initialise();
        for (const auto& e : document->errors) ADD_FAILURE() << "compile: " << e.message;
    }
    // Under the options of an option text, read as setOptions reads it.
    Loaded(const std::string& xml, const char* optionText) : Loaded(xml, parsedOptions(optionText)) {}
    ~Loaded() { checker.reset(); }

    static VerificationOptions parsedOptions(const char* optionText) {
        VerificationOptions options;
        parseOptionString(options, optionText);
        return options;
    }

    System& system() { return checker->getSystem(); }

    // The query parsed as the session does, as a job of class J (a CountingJob or one derived from it).
    template <class J = Job> std::shared_ptr<J> job(const std::string& query) {
        checker->ensurePrepared();
        auto builder = std::make_shared<PropertyBuilder>(*document, checker->getSystem().shared_from_this());
        builder->parse(query.c_str());
        for (const auto& e : document->errors) ADD_FAILURE() << query << ": " << e.message;
        if (builder->getProperties().empty()) {
            ADD_FAILURE() << "no property in " << query;
            return std::make_shared<J>(0);
        }
        return std::make_shared<J>(std::move(builder->getProperties().back()));
    }

    // Checks the query from the random seed `seed`; the first document error, if any, goes to `error`.
    std::shared_ptr<Job> check(const std::string& query, uint32_t seed = 1, std::string* error = nullptr) {
        return check(job(query), seed, error);
    }
    template <class J>
    std::shared_ptr<J> check(std::shared_ptr<J> j, uint32_t seed = 1, std::string* error = nullptr) {
        setRandomSeedCounter(seed);
        checker->check(j);
        if (error != nullptr) *error = document->errors.empty() ? "" : document->errors.front().message;
        document->errors.clear();
        return j;
    }
};

} // namespace smctest
