// Core-skew groups of RAM, LUT-RAM and DSP blocks: which blocks become candidates with which ports, the
// order groups are tried in, and the clock input a DSP core skew changes.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_core_skew.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dsp_ram_groups.h"
#include "fitter/fenro/h/fenro_dsp_ram_refresh.h"
#include "fitter/fenro/h/fenro_multithreading.h"
#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_mac_unified_util.h"
#include "host/place/h/cut_ram_util.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// Fixture for tests that build their own RAM and DSP blocks inside the example netlist. SetUp
// borrows a clock source and a data driver from register hf, and the helpers connect new pins to
// them, so a test sets only the ports and parameters it is about. The blocks are added after the
// strategy has started, directly in the netlist.
class DSP_RAM_GROUPS_TEST : public RETIME_TEST {
protected:
    void SetUp() override
    {
        start(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY);
        clk = atom("hf")->get_input_term_by_type(DB_IPORT_CLK)->get_source();
        driver = atom("hf")->get_output_term_by_type(DB_OPORT_Q);
    }
    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    // A connected input of the block.
    CDB_ATOM_ITERM* input(CDB_ATOM_NODE* block, int port, int index = 0)
    {
        // Creates the pin if the block does not have it yet, so a test can name just the ports it
        // wants.
        CDB_ATOM_ITERM* iterm = netlist().get_or_create_iterm(block, port, index);
        netlist().connect(driver, iterm);
        return iterm;
    }
    // A DSP block with the given data ports (two bits each), three global clock inputs and a fanout on
    // each bit of output port 367.
    CDB_ATOM_NODE* dsp(const std::string& name, std::initializer_list<int> ports)
    {
        CDB_ATOM_NODE* block = netlist().create_atom(CDB_ATOM_MAC, name);
        for (const int port : ports) {
            input(block, port, 0);
            input(block, port, 1);
        }
        // All three clock inputs carry the same net and differ only in their index, which is what
        // the port clock parameter of a DSP block chooses between.
        for (int c = 0; c < 3; ++c) {
            CDB_ATOM_ITERM* clock = netlist().get_or_create_iterm(block, DB_IPORT_CLK, c);
            netlist().connect(clk, clock);
            clock->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
        }
        CDB_ATOM_OTERM* out = netlist().get_or_create_oterm(block, 367, 0);
        // The load is named after its block, so blocks with different names also get loads with
        // different names.
        CDB_ATOM_NODE* load = netlist().create_atom(CDB_ATOM_LCELL_COMB, name + "_load");
        netlist().connect(out, netlist().get_or_create_iterm(load, DB_IPORT_DATAA, 0));
        return block;
    }
    FENRO_DSP_RAM_SCOPE scope()
    {
        FENRO_DESIGN* design = FENRO_DESIGN::Get();
        return {*design, *design->get_tdb()->get_timing_netlist(), wns, true};
    }

    CDB_ATOM_OTERM* clk = nullptr;
    CDB_ATOM_OTERM* driver = nullptr;
    FENRO_WNS_MAP wns;
};

}  // namespace

TEST_F(DSP_RAM_GROUPS_TEST, DspGroupsCollectTheirRegisteredStages)
{
    CDB_ATOM_NODE* block = dsp("dsp", {408, 409});
    // Parameters for a single port are addressed as a base value plus the port number, here 408
    // for the input and 367 for the output below.
    block->set_parameter(CUT_MAC_PARAM_INPUT_STAGES + 408, 0b011);  // input register and stage 1
    block->set_parameter(CUT_MAC_PARAM_OUTPUT_REGISTERED + 367, 1);
    dsp("unregistered", {408});
    // Gets no ports and no parameters, yet is expected as a group: the demand for a registered
    // port that drops the DSP block above does not apply to this type.
    CDB_ATOM_NODE* fp = netlist().create_atom(CDB_ATOM_FP_MAC, "fp");
    std::vector<SKEW_CORE_GROUP> groups;
    CollectDspRamGroups(netlist().nodes(), groups, scope());
    ASSERT_EQ(groups.size(), 2u);  // the DSP block without a registered port is no candidate
    const SKEW_CORE_GROUP& g = groups[0];
    EXPECT_EQ(g.atom, block);
    EXPECT_EQ(g.kind(), SKEW_CORE_GROUP_DSP);
    EXPECT_EQ(g.input_ports, (std::vector<int>{408, 409}));
    // Port 409 has no stages set of its own and still shows bits 1 and 3, so those do not come
    // from an input parameter. Port 408 adds its own 0b011 to them: 0b011 | 0b1010 = 0b1011.
    EXPECT_EQ(g.port_stages, (std::map<int, std::uint32_t>{{408, 0b1011}, {409, 0b1010}}));
    EXPECT_EQ(g.registered_outputs, (std::vector<int>{367}));
    EXPECT_EQ(groups[1].atom, fp);
    EXPECT_EQ(groups[1].kind(), SKEW_CORE_GROUP_FP_MAC);

    FENRO_DSP_RAM_SCOPE off = scope();
    off.ram_dsp_row_clock_opt = false;
    // The vector still holds the two groups of the first call, so finding it empty shows that
    // collecting also clears old results when the option is off.
    CollectDspRamGroups(netlist().nodes(), groups, off);
    EXPECT_TRUE(groups.empty());
}

