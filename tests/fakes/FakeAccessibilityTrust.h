#pragma once
// An accessibility trust the test sets; records the requests and the settings pages opened.

#include "platform/AccessibilityTrust.h"

namespace vantel {

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() override {
        ++queries;
        return trusted;
    }
    bool requestTrust() override {
        ++requests;
        return trusted;
    }
    void openSettings() override { ++settingsOpened; }

    bool trusted = false;
    int queries = 0;
    int requests = 0;
    int settingsOpened = 0;
};

}  // namespace vantel
