/*
 * Reports what a routing attempt did, as message text, as trace records and as a routing file on
 * disk. The path functions call back into the caller to recompute costs, after switching on the
 * messages or the hop recording that should pick up the details. Nothing is formatted or recorded
 * when the matching output is off. The file writer walks the routing forest net by net and answers
 * failures with a warning and a false result instead of stopping the run.
 */
#include "fitter/tarvon/h/tarvon_router_debug.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"

namespace TARVON {

// Checks that the flags agree before choosing the text: an acceptable route, or a sink among the
// starting points, implies a found route, and that in turn needs at least one path to the sink.
std::string_view attempt_status_text(const ATTEMPT_STATUS& status)
{
    const bool found_route = status.found_route;
    const std::int32_t num_path_to_sink = status.num_path_to_sink;
    if (status.sink_in_starting_points) {
        TARVON_ASSERT(found_route);
    }
    if (status.acceptable) {
        TARVON_ASSERT(found_route);
    }
    if (found_route) {
        TARVON_ASSERT(num_path_to_sink>0);
    }
    if (!found_route) {
        return "Not reached. :-(\n";
    }
    return status.acceptable ? "Reached. \\o/\n" : "Reached but not acceptable. :-o\n";
}

// An element without a parent shows "NULL" there; the ", SP" mark is added for starting points
// only.
std::string heap_elem_line(const HEAP_ELEM* he, const std::string& node_name, bool kelo, bool is_starting_point)
{
    std::ostringstream line;
    line << heap_elem_debug_name(he) << " " << he->node_id << ":" << node_name << ", Kelo: " << kelo
         << ", Cost: " << he->cost << ", Parent: " << (he->parent ? heap_elem_debug_name(he->parent) : "NULL");
    if (is_starting_point) {
        line << ", SP";
    }
    line << "\n";
    return line.str();
}

// Prints the elements in path order and has each one's cost recomputed, so the cost messages
// appear beneath its node. Every element must be non-null with a defined cost.
void print_path(ROUTER_SERVICES& mm, const std::vector<HEAP_ELEM*>& path, const ROUTER_STATE& state,
                const PRINT_HEAP_ELEM_FN& print_elem, const RECOST_HEAP_ELEM_FN& recost)
{
    MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE, state.iteration,
                                          static_cast<std::int32_t>(state.net_id.value), state.sink_index);
    if (!stream.is_enabled()) {
        return;
    }
    // Returning here, before the push, keeps push and pop paired. In iteration 0 the path is
    // printed even if the sink was among the starting points.
    if (state.iteration > 0 && state.attempt_status.sink_in_starting_points) {
        stream << "Ignored because sink in starting points\n";
        return;
    }
    // Switches messages on for the recost calls, so that their details show up without being
    // enabled one by one. The pop at the end takes this back.
    mm.push_turn_everything_on();
    stream << "Path: \n";
    {
        // The inner block ends the indentation before the closing line is written, which therefore
        // lines up with the "Path:" line.
        MESSAGE_INDENT_GUARD path_indent(&mm);
        const std::size_t n = path.size();
        for (std::size_t i = 0; i < n; ++i) {
            HEAP_ELEM* he = path[i];
            TARVON_ASSERT(he);
            TARVON_ASSERT(he->cost.is_def());
            stream << "Node " << i << "/" << n << " ";
            print_elem(stream, he);
            {
                MESSAGE_INDENT_GUARD cost_indent(&mm);
                recost(he);
            }
            stream << "\n";
        }
    }
    stream << "End of selected path.\n";
    mm.pop_turn_everything_off();
}

