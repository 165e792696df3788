#pragma once
// The state of meeting detection and recording. Two cases carry the application they concern;
// equality compares the case and, for those two, the application.

#include <optional>
#include <string>

#include "core/MeetingApp.h"

namespace vantel {

class MeetingStatus {
public:
    enum class Case { awaitingConfirmation, suppressed, idle, probing, detected, recording, processing };

    static MeetingStatus awaitingConfirmation(MeetingApp app) { return {Case::awaitingConfirmation, app}; }
    static MeetingStatus suppressed(MeetingApp app) { return {Case::suppressed, app}; }
    static MeetingStatus idle() { return {Case::idle, std::nullopt}; }
    static MeetingStatus probing() { return {Case::probing, std::nullopt}; }
    static MeetingStatus detected() { return {Case::detected, std::nullopt}; }
    static MeetingStatus recording() { return {Case::recording, std::nullopt}; }
    static MeetingStatus processing() { return {Case::processing, std::nullopt}; }

    MeetingStatus() = default;  // idle

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    // The application of awaitingConfirmation and suppressed; empty for the other cases.
    std::optional<MeetingApp> app() const { return app_; }

    bool operator==(const MeetingStatus&) const = default;

    std::string description() const;  // "awaitingConfirmation(zoom)", "idle", ... for logs and tests

private:
    MeetingStatus(Case c, std::optional<MeetingApp> app) : case_(c), app_(app) {}
    Case case_ = Case::idle;
    std::optional<MeetingApp> app_;
};

inline std::string MeetingStatus::description() const {
    std::string text;
    switch (case_) {
        case Case::awaitingConfirmation: text = "awaitingConfirmation"; break;
        case Case::suppressed: text = "suppressed"; break;
        case Case::idle: text = "idle"; break;
        case Case::probing: text = "probing"; break;
        case Case::detected: text = "detected"; break;
        case Case::recording: text = "recording"; break;
        case Case::processing: text = "processing"; break;
    }
    if (app_) text += "(" + std::string(rawValue(*app_)) + ")";
    return text;
}

}  // namespace vantel
