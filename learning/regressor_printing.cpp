/*
 * Writes learned situations as members of a JSON object. For a situation with a non-empty key,
 * printLearnerRegressors writes its name, calls a Writer, whose overloads pick a header and a body
 * by the learner's type, and then writes the closing brace. The headers leave their object open,
 * so header, body and brace must keep this order. Writer carries the action numbering twice, by
 * edge for the clouds and by action id for the library learners.
 */
#include "learning/regressor_printing.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "learning/covariance_cloud.h"
#include "learning/logistic_regression_cloud.h"
#include "learning/model_learning.h"
#include "learning/naive_cloud.h"
#include "learning/qlearning.h"
#include "learning/split_cloud.h"

namespace {

// Four tabs, matching the indent 4 that the learners' own printers are given.
constexpr const char* bodyIndent = "\t\t\t\t";

// std::to_chars without a precision gives the shortest text that reads back as the same value and
// ignores the stream's precision, so a body that changes the precision does not change later
// names. The key values 1 and 0.5 give "(1,0.5)".
void writeSituation(std::ostream& out, StateKeyView key) {
    out << "\n\t\t\"(";
    for (uint64_t i = 0; i < key.size; ++i) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, key.values[i]).ptr;
        if (i > 0) out << ',';
        out.write(text, end - text);
    }
    out << ")\":\n\t\t\t";
}

// The object stays open for the body; printLearnerRegressors closes it. The flag is a constant
// here, while libraryHeader takes it from the caller.
void cloudHeader(std::ostream& out, const char* representation) {
    out << "{\"type\":\"point->act->val\",\"representation\":\"" << representation
        << "\",\"minimize\":0,\"regressor\":\n";
}

void libraryHeader(std::ostream& out, bool minimize) {
    out << "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":"
        << (minimize ? 1 : 0) << ",\"regressor\":\n";
}

void unprintable(std::ostream& out) {
    out << bodyIndent << "{\"error\":\"Strategy does not support printing\"}";
}

// Re-keys the numbering by action id for learners that store ids rather than edges. If two edges
// share an id, emplace keeps the first one met.
romsel::action_numbering_t byActionId(const ActionNumbering& numbering) {
    romsel::action_numbering_t ids;
    for (const auto& [edge, number] : numbering) ids.emplace(actionId(edge), number);
    return ids;
}

// One writer per learner kind: the member's header, then the learner's body.
struct Writer {
    // A reference, like the numbering below, so a Writer must not outlive the call that makes it;
    // the ids are its own copy.
    std::ostream& out;
    const ActionNumbering& numbering;
    const romsel::action_numbering_t ids;
    bool minimize;

    void operator()(const NaiveCloud& cloud, const std::vector<NaiveCloud>&) const {
        cloudHeader(out, "simpletree");
        cloud.printWeights(out, 4, numbering);
    }
    void operator()(const SplitCloud& cloud, const std::vector<SplitCloud>&) const {
        cloudHeader(out, "simpletree");
        cloud.printJson(out, 4, numbering);
    }
    void operator()(const CovarianceCloud&, const std::vector<CovarianceCloud>&) const {
        cloudHeader(out, "covariance");
        unprintable(out);
    }
    void operator()(const LogisticRegressionCloud&, const std::vector<LogisticRegressionCloud>&) const {
        cloudHeader(out, "logistic");
        unprintable(out);
    }
    // Takes the learner kinds without an overload of their own, since an exact non-template match
    // wins over a template. These learners also get the whole vector to print from.
    template <class M> void operator()(const M& learner, const std::vector<M>& learners) const {
        libraryHeader(out, minimize);
        learner.print(out, 4, ids, learners);
    }
    void operator()(const romsel::QLearning<romsel::RefinementTree>& tree,
                    const std::vector<romsel::QLearning<romsel::RefinementTree>>&) const {
        libraryHeader(out, minimize);
        tree.print(out, 4, ids);
    }
    void operator()(const romsel::QLearning<romsel::SimpleRegressor>& table,
                    const std::vector<romsel::QLearning<romsel::SimpleRegressor>>&) const {
        libraryHeader(out, minimize);
        out.precision(16);
        out << bodyIndent << "{";
        bool first = true;
        for (const auto& entry : table.entries) {
            auto number = ids.find(entry.action);
            // Skipped before anything is written, so an action that is left out leaves no stray
            // comma.
            if (number == ids.end()) continue;
            out << (first ? "" : ",") << "\n" << bodyIndent << "\"" << number->second << "\" : ";
            if (std::isfinite(entry.value.average))
                out << entry.value.average;
            else
                out << "\"inf\"";
            first = false;
        }
        out << "\n" << bodyIndent << "}";
    }
};

} // namespace

template <class L>
void printLearnerRegressors(std::ostream& out, const LearnerIndex& index, const std::vector<L>& learners,
                            const ActionNumbering& numbering, bool minimize) {
    const Writer write{out, numbering, byActionId(numbering), minimize};
    bool first = true;
    // Position i of the index belongs to learners[i]. The walk stops at the shorter of the two, so
    // a key without a learner is not written.
    for (uint64_t position = 0; position < index.size() && position < learners.size(); ++position) {
        const StateKeyView key = index.keyAt(position);
        // Tested before the comma, so that a skipped situation leaves no gap in the list.
        if (key.size == 0) continue;
        if (!first) out << ",";
        first = false;
        writeSituation(out, key);
        write(learners[position], learners);
        out << "\n\t\t\t}";
    }
}

// The template's body is visible only in this file, so a learner kind printed from elsewhere needs
// its instantiation here, or the program does not link.
template void printLearnerRegressors(std::ostream&, const LearnerIndex&, const std::vector<NaiveCloud>&,
                                     const ActionNumbering&, bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&, const std::vector<SplitCloud>&,
                                     const ActionNumbering&, bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&, const std::vector<CovarianceCloud>&,
                                     const ActionNumbering&, bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&,
                                     const std::vector<LogisticRegressionCloud>&, const ActionNumbering&,
                                     bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&,
                                     const std::vector<romsel::SimpleMLearning>&, const ActionNumbering&,
                                     bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&,
                                     const std::vector<romsel::MLearning>&, const ActionNumbering&, bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&,
                                     const std::vector<romsel::QLearning<romsel::RefinementTree>>&,
                                     const ActionNumbering&, bool);
template void printLearnerRegressors(std::ostream&, const LearnerIndex&,
                                     const std::vector<romsel::QLearning<romsel::SimpleRegressor>>&,
                                     const ActionNumbering&, bool);
