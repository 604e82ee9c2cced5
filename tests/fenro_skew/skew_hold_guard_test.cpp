// Hold protection of skew attempts on the (routed) pipe example: the hold check's thresholds and recording,
// the repair pass's answers and candidates, and the registers recorded around a failed attempt.

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_multithreading.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_hold_guard.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/fenro_retime/retime_fixture.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace {
class SKEW_HOLD_GUARD_TEST : public RETIME_TEST {
protected:
    void SetUp() override
    {
        start(FENRO_STRATEGY_POST_ROUTE_KELO);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        tdb->update_timing();
        flops = std::make_unique<FENRO_RTM_FLOP_MGR>(TDC_INCR_WNS_DOMAIN{}, 3, 0, true);
        fenro_skew_surround_flops().clear();
    }
    void TearDown() override
    {
        fenro_skew_surround_flops().clear();
        guard.reset();
        flops.reset();
    }
    FENRO_SKEW_HOLD_GUARD& make_guard(FENRO_SKEW_HOLD_LIMITS limits = {})
    {
        FENRO_RTM_FLOP_MGR* records = flops.get();
        guard = std::make_unique<FENRO_SKEW_HOLD_GUARD>(
            *tdb, arena, clock_values,
            [records](const CDB_ATOM_NODE* reg) -> FENRO_RTM_FLOP* {
                FENRO_RTM_FLOP* record = records->GetFlop(reg);
                return record != nullptr ? record : records->CreateFlop(const_atom(reg));
            },
            wns_map, limits);
        return *guard;
    }
    static CDB_ATOM_NODE* const_atom(const CDB_ATOM_NODE* reg)
    {
        return FENRO_DESIGN::Get()->get_atom_netlist()->get_atom_by_id(reg->get_id());
    }
    // The register's input terminals the check reads (timing node, outside the clock network), with
    // their hold slacks.
    std::vector<FENRO_SKEW_HOLD_GUARD::ITERM_HOLD_PAIR> data_inputs(CDB_ATOM_NODE* reg) const
    {
        std::vector<FENRO_SKEW_HOLD_GUARD::ITERM_HOLD_PAIR> out;
        for (CDB_ATOM_ITERM* iterm : reg->iterms())
            if (const TDB_NODE* node = tdb->get_tdb_node_from_iterm(iterm);
                node != nullptr && !sta_is_node_in_clock_network(node))
                out.push_back({iterm, sta_get_node_worst_hold_slack(node, true)});
        return out;
    }

    FENRO_TDB_API* tdb = nullptr;
    FENRO_MULTITHREADING arena;
    FENRO_SKEW_CLOCK_VALUES clock_values;
    FENRO_WNS_MAP wns_map;
    std::unique_ptr<FENRO_RTM_FLOP_MGR> flops;
    std::unique_ptr<FENRO_SKEW_HOLD_GUARD> guard;
};

TEST_F(SKEW_HOLD_GUARD_TEST, HoldCheckThresholdsAndRecording)
{
    CDB_ATOM_NODE* reg = atom("chain1");
    const auto inputs = data_inputs(reg);
    ASSERT_FALSE(inputs.empty());
    int highest = INT_MIN;
    int lowest = INT_MAX;
    for (const auto& input : inputs) {
        highest = std::max(highest, input.hold_slack);
        lowest = std::min(lowest, input.hold_slack);
    }
    const std::vector<const CDB_ATOM_ITERM*> one{reg->get_input_term_by_type(DB_IPORT_CLK)};
    // Listed twice, the register is visited twice: more than 2 entries take the batch update and parallel
    // reads, and must answer as the serial reads do.
    const std::vector<const CDB_ATOM_ITERM*> twice{one[0], one[0]};
    ASSERT_LE(inputs.size(), 2U) << "one listing must stay on the serial path";

    struct CASE {
        const char* name;
        int mode;
        int pessimism;
        int racad_limit;
        int skew_mode;
        int flow_mode;
        bool record;
        bool met;
        std::size_t pairs; // recorded per listing
    };
    const int above = highest + 1;
    const CASE cases[] = {
        {"registers use threshold 0", ALM_FF, above, -450, 0, 0, true, lowest >= 0,
         static_cast<std::size_t>(std::count_if(inputs.begin(), inputs.end(),
                                                [](const auto& i) { return i.hold_slack < 0; }))},
        {"RAM blocks use the pessimism delta", VLT_RAM, above, -450, 0, 0, true, false, inputs.size()},
        {"without record the walk stops", DIM_FF, above, -450, 0, 0, false, false, 0},
        {"pessimism exactly at the slack passes", VLT_RAM, lowest, -450, 0, 0, true, true, 0},
        {"skew mode 5 has no hold limit", VLT_RAM, above, -450, 5, 0, true, true, 0},
        {"the RACAD kind uses its own limit", ALM_FF, 0, above, 0, 2, true, false, inputs.size()},
        {"but not in the incremental mode", VLT_RAM, lowest, above, 2, 2, true, true, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FENRO_SKEW_HOLD_GUARD& g =
            make_guard({.racad_hold_violate_limit = c.racad_limit, .pessimism_delta = c.pessimism});
        g.flags().skew_mode = c.skew_mode;
        g.flags().skew_flow_mode = c.flow_mode;
        EXPECT_EQ(g.IsSkewedSeqNodesMetHhold(one, c.mode, c.record, false), c.met);
        EXPECT_EQ(g.hold_pairs().size(), c.pairs);
        for (const auto& pair : g.hold_pairs()) {
            const auto input = std::find_if(inputs.begin(), inputs.end(),
                                            [&](const auto& i) { return i.terminal == pair.terminal; });
            ASSERT_NE(input, inputs.end());
            EXPECT_EQ(pair.hold_slack, input->hold_slack);
        }
        EXPECT_EQ(g.IsSkewedSeqNodesMetHhold(twice, c.mode, c.record, false), c.met);
        EXPECT_EQ(g.hold_pairs().size(), 2 * c.pairs);
    }

    // Output checking reads the Q node only and records no terminal.
    const TDB_NODE* q = tdb->get_timing_netlist()->get_tdb_node_from_oterm(reg->get_output_term_by_type(DB_OPORT_Q));
    ASSERT_NE(q, nullptr);
    const int q_hold = sta_get_node_worst_hold_slack(q, true);
    FENRO_SKEW_HOLD_GUARD& g = make_guard({.pessimism_delta = q_hold + 1});
    EXPECT_FALSE(g.IsSkewedSeqNodesMetHhold(one, VLT_RAM, true, true));
    EXPECT_TRUE(g.hold_pairs().empty());
    FENRO_SKEW_HOLD_GUARD& at = make_guard({.pessimism_delta = q_hold});
    EXPECT_TRUE(at.IsSkewedSeqNodesMetHhold(one, VLT_RAM, true, true));
}

TEST_F(SKEW_HOLD_GUARD_TEST, RepairPassAnswersWithoutEditing)
{
    CDB_ATOM_NODE* reg = atom("chain1");
    const std::string before = snapshot();
    const std::vector<const CDB_ATOM_ITERM*> clock{reg->get_input_term_by_type(DB_IPORT_CLK)};
    const auto inputs = data_inputs(reg);
    int highest = INT_MIN;
    for (const auto& input : inputs) highest = std::max(highest, input.hold_slack);
    ASSERT_GE(highest, 0) << "the pipe example meets hold at chain1";

    FENRO_SKEW_HOLD_GUARD& g = make_guard({.pessimism_delta = highest + 1});
    bool implemented = true;
    // Hold fixing not allowed for the attempt.
    ASSERT_FALSE(g.IsSkewedSeqNodesMetHhold(clock, VLT_RAM, true, false));
    EXPECT_FALSE(g.FixHoldViolations({reg}, 0, VLT_RAM, implemented));
    // Recorded pairs none of which is negative: true without an edit, a solution while registers changed.
    g.flags().check_hold = true;
    g.flags().flops_changed = true;
    ASSERT_FALSE(g.hold_pairs().empty());
    EXPECT_TRUE(g.FixHoldViolations({reg}, 0, VLT_RAM, implemented));
    EXPECT_TRUE(g.flags().from_solution);
    EXPECT_TRUE(g.hold_pairs().empty());
    // Nothing recorded: false.
    EXPECT_FALSE(g.FixHoldViolations({reg}, 0, VLT_RAM, implemented));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SKEW_HOLD_GUARD_TEST, ViolationRepairRefusals)
{
    CDB_ATOM_NODE* reg = atom("chain1");
    CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->get_source(), nullptr);
    const CDB_ATOM_NODE* driver = data->get_source()->get_my_node();
    ASSERT_TRUE(driver->is_ff()) << "chain1 is fed by chain0";
    FENRO_SKEW_HOLD_GUARD& g = make_guard();
    const std::string before = snapshot();
    bool implemented = false;
    // The driver is one of the attempt's registers.
    KTL_HASH_SET_LITE<const CDB_ATOM_NODE*> protect;
    protect.insert(driver);
    EXPECT_FALSE(g.FixItermHoldViolation({data, -10}, protect, wns_map, ALM_FF, implemented));
    EXPECT_TRUE(implemented);
    // The routed connection itself is the candidate while its setup room covers the missing hold time;
    // with exactly no room left the repair moves to the driver's inputs, and a register driver has none.
    const FENRO_WNS_MAP map = tdb->get_wns_map();
    const int margin = tdb->get_iterm_min_margin(data, map, true);
    const int delta = g.limits().setup_skew_delta;
    struct CASE {
        const char* name;
        int hold;
        bool collected;
        bool small;
    };
    const CASE cases[] = {
        {"small violation", -10, true, true},
        {"exactly at the hold-fix limit", -200, true, false},
        {"hold plus setup room exactly 0", delta - margin, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CDB_ATOM_ITERM*> candidates;
        std::vector<FENRO_SKEW_HOLD_GUARD::HOLD_FIX_INPUT> fixes;
        EXPECT_EQ(g.CollectHoldFixInputs(data, driver, c.hold, map, candidates, fixes), c.collected);
        if (!c.collected) {
            EXPECT_TRUE(candidates.empty());
            continue;
        }
        ASSERT_EQ(candidates, std::vector<CDB_ATOM_ITERM*>{data});
        EXPECT_EQ(fixes[0].small, c.small);
        EXPECT_EQ(fixes[0].setup_room, margin - delta);
        EXPECT_EQ(fixes[0].hold_slack, c.hold);
    }
    // A violation beyond the hold-fix limit would need a delay LUT: refused, nothing edited.
    EXPECT_FALSE(g.FixItermHoldViolation({data, -200}, {}, wns_map, ALM_FF, implemented));
    EXPECT_EQ(snapshot(), before);
    // A small violation is rerouted within its budgets by the connection manager.
    EXPECT_TRUE(g.FixItermHoldViolation({data, -10}, {}, wns_map, ALM_FF, implemented));
    EXPECT_TRUE(implemented);
}

TEST_F(SKEW_HOLD_GUARD_TEST, SurroundingRegistersOfAFailedAttempt)
{
    CDB_ATOM_NODE* reg = atom("chain1");
    const CDB_ATOM_NODE* launch = reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source()->get_my_node();
    constexpr int LARGE_MARGIN = 1000000;
    struct CASE {
        const char* name;
        int status;
        int skew_mode;
        int family;
        bool prev_results;
        bool found;
    };
    const CASE cases[] = {
        {"refused before the move", 3, 0, 0, false, true},
        {"status 9 records nothing", 9, 0, 0, false, false},
        {"incremental mode records nothing", 3, 2, 0, false, false},
        {"family 44 records nothing", 3, 0, 44, false, false},
        {"a run on earlier results records nothing", 3, 0, 0, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FENRO_SKEW_HOLD_GUARD& g = make_guard();
        g.flags().skew_mode = c.skew_mode;
        g.flags().device_family_code = c.family;
        g.flags().prev_skew_results = c.prev_results;
        std::vector<const CDB_ATOM_NODE*> out;
        g.GetSurroundFlops({reg}, LARGE_MARGIN, c.status, &out);
        EXPECT_EQ(std::count(out.begin(), out.end(), launch), c.found ? 1 : 0);
        EXPECT_TRUE(fenro_skew_surround_flops().empty());
    }
    // The attempt's own registers stand in for an empty list; without an output list the process-wide set
    // receives them.
    FENRO_SKEW_HOLD_GUARD& g = make_guard();
    g.flags().attempt_registers = {reg};
    g.GetSurroundFlops({}, LARGE_MARGIN, 3, nullptr);
    EXPECT_TRUE(fenro_skew_surround_flops().contains(launch));
    // Hold slack at or above the guard band: not at risk.
    fenro_skew_surround_flops().clear();
    g.GetSurroundFlops({reg}, -LARGE_MARGIN, 3, nullptr);
    EXPECT_TRUE(fenro_skew_surround_flops().empty());
}
}  // namespace
