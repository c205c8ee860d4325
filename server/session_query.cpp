// Query checking through the session: parse one query, run it as a job, and turn what the job recorded
// into a result.
#include "check/model_checker.h"
#include "check/property_builder.h"
#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/trace.h"
#include "model/document.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "server/protocol_handler.h"
#include "server/session_job.h"
#include "smc/statistics.h"

#include <sstream>

void StateRecycler::operator()(SymbolicState* state) const {
    SymbolicState::recycle(state);
}

// Reads blank-separated words, keeps numbers and infinity signs and skips the rest: "3, 8" gives
// "3, 8" with count 2. A comma needs a blank after it: in "3,8" the word ",8" is skipped whole and
// the count is 1. The count never passes 10.
std::pair<std::string, int> formatValueList(const std::string& text) {
    std::istringstream in(text);
    std::string list;
    int count = 0;
    for (;;) {
        std::string value;
        double number = 0;
        if (in >> number) {
            std::ostringstream formatted;
            formatted << number;
            value = formatted.str();
        } else {
            // Input that ran out ends the loop. Otherwise the read stopped at a word that is no
            // number, and the stream's error state must be cleared before that word can be read
            // and stepped over.
            if (in.eof()) break;
            in.clear();
            std::string word;
            if (!(in >> word)) break;
            if (word != "\u221e" && word != "\u221e,") continue;
            value = "\u221e";
        }
        // The tenth value is replaced by an ellipsis and ends the list, so at most nine values are
        // shown, even when there are exactly ten.
        if (++count == 10) {
            list += ", \u2026";
            break;
        }
        if (count > 1) list += ", ";
        list += value;
    }
    return {list, count};
}

bool isAllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Cuts the text at each delimiter character and keeps the pieces made of digits alone. With blank
// and comma as delimiters, "a 12, -3 7" gives "12" and "7".
std::vector<std::string> numericTokens(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) end = text.size();
        std::string token = text.substr(start, end - start);
        if (isAllDigits(token)) tokens.push_back(std::move(token));
        start = end + 1;
    }
    return tokens;
}

namespace {

void clearDiagnostics(ZOLT::Document& document) {
    document.warnings.clear();
    document.errors.clear();
}

// The text between the first colon (and the blanks after it) and the end of the first line, without a
// colon that ends the line.
std::string boundValues(const std::string& message) {
    std::string::size_type begin = message.find(':');
    begin = begin == std::string::npos ? 0 : begin + 1;
    while (begin < message.size() && message[begin] == ' ') ++begin;
    std::string::size_type end = message.find('\n', begin);
    if (end == std::string::npos) return message.substr(begin);
    // When nothing follows the first colon on its line, end equals begin and the character before
    // it is the colon already skipped. Cutting it again would make the unsigned length below wrap
    // round.
    if (end > begin && message[end - 1] == ':') --end;
    return message.substr(begin, end - begin);
}

// The witness of `job` replayed from where its search started (the given start state, or else the
// initial state), or empty when there is none.
std::shared_ptr<Path> replayTrace(ModelChecker& checker, AbstractJob& job,
                                  const std::shared_ptr<Expression>& goal) {
    std::shared_ptr<Trace> joined = concatTraces(job.trace, job.loopTrace);
    const SymbolicState* start = job.getStartState();
    PooledState initial(start != nullptr ? start->clone() : checker.getSystem().initialSymbolicState());
    return checker.generateTrace(initial.get(), joined, goal);
}

} // namespace

