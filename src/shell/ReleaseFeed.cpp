#include "shell/ReleaseFeed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace vantel::ReleaseFeed {

namespace {

std::optional<std::vector<unsigned long>> versionParts(std::string_view version) {
    std::vector<unsigned long> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 9) return std::nullopt;
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        parts.push_back(std::stoul(std::string(part)));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.a.b.c with four decimal parts.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3) return false;
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
    auto left = versionParts(a);
    auto right = versionParts(b);
    if (!left || !right) return std::nullopt;
    const std::size_t count = std::max(left->size(), right->size());
    left->resize(count, 0);
    right->resize(count, 0);
    if (*left < *right) return -1;
    if (*left > *right) return 1;
    return 0;
}

bool isAllowedAddress(std::string_view url) {
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; })) return false;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http") return false;
    std::string_view rest = url.substr(schemeEnd + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return false;
    if (scheme == "https") return true;
    return isLoopbackHost(lower(host));
}

Result<Release> parse(std::string_view document) {
    const auto json = nlohmann::json::parse(document, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Error("Release feed is not a JSON object");
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Release release;
    if (auto version = text("version")) release.version = *version;
    else return Error("Release feed has no version");
    if (!versionParts(release.version)) return Error("Release feed version is not a version number: " + release.version);
    release.notes = text("notes").value_or("");
    if (auto page = text("downloadPage")) release.downloadPage = *page;
    else return Error("Release feed has no download page");
    if (!isAllowedAddress(release.downloadPage)) return Error("Release feed download page is not a web address");
    return release;
}

}  // namespace vantel::ReleaseFeed
