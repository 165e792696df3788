/*
 * Finds a sound-settings program by walking a fixed, ordered list of commands. The list is
 * filtered by the colon-separated desktop names in XDG_CURRENT_DESKTOP and by the executables
 * found on PATH. launch() then starts a command detached, through a double fork. command() only
 * looks; launch() accepts any argument vector and reports, through a close-on-exec pipe, whether
 * the exec succeeded.
 */
#include "platform/linux/desktop/DesktopSoundSettings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace vantel::DesktopSoundSettings {

namespace {

// Splits PATH at ':' and skips empty entries; a hit must be executable by us and not a directory,
// so a folder named like the program does not count.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const auto candidate = std::filesystem::path(folder) / program;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
    }
    return false;
}

// Exact match against each ':'-separated name, so "ubuntu:GNOME" matches GNOME but "GNOME-Classic"
// does not.
bool desktopIs(const std::string& name) {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::istringstream list(desktops ? desktops : "");
    for (std::string desktop; std::getline(list, desktop, ':');)
        if (desktop == name) return true;
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> command() {
    struct Candidate {
        const char* desktop;  // preferred there; null: anywhere
        std::vector<std::string> command;
    };
    const Candidate candidates[] = {
        {"GNOME", {"gnome-control-center", "sound"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {nullptr, {"pavucontrol", "--tab=4"}},  // the input devices
        {nullptr, {"pavucontrol-qt", "--tab=4"}},
        {nullptr, {"gnome-control-center", "sound"}},
        {nullptr, {"systemsettings", "kcm_pulseaudio"}},
    };
    // The first usable entry wins: on KDE without systemsettings, pavucontrol is taken if present,
    // and gnome-control-center is tried on any desktop only after both pavucontrol variants.
    for (const auto& candidate : candidates) {
        if (candidate.desktop && !desktopIs(candidate.desktop)) continue;
        if (onPath(candidate.command.front())) return candidate.command;
    }
    return std::nullopt;
}

bool launch(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    std::vector<char*> argv;
    for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A child that forks the program and leaves at once: the program belongs to init, never a
    // zombie of ours. The pipe tells whether the exec happened.
    int status[2];
    // A successful exec closes the write end in the program, so the parent reads end-of-file; a
    // failed exec writes one byte first.
    if (pipe2(status, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t program = fork();
        if (program == 0) {
            const int nowhere = open("/dev/null", O_RDWR);
            if (nowhere >= 0) {
                dup2(nowhere, STDIN_FILENO);
                dup2(nowhere, STDOUT_FILENO);
                dup2(nowhere, STDERR_FILENO);
            }
            execvp(argv[0], argv.data());
            const char failed = 1;
            (void)!write(status[1], &failed, 1);
            _exit(127);
        }
        _exit(program < 0 ? 1 : 0);
    }
    // The parent must drop its own write end, or the read below would never see end-of-file.
    close(status[1]);
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t got;
    while ((got = read(status[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(status[0]);
    // True only when the middle child forked the program (exit 0) and the pipe closed with no
    // byte, meaning the exec happened; an unreadable pipe also gives false.
    return WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && got == 0;
}

}  // namespace vantel::DesktopSoundSettings
