#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantel {

// The open windows of a browser as its session file records them, the front window first;
// each window's tabs in tab-strip order, each tab by the address of its current page.
struct BrowserSession {
    struct Window {
        std::vector<std::string> tabs;
        std::size_t activeTab = 0;  // index into tabs

        bool operator==(const Window&) const = default;
    };
    std::vector<Window> windows;  // only windows with at least one tab

    bool operator==(const BrowserSession&) const = default;
};

}  // namespace vantel
