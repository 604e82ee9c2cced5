/*
 * Turns the statistics of a failed run into text for the user, either one sentence or a list with
 * one line per cause. Both forms name terminals through the same helper, which falls back to plain
 * ids, so they also work where no host netlist is loaded.
 */
#include "fitter/tarvon/h/tarvon_fit_route_failure.h"

#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace FIT_ROUTER {

namespace {

// "<atom path>.<port>", or the terminal's ids when the netlist does not hold it.
template <class TERMINAL>
std::string failed_terminal_name(const TERMINAL& terminal, const CDB_ATOM_NETLIST* atom_netlist, const FIT::ARCH& arch)
{
    // A null netlist skips the lookup, and a lookup that finds nothing also gives null; both cases
    // end in the id form.
    const auto* host = atom_netlist != nullptr ? FIT::KI::to_cdb(atom_netlist, arch, terminal) : nullptr;
    if (host == nullptr) {
        return "terminal " + std::to_string(terminal.node.value) + ":" + std::to_string(terminal.port.id.value) + ":" +
               std::to_string(terminal.port.index);
    }
    return host->get_my_node()->get_string_hpath() + "." + host->get_wysiwyg_port_name();
}

std::string no_path_text(const UNROUTED_CONNECTION& connection, const CDB_ATOM_NETLIST* atom_netlist,
                         const FIT::ARCH& arch)
{
    return "no path from " + failed_terminal_name(connection.source, atom_netlist, arch) + " to " +
           failed_terminal_name(connection.sink, atom_netlist, arch);
}

}  // namespace

// Causes are tried in a fixed order: connections without a path, then overused nodes, then a
// general sentence. With a missing path and an overused node together, only the path is mentioned.
std::string route_failure_summary(const ROUTE_STATISTICS& run, const CDB_ATOM_NETLIST* atom_netlist,
                                  const FIT::ARCH& arch)
{
    const std::string prefix = "the design cannot be routed on this device: ";
    if (!run.unrouted_connections.empty()) {
        // The list is known not to be empty here, so the unsigned subtraction cannot wrap. Four
        // unrouted connections name the first and add "(and 3 more connections)".
        const std::size_t more = run.unrouted_connections.size() - 1;
        return prefix + no_path_text(run.unrouted_connections.front(), atom_netlist, arch) +
               (more == 0 ? std::string() : " (and " + std::to_string(more) + " more connections)");
    }
    const std::string after = "after " + std::to_string(run.iterations) +
                              (run.iterations == 1 ? " iteration" : " iterations") + " (tarvon_max_num_iterations), ";
    if (!run.overused_nodes.empty()) {
        const std::size_t count = run.overused_nodes.size();
        return prefix + after + std::to_string(count) + (count == 1 ? " routing node is" : " routing nodes are") +
               " still used by more than one net: too few wires where those nets meet";
    }
    return prefix + after + "the routing is still not legal";
}

// Unlike the summary, this lists both causes, missing paths first and overused nodes after them.
// The list is empty when the statistics hold neither.
std::vector<std::string> route_failure_details(const ROUTE_STATISTICS& run, const CDB_ATOM_NETLIST* atom_netlist,
                                               const FIT::ARCH& arch)
{
    std::vector<std::string> lines;
    for (const UNROUTED_CONNECTION& connection : run.unrouted_connections)
        lines.push_back(no_path_text(connection, atom_netlist, arch));
    for (const OVERUSED_NODE& node : run.overused_nodes) {
        std::string line = "overused node " + node.name + ", nets from";
        for (const FIT::OTERM& source : node.nets) line += " " + failed_terminal_name(source, atom_netlist, arch);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace FIT_ROUTER
