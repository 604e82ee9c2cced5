/*
 * Carries a routing job and its result between two processes as files and checks what comes back.
 * Reading and checking a job are two steps: read_fit_router_input_files only loads the records,
 * and check_fit_router_job has to follow once the graph is known, before the ids are used. The
 * result reader does both in one call, because its caller already holds the job and the graph.
 * Both sides share one test for graph nodes, and the first mismatch throws, naming the file and
 * the record.
 */
#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_fit_exchange_records.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/device/h/dev_constants.h"
#include "host/fitcore/h/fit_tie.h"

namespace FIT_ROUTER {

namespace {

// An empty optional from the reader is taken as an absent file and becomes an error here, so
// callers get a value or an exception. The value is moved out because records such as the netlist
// can be large.
template <class T>
T read_required(const char* path, const char* record)
{
    std::optional<T> value = KTL::tie_read_file<T>(path, true, record);
    if (!value) throw HOST_INPUT_ERROR(std::string(path) + ": " + record + ": the file does not exist");
    return std::move(*value);
}

// Gives node, port id and port index joined by colons: node 12, port 3, index 0 reads "12:3:0".
// The template serves input and output terminals alike, which differ only in their port id type.
template <class PORT_ID>
std::string text_of(const FIT::TERMINAL<PORT_ID>& t)
{
    return std::to_string(t.node.value) + ":" + std::to_string(t.port.id.value) + ":" + std::to_string(t.port.index);
}

// Being noreturn, it can end a check anywhere without a return statement after it.
[[noreturn]] void refuse(const char* path, const char* record, const std::string& what)
{
    throw HOST_INPUT_ERROR(std::string(path) + ": " + record + ": " + what);
}

// Tests a number by a round trip: the node is turned into a gid, and a routing gid must lead back
// to the same node. A node whose gid is not a routing gid passes only if the graph calls it
// virtual. Negative numbers are turned down first, so the graph is not asked to convert them.
bool is_graph_node(const TARVON::DEVICE_GRAPH& graph, TARVON::NODE_ID node)
{
    if (node < TARVON::NODE_ID{0}) return false;
    const TARVON::ROUTING_GID gid = graph.node_id_to_gid(node);
    return dev_is_routing_gid(gid.value) ? graph.gid_to_node_id(gid) == node : graph.is_virtual(node);
}

// Every live routing element of the routing names a node of the graph.
void check_routing_elements(const FIT::ROUTING& routing, const TARVON::DEVICE_GRAPH& graph, const char* path,
                            const char* record)
{
    routing.for_each_preorder([&](std::int32_t element, const FIT::ROUTING_NODE& payload) {
        const FIT::RE* re = std::get_if<FIT::RE>(&payload);
        // Terminals and other payloads carry no node number, so they are passed over here; the
        // result reader checks its terminals separately.
        if (re == nullptr) return;
        // The stored value is unsigned, so the bound is tested before the cast:
        // 9223372036854775808, one above INT64_MAX, is refused without reaching is_graph_node.
        // Swapping the two conditions would convert such a value first.
        if (re->value > static_cast<std::uint64_t>(INT64_MAX) ||
            !is_graph_node(graph, static_cast<TARVON::NODE_ID>(re->value)))
            refuse(path, record,
                   "element " + std::to_string(element) + " names node " + std::to_string(re->value) +
                       ", which the routing graph does not have");
    });
}

}  // namespace

void write_fit_router_input_files(const FIT_ROUTER_INPUTS& inputs, const FIT::ARCH& arch)
{
    KTL::tie_write_file(NETLIST_FILE, inputs.netlist, true);
    KTL::tie_write_file(ROUTING_FILE, inputs.routing, true);
    KTL::tie_write_file(CONNECTIONS_FILE, inputs.connections, true);
    KTL::tie_write_file(KELOS_FILE, inputs.kelos, true);
    KTL::tie_write_file(EXTRA_ITERMS_FILE, inputs.extra_iterms, true);
    KTL::tie_write_file(PORTMAP_FILE, inputs.portmap, true);
    KTL::tie_write_file(CONSTANT_SIGNAL_ITERMS_FILE, inputs.constant_signal_iterms, true);
    KTL::tie_write_file(ALM_MASKS_FILE, inputs.alm_masks, true);
    KTL::tie_write_file(ARCH_FILE, arch, true);
    TARVON::tarvon_debug_print("netlist, routing, connections, kelos, extra_iterms, portmap, constant_signal_iterms, "
                               "alm_masks, arch have been serialized");
}

// Reading stops at the first file that is absent, so a job is returned only when it is complete.
// The record names passed along serve to word the errors.
FIT_ROUTER_JOB read_fit_router_input_files()
{
    FIT_ROUTER_JOB job;
    job.inputs.netlist = read_required<FIT::NETLIST>(NETLIST_FILE, "netlist");
    job.inputs.routing = read_required<FIT::ROUTING>(ROUTING_FILE, "routing");
    job.inputs.connections = read_required<std::vector<CONN_INFO>>(CONNECTIONS_FILE, "connections");
    job.inputs.kelos = read_required<KELO_TABLE>(KELOS_FILE, "kelo table");
    job.inputs.extra_iterms = read_required<EXTRA_ITERM_TABLE>(EXTRA_ITERMS_FILE, "extra-iterm table");
    job.inputs.portmap = read_required<SIMPLE_PORTMAP>(PORTMAP_FILE, "port map");
    job.inputs.constant_signal_iterms =
        read_required<CONSTANT_SIGNAL_ITERMS>(CONSTANT_SIGNAL_ITERMS_FILE, "constant-signal iterms");
    job.inputs.alm_masks = read_required<ALM_MASKS>(ALM_MASKS_FILE, "ALM masks");
    job.arch = read_required<FIT::ARCH>(ARCH_FILE, "architecture");
    return job;
}

// Connections are checked before the tables they refer to, so a missing port map entry is reported
// with the connection that needs it. Later loops look only at whether the named nodes exist.
void check_fit_router_job(const FIT_ROUTER_JOB& job, const TARVON::DEVICE_GRAPH& graph)
{
    const FIT_ROUTER_INPUTS& inputs = job.inputs;
    for (std::size_t i = 0; i < inputs.connections.size(); ++i) {
        const CONN_INFO& connection = inputs.connections[i];
        const std::string which = "connection " + std::to_string(i) + " (" + text_of(connection.source) + " to " +
                                  text_of(connection.sink) + ")";
        // A source may start at several nodes and needs at least one, while a sink has a single
        // node, with INVALID_NODE_ID standing for none.
        if (inputs.portmap.source_nodes(connection.source).empty())
            refuse(PORTMAP_FILE, "port map", which + " has no source node");
        if (inputs.portmap.sink_node(connection.sink) == TARVON::INVALID_NODE_ID)
            refuse(PORTMAP_FILE, "port map", which + " has no sink node");
        // A negative criticality skips the range test, whereas values from zero up must lie within
        // the bounds: -1 and 0.5 pass, 0 and 1 are refused.
        if (connection.criticality >= 0 && !(connection.criticality >= 0.01f && connection.criticality <= 0.99f))
            refuse(CONNECTIONS_FILE, "connections",
                   which + " has criticality " + std::to_string(connection.criticality) + " outside [0.01, 0.99]");
    }
    // The whole port map is walked, not just the entries the connections use, so a bad node in an
    // unused entry also refuses the job.
    for (const auto& [oterm, nodes] : inputs.portmap.sources)
        for (const TARVON::NODE_ID node : nodes)
            if (!is_graph_node(graph, node))
                refuse(PORTMAP_FILE, "port map",
                       "source " + text_of(oterm) + " starts at node " + std::to_string(node.value) +
                           ", which the routing graph does not have");
    for (const auto& [iterm, node] : inputs.portmap.sinks)
        if (!is_graph_node(graph, node))
            refuse(PORTMAP_FILE, "port map",
                   "sink " + text_of(iterm) + " ends at node " + std::to_string(node.value) +
                       ", which the routing graph does not have");
    for (const auto& entry : inputs.constant_signal_iterms)
        if (!is_graph_node(graph, TARVON::NODE_ID{entry.second}))
            refuse(CONSTANT_SIGNAL_ITERMS_FILE, "constant-signal iterms",
                   "terminal " + text_of(entry.first) + " names node " + std::to_string(entry.second) +
                       ", which the routing graph does not have");
    check_routing_elements(inputs.routing, graph, ROUTING_FILE, "routing");
}

void write_fit_router_result_file(const RESULT& result) { KTL::tie_write_file(RESULT_FILE, result, true); }

// An absent file is no error here: the caller gets an empty optional and must test it. A file that
// is present is returned only after every check below has passed.
std::optional<RESULT> read_fit_router_result_file(const FIT_ROUTER_INPUTS& job, const TARVON::DEVICE_GRAPH& graph)
{
    std::optional<RESULT> result = KTL::tie_read_file<RESULT>(RESULT_FILE, true, "fit router result");
    if (!result) return result;
    constexpr const char* record = "fit router result";
    // These two sets hold the terminals the result may mention. They are filled from the job
    // alone, before the result's contents are looked at, so the result cannot widen them.
    std::set<FIT::ITERM> sinks;
    std::set<FIT::OTERM> sources;
    for (const CONN_INFO& connection : job.connections) {
        sinks.insert(connection.sink);
        sources.insert(connection.source);
    }
    // Constant-signal terminals count as permitted sinks even when no connection names them.
    for (const auto& entry : job.constant_signal_iterms) sinks.insert(entry.first);
    // Terminals of the existing routing are added too, so a result that still carries that routing
    // is accepted although no connection asks for it.
    job.routing.for_each_preorder([&](std::int32_t, const FIT::ROUTING_NODE& payload) {
        if (const auto* iterm = std::get_if<FIT::ITERM>(&payload)) sinks.insert(*iterm);
        if (const auto* oterm = std::get_if<FIT::OTERM>(&payload)) sources.insert(*oterm);
    });
    check_routing_elements(result->routing, graph, RESULT_FILE, record);
    result->routing.for_each_preorder([&](std::int32_t element, const FIT::ROUTING_NODE& payload) {
        // The null test comes first because the payload may be a routing element or a source, for
        // which there is no terminal to look up.
        if (const auto* iterm = std::get_if<FIT::ITERM>(&payload); iterm != nullptr && !sinks.contains(*iterm))
            refuse(RESULT_FILE, record,
                   "element " + std::to_string(element) + " routes sink " + text_of(*iterm) +
                       ", for which the job has no connection");
        if (const auto* oterm = std::get_if<FIT::OTERM>(&payload); oterm != nullptr && !sources.contains(*oterm))
            refuse(RESULT_FILE, record,
                   "element " + std::to_string(element) + " routes source " + text_of(*oterm) +
                       ", for which the job has no connection");
    });
    // Port changes are held to the same sets as the routing, sinks here and sources below.
    for (const auto& entry : result->iterm_port_changes)
        if (!sinks.contains(entry.first))
            refuse(RESULT_FILE, record,
                   "a port change names sink " + text_of(entry.first) + ", for which the job has no connection");
    for (const auto& entry : result->oterm_port_changes)
        if (!sources.contains(entry.first))
            refuse(RESULT_FILE, record,
                   "a port change names source " + text_of(entry.first) + ", for which the job has no connection");
    return result;
}

// As with the result, an absent file gives an empty optional. One bad entry refuses the whole
// table, so the caller does not get a partly usable one.
std::optional<DB_AND_CRIT_TABLE> read_db_and_crit_file()
{
    std::optional<DB_AND_CRIT_TABLE> table =
        KTL::tie_read_file<DB_AND_CRIT_TABLE>(DB_AND_CRIT_FILE, true, "delay budgets and criticalities");
    if (!table) return table;
    for (const auto& [key, value] : *table) {
        // All three values must be finite: an entry with good budgets and an infinite criticality
        // is refused. The key's three parts identify it in the message.
        if (std::isfinite(value.min_delay_budget) && std::isfinite(value.max_delay_budget) &&
            std::isfinite(value.criticality))
            continue;
        refuse(DB_AND_CRIT_FILE, "delay budgets and criticalities",
               "the entry of node " + std::to_string(std::get<0>(key)) + ", port " + std::to_string(std::get<1>(key)) +
                   ", bit " + std::to_string(std::get<2>(key)) + " holds a value that is not a finite number");
    }
    return table;
}

}  // namespace FIT_ROUTER
