#pragma once
// Reads the process table below a /proc root (the real one, or a tree a test builds).
// Processes that vanish while being read are skipped. Any thread; blocks on file reads.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantel::procfs {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parentPid = 0;
    uid_t uid = 0;
    std::string name;                         // "Name:" of status (at most 15 characters)
    std::vector<pid_t> namespacePids;         // "NSpid:" of status: the pid in each PID namespace,
                                              // the root's first and the process's own last
    std::optional<std::string> executable;    // target of the exe link, without " (deleted)"
    std::optional<std::string> argv0;         // first word of cmdline; read only when the exe link
                                              // exists but cannot be read
    std::optional<std::string> flatpakAppId;  // [Application] name= of the sandbox's .flatpak-info;
                                              // read only for an exe below /app
};

// What tells which program a process runs (the fields of ProcessInfo of the same names), as
// views into the IdentityBuffer it was read into.
struct IdentityView {
    std::optional<std::string_view> executable;
    std::optional<std::string_view> argv0;
    std::optional<std::string_view> flatpakAppId;

    ProcessInfo toProcessInfo(pid_t pid) const;
};

struct IdentityBuffer {
    char link[4096];
    char file[16 * 1024];  // cmdline or .flatpak-info
};

// The process table opened for one pass over it. Every read names its file relative to the open
// root and fills a buffer of the caller's, so that a pass over every process allocates nothing per
// process. A root that cannot be opened reads as an empty table.
class ProcTable {
public:
    explicit ProcTable(const std::filesystem::path& procRoot);
    ~ProcTable();
    ProcTable(const ProcTable&) = delete;
    ProcTable& operator=(const ProcTable&) = delete;

    // The pids below the root, in ascending order, into `pids`.
    void listProcesses(std::vector<pid_t>& pids) const;
    // As readStatus below; the namespace pids, the one field that allocates, only when asked.
    std::optional<ProcessInfo> readStatus(pid_t pid, bool withNamespacePids = true) const;
    // As readIdentity below; the views stay valid until `buffer` is read into again.
    IdentityView readIdentity(pid_t pid, IdentityBuffer& buffer) const;
    // As readCommandLine below.
    std::vector<std::string> readCommandLine(pid_t pid) const;

private:
    int fd_ = -1;
};

// The pids below the root, in ascending order.
std::vector<pid_t> listProcesses(const std::filesystem::path& procRoot);
// The status fields of ProcessInfo (pid, parentPid, uid, name, namespacePids); empty when the
// process is gone.
std::optional<ProcessInfo> readStatus(const std::filesystem::path& procRoot, pid_t pid);
// The fields that tell which program a process runs (executable, argv0, flatpakAppId), read
// without the status file, which costs the kernel far more to produce.
ProcessInfo readIdentity(const std::filesystem::path& procRoot, pid_t pid);

// The words of a process's command line, read to the end of the file (stat gives every file
// below /proc the size 0), at most the first `maxCommandLine` bytes of it without a word cut
// short there. Empty when the process is gone or has none (a kernel thread, a zombie).
constexpr std::size_t maxCommandLine = 1024 * 1024;
std::vector<std::string> readCommandLine(const std::filesystem::path& procRoot, pid_t pid);

// Visits `pid` and then its ancestors, nearest first, until `visit` returns false, a parent is not
// known (`parentOf` empty), a process is its own parent, pid 0 is reached or 64 were visited.
void walkAncestors(pid_t pid, const std::function<std::optional<pid_t>(pid_t)>& parentOf,
                   const std::function<bool(pid_t)>& visit);
// The same, each parent read from the status file below the root.
void walkAncestors(const std::filesystem::path& procRoot, pid_t pid, const std::function<bool(pid_t)>& visit);

// `pid` and every process that descends from it, from one snapshot.
std::vector<pid_t> processTree(const std::vector<ProcessInfo>& processes, pid_t pid);

// A sandboxed client (Flatpak, bubblewrap, unshare) runs in a PID namespace of its own and tells
// the audio server the pid it has there. This finds the process of the trees of `roots` whose pid
// in its own namespace is `innerPid`; when `binary` is given, its executable (or its status name,
// which the kernel cuts to 15 characters) must be named so too (runsProgramNamed), since pids
// inside two sandboxes often agree. Empty when there is none.
std::optional<pid_t> namespacedProcessInTrees(const std::filesystem::path& procRoot, const std::vector<pid_t>& roots,
                                              pid_t innerPid, const std::optional<std::string>& binary);
// Whether the process runs the program the audio server was told of: its executable's file name,
// or its status name (cut to 15 characters) as a client gives when it cannot read that.
bool runsProgramNamed(const std::filesystem::path& procRoot, pid_t pid, const std::string& binary);

}  // namespace vantel::procfs
