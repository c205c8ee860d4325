#pragma once
// Learning queries over small games that the real loader reads and the game model checker compiles, driven
// through the learning filter as the game model checker drives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "check/end_sinks.h"
#include "check/property_builder.h"
#include "common/options.h"
#include "common/random.h"
#include "explore/keys.h"
#include "games/zerk_model_checker.h"
#include "learning/zerk_smc.h"
#include "model/document.h"
#include "runtime/system.h"
#include "smc/records.h"
#include "tests/support/explore_doubles.h"
#include "typecheck/loading.h"

namespace ltest {

// A job that asks the filter to stop after a number of progress ticks.
struct LearningJob : kavrel::test::CountingJob {
    using CountingJob::CountingJob;
    void tick() override {
        if (++ticks == stopAt && stage != nullptr) {
            const char* message = "Interrupted by the user";
            stage->notify(pipeline::key::STOP, message);
        }
    }
    int stopAt = 0;
    pipeline::Connectable* stage = nullptr;
};

struct Game {
    std::unique_ptr<ZOLT::Document> doc = std::make_unique<ZOLT::Document>();
    VerificationOptions options;
    std::shared_ptr<ZerkModelChecker> checker;
    std::shared_ptr<PropertyBuilder> builder;
    std::string feedback = "untouched";
    std::shared_ptr<StrategyInterface> slot;
    std::shared_ptr<StrategyInterface> under; // the strategy learnings run under
    bool verdict = false;

    explicit Game(const std::string& xml, const std::string& optionText = "") {
        installStatisticalRecords();
        parseOptionString(options, optionText);
        EXPECT_EQ(loadXmlModelBuffer(xml.c_str(), *doc, true, {}), 0);
        for (const auto& e : doc->errors) ADD_FAILURE() << "model: " << e.message;
        checker = std::make_shared<ZerkModelChecker>(doc.get(), options);
        checker->initialise();
        builder = checker->createPropertyBuilder();
    }
    ~Game() {
        slot.reset();
        under.reset();
        checker.reset();
    }

    System& system() { return checker->getSystem(); }

    // The query parsed and compiled as the session does.
    std::shared_ptr<LearningJob> job(const std::string& query) {
        doc->errors.clear();
        const size_t before = builder->getProperties().size();
        builder->parse(query.c_str());
        for (const auto& e : doc->errors) ADD_FAILURE() << query << ": " << e.message;
        if (builder->getProperties().size() != before + 1) {
            ADD_FAILURE() << "no query in " << query;
            return std::make_shared<LearningJob>(0);
        }
        auto j = std::make_shared<LearningJob>(std::move(builder->getProperties().back()));
        checker->compileProperty(j);
        return j;
    }

    // A learning filter notified for the job, as the game model checker makes it; not yet initialised.
    std::unique_ptr<ZerkSMC> filter(const std::shared_ptr<LearningJob>& j,
                                    const std::shared_ptr<StrategyInterface>& imitate = nullptr,
                                    bool silent = true) {
        using namespace pipeline::key;
        slot.reset();
        auto z = std::make_unique<ZerkSMC>(options, options, &slot, under);
        z->connect(&sink);
        z->notify(SYSTEM, &system());
        z->notify(SILENT, &silent);
        z->notify(JOB, j.get());
        z->notify(FEEDBACK, &feedback);
        z->notify(STRATEGY, imitate.get());
        z->notify(SMCOPTIONS, &options);
        j->stage = z.get();
        return z;
    }

    // Learns the query from the initial state with the seed; the verdict, also kept in `verdict`.
    bool learn(const std::string& query, const std::shared_ptr<StrategyInterface>& imitate = nullptr,
               uint32_t seed = 1) {
        auto j = job(query);
        auto z = filter(j, imitate);
        return run(*z, seed);
    }

    bool run(ZerkSMC& z, uint32_t seed = 1) {
        setRandomSeedCounter(seed);
        sink.last = false;
        z.init();
        std::unique_ptr<ConcreteState> initial(system().initialConcreteState());
        verdict = z.put(initial.get());
        EXPECT_EQ(sink.last, verdict);
        z.cleanup();
        return verdict;
    }

    SimpleStop sink;
};

} // namespace ltest