TEST_F(DSP_RAM_GROUPS_TEST, RamGroupsSortTheirPortsByClockSide)
{
    CDB_ATOM_NODE* ram = netlist().create_atom(CDB_ATOM_RAM_BLOCK, "ram");
    CDB_ATOM_ITERM* a = input(ram, 173);
    CDB_ATOM_ITERM* b = input(ram, 94);
    input(ram, DB_IPORT_BLOCK_CLK0);
    input(ram, 12);  // not a RAM data port
    // Only port 94 gets a clock parameter. Port 173 is left without one to show where a port goes
    // by default.
    ram->set_parameter(CUT_RAM_PARAM_PORT_CLOCK + 94, DB_IPORT_BLOCK_CLK1);
    CDB_ATOM_NODE* bare = netlist().create_atom(CDB_ATOM_RAM_BLOCK, "bare");
    input(bare, 12);
    CDB_ATOM_NODE* lutram = netlist().create_atom(CDB_ATOM_LUTRAM, "lutram");
    input(lutram, 110);
    input(lutram, DB_IPORT_BLOCK_CLK1);  // noted for RAM blocks only

    std::vector<SKEW_CORE_GROUP> groups;
    CollectDspRamGroups(netlist().nodes(), groups, scope());
    // One group is left of three blocks: the only input of bare is not a data port, and the clock
    // input of lutram does not count for its type.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].atom, ram);
    EXPECT_EQ(groups[0].kind(), SKEW_CORE_GROUP_RAM);
    // Port 173 has no clock parameter and lands on side 0, while port 94 names the second block
    // clock and lands on side 1. The clock pin and port 12 must appear on neither side.
    EXPECT_EQ(groups[0].port_sides[0], std::vector<CDB_ATOM_ITERM*>{a});
    EXPECT_EQ(groups[0].port_sides[1], std::vector<CDB_ATOM_ITERM*>{b});
}

TEST_F(DSP_RAM_GROUPS_TEST, GroupOrder)
{
    // The atom made first is expected to have the smaller id, which the last row of the table
    // relies on.
    CDB_ATOM_NODE* first = netlist().create_atom(CDB_ATOM_MAC, "a");
    CDB_ATOM_NODE* second = netlist().create_atom(CDB_ATOM_MAC, "b");
    const auto group = [](CDB_ATOM_NODE* atom, int in, int out, bool candidate) {
        SKEW_CORE_GROUP g;
        g.atom = atom;
        g.input_margin = in;
        g.output_margin = out;
        g.set_candidate(candidate);
        return g;
    };
    const SKEW_CORE_GROUP_LESS less;
    // With this flag the first margin compared is the smaller of the input and output margins
    // instead of the input margin alone.
    const SKEW_CORE_GROUP_LESS min_margin{true};
    // Where a key before the atom id decides, the expected winner uses the atom with the larger
    // id, so the tie-break cannot produce the result by accident. For the min margin key, min(-10,
    // -90) = -90 beats min(-20, 0) = -20 although the input margin -10 is the larger one. For the
    // imbalance, 100 - (-50) = 150 beats 10 - (-50) = 60. In the unbounded row INT_MAX - (-50)
    // does not fit in an int, and the group must still rank as the more unbalanced one.
    const struct {
        const char* what;
        SKEW_CORE_GROUP a, b;
        const SKEW_CORE_GROUP_LESS& order;
        bool a_first;
    } cases[] = {
        {"a candidate first", group(second, 90, 0, true), group(first, -50, 0, false), less, true},
        {"smaller input margin", group(second, -50, 0, true), group(first, -20, 0, true), less, true},
        {"min margin key", group(second, -10, -90, true), group(first, -20, 0, true), min_margin, true},
        {"larger imbalance", group(second, -50, 100, true), group(first, -50, 10, true), less, true},
        {"unbounded margins", group(second, -50, INT_MAX, true), group(first, -50, 10, true), less, true},
        {"atom id", group(first, -50, 10, true), group(second, -50, 10, true), less, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.order(c.a, c.b), c.a_first) << c.what;
        EXPECT_FALSE(c.order(c.b, c.a)) << c.what;
    }
}

