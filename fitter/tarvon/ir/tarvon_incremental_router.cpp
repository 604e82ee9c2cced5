/*
 * Routes batches of new connections on top of an existing routing and hands back each outcome as a
 * result that the caller may commit. Long-lived data, such as the graph, node filter, wire map and
 * delay models, sits in a session state built once by the constructor, while the netlist, tear-up
 * state, delay budgets and KELO manager belong to a batch that is replaced after each routing
 * call. Routing wires raw pointers to both into a policy state, runs the engine, then moves the
 * batch's parts into the result. The filter and the wire map describe the same used nodes, so code
 * that marks or frees a node must update both.
 */
#include "fitter/tarvon/h/tarvon_incremental_router.h"

#include <algorithm>
#include <exception>
#include <string>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/gr/tarvon_gr_graph.h"
#include "fitter/tarvon/gr/tarvon_gr_router.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_manhattan_lookahead.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/ir/tarvon_halo_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_result_contents.h"
#include "fitter/tarvon/ir/tarvon_ir_routing_run.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ir/tarvon_portmap_diff.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"
#include "fitter/tarvon/ostrel_interface/tarvon_tree_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/kelo_util.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

// Shared by all router objects in the process. commit() adds one before it applies the result, so
// the count includes commits that return false.
std::uint32_t INCREMENTAL_ROUTER::number_of_commits = 0;
std::uint32_t INCREMENTAL_ROUTER::number_of_undos = 0;

IR_SESSION_STATE::IR_SESSION_STATE() = default;

// Models first, then the services they were built on, the graph last but one.
IR_SESSION_STATE::~IR_SESSION_STATE()
{
    m_tree_delay_manager.reset();
    m_delay_manager.reset();
    m_xtalk_delay_manager.reset();
    m_lookahead_manager.reset();
    m_reverse_explorer.reset();
    m_portmap.reset();
    m_gr_router.reset();
    m_gr_graph.reset();
    m_rr_node_filter.reset();
    m_wire_map.reset();
    m_rr_graph.reset();
    m_kelo_util.reset();
}

IR_CONNECTION_BATCH::IR_CONNECTION_BATCH(const CDB_RE_ROUTING* previous_routing, ROUTER_SERVICES* message_manager,
                                         const IR_OPTIONS& options, DYGR_GRAPH_WRAPPER* graph,
                                         RR_NODE_FILTER* node_filter, REVERSE_EXPLORER* reverse_explorer)
    : m_rr_node_filter(node_filter), m_print_input_cookie(read_print_outgoing_cookie())
{
    // Built first because the netlist wrapper below keeps working with this object. Both are later
    // moved together into the result, which keeps the pair alive as a unit.
    m_tearup_state = std::make_unique<TEARUP_STATE>(previous_routing, message_manager, graph, node_filter);
    m_netlist = std::make_unique<IR_NETLIST_WRAPPER>(previous_routing, m_tearup_state.get(), message_manager,
                                                     options.debug_net_name);
    m_delay_budget_manager = std::make_unique<DELAY_BUDGET_MANAGER>(message_manager);
    m_kelo_manager =
        std::make_unique<KELO_MANAGER>(graph, message_manager, options.kelo, reverse_explorer, previous_routing);
}

namespace {

// With tarvon_exit_on_no_route off the run goes on past a connection that found no route, and so does a
// run that succeeds: the result still names every such connection, after those already named, in
// (net, sink) order.
void add_connections_without_route(const ROUTE_STATUS_MAP& route_status,
                                   std::vector<std::pair<NET_ID, std::int32_t>>& no_routed_conns)
{
    // Gathered apart from the output so that the sort touches only the new entries and those
    // already named keep their place at the front. For example, with (7,1) already named and
    // (9,0), (3,2) and (7,1) found without a route, the list becomes (7,1), (3,2), (9,0).
    std::vector<std::pair<NET_ID, std::int32_t>> missing;
    for (const auto& [connection, status] : route_status) {
        const std::pair<NET_ID, std::int32_t> key{connection.net_id, connection.sink_index};
        if (!status.found_route &&
            std::find(no_routed_conns.begin(), no_routed_conns.end(), key) == no_routed_conns.end())
            missing.push_back(key);
    }
    std::sort(missing.begin(), missing.end());
    no_routed_conns.insert(no_routed_conns.end(), missing.begin(), missing.end());
}

// Posts why the statistics report was dropped; raises nothing (a destructor calls it).
void warn_statistics_not_reported(const std::exception_ptr& error) noexcept
{
    try {
        // The inner try turns the stored exception back into a live one to read its text. An
        // exception of another type, or one raised while the warning is built or posted, falls to
        // the outer handler; leaving a noexcept function with it would end the process.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            msg_post_warning("TARVON", std::string("router statistics were not reported: ") + e.what());
        }
    } catch (...) {
        // Best effort: nothing more can be said.
    }
}

