/*
 * Pins the arithmetic of costs and delays at the exact values where results change. A COST is an
 * unsigned 64-bit number whose two highest bit patterns mean undefined and infinite, so sums,
 * differences, products and conversions are probed next to 2^63 and 2^64. A MINMAX_DELAY has four
 * signed fields, each of which may be undefined, and the tests follow how that state spreads
 * through sums, reductions and the 16-bit compact form. Tables of operands and expected results
 * are run through the operators in loops, and broken preconditions are matched by the text of the
 * failed check.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "infra_test_support.h"

namespace {

using TARVON::COMPACT_MINMAX_DELAY;
using TARVON::COST;
using TARVON::DELAY_PICOS;
using TARVON::MINMAX_DELAY;
using TEST_SUPPORT::expect_internal_error;

// The largest ordinary cost, 2^64 - 3, as 2^64 - 2 is infinite and 2^64 - 1 is undefined.
constexpr std::uint64_t MAX_FINITE = COST::INF_VALUE - 1;
// 2^63. Two operands below it add up to at most 2^64 - 2, so their sum cannot wrap.
constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
// The value that marks a delay field as undefined. It is an ordinary int64, so plain arithmetic
// can land on it, as U - 1 plus 1 does.
constexpr std::int64_t U = MINMAX_DELAY::UNDEF_VALUE;

// Formats through operator<<, so case labels use the same output that the printing tests check.
template <class T>
std::string text_of(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(CostTest, ReservedValuesAndDefault)
{
    // A default cost is undefined, not zero, so a sum has to start from COST(0u).
    EXPECT_FALSE(COST().is_def());
    EXPECT_EQ(COST(), COST::UNDEF);
    EXPECT_TRUE(COST::INF.is_def());
    EXPECT_EQ(COST::UNDEF.raw(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(COST::INF.raw(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_TRUE(COST::INF > COST(MAX_FINITE));
    EXPECT_TRUE(COST(3u) < COST(5u));
}

TEST(CostTest, AdditionAndSubtractionRules)
{
    // An undefined operand on either side makes both results undefined. Infinity absorbs finite
    // operands, but infinity minus itself is undefined. Finite sums saturate at infinity and
    // differences stop at zero, so 3 - 5 gives 0.
    struct CASE {
        COST a, b, sum, difference;
    };
    const COST U_ = COST::UNDEF, I = COST::INF;
    const CASE cases[] = {
        {U_, I, U_, U_},
        {I, U_, U_, U_},
        {I, COST(5u), I, I},
        {I, COST(1u), I, I},  // the sum's bits are UNDEF's
        {I, COST(0u), I, I},
        {COST(1u), I, I, COST(0u)},
        {U_, COST(0u), U_, U_},
        {COST(1u), U_, U_, U_},
        {COST(0u), U_, U_, U_},
        {COST(7u), I, I, COST(0u)},
        {I, I, I, U_},
        {COST(3u), COST(5u), COST(8u), COST(0u)},
        {COST(MAX_FINITE - 2), COST(5u), I, COST(MAX_FINITE - 7)},  // (2^64 - 3) + 5
        {COST(MAX_FINITE - 1), COST(3u), I, COST(MAX_FINITE - 4)},  // (2^64 - 4) + 3
        {COST(MAX_FINITE), COST(MAX_FINITE), I, COST(0u)},          // wraps past 2^64
        {COST(MAX_FINITE - 1), COST(1u), COST(MAX_FINITE), COST(MAX_FINITE - 2)},
        // Around 2^63, where the operands leave the common case.
        {COST(HALF - 1), COST(HALF - 1), I, COST(0u)},  // the largest common-case sum is INF's bits
        {COST(HALF - 1), COST(HALF - 2), COST(MAX_FINITE), COST(1u)},
        {COST(HALF), COST(HALF - 3), COST(MAX_FINITE), COST(3u)},
        {COST(HALF - 1), COST(HALF), I, COST(0u)},  // the sum's bits are UNDEF's
        {COST(HALF), COST(5u), COST(HALF + 5), COST(HALF - 5)},
        {COST(5u), COST(HALF), COST(HALF + 5), COST(0u)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(text_of(c.a) + " and " + text_of(c.b));
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.difference);
        COST a = c.a;
        a += c.b;
        EXPECT_EQ(a, c.sum);
        // The += above has changed the copy, so it is set back before -= is tried.
        a = c.a;
        a -= c.b;
        EXPECT_EQ(a, c.difference);
    }
}

TEST(CostTest, Scaling)
{
    // Zero times infinity has no meaningful value and becomes undefined, while a finite cost times
    // zero is plain 0.
    EXPECT_EQ(COST::INF * 0.0, COST::UNDEF);
    EXPECT_EQ(COST::INF * 0.5, COST::INF);
    EXPECT_EQ(COST::UNDEF * 2.0, COST::UNDEF);
    // Products are truncated: 10 * 0.25 is 2.5 and gives 2. Building a COST from 2.5 rounds to 3
    // instead.
    EXPECT_EQ(COST(10u) * 0.25, COST(2u));
    EXPECT_EQ(0.25 * COST(10u), COST(2u));
    EXPECT_EQ(COST(std::uint64_t{1} << 63) * 2.0, COST::INF);
    EXPECT_EQ(COST(7u) * 0.0, COST(0u));
    EXPECT_EQ(COST(3u) * 0.999999, COST(2u));
    EXPECT_EQ(COST(5u) * std::numeric_limits<double>::infinity(), COST::INF);
    EXPECT_EQ(COST::UNDEF * 0.0, COST::UNDEF);
    expect_internal_error([] { (void)(COST(5u) * -1.0); }, "f>=0", "TARVON");
    // The factor is checked even when the cost is undefined, so a negative one is not hidden by
    // the undefined result.
    expect_internal_error([] { (void)(COST::UNDEF * -1.0); }, "f>=0", "TARVON");
    // NaN fails the check because f >= 0 is false for it.
    expect_internal_error([] { (void)(COST(5u) * std::nan("")); }, "f>=0", "TARVON");
}

// Products on either side of 2^63, where the conversions change: rounding and truncation must not.
TEST(CostTest, ScalingAroundTwoToThe63)
{
    // Just below 2^63 doubles lie 1024 apart, so HALF - 1 becomes 2^63 before it is multiplied,
    // while HALF - 4096 is a multiple of 1024 and stays exact.
    struct CASE {
        std::uint64_t value;
        double factor;
        COST product;
    };
    const CASE cases[] = {
        {HALF - 1, 1.0, COST(HALF)},              // the value rounds up to 2^63 as a double
        {HALF - 4096, 1.0, COST(HALF - 4096)},    // exact below 2^63
        {HALF >> 1, 2.0, COST(HALF)},             // a small value, a product of exactly 2^63
        {HALF >> 1, 3.0, COST(3 * (HALF >> 1))},  // a product above 2^63
        {HALF, 0.5, COST(HALF >> 1)},             // a large value, a small product
        {HALF, 1.0, COST(HALF)},
        {MAX_FINITE, 0.5, COST(HALF)},  // 2^64 - 3 rounds up to 2^64 first
        {MAX_FINITE, 1.0, COST::INF},   // rounds up to 2^64
        {MAX_FINITE, 0.0, COST(0u)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " * " + std::to_string(c.factor));
        EXPECT_EQ(COST(c.value) * c.factor, c.product);
    }
}

// A weight below 1 scales as its value does, without the product's checks: on either side of 2^63 too.
TEST(CostTest, ScalingByAWeight)
{
    const std::uint64_t values[] = {0, 1, 3, 1000, HALF - 4096, HALF - 1, HALF, MAX_FINITE};
    // The fourth weight carries the rounding of 0.01f into a double, and the last is the largest
    // double below 1. Even MAX_FINITE, which is 2^64 as a double, times that last weight gives
    // 2^64 - 2048, still below the reserved values.
    const double weights[] = {0.0, 0.01, 0.5, 1.0 - static_cast<double>(0.01f), std::nextafter(1.0, 0.0)};
    for (const std::uint64_t value : values) {
        for (const double weight : weights) {
            SCOPED_TRACE(std::to_string(value) + " * " + std::to_string(weight));
            EXPECT_EQ(COST(value) * TARVON::COST_WEIGHT(weight), COST(value) * weight);
        }
    }
    // The reserved costs follow the same rules as with a plain factor, so a zero weight turns
    // infinity into undefined.
    EXPECT_EQ(COST::INF * TARVON::COST_WEIGHT(0.0), COST::UNDEF);
    EXPECT_EQ(COST::UNDEF * TARVON::COST_WEIGHT(0.5), COST::UNDEF);
    // The upper end is exclusive, so 1.0 is refused along with negative weights and NaN.
    for (const double weight : {-0.5, 1.0, std::nan("")}) {
        expect_internal_error([&] { (void)TARVON::COST_WEIGHT(weight); }, "weight >= 0 && weight < 1", "TARVON");
    }
}

// Conversion rounds to the nearest integer with halves going up, and saturates to infinity from
// 2^64 on.
TEST(CostTest, FromFloatingValue)
{
    EXPECT_EQ(COST(2.5), COST(3u));
    EXPECT_EQ(COST(2.4), COST(2u));
    EXPECT_EQ(COST(0.4f), COST(0u));
    // A tiny negative value, down to -1e-12, counts as zero; -1e-6 at the end is beyond that
    // tolerance and is an error.
    EXPECT_EQ(COST(-1e-13), COST(0u));
    EXPECT_EQ(COST(3e19), COST::INF);
    EXPECT_EQ(COST(18446744073709551616.0), COST::INF);  // exactly 2^64
    EXPECT_EQ(COST(std::numeric_limits<double>::infinity()), COST::INF);
    EXPECT_EQ(COST(-0.0), COST(0u));
    EXPECT_EQ(COST(4503599627370495.5), COST(std::uint64_t{1} << 52));                  // 2^52 - 0.5 rounds half up
    // The largest double below 2^63, followed by 2^63 itself, so both sides of the signed 64-bit
    // limit are converted.
    EXPECT_EQ(COST(9223372036854774784.0), COST(std::uint64_t{9223372036854774784u}));  // 2^63 - 1024
    EXPECT_EQ(COST(9223372036854775808.0), COST(std::uint64_t{1} << 63));
    EXPECT_EQ(COST(1.5e19), COST(std::uint64_t{15000000000000000000u}));
    expect_internal_error([] { (void)COST(-1e-6); }, "f>=-1e-12", "TARVON");
}

TEST(CostTest, UndefinedCostsCannotBeComparedOrRead)
{
    // Ordering needs both operands defined, whichever side the undefined one is on. Equality has
    // no such rule, as the tests compare with COST::UNDEF throughout.
    expect_internal_error([] { (void)(COST::UNDEF < COST(1u)); }, "a.is_def() && b.is_def()", "TARVON");
    expect_internal_error([] { (void)(COST(1u) >= COST::UNDEF); }, "a.is_def() && b.is_def()", "TARVON");
    expect_internal_error([] { (void)COST::UNDEF.value(); }, "is_def()", "TARVON");
    EXPECT_EQ(COST::INF.value(), COST::INF_VALUE);
}

TEST(CostTest, Printing)
{
    EXPECT_EQ(text_of(COST::UNDEF), "undef");
    EXPECT_EQ(text_of(COST::INF), "+inf");
    EXPECT_EQ(text_of(COST(MAX_FINITE)), "18446744073709551613");
    EXPECT_EQ(text_of(DELAY_PICOS()), "undef");
    EXPECT_EQ(text_of(DELAY_PICOS(-17)), "-17");
    EXPECT_EQ(TARVON::to_string(DELAY_PICOS(42)), "42");
    EXPECT_FALSE(DELAY_PICOS().is_defined());
    // Zero is a real delay, distinct from the undefined default.
    EXPECT_TRUE(DELAY_PICOS(0).is_defined());
}

// The rule is not symmetric: an undefined field on the left spoils just itself, while one on the
// right makes all four fields of the result undefined. Defined fields subtract with sign, so they
// may go below zero, unlike costs.
TEST(MinmaxDelayTest, ArithmeticPropagatesUndefinedFields)
{
    struct CASE {
        MINMAX_DELAY a, b, sum, difference;
    };
    const MINMAX_DELAY all_undef;
    const CASE cases[] = {
        {{1, U, 3, 4}, MINMAX_DELAY(1), {1, U, 3, 4}, {1, U, 3, 4}},  // left undefined: left unchanged
        {{1, 2, 3, 4}, {0, U, 0, 0}, all_undef, all_undef},           // right undefined: all undefined
        {{1, 2, 3, 4}, MINMAX_DELAY(1), {2, 3, 4, 5}, {0, 1, 2, 3}},
        {MINMAX_DELAY::zero(), {-5, 6, -7, 8}, {-5, 6, -7, 8}, {5, -6, 7, -8}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(text_of(c.a) + " and " + text_of(c.b));
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.difference);
    }
}

// The one-test sum is the left-to-right sum of operator+ whether its operands lie within the range where fields
// add as plain numbers or not: undefined fields, on the left and on the right, and sums that wrap onto the
// undefined value.
TEST(MinmaxDelayTest, SumInOrderIsTheLeftToRightSum)
{
    // The second case keeps its fields from -2^40 to 2^40 - 1 and the third reaches 2^40 itself,
    // so both sides of this bound are tried.
    constexpr std::int64_t BOUND = std::int64_t{1} << 40;
    const std::vector<std::vector<MINMAX_DELAY>> cases = {
        {{1, 2, 3, 4}, {-5, 6, -7, 8}, MINMAX_DELAY(32767)},
        {{BOUND - 1, -BOUND, 0, 0}, {BOUND - 1, -BOUND, 0, 0}, {BOUND - 1, -BOUND, 1, 1}},
        {{BOUND, 0, 0, 0}, {BOUND, 0, 0, 0}, MINMAX_DELAY::zero()},
        {{1, U, 3, 4}, MINMAX_DELAY(1), {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {1, U, 3, 4}, MINMAX_DELAY(1)},
        {{U - 1, 0, 0, 0}, MINMAX_DELAY(1), MINMAX_DELAY(5)},
        {{U - 1, 0, 0, 0}, MINMAX_DELAY(0, 0, 0, 1), MINMAX_DELAY(5)},
        {{U, 0, 0, 0}, MINMAX_DELAY(-1), MINMAX_DELAY(5)},
    };
    // With {U - 1, 0, 0, 0}, 1 and 5, the first step brings the first field to U, and the second
    // leaves it there, giving {U, 6, 6, 6}. Adding the numbers in one go would give U + 4 in that
    // field instead.
    for (const std::vector<MINMAX_DELAY>& c : cases) {
        EXPECT_EQ(TARVON::sum_in_order(c[0], c[1], c[2]), c[0] + c[1] + c[2]) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_EQ(TARVON::sum_in_order(c[0], c[1]), c[0] + c[1]) << c[0] << " " << c[1];
    }
    EXPECT_EQ(TARVON::sum_in_order(MINMAX_DELAY(2)), MINMAX_DELAY(2));
}

TEST(MinmaxDelayTest, DefinednessReductionsAndPrinting)
{
    EXPECT_FALSE(MINMAX_DELAY().is_defined());
    // One undefined field is enough to make the whole delay undefined.
    EXPECT_FALSE(MINMAX_DELAY(1, 2, 3, U).is_defined());
    EXPECT_TRUE(MINMAX_DELAY::zero().is_defined());
    // The reductions look at all four fields: the smallest here is the second, the largest the
    // fourth.
    EXPECT_EQ(MINMAX_DELAY(12, 9, 40, 41).min_delay(), 9);
    EXPECT_EQ(MINMAX_DELAY(12, 9, 40, 41).max_delay(), 41);
    EXPECT_EQ(text_of(MINMAX_DELAY(12, 15, U, 40)), "[12,15,undef,40]");
    EXPECT_EQ(text_of(MINMAX_DELAY(U, 2, 3, 4)), "[undef,2,3,4]");

    MINMAX_DELAY m(-3, 0, U, 7);
    // Raises -3 to 0 but leaves the undefined marker as it is, so an undefined field does not turn
    // into a defined one.
    m.clamp_negative();
    EXPECT_EQ(m, MINMAX_DELAY(0, 0, U, 7));
}

TEST(MinmaxDelayTest, CompactFormClampsEachField)
{
    // Fields are clamped to the 16-bit range, -32768 to 32767. The compact form has no undefined
    // state here: U becomes 32767 and comes back as that number, so the way back does not restore
    // it.
    const auto compact = static_cast<COMPACT_MINMAX_DELAY>(MINMAX_DELAY(40000, -40000, U, -12));
    EXPECT_EQ(compact, COMPACT_MINMAX_DELAY(32767, -32768, 32767, -12));
    EXPECT_EQ(compact.to_minmax(), MINMAX_DELAY(32767, -32768, 32767, -12));
    EXPECT_EQ(COMPACT_MINMAX_DELAY::all_saturated().to_minmax(), MINMAX_DELAY(32767));
}

}  // namespace
