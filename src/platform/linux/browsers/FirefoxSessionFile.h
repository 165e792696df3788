#pragma once
// Reads the Firefox session-restore file: mozLz4 ("mozLz40\0", the decompressed size as 32-bit
// little-endian, one LZ4 block) around the session JSON. Malformed input gives an Error. Any thread.

#include <string>
#include <string_view>

#include "core/Result.h"
#include "platform/linux/browsers/BrowserSession.h"

namespace vantel::FirefoxSessionFile {

Result<std::string> decompressMozLz4(std::string_view bytes);
Result<BrowserSession> parseJson(std::string_view json);
// Both steps.
Result<BrowserSession> parse(std::string_view bytes);

}  // namespace vantel::FirefoxSessionFile
