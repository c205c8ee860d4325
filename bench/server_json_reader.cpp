// Reading a model-sized string argument (10 MB with a few escapes) through the request reader.
#include "server/json_reader.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

std::string request() {
    std::string body(10 * 1024 * 1024, 'm');
    // Ten escaped quotes, 1 MiB apart. Each overwrites two characters, so the body keeps its
    // length on the wire but decodes to ten characters fewer.
    for (std::size_t i = 1000; i < body.size(); i += 1024 * 1024) {
        body[i] = '\\';
        body[i + 1] = '"';
    }
    return "{\"cmd\":\"newXMLSystem3\",\"args\":\"" + body + "\"}";
}

void readLargeString(benchmark::State& state) {
    const std::string wire = request();
    for (auto _ : state) {
        // The stream copies the whole request, and that copy is part of the measured time.
        std::istringstream input(wire);
        json_reader reader(input);
        std::string cmd, args;
        reader.expect_char('{');
        reader.first = true;
        // Fields are read in the order request() writes them, cmd before args.
        reader.read_field("cmd", cmd);
        reader.read_field("args", args);
        reader.expect_char('}');
        benchmark::DoNotOptimize(args.data());
    }
    // Counts raw bytes, including backslashes and the surrounding object.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(readLargeString)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
