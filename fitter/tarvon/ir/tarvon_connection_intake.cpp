// Connections enter the incremental router's batch here: terminals become top-level-port nodes (and the
// ALM pins behind them), budgets are adjusted to those nodes, and the batch's netlist, budgets, kelo
// constraints and criticalities take the connection. Every check runs before the batch changes, so a
// connection that ends in an internal error leaves the batch as it was.

#include <algorithm>
#include <bit>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/incremental_updatability.h"

namespace TARVON {

namespace {

constexpr std::uint32_t COOKIE_MULTIPLIER = 16777619u;

// The result depends on the order of the values, so reordering folds changes every cookie. The
// unsigned product wraps modulo 2^32: from cookie 1, value 3 gives (1 ^ 3) * 16777619 = 33554438.
void fold(std::uint32_t& cookie, std::uint32_t value) { cookie = (cookie ^ value) * COOKIE_MULTIPLIER; }

// Port types enter through the symbol id of their name, port indices through their low 16 bits,
// and the criticality through its bit pattern, so even a tiny change of the float shows.
void fold_input_cookie(std::uint32_t& cookie, const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs,
                       const std::vector<DELAY_BUDGET>& budgets, float criticality, unsigned source_gid)
{
    fold(cookie, oterm->get_my_node()->get_id());
    fold(cookie,
         KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, db_output_port_type_name(oterm->get_port_type())).get_id());
    fold(cookie, static_cast<std::uint16_t>(oterm->get_port_index()));
    for (const CONNECTION_ARC& arc : arcs) {
        fold(cookie, arc.dest_iterm->get_my_node()->get_id());
        fold(cookie,
             KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, db_input_port_type_name(arc.dest_iterm->get_port_type()))
                 .get_id());
        fold(cookie, static_cast<std::uint16_t>(arc.dest_iterm->get_port_index()));
    }
    for (const DELAY_BUDGET& budget : budgets) {
        fold(cookie, static_cast<std::uint32_t>(budget.minDB));
        fold(cookie, static_cast<std::uint32_t>(budget.maxDB));
    }
    fold(cookie, std::bit_cast<std::uint32_t>(criticality));
    fold(cookie, source_gid);
}

// Later code uses arcs.front() and arcs.back() and dereferences their terminals without testing
// again, so this must run first.
void check_terminals(const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs)
{
    if (!oterm) TARVON_INTERNAL_ERROR("src");
    TARVON_ASSERT(!arcs.empty());
    for (const CONNECTION_ARC& conn : arcs)
        if (!conn.dest_iterm) TARVON_INTERNAL_ERROR("conn.dest_iterm");
}

bool contains(const std::vector<NODE_ID>& nodes, NODE_ID node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Extra delays between the route's end nodes and the cell pins, as (min, max) windows.
struct EXTRA_DELAY_WINDOWS {
    // Zeros mean that the end node is the terminal's own node and the budgets need no shift at
    // that end.
    std::int64_t source_min = 0;
    std::int64_t source_max = 0;
    std::int64_t sink_min = 0;
    std::int64_t sink_max = 0;
};

// A connection in graph terms, as the batch will store it.
struct PREPARED_CONNECTION {
    std::vector<NODE_ID> sources;
    std::vector<NODE_ID> sinks;
    EXTRA_DELAY_WINDOWS windows;
    // Each pair is (sink, source), naming a source that this sink must not be reached from.
    std::vector<std::pair<NODE_ID, NODE_ID>> restricted_pairs;
};

// Raises a budget by an extra delay; undefined budgets, and zero minimum budgets, stay as they are.
void add_extra_delay(std::int32_t& budget, std::int64_t extra, bool is_min_budget)
{
    // A minimum budget of 0 stays 0 while a maximum of 0 is raised: an extra of 120 turns a
    // maximum of 0 into 120. The sum is formed in 64 bits and clamped just below UNDEFINED, so a
    // defined budget can never turn into the undefined marker.
    if (budget == DELAY_BUDGET::UNDEFINED || (is_min_budget && budget == 0)) return;
    budget = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{budget} + extra, INT_MIN, std::int64_t{DELAY_BUDGET::UNDEFINED} - 1));
}

}  // namespace

