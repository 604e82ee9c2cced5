#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/fr/tarvon_fit_router_shell_error.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"
#include "fitter/tarvon/fr/tarvon_udm_graph.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_fit_route_failure.h"
#include "fitter/tarvon/h/tarvon_fit_router_merge.h"
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_lookahead.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"
#include "host/core/h/cfg.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host/core/h/gen_profile.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/udm_db.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/timing/h/pti_dem.h"

namespace FIT_ROUTER {

const FIT_OPTION_OVERRIDES& fit_option_overrides()
{
    static const FIT_OPTION_OVERRIDES overrides = {
        {"tarvon_redtax_mode", "5"},
        {"tarvon_enable_virtual_nodes", "on"},
        {"tarvon_alm_virtual_graph_use_arch", "on"},
        {"tarvon_alm_virtual_graph_use_mask_db", "on"},
        {"tarvon_alm_virtual_graph_check_tdb", "off"},
        {"tarvon_alm_virtual_graph_check_a2c_constraints", "off"},
        {"tarvon_output_rotation", "on"},
        {"tarvon_output_rotation_for_ff", "off"},
    };
    return overrides;
}

}  // namespace FIT_ROUTER

namespace FIT_ROUTER {

std::unique_ptr<TARVON::ROUTER_SERVICES> make_fit_message_manager(const std::string& client)
{
    auto message_manager = std::make_unique<TARVON::ROUTER_SERVICES>();
    message_manager->config_manager().set_router_type("fit");
    message_manager->configure(client, fit_option_overrides());
    return message_manager;
}

void install_simple_models(TARVON::TARVON_FLAT_GRAPH& graph, TARVON::ROUTER_SERVICES* message_manager)
{
    auto delay = std::make_shared<TARVON::SIMPLE_DELAY_MANAGER>();
    auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), &graph, message_manager);
    auto lookahead = std::make_shared<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(&graph, message_manager, explorer.get());
    graph.set_managers(std::move(delay), std::move(lookahead), std::move(explorer));
}

}  // namespace FIT_ROUTER

namespace {

using FIT_ROUTER::fit_option_overrides;
using FIT_ROUTER::make_fit_message_manager;

// None outside a fitter run: the stand-alone router builds its delay models from the device alone.
const CMP_FACADE* current_cmp()
{
    const FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
    return env != nullptr ? env->get_cmp() : nullptr;
}

// A host setting as errors about it name it: key, value and where it was set.
std::string described_host_setting(const char* key)
{
    return TARVON::CONFIG_MANAGER::describe({cfg_get_value(key), TARVON::INI, key});
}

// The internal delay model prices the device's wires only: with an ALM's virtual nodes in the graph a search
// reaches nodes it has no delay for. Refused before anything is built, naming both settings.
void refuse_internal_dem_with_virtual_nodes(TARVON::ROUTER_SERVICES& message_manager)
{
    if (!TARVON::read_enable_virtual_nodes(message_manager.config_manager())) return;
    message_manager.config_manager().refuse(
        "tarvon_enable_virtual_nodes",
        " cannot be used with " + described_host_setting("tarvon_fit_router_use_internal_dem_lookahead") +
            ": the internal delay model has no delays for the ALMs' virtual nodes; switch one of them off");
}

// The host-graph wrapper with the delay and lookahead models its switches choose: the fixed-step models, the
// internal delay-model file's, or (by default) the host's delay estimates with a crosstalk manager that starts
// switched off.
std::unique_ptr<TARVON::DEVICE_GRAPH> make_host_graph(TARVON::ROUTER_SERVICES* message_manager,
                                                      const FIT_ROUTER::FIT_ROUTER_SETUP_OPTIONS& setup)
{
    auto graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(message_manager);
    TARVON::DYGR_GRAPH_WRAPPER* wrapper = graph.get();
    if (setup.simple_delay_models) {
        auto delay = std::make_shared<TARVON::SIMPLE_DELAY_MANAGER>();
        auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), wrapper, message_manager);
        auto lookahead = std::make_shared<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(wrapper, message_manager, explorer.get());
        wrapper->set_managers(std::move(delay), std::move(lookahead), std::move(explorer));
    } else if (setup.internal_dem_lookahead.value_or(false)) {
        refuse_internal_dem_with_virtual_nodes(*message_manager);
        PTI_DEM::get_instance(current_cmp(), 0);
        auto delay = std::make_shared<TARVON::INTERNAL_DEM_AVERAGE_DELAY_MANAGER>(wrapper);
        auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), wrapper, message_manager);
        auto lookahead =
            std::make_shared<TARVON::INTERNAL_DEM_LOOKAHEAD_MANAGER>(wrapper, message_manager, explorer.get());
        wrapper->set_managers(std::move(delay), std::move(lookahead), std::move(explorer));
    } else {
        auto xtalk = std::make_shared<TARVON::XTALK_DELAY_MANAGER>(message_manager, wrapper, nullptr);
        xtalk->set_enabled(false);
        auto delay = std::make_shared<TARVON::PTI_DELAY_MANAGER>(wrapper, message_manager, xtalk.get(), true);
        auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), wrapper, message_manager);
        auto lookahead = std::make_shared<TARVON::PTI_LOOKAHEAD>(wrapper, nullptr, nullptr, message_manager,
                                                                 explorer.get(), delay.get());
        wrapper->set_managers(std::move(delay), std::move(lookahead), std::move(explorer), std::move(xtalk));
    }
    return graph;
}

}  // namespace