QueryResult engine_session::modelCheck(const std::string& text, PooledState start) {
    ModelChecker& checker = getModelChecker();
    if (!propertyBuilder) propertyBuilder = checker.createPropertyBuilder();
    PropertyBuilder& builder = *propertyBuilder;
    // The builder is kept from one query to the next, so only the growth of its list tells how
    // many properties this text added.
    const size_t before = builder.getProperties().size();
    builder.parse(text.c_str());

    ZOLT::Document& doc = checker.getDocument();
    if (!doc.errors.empty()) {
        ErrorResult error;
        error.diagnostic = protocol::Diagnostic::fromRecord(doc.errors.front(), &text);
        // Errors left in the document would make the check above refuse the next query as well.
        clearDiagnostics(doc);
        return error;
    }
    const size_t added = builder.getProperties().size() - before;
    if (added == 0) {
        SymbolicResult none;
        none.status = 5;
        return none;
    }
    if (added > 1) {
        builder.releaseProperties();
        throw protocol_error("$Can_only_handle_one_property_at_a_time");
    }

    // The new property is the last in the list and must be moved into the job before the builder
    // releases its list.
    auto job = std::make_shared<Job>(std::move(builder.getProperties().back()), *this);
    builder.releaseProperties();
    if (start) job->setStartState(start.release());
    return runJob(job, text);
}

QueryResult engine_session::runJob(const std::shared_ptr<Job>& job, const std::string& text) {
    // From here on a stop request is this job's, also one answering the report before its check.
    getModelChecker().clearStop();
    // Also when the job ends in an exception (memory run out, an error while its reply is built), whose
    // reply says all: its diagnostics are not the next query's, and its stores go as a finished search's.
    ScopeGuard finish([this] {
        ModelChecker& checker = getModelChecker();
        clearDiagnostics(checker.getDocument());
        checker.releaseSearch();
    });
    if (progressListener != nullptr) {
        job->sample();
        job->reportProgress();
    }
    getModelChecker().check(job);
    job->restart();
    if (!options.silenceProgress) {
        job->sample();
        job->reportProgress();
    }
    // Must precede makeResult: the simulation plot shares this object and does not copy it.
    if (job->interrupted && job->simulation) removeNaNRuns(*job->simulation);
    // The result is complete before `finish` runs, so makeResult still finds the document's errors
    // and the search's data.
    return makeResult(*job, text);
}

// An interruption outranks the status the job recorded. Otherwise the code is the distance from
// JOB_SATISFIED, which itself becomes 0; a status outside the range up to JOB_ERROR throws Bug.
int32_t engine_session::statusCode(const Job& job) {
    if (job.interrupted) return 5;
    if (job.status >= JOB_SATISFIED && job.status <= JOB_ERROR) return job.status - JOB_SATISFIED;
    throw Bug("Internal error");
}

QueryResult engine_session::makeResult(Job& job, const std::string& text) {
    ZOLT::Document& doc = getModelChecker().getDocument();
    // The last recorded error is reported, where modelCheck reports the first. A JOB_ERROR without
    // a recorded error goes on below and shows only in the result's status.
    if (job.status == JOB_ERROR && !doc.errors.empty())
        return makeErrorResult(job, protocol::Diagnostic::fromRecord(doc.errors.back(), &text));
    if (job.isStatisticalQuery() || options.exploration == 1) return makeStatResult(job);
    return makeTraceResult(job);
}

ErrorResult engine_session::makeErrorResult(Job& job, protocol::Diagnostic diagnostic) {
    ErrorResult error;
    error.diagnostic = std::move(diagnostic);
    if (job.trace) error.trace = replayTrace(getModelChecker(), job, nullptr);
    // Swapping with a null pointer takes the concrete trace out of the job; the reply then owns
    // it, or holds null when there was none.
    ConcreteTrace* concrete = nullptr;
    job.swapTrace(concrete);
    error.concreteTrace.reset(concrete);
    return error;
}