// Takes the timing model enum and the corner from the default database model, then looks up the
// model for this device with that same pair.
std::shared_ptr<const FDI_TIMING_MODEL> default_timing_model(const DEV_DEVICE& device)
{
    const std::shared_ptr<const TDB_TIMING_MODEL> model =
        TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
    return FDI_TIMING_MODEL::get_timing_model(device.get_basic_info()->get_device_enum(),
                                              model->get_timing_model_enum(), model->get_corner());
}

// The delay and lookahead models the searches price with, installed in the graph.
void build_delay_models(IR_SESSION_STATE& session, ROUTER_SERVICES& mm, const IR_OPTIONS& options)
{
    DYGR_GRAPH_WRAPPER* graph = session.m_rr_graph.get();
    // Either flag selects the same simple pair of models. The crosstalk, reverse explorer and tree
    // delay members then stay null, so code that receives them from the session must accept null.
    if (options.use_manhattan_delays || options.use_dumb_delays) {
        // Asking for either kind of pruning together with the simple models is an error, not an
        // option that is silently dropped.
        if (options.forward_pruning)
            TARVON_INTERNAL_ERROR("!m_message_manager->get_bool_value(\"tarvon_forward_pruning\", false)");
        if (options.fast_pruning)
            TARVON_INTERNAL_ERROR("!m_message_manager->get_bool_value(\"tarvon_fast_pruning\", false)");
        session.m_delay_manager = std::make_shared<SIMPLE_DELAY_MANAGER>();
        session.m_lookahead_manager = std::make_shared<DYGR_MANHATTAN_LOOKAHEAD_MANAGER>(graph);
    } else {
        // The timing-driven models: path delays with fanout and crosstalk pushout, the fan-in cones they
        // fill, and an estimate of the delay still to go from those cones and the distance to them.
        if (options.xtalk_delay) {
            // Must exist before the path delay model, which is given its raw pointer. With the
            // option off that pointer is null.
            session.m_xtalk_delay_manager =
                std::make_shared<XTALK_DELAY_MANAGER>(&mm, graph, session.m_rr_node_filter.get());
        }
        auto delay_manager =
            std::make_shared<PTI_DELAY_MANAGER>(graph, &mm, session.m_xtalk_delay_manager.get(), options.fanout_delay);
        // The three models form a chain: the explorer uses the delay model, and the lookahead uses
        // both. They are linked by raw pointers, so the session has to keep all of them for as
        // long as any one is in use.
        session.m_reverse_explorer = std::make_shared<REVERSE_EXPLORER>(delay_manager.get(), graph, &mm);
        session.m_lookahead_manager = std::make_shared<PTI_LOOKAHEAD>(
            graph, session.m_wire_map.get(), nullptr, &mm, session.m_reverse_explorer.get(), delay_manager.get());
        // Moved only now because the explorer and the lookahead above still needed the local
        // pointer, which is null after this line.
        session.m_delay_manager = std::move(delay_manager);
        if (options.use_accurate_delays) session.m_tree_delay_manager = std::make_unique<TREE_DELAY_MANAGER>(graph);
    }
    // Installing comes last, once the chosen branch has filled the session. Routing later asks the
    // graph, not the session, for its lookahead.
    graph->set_managers(session.m_delay_manager, session.m_lookahead_manager, session.m_reverse_explorer,
                        session.m_xtalk_delay_manager);
}

}  // namespace

