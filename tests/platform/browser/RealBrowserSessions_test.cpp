// Drives the installed Chromium and Firefox ESR under a private Xvfb display on local pages and
// reads their tabs back through the session-file runner, as the meeting scan would. Skips when
// the browsers or Xvfb are not installed. Every page is served from 127.0.0.1; other addresses go
// to a proxy port that refuses connections, so nothing leaves the machine.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "XvfbDisplay.h"
#include "meeting/BrowserDetector.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto patience = 60s;  // for any one thing a browser is asked to do

std::string tail(const fs::path& file) { return tailOf(file); }

using test::ChildOptions;
using test::ChildPipe;
using test::ChildProcess;

// A program with its output appended to `log` and only the environment given. Its process group
// is its own, and stopping it ends the whole group, since browsers leave helper processes behind
// their main one.
std::unique_ptr<ChildProcess> startChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                         const fs::path& log, const std::vector<std::pair<int, int>>& fds = {}) {
    ChildOptions options;
    options.environment = env;
    options.onlyEnvironment = true;
    options.output = log;
    options.appendOutput = true;
    options.descriptors = fds;
    options.grace = 10s;
    return std::make_unique<ChildProcess>(argv, std::move(options));
}

// A loopback port that is bound but never listens: connections to it are refused at once.
class DeadPort {
public:
    DeadPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~DeadPort() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct NoApplications final : RunningApplications {
    std::vector<RunningApplication> runningApplications() const override { return {}; }
};

// The pages: two windows, the first with a meeting and a notes tab, the second with a meeting
// tab and, behind it, a tab that closes itself once the test creates the close signal.
class RealBrowserSessions;

// One browser: how it is started, how it is handed a new tab or window, and under which name and
// scripts the meeting scan reads it.
struct BrowserCase {
    const char* name;
    const char* program;
    bool needsSessionBus;
    std::string app;
    std::string bundleId;  // empty: the system browser's slot
    std::string activeScript;
    std::vector<std::string> newTab, newWindow;
    std::vector<std::string> (RealBrowserSessions::*commandLine)(const fs::path& program);
};

void PrintTo(const BrowserCase& c, std::ostream* out) { *out << c.name; }

class RealBrowserSessions : public testing::TestWithParam<BrowserCase> {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "python3"})
            if (!findProgram(program)) GTEST_SKIP() << program << " is not installed; real-browser session test skipped";

        fs::create_directories(home());
        fs::create_directories(runtime());
        chmod(runtime().c_str(), 0700);
        for (const char* page : {"meet.google.com/abc-defg-hij", "notes/today", "teams.live.com/meet/9"})
            writeText(www() / page / "index.html", std::string("<!doctype html><title>") + page + "</title><p>" + page);
        writeText(www() / "zoom.us/j/555/index.html",
                  "<!doctype html><title>closing</title><script>setInterval(function () {"
                  " fetch('/signal/close', {cache: 'no-store'}).then(function (r) { if (r.ok) window.close(); });"
                  " }, 250);</script><p>closes on the signal");
    }

    fs::path home() const { return temp.path() / "home"; }
    fs::path runtime() const { return temp.path() / "run"; }
    fs::path www() const { return temp.path() / "www"; }
    std::string url(const std::string& page) const { return "http://127.0.0.1:" + port + "/" + page + "/"; }

    // Starts Xvfb on a display it picks itself and the page server on an ephemeral port.
    void startDisplayAndServer() {
        xvfb = std::make_unique<XvfbDisplay>(temp.path() / "xvfb.log");
        ASSERT_TRUE(xvfb->started()) << "Xvfb did not start: " << tail(xvfb->log());
        displayName = xvfb->name();

        ChildPipe announced;
        server = startChild(
            std::vector<std::string>{findProgram("python3")->string(), "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", www().string(), "0"},
            std::vector<std::string>{"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                     "HOME=" + home().string()},
            temp.path() / "server.log", std::vector<std::pair<int, int>>{{announced.writeEnd(), 1}});
        announced.closeWriteEnd();
        // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
        const auto line = announced.readLine(20s);
        ASSERT_TRUE(line) << "the page server did not start: " << tail(server->output());
        const auto at = line->find(" port ");
        ASSERT_NE(at, std::string::npos) << *line;
        port = line->substr(at + 6, line->find(' ', at + 6) - at - 6);
    }

    // A private session bus, through which Firefox hands command lines to its running instance.
    void startSessionBus() {
        ChildPipe address;
        bus = startChild(
            std::vector<std::string>{findProgram("dbus-daemon")->string(), "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + (runtime() / "bus").string(), "--print-address=3"},
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home().string()}, temp.path() / "bus.log",
            std::vector<std::pair<int, int>>{{address.writeEnd(), 3}});
        address.closeWriteEnd();
        const auto line = address.readLine(20s);
        ASSERT_TRUE(line) << "dbus-daemon did not start: " << tail(bus->output());
        busAddress = *line;
    }

    std::vector<std::string> environment() const {
        const char* path = std::getenv("PATH");
        std::vector<std::string> env{
            "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "HOME=" + home().string(),
            "DISPLAY=" + displayName,
            "XDG_RUNTIME_DIR=" + runtime().string(),
            "XDG_CONFIG_HOME=" + (home() / ".config").string(),
            "XDG_CACHE_HOME=" + (home() / ".cache").string(),
            "XDG_DATA_HOME=" + (home() / ".local/share").string(),
            "TMPDIR=" + temp.path().string(),
            "LANG=C.UTF-8",
            "NO_AT_BRIDGE=1",
            "MOZ_CRASHREPORTER_DISABLE=1",
        };
        if (!busAddress.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        return env;
    }

    // Runs a command line that hands its work to the running browser and exits.
    void handOver(std::vector<std::string> argv) {
        const auto call = startChild(argv, environment(), temp.path() / "handover.log");
        ASSERT_TRUE(call->started());
        const auto status = call->waitForExit(30s);
        ASSERT_TRUE(status) << "the browser did not take the command line: " << tail(call->output());
    }

    // Polls the runner until the browser's session file shows `expected` (every tab, one a line).
    void waitForTabs(const std::string& app, const std::string& expected, const ChildProcess& browser) {
        const auto deadline = Clock::now() + patience;
        std::string seen = "(nothing)";
        while (Clock::now() < deadline) {
            auto answer = runner.run(BrowserDetector::allTabsScript(app));
            if (answer.ok() && answer.value()) {
                if (*answer.value() == expected) return;
                seen = *answer.value();
            } else if (!answer.ok()) {
                seen = answer.error().description;
            }
            std::this_thread::sleep_for(200ms);
        }
        FAIL() << "waited " << std::chrono::duration_cast<std::chrono::seconds>(patience).count()
               << " s for the tabs\n" << expected << "but the runner read\n" << seen << "\nbrowser log:\n" << tail(browser.output());
    }

    void closeSignalledTab() { writeText(www() / "signal/close", "close"); }

    // What the meeting scan sees once the tab behind the front window's meeting tab is gone.
    void expectTheScanSees(const std::string& app, const std::string& bundleId, const std::string& activeScript) {
        auto active = runner.run(activeScript);
        ASSERT_TRUE(active.ok()) << active.error().description;
        EXPECT_EQ(active.value(), url("teams.live.com/meet/9"));

        NoApplications none;
        BrowserDetector browsers(none, runner);
        const bool system = app == BrowserDetector::safariAppName;
        const auto isOpen = [&](const std::string& address) {
            return system ? browsers.isSafariTabOpen(BrowserDetector::normalizeURL(address))
                          : browsers.isMeetingTabOpen(bundleId, address);
        };
        EXPECT_TRUE(isOpen(url("meet.google.com/abc-defg-hij") + "?authuser=0"));
        EXPECT_FALSE(isOpen(url("zoom.us/j/555")));
        EXPECT_TRUE(system ? browsers.safariHasMeetingTab() : browsers.hasMeetingTab(bundleId));
    }

public:
    // The browsers' own command lines, with everything that would reach beyond this computer off.
    std::vector<std::string> chromiumCommandLine(const fs::path& chromium) {
        const std::string proxy = "socks5://127.0.0.1:" + std::to_string(deadProxy.port());
        return {chromium.string(), "--user-data-dir=" + (home() / ".config/chromium").string(), "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-breakpad", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                "--disable-default-apps", "--disable-extensions", "--no-pings", "--password-store=basic", "--use-mock-keychain",
                "--disable-features=MediaRouter,OptimizationHints,Translate,AutofillServerCommunication",
                // Only the page server is reachable: every name fails to resolve and the rest goes to a dead proxy.
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--proxy-server=" + proxy};
    }

    std::vector<std::string> firefoxCommandLine(const fs::path& firefox) {
        const fs::path profile = home() / ".mozilla/firefox/vantel.test";
        const std::string proxyPort = std::to_string(deadProxy.port());
        std::string prefs;
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"browser.sessionstore.interval", "1000"},
                 {"browser.shell.checkDefaultBrowser", "false"},
                 {"browser.startup.homepage_override.mstone", "\"ignore\""},
                 {"browser.startup.page", "0"},
                 {"browser.aboutwelcome.enabled", "false"},
                 {"browser.newtabpage.enabled", "false"},
                 {"browser.tabs.warnOnClose", "false"},
                 {"datareporting.policy.dataSubmissionEnabled", "false"},
                 {"datareporting.policy.firstRunURL", "\"\""},
                 {"datareporting.healthreport.uploadEnabled", "false"},
                 {"toolkit.telemetry.enabled", "false"},
                 {"app.update.enabled", "false"},
                 {"app.update.auto", "false"},
                 {"app.normandy.enabled", "false"},
                 {"extensions.update.enabled", "false"},
                 {"browser.search.update", "false"},
                 {"browser.safebrowsing.malware.enabled", "false"},
                 {"browser.safebrowsing.phishing.enabled", "false"},
                 {"browser.safebrowsing.downloads.enabled", "false"},
                 {"network.captive-portal-service.enabled", "false"},
                 {"network.connectivity-service.enabled", "false"},
                 {"network.dns.disablePrefetch", "true"},
                 {"network.prefetch-next", "false"},
                 {"network.trr.mode", "5"},
                 // Only the page server is reachable: everything else goes to a dead proxy, names included.
                 {"network.proxy.type", "1"},
                 {"network.proxy.socks", "\"127.0.0.1\""},
                 {"network.proxy.socks_port", proxyPort},
                 {"network.proxy.socks_remote_dns", "true"},
                 {"network.proxy.no_proxies_on", "\"127.0.0.1\""},
                 // The closing page shuts its own tab.
                 {"dom.allow_scripts_to_close_windows", "true"},
             })
            prefs += "user_pref(\"" + name + "\", " + value + ");\n";
        writeText(profile / "user.js", prefs);
        return {firefox.string(), "-profile", profile.string()};
    }

