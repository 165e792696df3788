/*
 * Fetches one URL into memory with libcurl, collecting the body through a write callback that
 * stops the transfer once it would pass the caller's byte limit, and returns the body only for a
 * 2xx answer.
 */
#include "platform/linux/net/CurlHttpFetcher.h"

#include <curl/curl.h>

#include <memory>

#include "platform/linux/net/CurlTransfer.h"

namespace vantel {

namespace {

struct Body {
    std::string data;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t append(char* bytes, std::size_t size, std::size_t count, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    const std::size_t length = size * count;
    // With maxBytes 0 any non-empty body is refused here, although the libcurl size limit treats 0
    // as none.
    if (body->data.size() + length > body->limit) {
        body->tooLarge = true;
        return 0;  // stops the transfer
    }
    body->data.append(bytes, length);
    return length;
}

}  // namespace

CurlHttpFetcher::CurlHttpFetcher(std::string userAgent) : userAgent_(std::move(userAgent)) { CurlTransfer::initialize(); }

Result<std::string> CurlHttpFetcher::get(const std::string& url, std::size_t maxBytes) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Error("Could not start a transfer");
    Body body;
    body.limit = maxBytes;
    CurlTransfer::Settings settings;
    settings.userAgent = userAgent_;
    settings.maxRedirects = 5;
    settings.connectSeconds = 10;
    settings.totalSeconds = 30;
    settings.maxBytes = static_cast<curl_off_t>(maxBytes);
    // The URL is its own origin, so an https request may only reach https; settings must outlive
    // transfer, which keeps a reference to it.
    settings.origin = url;
    CurlTransfer transfer(settings);
    transfer.configure(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl.get());
    // A body cut short by append and a declared size above the limit are both reported as too
    // large.
    if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return Error("Response from " + url + " is larger than " + std::to_string(maxBytes) + " bytes");
    if (code != CURLE_OK) return Error(transfer.failure(curl.get(), code));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return Error("Server answered " + std::to_string(status) + " for " + url);
    return std::move(body.data);
}

}  // namespace vantel
