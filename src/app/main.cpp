// Entry point: builds the Qt-backed ports, the whole application behind the shell and the shell
// on screen (tray icon, menu window, banner, setup and prompt windows), and runs the main loop.
// Quitting ends the process at once: there is no shutdown sequence, and workers may still be
// downloading.

#include <QApplication>
#include <cstdlib>

#include "app/AppModelShell.h"
#include "app/MeetingConfirmationPanel.h"
#include "app/QtMainLoop.h"
#include "app/QtUserDefaults.h"
#include "app/RealApplication.h"
#include "app/VantelApp.h"
#include "app/X11KeyTranslator.h"
#include "core/AppLog.h"
#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/XdgSystemFolders.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vantel");
    QApplication::setOrganizationName("Vantel");
    QApplication::setApplicationVersion(vantel::BuildInfo::version);
    QApplication::setQuitOnLastWindowClosed(false);

    vantel::QtMainLoop mainLoop(&application);
    vantel::QtUserDefaults defaults;
    const auto folders = vantel::XdgSystemFolders::fromProcessEnvironment();
    vantel::Settings settings(defaults, folders);
    vantel::JournalLogSink journal;
    vantel::AppLog::install(&settings, &journal);

    vantel::RealApplication app(mainLoop, settings, vantel::MeetingConfirmationPanel::shared());
    vantel::AppModelShell shellModel(app.model(), settings);
    vantel::VantelApp shell(shellModel, mainLoop, folders.homeDirectory().string(), std::string(vantel::BuildInfo::version),
                            vantel::makeX11KeyTranslator());
    shell.start();

    const int status = QApplication::exec();
    // Settings and log lines are already on disk.
    std::_Exit(status);
}
