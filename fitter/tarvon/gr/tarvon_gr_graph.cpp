/*
 * Builds the global router's coarse grid and fills it from the device's wires. The constructor
 * picks tile size and long span by base family, build_adjacent_graph creates the nodes and edges,
 * and load_capacity_and_delay then sorts each usable wire into one grid node to count it, count
 * its use and sample its delay. That order matters: loading looks up nodes that building has
 * registered, and an unknown node is an internal error. When the global router is off, these steps
 * and the echoes return at once and the grid stays empty. The getters and echo files read the
 * per-node maps that loading or set_node_resources filled.
 */
#include "fitter/tarvon/gr/tarvon_gr_graph.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/gr/tarvon_gr_options.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

namespace {

constexpr int NUM_DIRS = 5;
constexpr int NUM_LENGTHS = 2;
// Loading counts no wires for the NONE/LONG node of a tile, yet each long route passes through it.
// This fixed capacity keeps it from being priced as a node without capacity.
constexpr std::int32_t NONE_LONG_CAPACITY = 1000000;

// Names split once from one comma-separated literal, as the echo files print them.
std::vector<std::string> split_names(const char* literal)
{
    std::string text(literal);
    // Commas become blanks and empty words are dropped, so "RIGHT, LEFT" and "RIGHT,LEFT" give the
    // same two names.
    for (char& c : text)
        if (c == ',') c = ' ';
    std::vector<std::string> names;
    std::string word;
    // The appended blank flushes the last word, which has no separator after it.
    for (const char c : text + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            names.push_back(word);
            word.clear();
        }
    }
    return names;
}

const std::vector<std::string>& dir_names()
{
    // The order must follow the values of GR_WIRE_DIR, because the enum value is the index: LEFT
    // is 2 and reads the third name.
    static const std::vector<std::string> names = split_names("NONE,RIGHT, LEFT, UP, DOWN");
    return names;
}

const std::vector<std::string>& length_names()
{
    static const std::vector<std::string> names = split_names("SHORT,LONG");
    return names;
}

// The device point a wire ends at: its start moved by its length along its route direction 1 (x) or 4 (y).
std::pair<int, int> end_point(const DYGR_ROUTE_NODE& node)
{
    // A wire at x 5 with length 4 and direction 1 ends at x 9. With a direction other than 1 or 4
    // the start point itself is returned.
    if (node.direction == 1) return {node.x + node.length, node.y};
    if (node.direction == 4) return {node.x, node.y + node.length};
    return {node.x, node.y};
}

// Delay samples of one grid element while the grid loads.
struct DELAY_SAMPLES {
    float sum = 0.0f;
    std::int32_t count = 0;
};

// The counters belong to the process, not to a grid, so a second grid's echo continues the
// numbering instead of reusing a file name. Capacity and delay files are numbered apart.
std::uint32_t s_capacity_echo_counter = 0;
std::uint32_t s_delay_echo_counter = 0;

}  // namespace

// The returned view stays valid because the names live in a static vector. A value outside the
// enum makes at() throw.
std::string_view to_string(GR_WIRE_DIR dir) { return dir_names().at(static_cast<std::size_t>(dir)); }
std::string_view to_string(GR_WIRE_LENGTH length) { return length_names().at(static_cast<std::size_t>(length)); }

GR_GRAPH::GR_GRAPH(int device_columns, int device_rows, DYGR_GRAPH_WRAPPER* graph, RR_NODE_FILTER* node_filter)
    : m_device_columns(device_columns), m_device_rows(device_rows), m_graph(graph), m_node_filter(node_filter)
{
    const PROFILE_SECTION profile("Tarvon Global Graph -- Build GR Graph");
    m_enabled = read_global_router_enabled();
    // A disabled grid keeps zero tiles and no timing model; the graph is not consulted at all.
    if (!m_enabled) return;
    m_family_code = graph->get_family_enum();
    m_base_family_code = graph->get_base_family_enum();
    // The tile geometry follows the base family, while the family code read above is kept for the
    // length limits used in loading. The two spans say how many tiles away a long wire may land,
    // across and along y.
    switch (m_base_family_code) {
    case 29: m_tile_width = 12, m_tile_height = 8, m_long_span_across = 1, m_long_span_along_y = 1; break;
    case 52: m_tile_width = 8, m_tile_height = 8, m_long_span_across = 3, m_long_span_along_y = 2; break;
    default: TARVON_INTERNAL_ERROR("0");
    }
    // Rounds up, so a partly filled last tile still counts: 25 columns in tiles of 12 give 24 / 12
    // + 1 = 3 tiles, and 24 columns give 23 / 12 + 1 = 2.
    m_nx = (device_columns - 1) / m_tile_width + 1;
    m_ny = (device_rows - 1) / m_tile_height + 1;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device) TARVON_INTERNAL_ERROR("dev_device");
    // The default model is needed only for its corner, which selects the wire delay model kept by
    // the grid.
    const std::shared_ptr<const TDB_TIMING_MODEL> model =
        TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
    m_timing_model =
        FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(), 0, model->get_corner());
}

