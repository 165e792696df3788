#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ScriptRunner.h"

namespace vantel {

// Answers scripts by their exact text; a text with no answer set gives no value.
class FakeScriptRunner final : public ScriptRunner {
public:
    std::vector<std::string> sources;  // every text run, in order
    std::map<std::string, pid_t> answering;  // the process that answers a text, where one is named

    Result<std::optional<std::string>> run(std::string_view source) override {
        sources.emplace_back(source);
        const auto by = answering.find(std::string(source));
        answeredBy_ = by == answering.end() ? std::nullopt : std::optional<pid_t>(by->second);
        if (auto it = errors_.find(std::string(source)); it != errors_.end()) return Error(it->second);
        if (auto it = answers_.find(std::string(source)); it != answers_.end()) return it->second;
        return std::optional<std::string>();
    }

    void answer(const std::string& source, std::optional<std::string> result) {
        errors_.erase(source);
        answers_[source] = std::move(result);
    }
    void fail(const std::string& source, std::string description) {
        answers_.erase(source);
        errors_[source] = std::move(description);
    }
    void forget(const std::string& source) {
        answers_.erase(source);
        errors_.erase(source);
    }

    std::optional<pid_t> answeredBy() const override { return answeredBy_; }

private:
    std::optional<pid_t> answeredBy_;
    std::map<std::string, std::optional<std::string>> answers_;
    std::map<std::string, std::string> errors_;
};

}  // namespace vantel