SymbolicResult engine_session::makeTraceResult(Job& job) {
    ModelChecker& checker = getModelChecker();
    SymbolicResult result;
    result.status = statusCode(job);
    result.message = checker.getFeedback();
    // For these kinds the values are read out of the feedback. Feedback "x: 7" gives the result
    // "7" and an empty message, while "x: 3, 8" gives "3, 8" and keeps the message.
    if (job.kind == 40 || job.kind == 41) {
        auto [values, count] = formatValueList(boundValues(result.message));
        result.result = std::move(values);
        if (count == 1) result.message.clear();
    }
    if (job.trace) {
        const bool goal = job.kind >= 0 && job.kind <= 3;
        result.trace = replayTrace(checker, job, goal ? job.getCompiledExpression(0) : nullptr);
        if (!result.trace) throw protocol_error("$Cannot_generate_trace");
        // replayTrace joins the trace and its loop into one, so the size of the loop part is given
        // separately; 0 means no loop.
        result.cyclelen = job.loopTrace ? job.loopTrace->size() : 0;
    }
    return result;
}

StatisticalResult engine_session::makeStatResult(Job& job) {
    StatisticalResult result;
    result.status = statusCode(job);
    result.message = getModelChecker().getFeedback();
    const auto estimate = [&](int32_t runs) {
        result.interval = job.estimate;
        result.runs = runs;
        result.result = estimateToString(job.estimate);
    };
    switch (job.kind) {
    case 0:
    case 1: {
        // The first three whole numbers of the feedback are used in order: "3 9, 5" gives "LB/UB:
        // 3/9 (depth: 5)". The point is a delimiter, so 2.5 would count as two numbers.
        const auto tokens = numericTokens(result.message, " .,'/;:");
        if (tokens.size() < 3)
            result.result = "Timed out";
        else
            result.result = "LB/UB: " + tokens[0] + "/" + tokens[1] + " (depth: " + tokens[2] + ")";
        break;
    }
    case 7:
    case 8:
    case 13:
        estimate(static_cast<int32_t>(job.runCount));
        break;
    case 10:
        estimate(static_cast<int32_t>(job.samples.size()));
        break;
    case 11:
    case 12: {
        std::shared_ptr<SimulationJob> simulation = job.simulation;
        if (!simulation) break;
        if (simulation->hasPredicate) {
            estimate(static_cast<int32_t>(job.runCount));
            if (simulation->accepted == 0) break;
        }
        PlotRecord plot;
        plot.kind = 7;
        plot.simulation = simulation;
        if (job.boundKind == 0) {
            plot.axisTitle = "steps";
        } else if (job.boundKind == 1) {
            plot.axisTitle = "time";
        } else if (job.boundKind == 2 && job.getExpressionCount() > 0) {
            // The title is the last source expression. The count is tested above because the index
            // is the count less one.
            plot.axisTitle = job.getSourceExpression(job.getExpressionCount() - 1).str();
        }
        result.plots.push_back(std::move(plot));
        break;
    }
    default:
        break;
    }

    const bool comparison = job.comparison && job.comparison->hasData();
    if (job.frequency && job.frequency->hasHistogram()) {
        auto copy = std::make_shared<FrequencyData>(*job.frequency);
        // A job of kind 7 with a histogram gets no plot here, not even of its comparison data;
        // without a histogram the last branch plots the comparison whatever the kind.
        if (job.kind != 7) {
            // The array sets the order of the plots in the reply. A job of kind 8 gets all seven;
            // others skip 5 and 4 and get 6, 3, 1, 2, 0.
            const int order[] = {6, 5, 3, 4, 1, 2, 0};
            for (int kind : order) {
                if ((kind == 5 || kind == 4) && job.kind != 8) continue;
                PlotRecord plot;
                plot.kind = kind;
                plot.frequency = copy;
                plot.alpha = options.alpha;
                plot.epsilon = options.epsilon;
                result.plots.push_back(std::move(plot));
            }
            if (comparison) {
                PlotRecord plot;
                plot.kind = 8;
                plot.comparison = job.comparison;
                result.plots.push_back(std::move(plot));
            }
        }
    } else if (comparison) {
        PlotRecord plot;
        plot.kind = 8;
        plot.comparison = job.comparison;
        result.plots.push_back(std::move(plot));
    }

    ConcreteTrace* concrete = nullptr;
    job.swapTrace(concrete);
    result.concreteTrace.reset(concrete);
    return result;
}
