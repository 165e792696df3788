#pragma once
// The user's stored preferences: a flat map of keys to plain values. Implementations are safe to
// call from any thread (the log reads the root folder from audio and worker threads).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantel {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string>;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    // The stored value when it is a string.
    std::optional<std::string> string(std::string_view key) const;
    // The stored value converted to an integer; absent or not convertible gives 0.
    std::int64_t integer(std::string_view key) const;
    // true, "true", "yes" or a non-zero number; anything else is false.
    bool boolean(std::string_view key) const;
};

}  // namespace vantel
