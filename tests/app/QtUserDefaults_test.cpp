#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "TempDir.h"
#include "app/QtUserDefaults.h"
#include "core/Settings.h"

namespace vantel {
namespace {

TEST(QtUserDefaults, ValuesSurviveANewInstanceOfTheSameFile) {
    TempDir temp;
    const QString file = QString::fromStdString((temp.path() / "Vantel.conf").string());
    {
        QtUserDefaults defaults(file);
        defaults.set(DefaultsKey::meetingsDirectory, std::string("/tmp/x"));
        defaults.set(DefaultsKey::hotkeyKeyCode, std::int64_t{49});
        defaults.set(DefaultsKey::hotkeyModifierFlags, std::int64_t{0x1E0000});
        defaults.set(DefaultsKey::saveAudioFiles, true);
        defaults.set("gone", std::string("soon"));
        defaults.remove("gone");
    }
    QtUserDefaults reread(file);
    EXPECT_EQ(reread.string(DefaultsKey::meetingsDirectory), "/tmp/x");
    // The INI file holds text; the integer and boolean readers convert it back.
    EXPECT_EQ(reread.integer(DefaultsKey::hotkeyKeyCode), 49);
    EXPECT_EQ(reread.integer(DefaultsKey::hotkeyModifierFlags), 0x1E0000);
    EXPECT_TRUE(reread.boolean(DefaultsKey::saveAudioFiles));
    EXPECT_FALSE(reread.object("gone"));
    EXPECT_FALSE(reread.object("never"));
}

TEST(QtUserDefaults, UserFileLivesInTheXdgConfigFolder) {
    TempDir temp;
    setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    QCoreApplication::setOrganizationName("Vantel");
    QCoreApplication::setApplicationName("Vantel");
    {
        QtUserDefaults defaults;
        defaults.set(DefaultsKey::pttPrompt, std::string("Fix the grammar."));
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "Vantel" / "Vantel.conf"));
}

}  // namespace
}  // namespace vantel