namespace FIT_ROUTER {

std::unique_ptr<TARVON::DEVICE_GRAPH> make_fit_graph(TARVON::ROUTER_SERVICES* message_manager,
                                                     const FIT_ROUTER::FIT_ROUTER_SETUP_OPTIONS& setup)
{
    if (setup.uses_flat_graph) {
        auto graph = std::make_unique<TARVON::TARVON_FLAT_GRAPH>(message_manager);
        FIT_ROUTER::install_simple_models(*graph, message_manager);
        return graph;
    }
    if (setup.udm_graph) {
        std::shared_ptr<UDM_DB> database = UDM_DB::open_by_name("jw9ax");
        if (!database)
            throw HOST_INPUT_ERROR(described_host_setting("fit_router_udm_graph") +
                                   ": the device has no unified device model to build the routing graph from; "
                                   "switch it off");
        const bool internal_dem_lookahead = setup.internal_dem_lookahead.value_or(true);
        if (internal_dem_lookahead) PTI_DEM::get_instance(current_cmp(), 0);
        return std::make_unique<TARVON::TARVON_UDM_GRAPH>(message_manager, std::move(database), internal_dem_lookahead);
    }
    return make_host_graph(message_manager, setup);
}

}  // namespace FIT_ROUTER

namespace {

using FIT_ROUTER::make_fit_graph;

// A previous routing whose routing element names no node of the graph cannot be routed from: the run stops before
// anything is routed or committed, naming the element.
void check_previous_routing(const FIT::ROUTING& routing)
{
    routing.for_each_preorder([](std::int32_t element, const FIT::ROUTING_NODE& payload) {
        if (!FIT::is<FIT::RE>(payload) || std::get<FIT::RE>(payload).is_valid()) return;
        const std::string text =
            "element " + std::to_string(element) + " of the previous routing names no node of the routing graph";
        FIT_SHELL_INTERNAL_ERROR(text.c_str());
    });
}

// Sum of the maximum delays over the arcs of a routed connection.
std::int64_t summed_max_delay(const TARVON::CONNECTION_RESULT& result)
{
    std::int64_t sum = 0;
    for (const TARVON::CONNECTION_RESULT::DELAY_PAIR& arc : result.arc_delays) sum += arc.second;
    return sum;
}

// Frees a six-input-LUT sink's route below the LAB line it enters its LAB through, keeping the routing above it;
// a route without a LAB line below its first non-routing ancestor stays whole.
void rip_up_below_lab_line(FIT::ROUTING& routing, const FIT::ITERM& sink, const TARVON::DEVICE_GRAPH& graph)
{
    std::int32_t element = routing.find_iterm(sink);
    if (element < 0 || !routing.is_live(element)) return;
    for (;;) {
        const std::int32_t parent = routing.forest()[element].parent;
        if (parent < 0 || !routing.is_live(parent)) return;
        const FIT::ROUTING_NODE& payload = routing.forest()[parent].payload;
        if (!FIT::is<FIT::RE>(payload)) return;
        if (graph.is_lab_line(static_cast<TARVON::NODE_ID>(std::get<FIT::RE>(payload).value))) {
            routing.erase(parent);
            return;
        }
        element = parent;
    }
}

// After the crosstalk-aware timing run: rips up, in `routing`, each connection whose summed maximum delay now
// exceeds its budget (a six-input-LUT sink only below its LAB line, any other sink whole).
void rip_up_late_connections(const FIT_ROUTER_SHELL& shell, const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs,
                             const FIT_ROUTER::RESULT& timing, FIT::ROUTING& routing,
                             const CDB_ATOM_NETLIST* atom_netlist, const U2B2_TIMING_UTIL* timing_util,
                             const TARVON::DEVICE_GRAPH& graph)
{
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections) {
        const auto found = timing.connection_results.find(connection.sink);
        if (found == timing.connection_results.end()) continue;
        // 64-bit: maximum delays of undefined arcs are INT_MAX and would wrap a 32-bit sum.
        if (summed_max_delay(found->second) <= connection.max_delay_budget) continue;
        if (shell.is_sixlut(connection.sink, atom_netlist, timing_util)) {
            rip_up_below_lab_line(routing, connection.sink, graph);
        } else {
            routing.erase_routing_for(connection.sink);
            routing.iterm_cache().erase(connection.sink);
        }
    }
}

}  // namespace

