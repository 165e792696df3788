#pragma once
// Random (version 4) UUIDs for meeting records and transcript passages.

#include <array>
#include <cstdint>
#include <string>

namespace vantel {

class Uuid {
public:
    Uuid() = default;  // the nil UUID
    static Uuid random();

    std::string toString() const;  // upper-case, 8-4-4-4-12
    bool isNil() const;
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vantel
