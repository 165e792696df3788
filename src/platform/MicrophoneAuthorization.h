#pragma once
// Whether the application may record from the microphone, and a way to ask for it. On a desktop
// without per-application audio permissions this is whether there is a microphone to record from.

#include <functional>

namespace vantel {

class MicrophoneAuthorization {
public:
    virtual ~MicrophoneAuthorization() = default;
    // The current answer. Main thread; blocks briefly.
    virtual bool isAuthorized() = 0;
    // Asks for access; `completion` runs once with the answer, on a thread of the adapter's
    // choosing (never inline). Main thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Whether the desktop has settings where the user connects or chooses an input device, and
    // opening them. Main thread; blocks briefly.
    virtual bool canOpenSettings() = 0;
    virtual void openSettings() = 0;
};

}  // namespace vantel
