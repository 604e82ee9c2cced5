// Row-clock regions of a skew run: spare row clocks reserved per region, clock inputs moved to the row
// clock of the delay they want and back, the delay limit of a region and the hold answer of the no-hold
// skew modes.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_row_clock_preparation.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_delays.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_fabric.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// The row clocks of the region headed by tile (x, y), in gid order.
std::vector<int> row_clocks_at(int x, int y)
{
    const DEVICE_FABRIC& fabric = DMGR_UTILITY::get_current_device()->get_fabric();
    std::vector<int> gids;
    const std::size_t tile = fabric.tile_of(x, y);
    // The routing elements of a tile are the half-open index range from its own entry to that of
    // the next tile. Walking it upwards is what gives the order the tests index by.
    for (std::uint32_t i = fabric.tile_first_route[tile]; i < fabric.tile_first_route[tile + 1]; ++i)
        if (fabric.route_element[i] == DEV_ELEMENT_ROW_CLOCK) gids.push_back(dev_routing_gid_of_index(i));
    return gids;
}

// Fixture that holds the host's row clock manager, the row clocks of two regions, and the delay
// and region tables that the moves work on. Inputs go through routed() to become movable, then
// through RecordRowClockInput() to reserve spares, before a test asks for a move.
class ROW_CLOCK_REGIONS_TEST : public RETIME_TEST {
protected:
    void SetUp() override
    {
        // The design has to be started first, because the lines below fetch their objects from it.
        start(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        kelo = FENRO_AMU::Get()->get_kelo_manager();
        ASSERT_NE(kelo, nullptr);
        region0 = row_clocks_at(0, 0);
        region1 = row_clocks_at(0, 2);
        // The tests address region0 by positions 0 to 5, so a device with another count must stop
        // here.
        ASSERT_EQ(region0.size(), 6u);
        // Calibration is opened before routed() adds inputs to it.
        delays.BeginCalibration();
    }
    CDB_ATOM_ITERM* clock_of(const std::string& name) { return atom(name)->get_input_term_by_type(DB_IPORT_CLK); }
    // A calibrated clock input routed on `rowclock`.
    CDB_ATOM_ITERM* routed(const std::string& name, int rowclock)
    {
        CDB_ATOM_ITERM* input = clock_of(name);
        // Both steps matter: the row clock gives the input a region, and the calibration makes it
        // eligible, since MoveToDelayedRowClock() turns down an input that has none.
        kelo->set_routed_rowclock(input, rowclock);
        delays.CalibrateInput(input, 0, ALM_FF, FENRO_DELAY_VECTOR{FENRO_4_DELAYS{}}, 1);
        return input;
    }

    // Both pointers are borrowed from the running design and stay null until SetUp() has run.
    FENRO_TDB_API* tdb = nullptr;
    LCHIP_KELO_MANAGER* kelo = nullptr;
    std::vector<int> region0, region1;
    FENRO_SKEW_DELAYS delays;
    FENRO_ROW_CLOCK_REGIONS regions;
};

}  // namespace

TEST_F(ROW_CLOCK_REGIONS_TEST, HostRegionsAndDelayedRowClocks)
{
    EXPECT_EQ(kelo->get_rowclock_gid_region_id(region0[0]), kelo->get_rowclock_gid_region_id(region0[5]));
    EXPECT_EQ(kelo->get_rowclock_gid_region_id(region0[0]), 0);
    EXPECT_EQ(kelo->get_rowclock_gid_region_id(region1[0]), 1);
    EXPECT_EQ(kelo->get_rowclock_gid_region_id(dev_routing_gid_of_index(0)), -1);  // not a row clock

    // The query below leaves out the row clock it is asked about as well as those in use, so with
    // position 2 occupied the six shrink to four.
    kelo->set_routed_rowclock(clock_of("chain0"), region0[2]);
    EXPECT_EQ(kelo->get_unused_rowclocks(region0[0]),
              (std::vector<int>{region0[1], region0[3], region0[4], region0[5]}));

    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[0], 2), -1);
    // Position 4 is assigned before position 3 on purpose: the lookup must go by gid order and not
    // by the order of assignment.
    kelo->assign_rowclock_to_delay(region0[4], 2);
    kelo->assign_rowclock_to_delay(region0[3], 2);
    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[5], 2), region0[3]);  // first in gid order
    EXPECT_EQ(kelo->find_rowclock_with_delay(region1[0], 2), -1);          // another region
    // Once position 3 gives up the delay, the same lookup falls through to position 4.
    kelo->unassign_delayed_rowclock(region0[3]);
    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[0], 2), region0[4]);
}

