// Strategy files: saveStrategy prints a stored strategy into a text file, loadStrategy hands a strategy-tree
// file with its feature mapping to the tree loader that strategy learning installed. The file name is a
// string literal of the query and is opened exactly as given: opening the named file is the job.
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <memory>
#include <ostream>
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
#include "runtime/expression_tree.h"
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

// A strategy file is a file. Opening a named pipe waits for its other side, which may never come, and a
// directory opens for reading and fails only at the first read: the name is opened without waiting and
// what was opened is looked at, so that nothing can take the name's place between the check and the open.
// The buffer owns the descriptor.
std::unique_ptr<__gnu_cxx::stdio_filebuf<char>>
openStrategyFile(const std::string& name, int flags, std::ios::openmode mode, const std::string& failed) {
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat status {};
    if (fd < 0) {
        const int error = errno;
        // A pipe without a reader turns a writer away instead of letting it wait.
        if (error == ENXIO && ::stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
            fileError(EINVAL, failed);
        fileError(error, failed);
    }
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (S_ISFIFO(status.st_mode)) {
        error = EINVAL;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else {
        const int statusFlags = ::fcntl(fd, F_GETFL);
        if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error == 0) {
        errno = 0;
        auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
        if (buffer->is_open()) return buffer;
        error = errno;
    }
    ::close(fd);
    fileError(error, failed);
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
    const auto file = openStrategyFile(name, O_WRONLY | O_CREAT | O_TRUNC, std::ios::out, failed);
    std::ostream out(file.get());
    // A full device shows only when the text is flushed or the file closed: success is known after both.
    errno = 0;
    s->print(out);
    out.flush();
    if (!out.good()) fileError(errno, failed);
    if (file->close() == nullptr) fileError(errno, failed);
    return true;
}

bool ZerkModelChecker::readStrategyFile(const AbstractJob& j) {
    const std::string name = strategyFileName(j);
    const auto file = openStrategyFile(name, O_RDONLY, std::ios::in, "Failed to open file " + quoted(name));
    std::istream in(file.get());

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
    if (!load) throw QueryError("Strategy loading is not installed");
    // The loader's errors leave the current strategy as it was.
    std::shared_ptr<StrategyInterface> loaded =
        load(*system, in, stateFeatures, pointFeatures, stateNames, pointNames);
    strategy = loaded;
    return strategy != nullptr;
}
