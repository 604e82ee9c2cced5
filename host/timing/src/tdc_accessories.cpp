/*
 * Holds timing controls shared through one accessories object: injected skews, refused register
 * pairs, untimed edges and excluded nodes. An RTM run starts with create_rtm_utility, whose
 * utility hands its parameters back to the owner, and the owner then changes edge delays in the
 * current netlist.
 */
#include "host/timing/h/tdc_accessories.h"

#include "host/core/h/host_call_log.h"
#include "host/timing/h/sta_report.h"

#include <cstdio>

#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

TDB_NETLIST* TDC_ACCESSORIES::get_tdb_netlist() const
{
    return TDB_MANAGER::get()->get_tdb_netlist();
}

// The accessories object owns the utility. Creating another one destroys the previous one, so
// earlier pointers must not be used afterwards. The result is null while RTM is unavailable.
TDC_RTM_UTILITY* TDC_ACCESSORIES::create_rtm_utility(const TDC_RTM_PARAMETERS& parameters)
{
    if (!m_rtm_available)
        return nullptr;
    m_rtm = std::make_unique<TDC_RTM_UTILITY>(parameters, this);
    return m_rtm.get();
}

bool TDC_RTM_UTILITY::run(bool, int)
{
    m_owner->run_rtm(m_parameters);
    return true;
}

void TDC_ACCESSORIES::run_rtm(const TDC_RTM_PARAMETERS& parameters)
{
    // Stored before the netlist check, so the parameters are remembered even when no delay can be
    // changed.
    m_last_run = parameters;
    TDB_NETLIST* netlist = get_tdb_netlist();
    if (netlist == nullptr)
        return;
    for (const auto& [edge_id, skew] : m_injected_skews)
    {
        TDB_EDGE* edge = netlist->get_edge(edge_id);
        if (edge == nullptr)
            continue;
        for (int corner = 0; corner < netlist->get_corner_manager().get_num_corners(); ++corner)
        {
            // The skew shifts all four delays equally in each corner: 50 turns {100, 110, 90, 95}
            // into {150, 160, 140, 145}.
            const std::array<int, 4> d = edge->get_4_delays(corner);
            edge->set_4_delays(d[0] + skew, d[1] + skew, d[2] + skew, d[3] + skew, corner);
        }
    }
}

// Makes RTM available again and forgets skews, refusals and the last run. Untimed edges and
// excluded nodes are kept.
void TDC_ACCESSORIES::clear_rtm_controls()
{
    m_rtm_available = true;
    m_injected_skews.clear();
    m_last_run.reset();
    m_refused_register_pairs.clear();
}

void TDC_ACCESSORIES::prepare_for_full_update()
{
    host_call_log_record("TDC_ACCESSORIES::prepare_for_full_update");
}

void TDC_ACCESSORIES::set_edge_untimed(const TDB_EDGE* edge, bool untimed)
{
    if (untimed)
        m_untimed_edges.insert(edge);
    else
        m_untimed_edges.erase(edge);
}

void TDC_ACCESSORIES::set_node_excluded(const TDB_NODE* node, bool excluded)
{
    if (excluded)
        m_excluded_nodes.insert(node);
    else
        m_excluded_nodes.erase(node);
}

// Order does not matter here: a refusal stored as (a, b) also rejects (b, a).
bool TDC_ACCESSORIES::accepts_register_pair(const CDB_ATOM_OTERM* q_a, const CDB_ATOM_OTERM* q_b) const
{
    return !m_refused_register_pairs.contains({q_a, q_b}) && !m_refused_register_pairs.contains({q_b, q_a});
}

void TDC_ACCESSORIES::set_register_pair_refused(const CDB_ATOM_OTERM* q_a, const CDB_ATOM_OTERM* q_b, bool refused)
{
    if (refused)
        m_refused_register_pairs.insert({q_a, q_b});
    else
        m_refused_register_pairs.erase({q_a, q_b});
}

// Returns the same text it prints. Without a netlist that is just the title line.
std::string TDC_ACCESSORIES::report_critical_path(const std::string& title, bool)
{
    const TDB_NETLIST* netlist = get_tdb_netlist();
    const std::string report = title + ": critical paths\n" + (netlist != nullptr ? sta_timing_summary(*netlist) : "");
    std::fputs(report.c_str(), stdout);
    return report;
}

TDC_ACCESSORIES* tdc_get_accessories()
{
    static TDC_ACCESSORIES accessories;
    return &accessories;
}