FIT_ROUTER::RESULT FIT_ROUTER_SHELL::run_in_ostrel_with_dygr(const CDB_RE_ROUTING* previous_routing,
                                                             const CDB_ATOM_NETLIST* atom_netlist,
                                                             const U2B2_TIMING_UTIL* timing_util,
                                                             DEV_FAMILY_ENUM family)
{
    TARVON::tarvon_debug_print("running FIT router inside ostrel");
    const std::unique_ptr<TARVON::ROUTER_SERVICES> base_messages = make_fit_message_manager("base");
    const std::unique_ptr<TARVON::DEVICE_GRAPH> graph = make_fit_graph(base_messages.get(), m_setup);
    if (!graph) FIT_SHELL_INTERNAL_ERROR("rr_graph");

    const FIT_ROUTER::FIT_ROUTER_INPUTS inputs =
        prepare_input_to_fit_router(previous_routing, atom_netlist, timing_util, family, graph.get());
    check_previous_routing(inputs.routing);
    GEN::COOKIE_BUSTER::log("tarvon", "FR input", "FR input cookie",
                            FIT_ROUTER::compute_fr_input_cookie(inputs.alm_masks));

    const auto route = [&](TARVON::ROUTER_SERVICES* message_manager, const FIT::ROUTING& start) {
        FIT_ROUTER::ROUTE_STATISTICS& statistics = m_run_statistics.emplace_back();
        return FIT_ROUTER::route_all(inputs.connections, inputs.portmap, inputs.constant_signal_iterms,
                                     inputs.alm_masks, inputs.netlist, start, m_arch, graph.get(), message_manager,
                                     &statistics);
    };
    FIT_ROUTER::RESULT result = route(base_messages.get(), inputs.routing);

    if (result.success && m_setup.xtalk_re_enter) {
        TARVON::XTALK_DELAY_MANAGER* xtalk = graph->get_xtalk_delay_manager();
        if (xtalk == nullptr) FIT_SHELL_INTERNAL_ERROR("xtalk_delay_manager != nullptr");
        xtalk->set_enabled(true);
        const std::unique_ptr<TARVON::ROUTER_SERVICES> timing_messages =
            make_fit_message_manager("timing_after_convergence");
        const FIT_ROUTER::RESULT timing = route(timing_messages.get(), result.routing);
        // The rip-ups work on a copy: when the reroute fails, the main run's complete routing is the one merged
        // and committed, not the routing with connections missing.
        FIT::ROUTING ripped_up = result.routing;
        rip_up_late_connections(*this, inputs, timing, ripped_up, atom_netlist, timing_util, *graph);
        const std::unique_ptr<TARVON::ROUTER_SERVICES> reroute_messages =
            make_fit_message_manager("reroute_after_ripping_up");
        FIT_ROUTER::RESULT reroute = route(reroute_messages.get(), ripped_up);
        if (reroute.success) result = std::move(reroute);
    }
    // Only a design the device cannot hold makes the router fail: bad input, named in the run's statistics.
    if (!result.success) {
        throw HOST_INPUT_ERROR(FIT_ROUTER::route_failure_summary(m_run_statistics.front(), atom_netlist, m_arch));
    }

    result.routing = merge_with_previous(result.routing, previous_routing, atom_netlist, *graph);
    return result;
}