namespace {

// The flat graph the search expands over instead of the wrapper, when its node ids are the wrapper's: without
// virtual nodes (the two number them differently) and with no route element left out. Otherwise none, and
// the wrapper serves the search too.
std::unique_ptr<TARVON_FLAT_GRAPH> make_search_graph(ROUTER_SERVICES& mm, const DYGR_GRAPH_WRAPPER& wrapper)
{
    MESSAGE_STREAM route = mm.get_stream(TARVON_PRINT_ROUTE);
    if (wrapper.virtual_nodes_enabled()) {
        route << "tarvon_ir_use_flat_graph: not with virtual nodes; the search uses the host graph\n";
        return nullptr;
    }
    auto flat = std::make_unique<TARVON_FLAT_GRAPH>(&mm);
    // Equal counts are the test that no element was left out. If the route graph had 1000 elements
    // and 10 were forbidden, the flat graph would hold 990 nodes and ids could no longer be shared
    // with the wrapper, so it is dropped and null is returned.
    if (flat->num_nodes() != wrapper.get_device_util().get_route_graph()->get_num_elements()) {
        route << "tarvon_ir_use_flat_graph: forbidden elements renumber the nodes; the search uses the host graph\n";
        return nullptr;
    }
    // Done only for a graph that passed the test, so a rejected one never pays for finalizing.
    flat->finalize();
    flat->release_alm_virtual_graph();
    return flat;
}

}  // namespace

INCREMENTAL_ROUTER::INCREMENTAL_ROUTER(const CDB_RE_ROUTING* previous_routing, const DYGR_ROUTE_GRAPH* dygr_route_graph,
                                       const std::string& client_name, const OPTIONS& options,
                                       HARD_PRESERVED_PREDICATE is_hard_preserved)
{
    // The steps below depend on their order: services and options first, then the graph, the node
    // filter, the wire map, the global router grid, the delay models and finally the first batch.
    // Each stage takes pointers to the ones before it.
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Initialize");
    if (!(previous_routing && dygr_route_graph)) TARVON_INTERNAL_ERROR("previous_routing && dygr_route_graph");

    m_message_manager = std::make_unique<ROUTER_SERVICES>();
    ROUTER_SERVICES& mm = *m_message_manager;
    register_detailed_router_ids(mm);
    mm.config_manager().set_router_type("ir");
    // The client's options have to be applied before IR_OPTIONS::read() below, which takes its
    // values from these services.
    mm.configure(client_name, options);
    mm.enable_message(IR_SUMMARY_STATS);
    add_incremental_router_aggregators(mm);
    prepare_attempt_stats(mm, ATTEMPT_STATS_ROUTER::INCREMENTAL);

    m_session_state = std::make_unique<IR_SESSION_STATE>();
    IR_SESSION_STATE& session = *m_session_state;
    session.m_previous_routing = previous_routing;
    session.m_rr_graph = std::make_unique<DYGR_GRAPH_WRAPPER>(&mm);
    const IR_OPTIONS ir_options = IR_OPTIONS::read(mm);
    // Stays null when the option is off or the ids would not match; the engine is handed that null
    // and searches on the wrapper.
    if (ir_options.use_flat_graph) session.m_flat_graph = make_search_graph(mm, *session.m_rr_graph);

    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device) TARVON_INTERNAL_ERROR("dev_device");
    session.m_timing_model = default_timing_model(*device);

    session.m_enable_autonomous_ripup = ir_options.enable_autonomous_ripup;
    // Whether ripup is possible is settled here for the router's whole life. The caller's
    // predicate is passed on only when it is enabled; otherwise the filter gets an empty one.
    session.m_rr_node_filter = std::make_unique<RR_NODE_FILTER>(
        &mm, session.m_rr_graph.get(), session.m_previous_routing, session.m_enable_autonomous_ripup,
        session.m_enable_autonomous_ripup ? std::move(is_hard_preserved) : HARD_PRESERVED_PREDICATE());
    // Existing routing is marked before the wire map and the global grid are built, since both are
    // constructed from this filter.
    session.m_rr_node_filter->mark_existing_routing(*session.m_previous_routing);
    session.m_wire_map = std::make_unique<RR_WIRE_MAP>(session.m_rr_graph.get(), session.m_rr_node_filter.get(), &mm);
    session.m_strategy_config =
        std::make_unique<IR_STRATEGY_CONFIG>(ir_options.strategy, ir_options.default_max_heap_ops);
    // The strategy learns whether the wire map is enabled, so it can be completed only after the
    // map exists.
    session.m_strategy_config->set_wire_map_enabled(session.m_wire_map->is_enabled());
    // The coarse grid of the global router; empty unless tarvon_global_router_enabled is on.
    session.m_gr_graph = std::make_unique<GR_GRAPH>(session.m_rr_graph->get_nx(), session.m_rr_graph->get_ny(),
                                                    session.m_rr_graph.get(), session.m_rr_node_filter.get());
    // The grid gets its adjacency, then its capacities and delays, before the global router is
    // built on it.
    session.m_gr_graph->build_adjacent_graph();
    session.m_gr_graph->load_capacity_and_delay();
    session.m_gr_graph->write_capacity_echo(mm);
    session.m_gr_graph->write_delay_echo(mm);
    session.m_gr_router = std::make_unique<GR_ROUTER>(*session.m_gr_graph, nullptr);

    session.m_auto_ripup_add_conn = ir_options.auto_ripup_add_conn;

    // Runs after the filter and the wire map because the crosstalk and lookahead models take
    // pointers to them, and before the first batch, which takes the reverse explorer made here.
    build_delay_models(session, mm, ir_options);
    session.m_portmap = std::make_unique<U2B2_ATOM_PORTMAP>(session.m_rr_graph.get());

    session.m_fake_delay_budgets = ir_options.fake_delay_budgets;
    // The two budget values are copied only when fake budgets are on, so they mean nothing while
    // the flag is off.
    if (session.m_fake_delay_budgets) {
        session.m_fake_min_delay_budget = ir_options.fake_min_delay_budget;
        session.m_fake_max_delay_budget = ir_options.fake_max_delay_budget;
    }
    session.m_diagnose_unroutable = ir_options.diagnose_unroutable;
    session.m_kelo_util = KELO::UTIL::obtain(device);

    // Last, because the batch is built from the session's graph, filter, explorer and previous
    // routing.
    start_new_batch(ir_options);
}

