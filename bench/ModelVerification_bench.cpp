// What checking the model files against the hub's listed checksums costs a start: the shared
// int8 Whisper, segmentation and embedding files (194 MB) on a loopback hub, fetched into an empty
// store (transfer and hash as written), found on disk without a check (hashed once), and found
// with their checks kept (what every later start pays: the listing and a look at each file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "../tests/engines/FixtureServer.h"
#include "SharedModels.h"
#include "TempDir.h"
#include "platform/linux/net/HubModelRepository.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

struct Hub {
    Hub() {
        const auto folder = temp.path() / "hub" / "owner" / "models";
        fs::create_directories(folder);
        using Form = SharedModels::ModelForm;
        for (const auto& file : {SharedModels::whisperEncoder(Form::int8), SharedModels::whisperDecoder(Form::int8),
                                 SharedModels::segmentation(), SharedModels::embedding()}) {
            fs::copy_file(file, folder / file.filename());
            bytes += fs::file_size(file);
        }
        server.emplace(temp.path() / "hub");
    }
    Result<fs::path> fetch() {
        HubModelRepository repository(server->url());
        return repository.download(temp.path() / "store", {"owner/models", "main", {"*.onnx"}}, nullptr);
    }
    void forgetChecks() {
        for (const auto& entry : fs::recursive_directory_iterator(temp.path() / "store"))
            if (entry.path().extension() == ".verified") fs::remove(entry.path());
    }
    TempDir temp;
    std::optional<FixtureServer> server;
    std::uintmax_t bytes = 0;
};

void run(benchmark::State& state, int kind) {
    if (const auto missing = SharedModels::missing(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    Hub hub;
    if (!hub.fetch().ok()) {
        state.SkipWithError("the loopback hub did not serve the models");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (kind == 0) fs::remove_all(hub.temp.path() / "store");
        if (kind == 1) hub.forgetChecks();
        state.ResumeTiming();
        if (!hub.fetch().ok()) state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kind == 2 ? 0 : hub.bytes)));
}

void BM_FetchIntoAnEmptyStore(benchmark::State& state) { run(state, 0); }
void BM_StartWithFilesNotYetChecked(benchmark::State& state) { run(state, 1); }
void BM_StartWithFilesChecked(benchmark::State& state) { run(state, 2); }
BENCHMARK(BM_FetchIntoAnEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartWithFilesNotYetChecked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartWithFilesChecked)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
