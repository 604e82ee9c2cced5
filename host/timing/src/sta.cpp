/*
 * Offers free functions over the timing engine that belongs to each TDB_NETLIST. Functions given a
 * node or netlist use its engine, and the others go to the netlist held by TDB_MANAGER; a missing
 * one gives a neutral answer. Queries with an update flag refresh a stale engine first, while
 * without it they read what the last update left behind. Criticality is judged by comparing a
 * node's worst slack per domain with a design-wide map.
 */
#include "host/timing/h/sta.h"

#include "host/core/h/cfg.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"

#include <algorithm>

namespace
{
bool g_dont_ie_if_unsupported = false;

TDB_NETLIST* current()
{
    return TDB_MANAGER::get()->get_tdb_netlist();
}

void bring_up_to_date(TDB_NETLIST& netlist)
{
    if (!netlist.get_sta().is_current())
        netlist.get_sta().incremental_update();
}

// Margin of one node against a design map, over the node's domains.
int min_margin(const TDC_INCR_WNS_MAP& map, const TDB_NODE& node, const TDC_INCR_WNS_DOMAIN* only)
{
    // Starts at the largest value, so a node that shares no domain with the map looks uncritical.
    // With node slacks 120 and 90 against map values 100 and 95, the margins are 20 and -5 and the
    // result is -5.
    int margin = CDB_MAX_TSM_DELAY;
    for (const auto& [domain, values] : node.get_netlist()->get_sta().get_node_wns_map(node.get_id()))
    {
        if (only != nullptr && !(domain == *only))
            continue;
        const auto it = map.find(domain);
        if (it != map.end())
            margin = std::min(margin, values.second - it->second.first);
    }
    return margin;
}
} // namespace

void sta_full_update_timing(bool)
{
    if (TDB_NETLIST* netlist = current())
        netlist->get_sta().full_update();
}

void sta_increm_update_timing()
{
    TDB_NETLIST* netlist = current();
    if (netlist == nullptr)
        return;
    // The configuration switch trades the incremental update for a full one.
    if (sta_force_required_propagation())
        netlist->get_sta().full_update();
    else
        netlist->get_sta().incremental_update();
}

// Only marks the node; no timing is recomputed in this call.
void sta_invalidate_node(const TDB_NODE* node)
{
    if (node != nullptr)
        node->get_netlist()->get_sta().invalidate_node(node->get_id());
}

void sta_update_if_stale(TDB_NETLIST* netlist)
{
    if (netlist != nullptr)
        bring_up_to_date(*netlist);
}

// A null argument checks the current netlist, and having no netlist at all counts as a match.
bool sta_incr_check_slack(const TDB_NETLIST* netlist)
{
    const TDB_NETLIST* checked = netlist != nullptr ? netlist : current();
    return checked == nullptr || checked->get_sta().matches_full_computation();
}

// The update works on whole netlists, so once the first node has brought its netlist up to date,
// further nodes of that netlist need no work.
void sta_nodes_update_slack(const std::vector<TDB_NODE*>& nodes)
{
    for (const TDB_NODE* node : nodes)
        if (node != nullptr)
            bring_up_to_date(*node->get_netlist());
}

// Does not refresh the engine, so call sta_update_if_stale first if changes are pending.
TDC_INCR_WNS_MAP sta_get_wns_map(const TDB_NETLIST* netlist)
{
    return netlist != nullptr ? netlist->get_sta().get_wns_map() : TDC_INCR_WNS_MAP{};
}

TDC_INCR_WNS_MAP sta_get_node_wns_map(const TDB_NODE* node, bool update)
{
    if (node == nullptr)
        return {};
    if (update)
        bring_up_to_date(*node->get_netlist());
    return node->get_netlist()->get_sta().get_node_wns_map(node->get_id());
}

int sta_get_min_margin(const TDC_INCR_WNS_MAP& map, const TDB_NODE* node, bool update)
{
    if (node == nullptr)
        return CDB_MAX_TSM_DELAY;
    if (update)
        bring_up_to_date(*node->get_netlist());
    return min_margin(map, *node, nullptr);
}

// Appends to out without clearing it, so results from several calls can be collected. Nodes
// outside the domain have margin CDB_MAX_TSM_DELAY and are left out unless the bound is that
// large. Slacks are read as they stand, without an update.
void sta_get_min_margin_nodes(const TDB_NETLIST* netlist, const TDC_INCR_WNS_MAP& map, std::vector<TDB_NODE*>& out,
                              const TDC_INCR_WNS_DOMAIN& domain, int bound)
{
    if (netlist == nullptr)
        return;
    // Node ids can have gaps, for which get_node gives null.
    for (int id = 0; id < netlist->get_node_bound(); ++id)
        if (TDB_NODE* node = netlist->get_node(id); node != nullptr && min_margin(map, *node, &domain) <= bound)
            out.push_back(node);
}

