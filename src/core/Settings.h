#pragma once
// Where the application keeps its files, which native applications are meeting applications, and
// how the push-to-talk hotkey is stored and shown. Nothing is cached: every call reads the user
// defaults and the folders afresh. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/MeetingApp.h"
#include "platform/SystemFolders.h"
#include "platform/UserDefaults.h"

namespace vantel {

namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t hotkeyMask = shift | control | option | command;
}  // namespace ModifierFlag

namespace DefaultsKey {
inline constexpr std::string_view meetingsDirectory = "meetingsDirectory";
inline constexpr std::string_view hotkeyKeyCode = "hotkeyKeyCode";
inline constexpr std::string_view hotkeyModifierFlags = "hotkeyModifierFlags";
inline constexpr std::string_view pttPrompt = "pttPrompt";
inline constexpr std::string_view transcriptionLanguage = "transcriptionLanguage";
inline constexpr std::string_view saveAudioFiles = "saveAudioFiles";
inline constexpr std::string_view lastLoggedAppVersion = "lastLoggedAppVersion";
}  // namespace DefaultsKey

inline constexpr std::uint16_t defaultHotkeyKeyCode = 4;
inline constexpr std::uint64_t defaultHotkeyModifierFlags = ModifierFlag::control | ModifierFlag::option;

class Settings {
public:
    Settings(UserDefaults& defaults, const SystemFolders& folders) : defaults_(defaults), folders_(folders) {}

    UserDefaults& defaults() const { return defaults_; }

    std::filesystem::path appSupportDirectory() const;
    // The recordings root: "meetingsDirectory" verbatim, else Documents/Vantel. Not created here.
    std::filesystem::path meetingsDirectoryURL() const;

    std::uint16_t storedHotkeyKeyCode() const;
    std::uint64_t storedHotkeyModifiers() const;
    std::uint64_t requiredHotkeyModifiers() const;
    std::string hotkeyDisplayString() const;
    void saveHotkey(std::uint16_t keyCode, std::uint64_t modifiers);

private:
    UserDefaults& defaults_;
    const SystemFolders& folders_;
};

const std::unordered_map<std::string, MeetingApp>& knownMeetingAppBundleIDs();
const std::unordered_set<MeetingApp>& probeRequiredApps();

// The label of a key code; "0x" and upper-case hex for a code without one.
std::string keyDisplayName(std::uint16_t keyCode);
// The modifier glyphs of `modifiers` in the order control, option, shift, command.
std::string modifierGlyphs(std::uint64_t modifiers);

}  // namespace vantel
