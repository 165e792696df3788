// Entry point: builds the Qt-backed ports and the whole application behind the shell, and runs
// the main loop. Quitting ends the process at once: there is no shutdown sequence, and workers
// may still be downloading.

#include <QApplication>
#include <cstdlib>

#include "app/QtMainLoop.h"
#include "app/QtUserDefaults.h"
#include "app/RealApplication.h"
#include "core/AppLog.h"
#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/XdgSystemFolders.h"

namespace {

// The meeting banner is not drawn yet: a meeting the detector puts up for confirmation waits.
class UndrawnBanner final : public vantel::ConfirmationPanel {
public:
    void show(vantel::MeetingApp, std::function<void()>, std::function<void()>) override {}
    void dismiss() override {}
};

}  // namespace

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

    UndrawnBanner banner;
    vantel::RealApplication app(mainLoop, settings, banner);

    const int status = QApplication::exec();
    // Settings and log lines are already on disk.
    std::_Exit(status);
}