void GR_GRAPH::build_adjacent_graph()
{
    const PROFILE_SECTION profile("Tarvon Global Graph -- Build Adjacent Graph");
    if (!m_enabled) return;
    // Edge tiles get all ten nodes too, so a lookup inside the grid cannot fail. The map entries
    // are created here because the getters treat a missing entry as an internal error.
    for (int tx = 0; tx < m_nx; ++tx) {
        for (int ty = 0; ty < m_ny; ++ty) {
            for (int dir = 0; dir < NUM_DIRS; ++dir) {
                for (int length = 0; length < NUM_LENGTHS; ++length) {
                    GR_NODE payload;
                    // The payload stores x and y in signed 10-bit fields, so tile indices have to
                    // stay at 511 or below.
                    payload.x = tx;
                    payload.y = ty;
                    payload.dir = dir;
                    payload.wt = length;
                    const NODE_ID id{m_adjacency.add_node(payload)};
                    // Tile (2, 3), RIGHT, LONG gets index 2 * 65536 + 3 * 64 + 1 * 4 + 1 = 131269.
                    m_index_to_node_id_map[element_index(tx, ty, dir, length)] = id;
                    m_capacity[id] = 0;
                    m_occupancy[id] = 0.0f;
                    m_delay[id] = 0.0f;
                }
            }
        }
    }
    constexpr auto SHORT = GR_WIRE_LENGTH::SHORT;
    constexpr auto LONG = GR_WIRE_LENGTH::LONG;
    constexpr std::array<GR_WIRE_DIR, 4> DIRECTIONS = {GR_WIRE_DIR::RIGHT, GR_WIRE_DIR::LEFT, GR_WIRE_DIR::UP,
                                                       GR_WIRE_DIR::DOWN};
    // Edges need a second pass, since they refer to nodes of neighbouring tiles that exist only
    // after the first one is complete.
    for (int tx = 0; tx < m_nx; ++tx) {
        for (int ty = 0; ty < m_ny; ++ty) {
            const auto n = [&](GR_WIRE_DIR d, GR_WIRE_LENGTH l) { return get_node_id(tx, ty, d, l); };
            const auto edge = [this](NODE_ID from, NODE_ID to) { m_adjacency.add_edge(from.value, to.value); };
            // A route changes between short and long wires only here, through the two NONE nodes
            // of a tile. Direction nodes lead to NONE nodes alone, so a turn also passes through
            // NONE.
            edge(n(GR_WIRE_DIR::NONE, LONG), n(GR_WIRE_DIR::NONE, SHORT));
            edge(n(GR_WIRE_DIR::NONE, SHORT), n(GR_WIRE_DIR::NONE, LONG));
            for (const GR_WIRE_DIR d : DIRECTIONS) edge(n(GR_WIRE_DIR::NONE, SHORT), n(d, SHORT));
            const NODE_ID none_short = n(GR_WIRE_DIR::NONE, SHORT);
            // Arrivals are added from the receiving tile: the RIGHT wires of the left neighbour
            // end here. At the border the guard drops the edge, which leaves an outward direction
            // node as a dead end.
            if (tx > 0) edge(get_node_id(tx - 1, ty, GR_WIRE_DIR::RIGHT, SHORT), none_short);
            if (tx + 1 < m_nx) edge(get_node_id(tx + 1, ty, GR_WIRE_DIR::LEFT, SHORT), none_short);
            if (ty > 0) edge(get_node_id(tx, ty - 1, GR_WIRE_DIR::UP, SHORT), none_short);
            if (ty + 1 < m_ny) edge(get_node_id(tx, ty + 1, GR_WIRE_DIR::DOWN, SHORT), none_short);
            for (const GR_WIRE_DIR d : DIRECTIONS) edge(n(GR_WIRE_DIR::NONE, LONG), n(d, LONG));
            const NODE_ID none_long = n(GR_WIRE_DIR::NONE, LONG);
            // With a span of 3, tile 5 receives the RIGHT long wires of tiles 4, 3 and 2; seen
            // from tile 2, one long node reaches tiles 3, 4 and 5. The conditions keep the source
            // tile inside the grid.
            for (int i = 0; i < m_long_span_across; ++i) {
                if (i < tx) edge(get_node_id(tx - 1 - i, ty, GR_WIRE_DIR::RIGHT, LONG), none_long);
                if (tx + 1 + i < m_nx) edge(get_node_id(tx + 1 + i, ty, GR_WIRE_DIR::LEFT, LONG), none_long);
            }
            for (int i = 0; i < m_long_span_along_y; ++i) {
                if (i < ty) edge(get_node_id(tx, ty - 1 - i, GR_WIRE_DIR::UP, LONG), none_long);
                if (ty + 1 + i < m_ny) edge(get_node_id(tx, ty + 1 + i, GR_WIRE_DIR::DOWN, LONG), none_long);
            }
        }
    }
    if (!m_adjacency.is_finalized()) m_adjacency.finalize();
}

