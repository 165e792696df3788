#include "shell/UpdaterManager.h"

namespace vantel {

UpdaterManager::UpdaterManager(std::unique_ptr<UpdaterController> controller)
    : updaterController(std::move(controller)) {
    canCheckForUpdates = false;
    updaterController->startUpdater();
    canCheckForUpdates = updaterController->canCheckForUpdates.get();
    canCheckSubscription_ =
        updaterController->canCheckForUpdates.subscribe([this](const bool& value) { canCheckForUpdates = value; });
}

}  // namespace vantel
