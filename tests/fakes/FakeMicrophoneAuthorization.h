#pragma once
// A microphone permission the test sets. A request is held until the test answers it.

#include <functional>
#include <vector>

#include "platform/MicrophoneAuthorization.h"

namespace vantel {

class FakeMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    bool isAuthorized() override {
        ++queries;
        return authorized;
    }
    void requestAccess(std::function<void(bool)> completion) override { pending.push_back(std::move(completion)); }
    bool canOpenSettings() override { return hasSettings; }
    void openSettings() override { ++settingsOpened; }

    // Answers the oldest request as the system would, on the calling thread.
    void answer(bool granted) {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(granted);
    }

    bool authorized = false;
    int queries = 0;
    bool hasSettings = false;
    int settingsOpened = 0;
    std::vector<std::function<void(bool)>> pending;
};

}  // namespace vantel
