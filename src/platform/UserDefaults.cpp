#include "platform/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vantel {

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto value = object(key);
    if (value)
        if (auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

namespace {
std::int64_t integerFromText(const std::string& text) {
    std::int64_t number = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(*first))) ++first;
    if (first < last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc{} && end != first) return number;
    double real = 0;
    auto [realEnd, realError] = std::from_chars(first, last, real);
    if (realError == std::errc{} && realEnd != first && std::isfinite(real)) return static_cast<std::int64_t>(real);
    return 0;
}
}  // namespace

std::int64_t UserDefaults::integer(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    if (auto* d = std::get_if<double>(&*value)) return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : 0;
    return integerFromText(std::get<std::string>(*value));
}

bool UserDefaults::boolean(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    if (auto* d = std::get_if<double>(&*value)) return *d != 0;
    std::string text = std::get<std::string>(*value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "true" || text == "yes" || integerFromText(text) != 0;
}

}  // namespace vantel