TEST_F(ROW_CLOCK_REGIONS_TEST, PreparationReservesThreeSpareRowClocksPerRegion)
{
    // Both inputs are routed before anything is recorded, so neither of their row clocks can be
    // picked as a spare.
    CDB_ATOM_ITERM* first = routed("chain0", region0[0]);
    CDB_ATOM_ITERM* second = routed("chain1", region0[1]);
    const FENRO_ROW_CLOCK_ACCESS access(*tdb, FENRO_AMU::Get(), false);
    EXPECT_EQ(FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(nullptr, kelo), -1);
    EXPECT_EQ(FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(clock_of("chain2"), kelo), -1);  // not routed
    regions.RecordRowClockInput(first, access, false);
    regions.RecordRowClockInput(second, access, false);  // the region's spares are taken once

    const int region = FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(first, kelo);
    ASSERT_NE(regions.region_sinks(region), nullptr);
    EXPECT_EQ(*regions.region_sinks(region), (std::vector<CDB_ATOM_ITERM*>{first, second}));
    const std::vector<ROW_CLK_INFO>& infos = *regions.region_info(region);
    ASSERT_EQ(infos.size(), 4u);  // the five other row clocks less the one the second input is on
    const std::uint32_t expected_gid[] = {std::uint32_t(region0[2]), std::uint32_t(region0[3]),
                                          std::uint32_t(region0[4]), std::uint32_t(region0[5])};
    // The first three spares get delays 1, 2 and 3 in gid order. The 0 of the fourth means no
    // delay has been assigned to it.
    const std::uint16_t expected_delay[] = {1, 2, 3, 0};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].gid, expected_gid[i]) << i;
        EXPECT_EQ(infos[i].delay, expected_delay[i]) << i;
        // Before any move, -1 is the value of init_gid in every entry.
        EXPECT_EQ(infos[i].init_gid, -1) << i;
    }
    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[0], 1), region0[2]);
    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[0], 3), region0[4]);
    // Position 0 was never assigned a delay, so it serves as the reference for an unassigned row
    // clock.
    EXPECT_EQ(kelo->get_delay_from_rowclk_gid(std::uint32_t(region0[5])),
              kelo->get_delay_from_rowclk_gid(std::uint32_t(region0[0])));  // the fourth spare stays unassigned

    // The ideal flow records the inputs and reserves nothing.
    CDB_ATOM_ITERM* ideal = routed("chain2", region1[0]);
    // The last argument selects the ideal flow.
    regions.RecordRowClockInput(ideal, access, true);
    const int ideal_region = FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(ideal, kelo);
    EXPECT_NE(regions.region_sinks(ideal_region), nullptr);
    // A region can therefore have sinks and still no info, so the pointer from region_info() needs
    // a null check even for a recorded region.
    EXPECT_EQ(regions.region_info(ideal_region), nullptr);
}