INCREMENTAL_ROUTER::~INCREMENTAL_ROUTER()
{
    // Best effort: the router may be going away because an error is unwinding, and a second exception
    // raised here would end the process.
    try {
        m_message_manager->stats().report_stats(read_dump_stats_to_csv(*m_message_manager));
    } catch (...) {
        warn_statistics_not_reported(std::current_exception());
    }
}

// Changes the configuration only. The models, strategy and ripup setting chosen in the constructor
// stay as they were, and the current batch keeps the options it was built with. The next routing
// call reads the new values, and reset_connections() builds a batch from them.
void INCREMENTAL_ROUTER::setup_config(const std::string& client_name, const OPTIONS& options)
{
    m_message_manager->configure(client_name, options);
}

// Assigning the new batch destroys the old one with whatever it still owns. Parts already moved
// into a result are not affected.
void INCREMENTAL_ROUTER::start_new_batch(const IR_OPTIONS& options)
{
    IR_SESSION_STATE& session = *m_session_state;
    m_connection_batch = std::make_unique<IR_CONNECTION_BATCH>(
        session.m_previous_routing, m_message_manager.get(), options, session.m_rr_graph.get(),
        session.m_rr_node_filter.get(), session.m_reverse_explorer.get());
}

// Drops the connections gathered so far without routing them. Options are read again, so changes
// made through setup_config() reach the new batch.
void INCREMENTAL_ROUTER::reset_connections()
{
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Reset connections");
    start_new_batch(IR_OPTIONS::read(*m_message_manager));
}

