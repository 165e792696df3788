#pragma once
// Answers GETs with scripted bodies or errors by address, applying the size cap like the real
// one. Records the requests. Thread-safe.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpFetcher.h"

namespace vantel {

class FakeHttpFetcher final : public HttpFetcher {
public:
    Result<std::string> get(const std::string& url, std::size_t maxBytes) override {
        std::lock_guard guard(mutex_);
        requests_.push_back(url);
        auto failed = failures_.find(url);
        if (failed != failures_.end()) return failed->second;
        auto body = bodies_.find(url);
        if (body == bodies_.end()) return Error("Could not connect to " + url);
        if (body->second.size() > maxBytes) return Error("Response from " + url + " is larger than the limit");
        return body->second;
    }

    void serve(const std::string& url, std::string body) {
        std::lock_guard guard(mutex_);
        bodies_[url] = std::move(body);
    }
    void fail(const std::string& url, std::string description) {
        std::lock_guard guard(mutex_);
        failures_[url] = Error(std::move(description));
    }
    std::vector<std::string> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, Error> failures_;
    std::vector<std::string> requests_;
};

}  // namespace vantel