TEST_F(ROW_CLOCK_REGIONS_TEST, MovesToADelayedRowClockAndBack)
{
    CDB_ATOM_ITERM* input = routed("chain0", region0[0]);
    CDB_ATOM_ITERM* sharing = routed("chain1", region0[0]);  // same clock driver, same row clock
    const FENRO_ROW_CLOCK_ACCESS access(*tdb, FENRO_AMU::Get(), false);
    // Only one of the two inputs is recorded. The other must still follow it, because they share a
    // row clock.
    regions.RecordRowClockInput(input, access, false);
    const FENRO_ROW_CLOCK_MOVE_SCOPE scope{access, *FENRO_DESIGN::Get(), delays, false};

    // The three containers have different lifetimes. init keeps the row clock an input had before
    // its first move and is carried across batches, moved blocks a second move within one batch,
    // and changed receives the inputs that a call relocated.
    FENRO_INIT_ROW_CLOCK_TABLE init;
    FENRO_MOVED_INPUT_SET moved;
    std::vector<CDB_ATOM_ITERM*> changed;
    EXPECT_FALSE(regions.MoveToDelayedRowClock(clock_of("chain2"), &init, moved, changed, 2, scope));  // not calibrated
    // With only position 0 occupied, positions 1, 2 and 3 hold delays 1, 2 and 3, so setting 2
    // leads to position 2.
    ASSERT_TRUE(regions.MoveToDelayedRowClock(input, &init, moved, changed, 2, scope));
    EXPECT_EQ(kelo->get_routed_rowclock(input), region0[2]);
    EXPECT_EQ(kelo->get_routed_rowclock(sharing), region0[2]);
    EXPECT_EQ(changed, (std::vector<CDB_ATOM_ITERM*>{input, sharing}));
    EXPECT_EQ(init.find(input)->second, region0[0]);
    // Both ends of the move are noted, the row clock that was left and the one that was entered.
    EXPECT_EQ(regions.changed_rowclocks(), (std::set<int>{region0[0], region0[2]}));
    EXPECT_TRUE(tdb->has_pending_changes());
    // This input was carried along by the previous call, which is enough for it to count as moved,
    // even though it was never asked for by itself.
    EXPECT_FALSE(regions.MoveToDelayedRowClock(sharing, &init, moved, changed, 3, scope));  // moved in this batch

    // Back with setting 0 in a new batch; then again, now already there: nothing moves.
    FENRO_MOVED_INPUT_SET back;
    changed.clear();
    // With a table, setting 0 means the original row clock: init holds position 0 for this input,
    // and the sharing input returns with it.
    ASSERT_TRUE(regions.MoveToDelayedRowClock(input, &init, back, changed, 0, scope));
    EXPECT_EQ(kelo->get_routed_rowclock(input), region0[0]);
    EXPECT_EQ(kelo->get_routed_rowclock(sharing), region0[0]);
    FENRO_MOVED_INPUT_SET again;
    changed.clear();
    // True means the input is on the row clock it wants, not that something moved, so a caller has
    // to look at changed to tell the two apart.
    EXPECT_TRUE(regions.MoveToDelayedRowClock(input, &init, again, changed, 0, scope));
    EXPECT_TRUE(changed.empty());
    const int region = FENRO_ROW_CLOCK_REGIONS::GetRowClockRegionId(input, kelo);
    // After the return no spare keeps a trace of the earlier move.
    for (const ROW_CLK_INFO& info : *regions.region_info(region)) EXPECT_EQ(info.init_gid, -1);

    // Setting 0 without a table has no assigned row clock: the unassigned spare takes the delay.
    FENRO_MOVED_INPUT_SET third;
    // The search for an assigned delay 0 finds nothing, so the fourth entry, position 4, is given
    // that delay and takes the input. Later lookups for delay 0 in this region then find it.
    ASSERT_TRUE(regions.MoveToDelayedRowClock(input, nullptr, third, changed, 0, scope));
    EXPECT_EQ(kelo->get_routed_rowclock(input), region0[4]);
    EXPECT_EQ(regions.region_info(region)->at(3).delay, 0);
    EXPECT_EQ(kelo->find_rowclock_with_delay(region0[0], 0), region0[4]);

    // A table that is passed but lacks the input is an internal error, unlike a null table.
    // Setting 0 may be asked with a table only after an earlier move has entered the input, as the
    // move to setting 2 did for init.
    FENRO_INIT_ROW_CLOCK_TABLE empty;
    FENRO_MOVED_INPUT_SET fourth;
    TEST_SUPPORT::expect_internal_error(
        [&] { regions.MoveToDelayedRowClock(input, &empty, fourth, changed, 0, scope); },
        "clk_gid_iter != init_clk_gid_table->end()", "FENRO");
}