TEST_F(DSP_RAM_GROUPS_TEST, SelectDspClockTakesTheCriticalPortsClock)
{
    CDB_ATOM_NODE* block = dsp("dsp", {408, 409});
    // Serves as a marker: the test needs a real timing node whose pointer it can recognise when
    // the output hold is carried over to the input hold fields.
    const TDB_NODE* hold_node = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist()->get_tdb_node_from_oterm(driver);
    ASSERT_NE(hold_node, nullptr);
    const auto group = [&](int in, int out) {
        SKEW_CORE_GROUP g;
        g.set_kind(SKEW_CORE_GROUP_DSP);
        g.atom = block;
        g.critical_input_port = 408;
        // Only port 408 has bit 0 set; port 409 has bits 1 and 2. This makes 408 the one port
        // whose later stages decide whether a margin can become unbounded.
        g.port_stages = {{408, 0b00001}, {409, 0b00110}};
        g.input_margin = in;
        g.output_margin = out;
        g.output_worst_hold = 40;
        g.output_hold_node = hold_node;
        return g;
    };
    // The parameter counts clocks from 1 while the clock inputs are indexed from 0, so the value 2
    // leads to input 1.
    block->set_parameter(CUT_MAC_PARAM_PORT_CLOCK + 408, 2);

    // Output side worse: the output hold stands, clock 2 of the port selects clock input 1; 408 is the only
    // port on clock 0 and has no later clock, so the margins stay.
    SKEW_CORE_GROUP g = group(-30, -80);
    SelectDspClock(g, scope());
    EXPECT_EQ(g.clock_input, block->get_input_term_by_type(DB_IPORT_CLK, 1));
    EXPECT_EQ(g.input_hold_node, hold_node);
    EXPECT_EQ(g.input_worst_hold, 40);
    EXPECT_EQ(g.output_margin, -80);
    // Masking with both direction bits also proves that the low one is not set. The output margin
    // -80 is below the input margin -30, and that case is marked high.
    EXPECT_EQ(g.flags & (SKEW_CORE_GROUP::DIRECTION_LOW | SKEW_CORE_GROUP::DIRECTION_HIGH),
              SKEW_CORE_GROUP::DIRECTION_HIGH);
    EXPECT_TRUE(g.is_candidate());
    // The next refresh finds the input side worse: the direction contradicts the flag set before.
    g.input_margin = -90;
    SelectDspClock(g, scope());
    EXPECT_FALSE(g.is_candidate());

    // When every examined port is also clocked later, the larger margin becomes unbounded.
    SKEW_CORE_GROUP later = group(-30, -80);
    // Bit 3 joins bit 0, so the port is clocked again at a later stage. The input margin -30 is
    // the larger of the two margins, so it is the one that becomes INT_MAX.
    later.port_stages[408] = 0b01001;
    SelectDspClock(later, scope());
    EXPECT_EQ(later.input_margin, INT_MAX);
    EXPECT_EQ(later.flags & SKEW_CORE_GROUP::DIRECTION_HIGH, SKEW_CORE_GROUP::DIRECTION_HIGH);

    SKEW_CORE_GROUP none = group(-30, -80);
    // Without a critical port there is no clock parameter to look up, so no clock input is chosen.
    none.critical_input_port = SKEW_CORE_NO_PORT;
    SelectDspClock(none, scope());
    EXPECT_EQ(none.clock_input, nullptr);

    // The value 0 would mean index -1, which is no clock input, so the call must end in an
    // internal error.
    block->set_parameter(CUT_MAC_PARAM_PORT_CLOCK + 408, 0);
    SKEW_CORE_GROUP bad = group(-30, -80);
    TEST_SUPPORT::expect_internal_error([&] { SelectDspClock(bad, scope()); }, "Unexpected input clock index", "FENRO");
}

