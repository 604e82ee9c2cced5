// The slack allocator's first stage: the best reachable interconnect delay of every connection, from one
// minimum-delay route of the whole netlist, booked on the timing edge that leads to the connection's sink.

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_fit_route_failure.h"
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ksym.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"

namespace {

using DELAY_PAIR = TARVON::CONNECTION_RESULT::DELAY_PAIR;

// A connection's logical cell delays: its source pin's, then its sink pin's (min, max picoseconds).
struct LOGICAL_CELL_DELAYS {
    // INT_MAX marks a delay that was not filled in; check_cell_delays refuses it before any
    // arithmetic.
    DELAY_PAIR source{INT_MAX, INT_MAX};
    DELAY_PAIR sink{INT_MAX, INT_MAX};
};

// The cell delays of the pins a route used, against those of the netlist's logical pins. Both must be known.
void check_cell_delays(const DELAY_PAIR& routed, const DELAY_PAIR& logical)
{
    // One unknown half is enough to stop. Left in, an INT_MAX would enter the difference as about
    // 2.1 milliseconds and swamp the interconnect delay.
    if (routed.first == INT_MAX || routed.second == INT_MAX)
        SLACK_ALLOCATOR_INTERNAL_ERROR(
            "routed_cell_delay.min != CDB_MAX_TSM_DELAY && routed_cell_delay.max != CDB_MAX_TSM_DELAY");
    if (logical.first == INT_MAX || logical.second == INT_MAX)
        SLACK_ALLOCATOR_INTERNAL_ERROR(
            "logical_cell_delay.min != CDB_MAX_TSM_DELAY && logical_cell_delay.max != CDB_MAX_TSM_DELAY");
}

// Moves the difference between the routed and the logical cell delay into the interconnect delay. A connection
// record holds the delays of its ALM-internal (virtual) endpoints as its logical cell delays, and 0 for both when
// the graph could not price them: a zero pair on either side says nothing about the other, so no difference moves.
void add_cell_delay_difference(TARVON_FR_IC_DELAY& delay, const DELAY_PAIR& routed, const DELAY_PAIR& logical)
{
    // The comparison of the two tests is an exclusive or: it leaves when exactly one pair is zero.
    // If both are zero the code goes on and adds a difference of 0.
    if ((routed == DELAY_PAIR{0, 0}) != (logical == DELAY_PAIR{0, 0})) return;
    // The pairs are (min, max) in picoseconds and the delay is in seconds. A routed maximum of 130
    // against a logical one of 100 adds 3e-11 to both maximum values; a routed pin faster than the
    // logical one takes time away.
    const float max_difference = static_cast<float>(routed.second - logical.second) * 1e-12f;
    const float min_difference = static_cast<float>(routed.first - logical.first) * 1e-12f;
    delay.max_rise += max_difference;
    delay.max_fall += max_difference;
    delay.min_rise += min_difference;
    delay.min_fall += min_difference;
}

}  // namespace

// Writes the table in key order, on one line while 1 + 6 * size is below 50, which is up to 8
// entries (49); 9 entries give 55 and one line each. An empty table becomes "[0;]" and a single
// entry "[1; (1, 2, 3): 0.5]".
std::string format_mindelay_dump(const std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, float>& table)
{
    std::ostringstream out;
    const bool one_line = 1 + 6 * table.size() < 50;
    out << "[" << table.size() << ";";
    if (one_line && !table.empty()) out << " ";
    if (!one_line) out << "\n";
    bool first = true;
    for (const auto& [key, value] : table) {
        if (!first) out << (one_line ? ", " : ",\n");
        first = false;
        if (!one_line) out << "  ";
        out << "(" << std::get<0>(key) << ", " << std::get<1>(key) << ", " << std::get<2>(key) << "): " << value;
    }
    if (!one_line) out << "\n";
    out << "]\n";
    return out.str();
}

namespace {

// Written by outside timing tools: per net key four delays in seconds.
constexpr const char* SLOW_IC_DELAYS_FILE = "VPR_ble_net_slow_ic_delays.out";

}  // namespace

