// Debug text of the fit policy: one search element with its back, local and lookahead metrics, a
// path-metrics record, and node names.

#include <ostream>
#include <sstream>

#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"

namespace FIT_ROUTER {

// The cast makes the hop count print as a signed 32-bit number, whatever type the record stores it
// in. The text gets no newline, so the caller ends the line.
void print_path_metrics(TARVON::MESSAGE_STREAM& stream, const PATH_METRICS& metrics)
{
    if (!stream.is_enabled()) return;
    // The whole record is built in a local string first and reaches the stream as one piece.
    std::ostringstream text;
    text << "[" << metrics.delay << ", " << static_cast<std::int32_t>(metrics.hops) << " hops , " << metrics.congestion
         << " cost ]";
    stream << text.str();
}

void FIT_ROUTER_POLICY::print_heap_elem(TARVON::MESSAGE_STREAM& stream, const TARVON::HEAP_ELEM* he,
                                        TARVON::ROUTER_STATE& rs, FR_POLICY_STATE& ps) const
{
    // This check also saves work: the lookahead metrics at the end are computed as an argument,
    // before print_path_metrics could see that the stream is off.
    if (!stream.is_enabled()) return;
    stream << TARVON::heap_elem_debug_name(he) << " " << he->node_id << ":" << get_node_name(he->node_id, rs, ps)
           << ", Cost: " << he->cost
           << ", Parent: " << (he->parent != nullptr ? TARVON::heap_elem_debug_name(he->parent) : "NULL");
    if (rs.starting_points.contains(he->node_id)) stream << ", SP";
    stream << "\n";
    // The simplified form ends after the first line, so it needs neither payloads nor a lookahead
    // estimate.
    if (ps.m_options.print_route_simplified) return;

    const PATH_METRICS& back = payload_of(he, rs);
    stream << "  Back: ";
    print_path_metrics(stream, back);
    stream << "\n"
           << "  Local: ";
    if (he->parent != nullptr) {
        // The last hop: the element's totals less its parent's.
        const PATH_METRICS& parent = payload_of(he->parent, rs);
        // Starting from a copy of the totals keeps whatever else the record holds; just the three
        // quantities below become differences. With a delay of 900 here and 650 at the parent, the
        // local delay is 250.
        PATH_METRICS local = back;
        local.delay = back.delay - parent.delay;
        local.congestion = back.congestion - parent.congestion;
        // The count is widened to 64 bits before the subtraction. The difference is unsigned, so
        // it relies on the parent having no more hops than its child.
        local.set_hops(std::uint64_t{back.hops} - parent.hops);
        print_path_metrics(stream, local);
    } else {
        stream << "N.A. (No parent)";
    }
    stream << "\n"
           << "  LA: ";
    print_path_metrics(stream, compute_lookahead_metrics(he, rs.sink_node, rs, ps));
    stream << "\n";
}

void FIT_ROUTER_POLICY::print_node_name(std::ostream& os, TARVON::NODE_ID node, const TARVON::ROUTER_STATE& rs,
                                        const FR_POLICY_STATE& ps) const
{
    os << get_node_name(node, rs, ps);
}

std::string FIT_ROUTER_POLICY::get_node_name(TARVON::NODE_ID node, const TARVON::ROUTER_STATE& /*rs*/,
                                             const FR_POLICY_STATE& ps) const
{
    return ps.m_graph->get_node_name(node);
}

std::int64_t FIT_ROUTER_POLICY::get_node_occupancy(TARVON::NODE_ID node, const TARVON::ROUTER_STATE& /*rs*/,
                                                   const FR_POLICY_STATE& ps) const
{
    return ps.m_congestion_manager->get_occupancy(node);
}

}  // namespace FIT_ROUTER