FIT::ROUTING FIT_ROUTER_SHELL::merge_with_previous(const FIT::ROUTING& routing, const CDB_RE_ROUTING* previous_routing,
                                                   const CDB_ATOM_NETLIST* atom_netlist,
                                                   const TARVON::DEVICE_GRAPH& graph) const
{
    FIT::ROUTING previous = FIT::KI::gather_routing(previous_routing, atom_netlist, m_arch);
    FIT::ROUTING converted = FIT_ROUTER::routing_convert_tarvon_to_gids(routing, graph);
    GEN::COOKIE_BUSTER::log("tarvon", "FR result", "final routing cookie before merge",
                            FIT_ROUTER::compute_routing_cookie(converted));
    FIT::ROUTING merged = FIT_ROUTER::merge_fit_routing(converted, std::move(previous), is_debug_commit_on());
    GEN::COOKIE_BUSTER::log("tarvon", "FR result", "final routing cookie after merge",
                            FIT_ROUTER::compute_routing_cookie(merged));
    return merged;
}

FIT_ROUTER::RESULT FIT_ROUTER_SHELL::run_outside_ostrel(const CDB_RE_ROUTING* previous_routing,
                                                        const CDB_ATOM_NETLIST* atom_netlist,
                                                        const U2B2_TIMING_UTIL* timing_util, DEV_FAMILY_ENUM family)
{
    TARVON::tarvon_debug_print("running FIT router outside ostrel");
    const std::unique_ptr<TARVON::ROUTER_SERVICES> base_messages = make_fit_message_manager("base");
    // The stand-alone run routes on the flat graph it reads from its file, unless the device-model graph is asked
    // for (the stand-alone run then builds that graph itself).
    FIT_ROUTER::FIT_ROUTER_SETUP_OPTIONS outside_setup = m_setup;
    outside_setup.uses_flat_graph = !m_setup.udm_graph;
    const std::unique_ptr<TARVON::DEVICE_GRAPH> graph = make_fit_graph(base_messages.get(), outside_setup);
    if (!graph) FIT_SHELL_INTERNAL_ERROR("rr_graph");

    // Both passes prepare the job the same way: the second checks the result against it, and on the flat graph
    // preparing adds the ALM virtual nodes, so that node ids are those of the first pass.
    const FIT_ROUTER::FIT_ROUTER_INPUTS inputs =
        prepare_input_to_fit_router(previous_routing, atom_netlist, timing_util, family, graph.get());
    std::optional<FIT_ROUTER::RESULT> read_back = FIT_ROUTER::read_fit_router_result_file(inputs, *graph);
    if (!read_back) {
        const auto* flat = dynamic_cast<const TARVON::TARVON_FLAT_GRAPH*>(graph.get());
        if (flat != nullptr) TARVON::FLAT_GRAPH_FILE::write(*flat);
        FIT_ROUTER::write_fit_router_input_files(inputs, m_arch);
        GEN_PROFILE_BINS::close("fit2_fit_route_auto");
        std::fflush(nullptr);
        std::exit(0);
    }
    FIT_ROUTER::RESULT result = std::move(*read_back);
    result.routing = merge_with_previous(result.routing, previous_routing, atom_netlist, *graph);
    return result;
}
