#include <gtest/gtest.h>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "core/Settings.h"

namespace vantel {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    FakeSystemFolders folders{"/home/ada"};
    Settings settings{defaults, folders};
};

TEST_F(SettingsTest, DefaultsWhenNothingIsStored) {
    EXPECT_EQ(settings.storedHotkeyKeyCode(), 4);
    EXPECT_EQ(settings.storedHotkeyModifiers(), 0xC0000u);
    EXPECT_EQ(settings.hotkeyDisplayString(), "\u2303\u2325H");
    EXPECT_EQ(settings.meetingsDirectoryURL(), std::filesystem::path("/home/ada/Documents/Vantel"));
    EXPECT_EQ(settings.appSupportDirectory(), std::filesystem::path("/home/ada/.local/share/Vantel"));
}

TEST_F(SettingsTest, StoredRootFolderIsUsedVerbatimAtTheNextCall) {
    defaults.set(DefaultsKey::meetingsDirectory, std::string("/tmp/x"));
    EXPECT_EQ(settings.meetingsDirectoryURL(), std::filesystem::path("/tmp/x"));
    defaults.set(DefaultsKey::meetingsDirectory, std::int64_t{5});  // not a string: default
    EXPECT_EQ(settings.meetingsDirectoryURL(), std::filesystem::path("/home/ada/Documents/Vantel"));
}

TEST_F(SettingsTest, DisplayStringShowsOnlyTheFourHotkeyModifiersInOrder) {
    struct Case {
        std::int64_t mask;
        std::int64_t key;
        const char* shown;
    };
    const Case cases[] = {
        {0x1E0000, 4, "\u2303\u2325\u21E7\u2318H"},
        {0x100, 4, "H"},
        {0x100000, 0, "\u2318A"},
        {0x20000 | 0x100000, 49, "\u21E7\u2318Space"},
    };
    for (const auto& c : cases) {
        defaults.set(DefaultsKey::hotkeyModifierFlags, c.mask);
        defaults.set(DefaultsKey::hotkeyKeyCode, c.key);
        EXPECT_EQ(settings.hotkeyDisplayString(), c.shown) << std::hex << c.mask;
    }
    defaults.set(DefaultsKey::hotkeyModifierFlags, std::int64_t{0x100});
    EXPECT_EQ(settings.storedHotkeyModifiers(), 0x100u);
    EXPECT_EQ(settings.requiredHotkeyModifiers(), 0u);
}

TEST_F(SettingsTest, SaveHotkeyStoresTheUnreducedMask) {
    settings.saveHotkey(0, 0x100000 | 0x100);
    EXPECT_EQ(settings.hotkeyDisplayString(), "\u2318A");
    EXPECT_EQ(defaults.integer(DefaultsKey::hotkeyKeyCode), 0);
    EXPECT_EQ(defaults.integer(DefaultsKey::hotkeyModifierFlags), 0x100100);
}

TEST_F(SettingsTest, NonNumericStoredValuesReadAsZero) {
    defaults.set(DefaultsKey::hotkeyKeyCode, std::string("banana"));
    defaults.set(DefaultsKey::hotkeyModifierFlags, std::string("262144"));  // an INI file stores text
    EXPECT_EQ(settings.storedHotkeyKeyCode(), 0);
    EXPECT_EQ(settings.storedHotkeyModifiers(), 0x40000u);
}

TEST(KeyDisplayName, LabelsAndHexForUnknownCodes) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {49, "Space"}, {10, "0xA"}, {117, "0x75"}, {65535, "0xFFFF"}, {42, "\\"},  {36, "\u21A9"},
        {76, "\u2305"}, {51, "\u232B"}, {122, "F1"}, {113, "F15"},     {126, "\u2191"}, {22, "6"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(keyDisplayName(code), label) << code;
}

TEST(KeyDisplayName, TableHoldsSeventyTwoKeys) {
    int labelled = 0;
    for (int code = 0; code < 256; ++code)
        if (keyDisplayName(static_cast<std::uint16_t>(code)).rfind("0x", 0) != 0) ++labelled;
    EXPECT_EQ(labelled, 72);
}

TEST(MeetingAppTables, BundleIdentifiersMatchExactly) {
    const auto& table = knownMeetingAppBundleIDs();
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at("com.hnc.Discord"), MeetingApp::discord);
    EXPECT_EQ(table.at("com.webex.meetingmanager"), MeetingApp::webex);
    EXPECT_EQ(table.count("com.hnc.discord"), 0u);
    const auto& probe = probeRequiredApps();
    EXPECT_EQ(probe, (std::unordered_set<MeetingApp>{MeetingApp::slack, MeetingApp::discord, MeetingApp::teams,
                                                     MeetingApp::zoom}));
}

}  // namespace
}  // namespace vantel
