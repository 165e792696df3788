#include "shell/UpdaterController.h"

#include "core/AppLog.h"
#include "core/RunOnWorker.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::app};
}  // namespace

UpdaterController::UpdaterController(MainLoop& loop, Executor& executor, HttpFetcher& fetcher, const Settings& settings,
                                     std::string currentVersion, std::string defaultFeedURL)
    : loop_(loop), executor_(executor), fetcher_(fetcher), settings_(settings),
      currentVersion_(std::move(currentVersion)), defaultFeedURL_(std::move(defaultFeedURL)),
      self_(std::make_shared<UpdaterController*>(this)) {}

UpdaterController::~UpdaterController() = default;

std::string UpdaterController::feedURL() const {
    return settings_.defaults().string(updateFeedURLKey).value_or(defaultFeedURL_);
}

void UpdaterController::startUpdater() {
    if (started_) return;
    started_ = true;
    if (feedURL().empty()) {
        updateCanCheck();
        return;
    }
    check(false);
}

void UpdaterController::checkForUpdates() {
    if (!started_ || checking_ || feedURL().empty()) return;
    check(true);
}

void UpdaterController::check(bool userInitiated) {
    const std::string url = feedURL();
    if (!ReleaseFeed::isAllowedAddress(url)) {
        finish(userInitiated, Error("Update feed address must be https (plain http only to this computer): " + url));
        return;
    }
    checking_ = true;
    updateCanCheck();
    HttpFetcher& fetcher = fetcher_;
    runOnWorker(
        executor_, loop_, std::weak_ptr<UpdaterController*>(self_),
        [&fetcher, url] { return fetcher.get(url, ReleaseFeed::maxBytes); },
        [this, userInitiated](Result<std::string> fetched) { finish(userInitiated, fetched); });
}

void UpdaterController::finish(bool userInitiated, const Result<std::string>& fetched) {
    checking_ = false;
    UpdateCheckResult result;
    result.userInitiated = userInitiated;
    auto release = fetched ? ReleaseFeed::parse(fetched.value()) : Result<Release>(fetched.error());
    if (!release) {
        result.kind = UpdateCheckResult::Kind::failed;
        result.error = release.error().description;
        log.warn("Update check failed: " + AppLog::outsideText(result.error));
    } else {
        const auto order = ReleaseFeed::compareVersions(release.value().version, currentVersion_);
        result.release = release.value();
        if (order && *order > 0) {
            result.kind = UpdateCheckResult::Kind::updateAvailable;
            log.info("Update available: " + AppLog::outsideText(release.value().version));
        } else {
            result.kind = UpdateCheckResult::Kind::upToDate;
            log.info("No update available, newest release: " + AppLog::outsideText(release.value().version));
        }
    }
    lastResult = std::move(result);
    updateCanCheck();
}

void UpdaterController::updateCanCheck() { canCheckForUpdates = started_ && !checking_ && !feedURL().empty(); }

}  // namespace vantel
