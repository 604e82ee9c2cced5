#include <gtest/gtest.h>

#include <random>

#include "fitter/fenro/h/fenro_truth_table.h"

namespace {

bool bit(const FENRO_TRUTH_TABLE& table, unsigned k) { return (table[k / 64] >> (k % 64)) & 1; }

FENRO_TRUTH_TABLE random_table(std::mt19937_64& random)
{
    FENRO_TRUTH_TABLE table;
    for (uint64_t& word : table) word = random();
    return table;
}

// Each operation against its definition entry by entry, for every variable, on random tables.
TEST(TruthTable, OperationsMatchTheirEntryDefinitions)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 4; ++round) {
        const FENRO_TRUTH_TABLE t = random_table(random);
        for (int v = 0; v < TRUTH_TABLE_VARIABLES; ++v) {
            const unsigned vb = 1u << v;
            FENRO_TRUTH_TABLE c1, c0, up, down;
            truth_table_cofactor1(t, c1, v);
            truth_table_cofactor0(t, c0, v);
            truth_table_shift_up(t, up, v);
            truth_table_shift_down(t, down, v);
            for (unsigned k = 0; k < 4096; ++k) {
                ASSERT_EQ(bit(c1, k), bit(t, k | vb)) << v << " " << k;
                ASSERT_EQ(bit(c0, k), bit(t, k & ~vb)) << v << " " << k;
                if (v < TRUTH_TABLE_WORD_VARIABLES) {
                    // Within a word the shifts move every bit, without masking.
                    ASSERT_EQ(bit(up, k), k % 64 >= vb && bit(t, k - vb)) << v << " " << k;
                    ASSERT_EQ(bit(down, k), k % 64 + vb < 64 && bit(t, k + vb)) << v << " " << k;
                } else {
                    ASSERT_EQ(bit(up, k), (k & vb) != 0 && bit(t, k & ~vb)) << v << " " << k;
                    ASSERT_EQ(bit(down, k), (k & vb) == 0 && bit(t, k | vb)) << v << " " << k;
                }
            }
            for (int w = 0; w < TRUTH_TABLE_VARIABLES; ++w) {
                FENRO_TRUTH_TABLE swapped;
                truth_table_swap_vars(t, swapped, v, w);
                const unsigned wb = 1u << w;
                for (unsigned k = 0; k < 4096; ++k) {
                    const bool kv = (k & vb) != 0, kw = (k & wb) != 0;
                    const unsigned source = (k & ~vb & ~wb) | (kv ? wb : 0) | (kw ? vb : 0);
                    ASSERT_EQ(bit(swapped, k), bit(t, source)) << v << " " << w << " " << k;
                }
            }
        }
    }
}

TEST(TruthTable, WorkedCases)
{
    FENRO_TRUTH_TABLE t{};
    t[0] = 0b10;  // only the entry with variable 0 set
    FENRO_TRUTH_TABLE swapped;
    truth_table_swap_vars(t, swapped, 0, 6);
    FENRO_TRUTH_TABLE expected{};
    expected[1] = 0b1;
    EXPECT_EQ(swapped, expected);

    // A table independent of v is its own cofactor.
    const FENRO_TRUTH_TABLE independent = truth_table_var_table(3);
    FENRO_TRUTH_TABLE cofactor;
    EXPECT_EQ(truth_table_cofactor1(independent, cofactor, 8), independent);
    FENRO_TRUTH_TABLE ones;
    ones.fill(~uint64_t{0});
    EXPECT_EQ(truth_table_cofactor1(independent, cofactor, 3), ones);
}

TEST(TruthTable, WordMasksAndOneWordForms)
{
    EXPECT_EQ(truth_table_var_mask(0), 0xAAAAAAAAAAAAAAAAull);
    EXPECT_EQ(truth_table_var_mask(5), 0xFFFFFFFF00000000ull);
    EXPECT_EQ(truth_table_var_mask(6), 0u);
    EXPECT_EQ(truth_table_var_mask(-1), 0u);
    EXPECT_EQ(truth_table_cofactor1(uint64_t{0b0100}, 1), uint64_t{0b0101});
    EXPECT_EQ(truth_table_cofactor0(uint64_t{0b0100}, 1), uint64_t{0});
    EXPECT_EQ(truth_table_cofactor0(uint64_t{0b0001}, 1), uint64_t{0b0101});
    EXPECT_EQ(truth_table_shift_up(uint64_t{0b0011}, 1), uint64_t{0b1100});
    EXPECT_EQ(truth_table_shift_down(uint64_t{0b1100}, 1), uint64_t{0b0011});
    EXPECT_EQ(truth_table_shift_up(uint64_t{1}, 6), 0u);
}

}  // namespace
