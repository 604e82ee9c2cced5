/*
 * Checks how the JV and JX device rules turn a LUT mask and input states into an output level.
 * Each table row builds fresh inputs, evaluates a mask and compares the result; the arithmetic
 * rows also check the carry and share passed by pointer. In the plain and extended modes a high
 * input that is read lowers the mask index, and the output is the complement of the addressed bit.
 * Forbidden states, arguments and families must raise internal errors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "fitter/fenro/h/fenro_rtm_device.h"
#include "tests/support/internal_error_expect.h"

namespace {

// Inputs A to H in the given states.
void set_states(FENRO_RTM_LUT_INPUTS& inputs, std::initializer_list<RTM_INPUT_STATE> states)
{
    int i = 0;
    for (const RTM_INPUT_STATE state : states) inputs[i++].state = state;
}

// The one is 64 bits wide because the tests shift it as far as 63.
constexpr std::uint64_t bit(int i) { return std::uint64_t{1} << i; }

TEST(DEVICE_RULES_TEST, PlainLutReadsTheComplementOfTheAddressedBit)
{
    struct CASE {
        std::initializer_list<RTM_INPUT_STATE> states;
        std::uint64_t mask;
        int result;
    };
    const RTM_INPUT_STATE X = DONT_CARE;
    // An input that is not VCC adds its weight to the index: with only A high, 63 loses 1 and bit
    // 62 is read. A set bit gives 0, so mask bit(62) yields 0, while bit(63) is not read and
    // yields 1.
    for (const CASE& c : {
             CASE{{X, X, X, X, X, X}, 0, 1},        // all don't-care address the all-ones index
             CASE{{X, X, X, X, X, X}, bit(63), 0},  //
             CASE{{VCC, GND, GND, GND, GND, GND}, bit(62), 0},
             CASE{{VCC, GND, GND, GND, GND, GND}, bit(63), 1},
             CASE{{VCC, VCC, VCC, VCC, VCC, VCC}, bit(0), 0},
         }) {
        FENRO_RTM_LUT_INPUTS inputs;
        set_states(inputs, c.states);
        EXPECT_EQ(EvalPlainLut(c.mask, inputs), c.result) << c.mask;
    }
    FENRO_RTM_LUT_INPUTS inputs;
    inputs[5].state = MUTABLE;
    TEST_SUPPORT::expect_internal_error([&] { EvalPlainLut(0, inputs); }, "inputs[i].state != MUTABLE", "FENRO");
}

TEST(DEVICE_RULES_TEST, ExtendedLutsChooseTheirHalfOrQuarter)
{
    const FENRO_RTM_DEVICE_JX jx(29);
    const FENRO_RTM_DEVICE_JV jv(15);
    struct CASE {
        const FENRO_RTM_DEVICE* rules;
        std::initializer_list<RTM_INPUT_STATE> states;
        int addressed_bit;
    };
    const RTM_INPUT_STATE G = GND;
    // In the JX high half F takes the position of weight 4, so F high turns 63 into 59. In JV, G
    // has that weight while E is low; E high takes off 16 and F 32, so with E, F and G all high
    // the index is 15 and G takes off nothing.
    for (const CASE& c : {
             // JX: H high reads (A, B, C, D, E) in the low half, else (A, B, F, G, E) in the high half.
             CASE{&jx, {G, G, G, G, G, G, G, VCC}, 31},
             CASE{&jx, {VCC, G, G, G, G, VCC, VCC, VCC}, 30},  // F and G not read
             CASE{&jx, {G, G, G, G, G, G, G, G}, 63},
             CASE{&jx, {G, G, VCC, VCC, G, G, G, DONT_CARE}, 63},  // C and D not read
             CASE{&jx, {G, G, G, G, G, VCC, G, G}, 59},
             // JV: E and F choose the quarter; a high E reads G in C's place.
             CASE{&jv, {G, G, G, G, G, G, G}, 63},
             CASE{&jv, {G, G, VCC, G, G, G, G}, 63},  // E low: C not read
             CASE{&jv, {G, G, G, G, G, G, VCC}, 59},
             CASE{&jv, {G, G, G, G, VCC, G, G}, 47},
             CASE{&jv, {G, G, G, G, VCC, VCC, VCC}, 15},
         }) {
        FENRO_RTM_LUT_INPUTS inputs;
        set_states(inputs, c.states);
        EXPECT_EQ(c.rules->EvalExtendedLut(bit(c.addressed_bit), inputs), 0) << c.addressed_bit;
        EXPECT_EQ(c.rules->EvalExtendedLut(~bit(c.addressed_bit), inputs), 1) << c.addressed_bit;
    }
    FENRO_RTM_LUT_INPUTS inputs;
    // H is high, so F plays no part in the output, yet its mutable state is refused: the check
    // also covers inputs the chosen half skips.
    set_states(inputs, {G, G, G, G, G, MUTABLE, G, VCC});
    TEST_SUPPORT::expect_internal_error([&] { jx.EvalExtendedLut(0, inputs); }, "inputs[i].state != MUTABLE", "FENRO");
}

TEST(DEVICE_RULES_TEST, ArithmeticLutsSumAndCarry)
{
    FENRO_RTM_DEVICE_JX jx(52);
    const FENRO_RTM_DEVICE_JV jv(54);
    struct CASE {
        const char* name;
        const FENRO_RTM_DEVICE* rules;
        bool physical;
        bool shared;
        std::uint64_t mask;
        RTM_INPUT_STATE carry_in;
        RTM_INPUT_STATE share_in;
        int sum;
        RTM_INPUT_STATE carry_out;
        RTM_INPUT_STATE share_out;
    };
    // Inputs A to F low: the arithmetic index is 15.
    for (const CASE& c : {
             // Plain JX rows add bit 15, bit 31 and the carry and return the complement of the sum
             // bit: 0 + 1 + 1 = 2 gives sum 1 and a high carry. In physical rows a set bit 15
             // passes the carry on, and a clear one lets bit 31 supply it. In the JV rows bit 47
             // decides the outgoing share, whatever share came in.
             CASE{"jx f0", &jx, false, false, bit(15), GND, DONT_CARE, 0, GND, DONT_CARE},
             CASE{"jx f0 f1 c", &jx, false, false, bit(15) | bit(31), VCC, DONT_CARE, 0, VCC, DONT_CARE},
             CASE{"jx f1 c", &jx, false, false, bit(31), VCC, DONT_CARE, 1, VCC, DONT_CARE},
             CASE{"jx none", &jx, false, false, 0, GND, DONT_CARE, 1, GND, DONT_CARE},
             CASE{"jx physical f0 keeps carry", &jx, true, false, bit(15), VCC, DONT_CARE, 1, VCC, DONT_CARE},
             CASE{"jx physical f1", &jx, true, false, bit(31), VCC, DONT_CARE, 0, VCC, DONT_CARE},
             CASE{"jx physical none", &jx, true, false, 0, VCC, DONT_CARE, 0, GND, DONT_CARE},
             CASE{"jv not shared overwrites share", &jv, false, false, 0, GND, DONT_CARE, 0, GND, GND},
             CASE{"jv g from mask", &jv, false, false, bit(47), GND, DONT_CARE, 1, GND, VCC},
             CASE{"jv shared", &jv, false, true, bit(15), VCC, VCC, 0, VCC, GND},
         }) {
        // The JX rows all point at this one object, so the flag is written for every row;
        // otherwise a physical row would alter those after it.
        jx.set_arith_physical_lutmask(c.physical);
        FENRO_RTM_LUT_INPUTS inputs;
        set_states(inputs, {GND, GND, GND, GND, GND, GND});
        RTM_INPUT_STATE carry = c.carry_in;
        RTM_INPUT_STATE share = c.share_in;
        EXPECT_EQ(c.rules->EvalArithLut(c.mask, inputs, c.shared, &carry, &share), c.sum) << c.name;
        EXPECT_EQ(carry, c.carry_out) << c.name;
        EXPECT_EQ(share, c.share_out) << c.name;
    }
    FENRO_RTM_LUT_INPUTS inputs;
    RTM_INPUT_STATE carry = DONT_CARE;
    RTM_INPUT_STATE share = DONT_CARE;
    TEST_SUPPORT::expect_internal_error([&] { jx.EvalArithLut(0, inputs, false, &carry, &share); },
                                        "*carry == VCC || *carry == GND", "FENRO");
    // With a valid carry the share arguments are left as the cause: JX refuses sharing altogether,
    // and JV needs a definite share, which is still DONT_CARE.
    carry = GND;
    TEST_SUPPORT::expect_internal_error([&] { jx.EvalArithLut(0, inputs, true, &carry, &share); }, "!shared", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { jv.EvalArithLut(0, inputs, true, &carry, &share); },
                                        "!shared || *share == VCC || *share == GND", "FENRO");
}

TEST(DEVICE_RULES_TEST, FamilyChoosesTheRules)
{
    for (const int family : {15, 54})
        EXPECT_NE(dynamic_cast<FENRO_RTM_DEVICE_JV*>(FENRO_RTM_DEVICE::create(family).get()), nullptr);
    for (const int family : {28, 29, 44, 52, 67})
        EXPECT_NE(dynamic_cast<FENRO_RTM_DEVICE_JX*>(FENRO_RTM_DEVICE::create(family).get()), nullptr);
    for (const int family : {0, 14, 30, 68})
        TEST_SUPPORT::expect_internal_error([&] { FENRO_RTM_DEVICE::create(family); },
                                            "Unsupported family in FENRO_RETIME.", "FENRO");
    TEST_SUPPORT::expect_internal_error([] { FENRO_RTM_DEVICE_JV rules(29); },
                                        "family() == DEV_FAMILY_JUVERA || family() == DEV_FAMILY_MIRELL", "FENRO");
    TEST_SUPPORT::expect_internal_error([] { FENRO_RTM_DEVICE_JX rules(15); }, "false", "FENRO");
}

}  // namespace
