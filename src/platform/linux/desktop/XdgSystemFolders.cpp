/*
 * Resolves the user's home, documents and data folders from an Environment snapshot, so callers
 * can supply their own values; fromProcessEnvironment fills the snapshot from the process. The
 * config and data homes are stored raw and are checked to be absolute only when a path is asked
 * for.
 */
#include "platform/linux/desktop/XdgSystemFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace vantel {

namespace {
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Relative values are invalid by the base-directory rules and are ignored.
bool usable(const std::optional<std::string>& value) { return value && !value->empty() && value->front() == '/'; }
}  // namespace

XdgSystemFolders::XdgSystemFolders(Environment environment) : environment_(std::move(environment)) {}

// Home falls back from a set, non-empty $HOME to the password entry's folder, then to "/".
XdgSystemFolders XdgSystemFolders::fromProcessEnvironment() {
    Environment environment;
    if (auto home = environmentValue("HOME")) {
        environment.home = *home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        environment.home = entry->pw_dir;
    } else {
        environment.home = "/";
    }
    environment.configHome = environmentValue("XDG_CONFIG_HOME");
    environment.dataHome = environmentValue("XDG_DATA_HOME");
    return XdgSystemFolders(std::move(environment));
}

std::filesystem::path XdgSystemFolders::homeDirectory() const { return environment_.home; }

std::filesystem::path XdgSystemFolders::documentsDirectory() const {
    const std::filesystem::path configHome =
        usable(environment_.configHome) ? std::filesystem::path(*environment_.configHome) : homeDirectory() / ".config";
    // A missing file leaves the stream failed, so the loop does not run and ~/Documents is
    // returned.
    std::ifstream dirs(configHome / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        // The first line that yields an absolute path other than home wins; relative or empty
        // values are passed over and later lines are tried.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With home /home/user, the line XDG_DOCUMENTS_DIR="$HOME/Docs" becomes /home/user/Docs;
        // only a leading $HOME is replaced.
        if (value.rfind("$HOME", 0) == 0) value = environment_.home + value.substr(5);
        // A documents folder equal to home means "not set" by the user-dirs convention.
        if (!value.empty() && value.front() == '/' && std::filesystem::path(value) != homeDirectory()) return value;
    }
    return homeDirectory() / "Documents";
}

std::filesystem::path XdgSystemFolders::applicationSupportDirectory() const {
    // An unset, empty or relative $XDG_DATA_HOME falls back to the home-based default.
    if (usable(environment_.dataHome)) return *environment_.dataHome;
    return homeDirectory() / ".local" / "share";
}

}  // namespace vantel
