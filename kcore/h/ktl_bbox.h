#pragma once

#include <cstdint>

namespace KTL {

// A two-dimensional integer box in the default coordinate space; both bounds belong to the box.
struct BBOX {
    std::int32_t low_x = 0;
    std::int32_t low_y = 0;
    std::int32_t high_x = 0;
    std::int32_t high_y = 0;

    constexpr bool contains(std::int32_t x, std::int32_t y) const
    {
        return low_x <= x && x <= high_x && low_y <= y && y <= high_y;
    }
    friend constexpr bool operator==(const BBOX&, const BBOX&) = default;
};

}  // namespace KTL
