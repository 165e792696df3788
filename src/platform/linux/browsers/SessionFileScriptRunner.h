#pragma once
// Answers the browser scripts of the meeting scan from the browsers' own session files: the address
// of the active tab of the front window, or of every tab. It recognises exactly the texts the scan
// sends, for the browsers it knows, and answers no value for any other text; it never runs or
// interprets the text. It reads the session file of the profile the running browser uses (Chromium
// family: "Current Session" and "Sessions/Session_*" of the profile that --user-data-dir and
// --profile-directory name, else of "Local State"'s last used profile; the system-browser slot:
// Firefox's "sessionstore-backups/recovery.jsonlz4" of the profile that -profile or -P names, else
// of profiles.ini's default; BrowserProfiles finds them). Where several instances of a browser run,
// each has its own session: the active tab is the one of the most recently written session (the
// window the user turned to last) and is answered by that instance (answeredBy), and all tabs are
// every instance's. With no browser process in sight, each profile folder's default profile is
// read. Session files that are links are not read. A file is read and parsed again only when it
// changed (another inode, size or modification time); until then its last reading answers. Given
// the process scan of the running applications, it takes the browser processes that scan's latest
// run listed (helpers aside) instead of scanning /proc again; without one, it scans for itself on
// every question. Main thread; blocks while it reads one file; never throws.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/ScriptRunner.h"
#include "platform/linux/browsers/BrowserProfiles.h"
#include "platform/linux/browsers/BrowserSession.h"

namespace vantel {

class ProcRunningApplications;

class SessionFileScriptRunner final : public ScriptRunner {
public:
    using Format = BrowserProfiles::Format;

    explicit SessionFileScriptRunner(std::filesystem::path home = homeFolder(), std::filesystem::path procRoot = "/proc");
    // Takes the browser processes from the latest scan of `processes`, which must outlive it.
    explicit SessionFileScriptRunner(const ProcRunningApplications& processes, std::filesystem::path home = homeFolder());
    ~SessionFileScriptRunner() override;

    Result<std::optional<std::string>> run(std::string_view source) override;
    std::optional<pid_t> answeredBy() const override { return answeredBy_; }

    // A running browser process and the profile folders whose session files are its candidates.
    struct Instance {
        std::optional<pid_t> pid;  // empty: no process in sight, the default profiles
        std::vector<std::filesystem::path> profiles;
    };
    // The running instances of a browser, by the scripts' application name, in pid order.
    std::vector<Instance> instances(std::string_view appName) const;
    // The newest session file of all the instances of a browser.
    std::optional<std::filesystem::path> sessionFile(std::string_view appName) const;
    // Reads and parses one session file.
    static Result<BrowserSession> readSession(const std::filesystem::path& file, Format format);
    static std::filesystem::path homeFolder();

private:
    struct Readings;

    std::filesystem::path home_;
    std::filesystem::path procRoot_;
    std::unique_ptr<ProcRunningApplications> ownProcesses_;  // without a scan given
    const ProcRunningApplications* processes_ = nullptr;
    std::unique_ptr<BrowserProfiles> profiles_;
    // What was made of each session file read, kept until the file changes.
    std::unique_ptr<Readings> readings_;
    std::optional<pid_t> answeredBy_;
};

}  // namespace vantel
