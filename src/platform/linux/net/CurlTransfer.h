#pragma once
// One libcurl transfer as the application sets up every one: a start on https stays on https, by
// redirects and by any later request of the exchange; plain http only where the endpoint itself
// is http (a hub on loopback), and its redirects to http only where the caller allows them. No
// signals, the limits the caller names, and a cancel flag checked as the bytes move. Both the hub
// client and the release-feed fetcher use it.

#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace vantel {

class CurlTransfer {
public:
    struct Settings {
        std::string userAgent = "Vantel/1";
        long maxRedirects = 10;
        long connectSeconds = 30;
        long totalSeconds = 0;         // 0: no limit
        long stallSeconds = 0;         // less than a byte a second for this long ends it; 0: never
        curl_off_t maxBytes = 0;       // refused when the answer says it is larger; 0: no limit
        // Where the exchange began (the endpoint); its scheme decides the ones allowed.
        std::string origin;
        // An http origin may redirect to http too (a hub on loopback sends its files so).
        bool plainHttpRedirects = false;
        // For tests: the certificates a loopback server's answers are checked against.
        std::optional<std::filesystem::path> trustedCertificates;
    };

    // libcurl's process-wide set-up, once.
    static void initialize();

    CurlTransfer(const Settings& settings, const std::atomic<bool>* cancel = nullptr);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Sets the shared options and `url` on `curl` (fresh or reset); the caller adds its callbacks.
    void configure(CURL* curl, const std::string& url);
    bool cancelled() const { return cancelled_; }
    // What went wrong in a transfer that got no answer to keep: the failed redirect when the last
    // answer was one, with libcurl's own detail.
    std::string failure(CURL* curl, CURLcode code) const;

private:
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const Settings& settings_;
    std::string certificates_;
    const std::atomic<bool>* cancel_;
    bool cancelled_ = false;
    char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace vantel
