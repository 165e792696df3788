#pragma once
// The meeting detector's own state. The first four cases carry the application concerned;
// equality compares the case and, for those, the application.

#include <optional>
#include <string>

#include "core/MeetingApp.h"

namespace vantel {

class MeetingDetectionStatus {
public:
    enum class Case { probing, detected, awaitingConfirmation, suppressed, idle, recording, processing };

    static MeetingDetectionStatus probing(MeetingApp app) { return {Case::probing, app}; }
    static MeetingDetectionStatus detected(MeetingApp app) { return {Case::detected, app}; }
    static MeetingDetectionStatus awaitingConfirmation(MeetingApp app) { return {Case::awaitingConfirmation, app}; }
    static MeetingDetectionStatus suppressed(MeetingApp app) { return {Case::suppressed, app}; }
    static MeetingDetectionStatus idle() { return {Case::idle, std::nullopt}; }
    static MeetingDetectionStatus recording() { return {Case::recording, std::nullopt}; }
    static MeetingDetectionStatus processing() { return {Case::processing, std::nullopt}; }

    MeetingDetectionStatus() = default;  // idle

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    // The application of the first four cases; empty for the others.
    std::optional<MeetingApp> app() const { return app_; }

    bool operator==(const MeetingDetectionStatus&) const = default;

    // "idle", "recording", "processing", or the case name with the display name: "probing(Zoom)".
    std::string description() const {
        std::string name;
        switch (case_) {
            case Case::probing: name = "probing"; break;
            case Case::detected: name = "detected"; break;
            case Case::awaitingConfirmation: name = "awaitingConfirmation"; break;
            case Case::suppressed: name = "suppressed"; break;
            case Case::idle: return "idle";
            case Case::recording: return "recording";
            case Case::processing: return "processing";
        }
        return name + "(" + std::string(displayName(app_.value_or(MeetingApp::unknown))) + ")";
    }

private:
    MeetingDetectionStatus(Case c, std::optional<MeetingApp> app) : case_(c), app_(app) {}
    Case case_ = Case::idle;
    std::optional<MeetingApp> app_;
};

}  // namespace vantel
