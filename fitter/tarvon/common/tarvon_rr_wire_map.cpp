/*
 * Counts wires per tile and class in three grids: what the device offers, what existing routing
 * uses, and what the current routing adds. Construction fills the first two in parallel;
 * afterwards the preserved grid changes by single wires, while the occupancy is recounted from the
 * routing forest. Each of these paths turns a node into a span and adds it through the same two
 * functions, so a wire is removed from exactly the tiles it was added to. A wire should be in
 * preserved or in occupancy but not both, because the final check adds the two and compares the
 * sum with capacity.
 */
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"

#include <algorithm>
#include <climits>
#include <string>

#include <tbb/enumerable_thread_specific.h>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"

namespace TARVON {

// Indexed by WIRE_CLASS, so the order has to follow the enumerators.
const std::array<const char*, NUM_WIRE_CLASSES> WIRE_CLASS_NAMES = {
    "Total",
    "Horizontal",
    "Horizontal (Right)",
    "Horizontal (Left)",
    "Vertical",
    "Vertical (Up)",
    "Vertical (Down)",
    "Long H Driver (Right)",
    "Long H Driver (Left)",
    "Long V Driver (Up)",
    "Long V Driver (Down)",
};

namespace {

// Echo files of every wire map of the process are numbered by one counter.
int s_echo_file_counter = 0;

// Horizontal for the two horizontal direction classes, vertical for the two vertical ones; none (-1)
// for a wire without direction.
int summary_class(std::int64_t resource)
{
    if (resource == WIRE_HORIZONTAL_RIGHT || resource == WIRE_HORIZONTAL_LEFT) return WIRE_HORIZONTAL;
    if (resource == WIRE_VERTICAL_UP || resource == WIRE_VERTICAL_DOWN) return WIRE_VERTICAL;
    return -1;
}

// The long-driver class of a long wire; -1 for a direction outside the four.
int long_class(WIRE_DIRECTION direction)
{
    switch (direction) {
    case WIRE_DIRECTION::RIGHT: return WIRE_LONG_H_RIGHT;
    case WIRE_DIRECTION::LEFT: return WIRE_LONG_H_LEFT;
    case WIRE_DIRECTION::UP: return WIRE_LONG_V_UP;
    case WIRE_DIRECTION::DOWN: return WIRE_LONG_V_DOWN;
    default: return -1;
    }
}

// Adds `delta` to the span's direction class, the total and the summary class of every tile it covers,
// and to `totals` once per tile when given.
void add_span(WIRE_GRID& grid, const WIRE_SPAN& span, std::int32_t delta, WIRE_TOTALS* totals)
{
    // A wire without direction is counted directly in the horizontal class and has no summary
    // class, which keeps it from being added there twice.
    const int summary = summary_class(span.resource);
    // A span whose low bound lies above its high bound is empty and touches no tile. That is the
    // case for a wire that points right from the last column.
    for (int x = span.x_lo; x <= span.x_hi; ++x) {
        for (int y = span.y_lo; y <= span.y_hi; ++y) {
            WIRE_CELL& cell = grid[x][y];
            cell[static_cast<std::size_t>(span.resource)] += delta;
            cell[WIRE_TOTAL] += delta;
            if (summary >= 0) cell[static_cast<std::size_t>(summary)] += delta;
            // Totals are in tile uses, not wires: a right-going wire over 4 tiles adds 4 to the
            // total, to the right class and to the horizontal class.
            if (totals) {
                (*totals)[static_cast<std::size_t>(span.resource)] += delta;
                (*totals)[WIRE_TOTAL] += delta;
                if (summary >= 0) (*totals)[static_cast<std::size_t>(summary)] += delta;
            }
        }
    }
}

WIRE_GRID zero_grid(std::int32_t nx, std::int32_t ny) { return WIRE_GRID(nx, ny, WIRE_CELL{}); }

}  // namespace

RR_WIRE_MAP::RR_WIRE_MAP(const DEVICE_GRAPH* graph, const RR_NODE_FILTER* node_filter, ROUTER_SERVICES* message_manager)
    : m_graph(graph), m_node_filter(node_filter)
{
    // With the map switched off the grids stay empty and the sizes stay 0, so methods that index a
    // grid test m_enabled first.
    m_enabled = read_enable_wire_map(message_manager->config_manager());
    if (!m_enabled) return;
    m_affinity_enabled = true;
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Construct Wire Map", INT_MAX);

    m_nx = m_graph->get_nx();
    m_ny = m_graph->get_ny();
    m_rr_wire_map_capacity = zero_grid(m_nx, m_ny);
    m_rr_wire_map_preserved = zero_grid(m_nx, m_ny);
    m_rr_wire_map_occupancy = zero_grid(m_nx, m_ny);
    reset_wire_runs();
    // These bounds must be set before the parallel visit, since the counting clips every span with
    // them.
    m_max_x = m_nx - 1;
    m_max_y = m_ny - 1;

    // Each worker counts into grids of its own, created on first use, so cells can be incremented
    // without locks. The price is two full grids per thread.
    tbb::enumerable_thread_specific<THREAD_DATA> per_thread([this] {
        return THREAD_DATA{zero_grid(m_nx, m_ny), zero_grid(m_nx, m_ny), {}};
    });
    m_graph->visit_nodes_parallel([this, &per_thread](NODE_ID node) { count_node_capacity(node, per_thread.local()); });

    // Runs after the visit has finished. Counts are summed over the threads, while the longest
    // long wire is a maximum.
    for (const THREAD_DATA& data : per_thread) {
        for (int c = 0; c < NUM_WIRE_CLASSES; ++c)
            m_max_long_length[c] = std::max(m_max_long_length[c], data.max_length[c]);
        const auto merge = [](WIRE_GRID& into, const WIRE_GRID& from) {
            for (std::size_t i = 0; i < into.elements().size(); ++i)
                for (int c = 0; c < NUM_WIRE_CLASSES; ++c) into.elements()[i][c] += from.elements()[i][c];
        };
        merge(m_rr_wire_map_capacity, data.capacity);
        merge(m_rr_wire_map_preserved, data.preserved);
    }
    // Totals are summed once here. Later changes to the preserved grid carry m_total_preserved
    // along in update_demand() instead of summing again.
    for (int c = 0; c < NUM_WIRE_CLASSES; ++c) {
        for (std::size_t i = 0; i < m_rr_wire_map_capacity.elements().size(); ++i) {
            m_total_capacity[c] += std::max(m_rr_wire_map_capacity.elements()[i][c], 0);
            m_total_preserved[c] += std::max(m_rr_wire_map_preserved.elements()[i][c], 0);
        }
    }
}

WIRE_SPAN RR_WIRE_MAP::compute_span(int x, int y, int length, WIRE_DIRECTION direction, int max_x, int max_y)
{
    // The limits keep the sums below within 16 bits: x is at most 16382 and length at most 8190,
    // so x + length reaches at most 24572, under the 32767 that the casts at the end can hold.
    if (!(x < SHRT_MAX / 2 && y < SHRT_MAX / 2 && length < SHRT_MAX / 4))
        TARVON_INTERNAL_ERROR("x < SHRT_MAX/2 && y < SHRT_MAX/2 && length < SHRT_MAX/4");
    // A wire of length 0 still occupies one tile.
    const int g = std::max(length, 1);
    int x_lo = x, x_hi = x, y_lo = y, y_hi = y;
    std::int64_t resource = WIRE_HORIZONTAL;
    switch (direction) {
    case WIRE_DIRECTION::LEFT:
        resource = WIRE_HORIZONTAL_LEFT;
        x_lo = std::max(x - g + 1, 0);
        x_hi = std::min(x_lo + g - 1, max_x);
        break;
    case WIRE_DIRECTION::RIGHT:
        resource = WIRE_HORIZONTAL_RIGHT;
        // The driver tile is left out: from x 10 with length 4 the wire covers 11 to 14, or 11 to
        // 12 when max_x is 12. From x equal to max_x the span is empty.
        x_lo = x + 1;
        x_hi = std::min(x + g, max_x);
        break;
    case WIRE_DIRECTION::DOWN:
        resource = WIRE_VERTICAL_DOWN;
        // From y 10 with length 4 the wire covers 6 to 9, again without the driver tile.
        y_lo = std::max(y - g, 0);
        y_hi = std::min(y_lo + g - 1, max_y);
        break;
    case WIRE_DIRECTION::UP:
        resource = WIRE_VERTICAL_UP;
        y_lo = y + 1;
        y_hi = std::min(y + g, max_y);
        break;
    default:
        // Without a direction the span is the wire's own tile, counted as horizontal, which only
        // makes sense for a wire of no length.
        if (length != 0) TARVON_INTERNAL_ERROR("length==0");
        break;
    }
    return {static_cast<std::int16_t>(x_lo), static_cast<std::int16_t>(y_lo), static_cast<std::int16_t>(x_hi),
            static_cast<std::int16_t>(y_hi), resource};
}

// Runs on many threads at once; it only reads the members and writes to the calling thread's data.
void RR_WIRE_MAP::count_node_capacity(NODE_ID node, THREAD_DATA& data) const
{
    if (!m_graph->is_wire(node)) return;
    const bool used = m_node_filter->is_used(node);
    const auto [x, y] = m_graph->get_xy(node);
    const int length = m_graph->get_length(node);
    const WIRE_DIRECTION direction = m_graph->get_direction(node);
    const WIRE_SPAN span = compute_span(x, y, length, direction, m_max_x, m_max_y);
    add_span(data.capacity, span, 1, nullptr);
    // The same span goes into the preserved grid, so at construction preserved use cannot exceed
    // capacity in any tile.
    if (used) add_span(data.preserved, span, 1, nullptr);

    if (!m_graph->is_long_wire(node)) return;
    const int c = long_class(direction);
    if (c < 0) {
        tarvon_debug_print("%s", "INVALID NODE LONG DIRECTION");
        TARVON_INTERNAL_ERROR("0");
    }
    // A long wire counts once at its driver tile, on top of its span: one of length 10 adds up to
    // 10 tile uses to its direction class but 1 to its long-driver class.
    data.capacity[x][y][c] += 1;
    // Takes the length as the graph reports it, not shortened at the device edge.
    data.max_length[c] = std::max(data.max_length[c], length);
    if (used) data.preserved[x][y][c] += 1;
}

void RR_WIRE_MAP::update_demand(NODE_ID node, bool add)
{
    if (!m_enabled || !m_graph->is_wire(node)) return;
    const std::int32_t delta = add ? 1 : -1;
    const auto [x, y] = m_graph->get_xy(node);
    const WIRE_DIRECTION direction = m_graph->get_direction(node);
    // Uses the same span as construction did, so removing a wire cancels exactly what counting it
    // had added.
    add_span(m_rr_wire_map_preserved, compute_span(x, y, m_graph->get_length(node), direction, m_max_x, m_max_y), delta,
             &m_total_preserved);

    if (!m_graph->is_long_wire(node)) return;
    const int c = long_class(direction);
    if (c < 0) TARVON_INTERNAL_ERROR("0");
    m_rr_wire_map_preserved[x][y][c] += delta;
    m_total_preserved[c] += delta;
    // A negative count means the wire was removed more often than it was counted. The test covers
    // the long-driver class only.
    if (m_rr_wire_map_preserved[x][y][c] < 0)
        TARVON_INTERNAL_ERROR("m_rr_wire_map_preserved[x_driver][y_driver][long_direction] >= 0");
}

// The node's demand must be in the preserved grid at this point, because it is subtracted without
// consulting the node filter.
void RR_WIRE_MAP::rip_up_preserved(NODE_ID node)
{
    // The set remembers what has been taken out, so a second call does not subtract the wire
    // again.
    if (!m_ripped_preserved.insert(node).second) return;
    update_demand(node, false);
}

// Leaves the occupancy as it is. If that was counted while a wire was ripped up, the wire is now
// in both grids until update_wire_map() recounts.
void RR_WIRE_MAP::restore_ripped_preserved()
{
    for (const NODE_ID node : m_ripped_preserved) update_demand(node, true);
    m_ripped_preserved = KTL::DENSE_HASH_SET<NODE_ID>();
}

// Grid and totals are cleared together, since the recount adds to both from zero.
void RR_WIRE_MAP::reset_occupancy()
{
    m_rr_wire_map_occupancy = zero_grid(m_nx, m_ny);
    m_total_occupancy.fill(0);
}

void RR_WIRE_MAP::update_wire_map(const ROUTING_FOREST& forest)
{
    if (!m_enabled) return;
    const PROFILE_SECTION profile("Tarvon Incremental Router -- Update Wire Map");
    reset_occupancy();
    for (const auto& net_root : forest.net_roots()) {
        // A node listed under two nets is counted twice, so shared wires can push the demand above
        // capacity, which check_acceptable() looks for.
        for (const NODE_ID node : forest.net_nodes(net_root.first)) {
            if (!m_graph->is_wire(node)) continue;
            // A preserved wire's use is already in the preserved grid, unless it was ripped up.
            if (m_node_filter->is_used(node) && !m_ripped_preserved.contains(node)) continue;
            const auto [x, y] = m_graph->get_xy(node);
            const WIRE_DIRECTION direction = m_graph->get_direction(node);
            add_span(m_rr_wire_map_occupancy,
                     compute_span(x, y, m_graph->get_length(node), direction, m_max_x, m_max_y), 1, &m_total_occupancy);
            if (!m_graph->is_long_wire(node)) continue;
            const int c = long_class(direction);
            if (c < 0) {
                tarvon_debug_print("%s", "INVALID NODE LONG DIRECTION");
                TARVON_INTERNAL_ERROR("0");
            }
            m_rr_wire_map_occupancy[x][y][c] += 1;
            m_total_occupancy[c] += 1;
            // Construction counted this wire at the same driver tile, so its capacity there is at
            // least 1; zero would mean grid and graph disagree.
            if (!(m_rr_wire_map_capacity[x][y][c] > 0))
                TARVON_INTERNAL_ERROR("m_rr_wire_map_capacity[x_driver][y_driver][long_direction] > 0");
        }
    }
}

void RR_WIRE_MAP::check_acceptable(bool acceptable, bool succeeded) const
{
    if (!m_enabled) return;
    // A routing that failed or was not accepted may overuse wires, so it is logged and not
    // checked.
    if (!acceptable || !succeeded) {
        tarvon_debug_print("%s", "Routing is not acceptable");
        return;
    }
    for (int c = 0; c < NUM_WIRE_CLASSES; ++c) {
        for (std::size_t i = 0; i < m_rr_wire_map_capacity.elements().size(); ++i) {
            // The sum is only right when update_wire_map() has run on the final routing, because
            // it leaves out wires that the preserved grid already holds.
            const std::int32_t demand =
                m_rr_wire_map_occupancy.elements()[i][c] + m_rr_wire_map_preserved.elements()[i][c];
            // Full use is allowed: with capacity 5 and preserved 3, an occupancy of 2 passes and 3
            // raises the error.
            if (m_rr_wire_map_capacity.elements()[i][c] < demand) TARVON_INTERNAL_ERROR("demand <= cap");
        }
    }
}

void RR_WIRE_MAP::write_echo_file(int phase, ROUTER_SERVICES* message_manager) const
{
    if (!m_enabled || !message_manager->is_enabled(PRINT_WIRE_MAP)) return;
    // The counter is shared by all maps in the process, so two maps do not write to the same name.
    // The first file written, in phase 2, is ir_wire_map_0-2.echo.
    const std::string name =
        "ir_wire_map_" + std::to_string(s_echo_file_counter) + "-" + std::to_string(phase) + ".echo";
    message_manager->set_file_mode(PRINT_WIRE_MAP);
    message_manager->set_message_file_name(PRINT_WIRE_MAP, name);
    {
        // The inner block ends the stream's life before the message file is closed below.
        MESSAGE_STREAM out = message_manager->open_message_stream(PRINT_WIRE_MAP);
        out << "GLOBAL STATISTICS SECTION\n"
            << " \n";
        for (int c = 0; c < NUM_WIRE_CLASSES; ++c) {
            out << "Statistics for resource: " << WIRE_CLASS_NAMES[c] << "\n";
            out << "\tCapacity: total=" << m_total_capacity[c] << "\n";
            out << "\tDemand(preserved): total=" << m_total_preserved[c] << "\n";
            out << "\tDemand(occupancy): total=" << m_total_occupancy[c] << "\n";
            out << " \n";
        }
        out << " \n"
            << "MAP SECTION\n"
            << " \n";
        enum MAP_KIND { SUPPLY, DEMAND, UTILIZATION };
        constexpr std::array<const char*, 3> kind_names{"Supply", "Demand", "Utilization"};
        for (const MAP_KIND kind : {SUPPLY, DEMAND, UTILIZATION}) {
            for (int c = 0; c < NUM_WIRE_CLASSES; ++c) {
                out << "Wire map (grid size = 1 x 1): " << kind_names[kind] << " (" << WIRE_CLASS_NAMES[c] << ")\n";
                out << "\t";
                for (int x = 0; x < m_nx; ++x) out << x << "\t";
                out << " \n";
                // One printed line per y with x running across, so the [x][y] grid comes out
                // transposed, with y 0 at the top.
                for (int y = 0; y < m_ny; ++y) {
                    out << y << "\t";
                    for (int x = 0; x < m_nx; ++x) {
                        const std::int32_t capacity = m_rr_wire_map_capacity[x][y][c];
                        const std::int32_t preserved = m_rr_wire_map_preserved[x][y][c];
                        // Stays 0 for the utilization of a tile without capacity, which avoids a
                        // division by zero. With capacity 8 and preserved 2 the utilization is
                        // 0.25. The maps show the preserved demand; occupancy appears in the
                        // statistics section.
                        float value = 0.0F;
                        if (kind == SUPPLY)
                            value = static_cast<float>(capacity);
                        else if (kind == DEMAND)
                            value = static_cast<float>(preserved);
                        else if (capacity != 0)
                            value = static_cast<float>(preserved) / static_cast<float>(capacity);
                        out << value << "\t";
                    }
                    out << " \n";
                }
                out << " \n";
            }
        }
    }
    message_manager->close_message_file(PRINT_WIRE_MAP);
    // Advances only when a file was written, so calls that return early leave no gaps in the
    // numbering.
    ++s_echo_file_counter;
}

}  // namespace TARVON