TEST_F(DSP_RAM_GROUPS_TEST, RamCoreWithoutTimedInputsLosesItsCandidacy)
{
    CDB_ATOM_NODE* ram = netlist().create_atom(CDB_ATOM_RAM_BLOCK, "ram");
    input(ram, 173);
    std::vector<SKEW_CORE_GROUP> groups;
    CollectDspRamGroups(netlist().nodes(), groups, scope());
    ASSERT_EQ(groups.size(), 1u);
    // Preset to a finite value to show that the update replaces it: with no timed input the margin
    // becomes INT_MAX and the group stops being a candidate.
    groups[0].input_margin = -40;
    UpdateCoreCriticalTerminal(groups[0], scope());
    EXPECT_EQ(groups[0].input_margin, INT_MAX);
    EXPECT_FALSE(groups[0].is_candidate());
}

TEST_F(DSP_RAM_GROUPS_TEST, CoreSkewRefusalsBeforeAnyTimingChange)
{
    CDB_ATOM_NODE* block = dsp("dsp", {408});
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);  // row-clock steps 0 100 200 500
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_ROW_CLOCK_REGIONS regions;
    const FENRO_ROW_CLOCK_LIMIT_SCOPE limit{*design, values, tables};
    FENRO_CORE_SKEW_SCOPE core{*design->get_tdb(), FENRO_AMU::Get(), values, tables, regions, limit, wns};
    // The first hook, which would apply a delay change, fails the test when called. Each refusal
    // below therefore has to be decided before any timing is touched.
    const FENRO_CORE_SKEW_HOOKS untouched{
        [](CDB_ATOM_ITERM*, TDB_EDGE*, const FENRO_DELAY_VECTOR&, std::vector<CDB_ATOM_ITERM*>&, int, int, int) {
            ADD_FAILURE() << "applied";
            return false;
        },
        {},
        [](const std::vector<CDB_ATOM_ITERM*>&, bool) { return true; }};
    FENRO_CORE_SKEW_COUNTERS counters;
    SKEW_CORE_GROUP g;
    g.set_kind(SKEW_CORE_GROUP_DSP);
    g.atom = block;
    g.clock_input = block->get_input_term_by_type(DB_IPORT_CLK, 0);
    // A generous hold value, so that the first two refusals cannot be put down to hold.
    g.input_worst_hold = 500;

    // On the last step (index 3 of the discrete row-clock steps).
    values.SetClockSkewValue(g.clock_input, 500);
    // The margins are 400 apart, so balance is no reason to refuse and only the missing next step
    // can stop the group.
    g.input_margin = -100;
    g.output_margin = 300;
    EXPECT_EQ(TryDspRamCoreSkew(g, core, untouched, counters), CORE_SKEW_CEILING);
    // From 100 to 200 the step is 100: margins 33 apart cannot use it (100 / 3 = 33 with no pessimism).
    values.SetClockSkewValue(g.clock_input, 100);
    // The gap is -68 - (-100) = 32, one below the 33 that a step of 100 requires.
    g.output_margin = -68;
    EXPECT_EQ(TryDspRamCoreSkew(g, core, untouched, counters), CORE_SKEW_BALANCED);
    // Now the gap is exactly 33 and passes the balance check, so the lowered hold value of 32 is
    // what stops the group. The three calls together show the order of the checks: last step,
    // balance, then hold.
    g.output_margin = -67;
    g.input_worst_hold = 32;
    EXPECT_EQ(TryDspRamCoreSkew(g, core, untouched, counters), CORE_SKEW_LOW_HOLD);
    // None of the refusals counts as a try, and the group stays a candidate. A step that is tried
    // and taken back does cost the group its candidacy, as the next test shows.
    EXPECT_EQ(counters.tried, 0);
    EXPECT_TRUE(g.is_candidate());
}

