#pragma once
// The release feed the updater reads: one small JSON object naming the newest release,
//   {"version": "0.2.0", "notes": "What changed", "downloadPage": "https://..."}
// and the rules for the addresses involved. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace vantel {

struct Release {
    std::string version;
    std::string notes;
    std::string downloadPage;

    bool operator==(const Release&) const = default;
};

namespace ReleaseFeed {

inline constexpr std::size_t maxBytes = 64 * 1024;

// The release the document names, or why it cannot be used: not JSON, not an object, a field
// missing or of the wrong type, a version that is not dotted numbers, or a download page that is
// not a web address this application may open.
Result<Release> parse(std::string_view document);

// Dotted decimal versions ("1.2", "0.10.3"), missing parts counting as 0: negative, 0 or positive
// as `a` is older than, the same as or newer than `b`. Empty when either is not such a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// Whether the feed may be fetched from `url`: https to any host, or plain http to a loopback
// address (127.0.0.0/8, ::1, localhost). The same rule admits a release's download page.
bool isAllowedAddress(std::string_view url);

}  // namespace ReleaseFeed
}  // namespace vantel
