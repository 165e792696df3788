#include "platform/linux/proc/ProcFs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "core/IniText.h"

namespace vantel::procfs {

namespace {
// "<pid>/<file>", the name of a process's file relative to the table's root.
struct EntryName {
    template <std::size_t size>
    EntryName(pid_t pid, const char (&file)[size]) {
        static_assert(size <= 32);
        char* end = std::to_chars(text, text + 15, pid).ptr;
        *end++ = '/';
        std::copy(file, file + size, end);  // with its NUL
    }
    char text[16 + 32];
};

// Up to `size` bytes of a file below the root, into `buffer`; empty when the file cannot be opened.
std::optional<std::string_view> readFile(int rootFd, const EntryName& name, char* buffer, std::size_t size) {
    if (rootFd < 0) return std::nullopt;
    const int fd = ::openat(rootFd, name.text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = ::read(fd, buffer + length, size - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return std::string_view(buffer, length);
}

// A file below the root read to its end, or its first `limit` bytes; whether it went on past them.
struct WholeFile {
    std::string text;
    bool cut = false;
};
std::optional<WholeFile> readToEnd(int rootFd, const EntryName& name, std::size_t limit) {
    if (rootFd < 0) return std::nullopt;
    const int fd = ::openat(rootFd, name.text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    WholeFile file;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto length = static_cast<std::size_t>(got);
        if (file.text.size() + length > limit) {
            file.text.append(chunk, limit - file.text.size());
            file.cut = true;
            break;
        }
        file.text.append(chunk, length);
    }
    ::close(fd);
    return file;
}

// Calls `line` with each line of `text`, the last one without its line feed too.
template <typename Line>
void forEachLine(std::string_view text, Line&& line) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// The status file pads its values with tabs and spaces.
std::string_view withoutLeadingBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

std::optional<long> parseNumber(std::string_view text) {
    text = withoutLeadingBlanks(text);
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

std::optional<std::string_view> flatpakAppId(std::string_view info) {
    std::optional<std::string_view> name;
    bool inApplication = false;
    IniText::read(
        info, [&](std::string_view section) { inApplication = section == "Application"; },
        [&](std::string_view key, std::string_view value) {
            if (inApplication && key == "name" && !name) name = value;
        });
    return name;
}
}  // namespace

ProcessInfo IdentityView::toProcessInfo(pid_t pid) const {
    ProcessInfo info;
    info.pid = pid;
    if (executable) info.executable = std::string(*executable);
    if (argv0) info.argv0 = std::string(*argv0);
    if (flatpakAppId) info.flatpakAppId = std::string(*flatpakAppId);
    return info;
}

ProcTable::ProcTable(const std::filesystem::path& procRoot)
    : fd_(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcTable::~ProcTable() {
    if (fd_ >= 0) ::close(fd_);
}

void ProcTable::listProcesses(std::vector<pid_t>& pids) const {
    pids.clear();
    if (fd_ < 0) return;
    // A descriptor of its own: closedir closes it, and the table keeps reading with fd_.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (auto pid = parseNumber(name)) pids.push_back(static_cast<pid_t>(*pid));
    }
    ::closedir(dir);
    // The kernel lists them in order; a tree a test builds need not.
    if (!std::is_sorted(pids.begin(), pids.end())) std::sort(pids.begin(), pids.end());
}

std::optional<ProcessInfo> ProcTable::readStatus(pid_t pid, bool withNamespacePids) const {
    char buffer[4096];
    const auto status = readFile(fd_, EntryName(pid, "status"), buffer, sizeof buffer);
    if (!status) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    bool sawParent = false;
    forEachLine(*status, [&](std::string_view line) {
        if (line.starts_with("Name:")) {
            info.name = withoutLeadingBlanks(line.substr(5));
        } else if (line.starts_with("PPid:")) {
            if (auto parent = parseNumber(line.substr(5))) {
                info.parentPid = static_cast<pid_t>(*parent);
                sawParent = true;
            }
        } else if (withNamespacePids && line.starts_with("NSpid:")) {
            line.remove_prefix(6);
            while (auto next = parseNumber(line)) {
                info.namespacePids.push_back(static_cast<pid_t>(*next));
                line = withoutLeadingBlanks(line);
                while (!line.empty() && line.front() >= '0' && line.front() <= '9') line.remove_prefix(1);
            }
        } else if (line.starts_with("Uid:")) {
            if (auto uid = parseNumber(line.substr(4))) info.uid = static_cast<uid_t>(*uid);
        }
    });
    if (!sawParent) return std::nullopt;
    return info;
}

IdentityView ProcTable::readIdentity(pid_t pid, IdentityBuffer& buffer) const {
    IdentityView identity;
    if (fd_ < 0) return identity;
    const ssize_t length = ::readlinkat(fd_, EntryName(pid, "exe").text, buffer.link, sizeof buffer.link);
    // No exe link at all: a kernel thread (most of the table), a zombie or a process already
    // gone. None of them runs a program, so this one call is all they cost.
    if (length < 0 && errno == ENOENT) return identity;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer.link) {
        std::string_view path(buffer.link, static_cast<std::size_t>(length));
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted)) path.remove_suffix(deleted.size());
        identity.executable = path;
    }
    // argv[0] only stands in for an unreadable exe link (another user's process). Flatpak applications run from /app; the
    // sandbox's root is as unreadable as the exe link when that one is.
    if (!identity.executable) {
        if (const auto cmdline = readFile(fd_, EntryName(pid, "cmdline"), buffer.file, sizeof buffer.file)) {
            const std::string_view first = cmdline->substr(0, cmdline->find('\0'));  // up to the first NUL
            if (!first.empty()) identity.argv0 = first;
        }
    }
    if (identity.executable && identity.executable->starts_with("/app/")) {
        if (const auto info = readFile(fd_, EntryName(pid, "root/.flatpak-info"), buffer.file, sizeof buffer.file))
            identity.flatpakAppId = flatpakAppId(*info);
    }
    return identity;
}

std::vector<std::string> ProcTable::readCommandLine(pid_t pid) const {
    std::vector<std::string> words;
    const auto file = readToEnd(fd_, EntryName(pid, "cmdline"), maxCommandLine);
    if (!file) return words;
    std::string_view text = file->text;
    // Every word ends with a NUL; one the bound cut short is no word of the process's.
    if (file->cut) text = text.substr(0, text.rfind('\0') + 1);
    while (!text.empty()) {
        const auto end = text.find('\0');
        words.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return words;
}

std::optional<ProcessInfo> readStatus(const std::filesystem::path& procRoot, pid_t pid) {
    return ProcTable(procRoot).readStatus(pid);
}

ProcessInfo readIdentity(const std::filesystem::path& procRoot, pid_t pid) {
    // Off the stack: callers of a one-off read may run on threads with small stacks.
    const auto buffer = std::make_unique<IdentityBuffer>();
    return ProcTable(procRoot).readIdentity(pid, *buffer).toProcessInfo(pid);
}

std::vector<std::string> readCommandLine(const std::filesystem::path& procRoot, pid_t pid) {
    return ProcTable(procRoot).readCommandLine(pid);
}

std::vector<pid_t> listProcesses(const std::filesystem::path& procRoot) {
    std::vector<pid_t> pids;
    ProcTable(procRoot).listProcesses(pids);
    return pids;
}

void walkAncestors(pid_t pid, const std::function<std::optional<pid_t>(pid_t)>& parentOf,
                   const std::function<bool(pid_t)>& visit) {
    // The chain is short, but a table being rewritten underneath could make it a loop.
    for (int depth = 0; depth < 64 && pid > 0; ++depth) {
        if (!visit(pid)) return;
        const auto parent = parentOf(pid);
        if (!parent || *parent == pid) return;
        pid = *parent;
    }
}

void walkAncestors(const std::filesystem::path& procRoot, pid_t pid, const std::function<bool(pid_t)>& visit) {
    const ProcTable table(procRoot);
    walkAncestors(
        pid,
        [&](pid_t process) -> std::optional<pid_t> {
            const auto info = table.readStatus(process, false);
            if (!info) return std::nullopt;
            return info->parentPid;
        },
        visit);
}

std::vector<pid_t> processTree(const std::vector<ProcessInfo>& processes, pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& process : processes) children.emplace(process.parentPid, process.pid);
    std::vector<pid_t> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            if (it->second != tree[i] && std::find(tree.begin(), tree.end(), it->second) == tree.end())
                tree.push_back(it->second);
    }
    return tree;
}

