// Whole-system compilation of generated models: many processes with many edges and selects, one large
// process set, one large array. Models are loaded once; each iteration compiles on a new compiler. The
// baseline is the same compilation of a model with a tenth of the size, in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace {

std::string header() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
}

// A process set of `processes` instances of a template with `locations` locations in a ring, each with
// `edgesPerLocation` edges that have a select over two values.
std::string networkModel(int processes, int locations, int edgesPerLocation) {
    std::string xml = header() +
                      "<declaration>clock x; int shared[8]; chan go[8];</declaration>\n"
                      "<template><name>T</name><parameter>const int[0," +
                      std::to_string(processes - 1) +
                      "] id</parameter><declaration>clock y; int[0,100] v;</declaration>\n";
    for (int l = 0; l < locations; ++l) {
        xml += "<location id=\"l" + std::to_string(l) + "\"><name>L" + std::to_string(l) +
               "</name><label kind=\"invariant\">y &lt;= " + std::to_string(10 + l) + "</label></location>\n";
    }
    xml += "<init ref=\"l0\"/>\n";
    for (int l = 0; l < locations; ++l) {
        for (int e = 0; e < edgesPerLocation; ++e) {
            xml += "<transition><source ref=\"l" + std::to_string(l) + "\"/><target ref=\"l" +
                   std::to_string((l + 1 + e) % locations) +
                   "\"/><label kind=\"select\">i : int[0,1]</label>"
                   "<label kind=\"guard\">y &gt;= " +
                   std::to_string(e % 5) +
                   " &amp;&amp; v &lt; 100 &amp;&amp; shared[i] == id % 8</label>"
                   "<label kind=\"synchronisation\">go[(id + i) % 8]!</label>"
                   "<label kind=\"assignment\">v = v + i, shared[i + 2] = id % 100, y = "
                   "0</label></transition>\n";
        }
    }
    return xml + "</template>\n<system>system T;</system>\n</nta>\n";
}

std::string setModel(int instances) {
    return header() +
           "<declaration>int count;</declaration>\n<template><name>S</name><parameter>const int[0," +
           std::to_string(instances - 1) +
           "] id</parameter><declaration>int own = id % 7;</declaration><location "
           "id=\"a\"><name>A</name></location>"
           "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"assignment\">"
           "count = (count + own) % 100</label></transition></template>\n<system>system "
           "S;</system>\n</nta>\n";
}

std::string arrayModel(int elements) {
    return header() + "<declaration>int[0,9] big[" + std::to_string(elements) +
           "];</declaration>\n<template><name>P</name><location id=\"a\"><name>A</name></location><init "
           "ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"assignment\">big[3] = (big[5] + "
           "1) % 10"
           "</label></transition></template>\n<system>system P;</system>\n</nta>\n";
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void compileModel(benchmark::State& state, const std::string& xml) {
    ZOLT::Document document;
    if (loadXmlModelBuffer(xml.c_str(), document, true, {}) != 0 || !document.errors.empty()) {
        state.SkipWithError("the generated model does not load");
        return;
    }
    size_t variables = 0;
    for (auto _ : state) {
        Compiler compiler(&document);
        std::shared_ptr<System> system = compiler.compile(0);
        variables = system->variables.size();
        benchmark::DoNotOptimize(system);
    }
    state.counters["variables"] = static_cast<double>(variables);
    state.counters["peakRSS_MB"] = static_cast<double>(peakResidentKilobytes()) / 1024.0;
}

void BM_CompileNetwork(benchmark::State& state) {
    compileModel(state, networkModel(static_cast<int>(state.range(0)), 20, 2));
}

void BM_CompileProcessSet(benchmark::State& state) {
    compileModel(state, setModel(static_cast<int>(state.range(0))));
}

void BM_CompileArray(benchmark::State& state) {
    compileModel(state, arrayModel(static_cast<int>(state.range(0))));
}

} // namespace

// Up to 1000 processes of 20 locations and 40 edges each; the select makes 80 runtime edges per process.
BENCHMARK(BM_CompileNetwork)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CompileProcessSet)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompileArray)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
