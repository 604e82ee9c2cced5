#pragma once

#include <array>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// A bit per hashed node id, 2^BITS_LOG2 bits held in the object (not behind a pointer, never empty), in front of
// a map that is too large to stay in cache: a clear bit means the node was never marked, a set bit that it may
// have been. Fibonacci hashing sends neighbouring node ids to unrelated bits.
template <unsigned BITS_LOG2>
class NODE_BIT_FILTER {
public:
    void mark(NODE_ID node)
    {
        const std::uint64_t bit = bit_of(node);
        m_words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // False means the node was certainly never marked since the last clear.
    bool may_contain(NODE_ID node) const
    {
        const std::uint64_t bit = bit_of(node);
        return ((m_words[bit / 64] >> (bit % 64)) & 1) != 0;
    }
    void clear() { m_words.fill(0); }

private:
    static constexpr std::uint64_t WORDS = (std::uint64_t{1} << BITS_LOG2) / 64;
    static_assert(BITS_LOG2 >= 6 && BITS_LOG2 < 64);

    static std::uint64_t bit_of(NODE_ID node)
    {
        return (static_cast<std::uint64_t>(node.value) * 0x9E3779B97F4A7C15ull) >> (64 - BITS_LOG2);
    }

    std::array<std::uint64_t, WORDS> m_words{};
};

}  // namespace TARVON
