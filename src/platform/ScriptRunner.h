#pragma once
// Runs one browser-automation script and gives back the text it returned. Main thread; blocks
// while the browser (or what stands in for it) answers.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/Result.h"

namespace vantel {

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    // The script's text result. No value when the script cannot be compiled or returned nothing
    // that is text; an Error with a readable description when running it failed.
    virtual Result<std::optional<std::string>> run(std::string_view source) = 0;
    // The process whose data gave the latest run's answer, where several instances of a browser
    // may run and the runner can tell which one answered; empty otherwise.
    virtual std::optional<pid_t> answeredBy() const { return std::nullopt; }
};

}  // namespace vantel
