#pragma once
// Owns the updater and mirrors its flag that tells whether a check may start, for the menu
// window's "Check for Updates..." row. Main thread.

#include <memory>

#include "core/Observable.h"
#include "shell/UpdaterController.h"

namespace vantel {

class UpdaterManager {
public:
    // Starts the updater at once and follows its flag from its current value on.
    explicit UpdaterManager(std::unique_ptr<UpdaterController> controller);

    std::unique_ptr<UpdaterController> updaterController;
    Observable<bool> canCheckForUpdates{false};

private:
    Subscription canCheckSubscription_;
};

}  // namespace vantel