namespace {
// libpulse tells the server the file name of the client's executable; a client that cannot read
// it gives the status name, which the kernel cuts to 15 characters.
bool runsProgramNamed(const ProcTable& table, pid_t pid, const std::string& statusName, const std::string& binary) {
    const auto buffer = std::make_unique<IdentityBuffer>();
    const auto identity = table.readIdentity(pid, *buffer);
    if (identity.executable && std::filesystem::path(*identity.executable).filename() == binary) return true;
    return statusName == binary.substr(0, 15);
}
}  // namespace

std::optional<pid_t> namespacedProcessInTrees(const std::filesystem::path& procRoot, const std::vector<pid_t>& roots,
                                              pid_t innerPid, const std::optional<std::string>& binary) {
    const ProcTable table(procRoot);
    std::vector<pid_t> pids;
    table.listProcesses(pids);
    std::vector<ProcessInfo> processes;
    for (pid_t pid : pids)
        if (auto info = table.readStatus(pid)) processes.push_back(std::move(*info));
    std::vector<pid_t> candidates;
    for (pid_t root : roots)
        for (pid_t pid : processTree(processes, root)) candidates.push_back(pid);
    for (const auto& process : processes) {
        if (process.namespacePids.size() < 2 || process.namespacePids.back() != innerPid) continue;
        if (std::find(candidates.begin(), candidates.end(), process.pid) == candidates.end()) continue;
        if (binary && !runsProgramNamed(table, process.pid, process.name, *binary)) continue;
        return process.pid;
    }
    return std::nullopt;
}

bool runsProgramNamed(const std::filesystem::path& procRoot, pid_t pid, const std::string& binary) {
    const ProcTable table(procRoot);
    const auto status = table.readStatus(pid, false);
    return status && runsProgramNamed(table, pid, status->name, binary);
}

}  // namespace vantel::procfs
