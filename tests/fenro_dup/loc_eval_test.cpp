#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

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
