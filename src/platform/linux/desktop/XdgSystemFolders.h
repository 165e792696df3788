#pragma once
// The user's folders by the XDG base-directory and user-dirs conventions.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/SystemFolders.h"

namespace vantel {

class XdgSystemFolders final : public SystemFolders {
public:
    struct Environment {
        std::string home;                      // $HOME
        std::optional<std::string> configHome;  // $XDG_CONFIG_HOME
        std::optional<std::string> dataHome;    // $XDG_DATA_HOME
    };
    explicit XdgSystemFolders(Environment environment);
    static XdgSystemFolders fromProcessEnvironment();

    std::filesystem::path homeDirectory() const override;
    // XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
    std::filesystem::path documentsDirectory() const override;
    // $XDG_DATA_HOME, else ~/.local/share.
    std::filesystem::path applicationSupportDirectory() const override;

private:
    Environment environment_;
};

}  // namespace vantel
