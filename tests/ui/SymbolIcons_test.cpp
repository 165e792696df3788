// Every symbol name the shell uses resolves to a drawable icon: the freedesktop theme's, or the
// application's own SVG.

#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "UiTestSupport.h"
#include "app/SymbolIcons.h"
#include "core/AppState.h"
#include "ui/MenuBarView.h"
#include "ui/SymbolIcon.h"

namespace vantel {
namespace {

// The names the views and the tray can ask for.
std::set<std::string> symbolsInUse() {
    std::set<std::string> names;
    const std::regex quoted(R"re((?:symbol|icon):\s*"([a-z0-9.]+)")re");
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VANTEL_SOURCE_DIR) / "src/app/qml")) {
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string qml = text.str();
        for (std::sregex_iterator it(qml.begin(), qml.end(), quoted), end; it != end; ++it) names.insert((*it)[1]);
    }
    for (auto app : {AppStatus::needsSetup, AppStatus::loading, AppStatus::idle, AppStatus::recording,
                     AppStatus::transcribing, AppStatus::processing})
        for (auto meeting : {MeetingStatus::idle(), MeetingStatus::recording(), MeetingStatus::processing(),
                             MeetingStatus::awaitingConfirmation(MeetingApp::zoom), MeetingStatus::suppressed(MeetingApp::zoom)}) {
            AppState state;
            state.appStatus = app;
            state.meetingStatus = meeting;
            names.insert(std::string(state.menuBarIconName()));
        }
    for (bool microphone : {false, true}) {
        MenuBarView view;
        view.microphoneGranted = microphone;
        const auto hint = view.permissionHint();
        names.insert(std::string(hint->symbol));
        names.insert(std::string(hint->buttonSymbol));
    }
    return names;
}

TEST(SymbolIcons, EveryNameInUseIsInTheTable) {
    const auto names = symbolsInUse();
    ASSERT_GT(names.size(), 10u) << "the scan of the views found too little";
    for (const auto& name : names) EXPECT_TRUE(symbolIcon(name).has_value()) << name;
}

TEST(SymbolIcons, EveryTableEntryDrawsInTheColourAsked) {
    VANTEL_REQUIRE_DISPLAY();
    installSymbolIconTheme();
    for (const auto& entry : symbolIcons()) {
        const QString name = QString::fromUtf8(entry.symbol.data(), qsizetype(entry.symbol.size()));
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(symbolQIcon(name).isNull());
        const QImage image = symbolPixmap(name, QSize(16, 16), QColor(255, 0, 0)).toImage();
        ASSERT_FALSE(image.isNull());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128) continue;
                ++drawn;
                EXPECT_EQ(pixel.rgb() & 0xFFFFFF, 0xFF0000u) << x << "," << y;
            }
        EXPECT_GT(drawn, 8) << "nothing was drawn";
    }
    EXPECT_TRUE(symbolQIcon("no.such.symbol").isNull());
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) { return vantel::test::runUiTests(argc, argv); }
