/*
 * Applies the application's common libcurl options to a handle: protocols chosen from the origin's
 * scheme, timeouts, size limit, certificates, user agent, and a progress callback that aborts when
 * the cancel flag is set. configure comes before the transfer runs, and failure reads the error
 * buffer it registered, so the CurlTransfer must outlive the transfer on that handle.
 */
#include "platform/linux/net/CurlTransfer.h"

#include <cctype>
#include <mutex>
#include <string_view>

namespace vantel {

namespace {

bool startsWithPlainHttp(std::string_view url) {
    constexpr std::string_view http = "http://";
    if (url.size() < http.size()) return false;
    for (std::size_t i = 0; i < http.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != http[i]) return false;
    return true;
}

}  // namespace

void CurlTransfer::initialize() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once keeps concurrent first callers from
    // running it twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only a reference to settings is kept, so they must outlive this object; the certificate path is
// copied into a string.
CurlTransfer::CurlTransfer(const Settings& settings, const std::atomic<bool>* cancel)
    : settings_(settings),
      certificates_(settings.trustedCertificates ? settings.trustedCertificates->string() : std::string()),
      cancel_(cancel) {}

void CurlTransfer::configure(CURL* curl, const std::string& url) {
    // The first request is checked as well as the redirects: a next-page link of an https
    // listing that points to http is refused like a redirect would be.
    const bool plain = startsWithPlainHttp(settings_.origin);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Also limits the first request: with an https origin an http url is refused before any
    // connection.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plain && settings_.plainHttpRedirects ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, settings_.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connectSeconds);
    if (settings_.totalSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.totalSeconds);
    if (settings_.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.stallSeconds);
    }
    if (settings_.maxBytes > 0) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, settings_.maxBytes);
    if (!certificates_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, certificates_.c_str());
    // Without signals, libcurl can run its timeouts on any thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    // Progress must be on for the xferinfo callback, and with it the cancel check, to run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText_);
    // Cleared so failure can tell whether libcurl wrote a message during this transfer.
    errorText_[0] = '\0';
}

int CurlTransfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (transfer->cancel_ && transfer->cancel_->load()) {
        transfer->cancelled_ = true;
        // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }
    return 0;
}

std::string CurlTransfer::failure(CURL* curl, CURLcode code) const {
    std::string detail = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return "it was redirected more than " + std::to_string(settings_.maxRedirects) + " times";
    // A 3xx status at failure means a redirect was being followed; its target is named when
    // libcurl knows it, else the last URL reached.
    if (status >= 300 && status < 400) {
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location) curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &location);
        return "the redirect (HTTP " + std::to_string(status) + ")" +
               (location ? std::string(" to ") + location : std::string()) + " failed: " + detail;
    }
    return detail;
}

}  // namespace vantel
