#include "host/driver/driver_fit_route.h"

#include <ostream>
#include <string>

#include "fitter/tarvon/h/tarvon_fit_route_failure.h"
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "host/core/h/host_input_error.h"
#include "host/fitcc/h/fitcc_env.h"

namespace
{

void print_run(const FIT_ROUTER::ROUTE_STATISTICS& run, const FIT_ROUTER_SHELL& shell, std::ostream& out)
{
    out << "fit router (" << run.client << "): " << run.connections << " connections, " << run.iterations
        << (run.iterations == 1 ? " iteration, " : " iterations, ")
        << (run.success ? "no overused node" : "overused nodes left") << ", " << run.seconds << " s\n";
    out << "  overused nodes per iteration:";
    for (const std::int32_t overused : run.overused_nodes_per_iteration)
        out << " " << overused;
    out << "\n  wirelength " << run.wirelength << " tiles over " << run.routing_nodes << " routing nodes, "
        << run.heap_operations << " heap operations\n";
    const FITCC_ENV* environment = FITCC_ENV::get_env();
    for (const std::string& line : FIT_ROUTER::route_failure_details(
             run, environment != nullptr ? environment->get_atom_netlist() : nullptr, shell.get_arch()))
        out << "  " << line << "\n";
}

} // namespace

void fit_route_design(std::ostream& out)
{
    FIT_ROUTER_SHELL shell;
    const auto print_runs = [&] {
        for (const FIT_ROUTER::ROUTE_STATISTICS& run : shell.get_run_statistics())
            print_run(run, shell, out);
    };
    try
    {
        shell.run();
    }
    catch (const HOST_INPUT_ERROR&)
    {
        // A design the device cannot route: what each run reached tells the user where.
        print_runs();
        throw;
    }
    print_runs();
}
