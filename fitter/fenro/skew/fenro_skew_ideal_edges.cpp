/*
 * Models clock skew by rewriting the delays on clock edges in the timing database, where each
 * corner carries four values: max and min, rise and fall. ApplyIdealClockSkew moves one edge by a
 * step and hands back what it had. The class works on whole edge lists around its map of original
 * delays: SaveAndShiftClockEdges fills the map, CollectEdgeSkews turns the distance from it into
 * skews, and RestoreSavedEdges writes it back. Saving therefore has to come before the other two.
 */
#include "fitter/fenro/h/fenro_skew_ideal_edges.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

namespace
{
FENRO_DELAY_VECTOR read_delays(const FENRO_TDB_API& tdb, const TDB_EDGE* edge)
{
    FENRO_DELAY_VECTOR delays;
    tdb.get_tdb_edge_delays(edge, delays, false);
    return delays;
}
} // namespace

FENRO_DELAY_VECTOR ShiftedEdgeDelays(const FENRO_DELAY_VECTOR& present, std::int32_t amount,
                                     const FENRO_DELAY_VECTOR* std_delta)
{
    FENRO_DELAY_VECTOR delays = present;
    for (std::size_t corner = 0; corner < delays.size(); ++corner)
    {
        // A corner missing from std_delta falls back to the flat amount. With amount 50, two
        // corners present and one in std_delta, corner 0 moves by its four measured values and
        // corner 1 by 50 on all four.
        const FENRO_4_DELAYS add = std_delta != nullptr && corner < std_delta->size()
                                       ? (*std_delta)[corner]
                                       : FENRO_4_DELAYS{amount, amount, amount, amount};
        FENRO_4_DELAYS& d = delays[corner];
        d = {d.max_rise + add.max_rise, d.min_rise + add.min_rise, d.max_fall + add.max_fall,
             d.min_fall + add.min_fall};
    }
    return delays;
}

// The former delays are appended to saved, not assigned, so a caller that wants to undo edge by
// edge needs an empty vector per edge. Timing is not updated here.
TDB_EDGE* ApplyIdealClockSkew(FENRO_TDB_API& tdb, const CDB_ATOM_ITERM* clock, std::int32_t amount,
                              const FENRO_DELAY_VECTOR* std_delta, FENRO_DELAY_VECTOR* saved)
{
    TDB_EDGE* edge = tdb.get_clock_edge(clock);
    if (edge == nullptr)
        FENRO_INTERNAL_ERROR("clk_edge");
    const FENRO_DELAY_VECTOR present = read_delays(tdb, edge);
    if (saved != nullptr)
        saved->insert(saved->end(), present.begin(), present.end());
    tdb.set_edge_4_delays(edge, ShiftedEdgeDelays(present, amount, std_delta), false, false);
    return edge;
}

// One instance serves the whole process, so the saved delays outlive the optimiser object that
// stored them.
FENRO_SKEW_IDEAL_EDGES& FENRO_SKEW_IDEAL_EDGES::shared()
{
    static FENRO_SKEW_IDEAL_EDGES edges;
    return edges;
}

void FENRO_SKEW_IDEAL_EDGES::SaveAndShiftClockEdges(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges, int shift,
                                                    bool apply, bool store)
{
    if (!m_org_4delay_map.empty())
        FENRO_INTERNAL_ERROR("m_org_4delay_map.empty()");
    // The bulk rewrite is no change of any register's timing: the tracker must not see it.
    tdb.set_changed_flop_tracking(false, false);
    for (TDB_EDGE* edge : edges)
    {
        FENRO_DELAY_VECTOR delays = read_delays(tdb, edge);
        // The first save wins: an edge listed twice keeps the delays read on its first visit, as
        // the second read may already hold the shift.
        if (store && m_org_4delay_map.find(edge) == m_org_4delay_map.end())
            m_org_4delay_map.insert(edge, delays);
        if (!apply)
            continue;
        for (FENRO_4_DELAYS& d : delays)
            d = {d.max_rise + shift, d.min_rise + shift, d.max_fall + shift, d.min_fall + shift};
        tdb.set_edge_4_delays(edge, delays, false, false);
    }
    tdb.set_changed_flop_tracking(true, false);
    if (apply)
        tdb.full_timing_update();
}

void FENRO_SKEW_IDEAL_EDGES::CollectEdgeSkews(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges,
                                              FENRO_EDGE_SKEW_MAP& skews, bool restore) const
{
    if (!skews.empty())
        FENRO_INTERNAL_ERROR("m_tdb_edge_skew_map.empty()");
    tdb.set_changed_flop_tracking(false, false);
    for (TDB_EDGE* edge : edges)
    {
        const auto saved = m_org_4delay_map.find(edge);
        if (saved == m_org_4delay_map.end())
        {
            // A clock edge made during the run has no saved delays: the edges left keep the skews they have.
            fenro_msg_debug(1, "%s", "Clock edge without saved delays: the remaining clock edges keep their skews");
            // Edges before this one may have been restored already, so timing is brought up to
            // date on this exit too.
            tdb.set_changed_flop_tracking(true, false);
            tdb.full_timing_update();
            return;
        }
        const FENRO_DELAY_VECTOR present = read_delays(tdb, edge);
        // The first corner's max rise stands for the whole edge: saved 400 and present 470 give a
        // skew of 70. The delays must be read before the restore below overwrites them.
        const int moved = present.front().max_rise - saved->second.front().max_rise;
        if (moved != 0)
            skews[edge] += moved;
        if (restore)
            tdb.set_edge_4_delays(edge, saved->second, false, false);
    }
    tdb.set_changed_flop_tracking(true, false);
    if (restore)
        tdb.full_timing_update();
}

// Edges without saved delays are skipped, where CollectEdgeSkews stops. The timing update is left
// to the caller.
void FENRO_SKEW_IDEAL_EDGES::RestoreSavedEdges(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges) const
{
    for (TDB_EDGE* edge : edges)
        if (const FENRO_DELAY_VECTOR* saved = saved_delays(edge))
            tdb.set_edge_4_delays(edge, *saved, false, false);
}

const FENRO_DELAY_VECTOR* FENRO_SKEW_IDEAL_EDGES::saved_delays(const TDB_EDGE* edge) const
{
    const auto it = m_org_4delay_map.find(edge);
    return it == m_org_4delay_map.end() ? nullptr : &it->second;
}