// Single-arc form. The empty budget list lets the session's fake budgets apply where they are
// enabled.
bool INCREMENTAL_ROUTER::add_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm)
{
    return add_connection(oterm, {CONNECTION_ARC{iterm, -1}}, {}, -1.0f, NO_SOURCE_GID);
}

// Works in two phases: the connection is first prepared in locals, with virtual nodes, delay
// windows and budgets, and only then handed to the session, the netlist and the managers. Returns
// false when a terminal has no usable node or the netlist does not take the connection.
bool INCREMENTAL_ROUTER::add_connection(const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs,
                                        const std::vector<DELAY_BUDGET>& delay_budgets, float criticality,
                                        unsigned source_gid)
{
    IR_CONNECTION_BATCH& batch = *m_connection_batch;
    IR_SESSION_STATE& session = *m_session_state;
    const DYGR_GRAPH_WRAPPER& graph = *session.m_rr_graph;

    check_terminals(oterm, arcs);
    // Budgets pair with arcs by index, so the list is either absent or complete.
    if (!(delay_budgets.size() == 0 || delay_budgets.size() == arcs.size()))
        TARVON_INTERNAL_ERROR("delay_budgets.size() == 0 || delay_budgets.size() == arcs.size()");
    DELAY_BUDGET_MANAGER::check_criticality(criticality);
    // Folded before the node lookup, so the cookie also covers connections that are refused below.
    if (batch.m_print_input_cookie)
        fold_input_cookie(batch.m_input_cookie, oterm, arcs, delay_budgets, criticality, source_gid);

    // The route runs from the driver to the last arc's terminal. Terminals of earlier arcs get no
    // nodes; those arcs matter for budgets, kelo constraints, the cookie and the restriction test.
    const CDB_ATOM_ITERM* sink = arcs.back().dest_iterm;
    PREPARED_CONNECTION conn;
    conn.sources = session.m_portmap->get_oterm_tlps(oterm);
    conn.sinks = session.m_portmap->get_iterm_tlps(sink);
    if (conn.sinks.empty() || conn.sinks.front() == INVALID_NODE_ID || conn.sources.empty()) return false;

    // A different node coming back means that the pin has a virtual sink. Only the first sink is
    // replaced, and the delay between the two nodes is kept to shift the last arc's budget.
    const VIRTUAL_ENDPOINT virtual_sink = graph.get_virtual_sink(conn.sinks.front(), sink);
    if (virtual_sink.node != conn.sinks.front()) {
        conn.sinks.front() = virtual_sink.node;
        conn.windows.sink_min = virtual_sink.extra_delay.min_delay();
        conn.windows.sink_max = virtual_sink.extra_delay.max_delay();
    }

    const bool has_restriction = source_gid != NO_SOURCE_GID;
    const NODE_ID restricted_node =
        has_restriction ? graph.gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(source_gid)}) : INVALID_NODE_ID;
    // The restriction needs a requested node among the sources and two atoms, the driver and the
    // first arc's destination, that timing analysis cannot update incrementally. Otherwise the
    // requested gid can still narrow the source delay window further down.
    const bool restriction_applies =
        has_restriction && contains(conn.sources, restricted_node) &&
        sta_cannot_be_updated_incrementally(oterm->get_my_node(), graph.get_base_family_enum()) &&
        sta_cannot_be_updated_incrementally(arcs.front().dest_iterm->get_my_node(), graph.get_base_family_enum());
    if (restriction_applies) {
        tarvon_msg_debug(DEBUG_PRINT_LEVEL, "Restricting src node %u (dest node %u) to routing gid %u",
                         oterm->get_my_node()->get_id(), arcs.front().dest_iterm->get_my_node()->get_id(), source_gid);
        // Pairs every sink with every source except the requested one. Sources {A, B, C} with B
        // requested and sinks {S, T} give (S, A), (S, C), (T, A) and (T, C). The source list
        // itself stays whole, and no virtual source replaces it here.
        for (const NODE_ID sink_tlp : conn.sinks) {
            for (const NODE_ID source_tlp : conn.sources) {
                if (source_tlp == restricted_node) {
                    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "Found source node GID %u node id %lld", source_gid,
                                     static_cast<long long>(restricted_node.value));
                    continue;
                }
                conn.restricted_pairs.emplace_back(sink_tlp, source_tlp);
                if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
                    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "For sink %lld src %lld restrict to TLP %lld GID %u",
                                     static_cast<long long>(sink_tlp.value), static_cast<long long>(source_tlp.value),
                                     static_cast<long long>(restricted_node.value), source_gid);
            }
        }
    } else {
        NODE_ID virtual_source = INVALID_NODE_ID;
        // The window is the intersection of the sources' windows, starting from -10000 to 10000:
        // delays of (100, 400) and (150, 350) leave (150, 350).
        std::int64_t window_min = -10000;
        std::int64_t window_max = 10000;
        for (const NODE_ID source_tlp : conn.sources) {
            const VIRTUAL_ENDPOINT endpoint = graph.get_virtual_source(source_tlp, oterm);
            if (endpoint.node == source_tlp) continue;
            // One node is to stand for the whole source list, so all virtual sources found must be
            // the same.
            if (!(virtual_source == INVALID_NODE_ID || virtual_source == endpoint.node))
                TARVON_INTERNAL_ERROR(
                    "virtual_src_node_id==KGL::INVALID_ID || virtual_src_node_id==new_virtual_src_id");
            virtual_source = endpoint.node;
            window_min = std::max(window_min, endpoint.extra_delay.min_delay());
            window_max = std::min(window_max, endpoint.extra_delay.max_delay());
        }
        if (virtual_source != INVALID_NODE_ID) {
            conn.windows.source_min = window_min;
            conn.windows.source_max = window_max;
            // The requested gid names the actual output, so its own delay is more exact than the
            // intersection. It comes from the source lookup when the node is one of the sources,
            // otherwise from the edge between the virtual source and the node; an undefined delay
            // keeps the intersection.
            if (has_restriction && graph.is_alm_output_lab_re(restricted_node)) {
                MINMAX_DELAY restricted_delay;
                if (contains(conn.sources, restricted_node)) {
                    restricted_delay = graph.get_virtual_source(restricted_node, oterm).extra_delay;
                } else {
                    if (!graph.is_virtual(virtual_source)) TARVON_INTERNAL_ERROR("is_virtual(virt_src)");
                    if (graph.is_virtual(restricted_node)) TARVON_INTERNAL_ERROR("!is_virtual(tlp_id)");
                    restricted_delay = graph.get_virtual_edge_delay(virtual_source, restricted_node);
                }
                if (restricted_delay.is_defined()) {
                    conn.windows.source_min = restricted_delay.min_delay();
                    conn.windows.source_max = restricted_delay.max_delay();
                }
            }
            // Must follow the lookups above, which still need the original source list.
            conn.sources = {virtual_source};
        }
    }

    // The budgets as stored, checked against what the connection already holds before anything changes.
    std::vector<DELAY_BUDGET> budgets;
    // Fake budgets are stored unchanged for each arc: neither the kelo adjustments nor the extra
    // delays below touch them.
    if (delay_budgets.empty() && session.m_fake_delay_budgets) {
        budgets.assign(arcs.size(), DELAY_BUDGET{session.m_fake_min_delay_budget, session.m_fake_max_delay_budget});
    } else {
        budgets = delay_budgets;
        const std::vector<KELO_MANAGER::KELO_CONSTRAINT> kelos = KELO_MANAGER::make_constraints(arcs);
        // Must precede the extra delays, which leave 0 and UNDEFINED minimums alone. With a sink
        // minimum of 50, a last minimum of 300 becomes 350, but under c2p it becomes 0 and stays
        // 0.
        if (arcs.size() >= 2 && budgets.size() == arcs.size()) {
            if (kelos.back().c2p) budgets.back().minDB = 0;
            if (kelos.front().p2c) budgets.front().minDB = DELAY_BUDGET::UNDEFINED;
        }
        // The source window shifts the first arc and the sink window the last; arcs between them
        // keep their budgets. With a single arc both land on the same budget: a maximum of 1000
        // with extras of 120 and 30 becomes 1150.
        if (!budgets.empty()) {
            add_extra_delay(budgets.front().minDB, conn.windows.source_min, true);
            add_extra_delay(budgets.front().maxDB, conn.windows.source_max, false);
            add_extra_delay(budgets.back().minDB, conn.windows.sink_min, true);
            add_extra_delay(budgets.back().maxDB, conn.windows.sink_max, false);
        }
    }
    // Looks the connection up by its final first sink node, so this must come after the virtual
    // sink has been put in place and before the sinks are moved away.
    const std::optional<IR_NETLIST_WRAPPER::CONNECTION> expected =
        batch.m_netlist->find_connection(oterm, conn.sinks.front());
    // The merged result is dropped; the call is made for its checks, while the batch's netlist and
    // managers are still unchanged.
    if (expected) batch.m_delay_budget_manager->merged_delay_info(expected->net_id, expected->sink_index, budgets);

    if (session.m_auto_ripup_add_conn && session.m_enable_autonomous_ripup)
        session.m_rr_node_filter->add_autonomous_ripup_oterm(oterm);
    for (const auto& pair : conn.restricted_pairs) session.m_restricted_source_pairs.insert(pair);
    const std::optional<IR_NETLIST_WRAPPER::CONNECTION> added =
        batch.m_netlist->add_connection(oterm, std::move(conn.sources), sink, std::move(conn.sinks));
    if (!added) return false;
    // The net and sink index assigned by the netlist are the key under which the managers store
    // their share, so the netlist has to take the connection first.
    const auto [net, sink_index] = *added;
    batch.m_kelo_manager->set_constraints(net, sink_index, arcs);
    batch.m_delay_budget_manager->set_delay_budgets(net, sink_index, budgets);
    batch.m_delay_budget_manager->set_criticality(net, sink_index, criticality);
    return true;
}

