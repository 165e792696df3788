#pragma once
// Fetches one small document over HTTP(S). Blocking: call it on a worker. Safe from several
// threads at once.

#include <cstddef>
#include <string>

#include "core/Result.h"

namespace vantel {

class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    // The body of a successful GET of `url`, or a readable error: unreachable, a status other than
    // 2xx, or a body longer than `maxBytes` (the transfer stops there). Redirects are followed to
    // https addresses only.
    virtual Result<std::string> get(const std::string& url, std::size_t maxBytes) = 0;
};

}  // namespace vantel
