// The ideal clock-edge model: the clock edges a run may change are saved (and shifted when asked), and at the
// end the skew each edge ended with is collected and the saved delays go back.

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <algorithm>

namespace {
class SKEW_IDEAL_EDGES_TEST : public RETIME_TEST {
protected:
    void SetUp() override
    {
        RETIME_TEST::SetUp();
        start(FENRO_STRATEGY_POST_QUENCH);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        tdb->update_timing();
        CollectClockEdges(*FENRO_DESIGN::Get()->get_atom_netlist(), FENRO_INCR_SKEW_SET{}, 0, *tdb, edges);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        ASSERT_GE(edges.size(), 2U);
    }

    FENRO_DELAY_VECTOR delays(const TDB_EDGE* edge) const
    {
        FENRO_DELAY_VECTOR out;
        tdb->get_tdb_edge_delays(edge, out, false);
        return out;
    }

    static FENRO_DELAY_VECTOR shifted(FENRO_DELAY_VECTOR v, int ps)
    {
        for (FENRO_4_DELAYS& d : v) d = {d.max_rise + ps, d.min_rise + ps, d.max_fall + ps, d.min_fall + ps};
        return v;
    }

    FENRO_TDB_API* tdb = nullptr;
    std::vector<TDB_EDGE*> edges;
};
}  // namespace

TEST_F(SKEW_IDEAL_EDGES_TEST, ShiftedEdgesAreCollectedAndRestored)
{
    std::vector<FENRO_DELAY_VECTOR> before;
    for (const TDB_EDGE* edge : edges) before.push_back(delays(edge));

    FENRO_SKEW_IDEAL_EDGES ideal;
    ideal.SaveAndShiftClockEdges(*tdb, edges, FENRO_SKEW_IDEAL_EDGES::PREPARATION_SHIFT, true, true);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        ASSERT_NE(ideal.saved_delays(edges[i]), nullptr);
        EXPECT_EQ(*ideal.saved_delays(edges[i]), before[i]);
        EXPECT_EQ(delays(edges[i]), shifted(before[i], 500));
    }
    TEST_SUPPORT::expect_internal_error([&] { ideal.SaveAndShiftClockEdges(*tdb, edges, 500, false, true); },
                                        "m_org_4delay_map.empty()", "FENRO");

    // The first edge moves 40 ps further on its first corner's max_rise; the second has only a later corner
    // (or, with one corner, its min_rise) changed back to the saved value: no skew counts for it.
    FENRO_DELAY_VECTOR first = delays(edges[0]);
    first.front().max_rise += 40;
    tdb->set_edge_4_delays(edges[0], first, false, false);
    FENRO_DELAY_VECTOR second = before[1];
    second.back().min_rise += 30;
    tdb->set_edge_4_delays(edges[1], second, false, false);

    FENRO_EDGE_SKEW_MAP skews;
    ideal.CollectEdgeSkews(*tdb, edges, skews, true);
    ASSERT_NE(skews.find(edges[0]), skews.end());
    EXPECT_EQ(skews.find(edges[0])->second, 540);
    EXPECT_EQ(skews.find(edges[1]), skews.end());
    for (std::size_t i = 2; i < edges.size(); ++i) EXPECT_EQ(skews.find(edges[i])->second, 500);
    for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(delays(edges[i]), before[i]);

    TEST_SUPPORT::expect_internal_error([&] { ideal.CollectEdgeSkews(*tdb, edges, skews, true); },
                                        "m_tdb_edge_skew_map.empty()", "FENRO");
}

TEST_F(SKEW_IDEAL_EDGES_TEST, SavedOnlyEdgesKeepTheirSkewsOutsideTheNormalModeAndAnUnsavedEdgeEndsTheCollection)
{
    // With the default options the preparation only saves; outside the normal mode the collection keeps the
    // run's delays on the edges.
    FENRO_SKEW_IDEAL_EDGES ideal;
    const std::vector<TDB_EDGE*> saved(edges.begin(), edges.end() - 1);
    ideal.SaveAndShiftClockEdges(*tdb, saved, 500, false, true);
    const FENRO_DELAY_VECTOR before = delays(edges[0]);
    EXPECT_EQ(before, *ideal.saved_delays(edges[0]));
    tdb->set_edge_4_delays(edges[0], shifted(before, 75), false, false);

    FENRO_EDGE_SKEW_MAP skews;
    ideal.CollectEdgeSkews(*tdb, edges, skews, false);
    EXPECT_EQ(skews.find(edges[0])->second, 75);
    EXPECT_EQ(skews.size(), 1U);
    EXPECT_EQ(delays(edges[0]), shifted(before, 75));

    // The edge without saved delays (the last one) stops the collection: the edges before it are restored,
    // the shifted last edge keeps its delays.
    const FENRO_DELAY_VECTOR last = delays(edges.back());
    tdb->set_edge_4_delays(edges.back(), shifted(last, 20), false, false);
    skews.clear();
    ideal.CollectEdgeSkews(*tdb, edges, skews, true);
    EXPECT_EQ(delays(edges[0]), before);
    EXPECT_EQ(delays(edges.back()), shifted(last, 20));

    // A store switched off (the greedy incremental mode) saves nothing.
    FENRO_SKEW_IDEAL_EDGES unsaved;
    unsaved.SaveAndShiftClockEdges(*tdb, edges, 500, false, false);
    EXPECT_TRUE(unsaved.empty());
}

// A register's ideal step moves its clock edge by the amount on all four values of every corner, or by the
// standard deltas where given; the delays before are handed back for the undo.
TEST_F(SKEW_IDEAL_EDGES_TEST, IdealStepMovesTheRegisterClockEdge)
{
    const CDB_ATOM_NODE* reg = nullptr;
    for (const CDB_ATOM_NODE* node : FENRO_DESIGN::Get()->get_atom_netlist()->nodes())
        if (node->is_ff() && tdb->get_clock_edge(node->get_input_term_by_type(DB_IPORT_CLK)) != nullptr) {
            reg = node;
            break;
        }
    ASSERT_NE(reg, nullptr);
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
    const FENRO_DELAY_VECTOR before = delays(tdb->get_clock_edge(clock));

    FENRO_DELAY_VECTOR saved;
    TDB_EDGE* edge = ApplyIdealClockSkew(*tdb, clock, 75, nullptr, &saved);
    EXPECT_EQ(edge, tdb->get_clock_edge(clock));
    EXPECT_EQ(saved, before);
    EXPECT_EQ(delays(edge), shifted(before, 75));

    FENRO_DELAY_VECTOR std_delta(before.size(), FENRO_4_DELAYS{10, 20, 30, 40});
    ApplyIdealClockSkew(*tdb, clock, 75, &std_delta, nullptr);
    FENRO_DELAY_VECTOR expected = shifted(before, 75);
    for (FENRO_4_DELAYS& d : expected) d = {d.max_rise + 10, d.min_rise + 20, d.max_fall + 30, d.min_fall + 40};
    EXPECT_EQ(delays(edge), expected);
    tdb->set_edge_4_delays(edge, saved, false, false);
    EXPECT_EQ(delays(edge), before);
}
