/*
 * Takes a few connections out of a design's routing, has the incremental router route them again
 * and prints delays and timing before and after. The first timing summary comes before the rip-up,
 * so it shows the design as it was handed in. The ripped connections are then offered to the
 * router with delay budgets, and only if it accepts all of them are they routed, committed and
 * their kelo registers moved to the chosen sites. The session's routing is changed in place
 * throughout, and the second timing summary is made from what it then holds.
 */
#include "host/driver/driver_reroute.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/device_generator.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"
#include "host/vcm/h/vcm_kelo_connections.h"
#include "host/vcm/h/vcm_portmap_changes.h"

namespace
{

// An upper limit: the rip-up ends with fewer when the netlist offers fewer.
constexpr std::size_t CONNECTIONS_TO_REROUTE = 8;
// The least delay allowed for each stage; the greatest is worked out from the design's clock.
constexpr int HOLD_BUDGET_PS = 50;
constexpr float CRITICALITY = 0.6f;

// The first connections, at most one per net, whose own routing can be ripped up; ripped up. A connection
// behind kelo registers in the routing runs from the output in front of them.
std::vector<REROUTE_CONNECTION> rip_up_connections(const CDB_ATOM_NETLIST& netlist, CDB_RE_ROUTING& routing)
{
    std::vector<REROUTE_CONNECTION> ripped;
    for (const CDB_ATOM_OTERM* oterm : netlist.driving_oterms())
    {
        // Tested before each net, and a net adds at most one entry, so the list cannot grow past
        // the limit.
        if (ripped.size() == CONNECTIONS_TO_REROUTE)
            break;
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        {
            REROUTE_CONNECTION connection = connection_through_routing_kelos(iterm);
            // The source is tested first, so nothing is ripped up for a connection that has none.
            // An empty answer from the rip-up means this input gave nothing to route again, and
            // the next input of the net is tried.
            if (connection.source != nullptr && !rip_up_connection_routing(routing, iterm).empty())
            {
                ripped.push_back(std::move(connection));
                // Leaves only the fanout loop: one connection of this net is enough, and the
                // search goes on with the next net.
                break;
            }
        }
    }
    return ripped;
}

using ROUTER_OPTIONS = std::vector<std::pair<std::string, std::string>>;

// The name the trace recorder gives the driver's incremental router's database.
constexpr const char* TRACE_DATABASE = "tarvon_driver_ir_attempt_db.sqlite";

// Gives the router's settings as pairs of key and value; with neither output wanted the list is
// empty.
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
class OUTPUT_DIRECTORY
{
public:
    // The old directory is stored before the change. If the change throws, no object exists and no
    // destructor runs, but the directory has not moved either.
    explicit OUTPUT_DIRECTORY(const std::string& directory) : m_previous(std::filesystem::current_path())
    {
        if (!directory.empty())
            std::filesystem::current_path(directory);
    }
    ~OUTPUT_DIRECTORY()
    {
        // The overload with an error code is used because a destructor must not throw; a failed
        // return to the old directory is passed over.
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    // A copy would set the directory back a second time, at some later moment.
    OUTPUT_DIRECTORY(const OUTPUT_DIRECTORY&) = delete;
    OUTPUT_DIRECTORY& operator=(const OUTPUT_DIRECTORY&) = delete;

private:
    std::filesystem::path m_previous;
};

// Empty when the directory can take the router's files, else what is wrong with it.
std::string output_directory_problem(const std::string& directory)
{
    // No name means that the router writes where the process already is, so there is nothing to
    // test.
    if (directory.empty())
        return "";
    // With the error code a failed lookup answers false instead of throwing, and gets the same
    // message as a missing directory.
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        return "output directory \"" + directory + "\" does not exist or is not a directory";
    // Write permission is needed to create files in the directory, and search permission to make
    // it the current one.
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return "output directory \"" + directory + "\" is not writable";
    return "";
}

// Writes a routing gid as the design files do.
std::string hex_gid(std::uint32_t gid)
{
    // Pads to eight capital digits: 0x1a2b becomes "0x00001A2B".
    return fmt::format("0x{:08X}", gid);
}

// One line for a routed connection: each stage's delay against the budget, and the site of each kelo register.
void print_routed_connection(const REROUTE_CONNECTION& c, const TARVON::CONNECTION_RESULT& delays,
                             const std::vector<std::uint32_t>& kelo_sites, int setup_budget, bool routed,
                             std::ostream& out)
{
    bool met = true;
    out << "  " << c.name() << ": delay ";
    for (std::size_t arc = 0; arc < delays.arc_delays.size(); ++arc)
    {
        const auto [min_delay, max_delay] = delays.arc_delays[arc];
        // One stage outside the budget marks the whole connection as violated. With a budget of
        // [50, 500], the stages [60, 480] and [40, 300] fail because 40 is below 50. Both limits
        // themselves are allowed.
        met = met && min_delay >= HOLD_BUDGET_PS && max_delay <= setup_budget;
        out << (arc == 0 ? "[" : " + [") << min_delay << ", " << max_delay << "]";
    }
    out << " ps, budget [" << HOLD_BUDGET_PS << ", " << setup_budget << "] ps"
        << (c.arcs.size() > 1 ? " per stage" : "") << ", " << (met ? "met" : "violated") << ", "
        << (routed ? "routed" : "unrouted");
    // Site k belongs to the register at which arc k ends, so there must not be more sites than
    // arcs. The last arc ends at the connection's sink and has no register to name.
    for (std::size_t k = 0; k < kelo_sites.size(); ++k)
        out << ", " << c.arcs[k].dest_iterm->get_my_node()->get_string_hpath()
            << (kelo_sites[k] == NO_KELO_SITE ? " without a site" : " at " + hex_gid(kelo_sites[k]));
    out << '\n';
}

} // namespace

bool reroute_example_connections(HOST_SESSION& session, const REROUTE_OUTPUTS& outputs, std::ostream& out,
                                 std::ostream& errors)
{
    // Tested before anything is ripped up, so a bad directory leaves the design's routing as it
    // was.
    const std::string problem = output_directory_problem(outputs.directory);
    if (!problem.empty())
    {
        errors << "ostrel_host_driver: " << problem << '\n';
        return false;
    }
    CDB_RE_ROUTING& routing = *session.get_routing();
    // Stays null when the timing netlist cannot be built. The reroute still runs then, but the
    // answer is false.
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
    // Half the period of the first clock, in whole picoseconds: a period of 3000 gives 1500. A
    // design without clocks gets 1000.
    const int setup_budget = clocks.empty() ? 1000 : clocks.front().m_period_ps / 2;
    const std::vector<REROUTE_CONNECTION> ripped = rip_up_connections(*session.get_atom_netlist(), routing);
    out << "Reroute: ripped up " << ripped.size() << " connections; budgets [" << HOLD_BUDGET_PS << ", " << setup_budget
        << "] ps\n";

    bool committed = false;
    bool all_routed = true;
    {
        // Declared before the router, so the router is destroyed while the output directory is
        // still the current one. The block ends ahead of the final timing, which runs in the old
        // directory again.
        const OUTPUT_DIRECTORY in_output_directory(outputs.directory);
        const DYGR_ROUTE_GRAPH* graph =
            session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
        TARVON::INCREMENTAL_ROUTER router(&routing, graph, "driver", router_options(outputs), nullptr);
        std::size_t refused = 0;
        // A refusal does not end the loop, so that the output names every connection that was not
        // accepted.
        for (const REROUTE_CONNECTION& c : ripped)
        {
            if (const CDB_ATOM_NODE* kelo = unclocked_kelo_register(c))
            {
                out << "  not accepted: " << c.name() << ": kelo register " << kelo->get_string_hpath()
                    << " has no clock\n";
                ++refused;
                continue;
            }
            // Every stage between two registers is a clock cycle of its own.
            const std::vector<TARVON::DELAY_BUDGET> budgets(c.arcs.size(), {HOLD_BUDGET_PS, setup_budget});
            // The list of budgets must have one entry per arc: a connection through two kelo
            // registers has three arcs and gets the same budget three times.
            if (!router.add_connection(c.source, c.arcs, budgets, CRITICALITY))
            {
                out << "  not accepted: " << c.name() << '\n';
                ++refused;
            }
        }
        if (refused != 0)
        {
            // Routing the others would leave the refused ones without routing: nothing is routed.
            out << "Reroute: not routed: " << refused << " of " << ripped.size() << " connections not accepted\n";
            all_routed = false;
        }
        else
        {
            // The sites the kelo registers of the rerouted connections leave are free for the router to choose.
            LCHIP_KELO_MANAGER kelo_legality(session.get_device());
            // Has to come before the routing call, which looks at this manager through `params`.
            // The ripped connections are passed along so that their own registers are left out.
            place_standing_kelo_registers(*session.get_atom_netlist(), ripped, kelo_legality);
            TARVON::IR_PARAMS params;
            // Only a pointer is handed over, so the manager has to outlive the routing call.
            params.m_host_kelo_manager = &kelo_legality;
            const TARVON::IR_RESULT result = router.route_all_new_connections(params);
            // The commit is tried only after a successful routing; `committed` is true only when
            // both worked.
            committed = result.routing_succeeded() && router.commit(result, &routing);
            out << "Reroute: routing " << (result.routing_succeeded() ? "succeeded" : "failed") << ", "
                << (result.routing_acceptable() ? "acceptable" : "not acceptable") << ", "
                << (committed ? "committed" : "not committed") << '\n';
            // The pin changes go with the new routes, so they are applied only once those are in
            // the design. A null difference means there are none to apply.
            if (committed && result.get_portmap_diff() != nullptr)
                out << "Reroute: " << apply_sink_portmap_changes(*result.get_portmap_diff(), *session.get_a2c())
                    << " input pin changes\n";
            // A run stops at the first connection without a route: the connections after it are not routed.
            const std::vector<const CDB_ATOM_ITERM*> no_route = result.get_tarvon_no_routed_iterms();
            for (const REROUTE_CONNECTION& c : ripped)
            {
                const TARVON::CONNECTION_RESULT delays = result.get_delay_estimate(c.source, c.sink());
                // A complete route has one delay pair per arc, so any other count means that the
                // connection was not routed. Its line then names the registers that already had a
                // site; the loop stops one arc early because the last arc ends at the sink.
                if (delays.arc_delays.size() != c.arcs.size())
                {
                    out << "  " << c.name()
                        << (std::ranges::find(no_route, c.sink()) != no_route.end() ? ": no route" : ": not routed");
                    // A register that has a site may be held there: the site can be why no route was found.
                    for (auto arc = c.arcs.begin(); arc + 1 < c.arcs.end(); ++arc)
                        if (arc->former_kelo_gid != -1)
                            out << ", " << arc->dest_iterm->get_my_node()->get_string_hpath() << " at "
                                << hex_gid(static_cast<std::uint32_t>(arc->former_kelo_gid));
                    out << '\n';
                    all_routed = false;
                    continue;
                }
                const std::vector<std::uint32_t> kelo_sites = result.get_kelo_placements(c.source, c.sink());
                // The order counts, because the last call changes the design: registers move only
                // when the routing was committed and the sink has a valid routing element. If any
                // of the three fails, the connection is printed as unrouted.
                const bool routed = committed && routing.get_valid_sink_re(c.sink()) != -1 &&
                                    move_kelo_registers_to_sites(c, kelo_sites);
                all_routed = all_routed && routed;
                print_routed_connection(c, delays, kelo_sites, setup_budget, routed, out);
            }
        }
        // Has to stay inside this block: the absolute path is formed from the current directory,
        // which here is still the output directory.
        if (outputs.trace)
            out << "Reroute: attempt trace in " << std::filesystem::absolute(TRACE_DATABASE).string() << '\n';
        out.flush();
    }
    if (timing != nullptr)
    {
        // The delays are put on the netlist again before the update, since the routing has changed
        // since the first summary. This also happens after a failed reroute, so the summary shows
        // the state that was left behind.
        tdc_delay_module_annotate_delays_on_tdb_netlist(timing);
        timing->get_sta().incremental_update();
        out << "Timing after reroute:\n" << sta_timing_summary(*timing);
        TDB_MANAGER::get()->delete_tdb_netlist();
    }
    // A reroute that worked still answers false when there was no timing to compare.
    return committed && all_routed && timing != nullptr;
}