// Works like sta_get_min_margin_nodes but takes the smallest margin over all domains of a node. It
// appends too, and does not update the engine.
void sta_get_crit_range_nodes(const TDB_NETLIST* netlist, const TDC_INCR_WNS_MAP& map, std::vector<TDB_NODE*>& out,
                              int range)
{
    if (netlist == nullptr)
        return;
    for (int id = 0; id < netlist->get_node_bound(); ++id)
        if (TDB_NODE* node = netlist->get_node(id); node != nullptr && min_margin(map, *node, nullptr) <= range)
            out.push_back(node);
}

// A null node reports the largest slack, so it never looks like a hold violation.
int sta_get_node_worst_hold_slack(const TDB_NODE* node, bool update)
{
    if (node == nullptr)
        return CDB_MAX_TSM_DELAY;
    if (update)
        bring_up_to_date(*node->get_netlist());
    return node->get_netlist()->get_sta().get_worst_hold_slack(node->get_id());
}

bool sta_tdb_node_has_domain(const TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update)
{
    return sta_get_node_wns_map(node, update).count(domain) != 0;
}

// Replaces the contents of out, unlike the node collectors above, so a null node leaves it empty.
void sta_tdb_node_get_domain_vec(const TDB_NODE* node, std::vector<TDC_INCR_WNS_DOMAIN>& out)
{
    out.clear();
    for (const auto& [domain, values] : sta_get_node_wns_map(node, false))
        out.push_back(domain);
}

void sta_get_wns_domains(const TDB_NETLIST* netlist, std::vector<TDC_INCR_WNS_DOMAIN>& out)
{
    out.clear();
    for (const auto& [domain, values] : sta_get_wns_map(netlist))
        out.push_back(domain);
}

bool sta_tdb_node_has_max_skew(const TDB_NODE*)
{
    return false;
}

bool sta_is_node_in_clock_network(const TDB_NODE* node)
{
    return node != nullptr && node->is_in_clock_network();
}

// Appends in the engine's order and keeps what out already holds.
void sta_get_timing_endpoints(const TDB_NETLIST* netlist, std::vector<TDB_NODE*>& out)
{
    if (netlist == nullptr)
        return;
    for (const int id : netlist->get_sta().get_endpoints())
        out.push_back(netlist->get_node(id));
}

int sta_get_current_tdb_corner()
{
    const TDB_NETLIST* netlist = current();
    return netlist != nullptr ? netlist->get_current_internal_corner() : 0;
}

int sta_get_incremental_updatability()
{
    const TDB_NETLIST* netlist = current();
    return netlist != nullptr ? netlist->get_sta().get_updatability() : 0;
}

void sta_reset_incremental_updatability()
{
    if (TDB_NETLIST* netlist = current())
        netlist->get_sta().reset_updatability();
}

bool sta_slack_can_be_updated_incrementally()
{
    // Zero means that nothing stands in the way of an incremental update; it is also the answer
    // when there is no netlist.
    return sta_get_incremental_updatability() == 0;
}

bool sta_slack_can_be_updated_incrementally(const TDB_NODE*)
{
    return true;
}

// The setting is process-wide and independent of the current netlist.
void sta_dont_ie_if_changes_unsupported_by_increm_update(bool on)
{
    g_dont_ie_if_unsupported = on;
}

bool sta_is_dont_ie_if_changes_unsupported()
{
    return g_dont_ie_if_unsupported;
}

bool sta_force_required_propagation()
{
    return cfg_is_on("sta_force_required_propagation", false);
}

void sta_disable_edge_delay_callback_i_know_what_im_doing()
{
    if (TDB_NETLIST* netlist = current())
        netlist->set_edge_delay_callback_enabled(false);
}

void sta_reenable_edge_delay_callback()
{
    if (TDB_NETLIST* netlist = current())
    {
        netlist->set_edge_delay_callback_enabled(true);
        // Delay changes made while the callback was off may not have reached the engine, so all
        // results are marked stale and not just those of known nodes.
        netlist->get_sta().invalidate_all();
    }
}

void sta_incr_track_changed_flops(bool track, bool reset)
{
    if (TDB_NETLIST* netlist = current())
    {
        // Resetting comes before tracking is switched, so old entries are dropped and tracking
        // starts from an empty record.
        if (reset)
            netlist->get_sta().reset_changed_registers();
        netlist->get_sta().track_changed_registers(track);
    }
}

const std::map<int, const CDB_ATOM_NODE*>& sta_incr_get_changed_flops()
{
    // A static empty map gives the returned reference something to refer to when there is no
    // netlist.
    static const std::map<int, const CDB_ATOM_NODE*> none;
    const TDB_NETLIST* netlist = current();
    return netlist != nullptr ? netlist->get_sta().get_changed_registers() : none;
}

void sta_incr_reset_changed_flops()
{
    if (TDB_NETLIST* netlist = current())
        netlist->get_sta().reset_changed_registers();
}

void sta_incr_restore_changed_flops()
{
    if (TDB_NETLIST* netlist = current())
        netlist->get_sta().restore_changed_registers();
}

// Adds the caller's saved registers to the engine's record, where the overload without arguments
// relies on what the engine itself kept.
void sta_incr_restore_changed_flops(const std::map<int, const CDB_ATOM_NODE*>& saved)
{
    if (TDB_NETLIST* netlist = current())
        netlist->get_sta().add_changed_registers(saved);
}
