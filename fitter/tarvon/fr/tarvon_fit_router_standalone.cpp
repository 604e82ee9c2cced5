#include "fitter/tarvon/h/tarvon_fit_router_standalone.h"

#include <memory>
#include <ostream>

#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_flat_graph_file.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"

namespace FIT_ROUTER {

void run_standalone_fit_router(std::ostream& out)
{
    const std::unique_ptr<TARVON::MESSAGE_MANAGER> messages = make_fit_message_manager("base");
    const std::unique_ptr<TARVON::TARVON_FLAT_GRAPH> graph = TARVON::FLAT_GRAPH_FILE::read(messages.get());
    install_simple_models(*graph, messages.get());
    const FIT_ROUTER_JOB job = read_fit_router_input_files();
    check_fit_router_job(job, *graph);
    const FIT_ROUTER_INPUTS& inputs = job.inputs;
    ROUTE_STATISTICS statistics;
    const RESULT result = route_all(inputs.connections, inputs.portmap, inputs.constant_signal_iterms, inputs.alm_masks,
                                    inputs.netlist, inputs.routing, job.arch, graph.get(), messages.get(), &statistics);
    write_fit_router_result_file(result);
    out << "stand-alone fit router: " << inputs.connections.size() << " connections, " << statistics.iterations
        << (statistics.iterations == 1 ? " iteration, " : " iterations, ")
        << (result.success ? "routed" : "overused nodes left") << "; wrote " << RESULT_FILE << "\n";
}

}  // namespace FIT_ROUTER