// Runs one batch from start to finish: it gathers references, routes, builds the differences
// against the previous routing, moves the batch into the result and opens a fresh batch. The
// previous routing itself is not changed here; that is left to commit().
IR_RESULT INCREMENTAL_ROUTER::route_all_new_connections(const IR_PARAMS& params)
{
    IR_CONNECTION_BATCH& batch = *m_connection_batch;
    IR_SESSION_STATE& session = *m_session_state;
    ROUTER_SERVICES& mm = *m_message_manager;
    if (batch.m_print_input_cookie)
        GEN::COOKIE_BUSTER::log("tarvon", "ir_input", "ir input cookie", std::uint64_t{batch.m_input_cookie});
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Route all new connections");

    const IR_OPTIONS options = IR_OPTIONS::read(mm);
    // Congestion lives for this call only, so node occupancy starts anew with each batch.
    CONGESTION_MANAGER congestion_manager(&mm);
    if (session.m_xtalk_delay_manager) session.m_xtalk_delay_manager->set_congestion_manager(&congestion_manager);
    batch.m_kelo_manager->set_lchip_kelo_manager(params.m_host_kelo_manager);
    // A call may leave ripup off on a router that supports it, but not the reverse: the filter
    // received its predicate at construction and cannot gain the ability now.
    if (params.m_autonomous_ripup && !session.m_enable_autonomous_ripup)
        TARVON_INTERNAL_ERROR("m_session_state->m_enable_autonomous_ripup");

    // Holds plain pointers and owns nothing. They lead to the session, the batch and locals of
    // this call, so those must stay in place until the engine's state is no longer used.
    IR_POLICY_REFERENCES references;
    references.rr_graph = session.m_rr_graph.get();
    references.netlist = batch.m_netlist.get();
    references.previous_routing = session.m_previous_routing;
    references.tearup_state = batch.m_tearup_state.get();
    references.rr_node_filter = session.m_rr_node_filter.get();
    references.wire_map = session.m_wire_map.get();
    references.gr_router = session.m_gr_router.get();
    references.delay_manager = session.m_delay_manager.get();
    // The graph's installed estimator: the one built with the router unless a caller installed another.
    references.lookahead_manager = session.m_rr_graph->get_lookahead_manager();
    references.tree_delay_manager = session.m_tree_delay_manager.get();
    references.reverse_explorer = session.m_reverse_explorer.get();
    references.congestion_manager = &congestion_manager;
    references.delay_budget_manager = batch.m_delay_budget_manager.get();
    references.kelo_manager = batch.m_kelo_manager.get();
    std::unique_ptr<HALO_MANAGER> halo_manager;
    // Built only with the option on and at least one near hold-critical arc; otherwise no halo
    // manager is set in the references. The owner is declared outside the block so that the halo
    // survives the whole run.
    if (options.halo_manager && !params.m_near_hold_critical_arcs.empty()) {
        halo_manager = std::make_unique<HALO_MANAGER>(session.m_rr_graph.get(), &congestion_manager,
                                                      session.m_previous_routing, &mm, options);
        halo_manager->build_halo(params.m_near_hold_critical_arcs);
        references.halo_manager = halo_manager.get();
    }
    references.message_manager = &mm;
    references.options = &options;
    references.portmap = session.m_portmap.get();
    references.router = this;
    references.restricted_source_pairs = &session.m_restricted_source_pairs;
    references.driver_location_util = &session.m_driver_location_util;
    references.strategy_config = session.m_strategy_config.get();
    // The strategy configuration outlives the call, so the preference is written each time;
    // otherwise the value from the previous batch would carry over.
    session.m_strategy_config->m_prefer_routability = params.m_prefer_routability;
    IR_POLICY_STATE policy_state(references, params.m_prefer_routability, params.m_autonomous_ripup,
                                 params.m_ripup_candidates);

    RR_WIRE_MAP& wire_map = *session.m_wire_map;
    // Echo 0 shows the wire map before routing and echo 1, written below, shows it afterwards.
    wire_map.write_echo_file(0, &mm);
    wire_map.collect_wire_runs();
    if (params.m_autonomous_ripup) session.m_rr_node_filter->construct_hard_preserved_oterms();
    // The policy state is moved into the engine and comes back inside the returned state, which is
    // why the ripped-up nets are read from engine_state further down.
    IR_ENGINE_STATE engine_state = route_connection_batch(mm, *session.m_rr_graph, session.m_flat_graph.get(),
                                                          *batch.m_netlist, std::move(policy_state));
    // A reference into engine_state, not a copy. Once the routing forest is moved out below, only
    // the other fields may be read through it.
    const ROUTER_STATE& rs = engine_state.router_state;

    IR_RESULT_CONTENTS::RUN_OUTCOME outcome;
    // The two flags are separate: the first says that the run did not stop early, the second that
    // the routes it ended with are acceptable. The port map difference depends on the second
    // alone.
    outcome.succeeded = !rs.stop_routing;
    outcome.acceptable = rs.all_routes_acceptable;
    wire_map.write_echo_file(1, &mm);
    wire_map.check_acceptable(outcome.acceptable, outcome.succeeded);
    if (outcome.acceptable && session.m_rr_graph->virtual_nodes_enabled()) {
        // Must come before the forest is moved into the routing difference, because it reads that
        // forest. It is needed only with virtual nodes, and then a missing difference is an error.
        outcome.portmap_diff = compute_portmap_diff(rs.routing_forest, *batch.m_netlist, *session.m_rr_graph,
                                                    *session.m_portmap, mm, options.output_rotation);
        if (!outcome.portmap_diff) TARVON_INTERNAL_ERROR("portmap_diff");
    }
    outcome.routing_diff = std::make_unique<ROUTING_DIFF>(std::move(engine_state.router_state.routing_forest), &mm);

    const IR_NETLIST_WRAPPER& netlist = *batch.m_netlist;
    // The callbacks refer to the batch's netlist, so names are resolved now, while the batch still
    // owns it. Nodes have no name here and are shown by their number.
    const MESSAGE_NAME_CALLBACKS names{
        [&netlist](NET_ID net) { return netlist.get_net_name(net); },
        [&netlist](NET_ID net, int sink_index) { return netlist.get_sink_name(net, sink_index); },
        [](NODE_ID node) { return std::to_string(node.value); }};
    mm.stats().resolve_stat_names(&names);

    // Has to happen while the batch holds the manager; a few lines below it is moved into the
    // result.
    batch.m_kelo_manager->update_after_routing();
    if (session.m_enable_autonomous_ripup) session.m_rr_node_filter->clear_autonomous_ripup();

    // A run that used up its iterations reports the nets it ripped up. One that stopped for
    // another reason names the connection it stopped at, which therefore stands first in the list.
    // If that is net 12, sink 0, the call after this block finds the pair already present and does
    // not add it again.
    if (!outcome.succeeded) {
        if (!rs.out_of_iterations)
            outcome.no_routed_conns.emplace_back(rs.net_id, rs.sink_index);
        else
            outcome.ripped_up_nets = engine_state.policy_state.m_ripped_up_nets;
    }
    add_connections_without_route(rs.route_status, outcome.no_routed_conns);

    // These moves leave the batch with null members, so nothing may use it until start_new_batch()
    // has replaced it.
    IR_RESULT result(std::make_unique<IR_RESULT_CONTENTS>(
        std::move(outcome), std::move(batch.m_netlist), std::move(batch.m_tearup_state),
        std::move(batch.m_delay_budget_manager), std::move(batch.m_kelo_manager)));
    // Uses the options read at the start of this call, so the new batch matches the run just
    // finished.
    start_new_batch(options);
    // Restricted source pairs apply to a single batch; kept any longer, they would limit the next
    // one too.
    session.m_restricted_source_pairs.clear();
    // The crosstalk model outlives this call and the congestion manager does not, so the pointer
    // set near the top is taken back before returning.
    if (session.m_xtalk_delay_manager) session.m_xtalk_delay_manager->set_congestion_manager(nullptr);
    wire_map.restore_ripped_preserved();
    return result;
}

