// The idle cost of the running application: CPU seconds per minute and resident memory of the real
// vantel, tiny models on disk (TinyAppRig.h), over ten minutes, while 400 other processes stand in
// for a desktop session (their command lines and executable names those of ordinary desktop
// processes, the browsers' helpers among them as the browsers' own children) and a Chromium and a
// Firefox run, whose session files (tens of tabs with their histories) the meeting detector reads
// on every tick. Also reported: what the application reads per minute (rchar), how much its log
// grows, and how many ticks read each browser's active tab. The measured minutes start once the
// application has settled after start-up.
//
//   build/bench/AppIdle_bench                       ten minutes
//   build/bench/AppIdle_bench --idle_seconds=120    a shorter run

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SessionFiles.h"
#include "TinyAppRig.h"

extern char** environ;

namespace vantel {
namespace {

namespace fs = std::filesystem;

double idleSeconds = 600;
constexpr int otherProcesses = 400;

// Random-looking text that compresses about as badly as a browser's serialised page state.
std::string blob(std::mt19937& random, std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(size, 'A');
    for (auto& c : out) c = alphabet[random() % 64];
    return out;
}

const std::vector<std::string>& sites() {
    static const std::vector<std::string> all{
        "https://mail.example.com/mail/u/0/#inbox/", "https://docs.example.org/document/d/",
        "https://github.example.com/org/project/pull/", "https://news.example.net/item?id=",
        "https://wiki.example.org/wiki/Article_", "https://shop.example.com/products/",
        "https://calendar.example.com/r/week/2026/12/", "https://video.example.com/watch?v=",
        "https://stackoverflow.example.com/questions/", "https://maps.example.com/place/"};
    return all;
}

std::string pageAddress(std::mt19937& random) {
    return sites()[random() % sites().size()] + std::to_string(random() % 1000000) + "?ref=" + blob(random, 12);
}

// Three windows of fifteen tabs, each tab with up to a dozen pages behind it, in both browsers.
struct Profiles {
    std::uintmax_t chromiumBytes = 0;
    std::uintmax_t firefoxBytes = 0;
    int tabs = 0;
};

Profiles layOutBrowserProfiles(const fs::path& home) {
    std::mt19937 random(42);
    Profiles made;
    const fs::path chromium = home / ".config" / "chromium";
    writeFile(chromium / "Local State", R"({"profile":{"last_used":"Default","info_cache":{"Default":{"name":"Person 1"}}}})");
    SnssWriter snss;
    nlohmann::json windows = nlohmann::json::array();
    for (int w = 1; w <= 3; ++w) {
        std::vector<nlohmann::json> tabs;
        for (int t = 0; t < 15; ++t) {
            const int id = w * 100 + t;
            snss.setTabWindow(w, id).setTabIndexInWindow(id, t);
            const int pages = 1 + static_cast<int>(random() % 12);
            nlohmann::json entries = nlohmann::json::array();
            for (int page = 0; page < pages; ++page) {
                const std::string url = pageAddress(random);
                const std::string title = "Page " + std::to_string(page) + " - " + blob(random, 40);
                snss.updateTabNavigation(id, page, url, std::u16string(title.begin(), title.end()), blob(random, 1500));
                entries.push_back({{"url", url},
                                   {"title", title},
                                   {"charset", "UTF-8"},
                                   {"ID", random() % 100000},
                                   {"docshellUUID", "{" + blob(random, 36) + "}"},
                                   {"referrerInfo", blob(random, 120)},
                                   {"triggeringPrincipal_base64", blob(random, 200)},
                                   {"hasUserInteraction", true},
                                   {"persist", true},
                                   {"docIdentifier", random() % 1000},
                                   {"structuredCloneState", blob(random, 600)},
                                   {"structuredCloneVersion", 8}});
            }
            snss.setSelectedNavigationIndex(id, pages - 1);
            tabs.push_back({{"entries", entries},
                            {"index", pages},
                            {"lastAccessed", 1765800000000 + random() % 1000000},
                            {"hidden", false},
                            {"attributes", nlohmann::json::object()},
                            {"scroll", {{"scroll", "0," + std::to_string(random() % 4000)}}},
                            {"formdata", {{"id", {{"q", blob(random, 30)}}}}}});
            ++made.tabs;
        }
        snss.setSelectedTabInIndex(w, static_cast<int>(random() % 15));
        windows.push_back({{"tabs", tabs}, {"selected", 1 + random() % 15}, {"_closedTabs", nlohmann::json::array()}});
    }
    snss.setActiveWindow(1);
    const fs::path session = chromium / "Default" / "Sessions" / "Session_13409999999999999";
    writeFile(session, snss.bytes());
    made.chromiumBytes = fs::file_size(session);

    const fs::path firefox = home / ".mozilla" / "firefox";
    writeFile(firefox / "profiles.ini",
              "[Install4F96D1932A9F858E]\nDefault=q1w2e3r4.default-release\nLocked=1\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=q1w2e3r4.default-release\nDefault=1\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    nlohmann::json cookies = nlohmann::json::array();
    for (int i = 0; i < 150; ++i)
        cookies.push_back({{"host", ".example.com"}, {"value", blob(random, 60)}, {"name", blob(random, 10)}, {"path", "/"}});
    nlohmann::json state = firefoxSession(windows, 1);
    state["cookies"] = cookies;
    const fs::path recovery = firefox / "q1w2e3r4.default-release" / "sessionstore-backups" / "recovery.jsonlz4";
    writeFile(recovery, mozLz4(state.dump()));
    made.firefoxBytes = fs::file_size(recovery);
    return made;
}

// The command lines of a desktop session's processes, by executable name; the browsers' helpers
// are started by the browsers themselves.
const std::vector<std::vector<std::string>>& desktopCommandLines() {
    static const std::vector<std::vector<std::string>> all{
        {"/usr/lib/systemd/systemd", "--user"},
        {"/usr/bin/gnome-shell"},
        {"/usr/libexec/gnome-session-binary", "--systemd-service", "--session=ubuntu"},
        {"/usr/bin/pipewire"},
        {"/usr/bin/wireplumber"},
        {"/usr/bin/pipewire-pulse"},
        {"/usr/bin/dbus-daemon", "--session", "--address=systemd:", "--nofork", "--nopidfile", "--systemd-activation"},
        {"/usr/libexec/gvfsd"},
        {"/usr/libexec/gvfsd-fuse", "/run/user/1000/gvfs", "-f"},
        {"/usr/libexec/gvfs-udisks2-volume-monitor"},
        {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        {"/usr/libexec/at-spi2-registryd", "--use-gnome-session"},
        {"/usr/libexec/xdg-desktop-portal"},
        {"/usr/libexec/xdg-desktop-portal-gnome"},
        {"/usr/libexec/xdg-document-portal"},
        {"/usr/libexec/xdg-permission-store"},
        {"/usr/libexec/tracker-miner-fs-3"},
        {"/usr/libexec/evolution-source-registry"},
        {"/usr/libexec/evolution-calendar-factory"},
        {"/usr/libexec/evolution-addressbook-factory"},
        {"/usr/libexec/gsd-power"},
        {"/usr/libexec/gsd-color"},
        {"/usr/libexec/gsd-keyboard"},
        {"/usr/libexec/gsd-media-keys"},
        {"/usr/libexec/gsd-xsettings"},
        {"/usr/libexec/gsd-housekeeping"},
        {"/usr/libexec/gsd-sharing"},
        {"/usr/libexec/goa-daemon"},
        {"/usr/libexec/goa-identity-service"},
        {"/usr/bin/nautilus", "--gapplication-service"},
        {"/usr/libexec/gnome-terminal-server"},
        {"bash"},
        {"/usr/bin/ssh-agent", "-D", "-a", "/run/user/1000/openssh_agent"},
        {"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=pkcs11,secrets", "--control-directory=/run/user/1000/keyring"},
        {"/usr/share/code/code", "--type=zygote", "--no-sandbox"},
        {"/usr/share/code/code", "--type=renderer", "--enable-crash-reporter", "--lang=en-US", "--num-raster-threads=4"},
        {"/usr/share/code/code", "--type=utility", "--utility-sub-type=node.mojom.NodeService", "--lang=en-US"},
        {"/usr/bin/python3", "/usr/bin/update-notifier"},
        {"/snap/snapd-desktop-integration/current/usr/bin/snapd-desktop-integration"},
        {"/usr/libexec/ibus-daemon", "--panel", "disable"},
        {"/usr/libexec/ibus-engine-simple"},
        {"/usr/bin/Xwayland", ":0", "-rootless", "-noreset", "-accessx", "-core", "-listenfd", "4"},
    };
    return all;
}

struct DesktopProcesses {
    std::vector<pid_t> pids;
    std::string problem;

    DesktopProcesses(const fs::path& bin, int count) {
        const fs::path standIn = VANTEL_DESKTOP_PROCESS;
        auto executable = [&](const fs::path& name) {
            const fs::path path = bin / name;
            fs::create_directories(path.parent_path());
            if (!fs::exists(path)) fs::copy_file(standIn, path);
            return path;
        };
        // The two browsers, each with its helpers below it.
        std::string chromiumHelpers;
        for (int i = 0; i < 26; ++i)
            chromiumHelpers += std::string("/usr/lib/chromium/chromium\t--type=renderer\t--crashpad-handler-pid=2000") +
                               "\t--renderer-client-id=" + std::to_string(i + 5) + "\t--lang=en-US\n";
        chromiumHelpers += "/usr/lib/chromium/chromium\t--type=gpu-process\t--gpu-preferences=WAAAAAAAAAAgAAAA\n";
        chromiumHelpers += "/usr/lib/chromium/chromium\t--type=utility\t--utility-sub-type=network.mojom.NetworkService\n";
        std::string firefoxHelpers;
        for (int i = 0; i < 12; ++i)
            firefoxHelpers += "/usr/lib/firefox/firefox\t-contentproc\t-childID\t" + std::to_string(i + 1) +
                              "\t-isForBrowser\t-prefsLen\t31000\t-appDir\t/usr/lib/firefox/browser\t" +
                              std::to_string(3000 + i) + "\ttab\n";
        const int helpers = 28 + 12;
        spawn(executable("usr/lib/chromium/chromium"), {"/usr/lib/chromium/chromium", "--enable-features=WebRTCPipeWireCapturer"},
              chromiumHelpers);
        spawn(executable("usr/lib/firefox/firefox"), {"/usr/lib/firefox/firefox"}, firefoxHelpers);
        const auto& lines = desktopCommandLines();
        for (int i = 0; i < count - helpers; ++i) {
            const auto& line = lines[static_cast<std::size_t>(i) % lines.size()];
            spawn(executable(fs::path("desktop") / fs::path(line.front()).filename()), line, "");
        }
        if (pids.size() != 2 + static_cast<std::size_t>(count - helpers)) problem = "could not start the stand-in processes";
    }
    ~DesktopProcesses() {
        for (pid_t pid : pids) kill(pid, SIGTERM);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }

    void spawn(const fs::path& executable, const std::vector<std::string>& argv, const std::string& helpers) {
        std::vector<std::string> env;
        for (char** var = environ; *var; ++var) env.emplace_back(*var);
        if (!helpers.empty()) env.push_back("VANTEL_BENCH_HELPERS=" + helpers);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> vars;
        for (auto& var : env) vars.push_back(var.data());
        vars.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, args.data(), vars.data()) == 0) pids.push_back(pid);
    }
};

int processCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) ++count;
    }
    return count;
}

