#pragma once

#include <string>

namespace vantel {

// The answer of one audio activity probe.
class ProbeResult {
public:
    enum class Case { detected, silent, failed };

    static ProbeResult detected() { return ProbeResult(Case::detected, {}); }
    static ProbeResult silent() { return ProbeResult(Case::silent, {}); }
    static ProbeResult failed(std::string message) { return ProbeResult(Case::failed, std::move(message)); }

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    const std::string& message() const { return message_; }  // failed only

    bool operator==(const ProbeResult&) const = default;

private:
    ProbeResult(Case c, std::string message) : case_(c), message_(std::move(message)) {}
    Case case_;
    std::string message_;
};

}  // namespace vantel
