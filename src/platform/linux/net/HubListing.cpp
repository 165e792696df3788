/*
 * Collects the file entries of a model repository listing one JSON page at a time and picks the
 * files a download fetches. addPage parses each page within fixed JSON bounds, skips directories,
 * refuses other non-file and malformed entries, and appends files with their size and optional
 * SHA-256 to files_, which grows across pages. select then filters that list by shell patterns and
 * refuses the whole selection when a chosen name is unsafe, clashes with the download's own
 * suffixes, is missing, or sits below another listed file.
 */
#include "platform/linux/net/HubListing.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "core/BoundedJson.h"
#include "core/Utf8Text.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

constexpr JsonBounds listingBounds{32, 2'000'000};

// The SHA-256 a listing entry gives its content ("lfs": {"oid" or "sha256"}), lower-cased; empty
// when it gives none; nothing when what it gives is not 64 hex digits.
std::optional<std::string> listedChecksum(const nlohmann::json& item) {
    if (!item.contains("lfs") || !item["lfs"].is_object()) return std::string();
    const auto& lfs = item["lfs"];
    // "sha256" wins when both keys are present; a value such as "sha256:" followed by 64 hex
    // digits comes out as those digits in lower case.
    const char* key = lfs.contains("sha256") ? "sha256" : "oid";
    if (!lfs.contains(key)) return std::string();
    if (!lfs[key].is_string()) return std::nullopt;
    std::string hex = lfs[key].get<std::string>();
    if (hex.starts_with("sha256:")) hex.erase(0, 7);
    if (hex.size() != 64) return std::nullopt;
    for (auto& c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

bool matches(const std::vector<std::string>& patterns, const std::string& path) {
    // No patterns select every file. Flags 0 let '*' match across '/', so "*.json" also matches
    // "a/b.json".
    if (patterns.empty()) return true;
    for (const auto& pattern : patterns)
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return true;
    return false;
}

}  // namespace

HubListing::HubListing(std::string repository, std::string revision)
    : repository_(std::move(repository)), revision_(std::move(revision)) {}

std::string HubListing::what() const { return repository_ + " at " + revision_; }

Error HubListing::pageTooLarge() const {
    return Error("Refusing the file listing of " + what() + ": it is larger than " +
                 std::to_string(maxPageBytes / (1024 * 1024)) + " MiB");
}

Status HubListing::addPage(std::string_view body, const std::atomic<bool>* cancel) {
    const std::string what = this->what();
    auto parsed = parseBoundedJson(body, listingBounds, {}, cancel);
    // A parse that failed during a cancel reports the cancel, not the parse error it caused.
    if (!parsed.ok() && cancel && cancel->load()) return Error("Download cancelled");
    if (!parsed.ok() && parsed.error().description.starts_with("is not valid JSON"))
        return Error("Malformed file listing of " + what + ": not a JSON list");
    if (!parsed.ok()) return Error("Refusing the file listing of " + what + ": it " + parsed.error().description);
    const auto& json = parsed.value();
    if (!json.is_array()) return Error("Malformed file listing of " + what + ": not a JSON list");
    for (const auto& item : json) {
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("type") ||
            !item["type"].is_string())
            return Error("Malformed file listing of " + what + ": an entry without path or type");
        const auto type = item["type"].get<std::string>();
        const auto path = item["path"].get<std::string>();
        if (type == "directory") continue;
        if (type != "file")
            return Error("Refusing the listed entry \"" + path + "\" of " + repository_ + ": it is a " + type +
                         ", not a file");
        if (!item.contains("size") || !item["size"].is_number_unsigned())
            return Error("Malformed file listing of " + what + ": \"" + path + "\" has no size");
        // The cap counts files from every page so far, so a listing spread over many pages is
        // refused too.
        if (files_.size() == maxFiles)
            return Error("Refusing the file listing of " + what + ": it names more than " + std::to_string(maxFiles) +
                         " files");
        auto checksum = listedChecksum(item);
        // An entry without lfs keeps an empty checksum; only a present but malformed one is
        // refused.
        if (!checksum)
            return Error("Malformed file listing of " + what + ": \"" + path + "\" has a malformed checksum");
        files_.push_back({path, item["size"].get<std::uint64_t>(), std::move(*checksum)});
    }
    return {};
}

Result<std::vector<HubListing::File>> HubListing::select(const std::vector<std::string>& patterns) const {
    std::vector<File> selected;
    for (const auto& entry : files_) {
        if (!matches(patterns, entry.path)) continue;
        // Checked only for selected entries, so an unsafe name that no pattern picks does not fail
        // the download.
        if (!isSafeRelativePath(entry.path))
            return Error("Refusing the listed file name \"" + entry.path + "\" of " + repository_ +
                         ": it would leave the repository folder");
        // The download keeps its partial files as <name>.part and its checks as <name>.verified:
        // a listed one would be taken for one.
        if (entry.path.ends_with(partSuffix) || entry.path.ends_with(verifiedSuffix))
            return Error("Refusing the listed file name \"" + entry.path + "\" of " + repository_ +
                         ": the download keeps its partial files and checks under such names");
        selected.push_back(entry);
    }
    // Each name asked for must be listed: a model lacking one of its files is no download.
    for (const auto& pattern : patterns) {
        // Matched against all of files_, not just selected; a pattern whose match was refused
        // above never gets here, since that refusal already returned.
        const bool listed = std::any_of(files_.begin(), files_.end(),
                                        [&](const auto& entry) { return matches({pattern}, entry.path); });
        if (!listed)
            return Error("\"" + pattern + "\" is not among the files of " + what() + " on the model hub");
    }
    // With no patterns, reached only when the listing holds no files at all.
    if (selected.empty()) return Error("No file of " + what() + " matches the requested names");
    // A listed file cannot also be a folder of another one.
    std::set<fs::path> listedFiles;
    for (const auto& entry : files_) listedFiles.insert(fs::path(entry.path));
    for (const auto& entry : selected) {
        // Walks up the parents: for "x/y/z" it checks "x/y" then "x"; if "x" is also a listed
        // file, both could not exist on disk.
        for (fs::path above = fs::path(entry.path).parent_path(); !above.empty(); above = above.parent_path())
            if (listedFiles.count(above))
                return Error("Refusing the listed file name \"" + entry.path + "\" of " + repository_ + ": " +
                             entry.path + " is below a file");
    }
    return selected;
}

bool HubListing::isSafeRelativePath(const std::string& path) {
    // Refuses an empty or absolute path, then below any code point under 0x20, from 0x7f to 0x9f,
    // or a backslash.
    if (path.empty() || path.front() == '/') return false;
    for (std::size_t at = 0, length = 0; at < path.size(); at += length) {
        const char32_t c = Utf8Text::decodeAt(path, at, length);
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '\\') return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        // The bound start <= size visits the piece after a trailing slash, so "a/" and "a//b" give
        // an empty piece and are refused, like "a/../b".
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool HubListing::isValidRepositoryId(const std::string& repository) {
    const auto slash = repository.find('/');
    // Exactly one slash: "org/model-1.5" passes, "org" and "org/a/b" do not; each side holds only
    // letters, digits, '-', '_' and '.', and is not "." or "..".
    if (slash == std::string::npos || repository.find('/', slash + 1) != std::string::npos) return false;
    for (const auto& part : {repository.substr(0, slash), repository.substr(slash + 1)}) {
        if (part.empty() || part == "." || part == "..") return false;
        for (const unsigned char c : part)
            if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

}  // namespace vantel