// CPU seconds (user and system, all threads) a process has used.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // Fields 14 and 15 of the file; the list starts at field 3.
    if (values.size() < 13) return 0;
    return static_cast<double>(std::stoll(values[11]) + std::stoll(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long readBytes(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("rchar:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int countLines(const std::vector<std::string>& lines, std::size_t from, const std::string& text) {
    int count = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) ++count;
    return count;
}

void BM_IdleApplication(benchmark::State& state) {
    static TinyAppRig rig;
    if (!rig.problem.empty()) {
        state.SkipWithError(rig.problem.c_str());
        return;
    }
    const Profiles profiles = layOutBrowserProfiles(rig.home());
    DesktopProcesses desktop(rig.temp.path() / "bin", otherProcesses);
    if (!desktop.problem.empty()) {
        state.SkipWithError(desktop.problem.c_str());
        return;
    }
    for (auto _ : state) {
        VantelProcess app(VANTEL_EXECUTABLE, rig.home(), rig.environment);
        if (!app.waitForLog("App fully initialized", 120) || !app.waitForLog("Meeting subsystem initialized", 120)) {
            state.SkipWithError(("no start-up: " + app.output()).c_str());
            return;
        }
        // Start-up work (model loads, the first scans) is over well within this.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const auto linesBefore = app.runLines().size();
        const std::uintmax_t logBefore = fs::file_size(app.logFile());
        const double cpuBefore = cpuSeconds(app.pid());
        const long readBefore = readBytes(app.pid());
        const long rssBefore = app.residentKiB();
        const int processes = processCount();
        long rssMax = rssBefore;
        double worstMinute = 0;
        double minuteStart = cpuBefore;
        const auto begin = std::chrono::steady_clock::now();
        for (double elapsed = 0; elapsed < idleSeconds;) {
            const double step = std::min(60.0, idleSeconds - elapsed);
            std::this_thread::sleep_for(std::chrono::duration<double>(step));
            elapsed += step;
            if (app.exited()) {
                state.SkipWithError(("the application ended: " + app.output()).c_str());
                return;
            }
            const double cpu = cpuSeconds(app.pid());
            worstMinute = std::max(worstMinute, (cpu - minuteStart) * 60.0 / step);
            minuteStart = cpu;
            rssMax = std::max(rssMax, app.residentKiB());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double minutes = seconds / 60.0;
        state.SetIterationTime(seconds);
        const auto lines = app.runLines();
        state.counters["cpu_s_per_min"] = (cpuSeconds(app.pid()) - cpuBefore) / minutes;
        state.counters["cpu_s_worst_min"] = worstMinute;
        state.counters["rss_start_MiB"] = static_cast<double>(rssBefore) / 1024.0;
        state.counters["rss_end_MiB"] = static_cast<double>(app.residentKiB()) / 1024.0;
        state.counters["rss_max_MiB"] = static_cast<double>(rssMax) / 1024.0;
        state.counters["read_MiB_per_min"] = static_cast<double>(readBytes(app.pid()) - readBefore) / (1024.0 * 1024.0) / minutes;
        state.counters["log_KiB_per_min"] =
            static_cast<double>(fs::file_size(app.logFile()) - logBefore) / 1024.0 / minutes;
        state.counters["chromium_reads_per_min"] = countLines(lines, linesBefore, "Google Chrome activeTab=") / minutes;
        state.counters["firefox_reads_per_min"] = countLines(lines, linesBefore, "Safari activeTab=") / minutes;
        state.counters["processes"] = processes;
        state.counters["minutes"] = minutes;
        state.SetLabel(std::to_string(profiles.tabs) + " tabs a browser; Chromium session " +
                       std::to_string(profiles.chromiumBytes / 1024) + " KiB, Firefox recovery.jsonlz4 " +
                       std::to_string(profiles.firefoxBytes / 1024) + " KiB");
    }
}
BENCHMARK(BM_IdleApplication)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) {
    // --idle_seconds=N is ours; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0) vantel::idleSeconds = std::atof(argv[i] + 15);
        else rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
