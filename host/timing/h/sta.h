#pragma once
// Static timing analysis entry points. Functions without a netlist argument act on TDB_MANAGER's current
// netlist (and do nothing without one); node queries act on the node's netlist. Times in picoseconds;
// CDB_MAX_TSM_DELAY where there is no value.

#include "host/timing/h/tdc_incr_domain.h"

#include <map>
#include <vector>

class CDB_ATOM_NODE;
class TDB_NETLIST;
class TDB_NODE;

// ---- updates ----
void sta_full_update_timing(bool post_route = false);
// Propagates from the nodes edits made dirty (a full update after changes it does not cover).
void sta_increm_update_timing();
void sta_invalidate_node(const TDB_NODE* node);
// Brings the analysis of a netlist up to date when edits left it stale (nothing otherwise).
void sta_update_if_stale(TDB_NETLIST* netlist);
// True when the current values equal a fresh full computation.
bool sta_incr_check_slack(const TDB_NETLIST* netlist = nullptr);
// Brings the slack of these nodes up to date (one update for all).
void sta_nodes_update_slack(const std::vector<TDB_NODE*>& nodes);

// ---- slack, WNS and margins ----
// One entry per domain {launch, latch, launch, latch} with endpoints: {worst slack, worst slack}.
TDC_INCR_WNS_MAP sta_get_wns_map(const TDB_NETLIST* netlist);
// The node's own slack per domain; with `update` the analysis is brought up to date first.
TDC_INCR_WNS_MAP sta_get_node_wns_map(const TDB_NODE* node, bool update);
// Minimum over the node's domains of its slack minus the domain's WNS in `map`; CDB_MAX_TSM_DELAY when none.
int sta_get_min_margin(const TDC_INCR_WNS_MAP& map, const TDB_NODE* node, bool update);
// Nodes of `domain` whose margin is at or below `bound` (0: the nodes on the domain's worst paths), in id order.
void sta_get_min_margin_nodes(const TDB_NETLIST* netlist, const TDC_INCR_WNS_MAP& map, std::vector<TDB_NODE*>& out,
                              const TDC_INCR_WNS_DOMAIN& domain, int bound);
// Nodes whose margin in any domain is at or below `range`, in id order.
void sta_get_crit_range_nodes(const TDB_NETLIST* netlist, const TDC_INCR_WNS_MAP& map, std::vector<TDB_NODE*>& out,
                              int range);
// Worst hold slack over the node's domains. With `update` false it only reads (safe from several threads
// while no update runs).
int sta_get_node_worst_hold_slack(const TDB_NODE* node, bool update);

// ---- domains, endpoints, clock network ----
bool sta_tdb_node_has_domain(const TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update);
void sta_tdb_node_get_domain_vec(const TDB_NODE* node, std::vector<TDC_INCR_WNS_DOMAIN>& out);
void sta_get_wns_domains(const TDB_NETLIST* netlist, std::vector<TDC_INCR_WNS_DOMAIN>& out);
// The stand-in constrains no skew.
bool sta_tdb_node_has_max_skew(const TDB_NODE* node);
bool sta_is_node_in_clock_network(const TDB_NODE* node);
void sta_get_timing_endpoints(const TDB_NETLIST* netlist, std::vector<TDB_NODE*>& out);
int sta_get_current_tdb_corner();

// ---- incremental updatability ----
// 0 while every edit since the last reset is covered by the incremental update; 1 after a clock-network change.
int sta_get_incremental_updatability();
void sta_reset_incremental_updatability();
bool sta_slack_can_be_updated_incrementally();
// Per node: the stand-in's incremental update covers every node (it falls back to a full update after a
// clock-network change), so this is always true.
bool sta_slack_can_be_updated_incrementally(const TDB_NODE* node);
void sta_dont_ie_if_changes_unsupported_by_increm_update(bool on);
bool sta_is_dont_ie_if_changes_unsupported();
// Ini switch "sta_force_required_propagation" (off): every incremental update recomputes everything.
bool sta_force_required_propagation();

// ---- edge-delay callback: off, edge writes do not reach the analysis until a full update ----
void sta_disable_edge_delay_callback_i_know_what_im_doing();
void sta_reenable_edge_delay_callback();

// ---- changed registers (atom id -> atom, null once deleted) ----
void sta_incr_track_changed_flops(bool track, bool reset);
const std::map<int, const CDB_ATOM_NODE*>& sta_incr_get_changed_flops();
void sta_incr_reset_changed_flops();
void sta_incr_restore_changed_flops();
// Adds a copy taken earlier (sta_incr_get_changed_flops) back to the changed registers.
void sta_incr_restore_changed_flops(const std::map<int, const CDB_ATOM_NODE*>& saved);
