// Strategy files: saveStrategy prints a stored strategy into a text file, loadStrategy hands a strategy-tree
// file with its feature mapping to the tree loader that strategy learning installed. The file name is a
// string literal of the query and is opened exactly as given: opening the named file is the job.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/exceptions.h"
#include "explore/strategy.h"
#include "games/learning_hooks.h"
#include "games/zerk_model_checker.h"
#include "model/document.h"
#include "model/handles.h"
#include "runtime/context.h"
#include "runtime/expression.h"
#include "runtime/system.h"

namespace {

// The error of a failed file operation: the text, ": " and the system's description of the error number,
// EIO when the failure left none.
[[noreturn]] void fileError(int error, const std::string& text) {
    throw std::system_error(error != 0 ? error : EIO, std::system_category(), text);
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

} // namespace

void ZerkModelChecker::check(const std::shared_ptr<AbstractJob>& j) {
    // The store drops the name before every query that declares it; a file that cannot be read must not
    // cost the strategy the name held.
    std::shared_ptr<StrategyInterface> held;
    if (j->kind == 38 && !j->strategyName.empty()) {
        const auto found = strategies.find(j->strategyName);
        if (found != strategies.end()) held = found->second;
    }
    auto restore = [&] {
        if (held) strategies.try_emplace(j->strategyName, held);
    };
    try {
        ModelChecker::check(j);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

std::string ZerkModelChecker::strategyFileName(const AbstractJob& j) {
    // The compiled name is an index into the model's string literals, which nothing else bounds.
    const ExpressionPtr index = j.getExpressionCount() > 0 ? j.getCompiledExpression(0) : nullptr;
    if (!index) throw Bug("Invalid strategy file name");
    EvaluationContext empty(nullptr);
    const int32_t at = index->evaluate(empty);
    // Query literals join the document's table after the model was compiled.
    const std::vector<std::string>& literals = document->strings;
    if (at < 0 || static_cast<size_t>(at) >= literals.size()) throw Bug("Invalid strategy file name");
    return literals[static_cast<size_t>(at)];
}

bool ZerkModelChecker::writeStrategyFile(const std::string& name,
                                         const std::shared_ptr<StrategyInterface>& s) {
    if (!s) throw Bug("No strategy to write to " + quoted(name));
    const std::string failed = "Failed to write to file " + quoted(name);
    errno = 0;
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out.good()) fileError(errno, failed);
    // A full device shows only when the text is flushed or the file closed: success is known after both.
    errno = 0;
    s->print(out);
    out.flush();
    if (!out.good()) fileError(errno, failed);
    out.close();
    if (out.fail()) fileError(errno, failed);
    return true;
}

bool ZerkModelChecker::readStrategyFile(const AbstractJob& j) {
    const std::string name = strategyFileName(j);
    const std::string failed = "Failed to open file " + quoted(name);
    // Opening a pipe for reading waits for a writer that may never come: a strategy file is a file.
    std::error_code kind;
    if (std::filesystem::is_fifo(name, kind)) fileError(EINVAL, failed);
    errno = 0;
    std::ifstream in(name);
    if (!in.good()) fileError(errno, failed);
    // A directory opens for reading and fails only at the first read.
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) fileError(EISDIR, failed);

    const ZOLT::expression_t states = j.getSourceExpression(1);
    const ZOLT::expression_t points = j.getSourceExpression(2);
    if (states.empty() || points.empty() || !states.getType().is(ZOLT::kind_t::LIST) ||
        !points.getType().is(ZOLT::kind_t::LIST))
        throw Bug("Current implementation of strategy load expects a feature-mapping");

    std::vector<ExpressionPtr> stateFeatures, pointFeatures;
    std::vector<std::string> stateNames, pointNames;
    size_t entry = 3;
    for (uint32_t k = 0; k < states.getSize(); ++k, ++entry) {
        stateFeatures.push_back(j.getCompiledExpression(entry));
        stateNames.push_back(j.getSourceExpression(entry).str());
    }
    for (uint32_t k = 0; k < points.getSize(); ++k, ++entry) {
        pointFeatures.push_back(j.getCompiledExpression(entry));
        pointNames.push_back(j.getSourceExpression(entry).str());
    }

    const LoadSimpleTreeStrategy& load = getLoadSimpleTreeStrategy();
    if (!load) throw QueryError("Strategy loading is not available yet");
    // The loader's errors leave the current strategy as it was.
    std::shared_ptr<StrategyInterface> loaded =
        load(*system, in, stateFeatures, pointFeatures, stateNames, pointNames);
    strategy = loaded;
    in.close();
    return strategy != nullptr;
}
