#pragma once
// A private D-Bus session bus for one test, with python-dbusmock playing the desktop portal
// (tests/fixtures/global_shortcuts_portal.py, the real GlobalShortcuts interface) or, with
// `withShortcuts` false, a portal that offers only another interface. Both are stopped by their
// PIDs. address() goes into DBUS_SESSION_BUS_ADDRESS; press() and release() play the desktop's
// Activated and Deactivated signals of a bound shortcut.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace vantel::test {

class PortalBus {
public:
    // Debian's interpreter, where python3-dbusmock is installed.
    static constexpr const char* python = "/usr/bin/python3";

    // Check started(); a test skips when dbus-daemon or python3-dbusmock is missing.
    // `bindAnswers`: the desktop's answer to each binding in turn (see the template), e.g. "1,0".
    PortalBus(const std::filesystem::path& folder, bool withShortcuts, const std::string& trigger = "",
              const std::string& bindAnswers = "")
        : folder_(folder) {
        if (!findProgram("dbus-daemon") || !findProgram("dbus-send")) return;
        if (runCommand({python, "-c", "import dbusmock"}, {}).status != 0) return;
        const auto socket = folder / "portal-bus";
        const auto config = folder / "portal-bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << socket.string()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        ChildOptions daemonOptions;
        daemonOptions.output = folder / "portal-bus.log";
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork"}, std::move(daemonOptions));
        address_ = "unix:path=" + socket.string();
        if (!waitFor([&] { return std::filesystem::exists(socket); })) return;
        std::vector<std::string> argv{python, "-m", "dbusmock"};
        if (withShortcuts) {
            argv.insert(argv.end(), {"--template", std::string(VANTEL_FIXTURES_DIR) + "/global_shortcuts_portal.py"});
            if (!trigger.empty() || !bindAnswers.empty())
                argv.insert(argv.end(), {"--parameters", "{\"trigger\": \"" + trigger + "\", \"bind_answers\": \"" +
                                                             bindAnswers + "\"}"});
        } else {
            argv.insert(argv.end(), {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings"});
        }
        ChildOptions mockOptions;
        mockOptions.environment = {environment()};
        mockOptions.output = folder / "portal-mock.log";
        mock_ = std::make_unique<ChildProcess>(argv, std::move(mockOptions));
        started_ = waitFor([&] { return mockCall("GetCalls", {}).status == 0; });
    }

    bool started() const { return started_; }
    // The bus's and the mock's own words, for a failure message.
    std::string diagnostics() const { return tailOf(folder_ / "portal-bus.log") + tailOf(folder_ / "portal-mock.log"); }
    const std::string& address() const { return address_; }
    std::string environment() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

    bool press(const std::string& shortcut) { return mockCall("Press", {"string:" + shortcut}).status == 0; }
    bool release(const std::string& shortcut) { return mockCall("Release", {"string:" + shortcut}).status == 0; }
    // The sessions that hold the shortcut, as dbus-send prints them (empty when none).
    std::string bound(const std::string& shortcut) { return mockCall("Bound", {"string:" + shortcut}).output; }
    // What the portal was asked, as dbus-send prints the mock's call log.
    std::string calls() { return mockCall("GetCalls", {}).output; }

private:
    template <typename Done>
    static bool waitFor(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    CommandResult mockCall(const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                                      "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runCommand(argv, {environment()});
    }

    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> mock_;
    std::string address_;
    bool started_ = false;
};

}  // namespace vantel::test
