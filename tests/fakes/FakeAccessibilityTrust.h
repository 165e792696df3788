#pragma once
// An accessibility trust the test sets; records the requests and the settings pages opened.

#include <optional>
#include <string>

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
    std::optional<std::string> unavailableReason() override {
        ++reasonQueries;
        return unavailable;
    }

    bool trusted = false;
    std::optional<std::string> unavailable;
    int reasonQueries = 0;
    int queries = 0;
    int requests = 0;
    int settingsOpened = 0;
};

}  // namespace vantel