// Fills m_slow_ic_delays from one of two sources. The minimum-delay route comes first, so the file
// is not read while run_mindr is on, even if its own switch is on too. The connections are stored
// before the choice and are thus set on both paths.
void TARVON_FR_SLACK_ALLOCATOR::compute_slow_ic_delays(const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs)
{
    m_connections = inputs.connections;
    if (m_options.run_mindr) {
        compute_slow_ic_delays_by_routing(inputs);
        return;
    }
    if (m_options.read_in_slow_ic_delays) {
        TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::deserialize_slow_ic_delays");
        TARVON::tarvon_debug_print("%s", "Begin deserialize ble_net_slow_ic_delays_map");
        std::optional<KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY>> deserialized =
            KTL::tie_read_file<KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY>>(SLOW_IC_DELAYS_FILE, true,
                                                                         "slow interconnect delays");
        // The user asked for this file through a setting, so its absence is reported as an input
        // error and not as an internal one.
        if (!deserialized)
            throw HOST_INPUT_ERROR(std::string(SLOW_IC_DELAYS_FILE) +
                                   ": slow interconnect delays: the file does not exist (the ini switch "
                                   "fit_router_slack_allocator_read_in_slow_ic_delays asks for it)");
        m_slow_ic_delays = std::move(*deserialized);
        TARVON::tarvon_debug_print("End deserialize ble_net_slow_ic_delays_map, %d entries",
                                   static_cast<int>(m_slow_ic_delays.size()));
        return;
    }
    // With both switches off there is no source of delays, and the later stages cannot work
    // without one.
    SLACK_ALLOCATOR_INTERNAL_ERROR("false && \"No slow ic delay in Fit Router Slack Allocator\"");
}

