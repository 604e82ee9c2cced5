/*
 * Tests LUT masks by comparing each operation with a direct definition on the cell's output. Rows
 * are active-low: the bit read is the complement of the input levels, so all inputs high reads bit
 * 0. The small helpers at the top express that rule and the setting of single levels, and the
 * tests loop over all level patterns instead of trusting a few samples. Equations, mask
 * operations, the row layouts of the cell forms and the handling of narrow masks are covered in
 * turn.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "host/netlist/h/cdb_lutmask.h"
#include "tests/support/internal_error_expect.h"

namespace LUTMASK_CASES {

// The output of a six-input mask for input levels `levels` (bit k: input k high), read active-low.
bool output(std::uint64_t mask, int levels) { return ((mask >> (levels ^ 63)) & 1) != 0; }

bool level(int levels, int input) { return ((levels >> input) & 1) != 0; }
// Each letter is its own bit position in the level patterns, matching the letters used in the
// equations.
enum INPUT { A, B, C, D, E, F };

// Sets or clears one level and leaves the others, which is how the tests below define tying,
// merging and switching.
int with_level(int levels, int input, bool high) { return high ? levels | (1 << input) : levels & ~(1 << input); }

TEST(LUTMASK_TEST, EquationsFollowActiveLowRows)
{
    struct CASE {
        const char* equation;
        bool (*expected)(int levels);
    };
    const CASE cases[] = {
        {"D", [](int l) { return level(l, D); }},
        {"!F", [](int l) { return !level(l, F); }},
        {"A & B", [](int l) { return level(l, A) && level(l, B); }},
        {"A|!A", [](int) { return true; }},
        // The last parenthesis may stay open.
        {"(((!B&D)&E)|(!E&C)",
         [](int l) { return (!level(l, B) && level(l, D) && level(l, E)) || (!level(l, E) && level(l, C)); }},
    };
    for (const CASE& c : cases) {
        CDB_LUTMASK mask;
        // With true the mask gets six inputs whatever the equation mentions; with false, as for
        // A&B further down, it gets only two.
        mask.set_equation(c.equation, true);
        EXPECT_EQ(mask.get_num_inputs(), 6) << c.equation;
        for (int levels = 0; levels < 64; ++levels)
            ASSERT_EQ(output(mask.get_value(), levels), c.expected(levels)) << c.equation << " at " << levels;
    }
    CDB_LUTMASK d;
    d.set_equation("D", true);
    // D high means bit 3 of the row is 0, which selects the lower 8 rows of every 16.
    EXPECT_EQ(d.get_value(), 0x00FF00FF00FF00FFULL);
    CDB_LUTMASK not_f;
    not_f.set_equation("!F", true);
    // F low means bit 5 of the row is 1, which selects rows 32 to 63.
    EXPECT_EQ(not_f.get_value(), 0xFFFFFFFF00000000ULL);

    // A buffer of input k is the complement of imask(6, k); inverting the input gives imask itself.
    for (int k = 0; k < 6; ++k) {
        CDB_LUTMASK buffer(6, ~CDB_LUTMASK::imask(6, k));
        CDB_LUTMASK single;
        single.set_equation(std::string(1, static_cast<char>('A' + k)), true);
        EXPECT_EQ(single, buffer);
        buffer.invert_input(k);
        EXPECT_EQ(buffer.get_value(), CDB_LUTMASK::imask(6, k));
    }
    CDB_LUTMASK two;
    two.set_equation("A&B", false);
    EXPECT_EQ(two.get_num_inputs(), 2);
    // Two inputs give four rows, and both inputs high is row 0, so only bit 0 is set.
    EXPECT_EQ(two.get_value(), 0x1u);
    // One hex digit covers four rows: 64 rows print as 16 digits with leading zeros, and 4 rows as
    // a single digit.
    EXPECT_EQ(CDB_LUTMASK::get_string_value(0x00FF00FF00FF00FFULL, 6), "00FF00FF00FF00FF");
    EXPECT_EQ(CDB_LUTMASK::get_string_value(0x1, 2), "1");

    struct BAD {
        const char* equation;
        const char* message;
    };
    // Positions count from 1 and blanks count too. "A&" fails at 3, one past its end, because an
    // operand is missing, and "A B" fails at the B, where an operator was needed. A surplus
    // closing parenthesis is an error although a missing one is accepted.
    for (const BAD& bad : {BAD{"A&", "Malformed LUT equation \"A&\" at character 3"},
                           BAD{"G", "Malformed LUT equation \"G\" at character 1"},
                           BAD{"(A|B))", "Malformed LUT equation \"(A|B))\" at character 6"},
                           BAD{"A B", "Malformed LUT equation \"A B\" at character 3"}})
        TEST_SUPPORT::expect_internal_error([&] { CDB_LUTMASK().set_equation(bad.equation, true); }, bad.message,
                                            "CDB");
}

// Every operation against its definition on the outputs, over random masks and all input pairs.
TEST(LUTMASK_TEST, OperationsMatchTheirDefinitions)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t f = random();
        for (int a = 0; a < 6; ++a) {
            CDB_LUTMASK inverted_out(6, f);
            inverted_out.invert();
            CDB_LUTMASK inverted_in(6, f);
            inverted_in.invert_input(a);
            CDB_LUTMASK high(6, f);
            high.tie_input_to_constant(a, true);
            CDB_LUTMASK low(6, f);
            low.tie_input_to_constant(a, false);
            EXPECT_TRUE(high.is_independent_of(a));
            EXPECT_TRUE(low.is_independent_of(a));
            bool independent = true;
            for (int levels = 0; levels < 64; ++levels) {
                const int flipped = levels ^ (1 << a);
                ASSERT_EQ(output(inverted_out.get_value(), levels), !output(f, levels));
                ASSERT_EQ(output(inverted_in.get_value(), levels), output(f, flipped));
                ASSERT_EQ(output(high.get_value(), levels), output(f, with_level(levels, a, true)));
                ASSERT_EQ(output(low.get_value(), levels), output(f, with_level(levels, a, false)));
                // Independence by definition: the output must stay the same for every pattern when
                // only this input flips. The result is compared with the mask's own answer after
                // the loop.
                independent = independent && output(f, levels) == output(f, flipped);
            }
            EXPECT_EQ(CDB_LUTMASK(6, f).is_independent_of(a), independent);

            // The pairs include a equal to b, for which switching and merging must both leave the
            // function as it was.
            for (int b = 0; b < 6; ++b) {
                CDB_LUTMASK switched(6, f);
                switched.switch_inputs(a, b);
                CDB_LUTMASK merged(6, f);
                merged.merge_input_to(a, b);
                for (int levels = 0; levels < 64; ++levels) {
                    const bool level_a = (levels >> a) & 1, level_b = (levels >> b) & 1;
                    // Uses the two levels saved above, because writing one input first would
                    // destroy the level the other needs.
                    const int exchanged = with_level(with_level(levels, a, level_b), b, level_a);
                    ASSERT_EQ(output(switched.get_value(), levels), output(f, exchanged)) << a << " " << b;
                    // After merging, the function sees the level of b in the place of a, and the
                    // level of a itself no longer matters.
                    ASSERT_EQ(output(merged.get_value(), levels), output(f, with_level(levels, a, level_b)));
                }
            }
        }
        // The function's input p reads LUT input permutation[p].
        const std::array<int, 6> permutation = {3, 0, 5, 1, 4, 2};
        CDB_LUTMASK rotated(6, f);
        rotated.rotate_inputs(permutation);
        for (int levels = 0; levels < 64; ++levels) {
            int source = 0;
            // With only LUT input 3 high, permutation[0] is 3, so function input 0 is high and the
            // source pattern is 1. The permutation contains a cycle of three inputs, so applying
            // it in the wrong direction would give another function.
            for (int p = 0; p < 6; ++p) source |= ((levels >> permutation[p]) & 1) << p;
            ASSERT_EQ(output(rotated.get_value(), levels), output(f, source));
        }
    }
}

// How plain, extended (eight-input) and arithmetic cells read one mask.
TEST(LUTMASK_TEST, CellsReadTheirRows)
{
    constexpr std::uint64_t only = 1;                   // the output of row 0 only
    EXPECT_TRUE(CDB_LUTMASK::lut_output(only, 6, 63));  // all inputs high: row 0
    // Pattern 62 has A low and reads row 1, which is 0 in this mask.
    EXPECT_FALSE(CDB_LUTMASK::lut_output(only, 6, 62));
    EXPECT_TRUE(CDB_LUTMASK::lut_output(only, 4, 15));
    EXPECT_TRUE(CDB_LUTMASK::lut_output(only, 4, 63 - 16));  // a fifth input is not read

    struct ROW {
        unsigned row;  // u = levels XOR 255
        int bit;       // mask bit read, -1 for a row that reads 0
    };
    // With H high, rows 32 and 127 have F low and read 0, while row 64 + 5 has G low and still
    // reads bit 5. With H low, C and D are ignored and F and G take their index places: 0x68 has
    // D, F and G low, which gives 4 + 8 = 12, hence bit 32 + 12.
    for (const ROW r :
         {ROW{0, 0}, ROW{31, 31}, ROW{32, -1}, ROW{64 + 5, 5}, ROW{127, -1}, ROW{128, 32 + 0}, ROW{128 + 8, 32 + 0},
          ROW{128 + 1, 32 + 1}, ROW{128 + 18, 32 + 18}, ROW{128 + 0x68, 32 + 12}, ROW{255, 32 + 31}}) {
        // Each mask has a single bit set, so the output must be true for exactly the bit the row
        // reads. An expected -1 matches no bit and demands false for all 64 masks.
        for (int bit = 0; bit < 64; ++bit)
            EXPECT_EQ(CDB_LUTMASK::extended_lut_output(std::uint64_t{1} << bit, r.row ^ 255U), bit == r.bit)
                << "row " << r.row << " bit " << bit;
    }

    const std::uint64_t arith = 0x0000'8001'0000'0002ULL;  // propagate row 1, generate rows 0 and 15
    EXPECT_TRUE(CDB_LUTMASK::arith_propagate(arith, 15 ^ 1));
    EXPECT_FALSE(CDB_LUTMASK::arith_propagate(arith, 15));
    // Generate rows lie 16 bits up in the mask. Levels 15 read row 0 at bit 16, levels 0 read row
    // 15 at bit 31, and levels 1 read row 14, which is clear.
    EXPECT_TRUE(CDB_LUTMASK::arith_generate(0x8001'0000ULL, 15));
    EXPECT_TRUE(CDB_LUTMASK::arith_generate(0x8001'0000ULL, 0));
    EXPECT_FALSE(CDB_LUTMASK::arith_generate(0x8001'0000ULL, 1));
}

TEST(LUTMASK_TEST, QuartersConstantsAndIndexBits)
{
    const CDB_LUTMASK mask(6, 0x123456789ABCDEF0ULL);
    // The first flag stands for the lowest 16 bits. Chosen quarters keep their position and the
    // others become zero, as the next case shows with the second and fourth.
    EXPECT_EQ(mask.get_sub_lutmask_from_4luts(true, false, false, false).get_value(), 0xDEF0u);
    EXPECT_EQ(mask.get_sub_lutmask_from_4luts(false, true, false, true).get_value(), 0x123400009ABC0000ULL);
    EXPECT_TRUE(CDB_LUTMASK(2, 0xF).is_vcc());  // only the four index bits count
    EXPECT_TRUE(CDB_LUTMASK(2, 0xF0).is_gnd());
    // The same value is not constant for six inputs, where 64 bits count and only four are set.
    EXPECT_FALSE(CDB_LUTMASK(6, 0xF).is_vcc());
    CDB_LUTMASK two(2, 0x1);
    two.invert();
    // Inverting stays within the four index bits; a full complement would also set the 60 bits
    // above them.
    EXPECT_EQ(two.get_value(), 0xEu);
    // Inputs are numbered from 0, so 5 is the last valid one for six inputs and 6 raises an
    // internal error.
    TEST_SUPPORT::expect_internal_error([] { CDB_LUTMASK(6, 0).invert_input(6); }, "LUT mask input 6", "CDB");
}

}  // namespace LUTMASK_CASES
