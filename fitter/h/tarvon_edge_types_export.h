#pragma once

// Edge mask of the ALM virtual graph, shared with the host: one bit per node-type edge of an ALM,
// stored and exchanged as its raw 32 bytes (bit i in byte i / 8 at position i % 8).

#include <array>
#include <cstdint>
#include <tuple>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

template <std::size_t N>
struct EDGE_BITS {
    static_assert(N % 8 == 0, "whole bytes");
    // A new mask enables every edge; rules only ever clear bits.
    std::array<std::uint8_t, N / 8> bits;

    constexpr EDGE_BITS() { bits.fill(0xFF); }

    auto tie() const { return std::tie(bits); }
    auto tie() { return std::tie(bits); }

    static void check(std::int16_t edge_id)
    {
        if (!(static_cast<std::uint16_t>(edge_id) < N)) TARVON_INTERNAL_ERROR("i<N");
    }
    bool test(std::int16_t edge_id) const
    {
        check(edge_id);
        const auto i = static_cast<std::uint16_t>(edge_id);
        return (bits[i / 8] >> (i % 8)) & 1U;
    }
    void reset(std::int16_t edge_id)
    {
        check(edge_id);
        const auto i = static_cast<std::uint16_t>(edge_id);
        bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] & ~(1U << (i % 8)));
    }

    friend bool operator==(const EDGE_BITS&, const EDGE_BITS&) = default;
};

using EDGE_MASK = EDGE_BITS<256>;
static_assert(sizeof(EDGE_MASK) == 32, "masks travel as 32 raw bytes");

}  // namespace TARVON
