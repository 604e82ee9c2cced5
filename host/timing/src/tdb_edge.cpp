/*
 * Gives an edge access to its end nodes, its delays and its worst setup slack, all reached through
 * the owning netlist. Delays are kept per corner as max rise, min rise, max fall, min fall. Both
 * setters finish with on_edge_delays_written, by which the netlist passes the change on.
 */
#include "host/timing/h/tdb_edge.h"

#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>

TDB_NODE* TDB_EDGE::get_src_node() const
{
    return m_netlist->get_node(m_src);
}

TDB_NODE* TDB_EDGE::get_dst_node() const
{
    return m_netlist->get_node(m_dst);
}

bool TDB_EDGE::matches_fanin_type(int fanin_type) const
{
    switch (fanin_type)
    {
    case TDB_EDGE_FANIN_TYPE_CLOCK: return m_fanin_type == TDB_EDGE_FANIN_TYPE_CLOCK;
    case TDB_EDGE_FANIN_TYPE_DATA: return m_fanin_type == TDB_EDGE_FANIN_TYPE_DATA;
    case TDB_EDGE_FANIN_TYPE_NON_CLOCK: return m_fanin_type != TDB_EDGE_FANIN_TYPE_CLOCK;
    default: return true;
    }
}

std::array<int, 4> TDB_EDGE::get_4_delays(int corner) const
{
    // A negative corner means the netlist's current one; any other number out of range yields four
    // zeros.
    const int index = corner < 0 ? m_netlist->get_current_internal_corner() : corner;
    if (index < 0 || index >= TDB_NUM_CORNERS)
        return {};
    return m_delays[static_cast<std::size_t>(index)];
}

void TDB_EDGE::set_4_delays(int max_rise, int min_rise, int max_fall, int min_fall, int corner)
{
    const std::array<int, 4> delays{max_rise, min_rise, max_fall, min_fall};
    // A negative corner writes the same four delays to each corner.
    for (int index = 0; index < TDB_NUM_CORNERS; ++index)
        if (corner < 0 || corner == index)
            m_delays[static_cast<std::size_t>(index)] = delays;
    m_netlist->on_edge_delays_written(*this);
}

int TDB_EDGE::get_delay(int maxmin, int edge, int corner) const
{
    const std::array<int, 4> d = get_4_delays(corner);
    const int rise = maxmin == TDB_MAX ? d[0] : d[1];
    const int fall = maxmin == TDB_MAX ? d[2] : d[3];
    if (edge == TDB_RISE)
        return rise;
    if (edge == TDB_FALL)
        return fall;
    // Neither rise nor fall was asked for, so the worse of the two is returned: the larger for
    // max, the smaller for min.
    return maxmin == TDB_MAX ? std::max(rise, fall) : std::min(rise, fall);
}

void TDB_EDGE::set_delay(int delay, int maxmin, int edge)
{
    for (auto& d : m_delays)
    {
        // Any edge value other than rise or fall writes both, and the write covers all corners.
        if (edge != TDB_FALL)
            d[maxmin == TDB_MAX ? 0 : 1] = delay;
        if (edge != TDB_RISE)
            d[maxmin == TDB_MAX ? 2 : 3] = delay;
    }
    m_netlist->on_edge_delays_written(*this);
}

int TDB_EDGE::get_wc_slack() const
{
    const STA_ENGINE& sta = m_netlist->get_sta();
    // Stays at CDB_MAX_TSM_DELAY when no clocks are defined.
    int worst = CDB_MAX_TSM_DELAY;
    for (int launch = 0; launch < sta.num_clocks(); ++launch)
        for (int latch = 0; latch < sta.num_clocks(); ++latch)
            worst = std::min(worst, sta.get_setup_slack(m_dst, launch, latch));
    return worst;
}