// Lighter intake than add_connection: it enters the plain terminal nodes, without virtual
// endpoints, and sets kelo constraints only. Budgets, criticality, source restrictions and the
// input cookie are left alone.
bool INCREMENTAL_ROUTER::query_connection(const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs)
{
    check_terminals(oterm, arcs);
    IR_CONNECTION_BATCH& batch = *m_connection_batch;
    const U2B2_ATOM_PORTMAP& portmap = *m_session_state->m_portmap;
    const CDB_ATOM_ITERM* sink = arcs.back().dest_iterm;
    std::vector<NODE_ID> sources = portmap.get_oterm_tlps(oterm);
    std::vector<NODE_ID> sinks = portmap.get_iterm_tlps(sink);
    if (sinks.empty() || sinks.front() == INVALID_NODE_ID || sources.empty()) return false;
    const std::optional<IR_NETLIST_WRAPPER::CONNECTION> added =
        batch.m_netlist->add_connection(oterm, std::move(sources), sink, std::move(sinks));
    if (!added) return false;
    batch.m_kelo_manager->set_constraints(added->net_id, added->sink_index, arcs);
    return true;
}

// Changes nothing in the batch. It applies the same node tests as add_connection and also refuses
// globally routed input terminals, but does not ask the netlist, which may still decline the
// connection.
bool INCREMENTAL_ROUTER::can_route_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const
{
    const bool diagnose = m_session_state->m_diagnose_unroutable;
    auto diagnostic = [diagnose](const char* format, const auto&... args) {
        if (diagnose) tarvon_debug_print(format, args...);
    };
    const CDB_ATOM_NODE* source_atom = oterm ? oterm->get_my_node() : nullptr;
    const CDB_ATOM_NODE* sink_atom = iterm ? iterm->get_my_node() : nullptr;
    // The order matters: is_global is reached only once both atoms, and hence both terminals, are
    // known to be non-null.
    if (!source_atom || !sink_atom || iterm->is_global()) {
        // A null terminal also leaves its atom null, so terminals are tested first to report the
        // real cause.
        if (!oterm) {
            diagnostic("Cannot reroute: null oterm");
        } else if (!iterm) {
            diagnostic("Cannot reroute: null iterm");
        } else if (!source_atom) {
            diagnostic("Cannot reroute: null source atom");
        } else if (!sink_atom) {
            diagnostic("Cannout reroute: null sink atom");
        } else {
            diagnostic("Cannot reroute: atom %s to %s", source_atom->get_string_hpath().c_str(),
                       sink_atom->get_string_hpath().c_str());
            diagnostic(iterm->is_global() ? "Cannot reroute: Globally routed iterm" : "Cannot reroute: reason unknown");
        }
        return false;
    }
    return has_routable_tlps(*m_session_state->m_portmap, oterm, iterm, diagnose);
}

}  // namespace TARVON
