/*
 * Checks the small value types behind rapid recompile, that is, hints, preservation counts, the
 * director's switches and the fix-up flags, together with the bounding box that hints carry. No
 * session is needed, but the fix-up flags are static and outlive a test, so they must be left off.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host/fitcc/h/rapid_recompile.h"
#include "host/fitcc/h/rapid_recompile_op.h"

namespace {

TEST(RapidRecompile, RecordsKeepWhatTheyAreGiven)
{
    // The strength is a float: 0.99f widened to double is 0.9900000095367432, not 0.99, so the
    // comparison is exact.
    EXPECT_EQ(static_cast<double>(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high()), 0.9900000095367432);
    EXPECT_EQ(RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked(), 1.0f);

    RAPID_RECOMPILE_PLACER_HINT hint;
    hint.set_gid(7);
    hint.set_strength(0.5f);
    hint.set_box({1, 2, 3, 4});
    hint.set_from_pfit_netlist(true);
    const RAPID_RECOMPILE_PLACER_HINT copy = hint;
    EXPECT_EQ(copy.gid(), 7u);
    EXPECT_EQ(copy.strength(), 0.5f);
    EXPECT_EQ(copy.box(), (KTL::BBOX{1, 2, 3, 4}));
    EXPECT_TRUE(copy.from_pfit_netlist());

    const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS stats(-1, 12);
    // The count is unsigned, so -1 wraps to the largest 64-bit value.
    EXPECT_EQ(stats.get_num_preserved_routing_elements(), UINT64_MAX);
    EXPECT_EQ(stats.get_num_total_routing_elements(), 12u);

    RAPID_RECOMPILE_DIRECTOR director;
    director.set_optimization_enabled(static_cast<RAPID_RECOMPILE_OP_ENUM>(6), true);
    EXPECT_TRUE(director.get_recompile_needs_optimization(static_cast<RAPID_RECOMPILE_OP_ENUM>(6)));
    EXPECT_FALSE(director.is_optimization_enabled(static_cast<RAPID_RECOMPILE_OP_ENUM>(0)));
    EXPECT_FALSE(director.get_recompile_trait(static_cast<RAPID_RECOMPILE_TRAIT_ENUM>(5)));
}

TEST(RapidRecompile, PostRouteFixupIsAnyOfTheThreeKinds)
{
    EXPECT_FALSE(RAPID_RECOMPILE_OP::is_post_route_fixup_flow());
    for (void (*set)(bool) :
         {RAPID_RECOMPILE_OP::set_recompile_place_fixup_flow, RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro,
          RAPID_RECOMPILE_OP::set_recompile_hold_fixup_flow}) {
        set(true);
        // Each flag is cleared before the next is set; otherwise a setter that did nothing would
        // pass on the flag left by the one before.
        EXPECT_TRUE(RAPID_RECOMPILE_OP::is_post_route_fixup_flow());
        set(false);
    }
    EXPECT_FALSE(RAPID_RECOMPILE_OP::is_post_route_fixup_flow());
}

TEST(Bbox, ContainsItsEdges)
{
    // Both ends are inside: x runs from -2 to 3 and y from 0 to 5, so -3 and 4 are the first x
    // values outside.
    const KTL::BBOX box{-2, 0, 3, 5};
    for (const auto& [x, y] : {std::pair{-2, 2}, {3, 2}, {0, 0}, {0, 5}, {-2, 0}, {3, 5}})
        EXPECT_TRUE(box.contains(x, y));
    for (const auto& [x, y] : {std::pair{-3, 2}, {4, 2}, {0, -1}, {0, 6}}) EXPECT_FALSE(box.contains(x, y));
}

}  // namespace
