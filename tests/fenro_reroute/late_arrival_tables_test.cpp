#include "fitter/fenro/h/fenro_resyn_and_reroute_soln.h"
#include "fitter/fenro/h/fenro_truth_table_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The mask of a six-input function.
std::uint64_t mask_of(const std::function<bool(unsigned)>& f)
{
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 64; ++k)
        if (f(k)) mask |= std::uint64_t{1} << k;
    return mask;
}
bool bit(unsigned value, int i) { return ((value >> i) & 1U) != 0; }
bool eval(std::uint64_t mask, unsigned inputs) { return bit(static_cast<unsigned>((mask >> inputs) & 1U), 0); }

struct MOVE_CASE {
    const char* what;
    std::function<bool(unsigned)> driver;
    int u;  // late input of the driver
    std::function<bool(unsigned)> sink;
    int s;  // input of the sink the driver feeds
    int l;  // free input of the sink that takes the late signal
};

// For every value of the driver's inputs and the sink's other inputs, the sink computes after the move what it
// computed before: the driver's new output on s and the late signal on l.
TEST(LateArrivalMove, TheSinkComputesTheSameFunctionAfterTheMove)
{
    const MOVE_CASE cases[] = {
        {"AND: constant 0 without the late signal", [](unsigned a) { return bit(a, 0) && bit(a, 1); }, 1,
         [](unsigned b) { return bit(b, 2) != bit(b, 0); }, 2, 3},
        {"OR: constant 1 with the late signal", [](unsigned a) { return bit(a, 4) || (bit(a, 0) && bit(a, 2)); }, 4,
         [](unsigned b) { return bit(b, 1) && (bit(b, 0) || bit(b, 5)); }, 1, 2},
        {"NAND of three into a mux", [](unsigned a) { return !(bit(a, 0) && bit(a, 1) && bit(a, 5)); }, 5,
         [](unsigned b) { return bit(b, 3) ? bit(b, 0) : bit(b, 1); }, 0, 4},
    };
    for (const MOVE_CASE& c : cases) {
        const std::uint64_t d = mask_of(c.driver);
        const std::uint64_t s = mask_of(c.sink);
        FENRO_LATE_ARRIVAL_MOVE move;
        ASSERT_TRUE(fenro_late_arrival_move_tables(truth_table_of_lutmask(d, true), truth_table_of_lutmask(s, false),
                                                   c.s, c.u, move))
            << c.what;
        ASSERT_FALSE(truth_table_depends_on(move.sink_table, c.l)) << c.what;
        FENRO_TRUTH_TABLE placed;
        truth_table_swap_vars(move.sink_table, placed, c.l, c.u + 6);
        const std::uint64_t new_sink = placed[0];
        EXPECT_EQ(truth_table_support_size(truth_table_of_lutmask(move.driver_mask, false)) <
                      truth_table_support_size(truth_table_of_lutmask(d, false)),
                  true)
            << c.what << ": the driver loses the late input";
        for (unsigned a = 0; a < 64; ++a)
            for (unsigned b = 0; b < 64; ++b) {
                if (bit(b, c.l)) continue;  // the free input carried nothing before
                const unsigned before = (b & ~(1U << c.s)) | (eval(d, a) ? 1U << c.s : 0U);
                unsigned after = (b & ~(1U << c.s)) | (eval(move.driver_mask, a) ? 1U << c.s : 0U);
                after = (after & ~(1U << c.l)) | (bit(a, c.u) ? 1U << c.l : 0U);
                ASSERT_EQ(eval(new_sink, after), eval(s, before)) << c.what << " a=" << a << " b=" << b;
            }
    }
}

TEST(LateArrivalMove, ADriverNotConstantForEitherValueOfTheLateInputGivesNoMove)
{
    const std::uint64_t xor01 = mask_of([](unsigned a) { return bit(a, 0) != bit(a, 1); });
    FENRO_LATE_ARRIVAL_MOVE move;
    EXPECT_FALSE(fenro_late_arrival_move_tables(truth_table_of_lutmask(xor01, true),
                                                truth_table_of_lutmask(0xAAAAAAAAAAAAAAAAULL, false), 0, 1, move));
}
}  // namespace
