// The three skew kinds as plan steps: their type ids and keys, when a step runs (the global kind only on
// request, a step after an earlier one's failures only on the same domain), and how a plan's skew steps
// finish.

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"
#include "fitter/fenro/h/fenro_skew_kinds.h"
#include "fitter/fenro/h/fenro_skew_shared_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/load_setting_override.h"

namespace {
class SKEW_KINDS_TEST : public RETIME_TEST {
protected:
    template <class KIND>
    KIND& add(TDC_INCR_WNS_DOMAIN domain = {})
    {
        plan->add_algorithm(std::make_unique<KIND>(plan.get(), domain));
        return static_cast<KIND&>(*plan->algorithms().back());
    }
    ~SKEW_KINDS_TEST() override
    {
        fenro_skew_surround_flops().clear();
        fenro_set_skew_refresh_pending(true);
        fenro_set_last_skew_alg(false);
        fenro_set_ideal_clk_skew_flow(false);
        FENRO_SKEW_IDEAL_EDGES::shared().Clear();
        // The shared tables hold the test design's clock inputs, which go with it.
        FENRO_SKEW_SHARED_TABLES::shared().Clear();
    }
};

TEST_F(SKEW_KINDS_TEST, TypeIdsNamesAndKeys)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    FENRO_GREEDY_SKEW& greedy = add<FENRO_GREEDY_SKEW>();
    FENRO_GLOBAL_SKEW& global = add<FENRO_GLOBAL_SKEW>();
    FENRO_SKEW_BASED_RACAD& racad = add<FENRO_SKEW_BASED_RACAD>();
    EXPECT_EQ(FENRO_SKEW_OPT::TYPE_ID, 8);
    EXPECT_EQ(greedy.GetAlgType(), 10);
    EXPECT_EQ(global.GetAlgType(), 9);
    EXPECT_EQ(racad.GetAlgType(), 11);
    EXPECT_EQ(greedy.skew_flow_mode(), 0);
    EXPECT_EQ(global.skew_flow_mode(), 1);
    EXPECT_EQ(racad.skew_flow_mode(), 2);
    for (const FENRO_SKEW_OPT* kind : {static_cast<FENRO_SKEW_OPT*>(&greedy), static_cast<FENRO_SKEW_OPT*>(&global),
                                       static_cast<FENRO_SKEW_OPT*>(&racad)})
        EXPECT_STREQ(kind->name(), "fenro_useful_skew_opt");
    EXPECT_EQ(greedy.half_sector_clk_limit(), 6);
    EXPECT_EQ(greedy.flop_range(), 5);
    EXPECT_EQ(greedy.min_skew_value(), 70);
    EXPECT_EQ(greedy.setup_skew_delta(), 5);
    EXPECT_EQ(greedy.hold_skew_delta(), 5);
    EXPECT_TRUE(greedy.ram_dsp_row_clock_opt());
    EXPECT_TRUE(greedy.dim_row_clock_opt());
    EXPECT_FALSE(greedy.enhance_skew());
    EXPECT_FALSE(global.run_flag());

    cfg_set_value("flow_call_enhance_skew_opt", "on");
    cfg_set_value("fenro_half_sector_clk_limit", "3");
    const FENRO_GLOBAL_SKEW& requested = add<FENRO_GLOBAL_SKEW>();
    EXPECT_TRUE(requested.run_flag());
    EXPECT_TRUE(requested.enhance_skew());
    EXPECT_EQ(requested.half_sector_clk_limit(), 3);
}

// Without flow_call_global_skew_opt or flow_call_enhance_skew_opt the global kind does nothing and reports
// success.
TEST_F(SKEW_KINDS_TEST, GlobalKindRunsOnlyOnRequest)
{
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL);
    FENRO_GLOBAL_SKEW& global = add<FENRO_GLOBAL_SKEW>();
    const std::string before = snapshot();
    EXPECT_TRUE(global.Run());
    EXPECT_EQ(global.moves_tried, 0u);
    EXPECT_EQ(snapshot(), before);
}

