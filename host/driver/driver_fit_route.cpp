/*
 * Routes a placed design with one run of the router shell and prints what came of it. A guard
 * object first tries to build the session's timing netlist and holds it until the step ends, so it
 * is there while the router works. The statistics kept by the shell are printed after a normal end
 * and also after an input error, whereas the timing report follows only a normal end.
 */
#include "host/driver/driver_fit_route.h"

#include <ostream>
#include <string>

#include "fitter/tarvon/h/tarvon_fit_route_failure.h"
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "host/core/h/host_input_error.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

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
    // Without an environment the failure details are still asked for, with a null netlist.
    const FITCC_ENV* environment = FITCC_ENV::get_env();
    for (const std::string& line : FIT_ROUTER::route_failure_details(
             run, environment != nullptr ? environment->get_atom_netlist() : nullptr, shell.get_arch()))
        out << "  " << line << "\n";
}

} // namespace

// The design's timing netlist for the length of the fit route: the slack allocator times the design on it, and
// the timing of the committed routing is reported from it. Deleted on every way out.
class FIT_ROUTE_TIMING
{
public:
    // A TDB_ERROR costs only the timing: it is printed, the route goes on, and m_netlist stays
    // null, which report() and the destructor both test.
    explicit FIT_ROUTE_TIMING(const HOST_SESSION& session, std::ostream& out)
    {
        try
        {
            m_netlist = create_session_timing_netlist(session);
        }
        catch (const TDB_ERROR& error)
        {
            out << "fit route without timing: " << error.what() << "\n";
        }
    }
    ~FIT_ROUTE_TIMING()
    {
        // The deletion names no netlist, so this test limits it to the case where this object
        // created one.
        if (m_netlist != nullptr)
            TDB_MANAGER::get()->delete_tdb_netlist();
    }
    // A copy would delete the same netlist a second time.
    FIT_ROUTE_TIMING(const FIT_ROUTE_TIMING&) = delete;
    FIT_ROUTE_TIMING& operator=(const FIT_ROUTE_TIMING&) = delete;

    void report(std::ostream& out) const
    {
        if (m_netlist == nullptr)
            return;
        // The order matters: the delays of the new routing go onto the netlist, the full update
        // computes from them, and the summary reads the result.
        tdc_delay_module_annotate_delays_on_tdb_netlist(m_netlist);
        sta_full_update_timing(true);
        out << "timing after the fit route:\n" << sta_timing_summary(*m_netlist);
    }

private:
    TDB_NETLIST* m_netlist = nullptr;
};

void fit_route_design(const HOST_SESSION& session, std::ostream& out)
{
    // Declared before the shell and therefore destroyed after it, so the netlist outlives the
    // router.
    const FIT_ROUTE_TIMING timing(session, out);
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
        // The caller still gets the error; unwinding skips the timing report but deletes the
        // netlist.
        throw;
    }
    print_runs();
    timing.report(out);
}