protected:
    TempDir temp;
    SessionFileScriptRunner runner{temp.path() / "home"};
    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<ChildProcess> bus, server;
    std::string displayName, busAddress, port;
    DeadPort deadProxy;
};

// Each browser is started on the meeting tab and handed a notes tab, a new window with the
// closing tab, and a meeting tab behind it; the session file follows every step, and once the
// closing tab is gone the scan sees the front window's meeting tab and every other.
TEST_P(RealBrowserSessions, SessionShowsTheFrontWindowsTabAndEveryOpenTab) {
    const BrowserCase& c = GetParam();
    const auto program = findProgram(c.program);
    if (!program) GTEST_SKIP() << c.program << " is not installed; real-browser session test skipped";
    if (c.needsSessionBus && !findProgram("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed; real-browser session test skipped";
    ASSERT_NO_FATAL_FAILURE(startDisplayAndServer());
    if (c.needsSessionBus) {
        ASSERT_NO_FATAL_FAILURE(startSessionBus());
    }

    const std::vector<std::string> base = (this->*c.commandLine)(*program);
    const auto with = [&](const std::vector<std::string>& flags, const std::string& address) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.push_back(address);
        return argv;
    };

    const auto browser = startChild(with({}, url("meet.google.com/abc-defg-hij")), environment(),
                                    temp.path() / (std::string(c.program) + ".log"));
    ASSERT_TRUE(browser->started());
    const std::string& app = c.app;
    ASSERT_NO_FATAL_FAILURE(waitForTabs(app, url("meet.google.com/abc-defg-hij") + "\n", *browser));
    ASSERT_NO_FATAL_FAILURE(handOver(with(c.newTab, url("notes/today"))));
    ASSERT_NO_FATAL_FAILURE(waitForTabs(app, url("meet.google.com/abc-defg-hij") + "\n" + url("notes/today") + "\n", *browser));
    ASSERT_NO_FATAL_FAILURE(handOver(with(c.newWindow, url("zoom.us/j/555"))));
    ASSERT_NO_FATAL_FAILURE(waitForTabs(
        app, url("zoom.us/j/555") + "\n" + url("meet.google.com/abc-defg-hij") + "\n" + url("notes/today") + "\n", *browser));
    ASSERT_NO_FATAL_FAILURE(handOver(with(c.newTab, url("teams.live.com/meet/9"))));
    ASSERT_NO_FATAL_FAILURE(waitForTabs(app,
                                        url("zoom.us/j/555") + "\n" + url("teams.live.com/meet/9") + "\n" +
                                            url("meet.google.com/abc-defg-hij") + "\n" + url("notes/today") + "\n",
                                        *browser));
    closeSignalledTab();
    ASSERT_NO_FATAL_FAILURE(waitForTabs(
        app, url("teams.live.com/meet/9") + "\n" + url("meet.google.com/abc-defg-hij") + "\n" + url("notes/today") + "\n",
        *browser));
    expectTheScanSees(app, c.bundleId, c.activeScript);
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, RealBrowserSessions,
    testing::Values(BrowserCase{"Chromium", "chromium", false, "Google Chrome", "com.google.Chrome",
                                BrowserDetector::chromiumActiveTabScript("Google Chrome"), {}, {"--new-window"},
                                &RealBrowserSessions::chromiumCommandLine},
                    // Firefox hands command lines to its running instance over the session bus.
                    BrowserCase{"Firefox", "firefox-esr", true, std::string(BrowserDetector::safariAppName), "",
                                BrowserDetector::safariActiveTabScript(), {"-new-tab"}, {"-new-window"},
                                &RealBrowserSessions::firefoxCommandLine}),
    [](const testing::TestParamInfo<BrowserCase>& browser) { return std::string(browser.param.name); });

}  // namespace
}  // namespace vantel