// Routes all connections once for minimum delay, then books each result on a timing edge. What it
// books excludes the fixed part of the edge, because populate_tdc_delay_data adds that part again.
// load_fixed_ic_delay therefore has to run earlier; otherwise the fixed part would be counted
// twice.
void TARVON_FR_SLACK_ALLOCATOR::compute_slow_ic_delays_by_routing(const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs)
{
    FIT_ROUTER::FIT_OPTION_OVERRIDES overrides = FIT_ROUTER::fit_option_overrides();
    // Takes out a mode already set among the fit options, so that the list holds a single entry
    // for this key, the 5 appended below.
    std::erase_if(overrides, [](const auto& entry) { return entry.first == "tarvon_redtax_mode"; });
    overrides.insert(overrides.end(), {{"tarvon_min_delay_mode", "on"},
                                       {"tarvon_cong_weight", "0"},
                                       {"tarvon_rcv_astar_fac", "0.1"},
                                       {"tarvon_redtax_mode", "5"}});
    TARVON::ROUTER_SERVICES message_manager;
    message_manager.config_manager().set_router_type("mindr");
    message_manager.configure("base", overrides);

    // Keeps the delays that the connection records hold before routing, keyed by sink, for
    // comparison with the pins the route used. Each routed sink must be found here again, or the
    // loop at the end raises an internal error.
    KTL::DENSE_HASH<FIT::ITERM, LOGICAL_CELL_DELAYS> logical_cell_delays;
    for (const FIT_ROUTER::CONN_INFO& connection : inputs.connections) {
        LOGICAL_CELL_DELAYS& delays = logical_cell_delays[connection.sink];
        delays.source = {connection.virtual_source_min_delay, connection.virtual_source_max_delay};
        delays.sink = {connection.virtual_sink_min_delay, connection.virtual_sink_max_delay};
    }

    FIT_ROUTER::ROUTE_STATISTICS statistics;
    const FIT_ROUTER::RESULT result = FIT_ROUTER::route_all(
        inputs.connections, inputs.portmap, inputs.constant_signal_iterms, inputs.alm_masks, inputs.netlist,
        inputs.routing, m_fit_router_shell->get_arch(), m_rr_graph, &message_manager, &statistics);
    // A minimum-delay route ignores congestion: it fails only for a connection without any path, which the
    // device cannot route at all. That is bad input, named as the main route names it.
    if (!result.success)
        throw HOST_INPUT_ERROR(
            FIT_ROUTER::route_failure_summary(statistics, atom_netlist(), m_fit_router_shell->get_arch()));

    if (m_options.dump_mindelays) {
        // The dump holds whole-connection maximum delays: source cell, all arcs and sink cell.
        // Cells of 40 and 25 ps around an arc of 300 ps are written as 3.65e-10 seconds.
        std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, float> dump;
        for (const auto& [sink, routed] : result.connection_results) {
            std::int32_t total = routed.sink_cell_delay.second + routed.source_cell_delay.second;
            for (const DELAY_PAIR& arc : routed.arc_delays) total += arc.second;
            dump[{sink.node.value, sink.port.id.value, sink.port.index}] = static_cast<float>(total) * 1e-12f;
        }
        host_write_text_file_or_warn("TARVON", "fitrouter_mindelay.txt", format_mindelay_dump(dump),
                                     "minimum-delay dump");
    }

    const TDB_NETLIST* netlist = tdb_netlist();
    const KSYM kelo_key = KSYM::use(4u, "P2C_KELO");
    const KSYM p2c = KSYM::use(4u, "P2C");
    for (const auto& [sink, routed] : result.connection_results) {
        const CDB_ATOM_ITERM* iterm = sink_iterm(sink);
        const TDB_EDGE* edge = iterm != nullptr ? netlist->get_ic_edge_to_iterm(iterm) : nullptr;
        // Without a timing edge there is nothing to book the delay on, so the connection is left
        // out.
        if (edge == nullptr) continue;
        int edge_id = edge->get_id();
        bool should_adjust_sink_cell_delay = true;
        // When an unplaced kelo drives the sink, the sink cell delay is not compared. Unless the
        // kelo's metadata is P2C, the delay also moves from the edge after the kelo to the one
        // before it.
        if (const CDB_ATOM_NODE* kelo = unplaced_kelo_driver(iterm)) {
            const CDB_ATOM_ITERM* kelo_input = kelo->get_input_term_by_type(DB_IPORT_DATA_IN, 0);
            if (kelo_input == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("kelo_cdb_iterm");
            should_adjust_sink_cell_delay = false;
            if (!(m_a2c_interface->get_atom_metadata(kelo, kelo_key) == p2c)) {
                // The edge after the kelo has to be recorded before edge_id is replaced.
                // populate_tdc_delay_data sets its upper limit equal to its lower one, as the edge
                // gets no routed delay from this connection.
                m_edges_after_kelo.insert(edge_id);
                const TDB_EDGE* before = netlist->get_ic_edge_to_iterm(kelo_input);
                if (before == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("edge != nullptr");
                if (m_options.enable_debug_msg)
                    TARVON::tarvon_debug_print("replace edge=%d after kelo to edge=%d before kelo", edge_id,
                                               before->get_id());
                edge_id = before->get_id();
            }
        }
        // The code below books one interconnect delay per connection, so a result split into
        // several arcs cannot be used.
        if (routed.arc_delays.size() != 1) SLACK_ALLOCATOR_INTERNAL_ERROR("result.ic_delay.size() == 1");
        const DELAY_PAIR& ic = routed.arc_delays.front();
        const float max = static_cast<float>(ic.second) * 1e-12f;
        const float min = static_cast<float>(ic.first) * 1e-12f;
        // Assigns the whole record, so if two sinks end up at the same edge the later one replaces
        // the earlier.
        TARVON_FR_IC_DELAY& delay = m_slow_ic_delays[edge_id];
        delay = {max, max, min, min};
        // Takes out the fixed part. A routed 300 ps with 120 ps fixed leaves 180 ps here, and
        // populate_tdc_delay_data brings it back to 300.
        if (const auto fixed = m_fixed_slow_ic_delays.find(edge_id); fixed != m_fixed_slow_ic_delays.end()) {
            delay.max_rise -= fixed->second.max_rise;
            delay.max_fall -= fixed->second.max_fall;
            delay.min_rise -= fixed->second.min_rise;
            delay.min_fall -= fixed->second.min_fall;
            // One negative value resets all four, so that rise, fall, minimum and maximum stay
            // consistent with each other. The cell differences are added after this and are not
            // lost by the reset.
            if (delay.max_rise < 0 || delay.max_fall < 0 || delay.min_rise < 0 || delay.min_fall < 0)
                delay = TARVON_FR_IC_DELAY{};
        }
        const auto logical = logical_cell_delays.find(sink);
        if (logical == logical_cell_delays.end())
            SLACK_ALLOCATOR_INTERNAL_ERROR("cell_delay_iter != logical_cell_delays_map.end()");
        // Both pairs are checked even when the sink adjustment is skipped, so an unknown sink
        // delay is caught for kelo connections as well.
        check_cell_delays(routed.source_cell_delay, logical->second.source);
        check_cell_delays(routed.sink_cell_delay, logical->second.sink);
        add_cell_delay_difference(delay, routed.source_cell_delay, logical->second.source);
        if (should_adjust_sink_cell_delay)
            add_cell_delay_difference(delay, routed.sink_cell_delay, logical->second.sink);
        // The printed edge id is the one the delay was booked on, which for a kelo may be the edge
        // before it; the pairs are in picoseconds, minimum first.
        if ((m_options.enable_debug_msg || m_options.enable_cell_delay_debug_msg) && TARVON::tarvon_debug_on())
            TARVON::tarvon_debug_format(
                "edge_id={} minDR slow_ic_delay=[{},{}], routed_source_cell_delay=[{},{}], "
                "routed_sink_cell_delay=[{},{}], logical_source_cell_delay=[{},{}], logical_sink_cell_delay=[{},{}], "
                "should_adjust_sink_cell_delay={}",
                edge_id, ic.first, ic.second, routed.source_cell_delay.first, routed.source_cell_delay.second,
                routed.sink_cell_delay.first, routed.sink_cell_delay.second, logical->second.source.first,
                logical->second.source.second, logical->second.sink.first, logical->second.sink.second,
                should_adjust_sink_cell_delay);
    }
}