// Applies a result to the routing and, through the same call, to the filter, graph and wire map of
// this router. The result is taken by value and used up. Only the routing given to the constructor
// is accepted, because the filter and the wire map describe that one; the return value is whatever
// the result's own commit reports.
bool INCREMENTAL_ROUTER::commit(IR_RESULT result, CDB_RE_ROUTING* routing_to_update)
{
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Commit");
    if (!(routing_to_update == m_session_state->m_previous_routing))
        TARVON_INTERNAL_ERROR("routing_to_update == m_session_state->m_previous_routing");
    ++number_of_commits;
    return result.contents().commit(routing_to_update, m_session_state->m_rr_node_filter.get(),
                                    m_session_state->m_rr_graph.get(), m_session_state->m_wire_map.get());
}

void INCREMENTAL_ROUTER::undo(IR_RESULT /*result*/, CDB_RE_ROUTING* /*routing*/)
{
    TARVON_INTERNAL_ERROR("Direct Tarvon undo no longer supported; use VCM");
}

void INCREMENTAL_ROUTER::mark_routing_gid_free(unsigned gid)
{
    RR_NODE_FILTER& filter = *m_session_state->m_rr_node_filter;
    const NODE_ID node = m_session_state->m_rr_graph->gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(gid)});
    // Demand is taken off only for a node that was in use, and the question must be asked before
    // the erase below, which would change the answer. Freeing the same node twice thus lowers the
    // demand once.
    if (filter.is_used(node)) m_session_state->m_wire_map->update_demand(node, false);
    filter.erase(node);
}

