/*
 * Prints timing reports through the debug output: endpoint statistics with a margin histogram,
 * Fmax, and a listing of the timing edges. The statistics walk goes from an atom to its timing
 * cell, on to the cell's keepers and their fan-in edges, and collects counts in
 * FENRO_TIMING_STATS, which is printed once the walk is done. The edge listing goes by edge id
 * instead and works on a freshly taken WNS map.
 */
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/msg.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_incr.h"

#include <climits>
#include <cstddef>
#include <vector>

namespace
{
// Endpoint counts of the statistics block. Margin buckets: thresholds min, 2 min, 4 min ... below max,
// then one bucket for everything at or above the last threshold.
struct FENRO_TIMING_STATS
{
    // With min 10 and max 100 the thresholds are 10, 20, 40 and 80, which gives five buckets. A
    // min of zero or less, or one not below max, gives no thresholds and a single bucket that
    // takes every margin.
    FENRO_TIMING_STATS(int min_margin, int max_margin)
    {
        // Doubling zero would never reach max_margin, hence the test for a positive min_margin.
        // The counter is long long so that doubling a large int cannot overflow; a value that gets
        // pushed is below max_margin and so fits an int.
        for (long long threshold = min_margin; min_margin > 0 && threshold < max_margin; threshold *= 2)
            thresholds.push_back(static_cast<int>(threshold));
        buckets.assign(thresholds.size() + 1, 0);
    }
    // A margin equal to a threshold belongs to the next bucket up. With thresholds 10, 20, 40 and
    // 80, a margin of 25 passes two of them and lands in bucket 2, and a negative margin lands in
    // bucket 0.
    void add_margin(int margin)
    {
        std::size_t bucket = 0;
        while (bucket < thresholds.size() && margin >= thresholds[bucket])
            ++bucket;
        ++buckets[bucket];
    }
    // The base is all endpoints, illegal and unconstrained ones included. Without endpoints the
    // result is 0, which avoids a division by zero.
    double percent(int count) const { return endpoints == 0 ? 0.0 : 100.0 * count / endpoints; }

    std::vector<int> thresholds;
    std::vector<int> buckets;
    int endpoints = 0;
    int violations = 0;
    int illegal = 0;
    int unconstrained = 0;
    int wns_sum = 0;
    // Starts at 0 and is only lowered, so a design without negative slack reports 0 and not its
    // smallest positive slack.
    int min_slack = 0;
};

} // namespace

void FENRO_TDB_API::show_timing_stats(const char* title)
{
    // One map serves both the cost and the margins, so the printed figures rest on the same data.
    const FENRO_WNS_MAP map = get_wns_map();
    const int wns_cost = get_wns_cost(map);
    FENRO_TIMING_STATS stats(FENRO_KEYS::TIMING_STATS_MIN_MARGIN.read(), FENRO_KEYS::TIMING_STATS_MAX_MARGIN.read());
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
        if (cell == nullptr)
            continue;
        for (const int keeper_id : cell->keeper_range())
        {
            const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
            for (const TDB_EDGE* edge : keeper->get_fanin_edges(fenro_keeper_fanin_type(*keeper)))
            {
                const TDB_NODE* src = edge->get_src_node();
                const CDB_ATOM_ITERM* iterm = src != nullptr ? src->get_iterm() : nullptr;
                // Only edges that start at an input terminal count as endpoints. The count is per
                // edge, so a keeper with three such edges adds three.
                if (iterm == nullptr)
                    continue;
                ++stats.endpoints;
                const int margin = get_iterm_min_margin(iterm, map, true);
                const int slack = get_iterm_wns(iterm);
                // The sentinel values must be sorted out before the minimum, the sum and the
                // buckets see them. An endpoint ends up as illegal, as unconstrained or in one
                // bucket, so the buckets add up to the endpoints less the other two counts.
                if (margin == CDB_ILLEGAL_TSM_DELAY || slack == CDB_ILLEGAL_TSM_DELAY)
                    ++stats.illegal;
                else if (slack == CDB_MAX_TSM_DELAY)
                    ++stats.unconstrained;
                else
                {
                    stats.min_slack = std::min(stats.min_slack, slack);
                    stats.add_margin(margin);
                    if (slack < 0)
                    {
                        ++stats.violations;
                        stats.wns_sum += slack;
                    }
                }
            }
        }
    }
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    sta_get_wns_domains(m_tdb_netlist, domains);

    fenro_debug_printf("STATS: %s: Num WNS Domains: %zu", title, domains.size());
    fenro_debug_printf("STATS: %s: WNS Cost: %d ps", title, wns_cost);
    fenro_debug_printf("STATS: %s: Min SLACK: %d ps", title, stats.min_slack);
    fenro_debug_printf("STATS: %s: End Point INFO (%d)", title, stats.endpoints);
    fenro_debug_printf("STATS: %s:   WNS Sum: %d ps", title, stats.wns_sum);
    fenro_debug_printf("STATS: %s:   Num Violations: %-8d (%3.0f%%)", title, stats.violations,
                       stats.percent(stats.violations));
    fenro_debug_printf("STATS: %s:   Num Illegal SLACK: %-8d (%3.0f%%)", title, stats.illegal,
                       stats.percent(stats.illegal));
    fenro_debug_printf("STATS: %s:   Num Unconstrained: %-8d (%3.0f%%)", title, stats.unconstrained,
                       stats.percent(stats.unconstrained));
    // The rows are not cumulative: with thresholds 10, 20 and 40, the row for 40 counts margins
    // from 20 to 39 only.
    for (std::size_t i = 0; i < stats.thresholds.size(); ++i)
        fenro_debug_printf("STATS: %s:   Margin <  %-4zu ps : %-8d (%3.0f%%)", title,
                           static_cast<std::size_t>(stats.thresholds[i]), stats.buckets[i],
                           stats.percent(stats.buckets[i]));
    fenro_debug_printf("STATS: %s:   Margin >= %-4d ps : %-8d (%3.0f%%)", title,
                       stats.thresholds.empty() ? 0 : stats.thresholds.back(), stats.buckets.back(),
                       stats.percent(stats.buckets.back()));
}

