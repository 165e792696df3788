#pragma once
// The files that hold the user's words (the log, the notes, the recordings) are the user's alone:
// every file made here is created 0600 and every folder 0700, whatever the umask. What already
// exists keeps its mode. Any thread; blocks on the disk.

#include <filesystem>
#include <string_view>

#include "core/Result.h"

namespace vantel {

// Creates `folder` and each missing folder above it, 0700.
Status createPrivateDirectories(const std::filesystem::path& folder);

// Appends `bytes` to `path`, creating the file 0600 when it is missing.
Status appendToPrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` 0600 (it must not exist) and writes `bytes`; a failed write removes it again.
Status createPrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantel
