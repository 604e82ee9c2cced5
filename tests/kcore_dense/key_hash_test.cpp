/*
 * Pins the results of the hash functions that feed the tables, from plain integers and pointers to
 * pairs, tuples and records. A changed hash could still give correct lookups but would change the
 * slot order, and with it the iteration order, so many results are compared with fixed numbers.
 * Where a key is a pointer to an object, the tests also check which part decides equality, since
 * hash and equality may use different parts.
 */
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <array>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kcore/h/ktl_dense_hash_set.h"
#include "kcore/h/ktl_fields_hash.h"
#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_ops.h"

namespace {

TEST(KeyHash, IntegerKeys)
{
    EXPECT_EQ(KTL_OPS<int>::hash(-1), 0xFFFFFFFFu);
    EXPECT_EQ(KTL_OPS<unsigned>::hash(123u), 123u);
    // A short is widened with its sign, so -1 hashes like the int -1 and not like 0xFFFF.
    EXPECT_EQ(KTL_OPS<short>::hash(-1), 0xFFFFFFFFu);
    EXPECT_EQ(KTL_OPS<short>::hash(300), 300u);

    // The upper half counts too: 1 << 40 has a zero lower half and still hashes to 0x100.
    const struct {
        long long key;
        std::uint32_t hash;
    } signed64[] = {{0, 0}, {1, 1}, {-1, 0}, {0x123456789ABCDEF0LL, 0x86213680u}, {1LL << 40, 0x100}};
    for (const auto& c : signed64) {
        EXPECT_EQ(KTL_OPS<long long>::hash(c.key), c.hash) << c.key;
        // std::int64_t may be long rather than long long, which is a distinct type and must give
        // the same hash.
        EXPECT_EQ(KTL_OPS<std::int64_t>::hash(c.key), c.hash) << c.key;
    }

    // Signed and unsigned 64-bit keys hash differently, 1 giving 1 above and 2 here, so changing a
    // key's signedness can change the table order.
    const struct {
        unsigned long long key;
        std::uint32_t hash;
    } unsigned64[] = {
        {0, 0}, {1, 2}, {0xFFFFFFFFull, 0xFFFFFFFEu}, {0x123456789ABCDEF0ull, 0x3C6396DCu}, {1ull << 40, 0x80}};
    for (const auto& c : unsigned64) {
        EXPECT_EQ(KTL_OPS<unsigned long long>::hash(c.key), c.hash) << c.key;
        EXPECT_EQ(KTL_OPS<std::uint64_t>::hash(c.key), c.hash) << c.key;
    }
}

TEST(KeyHash, PointersHashByAddressOverEight)
{
    // The made-up address is hashed and never dereferenced.
    auto* p = reinterpret_cast<int*>(std::uintptr_t{0x7F0012345678});
    EXPECT_EQ(KTL_OPS<int*>::hash(p), static_cast<std::uint32_t>(0x7F0012345678ull >> 3));
}

TEST(KeyHash, PairsAndTuples)
{
    using NET_SINK = std::pair<unsigned long long, int>;
    EXPECT_EQ(KTL_OPS<NET_SINK>::hash({5, 1}), 0x47u);
    EXPECT_EQ(KTL_OPS<NET_SINK>::hash({0x123456789ull, 3}), 0xEDCBA981u);
    EXPECT_TRUE(KTL_OPS<NET_SINK>::equal({5, 1}, {5, 1}));
    EXPECT_FALSE(KTL_OPS<NET_SINK>::equal({5, 1}, {5, 2}));

    EXPECT_EQ((KTL_OPS<std::tuple<int, int, int>>::hash({1, 2, 3})), 0xFB58D153u);
    enum class HALF : int { LOW = 7 };
    enum KIND { KIND_TWO = 2 };
    EXPECT_EQ((KTL_OPS<std::tuple<int, HALF, KIND>>::hash({-1, HALF::LOW, KIND_TWO})), 0xFB5830B6u);
}

TEST(KeyHash, CombineStepsMatchBoostsSixtyFourBitCombine)
{
    for (std::uint64_t seed : {0ull, 1ull, 0xDEADBEEFCAFEull})
        for (std::uint64_t v : {0ull, 42ull, ~0ull}) {
            // boost::hash_combine updates its seed in place, and the match relies on std::size_t
            // being 64 bits wide.
            std::size_t expected = seed;
            boost::hash_combine(expected, v);
            EXPECT_EQ(KTL::hash_combine64(seed, v), expected);
        }
    EXPECT_EQ(KTL::hash_mix64(1), 0x3C0AAD46F555E0B9ull);
    EXPECT_EQ(KTL::node_port_index_hash(123456, 7, 2), 0x344F884Bu);
    EXPECT_EQ(KTL::node_port_index_hash(static_cast<std::uint64_t>(-1), 0, 0), 0x3B309E3Du);
    EXPECT_EQ(KTL::word64_hash(0x0000000500000003ull), 0x48E3889Bu);
}

TEST(KeyHash, LogicalPortHashes)
{
    // Multiplied by 37 the logical-port hash gives literal * 37 + port * 9509 + atom * 2443813 + 1033731285.
    const std::array<std::array<int, 3>, 4> ports = {{{0, 0, 0}, {10, 3, 1}, {123456, 42, 7}, {-5, 9, -1}}};
    for (const auto& [atom, port, literal] : ports) {
        // Multiplying by the odd number 37 is reversible modulo 2^32, so equal products mean equal
        // hashes and the formula can be checked in its multiplied form.
        const std::uint32_t start = KTL::logical_port_hash(atom, port, static_cast<std::int16_t>(literal)) * 37u;
        // The literal passes through 16 unsigned bits, so the -1 in the last case adds 65535 * 37
        // and not -37.
        const std::uint32_t expected = static_cast<std::uint32_t>(static_cast<std::uint16_t>(literal)) * 37u +
                                       static_cast<std::uint32_t>(port) * 9509u +
                                       static_cast<std::uint32_t>(atom) * 2443813u + 1033731285u;
        EXPECT_EQ(start, expected) << atom << "/" << port << "/" << literal;
    }
    EXPECT_EQ(KTL::logical_port_combine_hash(10, 3, 1), 0x019A1E0Fu);
}

TEST(KeyHash, FieldFunctorsForStandardMaps)
{
    EXPECT_EQ(INT_PAIR_HASH<>()({3, -4}), 0x327D273CE4917CEEull);
    EXPECT_EQ(SHORT_INT_PAIR_HASH<>()({short{-2}, 9}), 0xDE99D33F3B831438ull);
    EXPECT_EQ(PTR_INT_PAIR_HASH<>()({reinterpret_cast<const void*>(std::uintptr_t{0x1000}), 5}), 0x46C34C2F136458DFull);

    std::unordered_map<std::pair<int, int>, int, INT_PAIR_HASH<>> map;
    map[{1, 2}] = 3;
    EXPECT_EQ((map.at({1, 2})), 3);
}

// Terminals hashed by a netlist id: the table order must not depend on where the objects live.
struct TERMINAL {
    std::uint32_t id;
};
std::uint32_t terminal_id(const TERMINAL* t) { return t->id; }
using TERMINAL_ID_OPS = KTL_PTR_HASHED_BY_OPS<TERMINAL, &terminal_id>;

std::vector<std::uint32_t> ids_in_table_order(const std::vector<TERMINAL*>& terminals)
{
    KTL::DENSE_HASH_SET<TERMINAL*, TERMINAL_ID_OPS> set;
    for (TERMINAL* t : terminals) set.insert(t);
    std::vector<std::uint32_t> ids;
    for (TERMINAL* t : set) ids.push_back(t->id);
    return ids;
}

TEST(KeyHash, IdHashedPointerSetsIterateIndependentlyOfAddresses)
{
    std::vector<TERMINAL> first_home(40), second_home(40);
    std::vector<TERMINAL*> first, second;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Both homes hold the same ids, the second in reverse memory order, while the two pointer
        // lists run through the ids in the same order. Any difference in table order would
        // therefore come from the addresses.
        first_home[i].id = second_home[39 - i].id = i * 7919;
        first.push_back(&first_home[i]);
        second.push_back(&second_home[39 - i]);
    }
    EXPECT_EQ(ids_in_table_order(first), ids_in_table_order(second));

    TERMINAL twin = first_home[3];
    KTL::DENSE_HASH_SET<TERMINAL*, TERMINAL_ID_OPS> set;
    set.insert(&first_home[3]);
    EXPECT_TRUE(set.insert(&twin).second);  // same id, other object: compared by address
}

struct SINK_RECORD {
    unsigned long long net;
    int sink;
    double payload;
};

TEST(KeyHash, RecordPointersCompareByTheirLeadingPair)
{
    using OPS = KTL_PAIR_RECORD_PTR_OPS<SINK_RECORD, &SINK_RECORD::net, &SINK_RECORD::sink>;
    // a and b differ in payload alone and count as one key, while c differs in sink.
    SINK_RECORD a{5, 1, 0.5}, b{5, 1, 9.0}, c{5, 2, 0.5};
    // This is the value the pair {5, 1} gives above, so a record hashes as its two key fields.
    EXPECT_EQ(OPS::hash(&a), 0x47u);
    KTL::DENSE_HASH_SET<SINK_RECORD*, OPS> set;
    EXPECT_TRUE(set.insert(&a).second);
    EXPECT_FALSE(set.insert(&b).second);
    EXPECT_TRUE(set.insert(&c).second);
}

}  // namespace