void GR_GRAPH::load_capacity_and_delay()
{
    const PROFILE_SECTION profile("Tarvon Global Graph -- Load GR Graph Capacity and Delay");
    if (!m_enabled) return;
    const std::int64_t num_grid_nodes = m_adjacency.num_nodes();
    // Starting from zero lets the load run again without counting wires twice.
    for (const NODE_ID id : node_ids(num_grid_nodes)) {
        const GR_NODE& node = m_adjacency.node(id.value);
        m_delay[id] = 0.0f;
        m_capacity[id] = node.dir == static_cast<int>(GR_WIRE_DIR::NONE) && node.is_long() ? NONE_LONG_CAPACITY : 0;
        m_occupancy[id] = 0.0f;
    }
    if (!(m_nx >= 0 && m_ny >= 0)) TARVON_INTERNAL_ERROR("num_rows >= 0 && num_cols >= 0");
    std::vector<DELAY_SAMPLES> samples(static_cast<std::size_t>(num_grid_nodes));
    // Chosen by the family code, not by the base family that set the tile size.
    const int reference_element = m_family_code == 52 ? 276 : 274;
    const double horizontal_reference = m_family_code == 52 ? 10.0 : 6.0;

    const DYGR_GRAPH_WRAPPER& graph = *m_graph;
    const auto is_wire = [&graph](NODE_ID n) {
        const int kind = graph.get_element_kind(n);
        return kind == DEV_ELEMENT_KIND_H_WIRE || kind == DEV_ELEMENT_KIND_V_WIRE;
    };
    // A wire's end or far point can lie past the device's edge: it counts in the edge tile.
    const auto tile_x = [this](int x) { return std::clamp(x, 0, m_device_columns - 1) / m_tile_width; };
    const auto tile_y = [this](int y) { return std::clamp(y, 0, m_device_rows - 1) / m_tile_height; };
    const auto tile_node = [&](int x, int y, GR_WIRE_DIR dir, GR_WIRE_LENGTH length) {
        return get_node_id(tile_x(x), tile_y(y), dir, length);
    };
    std::vector<NODE_ID> fanouts;
    const std::int64_t num_nodes{graph.get_device_util().get_route_graph()->get_num_elements()};
    for (const NODE_ID n : node_ids(num_nodes)) {
        // Clock wires and forbidden nodes offer no capacity to the grid, so they are left out
        // before any counting.
        if (!is_wire(n) || graph.get_subgraph(n) == SUBGRAPH_CLOCK || graph.is_forbidden(n)) continue;
        const DYGR_ROUTE_NODE wire = graph.get_node(n);
        const auto [x0, y0] = end_point(wire);

        // Direction and span: the farthest fanout end point straight along a row or a column.
        int w = 0;
        GR_WIRE_DIR dir = GR_WIRE_DIR::NONE;
        graph.get_fanouts(n, fanouts);
        // Only fanouts exactly in line with the wire's end count; a diagonal one says nothing
        // about direction. The strict comparison keeps the first of two equally far fanouts, and a
        // fanout ending at the same point has distance 0 and never wins.
        for (const NODE_ID m : fanouts) {
            if (graph.is_virtual(m) || graph.get_num_fanouts(m) <= 0 || !is_wire(m) || graph.is_forbidden(m)) continue;
            const DYGR_ROUTE_NODE next = graph.get_node(m);
            if (next.direction < 1 || next.direction > 4) continue;
            const auto [x1, y1] = end_point(next);
            if (x1 == x0 && y1 != y0) {
                const int d = y1 - y0;
                if (std::abs(d) > std::abs(w)) w = d, dir = d > 0 ? GR_WIRE_DIR::UP : GR_WIRE_DIR::DOWN;
            } else if (y1 == y0) {
                const int d = x1 - x0;
                if (std::abs(d) > std::abs(w)) w = d, dir = d > 0 ? GR_WIRE_DIR::RIGHT : GR_WIRE_DIR::LEFT;
            }
        }
        int span = std::abs(w);
        // The distance is shortened by one except to the left: 7 to the right gives span 6, 7 to
        // the left stays 7. Without a usable fanout the span is 0 and the wire is skipped.
        if (dir != GR_WIRE_DIR::LEFT) span = std::max(span - 1, 0);
        if (span == 0) continue;
        const bool horizontal = dir == GR_WIRE_DIR::RIGHT || dir == GR_WIRE_DIR::LEFT;
        const int x_far = dir == GR_WIRE_DIR::RIGHT ? x0 + span : dir == GR_WIRE_DIR::LEFT ? x0 - span : x0;
        const int y_far = dir == GR_WIRE_DIR::UP ? y0 + span : dir == GR_WIRE_DIR::DOWN ? y0 - span : y0;
        // Horizontal wires are long from span 13 with reference 10 and from span 8 with reference
        // 6; vertical ones from span 5.
        const bool is_long = horizontal ? span > 1.2 * horizontal_reference : span > 4.8;
        const GR_WIRE_LENGTH length = is_long ? GR_WIRE_LENGTH::LONG : GR_WIRE_LENGTH::SHORT;
        const bool same_tile = tile_x(x0) == tile_x(x_far) && tile_y(y0) == tile_y(y_far);
        const bool used = m_node_filter != nullptr && m_node_filter->is_used(n);
        // A short wire that stays in its tile adds to NONE/SHORT. A long one is dropped, since the
        // NONE/LONG capacity is fixed.
        if (same_tile) {
            if (is_long) continue;
            const NODE_ID id = tile_node(x0, y0, GR_WIRE_DIR::NONE, GR_WIRE_LENGTH::SHORT);
            ++m_capacity[id];
            if (used) m_occupancy[id] += 1.0f;
            continue;
        }
        const NODE_ID id = tile_node(x0, y0, dir, length);
        ++m_capacity[id];
        // A used wire has also been counted in the capacity, so loading never leaves more
        // occupancy than capacity.
        if (used) m_occupancy[id] += 1.0f;

        DELAY_SAMPLES& sample = samples[static_cast<std::size_t>(id.value)];
        // Long wires and the two named elements are always sampled. Other short wires contribute
        // only while the node has fewer than two samples, so that a node lacking the preferred
        // kinds still gets an average.
        if (!(is_long || wire.element == reference_element || wire.element == 294 || sample.count <= 1)) continue;
        const int index = m_timing_model->get_wire_delay_index(graph.node_id_to_gid(n).value);
        // The wire has no delay record; its capacity stays counted.
        if (index == -1 || index == FDI_TIMING_MODEL::INVALID_WIRE_DELAY_INDEX) continue;
        float delay = m_timing_model->get_wire_delay_record(index).delay;
        // Short delays are averaged per device step and scaled to a tile at the end: a delay of 60
        // over span 5 is 10 per step, hence 120 for a tile 12 wide. Long wires keep their whole
        // delay.
        if (!is_long) delay /= static_cast<float>(span + 1);
        sample.sum += delay;
        ++sample.count;
    }

    for (const NODE_ID id : node_ids(num_grid_nodes)) {
        const GR_NODE& node = m_adjacency.node(id.value);
        const auto dir = static_cast<GR_WIRE_DIR>(node.dir);
        if (dir == GR_WIRE_DIR::NONE) continue;
        const DELAY_SAMPLES& sample = samples[static_cast<std::size_t>(id.value)];
        // A node without samples gets 1.0 instead of a division by zero; if short, it is scaled
        // below like the others. NONE nodes keep delay 0.
        float average = sample.count >= 1 ? sample.sum / static_cast<float>(sample.count) : 1.0f;
        if (!node.is_long()) {
            average *= static_cast<float>(dir == GR_WIRE_DIR::RIGHT || dir == GR_WIRE_DIR::LEFT ? m_tile_width
                                                                                                : m_tile_height);
        }
        m_delay[id] = average;
    }
}

