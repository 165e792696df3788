#pragma once
// An INI text (Firefox's profiles.ini, a Flatpak sandbox's .flatpak-info) read line by line, as
// views into the text. Pure; any thread.

#include <functional>
#include <string_view>

namespace vantel::IniText {

// Calls `section` with the name of each "[name]" line and `entry` with the key and value of each
// key=value line after the first section, in text order; entries before any section and lines of
// any other shape are skipped. A carriage return before the line feed is not part of the line.
// Keys and values are not trimmed: the files read are written by programs, not by hand.
void read(std::string_view text, const std::function<void(std::string_view name)>& section,
          const std::function<void(std::string_view key, std::string_view value)>& entry);

}  // namespace vantel::IniText
