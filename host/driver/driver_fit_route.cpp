#include "host/driver/driver_fit_route.h"

#include <ostream>

#include "fitter/tarvon/h/tarvon_fit_router_shell.h"

namespace {

void print_run(const FIT_ROUTER::ROUTE_STATISTICS& run, std::ostream& out)
{
    out << "fit router (" << run.client << "): " << run.connections << " connections, " << run.iterations
        << (run.iterations == 1 ? " iteration, " : " iterations, ")
        << (run.success ? "no overused node" : "overused nodes left") << ", " << run.seconds << " s\n";
    out << "  overused nodes per iteration:";
    for (const std::int32_t overused : run.overused_nodes_per_iteration) out << " " << overused;
    out << "\n  wirelength " << run.wirelength << " tiles over " << run.routing_nodes << " routing nodes, "
        << run.heap_operations << " heap operations\n";
}

}  // namespace

void fit_route_design(std::ostream& out)
{
    FIT_ROUTER_SHELL shell;
    shell.run();
    for (const FIT_ROUTER::ROUTE_STATISTICS& run : shell.get_run_statistics()) print_run(run, out);
}
