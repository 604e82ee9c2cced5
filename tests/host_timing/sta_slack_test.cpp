// Setup and hold slacks of small fixtures against hand-computed values, at both corners.
//
// Without a device the stand-in numbers hold: LUT input A 240 ps, B 200, E 80, F 40; register clock to output
// 60, setup 50, hold 20; minimum delays are 0.85 of the maximum; the fast corner scales everything by 0.62
// (rounded to whole picoseconds: A 149 / min 126, tco 37 / 32, setup 31, hold 12). Unplaced interconnect
// costs nothing unless a test writes it.

#include "host/netlist/h/cdb_register_bypass.h"
#include "host/timing/h/sta_engine.h"
#include "tests/host_timing/timing_fixture.h"

#include <gtest/gtest.h>

using namespace TIMING_TEST;

namespace {
struct EXPECTED {
    int setup;
    int hold;
};

struct CASE {
    const char* name;
    // Builds the fixture; returns the endpoint (an input node of the capturing register) and its domain.
    std::function<TDB_NODE*(FIXTURE&, int& launch, int& latch)> build;
    EXPECTED slow;
    EXPECTED fast;
};

TDB_NODE* register_lut_register(FIXTURE& f, int&, int&)
{
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    CDB_ATOM_NODE* lut = f.lut("lut", BUFFER_A);
    f.connect(r1, lut, DB_IPORT_DATAA);
    f.connect(lut, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2});
    f.build();
    return f.input_node(r2, DB_IPORT_DATA_IN);
}

TDB_NODE* reconvergent_cone(FIXTURE& f, int&, int&)
{
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    CDB_ATOM_NODE* a = f.lut("a", BUFFER_A);
    CDB_ATOM_NODE* b = f.lut("b", lut_mask([](unsigned in) { return (in & 32u) != 0; }));
    CDB_ATOM_NODE* c = f.lut("c", lut_mask([](unsigned in) { return (in & 2u) != 0 && (in & 16u) != 0; }));
    f.connect(r1, a, DB_IPORT_DATAA);
    f.connect(r1, b, DB_IPORT_DATAF);
    f.connect(a, c, DB_IPORT_DATAB);
    f.connect(b, c, DB_IPORT_DATAE);
    f.connect(c, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2});
    f.build();
    return f.input_node(r2, DB_IPORT_DATA_IN);
}

// Interconnect with unequal rise and fall around an inverter: the late rise at the end comes from the late
// fall at the inverter's input.
TDB_NODE* negative_unate_lut(FIXTURE& f, int&, int&)
{
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    CDB_ATOM_NODE* inv = f.lut("inv", INVERTER_A);
    f.connect(r1, inv, DB_IPORT_DATAA);
    f.connect(inv, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2});
    f.build();
    // {max rise, min rise, max fall, min fall}
    f.ic_edge(inv, DB_IPORT_DATAA)->set_4_delays(100, 90, 300, 250);
    f.ic_edge(r2, DB_IPORT_DATA_IN)->set_4_delays(500, 400, 0, 0);
    return f.input_node(r2, DB_IPORT_DATA_IN);
}

// The capturing register's clock arrives 200 ps late: a direct register-to-register path fails hold.
TDB_NODE* hold_violating_short_path(FIXTURE& f, int&, int&)
{
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    f.connect(r1, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2});
    f.build();
    f.ic_edge(r2, DB_IPORT_CLK)->set_4_delays(200, 200, 200, 200);
    return f.input_node(r2, DB_IPORT_DATA_IN);
}

// Launch on a 1000 ps clock, capture on a 1500 ps clock: the tightest setup relationship is 500 ps (launch at
// 1000, capture at 1500) and the hold relationship 0.
TDB_NODE* cross_domain(FIXTURE& f, int& launch, int& latch)
{
    CDB_ATOM_NODE* fast_clock = f.clock("clka", 1000);
    CDB_ATOM_NODE* slow_clock = f.clock("clkb", 1500);
    CDB_ATOM_NODE* ra = f.ff("ra");
    CDB_ATOM_NODE* ra2 = f.ff("ra2");
    CDB_ATOM_NODE* rb = f.ff("rb");
    CDB_ATOM_NODE* lut = f.lut("lut", BUFFER_A);
    f.connect(ra, lut, DB_IPORT_DATAA);
    f.connect(lut, ra2, DB_IPORT_DATA_IN);
    f.connect(ra, rb, DB_IPORT_DATA_IN);
    f.clock_all(fast_clock, {ra, ra2});
    f.clock_all(slow_clock, {rb});
    f.build();
    launch = 0;
    latch = 1;
    return f.input_node(rb, DB_IPORT_DATA_IN);
}