// Fills the current attempt of the trace. Old hops are cleared first, so a second call for the
// same attempt replaces them rather than adding to them.
void record_path_hops(ROUTER_SERVICES& mm, const std::vector<HEAP_ELEM*>& path, const ROUTER_STATE& state,
                      const RECOST_HEAP_ELEM_FN& recost)
{
    // The check for an empty path also protects path.back() further down.
    if (!mm.trace().is_sql_enabled() || path.empty()) {
        return;
    }
    ATTEMPT_RECORD& attempt = mm.trace().current_attempt();
    attempt.heapops = static_cast<std::int32_t>(state.heap.get_heap_ops());
    attempt.length = static_cast<std::int32_t>(path.size());
    // Taken from the last element of the path, while each hop holds the cost stored in its own
    // element.
    attempt.final_cost = path.back()->cost;
    mm.trace().start_recording_hops();
    attempt.hops.clear();
    attempt.congested_hops.clear();
    for (HEAP_ELEM* he : path) {
        HOP_RECORD hop;
        hop.node_id = he->node_id;
        hop.total_cost = he->cost;
        // The hop is added before recost runs, so the last hop of the attempt is the one being
        // recomputed.
        attempt.hops.push_back(hop);
        recost(he);
    }
    mm.trace().stop_recording_hops();
}

void print_no_route_lines(const std::string& net_name, const TINS& tins)
{
    tarvon_debug_print("Could not route net %s", net_name);
    tarvon_debug_print("tins: %s", tins.to_string());
}

// Slashes of either kind in the client name become underscores, so the result is a plain file name
// and not a path. Client "a/b", task 2 and iteration 7 give
// "tarvon_intermediate_routing_a_b_2_007.r". The buffer limits the name to 255 characters.
std::string intermediate_routing_file_name(const std::string& client, std::uint32_t task, std::int32_t iteration)
{
    std::string safe_client = client;
    std::replace_if(
        safe_client.begin(), safe_client.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    char name[256];
    std::snprintf(name, sizeof(name), "tarvon_intermediate_routing_%s_%d_%03d.r", safe_client.c_str(),
                  static_cast<int>(task), iteration);
    return name;
}

namespace {

void write_node_line(std::ostream& out, NODE_ID node, const std::function<std::string(NODE_ID)>& node_name,
                     const std::function<std::int64_t(NODE_ID)>& occupancy)
{
    out << node_name(node) << " ";
    // An empty occupancy function is allowed and leaves the figure out.
    if (occupancy) out << "Occ: " << occupancy(node);
    out << "\n";
}

// Depth first below `node`; every child after the first starts with its branch point's line again.
void write_subtree(std::ostream& out, const ROUTING_FOREST& forest, NET_ID net, NODE_ID node,
                   const std::function<std::string(NODE_ID)>& node_name,
                   const std::function<std::int64_t(NODE_ID)>& occupancy)
{
    bool first = true;
    for (const NODE_ID child : forest.children(net, node)) {
        if (!first) {
            write_node_line(out, node, node_name, occupancy);
        }
        first = false;
        write_node_line(out, child, node_name, occupancy);
        write_subtree(out, forest, net, child, node_name, occupancy);
    }
}

// A debug file that could not be written is not worth stopping the routing for: the warning says which
// file, what failed and why.
void report_unwritten_routing_file(const std::string& path, const char* action, int os_error)
{
    msg_post_warning("TARVON", std::string(HOST_FILE_ERROR(path, action, os_error).what()) + "; routing carries on");
}

}  // namespace

// Writes one block per net, closed by a blank line, and replaces an existing file. It returns
// false after posting a warning when the file cannot be opened or completely written.
bool write_intermediate_routing_file(const std::string& path, const ROUTING_FOREST& forest,
                                     const std::function<std::string(NODE_ID)>& node_name,
                                     const std::function<std::int64_t(NODE_ID)>& occupancy)
{
    // Cleared so that a failed open is not reported with the reason of some earlier call.
    errno = 0;
    std::ofstream out(path);
    if (!out) {
        report_unwritten_routing_file(path, "open the intermediate routing file for writing", errno);
        return false;
    }
    for (const auto& entry : forest.net_roots()) {
        const NET_ID net = entry.first;
        out << "Net " << net << "\n";
        for (const NODE_ID start : forest.root_children(net)) {
            write_node_line(out, start, node_name, occupancy);
            write_subtree(out, forest, net, start, node_name, occupancy);
        }
        out << "\n";
    }
    // Closing before the check forces buffered text out, so a write that fails only at that point
    // is noticed too.
    out.close();
    if (!out) {
        report_unwritten_routing_file(path, "write the intermediate routing file", errno);
        return false;
    }
    return true;
}

}  // namespace TARVON
