#include "host/driver/driver_reroute.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <ostream>
#include <vector>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/driver/driver_portmap_changes.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_generator.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"

namespace {

constexpr std::size_t CONNECTIONS_TO_REROUTE = 8;
constexpr int HOLD_BUDGET_PS = 50;
constexpr float CRITICALITY = 0.6f;

struct RIPPED_CONNECTION {
    const CDB_ATOM_OTERM* oterm;
    const CDB_ATOM_ITERM* iterm;
};

// The first connections, at most one per net, whose own routing can be ripped up; ripped up.
std::vector<RIPPED_CONNECTION> rip_up_connections(const CDB_ATOM_NETLIST& netlist, CDB_RE_ROUTING& routing)
{
    std::vector<RIPPED_CONNECTION> ripped;
    for (const CDB_ATOM_OTERM* oterm : netlist.driving_oterms())
    {
        if (ripped.size() == CONNECTIONS_TO_REROUTE)
            break;
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        {
            if (!rip_up_connection_routing(routing, iterm).empty())
            {
                ripped.push_back({oterm, iterm});
                break;
            }
        }
    }
    return ripped;
}

using ROUTER_OPTIONS = std::vector<std::pair<std::string, std::string>>;

// The name the trace recorder gives the driver's incremental router's database.
constexpr const char* TRACE_DATABASE = "tarvon_driver_ir_attempt_db.sqlite";

ROUTER_OPTIONS router_options(const REROUTE_OUTPUTS& outputs)
{
    ROUTER_OPTIONS options;
    if (outputs.trace)
        options.push_back({"tarvon_enable_sql_recorder", "on"});
    if (outputs.congestion_drawings)
        options.insert(options.end(), {{"tarvon_log_congestion_after_iter", "0"},
                                       {"tarvon_congestion_details", "on"},
                                       {"tarvon_congestion_analyser_dot", "on"}});
    return options;
}

// The router writes its files into the current directory: the output directory while the object lives.
class OUTPUT_DIRECTORY {
public:
    explicit OUTPUT_DIRECTORY(const std::string& directory) : m_previous(std::filesystem::current_path())
    {
        if (!directory.empty())
            std::filesystem::current_path(directory);
    }
    ~OUTPUT_DIRECTORY()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    OUTPUT_DIRECTORY(const OUTPUT_DIRECTORY&) = delete;
    OUTPUT_DIRECTORY& operator=(const OUTPUT_DIRECTORY&) = delete;

private:
    std::filesystem::path m_previous;
};

// Empty when the directory can take the router's files, else what is wrong with it.
std::string output_directory_problem(const std::string& directory)
{
    if (directory.empty())
        return "";
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        return "output directory \"" + directory + "\" does not exist or is not a directory";
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return "output directory \"" + directory + "\" is not writable";
    return "";
}

std::string connection_name(const RIPPED_CONNECTION& c)
{
    return c.oterm->get_my_node()->get_string_hpath() + " -> " + c.iterm->get_my_node()->get_string_hpath() + ":" +
           c.iterm->get_wysiwyg_port_name();
}


} // namespace

bool reroute_example_connections(HOST_SESSION& session, const REROUTE_OUTPUTS& outputs, std::ostream& out,
                                 std::ostream& errors)
{
    const std::string problem = output_directory_problem(outputs.directory);
    if (!problem.empty())
    {
        errors << "ostrel_host_driver: " << problem << '\n';
        return false;
    }
    CDB_RE_ROUTING& routing = *session.get_routing();
    TDB_NETLIST* timing = nullptr;
    try
    {
        timing = create_session_timing_netlist(session);
        out << "Timing before reroute:\n" << sta_timing_summary(*timing);
    }
    catch (const TDB_ERROR& error)
    {
        errors << "design " << session.get_design()->m_name << ": timing: " << error.what() << '\n';
    }
    const std::vector<HOST_CLOCK>& clocks = session.get_design()->m_clocks;
    const int setup_budget = clocks.empty() ? 1000 : clocks.front().m_period_ps / 2;
    const std::vector<RIPPED_CONNECTION> ripped = rip_up_connections(*session.get_atom_netlist(), routing);
    out << "Reroute: ripped up " << ripped.size() << " connections; budgets [" << HOLD_BUDGET_PS << ", "
        << setup_budget << "] ps\n";

    bool committed = false;
    bool all_routed = true;
    {
        const OUTPUT_DIRECTORY in_output_directory(outputs.directory);
        const DYGR_ROUTE_GRAPH* graph =
            session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
        TARVON::INCREMENTAL_ROUTER router(&routing, graph, "driver", router_options(outputs), nullptr);
        for (const RIPPED_CONNECTION& c : ripped)
        {
            if (!router.add_connection(c.oterm, {{c.iterm, -1}}, {{HOLD_BUDGET_PS, setup_budget}}, CRITICALITY))
                out << "  not accepted: " << connection_name(c) << '\n';
        }
        const TARVON::IR_RESULT result = router.route_all_new_connections(TARVON::IR_PARAMS());
        committed = result.routing_succeeded() && router.commit(result, &routing);
        out << "Reroute: routing " << (result.routing_succeeded() ? "succeeded" : "failed") << ", "
            << (result.routing_acceptable() ? "acceptable" : "not acceptable") << ", "
            << (committed ? "committed" : "not committed") << '\n';
        if (committed && result.get_portmap_diff() != nullptr)
            out << "Reroute: " << apply_sink_portmap_changes(*result.get_portmap_diff(), *session.get_a2c())
                << " input pin changes\n";
        for (const RIPPED_CONNECTION& c : ripped)
        {
            const TARVON::CONNECTION_RESULT delays = result.get_delay_estimate(c.oterm, c.iterm);
            out << "  " << connection_name(c) << ": ";
            if (delays.arc_delays.empty())
            {
                out << "no route\n";
                all_routed = false;
                continue;
            }
            const auto [min_delay, max_delay] = delays.arc_delays.front();
            const bool met = min_delay >= HOLD_BUDGET_PS && max_delay <= setup_budget;
            const bool routed = routing.get_valid_sink_re(c.iterm) != -1;
            all_routed = all_routed && routed;
            out << "delay [" << min_delay << ", " << max_delay << "] ps, budget [" << HOLD_BUDGET_PS << ", "
                << setup_budget << "] ps, " << (met ? "met" : "violated") << ", " << (routed ? "routed" : "unrouted")
                << '\n';
        }
        for (const CDB_ATOM_ITERM* iterm : result.get_tarvon_no_routed_iterms())
            out << "  not routed: " << iterm->get_my_node()->get_string_hpath() << ":" << iterm->get_wysiwyg_port_name()
                << '\n';
        if (outputs.trace)
            out << "Reroute: attempt trace in " << std::filesystem::absolute(TRACE_DATABASE).string() << '\n';
        out.flush();
    }
    if (timing != nullptr)
    {
        tdc_delay_module_annotate_delays_on_tdb_netlist(timing);
        timing->get_sta().incremental_update();
        out << "Timing after reroute:\n" << sta_timing_summary(*timing);
        TDB_MANAGER::get()->delete_tdb_netlist();
    }
    return committed && all_routed && timing != nullptr;
}
