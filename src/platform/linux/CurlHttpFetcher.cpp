#include "platform/linux/CurlHttpFetcher.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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
    if (body->data.size() + length > body->limit) {
        body->tooLarge = true;
        return 0;  // stops the transfer
    }
    body->data.append(bytes, length);
    return length;
}

}  // namespace

CurlHttpFetcher::CurlHttpFetcher(std::string userAgent) : userAgent_(std::move(userAgent)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> CurlHttpFetcher::get(const std::string& url, std::size_t maxBytes) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Error("Could not start a transfer");
    Body body;
    body.limit = maxBytes;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(curl.get());
    if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return Error("Response from " + url + " is larger than " + std::to_string(maxBytes) + " bytes");
    if (code != CURLE_OK) return Error(std::string(message[0] ? message : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return Error("Server answered " + std::to_string(status) + " for " + url);
    return std::move(body.data);
}

}  // namespace vantel
