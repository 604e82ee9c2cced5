/*
 * Runs the fit router outside the host flow, with files as its input and output. It obtains a
 * graph, reads the job, checks one against the other, routes all connections, writes the result
 * file and prints a one-line summary. The graph comes from a file or, for the device-model graph,
 * from the loaded device.
 */
#include "fitter/tarvon/h/tarvon_fit_router_standalone.h"

#include <memory>
#include <ostream>

#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"
#include "fitter/tarvon/h/tarvon_fit_router_setup_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"

namespace FIT_ROUTER {

namespace {

// The graph the job was prepared on. The host writes no graph file for the device-model graph: that graph comes
// from the device itself, as in the host.
std::unique_ptr<TARVON::DEVICE_GRAPH> standalone_graph(TARVON::ROUTER_SERVICES* messages)
{
    FIT_ROUTER_SETUP_OPTIONS setup = FIT_ROUTER_SETUP_OPTIONS::read();
    if (setup.udm_graph) {
        if (DMGR_UTILITY::get_current_device() == nullptr)
            throw HOST_INPUT_ERROR("fit_router_udm_graph is on: the stand-alone fit router builds the device-model "
                                   "graph from the device, and no device is loaded (give it with --device)");
        // The setup is a local copy, so clearing the flag steers only the graph built on the next
        // line.
        setup.uses_flat_graph = false;
        return make_fit_graph(messages, setup);
    }
    std::unique_ptr<TARVON::TARVON_FLAT_GRAPH> graph = TARVON::FLAT_GRAPH_FILE::read(messages);
    install_simple_models(*graph, messages);
    return graph;
}

}  // namespace

void run_standalone_fit_router(std::ostream& out)
{
    const std::unique_ptr<TARVON::ROUTER_SERVICES> messages = make_fit_message_manager("base");
    const std::unique_ptr<TARVON::DEVICE_GRAPH> graph = standalone_graph(messages.get());
    const FIT_ROUTER_JOB job = read_fit_router_input_files();
    // Job and graph are obtained separately and may not belong together, so they are compared
    // before routing starts.
    check_fit_router_job(job, *graph);
    const FIT_ROUTER_INPUTS& inputs = job.inputs;
    ROUTE_STATISTICS statistics;
    const RESULT result = route_all(inputs.connections, inputs.portmap, inputs.constant_signal_iterms, inputs.alm_masks,
                                    inputs.netlist, inputs.routing, job.arch, graph.get(), messages.get(), &statistics);
    // The result is written even when overused nodes are left: its success flag is what tells the
    // reader of the file that the routing failed.
    write_fit_router_result_file(result);
    out << "stand-alone fit router: " << inputs.connections.size() << " connections, " << statistics.iterations
        << (statistics.iterations == 1 ? " iteration, " : " iterations, ")
        << (result.success ? "routed" : "overused nodes left") << "; wrote " << RESULT_FILE << "\n";
}

}  // namespace FIT_ROUTER
