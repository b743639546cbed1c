#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/LogFile.h"

namespace {

// Lines per second through the log from four threads at once, into a real file (rotation
// included: about 100 bytes a line crosses 5 MiB every ~50,000 lines). The echo to standard
// output is off so that the terminal's speed is not what gets measured.
ovistra::LogFile& benchLog() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ovistra-bench-" + std::to_string(::getpid()));
    static ovistra::LogFile log(ovistra::LogFile::Options{.directory = dir, .echoToStdout = false});
    return log;
}

void BM_AppLogWrite(benchmark::State& state) {
    auto& log = benchLog();
    const std::string message = "stage: cap=60.0 hub=60.0 depth=29.8 render=60.0 \xC2\xB7 thread=" +
                                std::to_string(state.thread_index());
    for (auto _ : state) {
        log.write(message);
    }
    // items_per_second in the report is lines per second, summed over the threads.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppLogWrite)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