// A step is kept unless the WNS cost falls below its value before plus the pessimism delta: with the default
// delta 0 a step that leaves the cost unchanged is kept; a positive delta asks for at least that much gain.
TEST_F(DSP_RAM_GROUPS_TEST, CoreSkewKeepsAStepThatLeavesTheWnsCostUnchangedUnlessPessimistic)
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_ROW_CLOCK_REGIONS regions;
    const FENRO_ROW_CLOCK_LIMIT_SCOPE limit{*design, values, tables};
    // Taken before any step, so the cost after a step that changes nothing equals the reference.
    wns = design->get_tdb()->get_wns_map();
    FENRO_CORE_SKEW_SCOPE core{*design->get_tdb(), FENRO_AMU::Get(), values, tables, regions, limit, wns};
    core.skew_mode = FENRO_SKEW_MODE_NO_HOLD;
    // The apply hook reports success without changing a delay. The WNS cost therefore stays the
    // same, and only the pessimism delta decides whether the step is kept.
    const FENRO_CORE_SKEW_HOOKS changes_nothing{[](CDB_ATOM_ITERM*, TDB_EDGE*, const FENRO_DELAY_VECTOR&,
                                                   std::vector<CDB_ATOM_ITERM*>&, int, int, int) { return true; },
                                                {},
                                                [](const std::vector<CDB_ATOM_ITERM*>&, bool) { return true; }};
    // With an unchanged cost C, delta 0 asks whether C is below C, which it is not, so the step is
    // kept. Delta 1 asks whether C is below C + 1, which it is, so the step is refused.
    for (const int pessimism : {0, 1}) {
        SCOPED_TRACE(pessimism);
        core.pessimism_delta = pessimism;
        SKEW_CORE_GROUP g;
        g.set_kind(SKEW_CORE_GROUP_RAM);
        g.atom = atom("hf");
        g.clock_input = atom("hf")->get_input_term_by_type(DB_IPORT_CLK);
        g.input_worst_hold = 500;
        g.input_margin = -100;
        g.output_margin = 300;
        g.set_candidate(true);
        // Set again in each round because the kept step of the first round leaves the clock at
        // 200.
        values.SetClockSkewValue(g.clock_input, 100);
        FENRO_CORE_SKEW_COUNTERS counters;
        EXPECT_EQ(TryDspRamCoreSkew(g, core, changes_nothing, counters),
                  pessimism == 0 ? CORE_SKEW_SUCCESS : CORE_SKEW_WNS_WORSE);
        EXPECT_EQ(counters.tried, 1);
        EXPECT_EQ(counters.accepted, pessimism == 0 ? 1 : 0);
        // A step can be accepted without improving fmax: the unchanged cost is enough to keep it
        // but not to count as a gain.
        EXPECT_EQ(counters.fmax_improving, 0);
        EXPECT_EQ(g.is_candidate(), pessimism == 0);
        // A kept step moves the clock from 100 to the next discrete value, 200. A refused one must
        // put 100 back.
        EXPECT_EQ(values.GetClockSkewValue(g.clock_input), pessimism == 0 ? 200 : 100);
    }
}

TEST_F(DSP_RAM_GROUPS_TEST, BlockLoopWithoutCandidatesEndsAtOnce)
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_ROW_CLOCK_REGIONS regions;
    const FENRO_ROW_CLOCK_LIMIT_SCOPE limit{*design, values, tables};
    FENRO_WNS_MAP reference;
    FENRO_DSP_RAM_SCOPE groups = scope();
    FENRO_CORE_SKEW_SCOPE core{*design->get_tdb(), FENRO_AMU::Get(), values, tables, regions, limit, reference};
    FENRO_MULTITHREADING threads;
    int ensured = 0;
    // The callback counts its calls and returns true each time, since the count is at least 1
    // after the increment.
    FENRO_DSP_RAM_LOOP_SCOPE loop{threads, netlist().nodes(), groups, reference, [&] { return ++ensured > 0; }};
    FENRO_CORE_SKEW_COUNTERS counters;
    // Empty hooks are enough here, because without a candidate no core skew is tried.
    EXPECT_EQ(RefreshDspRam(loop, core, {}, counters), 0);  // the example has no blocks
    EXPECT_EQ(ensured, 1);
    // The reference map started empty, so it is filled even when there turns out to be nothing to
    // try.
    EXPECT_FALSE(reference.empty());
    // The option is changed on the scope object after the loop scope was built from it. The count
    // staying at 1 shows that the loop sees the change and returns before it reaches the callback.
    groups.ram_dsp_row_clock_opt = false;
    EXPECT_EQ(RefreshDspRam(loop, core, {}, counters), 0);
    EXPECT_EQ(ensured, 1);
    EXPECT_EQ(counters.tried, 0);
}
