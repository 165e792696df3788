#include "core/IniText.h"

namespace vantel::IniText {

void read(std::string_view text, const std::function<void(std::string_view name)>& section,
          const std::function<void(std::string_view key, std::string_view value)>& entry) {
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            inSection = true;
            section(line.substr(1, line.size() - 2));
        } else if (const auto eq = line.find('='); eq != std::string_view::npos && inSection) {
            entry(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

}  // namespace vantel::IniText