// Registers left around an earlier step's failed attempts are taken up by the step right after it, and
// only on the same domain; the first step of a plan cannot follow anything.
TEST_F(SKEW_KINDS_TEST, StepAfterRecordedFailuresRunsOnlyOnTheSameDomain)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    const TDC_INCR_WNS_DOMAIN same{0, 0, 0, 0};
    FENRO_GREEDY_SKEW& first = add<FENRO_GREEDY_SKEW>(same);
    FENRO_GREEDY_SKEW& second = add<FENRO_GREEDY_SKEW>(same);
    FENRO_GLOBAL_SKEW& other = add<FENRO_GLOBAL_SKEW>({1, 1, 1, 1});
    first.moves_tried = 4;  // no success: without recorded registers the second would not run
    fenro_set_skew_refresh_pending(false);
    EXPECT_FALSE(second.ShouldRunAt(1));

    fenro_skew_surround_flops().insert(atom("chain3"));
    EXPECT_TRUE(second.ShouldRunAt(1));
    EXPECT_FALSE(other.ShouldRunAt(2));
    TEST_SUPPORT::expect_internal_error([&] { first.ShouldRunAt(0); }, "loop_index > 0", "FENRO");
}

// A plan step that records the skew state it finds; it claims the type id it is given.
class SKEW_STATE_PROBE final : public FENRO_ALGORITHM_BASE {
public:
    struct SEEN {
        bool refresh_pending;
        bool last_skew_alg;
        bool operator==(const SEEN&) const = default;
    };
    SKEW_STATE_PROBE(FENRO_STGY* plan, int type, std::vector<SEEN>& seen)
        : FENRO_ALGORITHM_BASE(plan, {}, "probe"), m_type(type), m_seen(seen)
    {
    }
    int GetAlgType() const override { return m_type; }
    bool Run() override
    {
        m_seen.push_back({fenro_skew_refresh_pending(), fenro_last_skew_alg()});
        return true;
    }

private:
    int m_type;
    std::vector<SEEN>& m_seen;
};

// A skew step followed by another skew step leaves the finish to it; one followed by a step of another
// kind finishes (the next skew step starts with a pending refresh) and marks itself the last skew step
// until the plan's last step finishes.
TEST_F(SKEW_KINDS_TEST, SkewStepsFinishBeforeAnotherKindAndAtThePlansEnd)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    // No register is worth a step: the runs stay short.
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE only(&FENRO_LOAD_SETTINGS::fenro_skew_flop_id, 1 << 30);
    std::vector<SKEW_STATE_PROBE::SEEN> seen;
    add<FENRO_GREEDY_SKEW>();
    plan->add_algorithm(std::make_unique<SKEW_STATE_PROBE>(plan.get(), FENRO_GREEDY_SKEW::TYPE_ID, seen));
    add<FENRO_GREEDY_SKEW>();
    plan->add_algorithm(std::make_unique<SKEW_STATE_PROBE>(plan.get(), 0, seen));
    add<FENRO_GREEDY_SKEW>();
    plan->Run(1);
    EXPECT_EQ(seen, (std::vector<SKEW_STATE_PROBE::SEEN>{{false, false}, {true, true}}));
    EXPECT_TRUE(fenro_skew_refresh_pending());
    EXPECT_FALSE(fenro_last_skew_alg());
}
// A skew step after the last skew step before another kind runs with two slots per location (the LAB clock
// limit every skew core sets), setup and hold deltas of 1 ps and a smallest skew of 45 ps; the step before it, and
// any step while the LAB clock limit is 1, keeps the kind's own values (one slot, deltas 5, smallest skew 70).
TEST_F(SKEW_KINDS_TEST, StepAfterTheLastSkewStepTakesTheLabClockLimit)
{
    struct SETTINGS {
        int slots, setup_delta, hold_delta, min_skew;
        bool operator==(const SETTINGS&) const = default;
    };
    const auto settings = [](const FENRO_SKEW_OPT& kind) {
        return SETTINGS{kind.num_skew_slots(), kind.setup_skew_delta(), kind.hold_skew_delta(), kind.min_skew_value()};
    };
    const SETTINGS own{1, 5, 5, 70};
    for (const auto& [lab_clock_limit, later] : {std::pair{2, SETTINGS{2, 1, 1, 45}}, std::pair{1, own}}) {
        SCOPED_TRACE(lab_clock_limit);
        start(FENRO_STRATEGY_POST_ROUTE_KELO);
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE only(&FENRO_LOAD_SETTINGS::fenro_skew_flop_id, 1 << 30);
        std::vector<SKEW_STATE_PROBE::SEEN> seen;
        const FENRO_GREEDY_SKEW& first = add<FENRO_GREEDY_SKEW>();
        const FENRO_GREEDY_SKEW& last = add<FENRO_GREEDY_SKEW>();
        plan->add_algorithm(std::make_unique<SKEW_STATE_PROBE>(plan.get(), 0, seen));
        const FENRO_GREEDY_SKEW& after = add<FENRO_GREEDY_SKEW>();
        fenro_settings().fenro_lab_clock_limit = lab_clock_limit;
        plan->Run(1);
        EXPECT_EQ(seen, (std::vector<SKEW_STATE_PROBE::SEEN>{{true, true}}));
        EXPECT_EQ(settings(first), own);
        EXPECT_EQ(settings(last), own);
        EXPECT_EQ(settings(after), later);
        plan.reset();
    }
}

