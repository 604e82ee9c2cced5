/*
 * Checks the twelve-variable truth tables built from six-input masks. A mask is placed either on
 * variables 0 to 5 or on 6 to 11, and dependence, support size, inversion and constancy must agree
 * with that placement. Random masks cover the general rules, and small hand-made functions pin
 * exact answers.
 */
#include "fitter/fenro/h/fenro_truth_table_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {
TEST(TruthTableSupport, DependenceSupportAndLiterals)
{
    std::mt19937_64 random(11);
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t mask = random();
        const FENRO_TRUTH_TABLE low = truth_table_of_lutmask(mask, false);
        const FENRO_TRUTH_TABLE high = truth_table_of_lutmask(mask, true);
        EXPECT_LE(truth_table_support_size(low), 6);
        EXPECT_EQ(truth_table_support_size(low), truth_table_support_size(high));
        for (int i = 0; i < 6; ++i) {
            // Input i of the mask is variable i in the low table and i + 6 in the high one.
            EXPECT_EQ(truth_table_depends_on(low, i), truth_table_depends_on(high, i + 6));
            EXPECT_FALSE(truth_table_depends_on(low, i + 6));
            EXPECT_FALSE(truth_table_depends_on(high, i));
        }
        for (int v = 0; v < 12; ++v) {
            FENRO_TRUTH_TABLE once;
            FENRO_TRUTH_TABLE twice;
            truth_table_invert_var(high, once, v);
            truth_table_invert_var(once, twice, v);
            // Inverting a variable twice must restore the table, including variables the function
            // ignores.
            EXPECT_EQ(twice, high) << v;
        }
    }
    // A two-input function of inputs 1 and 4.
    const FENRO_TRUTH_TABLE and14 = truth_table_of_lutmask(0xCCCCCCCCCCCCCCCCULL & 0xFFFF0000FFFF0000ULL, false);
    EXPECT_EQ(truth_table_support_size(and14), 2);
    EXPECT_TRUE(truth_table_depends_on(and14, 1));
    EXPECT_TRUE(truth_table_depends_on(and14, 4));
    EXPECT_FALSE(truth_table_depends_on(and14, 0));

    // The first and last variable of each group of six.
    for (int v : {0, 5, 6, 11}) {
        FENRO_TRUTH_TABLE literal;
        FENRO_TRUTH_TABLE complement;
        truth_table_literal(literal, v, false);
        truth_table_literal(complement, v, true);
        EXPECT_EQ(truth_table_support_size(literal), 1);
        EXPECT_TRUE(truth_table_depends_on(literal, v));
        for (std::size_t w = 0; w < literal.size(); ++w) EXPECT_EQ(complement[w], ~literal[w]);
        EXPECT_FALSE(truth_table_is_constant(literal));
    }
    FENRO_TRUTH_TABLE zeros{};
    EXPECT_TRUE(truth_table_is_constant(zeros));
    // A single bit outside the first word is enough to end constancy, so a check of word 0 alone
    // would fail here.
    zeros[3] = 1;
    EXPECT_FALSE(truth_table_is_constant(zeros));
    EXPECT_TRUE(truth_table_is_constant(truth_table_of_lutmask(~0ULL, true)));
}
}  // namespace
