/*
 * Routes batches of connections with the min-delay policy and packs each batch's outcome into a
 * result. The constructor builds the graph, delay, lookahead and port-map managers, which serve
 * all batches, while the session state holds the connections of one. add_connection resolves
 * terminals to routing nodes and enters them in the batch's netlist. route_all_new_connections
 * runs the engine over that netlist, hands the forest, netlist and delays to the result and opens
 * an empty batch.
 */
#include "fitter/tarvon/h/tarvon_mindelay_router.h"

#include <utility>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_portmap_diff.h"
#include "fitter/tarvon/ir/tarvon_routing_diff.h"
#include "fitter/tarvon/mindr/tarvon_mindelay_options.h"
#include "fitter/tarvon/mindr/tarvon_mindelay_policy.h"
#include "fitter/tarvon/mindr/tarvon_mindelay_session_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

namespace TARVON {

namespace {

using MINDELAY_ENGINE = GENERIC_ROUTER<DYGR_GRAPH_WRAPPER, IR_NETLIST_WRAPPER, MINDELAY_ROUTER_POLICY>;

constexpr std::uint32_t COOKIE_MULTIPLIER = 16777619u;

// Unsigned arithmetic wraps at 32 bits, and the order of the values matters: from a cookie of 0,
// folding 1 and then 2 differs from folding 2 and then 1. The order of the folds below is thus
// part of the cookie.
void fold(std::uint32_t& cookie, std::uint32_t value) { cookie = (cookie ^ value) * COOKIE_MULTIPLIER; }

// The nine inputs of one add_connection call.
void fold_input_cookie(std::uint32_t& cookie, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                       bool allow_virtual_pins, unsigned source_gid, unsigned sink_gid)
{
    fold(cookie, oterm->get_my_node()->get_id());
    fold(cookie,
         KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, db_output_port_type_name(oterm->get_port_type())).get_id());
    // The index is cut to its low 16 bits, so -1 would be folded as 65535.
    fold(cookie, static_cast<std::uint16_t>(oterm->get_port_index()));
    fold(cookie, iterm->get_my_node()->get_id());
    fold(cookie, KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, db_input_port_type_name(iterm->get_port_type())).get_id());
    fold(cookie, static_cast<std::uint16_t>(iterm->get_port_index()));
    fold(cookie, allow_virtual_pins ? 1u : 0u);
    fold(cookie, source_gid);
    fold(cookie, sink_gid);
}

}  // namespace

MINDELAY_MANAGERS::~MINDELAY_MANAGERS()
{
    // The graph wrapper goes last because the delay manager, explorer, lookahead and port map were
    // all built with a raw pointer to it. The first three were also passed to the graph as shared
    // pointers, so a reset here need not be their final release.
    m_delay_manager.reset();
    m_lookahead_manager.reset();
    m_reverse_explorer.reset();
    m_portmap.reset();
    m_rr_graph.reset();
}

// The cookie setting is read once per batch, so a change takes effect when the next batch starts.
MINDELAY_SESSION_STATE::MINDELAY_SESSION_STATE(ROUTER_SERVICES* message_manager, std::string debug_net_name)
    : m_print_input_cookie(read_print_outgoing_cookie()),
      m_netlist(std::make_unique<IR_NETLIST_WRAPPER>(nullptr, nullptr, message_manager, std::move(debug_net_name))),
      m_delay_budget_manager(std::make_unique<DELAY_BUDGET_MANAGER>(message_manager))
{
}

MINDELAY_ROUTER::MINDELAY_ROUTER(std::string client_name, OPTIONS options)
{
    const PROFILE_SECTION profile("Tarvon Min-Delay Router -- Initialize");
    m_message_manager = std::make_unique<ROUTER_SERVICES>();
    ROUTER_SERVICES& mm = *m_message_manager;
    register_detailed_router_ids(mm);
    mm.enable_message(IR_SUMMARY_STATS);
    mm.config_manager().set_router_type("mindr");
    // The client's options are applied here; the settings read further down, including those for
    // the first batch, must come after this call to see them.
    mm.configure(client_name, options);
    add_mindelay_router_aggregators(mm);

    m_managers = std::make_unique<MINDELAY_MANAGERS>();
    MINDELAY_MANAGERS& managers = *m_managers;
    // The build order follows the dependencies: the graph comes first, the explorer takes the
    // delay manager, and the lookahead takes both.
    managers.m_rr_graph = std::make_unique<DYGR_GRAPH_WRAPPER>(&mm);
    DYGR_GRAPH_WRAPPER* graph = managers.m_rr_graph.get();
    managers.m_delay_manager = std::make_shared<PTI_DELAY_MANAGER>(graph, &mm, nullptr, false);
    managers.m_reverse_explorer = std::make_shared<REVERSE_EXPLORER>(managers.m_delay_manager.get(), graph, &mm);
    managers.m_lookahead_manager = std::make_shared<PTI_LOOKAHEAD>(
        graph, nullptr, nullptr, &mm, managers.m_reverse_explorer.get(), managers.m_delay_manager.get());
    // The managers need the graph to be constructed, so the graph can learn of them only
    // afterwards.
    graph->set_managers(managers.m_delay_manager, managers.m_lookahead_manager, managers.m_reverse_explorer);
    managers.m_portmap = std::make_unique<U2B2_ATOM_PORTMAP>(graph);
    managers.m_diagnose_unroutable = read_mindr_diagnose_unroutable(mm);
    start_new_batch();
}

