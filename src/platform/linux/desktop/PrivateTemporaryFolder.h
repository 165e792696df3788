#pragma once
// A folder for temporary recordings that no other local user can read: "vantel" in the user's
// runtime folder ($XDG_RUNTIME_DIR), created with mode 0700 and checked to be the user's own real
// folder; when there is no usable runtime folder, "vantel-<uid>" below the system's temporary
// folder, held to the same checks, and a fresh 0700 folder there when that one is not the user's.
// Any thread; blocks briefly.

#include <filesystem>

#include "core/Result.h"

namespace vantel {

Result<std::filesystem::path> privateTemporaryFolder();

}  // namespace vantel
