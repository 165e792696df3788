// Reading one browser session file of the worst shapes, just under the size cap the runner reads
// (64 MiB on disk; Firefox's JSON at most 64 MiB once decompressed), and a model hub listing page
// of the worst shape. The detector tick waits for the session read, so every shape must cost time
// linear in the file's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "SessionFiles.h"
#include "TempDir.h"
#include "core/BoundedJson.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"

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

std::string collidingIds() {
    // Fifty thousand tabs whose ids are multiples of one prime, the bucket count of a table keyed
    // by the id itself at that size, then commands on them up to the cap.
    constexpr std::int64_t prime = 85'229;
    const auto idOf = [](std::int64_t i) { return static_cast<std::int32_t>(-(std::int64_t{1} << 31) / prime * prime + i * prime); };
    return snssUpToCap(
        [&](SnssWriter& w, std::int64_t) {
            for (int i = 0; i < 50'000; ++i) w.tab(1, idOf(i), i, "https://a.example/" + std::to_string(i));
        },
        [&](SnssWriter& w, std::int64_t i) {
            const auto tab = idOf(i % 50'000);
            w.setTabWindow(static_cast<std::int32_t>(2 + i % 2), tab).setTabIndexInWindow(tab, static_cast<std::int32_t>(i));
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

// Empty objects in one list, `count` of them or as many as the cap holds.
std::string emptyObjects(std::size_t count) {
    std::string json = R"({"windows":[{"tabs":[{})";
    for (std::size_t i = 1; i < count && json.size() + 16 < jsonCapBytes; ++i) json += ",{}";
    return json + "]}]}";
}

std::string firefoxEmptyObjects() { return mozLz4(emptyObjects(SIZE_MAX)); }
// Just under the reader's element bound, so that the whole list is built.
std::string firefoxEmptyObjectsInBounds() { return mozLz4(emptyObjects(3'999'990)); }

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

// The model hub's file listing goes through the same parser, a page at most 32 MiB and 2 000 000
// elements.
void parseListing(benchmark::State& state, std::size_t count) {
    std::string page = "[{}";
    for (std::size_t i = 1; i < count && page.size() + 8 < 32u * 1024 * 1024; ++i) page += ",{}";
    page += "]";
    bool ok = false;
    for (auto _ : state) {
        auto tree = parseBoundedJson(page, JsonBounds{32, 2'000'000});
        ok = tree.ok();
        benchmark::DoNotOptimize(tree);
    }
    state.counters["page_MiB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
    state.counters["parsed"] = ok ? 1 : 0;
}

BENCHMARK_CAPTURE(readShape, snss_many_windows, manyWindows, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, snss_many_tabs, manyTabs, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, snss_many_prunings, manyPrunings, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, snss_colliding_ids, collidingIds, Format::snss)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_empty_objects, firefoxEmptyObjects, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_empty_objects_in_bounds, firefoxEmptyObjectsInBounds, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_long_tabs, firefoxLongTabs, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_deep, firefoxDeep, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readShape, firefox_many_values, firefoxManyValues, Format::firefox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(parseListing, listing_empty_objects, SIZE_MAX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(parseListing, listing_empty_objects_in_bounds, 1'999'999)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
