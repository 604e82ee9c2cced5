#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_cluster_gen.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_dup/dup_fixture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/load_setting_override.h"

namespace {

// sync1 has one fanin (sync0.Q -> sync1.D) and one load (lut_b.DATAC); the worst margin is the load's, and the
// order key is the detour through sync1: sync0 straight to the load, less the two legs.
TEST_F(DupModel, RecordsConnectionsWithMarginsAndThePathDelta)
{
    const FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    ASSERT_EQ(e.m_fanins.size(), 1u);
    ASSERT_EQ(e.m_fanouts.size(), 1u);
    const PIN_ESTIMATE& fanin = e.m_fanins[0];
    const PIN_ESTIMATE& load = e.m_fanouts[0];
    EXPECT_EQ(fanin.iterm, in("sync1", DB_IPORT_DATA_IN));
    EXPECT_EQ(load.iterm, in("lut_b", DB_IPORT_DATAC));
    EXPECT_EQ(std::pair(fanin.x, fanin.y), std::pair(5, 5));
    EXPECT_EQ(std::pair(load.x, load.y), std::pair(2, 2));
    EXPECT_EQ(load.margin, e.iterm_margin(load.iterm));
    EXPECT_EQ(e.m_base_margin, std::min(fanin.margin, load.margin));
    EXPECT_EQ(e.m_worst_fanin_margin, fanin.margin);
    EXPECT_EQ(e.m_best_move_margin, e.m_base_margin);
    EXPECT_EQ(e.m_best_dup_margin, e.m_base_margin);
    EXPECT_GT(load.delay, 0);

    const int lab = lab_of(atom("sync1"));
    const int direct = FENRO_LOC_EVAL::estimate_delay(5, 5, -1, -1, 2, 2, -1, -1, fanin.iterm, false);
    const int out_leg = FENRO_LOC_EVAL::estimate_delay(5, 5, -1, -1, 2, 2, -1, -1, load.iterm, false);
    int ale = -1;
    FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(atom("sync1"), &ale, nullptr);
    const int in_leg =
        FENRO_LOC_EVAL::estimate_delay(5, 5, fanin.lab_id, fanin.lab_sub, 5, 5, lab, ale, load.iterm, false);
    EXPECT_EQ(e.m_path_delta, direct - out_leg - in_leg);
    EXPECT_EQ(e.order_key(), e.m_path_delta);

    const FENRO_LOC_EVAL copy(e);  // a solution's copy keeps the records
    EXPECT_EQ(copy.m_fanouts.size(), 1u);
    EXPECT_EQ(copy.m_base_margin, e.m_base_margin);
}

// reg_a.Q feeds lut_b.DATAB, then the global input lut_c.DATAA, then pr|wire_in: the walk ends at the global one.
TEST_F(DupModel, LoadWalkEndsAtTheFirstGlobalInput)
{
    const FENRO_LOC_EVAL e = eval("reg_a", DB_OPORT_Q);
    ASSERT_EQ(e.m_fanouts.size(), 1u);
    EXPECT_EQ(e.m_fanouts[0].iterm, in("lut_b", DB_IPORT_DATAB));
}

// reg_a's data comes from the unconstrained pad din through lut_a: a timed load but no timed fanin, so the
// detour stays 0 and the worst fanin margin INT_MAX.
TEST_F(DupModel, DriverWithoutFaninsKeepsPathDeltaZero)
{
    const FENRO_LOC_EVAL e = eval("reg_a", DB_OPORT_Q);
    EXPECT_TRUE(e.m_fanins.empty());
    EXPECT_FALSE(e.m_fanouts.empty());
    EXPECT_EQ(e.m_path_delta, 0);
    EXPECT_EQ(e.m_worst_fanin_margin, INT_MAX);
    EXPECT_TRUE(std::is_sorted(e.m_fanouts.begin(), e.m_fanouts.end(),
                               [](const PIN_ESTIMATE& a, const PIN_ESTIMATE& b) { return a.margin < b.margin; }));
}

// High-fanout mode starts at the load count of fenro_loc_eval_hf_limit; its bound is base + cutoff.
TEST_F(DupModel, HighFanoutModeStartsAtTheLoadLimit)
{
    give_sync1_a_second_load();
    const std::size_t loads = eval("sync1", DB_OPORT_Q).m_fanouts.size();
    ASSERT_EQ(loads, 2u);
    {
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE limit(&FENRO_LOAD_SETTINGS::fenro_loc_eval_hf_limit,
                                                        static_cast<int>(loads) + 1);
        EXPECT_FALSE(eval("sync1", DB_OPORT_Q).m_high_fanout);
    }
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE limit(&FENRO_LOAD_SETTINGS::fenro_loc_eval_hf_limit,
                                                    static_cast<int>(loads));
    const FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    EXPECT_TRUE(e.m_high_fanout);
    EXPECT_EQ(e.m_hf_cutoff, 400);
    EXPECT_EQ(e.m_hf_margin_bound, e.m_base_margin + 400);
}

// A fixed load keeps its recorded delay, so its deficit is -margin; the edge maximum of the high-fanout mode
// leaves the later loads unexamined.
TEST_F(DupModel, DeficitsOfFixedLoadsAndTheEdgeMaximum)
{
    give_sync1_a_second_load();
    FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    ASSERT_EQ(e.m_fanouts.size(), 2u);
    for (PIN_ESTIMATE& load : e.m_fanouts) load.fixed = true;
    e.m_fanouts[1].to_duplicate = true;
    int dup = 0;
    int move = 0;
    e.worst_fanout_deficits(9, 9, -1, -1, dup, move);
    EXPECT_EQ(move, -e.m_fanouts[0].margin);
    EXPECT_EQ(dup, -e.m_fanouts[1].margin);

    e.m_high_fanout = true;
    e.m_hf_margin_bound = INT_MAX;
    e.m_max_edge_eval = 1;
    e.worst_fanout_deficits(9, 9, -1, -1, dup, move);
    EXPECT_EQ(move, -e.m_fanouts[0].margin);
    EXPECT_EQ(dup, INT_MIN + 1) << "the copy's load is past the maximum";

    e.m_max_edge_eval = 0;
    e.m_hf_margin_bound = e.m_fanouts[0].margin - 1;  // no load within the bound
    EXPECT_FALSE(e.fanouts_beat_base(9, 9, -1, -1, 0, 0, dup, move));
    e.m_fanouts.clear();
    e.m_high_fanout = false;
    EXPECT_FALSE(e.fanouts_beat_base(9, 9, -1, -1, 0, 0, dup, move)) << "no loads";
}

// The candidate LABs of reg_a: every modifiable LAB but its own and the LUT RAM's, within the maximum
// distance, nearest first.
TEST_F(DupModel, ClusterGeneratorListsNearestLabsFirst)
{
    const FMAIN_LAB_MANAGER& labs = *FENRO_DESIGN::Get()->get_lab_mgr();
    const FENRO_CLUSTER_GEN generator(atom("reg_a"), nullptr);
    const std::vector<CLUSTER_GEN_POINT>& points = generator.points();
    ASSERT_FALSE(points.empty());
    EXPECT_TRUE(
        std::is_sorted(points.begin(), points.end(), [](const CLUSTER_GEN_POINT& a, const CLUSTER_GEN_POINT& b) {
            return a.order_key < b.order_key;
        }));
    float rx = 0.0f;
    float ry = 0.0f;
    labs.get_lab_location(lab_of(atom("reg_a")), rx, ry);
    for (const CLUSTER_GEN_POINT& point : points) {
        EXPECT_NE(point.lab_id, lab_of(atom("reg_a")));
        EXPECT_NE(point.lab_id, lab_of(atom("ram")));
        EXPECT_FLOAT_EQ(point.order_key, std::abs(point.x - rx) + std::abs(point.y - ry));
    }
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE near(&FENRO_LOAD_SETTINGS::fenro_cluster_gen_max_distance, 1);
    const FENRO_CLUSTER_GEN close(atom("reg_a"), nullptr);
    EXPECT_LT(close.points().size(), points.size());
    for (const CLUSTER_GEN_POINT& point : close.points()) EXPECT_LE(point.order_key, 1.0f);
}

// In hull mode the candidates are the LABs met walking outward from the centre of reg_a's connections, in
// walk order, each at its LAB's own place; with distance 0 the walk is the centre alone.
TEST_F(DupModel, ClusterGeneratorHullModeWalksOutFromTheCentre)
{
    const FMAIN_LAB_MANAGER& labs = *FENRO_DESIGN::Get()->get_lab_mgr();
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE hull(&FENRO_LOAD_SETTINGS::fenro_cluster_gen_use_convex_hull, true);
    const FENRO_CLUSTER_GEN generator(atom("reg_a"), nullptr);
    const std::vector<CLUSTER_GEN_POINT>& points = generator.points();
    ASSERT_FALSE(points.empty());
    std::set<int> seen;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CLUSTER_GEN_POINT& point = points[i];
        EXPECT_NE(point.lab_id, lab_of(atom("reg_a")));
        EXPECT_NE(point.lab_id, lab_of(atom("ram")));
        EXPECT_EQ(labs.fetch_lab_id_at_location(static_cast<int>(point.x), static_cast<int>(point.y)), point.lab_id);
        EXPECT_TRUE(seen.insert(point.lab_id).second) << "each LAB once";
        if (i > 0) {
            EXPECT_LT(points[i - 1].order_key, point.order_key) << "walk order";
        }
    }
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE centre(&FENRO_LOAD_SETTINGS::fenro_cluster_gen_max_distance, 0);
    const FENRO_CLUSTER_GEN only_centre(atom("reg_a"), nullptr);
    EXPECT_LE(only_centre.points().size(), 1u);
    for (const CLUSTER_GEN_POINT& point : only_centre.points()) EXPECT_EQ(point.order_key, 0.0f);
}