MINDELAY_ROUTER::~MINDELAY_ROUTER()
{
    // Best effort: an error unwinding through the owner must not meet a second one here.
    try {
        m_message_manager->stats().report_stats(read_dump_stats_to_csv(*m_message_manager));
    } catch (...) {
    }
    // Managers and batch were built with a raw pointer to the message manager, so they are dropped
    // while it still exists.
    m_managers.reset();
    m_session_state.reset();
}

void MINDELAY_ROUTER::start_new_batch()
{
    // The new state is complete before the old one is destroyed. Connections added but not yet
    // routed are lost with the old state, which is what reset_connections relies on.
    m_session_state = std::make_unique<MINDELAY_SESSION_STATE>(m_message_manager.get(),
                                                               read_mindr_debug_net_name(*m_message_manager));
}

void MINDELAY_ROUTER::reset_connections() { start_new_batch(); }

// Covers the current batch alone, and changes with added connections only while the cookie setting
// is on.
std::uint32_t MINDELAY_ROUTER::input_cookie() const { return m_session_state->m_input_cookie; }

bool MINDELAY_ROUTER::add_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm, bool allow_virtual_pins,
                                     unsigned source_gid, unsigned sink_gid)
{
    MINDELAY_SESSION_STATE& batch = *m_session_state;
    // Folding comes before any rejection, so a connection for which this method returns false
    // still changes the cookie.
    if (batch.m_print_input_cookie) {
        if (!(oterm && iterm)) TARVON_INTERNAL_ERROR("src && dest");
        fold_input_cookie(batch.m_input_cookie, oterm, iterm, allow_virtual_pins, source_gid, sink_gid);
    }
    const DYGR_GRAPH_WRAPPER& graph = *m_managers->m_rr_graph;
    std::vector<NODE_ID> sources;
    std::vector<NODE_ID> sinks;
    // Explicit nodes count only as a pair. If just one of the two is given, it is ignored and both
    // ends come from the port map.
    if (source_gid != NO_GID && sink_gid != NO_GID) {
        sources = {graph.gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(source_gid)})};
        sinks = {graph.gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(sink_gid)})};
    } else {
        sources = m_managers->m_portmap->get_oterm_tlps(oterm);
        sinks = m_managers->m_portmap->get_iterm_tlps(iterm);
    }
    // The netlist has not been touched yet, so a rejected connection leaves nothing behind in the
    // batch.
    if (sinks.empty() || sinks.front() == INVALID_NODE_ID || sources.empty()) return false;

    if (allow_virtual_pins && graph.virtual_nodes_enabled()) {
        // Only the first sink node is exchanged for its virtual node, whereas every source is.
        const NODE_ID virtual_sink = graph.get_virtual_sink(sinks.front(), iterm).node;
        if (virtual_sink != sinks.front()) sinks.front() = virtual_sink;
        bool source_changed = false;
        for (NODE_ID& source : sources) {
            const NODE_ID virtual_source = graph.get_virtual_source(source, oterm).node;
            if (virtual_source != source) {
                source = virtual_source;
                source_changed = true;
            }
        }
        // Once a source has become virtual, all sources must have ended at the same node, and one
        // entry is kept: two pins that both map to node 7 shrink to a single 7, while 7 and 8
        // raise an internal error. If no source changed, several physical sources stay in the
        // list.
        if (source_changed && sources.size() >= 2) {
            for (const NODE_ID id : sources) {
                if (!(id == sources.front())) TARVON_INTERNAL_ERROR("id==src_node_ids.front()");
            }
            sources.resize(1);
        }
    }
    return batch.m_netlist->add_connection(oterm, std::move(sources), iterm, std::move(sinks)).has_value();
}

bool MINDELAY_ROUTER::can_route_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                                           unsigned source_gid, unsigned sink_gid) const
{
    if (!oterm || !oterm->get_my_node() || !iterm || !iterm->get_my_node() || iterm->is_global()) return false;
    // With both nodes given, add_connection does not consult the port map, so there is nothing to
    // look up here either.
    if (source_gid != NO_GID && sink_gid != NO_GID) return true;
    return has_routable_tlps(*m_managers->m_portmap, oterm, iterm, m_managers->m_diagnose_unroutable);
}

