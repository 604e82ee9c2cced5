#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fitter/fenro/h/fenro_aic.h"

namespace AIC_NETWORK_CASES {

// Table-variable masks (bit k: variable v is bit v of k).
constexpr std::uint64_t AND4 = 0x8000800080008000ULL;  // variables 0 to 3 all 1
constexpr std::uint64_t XOR4 = 0x6996699669966996ULL;  // parity of variables 0 to 3
constexpr std::uint64_t VAR0 = 0xAAAAAAAAAAAAAAAAULL;

TEST(AIC_NETWORK_TEST, AndSimplifiesAndStructuresAreShared)
{
    AIC_MANAGER m;
    AIC* a = m.literal_of_var(0);
    AIC* b = m.literal_of_var(1);
    EXPECT_EQ(m.make_and(a, m.make_not(a), false), m.gnd());
    EXPECT_EQ(m.make_and(a, m.make_not(a), true), m.vcc());
    EXPECT_EQ(m.make_and(a, a, false), a);
    EXPECT_EQ(m.make_and(m.vcc(), a, true), m.make_not(a));
    EXPECT_EQ(m.find_or_add_gate(a, b, false), m.find_or_add_gate(b, a, false));
    AIC* nand = m.make_and(b, m.make_not(a), true);
    EXPECT_EQ(m.make_and(nand, m.make_not(nand), false), m.gnd());
    EXPECT_EQ(m.to_string(nand), "!(b&!a)");
    EXPECT_EQ(m.to_string(m.vcc()), "1");
    EXPECT_EQ(m.to_string(m.make_not(a)), "!a");
    EXPECT_EQ(m.make_not(m.make_not(nand)), nand);
    EXPECT_EQ(m.var_index(m.make_not(m.literal_of_var(5))), 5);
}

TEST(AIC_NETWORK_TEST, AndOfFourInputsFitsTwoLevels)
{
    AIC_MANAGER m;
    AIC_INFO info;
    ASSERT_TRUE(m.get_aic_info(AND4, info));
    EXPECT_EQ(info.m_depth, 2);
    EXPECT_EQ(info.m_nin, 4);
    EXPECT_EQ(info.m_num_supp, 4);
    EXPECT_EQ(info.m_inputs, (std::vector<std::int32_t>{3, 2, 0, 1}));
    for (const std::uint64_t word : info.m_tt) EXPECT_EQ(word, 0x8000800080008000ULL);
    // The cube tree's first AND node (the first one made) is shared by the balanced tree.
    EXPECT_EQ(m.gate(16)->m_child0, m.make_not(m.literal_of_var(0)));
    EXPECT_EQ(m.gate(16)->m_child1, m.make_not(m.literal_of_var(1)));
}

TEST(AIC_NETWORK_TEST, MasksThatDoNotFitAreRememberedAsSuch)
{
    AIC_MANAGER m;
    AIC_INFO info;
    EXPECT_FALSE(m.get_aic_info(XOR4, info));
    EXPECT_EQ(info.m_nin, -1);
    EXPECT_FALSE(m.get_aic_info(XOR4, info));
    // Constant 0 has no input to lie on: not mapped rather than an error.
    EXPECT_FALSE(m.get_aic_info(0, info));

    ASSERT_TRUE(m.get_aic_info(VAR0, info));
    EXPECT_EQ(info.m_depth, 0);
    EXPECT_EQ(info.m_nin, 1);
    EXPECT_EQ(info.m_inputs, (std::vector<std::int32_t>{0}));
}

// A literal at depth 1 of a depth-3 tree takes the first of its four physical inputs; VCC pads the rest.
TEST(AIC_NETWORK_TEST, ShallowLiteralTakesTheLeftmostInput)
{
    AIC_MANAGER m;
    const auto lit = [&](int v) { return m.make_not(m.literal_of_var(v)); };
    AIC* deep = m.make_and(m.make_and(lit(1), lit(2), false), m.make_and(lit(3), lit(4), false), false);
    AIC* tree = m.make_and(lit(0), deep, false);
    std::vector<const AIC*> leaves;
    const AIC_TRUTH_TABLE table = m.truth_table_of(tree, leaves);
    ASSERT_EQ(leaves.size(), 8u);
    EXPECT_EQ(leaves[0], lit(0));
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(leaves[static_cast<std::size_t>(k)]->is_vcc());
    // Physical inputs 0 and 4 to 7 all high.
    for (unsigned k = 0; k < 256; ++k) {
        const bool value = ((table[k / 64] >> (k % 64)) & 1U) != 0;
        ASSERT_EQ(value, (k & 0xF1U) == 0xF1U) << k;
    }
}

TEST(AIC_NETWORK_TEST, CollapsedPairsFitOrAreRejected)
{
    AIC_MANAGER m;
    // Load: AND of its inputs 0 (the driver) and 1; driver: AND of two more signals.
    const std::uint64_t and2 = 0x8888888888888888ULL;
    AIC* tree = m.collapse_pair(and2, {0, 1}, and2, {2, 3}, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(AIC_MANAGER::support_size(tree), 3);
    EXPECT_LE(AIC_MANAGER::aic_depth(tree), 3);
    // A mapped input the mask ignores: not collapsible instead of an internal error.
    EXPECT_EQ(m.collapse_pair(VAR0, {0, 1}, and2, {2, 3}, 0), nullptr);
    // Two four-input parities make a seven-input parity: too deep.
    EXPECT_EQ(m.collapse_pair(XOR4, {0, 1, 2, 3}, XOR4, {4, 5, 6, 7}, 0), nullptr);
}

}  // namespace AIC_NETWORK_CASES
