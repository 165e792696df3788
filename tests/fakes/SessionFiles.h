#pragma once
// Writers of browser session files for tests, benchmarks and the fuzz corpus: Chromium-family
// SNSS command logs and Firefox's mozLz4-wrapped session JSON.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <lz4.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantel {

class SnssWriter {
public:
    explicit SnssWriter(std::int32_t version = 3) {
        bytes_ = "SNSS";
        appendI32(bytes_, version);
    }

    SnssWriter& setTabWindow(std::int32_t window, std::int32_t tab) { return command(0, ints({window, tab})); }
    SnssWriter& setTabIndexInWindow(std::int32_t tab, std::int32_t index) { return command(2, ints({tab, index})); }
    SnssWriter& prunedFromBack(std::int32_t tab, std::int32_t count) { return command(5, ints({tab, count})); }
    SnssWriter& updateTabNavigation(std::int32_t tab, std::int32_t index, const std::string& url,
                                    const std::u16string& title = u"Page", const std::string& pageState = "") {
        std::string body = ints({tab, index});
        appendString(body, url);
        appendI32(body, static_cast<std::int32_t>(title.size()));
        for (char16_t c : title) {
            body.push_back(static_cast<char>(c & 0xff));
            body.push_back(static_cast<char>(c >> 8));
        }
        pad(body);
        appendString(body, pageState);
        appendI32(body, 0);      // transition type
        std::string payload;
        appendI32(payload, static_cast<std::int32_t>(body.size()));
        return command(6, payload + body);
    }
    SnssWriter& setSelectedNavigationIndex(std::int32_t tab, std::int32_t index) { return command(7, ints({tab, index})); }
    SnssWriter& setSelectedTabInIndex(std::int32_t window, std::int32_t index) { return command(8, ints({window, index})); }
    SnssWriter& tabClosed(std::int32_t tab) { return command(16, ints({tab, 0, 0, 0})); }
    SnssWriter& windowClosed(std::int32_t window) { return command(17, ints({window, 0, 0, 0})); }
    SnssWriter& setActiveWindow(std::int32_t window) { return command(20, ints({window})); }
    SnssWriter& command(std::uint8_t id, const std::string& payload) {
        const auto size = static_cast<std::uint16_t>(payload.size() + 1);
        bytes_.push_back(static_cast<char>(size & 0xff));
        bytes_.push_back(static_cast<char>(size >> 8));
        bytes_.push_back(static_cast<char>(id));
        bytes_ += payload;
        return *this;
    }

    // One tab with a single page at `indexInWindow` of `window`.
    SnssWriter& tab(std::int32_t window, std::int32_t tab, std::int32_t indexInWindow, const std::string& url) {
        setTabWindow(window, tab);
        setTabIndexInWindow(tab, indexInWindow);
        updateTabNavigation(tab, 0, url);
        return setSelectedNavigationIndex(tab, 0);
    }

    const std::string& bytes() const { return bytes_; }

    static std::string ints(std::initializer_list<std::int32_t> values) {
        std::string out;
        for (auto value : values) appendI32(out, value);
        return out;
    }

private:
    static void appendI32(std::string& out, std::int32_t value) {
        const auto raw = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((raw >> shift) & 0xff));
    }
    static void pad(std::string& out) {
        while (out.size() % 4) out.push_back('\0');
    }
    static void appendString(std::string& out, const std::string& text) {
        appendI32(out, static_cast<std::int32_t>(text.size()));
        out += text;
        pad(out);
    }
    std::string bytes_;
};

// A Firefox window: each tab is its history and the 1-based index of its current entry.
struct FirefoxTab {
    std::vector<std::string> history;
    int index = 0;  // 0: the last entry
};

inline nlohmann::json firefoxWindow(const std::vector<FirefoxTab>& tabs, int selected,
                                    const std::vector<std::string>& closedTabs = {}) {
    nlohmann::json window{{"tabs", nlohmann::json::array()}, {"selected", selected}, {"_closedTabs", nlohmann::json::array()}};
    for (const auto& tab : tabs) {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& url : tab.history) entries.push_back({{"url", url}, {"title", "Page"}});
        window["tabs"].push_back({{"entries", entries}, {"index", tab.index ? tab.index : static_cast<int>(tab.history.size())}});
    }
    for (const auto& url : closedTabs)
        window["_closedTabs"].push_back({{"state", {{"entries", {{{"url", url}}}}, {"index", 1}}}});
    return window;
}

inline nlohmann::json firefoxSession(const std::vector<nlohmann::json>& windows, int selectedWindow) {
    return {{"version", {"sessionrestore", 1}}, {"windows", windows}, {"selectedWindow", selectedWindow},
            {"_closedWindows", nlohmann::json::array()}};
}

inline std::string mozLz4(const std::string& text) {
    std::string out("mozLz40\0", 8);
    const auto size = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
    std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))), '\0');
    const int written = LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()),
                                             static_cast<int>(block.size()));
    block.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return out + block;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vantel