// A register in pass-through between the LUT and the capturing register is a wire: the path is timed from r1.
TDB_NODE* through_bypassed_register(FIXTURE& f, int&, int&)
{
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* pass = f.ff("pass");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    pass->set_parameter(CDB_REGISTER_BYPASS_PARAM, 1);
    CDB_ATOM_NODE* lut = f.lut("lut", BUFFER_A);
    f.connect(r1, lut, DB_IPORT_DATAA);
    f.connect(lut, pass, DB_IPORT_DATA_IN);
    f.connect(pass, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, pass, r2});
    f.build();
    return f.input_node(r2, DB_IPORT_DATA_IN);
}

const CASE CASES[] = {
    // slow: arrival 60 + 240 = 300, required 1000 - 50; hold 51 + 204 - 20.
    // fast: arrival 37 + 149, required 1000 - 31; hold 32 + 126 - 12.
    {"register-LUT-register", register_lut_register, {650, 235}, {783, 146}},
    // slow: worst path 60 + 240 (A) + 200 (B) = 500; best 51 + 34 (F) + 68 (E) = 153.
    // fast: 37 + 149 + 124 = 310; best 32 + 21 + 42 = 95.
    {"reconvergent cone", reconvergent_cone, {450, 133}, {659, 83}},
    // slow: input fall 60 + 300, output rise +240 = 600, end rise +500 = 1100 -> 950 - 1100;
    //       earliest: input rise 51 + 90, output fall +204 = 345, end fall +0 -> 345 - 20.
    // fast: 37 + 300 + 149 + 500 = 986 -> 969 - 986; earliest 32 + 90 + 126 = 248 -> 248 - 12.
    {"negative-unate LUT", negative_unate_lut, {-150, 325}, {-17, 236}},
    // slow: setup 1000 + 200 - 50 - 60; hold 51 - (200 + 20). fast: 1000 + 200 - 31 - 37; 32 - (200 + 12).
    {"hold-violating short path", hold_violating_short_path, {1090, -169}, {1132, -180}},
    // slow: 500 - 50 - 60; hold 51 - 20. fast: 500 - 31 - 37; 32 - 12.
    {"cross-domain path", cross_domain, {390, 31}, {432, 20}},
    // As register-LUT-register: the pass-through adds nothing and launches nothing.
    {"through a bypassed register", through_bypassed_register, {650, 235}, {783, 146}},
};
}  // namespace

TEST(StaSlack, HandComputedFixturesAtBothCorners)
{
    for (const CASE& c : CASES) {
        FIXTURE fixture;
        int launch = 0;
        int latch = 0;
        const TDB_NODE* endpoint = c.build(fixture, launch, latch);
        ASSERT_NE(endpoint, nullptr) << c.name;
        STA_ENGINE& sta = fixture.tdb->get_sta();
        for (int corner : {0, 1}) {
            fixture.tdb->change_corner(corner);
            sta.incremental_update();
            const EXPECTED& expected = corner == 0 ? c.slow : c.fast;
            EXPECT_EQ(sta.get_setup_slack(endpoint->get_id(), launch, latch), expected.setup)
                << c.name << " corner " << corner;
            EXPECT_EQ(sta.get_hold_slack(endpoint->get_id(), launch, latch), expected.hold)
                << c.name << " corner " << corner;
            EXPECT_TRUE(sta.matches_full_computation()) << c.name;
        }
    }
}

TEST(StaSlack, TwoDomainsGiveOneWnsEntryEachAndRelationshipsFollowThePeriods)
{
    FIXTURE fixture;
    int launch = 0;
    int latch = 0;
    cross_domain(fixture, launch, latch);
    STA_ENGINE& sta = fixture.tdb->get_sta();
    sta.full_update();
    EXPECT_EQ(sta.get_setup_relationship(0, 1), 500);
    EXPECT_EQ(sta.get_hold_relationship(0, 1), 0);
    EXPECT_EQ(sta.get_setup_relationship(1, 0), 500);  // launch 0 capture 1000, launch 1500 capture 2000
    EXPECT_EQ(sta.get_hold_relationship(1, 0), 0);     // launch 0: capture 1000 - 1000; launch 1500: 2000 - 1000 - 1500
    const TDC_INCR_WNS_MAP wns = sta.get_wns_map();
    ASSERT_EQ(wns.size(), 2u);
    EXPECT_EQ(wns.at({0, 0, 0, 0}), (TDC_INCR_DOMAIN_VALUES{650, 650}));
    EXPECT_EQ(wns.at({0, 1, 0, 1}), (TDC_INCR_DOMAIN_VALUES{390, 390}));
    EXPECT_EQ(sta.get_endpoints().size(), 2u);
}
