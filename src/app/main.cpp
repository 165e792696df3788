// Entry point: builds the ports and the shared state, creates the folders, logs the start and
// runs the main loop.

#include <QApplication>
#include <filesystem>
#include <system_error>

#include "app/QtMainLoop.h"
#include "app/QtUserDefaults.h"
#include "core/AppLog.h"
#include "core/AppState.h"
#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "engines/ModelManager.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/OperatingSystem.h"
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

    vantel::AppState appState;
    vantel::ModelManager modelManager;

    std::error_code ignored;
    std::filesystem::create_directories(settings.appSupportDirectory(), ignored);
    std::filesystem::create_directories(settings.meetingsDirectoryURL(), ignored);
    vantel::AppLog::logAppStart({vantel::BuildInfo::version, vantel::BuildInfo::build,
                                 vantel::operatingSystemVersionString()});

    const int status = QApplication::exec();
    vantel::AppLog::install(nullptr, nullptr);
    return status;
}
