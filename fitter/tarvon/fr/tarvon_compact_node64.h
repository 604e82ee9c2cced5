#pragma once

#include <cstdint>

#include "kcore/h/ktl_internal_error.h"

namespace TARVON {

// Position and type of a device-model routing node packed into one non-negative 64-bit id:
// bits 0-9 TDL index, 10-25 i (index within the location), 26-34 z, 35-46 y, 47-58 x, 59-63 zero.
class COMPACT_NODE64 {
public:
    static constexpr std::uint64_t TDL_LIMIT = 1024;
    static constexpr std::uint64_t I_LIMIT = 65536;
    static constexpr std::uint64_t Z_LIMIT = 512;
    static constexpr std::uint64_t Y_LIMIT = 4096;
    static constexpr std::uint64_t X_LIMIT = 4096;

    constexpr explicit COMPACT_NODE64(std::uint64_t value) noexcept : m_value(value) {}

    // Checks the fields in the order x, y, z, i, tdl; the first out of range is an internal error.
    static COMPACT_NODE64 encode(std::uint64_t tdl, std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t i)
    {
        KTL_ASSERT(x < X_LIMIT, "TARVON");
        KTL_ASSERT(y < Y_LIMIT, "TARVON");
        KTL_ASSERT(z < Z_LIMIT, "TARVON");
        KTL_ASSERT(i < I_LIMIT, "TARVON");
        KTL_ASSERT(tdl < TDL_LIMIT, "TARVON");
        return COMPACT_NODE64(((((x * Y_LIMIT + y) * Z_LIMIT + z) * I_LIMIT + i) * TDL_LIMIT) + tdl);
    }

    constexpr std::uint64_t value() const noexcept { return m_value; }
    constexpr std::uint64_t tdl() const noexcept { return m_value & 0x3FF; }
    constexpr std::uint64_t i() const noexcept { return (m_value >> I_SHIFT) & 0xFFFF; }
    constexpr std::uint64_t z() const noexcept { return (m_value >> 26) & 0x1FF; }
    constexpr std::uint64_t y() const noexcept { return (m_value >> 35) & 0xFFF; }
    constexpr std::uint64_t x() const noexcept { return (m_value >> 47) & 0xFFF; }

    // i as callers see a location index: the 16 bits read as a signed number (0xFFFF is -1).
    constexpr std::int16_t location_index() const noexcept { return static_cast<std::int16_t>(i()); }

    // The same node with another i; i outside 0 .. 65535 is an internal error.
    COMPACT_NODE64 with_i(std::int64_t new_i) const
    {
        const auto i = static_cast<std::uint64_t>(new_i);
        KTL_ASSERT(i < I_LIMIT, "TARVON");
        return COMPACT_NODE64((m_value & ~(std::uint64_t{0xFFFF} << I_SHIFT)) | (i << I_SHIFT));
    }

    friend constexpr bool operator==(COMPACT_NODE64, COMPACT_NODE64) noexcept = default;

private:
    static constexpr unsigned I_SHIFT = 10;

    std::uint64_t m_value;
};

}  // namespace TARVON
