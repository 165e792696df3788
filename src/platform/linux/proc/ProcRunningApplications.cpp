#include "platform/linux/proc/ProcRunningApplications.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace vantel {

namespace {
struct Entry {
    std::string_view bundleIdentifier;
    std::string_view localizedName;
};

constexpr Entry zoom{"us.zoom.xos", "Zoom"};
constexpr Entry teams{"com.microsoft.teams2", "Microsoft Teams"};
constexpr Entry slack{"com.tinyspeck.slackmacgap", "Slack"};
constexpr Entry discord{"com.hnc.Discord", "Discord"};
constexpr Entry webex{"com.webex.meetingmanager", "Webex"};
constexpr Entry chrome{"com.google.Chrome", "Google Chrome"};
constexpr Entry chromium{"com.google.Chrome", "Chromium"};
constexpr Entry brave{"com.brave.Browser", "Brave Browser"};
constexpr Entry edge{"com.microsoft.edgemac", "Microsoft Edge"};
constexpr Entry opera{"com.operasoftware.Opera", "Opera"};
// Firefox takes the slot of the system browser.
constexpr Entry firefox{"com.apple.Safari", "Firefox"};

const std::unordered_map<std::string_view, Entry>& flatpakIds() {
    static const std::unordered_map<std::string_view, Entry> table{
        {"us.zoom.Zoom", zoom},
        {"com.github.IsmaelMartinez.teams_for_linux", teams},
        {"com.slack.Slack", slack},
        {"com.discordapp.Discord", discord},
        {"com.discordapp.DiscordCanary", discord},
        {"com.google.Chrome", chrome},
        {"org.chromium.Chromium", chromium},
        {"com.brave.Browser", brave},
        {"com.microsoft.Edge", edge},
        {"com.opera.Opera", opera},
        {"org.mozilla.firefox", firefox},
    };
    return table;
}

const std::unordered_map<std::string_view, Entry>& executablePaths() {
    static const std::unordered_map<std::string_view, Entry> table{
        {"/opt/zoom/zoom", zoom},
        {"/opt/zoom/ZoomLauncher", zoom},
        {"/usr/share/teams/teams", teams},
        {"/opt/teams-for-linux/teams-for-linux", teams},
        {"/usr/lib/slack/slack", slack},
        {"/usr/share/discord/Discord", discord},
        {"/opt/discord/Discord", discord},
        {"/opt/Webex/bin/CiscoCollabHost", webex},
        {"/opt/google/chrome/chrome", chrome},
        {"/usr/lib/chromium/chromium", chromium},
        {"/opt/brave.com/brave/brave", brave},
        {"/opt/microsoft/msedge/msedge", edge},
        {"/usr/lib/x86_64-linux-gnu/opera/opera", opera},
        {"/usr/lib/firefox/firefox", firefox},
        {"/usr/lib/firefox-esr/firefox-esr", firefox},
    };
    return table;
}

const std::unordered_map<std::string_view, Entry>& executableNames() {
    static const std::unordered_map<std::string_view, Entry> table{
        {"zoom", zoom},          {"ZoomLauncher", zoom},   {"teams", teams},
        {"teams-for-linux", teams}, {"slack", slack},      {"Discord", discord},
        {"discord", discord},    {"CiscoCollabHost", webex}, {"chrome", chrome},
        {"google-chrome", chrome}, {"chromium", chromium}, {"brave", brave},
        {"brave-browser", brave}, {"msedge", edge},        {"microsoft-edge", edge},
        {"opera", opera},        {"firefox", firefox},     {"firefox-esr", firefox},
    };
    return table;
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

KnownApplication known(const Entry& entry) {
    return {std::string(entry.bundleIdentifier), std::string(entry.localizedName)};
}

const Entry* find(const std::unordered_map<std::string_view, Entry>& table, std::string_view key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

const Entry* application(const procfs::IdentityView& process) {
    if (process.flatpakAppId) {
        if (const Entry* entry = find(flatpakIds(), *process.flatpakAppId)) return entry;
    }
    if (process.executable) {
        if (const Entry* entry = find(executablePaths(), *process.executable)) return entry;
        if (const Entry* entry = find(executableNames(), baseName(*process.executable))) return entry;
    }
    // The exe link of another user's process or of a sandboxed one may be unreadable.
    if (!process.executable && process.argv0) return find(executableNames(), baseName(*process.argv0));
    return nullptr;
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return *text;
}

// In place, so that a string kept from the last scan keeps its storage.
void assign(std::optional<std::string>& to, std::optional<std::string_view> from) {
    if (!from) to.reset();
    else if (to) to->assign(*from);
    else to.emplace(*from);
}

struct Status {
    pid_t parentPid = 0;
    uid_t uid = 0;
};
}  // namespace

// What a scan keeps for the next ones: what was read of each process listed, so that a settled
// process is not read again, and storage reused in place, so that a scan allocates nothing per
// process.
struct ProcRunningApplications::Scan {
    struct Process {
        pid_t pid = 0;
        int reads = 0;                       // scans that read it, counted until it has settled
        const Entry* application = nullptr;  // none: no application we know
        procfs::ProcessInfo identity;        // of a known one
        long statusReadIn = 0;               // the scan that read `status`; 0: none since the identity
        std::optional<Status> status;        // empty: gone or unreadable
    };

    std::vector<pid_t> pids;            // ascending
    std::vector<Process> processes;     // by index in `pids`
    std::vector<Process> previous;      // the last scan's, while this one is merged from it
    long made = 0;                      // scans, the one being made included
    procfs::IdentityBuffer buffer;

    std::optional<std::size_t> indexOf(pid_t pid) const {
        const auto it = std::lower_bound(pids.begin(), pids.end(), pid);
        if (it == pids.end() || *it != pid) return std::nullopt;
        return static_cast<std::size_t>(it - pids.begin());
    }

    // Carries over what the last scan read of each process still listed; the rest is forgotten.
    void merge() {
        std::swap(processes, previous);
        processes.clear();
        std::size_t old = 0;
        for (const pid_t pid : pids) {
            while (old < previous.size() && previous[old].pid < pid) ++old;
            if (old < previous.size() && previous[old].pid == pid) {
                processes.push_back(std::move(previous[old++]));
            } else {
                processes.emplace_back();
                processes.back().pid = pid;
            }
        }
    }

    void readIdentity(std::size_t index, const procfs::ProcTable& table) {
        Process& process = processes[index];
        const auto identity = table.readIdentity(process.pid, buffer);
        process.application = application(identity);
        if (process.application) {
            process.identity.pid = process.pid;
            assign(process.identity.executable, identity.executable);
            assign(process.identity.argv0, identity.argv0);
            assign(process.identity.flatpakAppId, identity.flatpakAppId);
        }
        process.statusReadIn = 0;
        if (process.reads <= youngRereads) ++process.reads;
    }

    const std::optional<Status>& statusOf(std::size_t index, const procfs::ProcTable& table) {
        Process& process = processes[index];
        if (process.statusReadIn == made) return process.status;
        // Read again where it may have changed: a process whose parent has gone has a new one
        // (the init process or a subreaper).
        const bool stale = process.statusReadIn == 0 || !process.status ||
                           (process.status->parentPid > 0 && !indexOf(process.status->parentPid));
        if (stale) {
            process.status.reset();
            if (const auto info = table.readStatus(process.pid, false)) process.status = Status{info->parentPid, info->uid};
        }
        process.statusReadIn = made;
        return process.status;
    }
};

ProcRunningApplications::ProcRunningApplications(std::filesystem::path procRoot, std::optional<uid_t> uid)
    : procRoot_(std::move(procRoot)), uid_(uid), scan_(std::make_unique<Scan>()) {}

ProcRunningApplications::~ProcRunningApplications() = default;

std::optional<uid_t> ProcRunningApplications::currentUser() { return getuid(); }

std::optional<KnownApplication> ProcRunningApplications::identify(const procfs::ProcessInfo& process) {
    const Entry* entry = application({view(process.executable), view(process.argv0), view(process.flatpakAppId)});
    if (!entry) return std::nullopt;
    return known(*entry);
}

std::vector<RunningApplication> ProcRunningApplications::runningApplications() const {
    // A process is named from its exe link; the status file, which costs more, is read only for
    // named processes and their ancestors. A settled process keeps what was read of it.
    Scan& scan = *scan_;
    const procfs::ProcTable table(procRoot_);
    table.listProcesses(scan.pids);
    scan.merge();
    const bool fullPass = scan.made++ % fullPassEvery == 0;
    for (std::size_t i = 0; i < scan.pids.size(); ++i)
        if (fullPass || scan.processes[i].reads <= youngRereads) scan.readIdentity(i, table);

    std::vector<RunningApplication> applications;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < scan.pids.size(); ++i) {
        const Entry* entry = scan.processes[i].application;
        // Processes of no known application are of no interest to any caller.
        if (!entry) continue;
        const auto status = scan.statusOf(i, table);
        if (!status || (uid_ && status->uid != *uid_)) continue;
        // A helper: some ancestor is the same application. Each function holds one reference, which
        // std::function keeps without an allocation.
        struct {
            Scan& scan;
            const procfs::ProcTable& table;
            std::string_view bundleIdentifier;
            bool helper = false;
        } walk{scan, table, entry->bundleIdentifier};
        const auto parentOf = [&walk](pid_t process) -> std::optional<pid_t> {
            const auto index = walk.scan.indexOf(process);
            if (!index) return std::nullopt;
            const auto& processStatus = walk.scan.statusOf(*index, walk.table);
            if (!processStatus) return std::nullopt;
            return processStatus->parentPid;
        };
        procfs::walkAncestors(status->parentPid, parentOf, [&walk](pid_t ancestor) {
            const auto index = walk.scan.indexOf(ancestor);
            if (!index) return false;
            const Entry* ancestorEntry = walk.scan.processes[*index].application;
            walk.helper = ancestorEntry && ancestorEntry->bundleIdentifier == walk.bundleIdentifier;
            return !walk.helper;
        });
        if (walk.helper) continue;
        if (listed == latestScan_.size()) latestScan_.emplace_back();
        ScannedProcess& scanned = latestScan_[listed++];
        scanned.pid = scan.pids[i];
        scanned.uid = status->uid;
        scanned.identity = scan.processes[i].identity;
        scanned.bundleIdentifier = entry->bundleIdentifier;
        RunningApplication application;
        application.pid = scan.pids[i];
        application.bundleIdentifier = std::string(entry->bundleIdentifier);
        application.localizedName = std::string(entry->localizedName);
        applications.push_back(std::move(application));
    }
    latestScan_.resize(listed);
    return applications;
}

}  // namespace vantel
