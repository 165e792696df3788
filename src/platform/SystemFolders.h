#pragma once
// Where the user's standard folders are. Safe from any thread.

#include <filesystem>

namespace vantel {

class SystemFolders {
public:
    virtual ~SystemFolders() = default;
    virtual std::filesystem::path homeDirectory() const = 0;
    // The user's documents folder (it may not exist).
    virtual std::filesystem::path documentsDirectory() const = 0;
    // The folder below which applications keep their own data.
    virtual std::filesystem::path applicationSupportDirectory() const = 0;
};

}  // namespace vantel
