#pragma once
// The desktop's own sound settings, where the user connects or chooses an input device: GNOME's
// Settings on GNOME, KDE's System Settings on Plasma, else the PulseAudio volume control
// (pavucontrol or its Qt port), whichever of them is on PATH. Any thread.

#include <optional>
#include <string>
#include <vector>

namespace vantel::DesktopSoundSettings {

// The command that opens them on this desktop ($XDG_CURRENT_DESKTOP), absent when none is installed.
std::optional<std::vector<std::string>> command();

// Starts `command` detached from this process (its own session, reaped at once, output to
// nowhere); false when it could not be started.
bool launch(const std::vector<std::string>& command);

}  // namespace vantel::DesktopSoundSettings