// A plan step of type 11 that records the ideal clock-edge state it finds and delays the first skewable clock
// edge by 60 ps, as an ideal skew would.
class IDEAL_EDGE_PROBE final : public FENRO_ALGORITHM_BASE {
public:
    IDEAL_EDGE_PROBE(FENRO_STGY* plan, std::vector<TDB_EDGE*>& edges)
        : FENRO_ALGORITHM_BASE(plan, {}, "probe"), m_edges(edges)
    {
    }
    int GetAlgType() const override { return FENRO_SKEW_BASED_RACAD::TYPE_ID; }
    bool Run() override
    {
        ideal_flow = fenro_ideal_clk_skew_flow();
        saved = !FENRO_SKEW_IDEAL_EDGES::shared().empty();
        FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
        CollectClockEdges(*FENRO_DESIGN::Get()->get_atom_netlist(), {}, 0, tdb, m_edges);
        FENRO_DELAY_VECTOR delays;
        tdb.get_tdb_edge_delays(m_edges.front(), delays, false);
        unskewed = delays;
        for (FENRO_4_DELAYS& d : delays) d = {d.max_rise + 60, d.min_rise + 60, d.max_fall + 60, d.min_fall + 60};
        tdb.set_edge_4_delays(m_edges.front(), delays, false, false);
        return true;
    }
    bool ideal_flow = false;
    bool saved = false;
    FENRO_DELAY_VECTOR unskewed;

private:
    std::vector<TDB_EDGE*>& m_edges;
};

// The skew-based RACAD kind works on ideal clock edges: its first run saves them, and the plan's last skew
// step hands the skew each edge ended with to the RACAD analysis instead of committing settings, puts the
// saved delays back and ends the ideal flow.
TEST_F(SKEW_KINDS_TEST, RacadStepsSaveTheClockEdgesAndTheLastCollectsTheirSkews)
{
    start(FENRO_STRATEGY_SKEW_RACAD);
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE only(&FENRO_LOAD_SETTINGS::fenro_skew_flop_id, 1 << 30);
    std::vector<TDB_EDGE*> edges;
    add<FENRO_SKEW_BASED_RACAD>();
    auto probe = std::make_unique<IDEAL_EDGE_PROBE>(plan.get(), edges);
    IDEAL_EDGE_PROBE& seen = *probe;
    plan->add_algorithm(std::move(probe));
    add<FENRO_SKEW_BASED_RACAD>();
    plan->Run(1);
    EXPECT_TRUE(seen.ideal_flow);
    EXPECT_TRUE(seen.saved);
    // The run's overrides of the RACAD kind in the normal skew mode.
    const auto& racad = static_cast<const FENRO_SKEW_BASED_RACAD&>(*plan->algorithms().front());
    EXPECT_EQ(racad.min_skew_value(), 20);
    EXPECT_EQ(racad.setup_skew_delta(), 20);
    EXPECT_EQ(racad.hold_skew_delta(), -450);
    EXPECT_FALSE(racad.incr_flow());
    EXPECT_FALSE(fenro_ideal_clk_skew_flow());
    EXPECT_TRUE(FENRO_SKEW_IDEAL_EDGES::shared().empty());

    FENRO_EDGE_SKEW_MAP& skews = FENRO_RACAD_MGR::edge_skew_map();
    ASSERT_EQ(skews.size(), 1U);
    EXPECT_EQ(skews.find(edges.front())->second, 60);
    FENRO_DELAY_VECTOR restored;
    FENRO_DESIGN::Get()->get_tdb()->get_tdb_edge_delays(edges.front(), restored, false);
    EXPECT_EQ(restored, seen.unskewed);
    skews.clear();
}

// The global kind models its steps with the standard deltas, which need a reference step measured on a LEIM
// register; the example's registers are all ALM registers, so it takes no register step.
TEST_F(SKEW_KINDS_TEST, GlobalKindWithoutLeimRegistersTakesNoRegisterStep)
{
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL);
    cfg_set_value("flow_call_global_skew_opt", "on");
    FENRO_GLOBAL_SKEW& global = add<FENRO_GLOBAL_SKEW>();
    plan->Run(1);
    EXPECT_EQ(global.moves_tried, 0u);
    EXPECT_EQ(global.delays().flop_reference_amount(), 0);
}
}  // namespace