// Logic may go to LAB cells and to MLAB cells without a LUT RAM; not to I/O, RAM or DSP columns, nor off the grid.
TEST_F(DupModel, UsableLocationsByPhysicalType)
{
    struct CASE {
        int x;
        int y;
        bool usable;
    };
    for (const CASE& c : {CASE{2, 2, true}, CASE{9, 5, true}, CASE{9, 4, false}, CASE{0, 2, false}, CASE{4, 3, false},
                          CASE{7, 3, false}, CASE{12, 0, false}, CASE{-1, 3, false}})
        EXPECT_EQ(FENRO_DESIGN::Get()->is_usable_location(c.x, c.y), c.usable) << c.x << "," << c.y;
}

// The window of lut_b (at 2,2; sources din 0,2, reg_a 2,2 and sync1 5,5) around reg_b.D: the box of the three,
// grown by one, scanned column by column; once sync1 sits far off the box exceeds 100 places and is sampled:
// the centre, the sources, then 100 places spread evenly.
TEST_F(DupModel, SearchWindowAroundTheTerminalAndTheSources)
{
    {
        const FENRO_LOC_EVAL e = eval("lut_b", DB_OPORT_COMB_OUT);
        const std::vector<std::pair<int, int>> places = e.init_search_window(in("reg_b", DB_IPORT_DATA_IN));
        ASSERT_EQ(places.size(), 42u) << "x 0..6, y 1..6";
        EXPECT_EQ(places[0], std::pair(0, 1));
        EXPECT_EQ(places[1], std::pair(0, 2));
        EXPECT_EQ(places[6], std::pair(1, 1));
        EXPECT_EQ(places.back(), std::pair(6, 6));
    }
    amu->set_location(atom("sync1"), -1, 10.0f, 9.0f, true);
    const FENRO_LOC_EVAL e = eval("lut_b", DB_OPORT_COMB_OUT);
    const std::vector<std::pair<int, int>> sources = e.collect_source_locations();
    const std::vector<std::pair<int, int>> places = e.init_search_window(in("reg_b", DB_IPORT_DATA_IN));
    ASSERT_EQ(places.size(), 100 + sources.size() + 1) << "x 0..11, y 1..9: 108 places";
    EXPECT_EQ(places[0], std::pair(2, 2));
    EXPECT_TRUE(std::equal(sources.begin(), sources.end(), places.begin() + 1));
    EXPECT_EQ(places[sources.size() + 1], std::pair(0, 1));
    for (const auto& [x, y] : places) {
        EXPECT_TRUE(x >= 0 && x <= 11 && y >= 1 && y <= 9) << x << "," << y;
    }
}

