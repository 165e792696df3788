#pragma once
// The application's own updater: it reads the release feed (a small JSON document, see
// ReleaseFeed) once when started and again on request, compares the release's version with this
// build's and publishes what it found. It never downloads or runs anything: a newer release is
// shown with its notes and a link to its download page, which the user opens in the browser.
//
// The feed's address is the setting "updateFeedURL", else the build's default; an empty address
// means no feed, and no check can start. Main thread: the operations and the published fields.
// The fetch runs on the executor and its result comes back through the main loop.

#include <memory>
#include <optional>
#include <string>

#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/Observable.h"
#include "core/Settings.h"
#include "platform/HttpFetcher.h"
#include "shell/ReleaseFeed.h"

namespace vantel {

inline constexpr std::string_view updateFeedURLKey = "updateFeedURL";

struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::upToDate;
    // A check the user asked for; the one at launch tells the user only of a newer release.
    bool userInitiated = false;
    std::optional<Release> release;  // updateAvailable and upToDate
    std::string error;               // failed

    bool operator==(const UpdateCheckResult&) const = default;
};

class UpdaterController {
public:
    UpdaterController(MainLoop& loop, Executor& executor, HttpFetcher& fetcher, const Settings& settings,
                      std::string currentVersion, std::string defaultFeedURL);
    ~UpdaterController();
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    // Whether a check may start now: started, a feed is set and no check runs.
    Observable<bool> canCheckForUpdates{false};
    // The outcome of the last check that ended; empty before.
    Observable<std::optional<UpdateCheckResult>> lastResult{std::nullopt};

    // Starts the updater: its first, quiet check runs at once. A second call does nothing.
    void startUpdater();
    // The check the user asks for; nothing while it may not start.
    void checkForUpdates();

    std::string feedURL() const;
    const std::string& currentVersion() const { return currentVersion_; }

private:
    void check(bool userInitiated);
    void finish(bool userInitiated, const Result<std::string>& fetched);
    void updateCanCheck();

    MainLoop& loop_;
    Executor& executor_;
    HttpFetcher& fetcher_;
    const Settings& settings_;
    std::string currentVersion_;
    std::string defaultFeedURL_;
    bool started_ = false;
    bool checking_ = false;
    std::shared_ptr<UpdaterController*> self_;
};

}  // namespace vantel
