// Reading one browser session file of the worst shapes, just under the size cap the runner reads
// (64 MiB on disk; Firefox's JSON at most 64 MiB once decompressed). The detector tick waits for
// this read, so every shape must cost time linear in the file's size.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "SessionFiles.h"
#include "TempDir.h"
#include "platform/linux/SessionFileScriptRunner.h"

namespace vantel {
namespace {

constexpr std::size_t capBytes = 64u * 1024 * 1024 - 4096;
constexpr std::size_t jsonCapBytes = 64u * 1024 * 1024 - 4096;

using Format = SessionFileScriptRunner::Format;

// Appends commands from `step` until the next round would pass the cap.
std::string snssUpToCap(const std::function<void(SnssWriter&, std::int64_t)>& prefix,
                        const std::function<void(SnssWriter&, std::int64_t)>& step) {
    SnssWriter w;
    prefix(w, 0);
    for (std::int64_t i = 0; w.bytes().size() + 64 < capBytes; ++i) step(w, i);
    return w.bytes();
}

std::string manyWindows() {
    // Nearly ten thousand windows open (the most a file may hold), while windows keep opening and closing beside them.
    return snssUpToCap(
        [](SnssWriter& w, std::int64_t) {
            for (int i = 0; i < 9'999; ++i) w.tab(i, i, 0, "https://a.example/" + std::to_string(i));
        },
        [](SnssWriter& w, std::int64_t i) {
            const auto id = static_cast<std::int32_t>(20'000 + i % 1'000'000);
            w.setTabWindow(id, id).windowClosed(id);
        });
}

std::string manyTabs() {
    // Nearly fifty thousand tabs (the most a file may hold) in one window, then tabs moving between windows and closing.
    return snssUpToCap(
        [](SnssWriter& w, std::int64_t) {
            for (int i = 0; i < 49'999; ++i) w.tab(1, i, i, "https://a.example/" + std::to_string(i));
        },
        [](SnssWriter& w, std::int64_t i) {
            const auto tab = static_cast<std::int32_t>(i % 49'999);
            w.setTabWindow(static_cast<std::int32_t>(2 + i % 2), tab).setTabIndexInWindow(tab, tab);
        });
}

std::string manyPrunings() {
    // One tab with a full history whose every entry moves at each pruning command.
    return snssUpToCap(
        [](SnssWriter& w, std::int64_t) {
            w.tab(1, 1, 0, "https://a.example/");
            for (int i = 1; i < 256; ++i) w.updateTabNavigation(1, 100'000 + i, "https://a.example/" + std::to_string(i));
        },
        [](SnssWriter& w, std::int64_t i) {
            if (i % 2) w.command(24, SnssWriter::ints({1, 0, 1}));  // prune one entry at the front
            else w.command(11, SnssWriter::ints({1, 1}));           // prune from the front
        });
}

std::string firefoxLongTabs() {
    // A session of many tabs, each carrying data the reader does not keep.
    std::string json = R"({"windows":[{"tabs":[)";
    const std::string filler(4000, 'x');
    for (int i = 0; json.size() + 8192 < jsonCapBytes; ++i) {
        if (i) json += ',';
        json += R"({"entries":[{"url":"https://a.example/)" + std::to_string(i) + R"(","title":")" + filler +
                R"("}],"index":1,"formdata":{"id":{"a":")" + filler + R"("}}})";
    }
    json += R"(],"selected":1}],"selectedWindow":1})";
    return mozLz4(json);
}

std::string firefoxDeep() { return mozLz4(std::string(jsonCapBytes / 2, '[') + std::string(jsonCapBytes / 2, ']')); }

std::string firefoxManyValues() {
    std::string json = R"({"windows":[{"tabs":[0)";
    while (json.size() + 16 < jsonCapBytes) json += ",0";
    return mozLz4(json + "]}]}");
}

void readShape(benchmark::State& state, const std::function<std::string()>& make, Format format) {
    TempDir temp;
    const auto file = temp.path() / "session";
    const std::string bytes = make();
    writeFile(file, bytes);
    bool ok = false;
    for (auto _ : state) {
        auto session = SessionFileScriptRunner::readSession(file, format);
        ok = session.ok();
        benchmark::DoNotOptimize(session);
    }
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["parsed"] = ok ? 1 : 0;  // 0: refused with an error, as hostile shapes are
}

BENCHMARK_CAPTURE(readShape, snss_many_windows, manyWindows, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, snss_many_tabs, manyTabs, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, snss_many_prunings, manyPrunings, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_long_tabs, firefoxLongTabs, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_deep, firefoxDeep, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_many_values, firefoxManyValues, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
