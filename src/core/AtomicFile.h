#pragma once
// Replaces a file only with a complete new one: the bytes go to a temporary file beside it, which
// is then renamed over the target. A failure leaves the old file as it was and no temporary behind.
// The new file is the user's alone (0600).

#include <filesystem>
#include <string_view>

#include "core/Result.h"

namespace vantel {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantel
