// Scanner and parser throughput on large generated texts (bytes per second), against scanning alone as
// the baseline of the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/builder.h"
#include "parser/parser.h"
#include "parser/scanner.h"

namespace {

// Accepts every expression operation and does nothing, so that only scanning and parsing are timed.
struct NullBuilder : ZOLT::AbstractBuilder {
    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    // Errors and warnings are dropped here, so a failed parse shows only in the result of
    // parseText, which both parse benchmarks check.
    void handleError(const ZOLT::TypeException&) override {}
    void handleWarning(const ZOLT::TypeException&) override {}
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}
    void exprId(const char*) override {}
    void exprNar(int32_t) override {}
    void exprDouble(double) override {}
    void exprBinary(ZOLT::kind_t) override {}
    void exprUnary(ZOLT::kind_t) override {}
    void exprAssignment(ZOLT::kind_t) override {}
    void exprArray() override {}
    void exprDot(const char*) override {}
    void exprCallBegin() override {}
    void exprCallEnd(int32_t) override {}
    void exprInlineIf() override {}
    void exprComma() override {}
    void exprBuiltinFunction1(ZOLT::kind_t) override {}
    void typeDuplicate() override {}
    void typePop() override {}
    void typeInt(int32_t) override {}
    void typeBool(int32_t) override {}
    void typeBoundedInt(int32_t) override {}
    void typeArrayOfSize(int32_t) override {}
    void typeName(int32_t, const char*) override {}
    void declVar(const char*, bool) override {}
    void declTypeDef(const char*) override {}
    void declInitialieserList(uint32_t) override {}
    void declFieldInit(const char*) override {}
    // The typedef callback above records nothing, so type names are recognised by prefix: T_5 is a
    // type, while N5 and v5 are not. The prefix must match the one declarationList writes. For an
    // empty name the first test fails and name[1] is not read.
    bool isType(const char* name) override { return name[0] == 'T' && name[1] == '_'; }
};

// About 4 MB of comma-separated expressions with every common operator level.
const std::string& expressionList() {
    // Built once, on the first call, and then shared by the scan and the parse of expressions,
    // which fetch it before their timed loops.
    static const std::string text = [] {
        std::string s;
        // The size is tested before each append, so the text ends at most one row past 4 MiB
        // (4194304 bytes).
        for (int i = 0; s.size() < (4u << 20); ++i) {
            // For i = 100 the row begins x3[9] = (a_long_identifier + 100), since 100 % 97 = 3 and
            // 100 % 13 = 9.
            s += "x" + std::to_string(i % 97) + "[" + std::to_string(i % 13) + "] = (a_long_identifier + " +
                 std::to_string(i) + ") * b.field - f(c, 2.5) <= abs(d) ? e : -g,\n";
        }
        // Every row ends in a comma, so the list needs one last expression.
        s += "0";
        return s;
    }();
    return text;
}

// About 4 MB of declarations: constants, bounded types, arrays with initialisers.
const std::string& declarationList() {
    static const std::string text = [] {
        std::string s;
        for (int i = 0; s.size() < (4u << 20); ++i) {
            std::string n = std::to_string(i);
            // For i = 5 this gives N5 = 5, the type T_5 with range [0,N5], the variables v5 and
            // w5, and the array b5[2][N5 + 1]. The number in each name keeps the declarations
            // distinct.
            s += "const int N" + n + " = " + n + ";\ntypedef int[0,N" + n + "] T_" + n + ";\nT_" + n + " v" +
                 n + "[3] = { 0, 1, N" + n + " }, w" + n + ";\nbool b" + n + "[2][N" + n + " + 1];\n";
        }
        return s;
    }();
    return text;
}

void BM_ScanOnly(benchmark::State& state) {
    const std::string& text = expressionList();
    NullBuilder builder;
    for (auto _ : state) {
        // The scanner reads this shared state, and no parseText call sets it up here, so each
        // iteration does so before opening the text.
        ZOLT::scannerState.builder = &builder;
        ZOLT::scannerState.syntax = SYNTAX_NEW;
        ZOLT::scannerState.startToken = 0;
        ZOLT::scannerOpenText(text.data(), text.size());
        int tokens = 0;
        while (yylex() != 0) ++tokens;
        ZOLT::scannerClose();
        // The builder is a local of this function, so the shared pointer must not outlive it.
        ZOLT::scannerState.builder = nullptr;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

void BM_ParseExpressionList(benchmark::State& state) {
    const std::string& text = expressionList();
    NullBuilder builder;
    for (auto _ : state) {
        int result = parseText(text.c_str(), &builder, true, PART_EXPRESSION_LIST, "");
        // A text that stops parsing early would otherwise be reported as throughput over its full
        // size.
        if (result != 0) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseExpressionList)->Unit(benchmark::kMillisecond);

void BM_ParseDeclarations(benchmark::State& state) {
    const std::string& text = declarationList();
    NullBuilder builder;
    for (auto _ : state) {
        int result = parseText(text.c_str(), &builder, true, PART_DECLARATIONS, "");
        if (result != 0) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseDeclarations)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