void GR_GRAPH::write_capacity_echo(MESSAGE_MANAGER& message_manager) const { write_echo(message_manager, true); }
void GR_GRAPH::write_delay_echo(MESSAGE_MANAGER& message_manager) const { write_echo(message_manager, false); }

void GR_GRAPH::write_echo(MESSAGE_MANAGER& message_manager, bool capacity) const
{
    // Returning here leaves the counter alone, so file numbers have no gaps for echoes that were
    // switched off.
    if (!m_enabled || !message_manager.is_enabled(PRINT_GR_GRAPH)) return;
    std::uint32_t& counter = capacity ? s_capacity_echo_counter : s_delay_echo_counter;
    const std::string name = std::string(capacity ? "ir_gr_cap_" : "ir_gr_delay_") + std::to_string(counter) + ".echo";
    message_manager.set_file_mode(PRINT_GR_GRAPH);
    message_manager.set_message_file_name(PRINT_GR_GRAPH, name);
    {
        MESSAGE_STREAM out = message_manager.open_message_stream(PRINT_GR_GRAPH);
        for (int length = 0; length < NUM_LENGTHS; ++length) {
            for (int dir = 0; dir < NUM_DIRS; ++dir) {
                out << length_names()[static_cast<std::size_t>(length)] << " "
                    << dir_names()[static_cast<std::size_t>(dir)] << "\n\n";
                for (int tx = 0; tx < m_nx; ++tx) out << tx << "\t";
                out << " \n";
                // Rows run from the highest ty down, so that UP points up in the printed table.
                for (int ty = m_ny - 1; ty >= 0; --ty) {
                    out << ty << "\t";
                    for (int tx = 0; tx < m_nx; ++tx) {
                        const NODE_ID id =
                            get_node_id(tx, ty, static_cast<GR_WIRE_DIR>(dir), static_cast<GR_WIRE_LENGTH>(length));
                        out << (capacity ? static_cast<float>(get_capacity(id)) : get_delay(id)) << "\t";
                    }
                    out << " \n";
                }
                out << " \n";
            }
        }
    }
    // The stream's scope has ended above, so it is destroyed before its file is closed.
    message_manager.close_message_file(PRINT_GR_GRAPH);
    ++counter;
}

