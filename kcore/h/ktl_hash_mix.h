#pragma once

#include <cstddef>
#include <cstdint>

// Mixing steps shared by the key hashes of the core containers and by the hash functors handed to
// standard unordered maps. Tables shared with the host must probe exactly where the host probes, so
// these are fixed formulas, not tunable choices.
namespace KTL {

inline constexpr std::uint32_t GOLDEN_RATIO_32 = 0x9E3779B9u;

// 64-bit finaliser of the widely used hash_combine step.
constexpr std::uint64_t hash_mix64(std::uint64_t x) noexcept
{
    constexpr std::uint64_t multiplier = 0xE9846AF9B1A615DULL;
    x ^= x >> 32;
    x *= multiplier;
    x ^= x >> 32;
    x *= multiplier;
    x ^= x >> 28;
    return x;
}

// seed = mix(seed + 0x9E3779B9 + v), all 64-bit. Signed values are passed sign-extended.
constexpr std::uint64_t hash_combine64(std::uint64_t seed, std::uint64_t v) noexcept
{
    return hash_mix64(seed + GOLDEN_RATIO_32 + v);
}

// The classic 32-bit combine: seed ^= v + 0x9E3779B9 + (seed << 6) + (seed >> 2).
constexpr std::uint32_t hash_combine32(std::uint32_t seed, std::uint32_t v) noexcept
{
    return seed ^ (v + GOLDEN_RATIO_32 + (seed << 6) + (seed >> 2));
}

// hash_combine32 over the values in argument order, starting from seed 0.
template <typename... VALUES>
constexpr std::uint32_t hash_combine32_all(VALUES... values) noexcept
{
    std::uint32_t seed = 0;
    ((seed = hash_combine32(seed, static_cast<std::uint32_t>(values))), ...);
    return seed;
}

// Hash of a key made of (node, port, index): the nested combination
// c(c(0, c(0, node)), c(c(0, c(0, port)), index)), truncated to 32 bits.
constexpr std::uint32_t node_port_index_hash(std::uint64_t node, std::uint64_t port, std::uint64_t index) noexcept
{
    const std::uint64_t node_part = hash_combine64(0, hash_combine64(0, node));
    const std::uint64_t port_part = hash_combine64(hash_combine64(0, hash_combine64(0, port)), index);
    return static_cast<std::uint32_t>(hash_combine64(node_part, port_part));
}

// Hash of an 8-byte key taken as one 64-bit word: c(0, word), truncated to 32 bits.
constexpr std::uint32_t word64_hash(std::uint64_t word) noexcept
{
    return static_cast<std::uint32_t>(hash_combine64(0, word));
}

// Netlist logical port (atom id, port id, literal index) as the chained and pointer-keyed tables hash
// it: atom * 66049 + port * 257 + literal - 204221711 in wrapping 32-bit arithmetic, the literal
// index read as unsigned 16-bit.
constexpr std::uint32_t logical_port_hash(std::int32_t atom_id, std::int32_t port_id,
                                          std::int16_t literal_index) noexcept
{
    return static_cast<std::uint32_t>(atom_id) * 66049u + static_cast<std::uint32_t>(port_id) * 257u +
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(literal_index)) - 204221711u;
}

// The same logical port as the dense set keyed by the port itself hashes it: hash_combine64 over the
// three fields (each as unsigned), from seed 0, truncated to 32 bits.
constexpr std::uint32_t logical_port_combine_hash(std::int32_t atom_id, std::int32_t port_id,
                                                  std::int16_t literal_index) noexcept
{
    std::uint64_t seed = hash_combine64(0, static_cast<std::uint32_t>(atom_id));
    seed = hash_combine64(seed, static_cast<std::uint32_t>(port_id));
    seed = hash_combine64(seed, static_cast<std::uint16_t>(literal_index));
    return static_cast<std::uint32_t>(seed);
}

// 32-bit FNV-1a over 32-bit words (run cookies, route hashes): start from FNV1A32_OFFSET_BASIS and fold each word.
inline constexpr std::uint32_t FNV1A32_OFFSET_BASIS = 2166136261u;
constexpr std::uint32_t fnv1a32_step(std::uint32_t h, std::uint32_t word) noexcept { return (h ^ word) * 16777619u; }

// 64-bit FNV-1a over a byte range.
inline std::uint64_t fnv1a64(const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ULL;
    }
    return h;
}

}  // namespace KTL
