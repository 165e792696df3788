// Entry point: builds the Qt-backed ports, the whole application behind the shell and the shell
// on screen (tray icon, menu window, banner, setup and prompt windows), and runs the main loop.
// Quitting ends the process at once: there is no shutdown sequence, and workers may still be
// downloading.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/AppModelShell.h"
#include "app/MeetingConfirmationPanel.h"
#include "app/QtMainLoop.h"
#include "app/QtUserDefaults.h"
#include "app/RealApplication.h"
#include "app/SingleInstance.h"
#include "app/VantelApp.h"
#include "app/X11KeyTranslator.h"
#include "core/AppLog.h"
#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "platform/linux/desktop/JournalLogSink.h"
#include "platform/linux/desktop/XdgSystemFolders.h"

namespace {

// On a Wayland session with XWayland the windows go through X: a Wayland client may not place its
// own windows, so the menu, the banner and the notice would land wherever the compositor likes.
void preferXWayland() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool wayland = std::getenv("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland");
    if (wayland && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace

int main(int argc, char** argv) {
    preferXWayland();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vantel");
    QApplication::setOrganizationName("Vantel");
    QApplication::setApplicationVersion(vantel::BuildInfo::version);
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything that downloads, records or shows itself.
    vantel::SingleInstance instance(vantel::SingleInstance::defaultFolder());
    switch (instance.claim()) {
        case vantel::SingleInstance::Outcome::first: break;
        case vantel::SingleInstance::Outcome::toldRunning:
            std::fprintf(stderr, "Vantel is already running: its menu opens.\n");
            return 0;
        case vantel::SingleInstance::Outcome::unreachable:
            std::fprintf(stderr, "Vantel is already running but does not answer (lock %s).\n",
                         instance.lockPath().toLocal8Bit().constData());
            return 1;
    }

    vantel::QtMainLoop mainLoop(&application);
    vantel::QtUserDefaults defaults;
    const auto folders = vantel::XdgSystemFolders::fromProcessEnvironment();
    vantel::Settings settings(defaults, folders);
    vantel::JournalLogSink journal;
    vantel::AppLog::install(&settings, &journal);

    if (!instance.isListening())
        vantel::AppLog::error("Cannot listen on " + instance.socketPath().toStdString() +
                                  ": a later start of Vantel will not reach this one",
                              vantel::LogCategory::app);

    vantel::RealApplication app(mainLoop, settings, vantel::MeetingConfirmationPanel::shared());
    vantel::AppModelShell shellModel(app.model(), settings, &app.hotkeyTrigger(), &app.hotkeyRefusal());
    vantel::VantelApp shell(shellModel, mainLoop, folders.homeDirectory().string(), std::string(vantel::BuildInfo::version),
                            vantel::makeX11KeyTranslator());
    QObject::connect(&instance, &vantel::SingleInstance::activationRequested, &shell, [&shell] {
        vantel::AppLog::info("Vantel started again: opening the menu", vantel::LogCategory::app);
        shell.activate();
    });
    shell.start();

    const int status = QApplication::exec();
    // Settings and log lines are already on disk.
    std::_Exit(status);
}