NODE_ID GR_GRAPH::get_node_id(int tx, int ty, GR_WIRE_DIR dir, GR_WIRE_LENGTH length) const
{
    const auto it = m_index_to_node_id_map.find(element_index(tx, ty, static_cast<int>(dir), static_cast<int>(length)));
    if (!(it != m_index_to_node_id_map.end())) TARVON_INTERNAL_ERROR("it != m_index_to_node_id_map.end()");
    return it->second;
}

namespace {

template <class VALUE>
VALUE value_of(const KTL::DENSE_HASH<NODE_ID, VALUE>& map, NODE_ID node)
{
    // A missing node is an error here, not a silent zero as in the congestion manager's lookups.
    const auto it = map.find(node);
    if (!(it != map.end())) TARVON_INTERNAL_ERROR("it != m_node_map.end()");
    return it->second;
}

}  // namespace

void GR_GRAPH::set_node_resources(NODE_ID node, std::int32_t capacity, float occupancy)
{
    // Called only for its check: operator[] below would otherwise create entries for a node the
    // grid does not have.
    value_of(m_capacity, node);
    m_capacity[node] = capacity;
    m_occupancy[node] = occupancy;
}

std::int32_t GR_GRAPH::get_capacity(NODE_ID node) const { return value_of(m_capacity, node); }
float GR_GRAPH::get_occupancy(NODE_ID node) const { return value_of(m_occupancy, node); }
float GR_GRAPH::get_delay(NODE_ID node) const { return value_of(m_delay, node); }

}  // namespace TARVON