MINDELAY_RESULT MINDELAY_ROUTER::route_all_new_connections()
{
    MINDELAY_SESSION_STATE& batch = *m_session_state;
    MINDELAY_MANAGERS& managers = *m_managers;
    ROUTER_SERVICES& mm = *m_message_manager;
    // Logged before the search, so the cookie is on record even if routing throws.
    if (batch.m_print_input_cookie)
        GEN::COOKIE_BUSTER::log("tarvon", "mindr_input", "mindr input cookie", std::uint64_t{batch.m_input_cookie});
    const PROFILE_SECTION profile("Tarvon Min-Delay Router -- Route all new connections");

    DYGR_GRAPH_WRAPPER& graph = *managers.m_rr_graph;
    IR_NETLIST_WRAPPER& netlist = *batch.m_netlist;
    // These are borrowed pointers. The netlist and the delay-budget manager belong to the batch,
    // so they must not be released before the engine has returned.
    MINDELAY_POLICY_REFERENCES references;
    references.rr_graph = &graph;
    references.netlist = &netlist;
    references.delay_manager = managers.m_delay_manager.get();
    references.lookahead_manager = managers.m_lookahead_manager.get();
    references.reverse_explorer = managers.m_reverse_explorer.get();
    references.delay_budget_manager = batch.m_delay_budget_manager.get();
    references.message_manager = &mm;
    references.driver_location_util = &managers.m_driver_location_util;

    const MINDELAY_ROUTER_POLICY policy;
    ROUTER_AND_POLICY_STATE<MINDELAY_POLICY_STATE> state =
        MINDELAY_ENGINE(&mm).route_all(graph, netlist, policy, MINDELAY_POLICY_STATE(references));
    // The policy accepts any routing as legal, so the stop flag alone decides success.
    const bool success = !state.router_state.stop_routing;

    const MESSAGE_NAME_CALLBACKS names{
        [&netlist](NET_ID net) { return net == NET_ID{0} ? std::string() : netlist.get_net_name(net); },
        [&netlist](NET_ID net, int sink_index) {
            return net == NET_ID{0} ? std::string() : netlist.get_sink_name(net, sink_index);
        },
        [](NODE_ID node) { return std::to_string(node.value); }};
    // Names are resolved now because the statistics are reported in the router's destructor, when
    // this batch's netlist may be gone. Net 0 gets an empty name without asking the netlist.
    mm.stats().resolve_stat_names(&names);

    std::unique_ptr<PORTMAP_DIFF> portmap_diff;
    // The port-map diff reads the routing forest, so it has to be computed before the forest is
    // moved into the routing diff below. After a stopped run, or without virtual nodes, the result
    // receives a null diff.
    if (success && graph.virtual_nodes_enabled()) {
        portmap_diff = compute_portmap_diff(state.router_state.routing_forest, netlist, graph, *managers.m_portmap, mm,
                                            state.policy_state.m_options.output_rotation);
        if (!portmap_diff) TARVON_INTERNAL_ERROR("portmap_diff");
    }
    auto routing_diff = std::make_unique<ROUTING_DIFF>(std::move(state.router_state.routing_forest), &mm);
    MINDELAY_RESULT result(success, routing_diff.release(), portmap_diff.release(), batch.m_netlist.release(),
                           batch.m_delay_budget_manager.release(), &graph, managers.m_portmap.get());
    // The netlist and delay-budget manager have left the batch, so add_connection needs a fresh
    // one. The reference `batch` is dangling after this call.
    start_new_batch();
    return result;
}

MINDELAY_RESULT::MINDELAY_RESULT(bool success, ROUTING_DIFF* routing_diff, PORTMAP_DIFF* portmap_diff,
                                 IR_NETLIST_WRAPPER* netlist, DELAY_BUDGET_MANAGER* delay_budget_manager,
                                 DYGR_GRAPH_WRAPPER* /*graph*/, U2B2_ATOM_PORTMAP* /*portmap*/)
    : m_routing_succeeded(success), m_routing_diff(routing_diff), m_netlist(netlist), m_portmap_diff(portmap_diff)
{
    // The manager is owned only for the length of this constructor: its figures are copied into
    // the estimates, and it is deleted at the end.
    const std::unique_ptr<DELAY_BUDGET_MANAGER> budgets(delay_budget_manager);
    for (const auto& [net, record] : *m_netlist) {
        const auto num_sinks = static_cast<std::int32_t>(record.sink_nodes.size());
        for (std::int32_t j = 0; j < num_sinks; ++j) {
            const CONNECTION_RESULT result = budgets->get_connection_result(net, j);
            // One sink node can serve several input terminals, and each gets the same figures:
            // with two terminals on a sink, one connection result fills two entries.
            for (const CDB_ATOM_ITERM* iterm : m_netlist->get_sink_iterms(m_netlist->get_sink_node(net, j))) {
                m_delay_estimates[iterm] = result;
            }
        }
    }
}

MINDELAY_RESULT::~MINDELAY_RESULT() = default;
MINDELAY_RESULT::MINDELAY_RESULT(MINDELAY_RESULT&&) noexcept = default;
MINDELAY_RESULT& MINDELAY_RESULT::operator=(MINDELAY_RESULT&&) noexcept = default;

CONNECTION_RESULT MINDELAY_RESULT::get_delay_estimate(const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_delay_estimates.find(iterm);
    // A terminal that was not in the batch yields a default result instead of an error.
    return it == m_delay_estimates.end() ? CONNECTION_RESULT{} : it->second;
}

std::vector<unsigned> MINDELAY_RESULT::get_route(const CDB_ATOM_ITERM* /*iterm*/) const { return {}; }

}  // namespace TARVON
