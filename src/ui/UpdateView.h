#pragma once
// The window that tells the outcome of an update check. A newer release is shown after any check;
// "up to date" and a failure only after a check the user asked for, never after the quiet one at
// launch.

#include <optional>
#include <string>
#include <string_view>

namespace vantel {

// What the window is told of a check that ended.
struct UpdateOutcome {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::upToDate;
    bool userInitiated = false;
    std::string version;       // updateAvailable
    std::string notes;         // updateAvailable
    std::string downloadPage;  // updateAvailable
    std::string error;         // failed

    bool operator==(const UpdateOutcome&) const = default;
};

struct UpdateView {
    static constexpr std::string_view windowTitle = "Software Update";
    static constexpr int defaultWidth = 420;
    static constexpr int defaultHeight = 240;

    std::string heading;
    std::string message;
    std::string notes;         // empty: no notes section
    std::string downloadPage;  // empty: no link

    bool operator==(const UpdateView&) const = default;

    // What the window shows after that check, or nothing when it stays closed.
    static std::optional<UpdateView> forOutcome(const UpdateOutcome& outcome);
};

}  // namespace vantel