void FENRO_TDB_API::show_fmax(const char* title)
{
    if (!MSG_D::debug_messages_enabled("FENRO") || !m_report_fmax_per_phase)
        return;
    // m_no_show_fmax silences only the Fmax table; the critical path below depends on its own
    // setting.
    if (!m_no_show_fmax)
        m_tdc_incr->print_fmax_across_loaded_corners(title != nullptr ? title : "FENRO", false, false);
    if (FENRO_KEYS::FMAX_SHOW_CRIT_PATH.read())
        tdc_get_accessories()->report_critical_path("FENRO", true);
}

void FENRO_TDB_API::show_timing_edges() const
{
    require_no_pending_atoms();
    const FENRO_WNS_MAP map = sta_get_wns_map(m_tdb_netlist);
    for (int id = 0; id < m_tdb_netlist->get_edge_bound(); ++id)
    {
        const TDB_EDGE* edge = m_tdb_netlist->get_edge(id);
        // Ids below the bound may have no edge behind them.
        if (edge == nullptr)
            continue;
        const TDB_NODE* src = edge->get_src_node();
        const TDB_NODE* dst = edge->get_dst_node();
        const std::string src_name = src != nullptr ? src->get_string_name() : "NIL";
        const std::string dst_name = dst != nullptr ? dst->get_string_name() : "NIL";
        const int src_id = src != nullptr ? src->get_id() : -1;
        const int dst_id = dst != nullptr ? dst->get_id() : -1;
        // The margin is read at the destination when that is an input terminal, otherwise at the
        // source. Nodes in the clock network, and edges without a usable node, get
        // CDB_MAX_TSM_DELAY, which is printed as INF.
        const TDB_NODE* margin_node = dst != nullptr && dst->get_iterm() != nullptr ? dst : src;
        const int margin = margin_node != nullptr && !sta_is_node_in_clock_network(margin_node)
                               ? sta_get_min_margin(map, margin_node, true)
                               : CDB_MAX_TSM_DELAY;
        if (margin == CDB_MAX_TSM_DELAY)
            fenro_debug_printf("EDGE %-3d  delay: %-5d margin: INF    (%d -> %d)  (%s -> %s)", id,
                               edge->get_max_delay(), src_id, dst_id, src_name, dst_name);
        else
            fenro_debug_printf("EDGE %-3d  delay: %-5d margin: %-5d  (%d -> %d)  (%s -> %s)", id, edge->get_max_delay(),
                               margin, src_id, dst_id, src_name, dst_name);
    }
}
