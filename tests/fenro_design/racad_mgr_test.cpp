/*
 * Exercises the manager that applies RACAD clock skews to timing edges and takes them off again.
 * Requests are counted: the first saves the clock edges' delays and puts its mode into effect,
 * further ones raise the count, and the last release writes the saved delays back. Mode 3 goes
 * through the retiming utility, modes 4 and 5 through a shared table of skews per edge. While a
 * request is open, the saved delays must follow edges that are deleted or duplicated. The manager,
 * count and table are reached through static calls, so the fixture resets this state around each
 * test.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"
#include "tests/support/internal_error_expect.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {
// The manager's own table handling, without the skew steps a RACAD request runs first (they fill the table
// themselves and require it empty).
class RacadManager : public DesignModel {
protected:
    RacadManager()
    {
        cfg_set_value("fenro_disable_algs_list", "fenro_useful_skew_opt");
        // The accessories and the skew table are shared between tests, so each test starts without
        // a utility, without control settings and with an empty table.
        tdc_get_accessories()->release_rtm_utility();
        tdc_get_accessories()->clear_rtm_controls();
        FENRO_RACAD_MGR::edge_skew_map().clear();
    }
    ~RacadManager() override
    {
        // The manager goes first because destroying it can bring the retiming utility back;
        // releasing the utility before that would leave one behind for the next test.
        FENRO_RACAD_MGR::destroy();
        FENRO_RACAD_MGR::edge_skew_map().clear();
        tdc_get_accessories()->release_rtm_utility();
        tdc_get_accessories()->clear_rtm_controls();
        cfg_set_value("fenro_disable_algs_list", "");
    }

    // The design in a strategy that keeps a manager, and the manager.
    FENRO_RACAD_MGR& start()
    {
        // The design comes first and the manager is created with the same strategy. Both have to
        // exist before a test asks for edges.
        create(FENRO_STRATEGY_POST_APL_BLE);
        FENRO_RACAD_MGR::create(FENRO_STRATEGY_POST_APL_BLE);
        msg_set_tag_level("FENRO", 2);
        return *FENRO_RACAD_MGR::get();
    }
    // Usable only between create and fenro_delete_design, as there is no design to ask outside
    // that span.
    TDB_NETLIST& tdb() { return *FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist(); }
    // The clock edge into a register's keeper.
    TDB_EDGE* clock_edge(const char* reg)
    {
        const TDB_NODE* clk = tdb().get_tdb_node_from_iterm(atom(reg)->get_input_term_by_type(DB_IPORT_CLK));
        // Takes the first clock edge leaving the register's clock input. If there is none, the
        // test is marked as failed and null is returned, which callers do not check.
        for (TDB_EDGE* edge : clk->get_fanout_edges())
            if (edge->is_clock_edge()) return edge;
        ADD_FAILURE() << reg << " has no clock edge";
        return nullptr;
    }
    static std::array<int, 4> delays(const TDB_EDGE* edge, int corner) { return edge->get_4_delays(corner); }
    // Shifts all four delays of an edge by the same amount in corners 0 and 1, as a skew would; a
    // negative value makes the edge faster.
    static void add(TDB_EDGE* edge, int ps)
    {
        for (int corner = 0; corner < 2; ++corner) {
            const std::array<int, 4> d = edge->get_4_delays(corner);
            edge->set_4_delays(d[0] + ps, d[1] + ps, d[2] + ps, d[3] + ps, corner);
        }
    }
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        // Keeps only the lines about RACAD or clock skews, so that the tests can compare the whole
        // list exactly whatever else is logged under the tag.
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.find("RACAD") != std::string::npos || record.text.find("clock skews") != std::string::npos)
                lines.push_back(record.text);
        return lines;
    }
};

TEST_F(RacadManager, GivesTheRetimingUtilityBackAsItFoundIt)
{
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        // The utility has to exist before the manager does, because the manager notes at its
        // creation whether there was one to give back.
        if (existed) tdc_get_accessories()->create_rtm_utility();
        FENRO_RACAD_MGR& manager = start();
        EXPECT_TRUE(manager.is_enabled());
        // While the manager exists the utility is released, in both passes; destroying the manager
        // creates it again only where it was found.
        EXPECT_EQ(tdc_get_accessories()->get_rtm_utility(), nullptr);
        FENRO_RACAD_MGR::destroy();
        EXPECT_EQ(tdc_get_accessories()->get_rtm_utility() != nullptr, existed);
        fenro_delete_design();
        tdc_get_accessories()->release_rtm_utility();
    }
}

TEST_F(RacadManager, DisabledManagerOnlyCountsRequests)
{
    // Without an available utility the manager is still created but reports itself disabled.
    // Requests then move the count from 0 to 1 and back, with no delays saved and no run made.
    tdc_get_accessories()->set_rtm_utility_available(false);
    FENRO_RACAD_MGR& manager = start();
    EXPECT_FALSE(manager.is_enabled());
    FENRO_RACAD_MGR::request_racad(true, 3);
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 1);
    EXPECT_TRUE(manager.saved_clock_delays().empty());
    EXPECT_FALSE(tdc_get_accessories()->last_rtm_run().has_value());
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 0);
    EXPECT_TRUE(debug_lines().empty());
}

TEST_F(RacadManager, RequestsWithoutManagerOrReleasesWithoutRequestChangeNothing)
{
    create(FENRO_STRATEGY_POST_APL_BLE);
    // There is a design but no manager yet, so the request is dropped and not counted for later.
    FENRO_RACAD_MGR::request_racad(true, 3);
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 0);
    EXPECT_FALSE(FENRO_RACAD_MGR::is_racad_active());
    FENRO_RACAD_MGR::create(FENRO_STRATEGY_POST_APL_BLE);
    // A release at zero must not take the count below zero, or the next request would no longer be
    // seen as the first.
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 0);
    EXPECT_EQ(FENRO_RACAD_MGR::get()->get_racad_mode(), FENRO_RACAD_MGR::INVALID_MODE);
}

// Mode 3: the utility runs with the fenro parameters, the edges it changed get their delays back (only those
// are counted), nested requests only count, and the last release leaves RACAD off.
TEST_F(RacadManager, RetimingUtilityModeRestoresWhatTheRunChanged)
{
    FENRO_RACAD_MGR& manager = start();
    TDB_EDGE* reg_a = clock_edge("reg_a");
    const std::array<int, 4> reg_a_slow = delays(reg_a, 0);
    // Makes the coming run change a single edge, by 30. This is why the log below reports one
    // clock skew although more edges are saved.
    tdc_get_accessories()->inject_rtm_skews({{reg_a->get_id(), 30}});

    FENRO_RACAD_MGR::request_racad(true, 3);
    EXPECT_TRUE(FENRO_RACAD_MGR::is_racad_active());
    EXPECT_EQ(manager.get_racad_mode(), 3);
    const TDC_RTM_PARAMETERS& run = tdc_get_accessories()->last_rtm_run().value();
    EXPECT_EQ(run.clk_soln_scaling, 1.0f);
    EXPECT_TRUE(run.flag_at_5);
    EXPECT_FALSE(run.flag_at_28);
    EXPECT_EQ(tdc_get_accessories()->get_rtm_utility(), nullptr);
    // The run did shift this edge, but its delays are already back when the request returns.
    EXPECT_EQ(delays(reg_a, 0), reg_a_slow);
    EXPECT_TRUE(manager.saved_clock_delays().contains(reg_a->get_id()));
    EXPECT_TRUE(manager.saved_clock_delays().contains(clock_edge("sync1")->get_id()));
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"set RACAD in fenro mode: dont_model_sp=F clk_soln_scaling=1",
                                                       "Set 1 clock skews"}));

    // The arguments of a nested request have no effect: the count goes from 1 to 2 and the mode of
    // the first request stays.
    FENRO_RACAD_MGR::request_racad(false, 5);
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 2);
    EXPECT_EQ(manager.get_racad_mode(), 3);
    // Moves the edge off its saved delays to tell the two releases apart. The first, from 2 to 1,
    // leaves the 100 in place; the second, from 1 to 0, writes the saved values back.
    add(reg_a, 100);
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(delays(reg_a, 0)[0], reg_a_slow[0] + 100);
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(delays(reg_a, 0), reg_a_slow);
    EXPECT_EQ(manager.get_racad_mode(), FENRO_RACAD_MGR::INVALID_MODE);
    EXPECT_TRUE(manager.saved_clock_delays().empty());
    EXPECT_FALSE(FENRO_RACAD_MGR::is_racad_active());

    // Not observing any more: a duplicate mark is not followed.
    manager.edge_was_marked_as_duplicate(tdb(), *reg_a, *clock_edge("reg_b"));
    EXPECT_TRUE(manager.saved_clock_delays().empty());
}

TEST_F(RacadManager, SavedDelaysFollowDeletedAndDuplicatedClockEdges)
{
    FENRO_RACAD_MGR& manager = start();
    TDB_EDGE* reg_a = clock_edge("reg_a");
    TDB_EDGE* reg_b = clock_edge("reg_b");
    const std::array<int, 4> reg_a_slow = delays(reg_a, 0);
    FENRO_RACAD_MGR::request_racad(false, 3);

    // The id is read before the atom is deleted, as the edge cannot be asked afterwards. Its saved
    // entry must go too, or the last release would try to restore an edge that no longer exists.
    const int reg_c_edge = clock_edge("reg_c")->get_id();
    tdb().delete_atom(atom("reg_c")->get_id());
    EXPECT_FALSE(manager.saved_clock_delays().contains(reg_c_edge));

    // The shift sets reg_b apart before it is marked as the duplicate. From then on it shares
    // reg_a's saved delays, so the release gives it those instead of its own.
    add(reg_b, 55);
    tdb().mark_edge_as_duplicate(*reg_a, *reg_b);
    // A data edge marked as duplicate is not followed.
    TDB_EDGE* data_edge = tdb().get_ic_edge_to_iterm(atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN));
    // Had this mark been followed, reg_a would have been tied to the data edge's delays; the last
    // check shows that it still gets its own back.
    tdb().mark_edge_as_duplicate(*data_edge, *reg_a);
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(delays(reg_b, 0), reg_a_slow);
    EXPECT_EQ(delays(reg_a, 0), reg_a_slow);
}

TEST_F(RacadManager, DuplicateOntoANonClockEdgeIsAnInternalError)
{
    FENRO_RACAD_MGR& manager = start();
    FENRO_RACAD_MGR::request_racad(false, 3);
    // An edge into a data input does not end at a keeper, so it cannot take over the saved delays
    // of a clock edge.
    TDB_EDGE* data_edge = tdb().get_ic_edge_to_iterm(atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN));
    TEST_SUPPORT::expect_internal_error(
        [&] { manager.edge_was_marked_as_duplicate(tdb(), *clock_edge("reg_a"), *data_edge); },
        "target_edge->get_dst_node()->is_keeper()", "FENRO");
}

// Modes 4 and 5: the clock sink edges' per-corner delays are saved, the skew table's entries are applied, and
// the last release writes every saved edge back and empties the table.
TEST_F(RacadManager, SkewPlanModesSaveSinkEdgesAndApplyTheTable)
{
    FENRO_RACAD_MGR& manager = start();
    std::vector<TDB_EDGE*> sinks;
    manager.collect_clock_sink_edges(sinks);
    TDB_EDGE* reg_a = clock_edge("reg_a");
    EXPECT_NE(std::find(sinks.begin(), sinks.end(), reg_a), sinks.end());
    // Corner 1 is compared here, where the mode 3 test looks at corner 0, so a restore that covers
    // only the first corner is noticed.
    const std::array<int, 4> reg_a_fast = delays(reg_a, 1);
    // The table is filled by hand because the steps that would fill it are switched off in the
    // fixture.
    FENRO_RACAD_MGR::edge_skew_map()[reg_a] = -40;

    FENRO_RACAD_MGR::request_racad(true, 5);
    // This reads 0 once the request has returned, even though the request for mode 5 is still
    // open.
    EXPECT_EQ(FENRO_RACAD_MGR::applying_racad_mode(), 0);
    ASSERT_NE(manager.org_4delay_map().find(reg_a), manager.org_4delay_map().end());
    // One set of four delays is saved for each of the two corners.
    EXPECT_EQ(manager.org_4delay_map().find(reg_a)->second.size(), 2u);
    // The table holds one number per edge, and it is spread evenly over the four delays: -40
    // becomes -40 four times.
    EXPECT_EQ(manager.applied_skews().at(reg_a->get_id()), (FENRO_4_DELAYS{-40, -40, -40, -40}));

    add(reg_a, -40);
    // Drops the lines logged by the request, so that the exact comparison below sees only those of
    // the release.
    msg_clear_captured();
    FENRO_RACAD_MGR::remove_racad();
    EXPECT_EQ(delays(reg_a, 1), reg_a_fast);
    EXPECT_TRUE(FENRO_RACAD_MGR::edge_skew_map().empty());
    EXPECT_TRUE(manager.applied_skews().empty());
    int saved = 0;
    // The collected list may hold null entries, which have nothing to restore. Every other edge is
    // counted in the message, whether its delays changed or not, unlike the count in mode 3.
    for (const TDB_EDGE* edge : sinks) saved += edge != nullptr ? 1 : 0;
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"Set " + std::to_string(saved) + " clock skews"}));
}

TEST_F(RacadManager, SkewTableEntryWithoutSavedDelaysIsAnInternalError)
{
    start();
    TDB_EDGE* data_edge = tdb().get_ic_edge_to_iterm(atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN));
    // A data edge is not among the clock sinks, so no delays were saved for it when its table
    // entry is applied.
    FENRO_RACAD_MGR::edge_skew_map()[data_edge] = 10;
    TEST_SUPPORT::expect_internal_error([&] { FENRO_RACAD_MGR::request_racad(true, 4); },
                                        "iter != m_org_4delay_map.end()", "FENRO");
    // The failed request leaves its entry in the table. It is removed so that the next error can
    // only come from the mode number, 6, which is none of the modes 3, 4 and 5.
    FENRO_RACAD_MGR::edge_skew_map().clear();
    TEST_SUPPORT::expect_internal_error([&] { FENRO_RACAD_MGR::request_racad(true, 6); }, "0", "FENRO");
}

TEST_F(RacadManager, TeardownDeletesTheManagerUnlessTheStrategyIsSkewBasedRacad)
{
    for (const FENRO_STRATEGY_TYPE strategy : {FENRO_STRATEGY_POST_QUENCH, FENRO_STRATEGY_SKEW_RACAD}) {
        create(strategy);
        FENRO_RACAD_MGR::create(strategy);
        FENRO_RACAD_MGR::request_racad(true, 3);
        // The design is deleted with a request still open. In the first pass this takes the
        // manager with it; under SKEW_RACAD the manager outlives the design and is destroyed
        // separately below.
        fenro_delete_design();
        EXPECT_EQ(FENRO_RACAD_MGR::get() != nullptr, strategy == FENRO_STRATEGY_SKEW_RACAD);
        FENRO_RACAD_MGR::destroy();
        // A manager destroyed with a request open leaves nothing open behind.
        EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 0);
    }
}
}  // namespace