TEST_F(ROW_CLOCK_REGIONS_TEST, AnUnmodifiableSharerKeepsTheInputInPlace)
{
    CDB_ATOM_ITERM* input = routed("chain0", region0[0]);
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "pr_lut");
    // This bit marks the LUT as one that may not be changed.
    lut->set_bit(CDB_ATOM_BITS_PR_CREATED_LUT);
    CDB_ATOM_ITERM* lut_input = netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0);
    // The LUT input gets the same clock source and the same row clock as the register, so the
    // register could not leave without taking it along.
    netlist.connect(input->get_source(), lut_input);
    kelo->set_routed_rowclock(lut_input, region0[0]);
    const FENRO_ROW_CLOCK_ACCESS access(*tdb, FENRO_AMU::Get(), false);
    regions.RecordRowClockInput(input, access, false);
    FENRO_MOVED_INPUT_SET moved;
    std::vector<CDB_ATOM_ITERM*> changed;
    // The move is all or nothing: one sharer that has to stay is enough to refuse it, and the
    // register keeps its row clock.
    EXPECT_FALSE(regions.MoveToDelayedRowClock(input, nullptr, moved, changed, 1,
                                               {access, *FENRO_DESIGN::Get(), delays, false}));
    EXPECT_EQ(kelo->get_routed_rowclock(input), region0[0]);
}

TEST_F(ROW_CLOCK_REGIONS_TEST, RegionDelayLimitOfTheIdealFlow)
{
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, true, true, false});
    tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::IDEAL);  // block steps 0 50 100 200 300 400 500 700
    FENRO_SKEW_CLOCK_VALUES values;
    const FENRO_ROW_CLOCK_ACCESS access(*tdb, FENRO_AMU::Get(), false);
    // One step per input, all different, so that the region holds seven settings if every input is
    // counted.
    const std::int32_t steps[] = {0, 50, 100, 200, 300, 400, 500};
    const char* names[] = {"chain0", "chain2", "chain4", "chain6", "chain8", "chain10", "reg0"};
    CDB_ATOM_NODE* ram = session.get_atom_netlist()->create_atom(CDB_ATOM_RAM_BLOCK, "ram");
    CDB_ATOM_ITERM* ram_clock = session.get_atom_netlist()->get_or_create_iterm(ram, DB_IPORT_CLK, 0);
    for (int i = 0; i < 7; ++i) {
        // The RAM clock replaces the first name and gets step 0, which is index 0 in the block
        // map.
        CDB_ATOM_ITERM* input = i == 0 ? ram_clock : clock_of(names[i]);
        // The region has six row clocks for seven inputs, so the last one wraps round to position
        // 0 and shares it with the RAM.
        kelo->set_routed_rowclock(input, region0[i % 6]);
        regions.RecordRowClockInput(input, access, true);
        values.SetClockSkewValue(input, steps[i]);
    }
    const FENRO_ROW_CLOCK_LIMIT_SCOPE ideal{*FENRO_DESIGN::Get(), values, tables, true, 6};
    // Registers other than DIM_FF do not count for a block: only the RAM's index 0 is in use.
    EXPECT_FALSE(regions.IsRowClockRegionFull(ram_clock, 7, false, ideal, kelo));
    FENRO_ROW_CLOCK_LIMIT_SCOPE limit1 = ideal;
    // With the limit at 0, a request for index 7 would add a setting beyond the one in use and is
    // refused, while index 0 adds none and passes.
    limit1.half_sector_limit = 0;
    EXPECT_TRUE(regions.IsRowClockRegionFull(ram_clock, 7, false, limit1, kelo));
    EXPECT_FALSE(regions.IsRowClockRegionFull(ram_clock, 0, false, limit1, kelo));  // index already in use
    FENRO_ROW_CLOCK_LIMIT_SCOPE outside = limit1;
    // The same request passes once the ideal flow is off, so this limit binds in that flow only.
    outside.ideal_flow = false;
    EXPECT_FALSE(regions.IsRowClockRegionFull(ram_clock, 7, false, outside, kelo));
    // An input that was never recorded is answered as full, so the caller gets a refusal and not
    // free room.
    EXPECT_TRUE(regions.IsRowClockRegionFull(clock_of("chain1"), 1, false, ideal, kelo));  // no region list
    // A register asks the cascade map: without it the answer is false at once.
    EXPECT_FALSE(regions.IsRowClockRegionFull(ram_clock, 7, true, limit1, kelo));
}

