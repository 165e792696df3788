#include "platform/linux/ProcFs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace vantel::procfs {

namespace {
// The scan runs every few seconds over every process, so each read is one small buffer.
std::optional<std::string> readText(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(limit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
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

std::optional<std::string> flatpakAppId(const std::filesystem::path& processDir) {
    auto info = readText(processDir / "root" / ".flatpak-info", 16 * 1024);
    if (!info) return std::nullopt;
    std::istringstream lines(*info);
    std::string line;
    bool inApplication = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inApplication = line.rfind("[Application]", 0) == 0;
        } else if (inApplication && line.rfind("name=", 0) == 0) {
            return line.substr(5);
        }
    }
    return std::nullopt;
}
}  // namespace

std::optional<ProcessInfo> readStatus(const std::filesystem::path& procRoot, pid_t pid) {
    auto status = readText(procRoot / std::to_string(pid) / "status", 4096);
    if (!status) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    bool sawParent = false;
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view view(line);
        if (view.rfind("Name:", 0) == 0) {
            info.name = std::string(withoutLeadingBlanks(view.substr(5)));
        } else if (view.rfind("PPid:", 0) == 0) {
            if (auto parent = parseNumber(view.substr(5))) {
                info.parentPid = static_cast<pid_t>(*parent);
                sawParent = true;
            }
        } else if (view.rfind("NSpid:", 0) == 0) {
            view.remove_prefix(6);
            while (auto next = parseNumber(view)) {
                info.namespacePids.push_back(static_cast<pid_t>(*next));
                view = withoutLeadingBlanks(view);
                while (!view.empty() && view.front() >= '0' && view.front() <= '9') view.remove_prefix(1);
            }
        } else if (view.rfind("Uid:", 0) == 0) {
            if (auto uid = parseNumber(view.substr(4))) info.uid = static_cast<uid_t>(*uid);
        }
    }
    if (!sawParent) return std::nullopt;
    return info;
}

ProcessInfo readIdentity(const std::filesystem::path& procRoot, pid_t pid) {
    const auto dir = procRoot / std::to_string(pid);
    ProcessInfo info;
    info.pid = pid;
    char buffer[4096];
    const ssize_t length = ::readlink((dir / "exe").c_str(), buffer, sizeof buffer);
    // No exe link at all: a kernel thread (most of the table), a zombie or a process already
    // gone. None of them runs a program, so this one call is all they cost.
    if (length < 0 && errno == ENOENT) return info;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        std::string path(buffer, static_cast<std::size_t>(length));
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        info.executable = path;
    }
    // argv[0] only stands in for an unreadable exe link (another user's process). Flatpak applications run from /app; the
    // sandbox's root is as unreadable as the exe link when that one is.
    if (!info.executable) {
        if (auto cmdline = readText(dir / "cmdline", 4096); cmdline && !cmdline->empty()) {
            std::string first(cmdline->c_str());  // up to the first NUL
            if (!first.empty()) info.argv0 = first;
        }
    }
    if (info.executable && info.executable->rfind("/app/", 0) == 0) info.flatpakAppId = flatpakAppId(dir);
    return info;
}

std::vector<pid_t> listProcesses(const std::filesystem::path& procRoot) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(procRoot, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (auto pid = parseNumber(name)) pids.push_back(static_cast<pid_t>(*pid));
    }
    std::sort(pids.begin(), pids.end());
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
    walkAncestors(
        pid,
        [&](pid_t process) -> std::optional<pid_t> {
            const auto info = readStatus(procRoot, process);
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

std::optional<pid_t> namespacedProcessInTrees(const std::filesystem::path& procRoot, const std::vector<pid_t>& roots,
                                              pid_t innerPid, const std::optional<std::string>& binary) {
    std::vector<ProcessInfo> processes;
    for (pid_t pid : listProcesses(procRoot))
        if (auto info = readStatus(procRoot, pid)) processes.push_back(std::move(*info));
    std::vector<pid_t> candidates;
    for (pid_t root : roots)
        for (pid_t pid : processTree(processes, root)) candidates.push_back(pid);
    for (const auto& process : processes) {
        if (process.namespacePids.size() < 2 || process.namespacePids.back() != innerPid) continue;
        if (std::find(candidates.begin(), candidates.end(), process.pid) == candidates.end()) continue;
        if (binary) {
            const auto identity = readIdentity(procRoot, process.pid);
            const bool named = identity.executable ? std::filesystem::path(*identity.executable).filename() == *binary
                                                   : process.name == binary->substr(0, 15);
            if (!named) continue;
        }
        return process.pid;
    }
    return std::nullopt;
}

}  // namespace vantel::procfs
