/*
 * Checks the bookkeeping of kelo register placements by location and clock, along with two small
 * lookup tables for clock data. can_place only answers whether a placement is legal and why not,
 * place also records it, and unplace takes it out again, from several threads at once if need be.
 */
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/place/h/lchip_kelo_manager.h"

namespace {

// Made-up addresses that serve as two distinct clock identities. No object lies behind them, so
// they must not be dereferenced.
const CDB_ATOM_OTERM* clock_a() { return reinterpret_cast<const CDB_ATOM_OTERM*>(0x1000); }
const CDB_ATOM_OTERM* clock_b() { return reinterpret_cast<const CDB_ATOM_OTERM*>(0x2000); }

}  // namespace

TEST(LchipKeloManager, LegalityOfPlacements)
{
    LCHIP_KELO_MANAGER manager;
    EXPECT_EQ(manager.can_place(10, clock_a(), false, true), std::make_pair(true, 0));
    EXPECT_TRUE(manager.place(10, clock_a(), false, true));
    // The same clock again is an overuse the router may override; another clock a real conflict.
    EXPECT_EQ(manager.can_place(10, clock_a(), false, true), std::make_pair(false, int(LCHIP_KELO_CONFLICT_OVERUSE)));
    EXPECT_EQ(manager.can_place(10, clock_a(), true, true), std::make_pair(false, int(LCHIP_KELO_CONFLICT_CLOCK)));
    EXPECT_FALSE(manager.place(10, clock_b(), false, true));
    // The refused placement of clock_b was recorded all the same, beside that of clock_a.
    EXPECT_EQ(manager.get_placements().size(), 2u);

    manager.unplace(10, clock_b(), false);
    manager.unplace(10, clock_b(), false);  // nothing left of that clock: no effect
    EXPECT_EQ(manager.get_placements(), (std::vector<LCHIP_KELO_PLACEMENT>{{10, clock_a(), false}}));
    // Without a clock, whatever is left at the location goes.
    manager.unplace(10);
    EXPECT_TRUE(manager.get_placements().empty());

    manager.inject_conflict(11, LCHIP_KELO_CONFLICT_LOCATION);
    EXPECT_EQ(manager.can_place(11, clock_a(), false, true), std::make_pair(false, int(LCHIP_KELO_CONFLICT_LOCATION)));
    EXPECT_STREQ(LCHIP_KELO_CONFLICT::describe_conflict_type(LCHIP_KELO_CONFLICT_CLOCK),
                 "location holds a kelo register of another clock");
}

TEST(LchipKeloManager, ClockDataAndConcurrentUnplace)
{
    LCHIP_KELO_MANAGER manager;
    EXPECT_EQ(manager.get_delay_from_rowclk_gid(5), 0);
    manager.set_rowclock_delay(5, 3);
    EXPECT_EQ(manager.get_delay_from_rowclk_gid(5), 3);
    EXPECT_EQ(manager.get_clock_spine_tap_re_driving_kelo(clock_a(), 7), -1);
    manager.set_clock_spine_tap(clock_a(), 7, 99);
    EXPECT_EQ(manager.get_clock_spine_tap_re_driving_kelo(clock_a(), 7), 99);

    for (int gid = 0; gid < 64; ++gid) manager.place(gid, clock_a(), false, true);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&manager, t] {
            // Thread 1 takes 1, 5, 9 up to 61: each thread removes its own 16 locations, and
            // together they cover all 64.
            for (int gid = t; gid < 64; gid += 4) manager.unplace(gid, clock_a(), false);
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_TRUE(manager.get_placements().empty());
}