// A copy without a LAB is placed by scanning its window: every candidate is a usable place without a LAB.
TEST_F(DupModel, DriverWithoutALabIsPlacedByTheWindowScan)
{
    CDB_ATOM_OTERM* copy = amu->dup_oterm(out("sync1", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAC)});
    ASSERT_NE(copy, nullptr);
    amu->set_location(copy->get_my_node(), -1, 8.0f, 8.0f, true);
    tdb->update_timing_netlist();
    sta_full_update_timing();
    engine->m_wns_map = tdb->get_wns_map();
    ASSERT_EQ(lab_of(copy->get_my_node()), -1);
    FENRO_LOC_EVAL e(copy, engine->m_wns_map, false, false);
    e.evaluate_locations(in("lut_b", DB_IPORT_DATAC), nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, nullptr);
    ASSERT_FALSE(e.m_best.empty()) << "nearer the load than (8, 8) is better";
    for (const LOC_CANDIDATE& candidate : e.m_best) {
        EXPECT_EQ(candidate.lab_id, -1);
        EXPECT_TRUE(FENRO_DESIGN::Get()->is_usable_location(candidate.x, candidate.y));
        EXPECT_GT(candidate.margin, e.m_base_margin);
    }
}

// The legaliser's default locator: the LABs the evaluation found for a move, none of the excluded, in the order
// found; for a register with its packed LUT, the LABs that both may go to.
TEST_F(DupModel, LegaliserLocatorOffersTheEvaluatedLabs)
{
    const std::vector<FENRO_BLEGAL_LOCATION> all =
        fenro_evaluate_locations(out("sync1", DB_OPORT_Q), nullptr, nullptr, engine->m_wns_map, nullptr);
    ASSERT_FALSE(all.empty());
    FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    e.evaluate_locations(nullptr, nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, nullptr);
    ASSERT_EQ(all.size(), e.m_best.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].lab, e.m_best[i].lab_id);
        EXPECT_EQ(all[i].margin, e.m_best[i].margin);
        EXPECT_EQ(all[i].order, static_cast<int>(i));
    }
    const FENRO_EXCLUDED_LABS excluded{{all[0].lab, true}};
    for (const FENRO_BLEGAL_LOCATION& location :
         fenro_evaluate_locations(out("sync1", DB_OPORT_Q), nullptr, nullptr, engine->m_wns_map, &excluded))
        EXPECT_NE(location.lab, all[0].lab);

    for (const FENRO_BLEGAL_LOCATION& location :
         fenro_evaluate_locations(out("reg_a", DB_OPORT_Q), out("lut_a", DB_OPORT_COMB_OUT),
                                  in("reg_a", DB_IPORT_DATA_IN), engine->m_wns_map, nullptr)) {
        EXPECT_NE(location.lab, lab_of(atom("reg_a")));
        EXPECT_NE(location.lab, -1);
    }
    TEST_SUPPORT::expect_internal_error(
        [&] {
            fenro_evaluate_locations(out("reg_a", DB_OPORT_Q), out("lut_a", DB_OPORT_COMB_OUT),
                                     in("reg_b", DB_IPORT_DATA_IN), engine->m_wns_map, nullptr);
        },
        "ff_iterm->get_my_node() == m_atom", "FENRO");
}

