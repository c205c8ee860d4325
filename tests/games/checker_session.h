#pragma once
// A fixture model loaded and compiled as the session does, with the game checker and its query builder,
// and the job through which the tests check one query.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/property_builder.h"
#include "common/options.h"
#include "explore/job.h"
#include "games/zerk_model_checker.h"
#include "model/document.h"
#include "tests/games/games_fixture.h"
#include "typecheck/loading.h"

namespace gt {

struct QueryJob : AbstractJob {
    explicit QueryJob(JobQuery&& q) : AbstractJob(std::move(q)) {}
    void restart() override {}
    void tick() override {
        if (onTick) onTick(*this);
    }
    void fail(const char* message) override { throw std::logic_error(message); }
    std::function<void(AbstractJob&)> onTick;
};

// A fixture model loaded and compiled as the session does, with the game checker's query builder.
struct Loaded {
    std::unique_ptr<ZOLT::Document> doc = std::make_unique<ZOLT::Document>();
    std::shared_ptr<ZerkModelChecker> checker;
    std::shared_ptr<PropertyBuilder> builder;

    explicit Loaded(const std::string& name, const VerificationOptions& options = VerificationOptions())
        : Loaded(GameModel::Text{gt::readFixture(name), name}, options) {}
    explicit Loaded(const GameModel::Text& text, const VerificationOptions& options = VerificationOptions()) {
        const std::string& name = text.name;
        EXPECT_EQ(loadXmlModelBuffer(text.xml.c_str(), *doc, true, {}), 0) << name;
        for (const auto& e : doc->errors) ADD_FAILURE() << name << ": " << e.message;
        checker = std::make_shared<ZerkModelChecker>(doc.get(), options);
        checker->initialise();
        builder = checker->createPropertyBuilder();
    }

    // Parses one query; the first document error, or "" with the new record in `out`.
    std::string parse(const std::string& text, JobQuery** out = nullptr) {
        doc->errors.clear();
        doc->warnings.clear();
        const size_t before = builder->getProperties().size();
        builder->parse(text.c_str());
        if (!doc->errors.empty()) return doc->errors.front().message;
        if (builder->getProperties().size() != before + 1) return "no query";
        if (out != nullptr) *out = &builder->getProperties().back();
        return "";
    }

    // Checks one query as the session does; its status.
    int32_t run(const std::string& text, std::function<void(AbstractJob&)> onTick = nullptr) {
        JobQuery* record = nullptr;
        const std::string error = parse(text, &record);
        EXPECT_EQ(error, "") << text;
        if (!error.empty()) return -1;
        auto job = std::make_shared<QueryJob>(std::move(*record));
        job->onTick = std::move(onTick);
        checker->check(job);
        return job->status;
    }

    // The entries of the compiled job, each as its source text or "-" for an empty compiled expression.
    std::vector<std::string> compile(const std::string& text) {
        JobQuery* record = nullptr;
        const std::string error = parse(text, &record);
        if (!error.empty()) return {"parse: " + error};
        auto job = std::make_shared<QueryJob>(std::move(*record));
        std::vector<std::string> entries;
        try {
            checker->compileProperty(job);
        } catch (const std::exception& e) {
            entries.push_back(std::string("error: ") + e.what());
        }
        std::vector<std::string> out;
        for (size_t k = 0; k < job->getExpressionCount(); ++k) {
            const ZOLT::expression_t source = job->getSourceExpression(k);
            std::string entry = source.empty() ? "?" : source.str();
            if (!job->entries[k].compiled) entry += " (list)";
            out.push_back(entry);
        }
        out.insert(out.end(), entries.begin(), entries.end());
        return out;
    }
};

struct OutOfBudget {};

// Checks one query, failing it past a budget of progress steps (a set taken from the waiting list, or a
// state of a set expanded), so that a search that does not end fails instead of filling the memory.
inline int32_t withinWork(Loaded& m, const std::string& query, int budget) {
    int steps = 0;
    try {
        return m.run(query, [&](AbstractJob&) {
            if (++steps > budget) throw OutOfBudget{};
        });
    } catch (const OutOfBudget&) {
        ADD_FAILURE() << query << " takes more than " << budget << " steps";
        return -1;
    }
}

// A budget far above what the random games of the property tests need.
inline int32_t budgeted(Loaded& m, const std::string& query) {
    return withinWork(m, query, 200000);
}

inline VerificationOptions generatingOption(int8_t value) {
    VerificationOptions o;
    o.generateStrategy = value;
    return o;
}

} // namespace gt
