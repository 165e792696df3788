#include "core/Settings.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vantel {

std::filesystem::path Settings::appSupportDirectory() const {
    return folders_.applicationSupportDirectory() / "Vantel";
}

std::filesystem::path Settings::meetingsDirectoryURL() const {
    if (auto stored = defaults_.string(DefaultsKey::meetingsDirectory)) return std::filesystem::path(*stored);
    return folders_.documentsDirectory() / "Vantel";
}

// Out-of-range values can only come from an outside edit of the settings file; they are reduced
// to what the stored type can hold, as an unsigned conversion would.
std::uint16_t Settings::storedHotkeyKeyCode() const {
    if (!defaults_.object(DefaultsKey::hotkeyKeyCode)) return defaultHotkeyKeyCode;
    return static_cast<std::uint16_t>(defaults_.integer(DefaultsKey::hotkeyKeyCode));
}

std::uint64_t Settings::storedHotkeyModifiers() const {
    if (!defaults_.object(DefaultsKey::hotkeyModifierFlags)) return defaultHotkeyModifierFlags;
    return static_cast<std::uint64_t>(defaults_.integer(DefaultsKey::hotkeyModifierFlags));
}

std::uint64_t Settings::requiredHotkeyModifiers() const {
    return storedHotkeyModifiers() & ModifierFlag::hotkeyMask;
}

std::string Settings::hotkeyDisplayString() const {
    return modifierGlyphs(requiredHotkeyModifiers()) + keyDisplayName(storedHotkeyKeyCode());
}

void Settings::saveHotkey(std::uint16_t keyCode, std::uint64_t modifiers) {
    defaults_.set(DefaultsKey::hotkeyKeyCode, static_cast<std::int64_t>(keyCode));
    defaults_.set(DefaultsKey::hotkeyModifierFlags, static_cast<std::int64_t>(modifiers));
}

const std::unordered_map<std::string, MeetingApp>& knownMeetingAppBundleIDs() {
    static const std::unordered_map<std::string, MeetingApp> table{
        {"us.zoom.xos", MeetingApp::zoom},
        {"com.microsoft.teams2", MeetingApp::teams},
        {"com.tinyspeck.slackmacgap", MeetingApp::slack},
        {"com.hnc.Discord", MeetingApp::discord},
        {"com.webex.meetingmanager", MeetingApp::webex},
    };
    return table;
}

const std::unordered_set<MeetingApp>& probeRequiredApps() {
    static const std::unordered_set<MeetingApp> set{MeetingApp::slack, MeetingApp::discord, MeetingApp::teams,
                                                    MeetingApp::zoom};
    return set;
}

std::string keyDisplayName(std::uint16_t keyCode) {
    static const std::map<std::uint16_t, std::string_view> labels{
        {0, "A"},    {1, "S"},    {2, "D"},    {3, "F"},    {4, "H"},     {5, "G"},          {6, "Z"},
        {7, "X"},    {8, "C"},    {9, "V"},    {11, "B"},   {12, "Q"},    {13, "W"},         {14, "E"},
        {15, "R"},   {16, "Y"},   {17, "T"},   {31, "O"},   {32, "U"},    {34, "I"},         {35, "P"},
        {37, "L"},   {38, "J"},   {40, "K"},   {45, "N"},   {46, "M"},    {18, "1"},         {19, "2"},
        {20, "3"},   {21, "4"},   {22, "6"},   {23, "5"},   {25, "9"},    {26, "7"},         {28, "8"},
        {29, "0"},   {24, "="},   {27, "-"},   {30, "]"},   {33, "["},    {39, "'"},         {41, ";"},
        {42, "\\"},  {43, ","},   {44, "/"},   {47, "."},   {50, "`"},    {36, "\u21A9"},    {48, "Tab"},
        {49, "Space"}, {51, "\u232B"}, {53, "Esc"}, {76, "\u2305"}, {122, "F1"}, {120, "F2"}, {99, "F3"},
        {118, "F4"}, {96, "F5"},  {97, "F6"},  {98, "F7"},  {100, "F8"},  {101, "F9"},       {109, "F10"},
        {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"}, {123, "\u2190"}, {124, "\u2192"},
        {125, "\u2193"}, {126, "\u2191"},
    };
    if (auto it = labels.find(keyCode); it != labels.end()) return std::string(it->second);
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(keyCode));
    return text;
}

std::string modifierGlyphs(std::uint64_t modifiers) {
    std::string glyphs;
    if (modifiers & ModifierFlag::control) glyphs += "\u2303";
    if (modifiers & ModifierFlag::option) glyphs += "\u2325";
    if (modifiers & ModifierFlag::shift) glyphs += "\u21E7";
    if (modifiers & ModifierFlag::command) glyphs += "\u2318";
    return glyphs;
}

}  // namespace vantel