// The search keeps every place that beats the present worst margin; a second search is an internal error.
TEST_F(DupModel, SearchFillsBestOnceAndBeatsTheBase)
{
    FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    e.evaluate_locations(in("lut_b", DB_IPORT_DATAC), nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, nullptr);
    EXPECT_TRUE(e.m_move_only) << "no subset: moves only";
    ASSERT_FALSE(e.m_best.empty());
    for (std::size_t i = 0; i < e.m_best.size(); ++i) {
        EXPECT_EQ(e.m_best[i].kind, LOC_KIND::MOVE);
        EXPECT_GT(e.m_best[i].margin, e.m_base_margin);
        EXPECT_EQ(e.m_best[i].sequence, static_cast<int>(i));
    }
    const LOC_CANDIDATE* best = e.best_candidate(LOC_KIND::MOVE);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->margin, e.m_best_move_margin);
    EXPECT_EQ(e.best_candidate(LOC_KIND::DUPLICATE), nullptr);
    TEST_SUPPORT::expect_internal_error(
        [&] { e.evaluate_locations(in("lut_b", DB_IPORT_DATAC), nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, nullptr); },
        "m_best.empty()", "FENRO");

    FENRO_LOC_EVAL excluded = eval("sync1", DB_OPORT_Q);
    const std::set<int> labs{best->lab_id};
    excluded.evaluate_locations(in("lut_b", DB_IPORT_DATAC), nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, &labs);
    for (const LOC_CANDIDATE& candidate : excluded.m_best) EXPECT_NE(candidate.lab_id, best->lab_id);
}

// The estimate check prints one line per connection, "OK" where the estimate met the real margin.
TEST_F(DupModel, MarginCheckLines)
{
    const FENRO_LOC_EVAL e = eval("sync1", DB_OPORT_Q);
    msg_clear_captured();
    e.show_margin_check(nullptr, e.m_fanins[0], 0, 0, 0);
    e.show_margin_check(nullptr, e.m_fanins[0], 5, 0, 0);
    const auto lines = msg_captured(MSG_KIND::DEBUG, "FENRO");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].text.starts_with("CHECK OK delta-delay: 0  margin: " + std::to_string(e.m_fanins[0].margin) +
                                          "  real: " + std::to_string(e.m_fanins[0].margin) + "  edge: "))
        << lines[0].text;
    EXPECT_TRUE(lines[1].text.starts_with("CHECK ** Mismatch delta-delay: 5  margin: " +
                                          std::to_string(e.m_fanins[0].margin - 5)))
        << lines[1].text;
}

}  // namespace
