/*
 * Generates the model as XML text, compiles it into a prepared system with a discrete store, and
 * packs compiled predicates into a job. A Model comes first, since its predicate() parses
 * conditions against the same document the system was compiled from. The resulting expressions
 * then go into a Job, where their position alone tells their role.
 */
#pragma once
// Fischer's protocol as a timed game for N processes (the model of bench/whole_process.py): the environment
// picks the time of each write (req -> wait is uncontrollable). Shared by the game-solving benchmarks.

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "explore/job.h"
#include "model/document.h"
#include "runtime/system.h"
#include "stores/discrete_storage.h"
#include "typecheck/loading.h"

namespace bench_games {

std::string fischer(int n) {
    std::ostringstream x;
    // The text goes through the XML loader, so comparisons and && inside labels must stay escaped
    // as entities.
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>const int k = 2; int id;</declaration>"
         "<template><name>P</name><parameter>const int pid</parameter><declaration>clock x;</declaration>"
         "<location id=\"a\"><name>A</name></location>"
         "<location id=\"req\"><name>req</name><label kind=\"invariant\">x &lt;= k</label></location>"
         "<location id=\"wait\"><name>wait</name></location><location id=\"cs\"><name>cs</name></location>"
         "<init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"req\"/><label kind=\"guard\">id == 0</label>"
         "<label kind=\"assignment\">x = 0</label></transition>"
         "<transition controllable=\"false\"><source ref=\"req\"/><target ref=\"wait\"/>"
         "<label kind=\"guard\">x &lt;= k</label><label kind=\"assignment\">x = 0, id = "
         "pid</label></transition>"
         "<transition><source ref=\"wait\"/><target ref=\"req\"/><label kind=\"guard\">id == 0</label>"
         "<label kind=\"assignment\">x = 0</label></transition>"
         "<transition><source ref=\"wait\"/><target ref=\"cs\"/>"
         "<label kind=\"guard\">x &gt; k &amp;&amp; id == pid</label></transition>"
         "<transition><source ref=\"cs\"/><target ref=\"a\"/><label kind=\"assignment\">id = "
         "0</label></transition>"
         "</template><system>";
    // Numbering starts at 1 because id == 0 is what the guards leaving A and wait for req test; a
    // process with pid 0 would write the value that means nobody has claimed. For n = 2 this gives
    // P1 = P(1); and P2 = P(2);, then system P1, P2;.
    for (int i = 1; i <= n; ++i) x << "P" << i << " = P(" << i << ");\n";
    x << "system ";
    for (int i = 1; i <= n; ++i) x << (i > 1 ? ", " : "") << "P" << i;
    x << ";</system></nta>";
    return x.str();
}

// The job's expressions in order: observations (for partially observable games), lose, win.
struct Job : AbstractJob {
    // Each compiled expression is paired with an empty source expression, and the vector's order
    // is kept.
    explicit Job(const std::vector<ExpressionPtr>& expressions) : AbstractJob(JobQuery()) {
        for (const ExpressionPtr& e : expressions) addExpression(ZOLT::expression_t(), e);
    }
    // Without observations, lose lands at index 0 and win at index 1.
    Job(ExpressionPtr lose, ExpressionPtr win)
        : Job(std::vector<ExpressionPtr>{std::move(lose), std::move(win)}) {}
    void restart() override {}
    void tick() override {}
    void fail(const char* m) override { throw std::logic_error(m); }
};

// The compiler is given the document's address, so the document is declared first and destroyed
// after it.
struct Model {
    ZOLT::Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::shared_ptr<storage::DiscreteStorage> discrete;

    explicit Model(int n) {
        const std::string xml = fischer(n);
        // This loader returns 0 on success.
        if (loadXmlModelBuffer(xml.c_str(), document, true, {}) != 0) throw std::runtime_error("model");
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
        system->prepare();
        discrete = storage::createDiscreteStorage(system, 1);
    }
    // Process names resolve against the loaded document, as in P1.cs && P2.cs for n of at least 2.
    ExpressionPtr predicate(const char* text) {
        return compiler->compilePredicate(parseExpression(text, document, true), nullptr);
    }
};

} // namespace bench_games
