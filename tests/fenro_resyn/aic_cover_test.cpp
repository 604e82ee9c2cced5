/*
 * Checks the cube covers by turning them back into 64-bit truth tables and comparing with plain
 * bit operations on the masks. cover_of goes from mask to cover and table_of goes back, so each
 * operation on covers has an independent answer to match. Further tests pin the stored cube words,
 * the simplification of cubes, and the internal errors raised for broken preconditions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fitter/fenro/h/fenro_aic.h"
#include "tests/support/internal_error_expect.h"

namespace AIC_COVER_CASES {

// Bit k is set where bit 0 of k is set, so as a mask this is the function x0; the next constant
// does the same for bit 1.
constexpr std::uint64_t VAR0 = 0xAAAAAAAAAAAAAAAAULL;
constexpr std::uint64_t VAR1 = 0xCCCCCCCCCCCCCCCCULL;
const char* const AIC_FILE = "fitter/fenro/resyn/fenro_aic.cpp";

// The 64-bit table of a six-variable cover: bit k is its value where variable v is bit v of k.
std::uint64_t table_of(const AIC_COVER& cover)
{
    std::uint64_t table = 0;
    for (unsigned k = 0; k < 64; ++k)
        for (int i = 0; i < cover.num_cubes(); ++i) {
            bool inside = true;
            // A literal code has two bits: bit 0 admits the value 1 and bit 1 admits the value 0.
            // A positive literal is therefore 01, a negative one 10, and an absent one 11, which
            // admits both.
            for (int v = 0; v < 6 && inside; ++v)
                inside = ((cover.literal_code(i, v) >> (((k >> v) & 1U) ? 0 : 1)) & 1) != 0;
            if (inside) {
                table |= std::uint64_t{1} << k;
                // A cover is the OR of its cubes, so one cube holding k settles the bit. No cubes
                // at all give the table 0.
                break;
            }
        }
    return table;
}

AIC_COVER cover_of(std::uint64_t mask, bool invert_inputs = false)
{
    AIC_COVER cover(6);
    // Passing no variable map is allowed only because the cover has exactly six variables.
    cover.from_lutmask(mask, invert_inputs, nullptr);
    return cover;
}

// The table of f(!x).
std::uint64_t inputs_inverted(std::uint64_t mask)
{
    std::uint64_t out = 0;
    // k ^ 63 flips all six inputs at once.
    for (unsigned k = 0; k < 64; ++k) out |= ((mask >> (k ^ 63U)) & 1U) << k;
    return out;
}

TEST(AIC_COVER_TEST, LutMasksGiveTheirCovers)
{
    EXPECT_EQ(cover_of(0).num_cubes(), 0);
    EXPECT_TRUE(cover_of(~std::uint64_t{0}).is_tautology());

    const AIC_COVER x0 = cover_of(VAR0);
    ASSERT_EQ(x0.num_cubes(), 1);
    EXPECT_EQ(x0.cube_word(0, 0), 0xFFFD);  // positive literal of variable 0, every other field absent
    EXPECT_EQ(cover_of(VAR0, true).literal_code(0, 0), AIC_LIT_NEG);

    // When one cofactor is the tautology only it gets the literal: x0 | x1 is two one-literal cubes.
    const AIC_COVER x01 = cover_of(VAR0 | VAR1);
    ASSERT_EQ(x01.num_cubes(), 2);
    for (int i = 0; i < 2; ++i) {
        int literals = 0;
        for (int v = 0; v < 6; ++v) literals += x01.exists(i, v) ? 1 : 0;
        // A split into x0 and !x0 x1 would also cover the function, but with two literals in the
        // second cube.
        EXPECT_EQ(literals, 1);
    }
    EXPECT_TRUE(x01.is_in_support(0) && x01.is_in_support(1) && !x01.is_in_support(2));
}

// Every operation keeps the function it promises, on random masks in both input readings.
TEST(AIC_COVER_TEST, OperationsKeepTheirFunctions)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        // The AND makes a sparse mask and the OR below a dense one, so covers of both kinds are
        // exercised.
        const std::uint64_t f = random() & random();
        const std::uint64_t g = random() | random();
        const AIC_COVER cf = cover_of(f);
        const AIC_COVER cg = cover_of(g);
        // The round trip is checked first, since the checks after it rest on table_of and cover_of
        // agreeing.
        ASSERT_EQ(table_of(cf), f);
        ASSERT_EQ(table_of(cover_of(f, true)), inputs_inverted(f));
        ASSERT_EQ(table_of(cf.intersect(cg)), f & g);
        ASSERT_EQ(table_of(cf.unite(cg)), f | g);
        ASSERT_EQ(table_of(cf.complement()), ~f);
        ASSERT_EQ(table_of(cf.complement().complement()), f);
        const int v = round % 6;
        const std::uint64_t half = std::uint64_t{1} << v;
        std::uint64_t f1 = 0;
        std::uint64_t f0 = 0;
        for (unsigned k = 0; k < 64; ++k) {
            // Reads f with variable v forced to 1, whatever k says. For v = 0, bits 2 and 3 of the
            // result both come from bit 3 of f.
            f1 |= ((f >> (k | half)) & 1U) << k;
            f0 |= ((f >> (k & ~half)) & 1U) << k;
        }
        ASSERT_EQ(table_of(cf.cofactor(v, true)), f1);
        ASSERT_EQ(table_of(cf.cofactor(v, false)), f0);
        const AIC_COVER::SPLIT parts = cf.split(v);
        for (const AIC_COVER* part : {&parts.positive, &parts.negative, &parts.rest})
            for (int i = 0; i < part->num_cubes(); ++i) ASSERT_FALSE(part->exists(i, v));
        std::vector<int> pos;
        std::vector<int> neg;
        std::vector<int> weight;
        const int total = cf.literal_counts(&pos, &neg, &weight);
        int sum = 0;
        for (int k = 0; k < 6; ++k) sum += pos[static_cast<std::size_t>(k)] + neg[static_cast<std::size_t>(k)];
        ASSERT_EQ(sum, total);
    }
    // A new cover has no cubes and is the constant 0, so its complement is the tautology.
    EXPECT_TRUE(AIC_COVER(6).complement().is_tautology());
    EXPECT_EQ(cover_of(~std::uint64_t{0}).complement().num_cubes(), 0);
}

TEST(AIC_COVER_TEST, NormaliseWidensRemovesAndCollapses)
{
    // x0 x1 and !x0 x1: the first widens to x1 and then contains the second.
    AIC_COVER first(6);
    // The literals set next narrow this cube, so it has to be added first.
    first.add_universal_cube();
    first.set_pos_literal(0);
    first.set_pos_literal(1);
    AIC_COVER second(6);
    second.add_universal_cube();
    second.set_neg_literal(0);
    second.set_pos_literal(1);
    const AIC_COVER united = first.unite(second);
    ASSERT_EQ(united.num_cubes(), 1);
    // Two bits per variable from the low end: 0x7 is 01 for x1 and 11, absent, for x0.
    EXPECT_EQ(united.cube_word(0, 0), 0xFFF7);  // x1 alone

    // A universal cube makes the cover the tautology whatever else it holds.
    AIC_COVER with_universal = first;
    with_universal.add_universal_cube();
    // Adding a cube by hand does not go through unite, so the cover is normalised explicitly here.
    with_universal.normalize(false);
    EXPECT_TRUE(with_universal.is_tautology());

    // Disjoint cubes meet in nothing.
    EXPECT_EQ(first.intersect(second).num_cubes(), 0);
}

TEST(AIC_COVER_TEST, BrokenInvariantsAreInternalErrors)
{
    const AIC_COVER x0 = cover_of(VAR0);
    TEST_SUPPORT::expect_internal_error([&] { x0.cube_word(1, 0); }, "i < num_cubes()", "FENRO", AIC_FILE);
    TEST_SUPPORT::expect_internal_error([&] { x0.unite(AIC_COVER(8)); }, "this->num_vars() == rhs.num_vars()", "FENRO",
                                        AIC_FILE);
    // x0 already holds a literal of variable 0, and a second one in the same cube is refused. The
    // copy is needed because x0 is const.
    TEST_SUPPORT::expect_internal_error([&] { AIC_COVER(x0).set_pos_literal(0); }, "!exists(i, var)", "FENRO",
                                        AIC_FILE);
    TEST_SUPPORT::expect_internal_error([&] { AIC_COVER(8).from_lutmask(VAR0, false, nullptr); },
                                        "this->num_vars() == 6 || var_id_map", "FENRO", AIC_FILE);
    // Variable 0 is the one the mask depends on, and -1 gives it no target.
    const std::vector<int> unmapped = {-1, 1, 2, 3, 4, 5};
    TEST_SUPPORT::expect_internal_error([&] { AIC_COVER(8).from_lutmask(VAR0, false, &unmapped); }, "new_var_id != -1",
                                        "FENRO", AIC_FILE);
    // The mask ignores variable 1, yet the map names a target for it, which is refused.
    const std::vector<int> ignored = {7, 6};
    TEST_SUPPORT::expect_internal_error([&] { AIC_COVER(8).from_lutmask(VAR0, false, &ignored); },
                                        "this->is_in_support(var)", "FENRO", AIC_FILE);
    // A mapped cover lands on the mapped variables.
    AIC_COVER mapped(8);
    // One entry is enough, as the mask depends on variable 0 alone.
    const std::vector<int> map = {7};
    mapped.from_lutmask(VAR0, false, &map);
    EXPECT_EQ(mapped.literal_code(0, 7), AIC_LIT_POS);
}

}  // namespace AIC_COVER_CASES
