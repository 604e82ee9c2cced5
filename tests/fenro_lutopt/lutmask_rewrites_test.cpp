#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "host/netlist/h/cdb_lutmask.h"

namespace {

constexpr std::uint64_t V0 = 0xAAAAAAAAAAAAAAAAull;
constexpr std::uint64_t V1 = 0xCCCCCCCCCCCCCCCCull;

// The output of a six-input mask for input levels `levels` (bit k: port k high), as the host reads it.
bool output(std::uint64_t mask, unsigned levels) { return CDB_LUTMASK::lut_output(mask, 6, levels); }

// A LUT analysis with the given ports in use (driver index = port), the others unused.
FENRO_LUT_ANALYSIS ports_in_use(std::uint64_t mask, const std::vector<int>& used)
{
    FENRO_LUT_ANALYSIS lut;
    lut.mask = mask;
    lut.src.fill(FENRO_LUT_PORT_UNUSED);
    for (const int p : used) lut.src[p] = p;
    return lut;
}

TEST(LutmaskRewrites, SwapAndInvertVariables)
{
    EXPECT_EQ(lutmask_swap_vars(V0 & V1, 0, 1), V0 & V1);
    EXPECT_EQ(lutmask_swap_vars(V0 & ~V1, 0, 1), V1 & ~V0);
    EXPECT_EQ(lutmask_invert_var(V0 & V1, 0), ~V0 & V1);
    EXPECT_EQ(lutmask_invert_var(lutmask_invert_var(0x123456789ABCDEF0ull, 4), 4), 0x123456789ABCDEF0ull);

    // The twelve-variable inversion agrees with the one-word form on a word variable and exchanges the
    // halves of a word-selecting one.
    FENRO_TRUTH_TABLE table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = 0x0123456789ABCDEFull * (i + 1);
    FENRO_TRUTH_TABLE inverted;
    truth_table_invert_var(table, inverted, 3);
    EXPECT_EQ(inverted[5], lutmask_invert_var(table[5], 3));
    truth_table_invert_var(table, inverted, 7);
    EXPECT_EQ(inverted[0], table[2]);
    EXPECT_EQ(inverted[2], table[0]);
    EXPECT_EQ(inverted[5], table[7]);
}

// Rotation keeps the LUT's function once the two signals trade ports, in normal and extended mode.
TEST(LutmaskRewrites, RotatedMaskComputesTheSameFunction)
{
    const std::uint64_t mask = 0x8E3C61F05AD297B4ull;
    struct ROTATION {
        std::vector<int> used;
        int e;
        int t;
    };
    const ROTATION rotations[] = {{{0, 1, 2, 3}, 0, 4}, {{0, 1, 2, 3, 4, 5}, 1, 5}, {{0, 1, 2, 3, 6}, 0, 1}};
    for (const ROTATION& r : rotations) {
        const FENRO_LUT_ANALYSIS lut = ports_in_use(mask, r.used);
        const std::uint64_t rotated = FENRO_LUT_ROT::rotated_mask(lut, r.e, r.t);
        for (unsigned levels = 0; levels < 64; ++levels) {
            const unsigned e_level = (levels >> r.e) & 1;
            const unsigned t_level = (levels >> r.t) & 1;
            unsigned moved = levels & ~((1u << r.e) | (1u << r.t));
            moved |= (e_level << r.t) | (t_level << r.e);
            ASSERT_EQ(output(rotated, moved), output(mask, levels)) << r.e << "->" << r.t << " levels " << levels;
        }
    }
    // Extended mode, critical port 2: only the low half's variables 2 and 3 trade places.
    const FENRO_LUT_ANALYSIS extended = ports_in_use(mask, {0, 1, 2, 3, 7});
    const std::uint64_t low = lutmask_swap_vars(truth_table_cofactor0(mask, 5), 2, 3);
    EXPECT_EQ(FENRO_LUT_ROT::rotated_mask(extended, 2, 3),
              (low & 0xFFFFFFFFull) | (truth_table_cofactor1(mask, 5) & ~0xFFFFFFFFull));
}

TEST(LutmaskRewrites, RotationTargetPorts)
{
    struct CASE {
        std::vector<int> used;
        int e;
        std::vector<int> targets;
    };
    const CASE cases[] = {
        {{0, 1, 2, 3}, 0, {2, 3, 4}},     // port 5 unused: ports 2 to 4
        {{0, 1, 2, 3, 4}, 4, {}},         // critical on port 4 with port 5 unused
        {{0, 1, 2, 3, 4, 5}, 5, {}},      // critical on port 5
        {{0, 1, 2, 3, 4, 5}, 3, {4, 5}},  // port 5 in use: up to port 5
        {{0, 1, 6}, 0, {1, 4}},           // extended mode
        {{0, 1, 6}, 1, {4}},
        {{0, 2, 7}, 2, {3}},
        {{0, 5, 6}, 5, {6}},
        {{0, 3, 6}, 3, {}},
        {{0, 4, 6}, 4, {}},
        {{0, 6, 7}, 6, {}},
        {{0, 6, 7}, 7, {}},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(FENRO_LUT_ROT::target_ports(ports_in_use(0, c.used), c.e), c.targets) << "critical port " << c.e;
}

TEST(LutmaskRewrites, CriticalPortIsTheEarliestSmallestDriverSlack)
{
    FENRO_LUT_ANALYSIS lut = ports_in_use(0, {});
    const FENRO_LUT_SOURCES sources{{nullptr, -100}, {nullptr, -200}, {nullptr, -200}};
    EXPECT_EQ(lut.critical_port(sources), -1);
    lut.src = {FENRO_LUT_PORT_VCC, 0, 2, 1, FENRO_LUT_PORT_UNUSED, 1, FENRO_LUT_PORT_UNUSED, FENRO_LUT_PORT_UNUSED};
    EXPECT_EQ(lut.critical_port(sources), 2);
}

// Lut B (mask v0 AND v1) drives port 0 of lut A. With lut A's mask (NOT v0) AND v1 the pair computes
// TB AND v1, so lut A's port 1 is symmetric with lut B's variable 0; with v0 AND v1 it computes
// (NOT TB) AND v1 and port 1 is no candidate. A port driven by lut B's critical driver is never examined.
TEST(LutmaskRewrites, PairSymmetries)
{
    FENRO_LUT_ANALYSIS b = ports_in_use(V0 & V1, {});
    b.src[0] = 2;
    b.src[1] = 3;
    FENRO_LUT_ANALYSIS a = ports_in_use(~V0 & V1, {});
    a.src[0] = 0;
    a.src[1] = 1;
    const auto found = FENRO_PR_RESYN::find_symmetries(a, 0, b, 0, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].port, 1);
    EXPECT_FALSE(found[0].inverted);

    a.mask = V0 & V1;
    EXPECT_TRUE(FENRO_PR_RESYN::find_symmetries(a, 0, b, 0, 2).empty());

    a.mask = ~V0 & V1;
    a.src[1] = 2;
    EXPECT_TRUE(FENRO_PR_RESYN::find_symmetries(a, 0, b, 0, 2).empty());
}

// With both signals inverted the pair is symmetric: lut A = (NOT c) AND (NOT x1), lut B = v0 AND v1.
TEST(LutmaskRewrites, InvertedPairSymmetry)
{
    FENRO_LUT_ANALYSIS b = ports_in_use(V0 & V1, {});
    b.src[0] = 2;
    b.src[1] = 3;
    FENRO_LUT_ANALYSIS a = ports_in_use(~V0 & ~V1, {});
    a.src[0] = 0;
    a.src[1] = 1;
    const auto found = FENRO_PR_RESYN::find_symmetries(a, 0, b, 0, 4);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].port, 1);
    EXPECT_TRUE(found[0].inverted);
}

}  // namespace
