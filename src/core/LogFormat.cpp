#include "core/LogFormat.h"

#include <charconv>
#include <cmath>

namespace vantel {

namespace {
template <typename F>
std::string shortest(F value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc{} ? end : buffer);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}
}  // namespace

std::string formatLogNumber(double value) { return shortest(value); }
std::string formatLogNumber(float value) { return shortest(value); }

}  // namespace vantel
