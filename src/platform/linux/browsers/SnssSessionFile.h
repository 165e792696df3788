#pragma once
// Reads a Chromium-family session file (SNSS: a header and a log of commands that the browser
// appends as windows and tabs change) into the windows and tabs it describes. Every length is
// checked against the data; a malformed file gives an Error, never a read outside the buffer. A
// last command cut short (the browser was appending it) is left out and the rest is read. Tabs
// and windows are kept by a hash the file cannot steer, so that time stays linear in the file's
// size whatever ids it uses. Any thread.

#include <string_view>

#include "core/Result.h"
#include "platform/linux/browsers/BrowserSession.h"

namespace vantel::SnssSessionFile {

Result<BrowserSession> parse(std::string_view bytes);

}  // namespace vantel::SnssSessionFile