// A node the host marks used outside the router: its demand enters the wire map unless it was used already.
void INCREMENTAL_ROUTER::book_marked_node(NODE_ID node)
{
    // This test makes repeated marking harmless to the demand: a second mark of the same node adds
    // nothing. It also means that callers must book the node before they mark it in the filter.
    if (m_session_state->m_rr_node_filter->is_used(node)) return;
    if (!(node >= NODE_ID{0})) TARVON_INTERNAL_ERROR("node_id >= 0");
    m_session_state->m_wire_map->update_demand(node, true);
}

void INCREMENTAL_ROUTER::mark_routing_gid_used(unsigned gid, int routing_element, const CDB_RE_ROUTING& routing)
{
    const NODE_ID node = m_session_state->m_rr_graph->gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(gid)});
    RR_NODE_FILTER& filter = *m_session_state->m_rr_node_filter;
    // Booking comes first. With the two calls swapped, the node would already look used and its
    // demand would never reach the wire map.
    book_marked_node(node);
    filter.mark_routing_gid_used(node, routing_element, routing);
}

void INCREMENTAL_ROUTER::mark_routing_gid_used_from_oterm_id(unsigned gid, int oterm_id)
{
    const NODE_ID node = m_session_state->m_rr_graph->gid_to_node_id(ROUTING_GID{static_cast<std::int32_t>(gid)});
    RR_NODE_FILTER& filter = *m_session_state->m_rr_node_filter;
    // Same order as in mark_routing_gid_used(); here the owner is given directly as an oterm id,
    // with no routing element to derive it from.
    book_marked_node(node);
    filter.set_used(node, oterm_id);
}

int INCREMENTAL_ROUTER::get_max_x() const { return m_session_state->m_wire_map->get_max_x(); }
int INCREMENTAL_ROUTER::get_max_y() const { return m_session_state->m_wire_map->get_max_y(); }

// Tiles outside the map answer 0; so do the last column and the last row, which callers have always
// seen as outside.
bool INCREMENTAL_ROUTER::is_reported_tile(int x, int y) const
{
    // With a maximum x of 10 and a maximum y of 8, tile (9,7) is reported, while (10,7) and (9,8)
    // are not. Negative coordinates are refused too, which guards the array indexing in the two
    // getters below.
    return x >= 0 && y >= 0 && x < get_max_x() && y < get_max_y();
}

int INCREMENTAL_ROUTER::get_capacity(int x, int y) const
{
    if (!is_reported_tile(x, y)) return 0;
    // Reads the total entry of the tile, not the figure for one kind of wire.
    return m_session_state->m_wire_map->capacity()[x][y][WIRE_TOTAL];
}

int INCREMENTAL_ROUTER::get_occupancy(int x, int y) const
{
    if (!is_reported_tile(x, y)) return 0;
    const RR_WIRE_MAP& wire_map = *m_session_state->m_wire_map;
    // Wires held by preserved routing and wires in current use are kept in separate tables, so the
    // answer is their sum: 12 preserved and 5 occupied give 17.
    return wire_map.preserved()[x][y][WIRE_TOTAL] + wire_map.occupancy()[x][y][WIRE_TOTAL];
}

std::string INCREMENTAL_ROUTER::get_router_client() const
{
    return m_message_manager->config_manager().router_client();
}

}  // namespace TARVON
