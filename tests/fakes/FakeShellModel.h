/*
 * FakeMeetingRecorderState exposes three observables and folds their change notices into one
 * subscription. FakeShellModel returns references to its own public members, so a test sets a
 * value there and the windows see it through the interface. Requests change no state and only
 * raise their counters. Settings is built over the fake defaults and over fake folders rooted at
 * the given home.
 */
#pragma once
// The application as the shell's windows see it, with every value settable and every request
// counted. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ui/ShellModel.h"

namespace vantel {

class FakeMeetingRecorderState final : public MeetingRecorderState {
public:
    double recordingDuration() const override { return duration.get(); }
    std::optional<MeetingApp> currentMeetingApp() const override { return app.get(); }
    std::optional<ProcessingStage> processingStage() const override { return stage.get(); }
    // The three inner subscriptions are shared by the closure given to the returned Subscription,
    // and that closure resets all three, so one handle covers every notice.
    Subscription subscribe(std::function<void()> changed) override {
        // Each adapter drops the new value and calls `changed` with no arguments, so a change to
        // duration, app or stage all look the same to the subscriber.
        auto a = std::make_shared<Subscription>(duration.subscribe([changed](const double&) { changed(); }));
        auto b = std::make_shared<Subscription>(app.subscribe([changed](const std::optional<MeetingApp>&) { changed(); }));
        auto c = std::make_shared<Subscription>(
            stage.subscribe([changed](const std::optional<ProcessingStage>&) { changed(); }));
        return Subscription([a, b, c] {
            a->reset();
            b->reset();
            c->reset();
        });
    }

    Observable<double> duration{0.0};
    Observable<std::optional<MeetingApp>> app;
    Observable<std::optional<ProcessingStage>> stage;
};

class FakeShellModel final : public ShellModel {
public:
    // appSettings receives defaults and folders. Both are declared above it, so they are built
    // first; moving appSettings above them would hand it unbuilt objects.
    explicit FakeShellModel(std::filesystem::path home = "/home/ann") : folders(home), appSettings(defaults, folders) {}

    AppState& appState() override { return state; }
    ModelManager& modelManager() override { return models; }
    Settings& settings() override { return appSettings; }
    Observable<std::string>& menuBarIcon() override { return icon; }
    Observable<bool>& microphoneGranted() override { return microphone; }
    Observable<bool>& accessibilityGranted() override { return accessibility; }
    Observable<std::string>& accessibilityUnavailable() override { return unavailable; }
    Observable<std::string>& hotkeyTrigger() override { return trigger; }
    Observable<std::string>& hotkeyRefusal() override { return refusal; }
    void startPolling() override { ++startPollingCalls; }
    void requestMicrophoneAccess() override { ++microphoneRequests; }
    void requestAccessibility() override { ++accessibilityRequests; }
    bool canOpenSoundSettings() override { return soundSettings; }
    void openSoundSettings() override { ++soundSettingsOpened; }
    Observable<bool>& canCheckForUpdates() override { return canCheck; }
    void checkForUpdates() override { ++updateChecks; }
    Observable<std::optional<UpdateOutcome>>& updateOutcome() override { return outcome; }
    MeetingDetector* meetingDetector() override { return detector; }
    // Null unless hasRecorder is set, so a test can model an application that has no meeting
    // recorder.
    MeetingRecorderState* meetingRecorder() override { return hasRecorder ? &recorder : nullptr; }
    void start() override { ++startCalls; }
    void hotkeyChanged() override { ++hotkeyChanges; }
    void bindHotkeyAgain() override { ++bindRequests; }

    FakeUserDefaults defaults;
    FakeSystemFolders folders;
    Settings appSettings;
    AppState state;
    ModelManager models;
    // Starting values of a fresh model: no permissions granted, no update check possible, empty
    // texts and no update outcome.
    Observable<std::string> icon{"circle.dotted"};
    Observable<bool> microphone{false};
    Observable<bool> accessibility{false};
    Observable<std::string> unavailable{std::string()};
    Observable<std::string> trigger{std::string()};
    Observable<std::string> refusal{std::string()};
    Observable<bool> canCheck{false};
    Observable<std::optional<UpdateOutcome>> outcome{std::nullopt};
    // Not owned, and null until a test sets it.
    MeetingDetector* detector = nullptr;
    bool hasRecorder = false;
    FakeMeetingRecorderState recorder;

    int startPollingCalls = 0;
    int microphoneRequests = 0;
    int accessibilityRequests = 0;
    // A scripted answer rather than a counter: canOpenSoundSettings() returns it.
    bool soundSettings = false;
    int soundSettingsOpened = 0;
    int updateChecks = 0;
    int startCalls = 0;
    int hotkeyChanges = 0;
    int bindRequests = 0;
};

}  // namespace vantel
