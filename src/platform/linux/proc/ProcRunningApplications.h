#pragma once
// Running applications from a /proc scan. Each process of the user is named by the table of
// known executables and Flatpak app ids; a process that descends from one with the same name
// (the renderer and utility children of a browser or an Electron client) is its helper and is
// not listed on its own. A scan lists the table afresh but reads again only the processes that
// are new or young, and every process on each full pass: what a long-lived process runs rarely
// changes, and reading it is nearly all of a scan's cost.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/RunningApplications.h"
#include "platform/linux/proc/ProcFs.h"

namespace vantel {

struct KnownApplication {
    std::string bundleIdentifier;
    std::string localizedName;
};

// A process the scan listed, with what was read of it.
struct ScannedProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    procfs::ProcessInfo identity;  // executable, argv0, flatpakAppId
    std::string bundleIdentifier;
};

class ProcRunningApplications final : public RunningApplications {
public:
    // `uid` empty lists every user's processes.
    explicit ProcRunningApplications(std::filesystem::path procRoot = "/proc", std::optional<uid_t> uid = currentUser());
    ~ProcRunningApplications() override;

    std::vector<RunningApplication> runningApplications() const override;

    // A process is read on the scan that first lists it and again on this many scans after:
    // a launcher execs into the real client within moments, and one unchanged over these has
    // settled.
    static constexpr int youngRereads = 2;
    // Every this many scans (a minute at the detector's tick) every process is read afresh: a
    // long-lived process may exec later, and a pid may be reused between two scans.
    static constexpr int fullPassEvery = 12;

    // The application a process is, by its Flatpak app id, executable path or executable name.
    static std::optional<KnownApplication> identify(const procfs::ProcessInfo& process);
    static std::optional<uid_t> currentUser();

    // The processes the latest runningApplications() listed, so that a caller in the same tick
    // needs no scan of its own. Main thread.
    const std::vector<ScannedProcess>& latestScan() const { return latestScan_; }
    const std::filesystem::path& procRoot() const { return procRoot_; }

private:
    std::filesystem::path procRoot_;
    std::optional<uid_t> uid_;
    mutable std::vector<ScannedProcess> latestScan_;
    struct Scan;
    std::unique_ptr<Scan> scan_;  // what a scan keeps for the next; main thread
};

}  // namespace vantel
