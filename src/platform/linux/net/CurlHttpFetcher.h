#pragma once
// HttpFetcher on libcurl (CurlTransfer: an https address is never left for plain http), a 10 s
// connection and a 30 s whole-transfer limit. Blocking; any thread.

#include <string>

#include "platform/HttpFetcher.h"

namespace vantel {

class CurlHttpFetcher final : public HttpFetcher {
public:
    explicit CurlHttpFetcher(std::string userAgent = "Vantel");

    Result<std::string> get(const std::string& url, std::size_t maxBytes) override;

private:
    std::string userAgent_;
};

}  // namespace vantel