TEST(RowClockHold, NoHoldModes)
{
    // The null node shows that both answers come from the mode and strategy before the node is
    // looked at. The first mode suffices alone, while mode 2 is paired here with the RACAD
    // strategy.
    EXPECT_EQ(GetNodeWorstHoldSlack(nullptr, false, FENRO_SKEW_MODE_NO_HOLD, 0), FENRO_HOLD_NOT_EVALUATED);
    EXPECT_EQ(GetNodeWorstHoldSlack(nullptr, false, 2, FENRO_STRATEGY_SKEW_RACAD), FENRO_HOLD_NOT_EVALUATED);
}

TEST_F(ROW_CLOCK_REGIONS_TEST, PreparationAndOneSettingForAll)
{
    // The two inputs lie in different regions, so each region should end up with one sink.
    CDB_ATOM_ITERM* first = routed("chain0", region0[0]);
    routed("chain2", region1[0]);
    const FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    const FENRO_SKEW_VALUE_CONTEXT context{tables, kelo, false};
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_SKEW_CELL_FILTER filter;
    bool cascade = true;
    const FENRO_ROW_CLOCK_ACCESS access(*tdb, FENRO_AMU::Get(), false);
    const FENRO_ROW_CLOCK_PREP_SCOPE prep{
        *FENRO_DESIGN::Get(), access, *FENRO_AMU::Get(), values, context, filter, cascade};
    // The set stays empty, so whatever gets recorded comes from the cascade pass over the
    // registers and not from this set.
    FENRO_INCR_SKEW_SET incr;
    PrepareRowClocks(incr, regions, prep);
    // Cascading records every register input with a row clock: two regions, one reservation each.
    EXPECT_NE(regions.region_info(0), nullptr);
    EXPECT_NE(regions.region_info(1), nullptr);
    EXPECT_EQ(regions.region_sinks(0)->size(), 1u);
    // prep was built with this variable and has to see the new value, so the flag must stay alive
    // and be changed here, not in a copy.
    cascade = false;
    FENRO_ROW_CLOCK_REGIONS none;
    PrepareRowClocks(incr, none, prep);  // ALM registers without cascading take no row clock
    EXPECT_EQ(none.region_sinks(0), nullptr);

    // Initial values: the present setting, or 0 for the RACAD kind.
    atom("chain4")->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, cdb_clock_skew_value_of_step(2));
    FENRO_INCR_SKEW_SET some{atom("chain4")};
    CollectInitialSkews(some, prep);
    const CDB_ATOM_ITERM* chain4 = clock_of("chain4");
    // Step 2 reads back as 225, the delay value of that step and not its number.
    EXPECT_EQ(values.GetClockSkewValue(chain4), 225);
    // Values are collected for members of the set only, and this input's register is not in it.
    EXPECT_FALSE(values.HasClockSkewValue(first));
    FENRO_SKEW_CLOCK_VALUES racad_values;
    // A separate value table keeps the 225 collected above from being mistaken for a result of
    // this run.
    FENRO_ROW_CLOCK_PREP_SCOPE racad_scope{prep.design, access, prep.amu, racad_values, context, filter, cascade};
    racad_scope.racad = true;
    CollectInitialSkews(some, racad_scope);
    EXPECT_EQ(racad_values.GetClockSkewValue(chain4), 0);

    // One setting for all, limited to one atom id.
    FENRO_INIT_ROW_CLOCK_TABLE batch;
    const FENRO_ROW_CLOCK_MOVE_SCOPE move{access, *FENRO_DESIGN::Get(), delays, false};
    // The last argument restricts the change to the atom with that id. chain6 goes to step 3,
    // chain8 stays at 0 and chain4 keeps the step 2 set earlier.
    SetAllSkews(batch, 3, regions, prep, move, static_cast<int>(atom("chain6")->get_id()));
    EXPECT_EQ(cdb_clock_skew_step(*atom("chain6")), 3);
    EXPECT_EQ(cdb_clock_skew_step(*atom("chain8")), 0);
    EXPECT_EQ(cdb_clock_skew_step(*atom("chain4")), 2);
}
