/*
 * Turns one connection between device nodes into a two-node net on the coarse grid, routes it with
 * congestion negotiation, and converts the resulting forest into device rectangles and a linked
 * list of tile steps. build_connection has to run before route_on_grid, because it fills the
 * netlist that the routing run reads. route_on_grid sets up the services, congestion manager and
 * policy state for a single run, then walks the finished forest twice, once for boxes and once for
 * steps. Both walks append to members, which keep their contents until clear or the next
 * build_connection.
 */
#include "fitter/tarvon/gr/tarvon_gr_router.h"

#include <algorithm>
#include <utility>

#include "fitter/tarvon/common/tarvon_vector_netlist_wrapper.h"
#include "fitter/tarvon/gr/tarvon_gr_congestion_manager.h"
#include "fitter/tarvon/gr/tarvon_gr_options.h"
#include "fitter/tarvon/gr/tarvon_gr_policy.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

using GR_ENGINE = GENERIC_ROUTER<GR_GRAPH, VECTOR_NETLIST_WRAPPER, GR_POLICY>;

// An empty box must be passed over, not merged: the default {0, 0, -1, -1} united with {5, 7, 6,
// 7} would otherwise stretch to {0, 0, 6, 7}.
GR_BOX unite(const GR_BOX& a, const GR_BOX& b)
{
    if (a.is_empty()) return b;
    if (b.is_empty()) return a;
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
}

// NONE is neither horizontal nor vertical, so a node without direction can never count as a turn
// in the box walk.
bool is_horizontal(GR_WIRE_DIR dir) { return dir == GR_WIRE_DIR::RIGHT || dir == GR_WIRE_DIR::LEFT; }
bool is_vertical(GR_WIRE_DIR dir) { return dir == GR_WIRE_DIR::UP || dir == GR_WIRE_DIR::DOWN; }

void print_node_fields(MESSAGE_STREAM& stream, const GR_NODE& node)
{
    stream << "x: " << node.x << ", y: " << node.y << ", dir: " << node.dir << ", wt: " << node.wt << "\n";
}

}  // namespace

GR_ROUTER::GR_ROUTER(GR_GRAPH grid, void* context) : m_grid(std::move(grid)), m_context(context)
{
    const PROFILE_SECTION profile("Tarvon Global Router -- Build GR Router");
}

void GR_ROUTER::clear()
{
    m_total_delay = 0.0f;
    // Swapping with a temporary gives the storage back; a plain clear() would keep the capacity.
    std::vector<GR_GRID_ELEMENT>().swap(m_grid_elements);
    NODE_LISTS().swap(m_netlist);
    std::vector<GR_BOX>().swap(m_bounds);
}

NODE_ID GR_ROUTER::grid_node_of(NODE_ID route_node) const
{
    // Integer division picks the tile: with a tile width of 4, column 10 falls in tile 2. Route
    // nodes in the same tile therefore share one grid node, the directionless short one that
    // serves as a path end.
    const auto [x, y] = m_grid.get_graph()->get_xy(route_node);
    return m_grid.get_node_id(x / m_grid.get_tile_width(), y / m_grid.get_tile_height(), GR_WIRE_DIR::NONE,
                              GR_WIRE_LENGTH::SHORT);
}

void GR_ROUTER::build_connection(std::span<const NODE_ID> source_nodes, std::span<const NODE_ID> sink_nodes,
                                 std::int32_t sink_index)
{
    const PROFILE_SECTION profile("Tarvon Global Router -- Build GR Netlist Connection");
    if (!m_grid.is_enabled()) return;
    // Drops the previous connection, so the netlist holds a single net and old bounds do not mix
    // with new ones. While the grid is disabled, the return above leaves earlier results in place.
    clear();
    if (source_nodes.empty()) TARVON_INTERNAL_ERROR("!sources.empty()");
    const NODE_ID source{grid_node_of(source_nodes.front())};
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (!(sink_index >= 0 && static_cast<std::size_t>(sink_index) < sink_nodes.size())) {
        TARVON_INTERNAL_ERROR("sink_index >= 0 && sink_index < it->second.sink_nodes.size()");
    }
    const NODE_ID sink{grid_node_of(sink_nodes[static_cast<std::size_t>(sink_index)])};
    // The source goes at index 0 and the sink after it; reaches_every_sink depends on this order.
    m_netlist.push_back({source, sink});
}

bool GR_ROUTER::route_on_grid()
{
    const PROFILE_SECTION profile("Tarvon Global Router -- Route on Grid");
    if (!m_grid.is_enabled()) return true;
    ROUTER_SERVICES mm;
    register_router_messages(mm);
    add_global_router_aggregators(mm);

    // The policy state holds plain pointers to this wrapper, the congestion manager and the
    // services. They are declared before the engine's states and so outlive them.
    const VECTOR_NETLIST_WRAPPER netlist(m_netlist);
    const GR_OPTIONS options = GR_OPTIONS::read(mm);
    GR_CONGESTION_MANAGER congestion(&mm, &m_grid, options);
    GR_POLICY_STATE initial_state;
    initial_state.grid = &m_grid;
    initial_state.netlist = &m_netlist;
    initial_state.netlist_wrapper = &netlist;
    initial_state.congestion_manager = &congestion;
    initial_state.context = m_context;
    initial_state.message_manager = &mm;
    // The limits read from the options replace the defaults of GR_POLICY_STATE.
    initial_state.max_heap_ops = options.max_heap_ops;
    initial_state.max_iterations = options.max_iterations;

    const GR_ENGINE engine(&mm);
    // The policy object has no data of its own; everything that changes during the run travels in
    // the state, which is moved in here and must not be used afterwards.
    const GR_ENGINE::STATE final_state = engine.route_all(m_grid, netlist, GR_POLICY(), std::move(initial_state));
    const ROUTER_STATE& rs = final_state.router_state;
    MESSAGE_STREAM stream = mm.get_stream(TARVON_PRINT_ROUTE);
    // Boxes around a path that stops short of the sink would keep the detailed search from ever reaching it.
    if (reaches_every_sink(rs.routing_forest)) {
        // The boxes come first because this walk also sums m_total_delay, which the grid elements
        // need for their remaining delay.
        compute_global_path_bounding_boxes(rs.routing_forest, mm);
        compute_global_path_grid_elements(rs.routing_forest, mm);
    } else {
        stream << "No path to the sink on the grid: no bounds.\n";
    }
    mm.stats().report_stats(false);

    // Tested before the early stop, so a run that ends with both is reported as congested.
    if (congestion.is_congested()) {
        stream << "Unable to solve congestion. No route.\n";
        return false;
    }
    if (rs.stop_routing) {
        stream << "Early exit. No route.\n";
        return false;
    }
    stream << "Success!\n";
    return true;
}

bool GR_ROUTER::reaches_every_sink(const ROUTING_FOREST& forest) const
{
    // Starts at 1 because entry 0 is the source. An empty netlist counts as reached.
    for (std::size_t net = 0; net < m_netlist.size(); ++net) {
        for (std::size_t i = 1; i < m_netlist[net].size(); ++i) {
            if (!forest.has_node(NET_ID{net}, m_netlist[net][i])) return false;
        }
    }
    return true;
}

// The box starts at the node's own tile and grows only along its direction, cut off at the grid
// edge. With 10 columns, a wire going RIGHT from x = 8 with a span of 3 covers columns 8 to 9.
GR_BOX GR_ROUTER::element_box(const GR_NODE& node) const
{
    const int x = node.x;
    const int y = node.y;
    const int across = node.is_long() ? m_grid.get_long_span_across() : 1;
    const int along_y = node.is_long() ? m_grid.get_long_span_along_y() : 1;
    switch (static_cast<GR_WIRE_DIR>(node.dir)) {
    case GR_WIRE_DIR::NONE: return {x, y, x, y};
    case GR_WIRE_DIR::RIGHT: return {x, y, std::min(m_grid.get_nx() - 1, x + across), y};
    case GR_WIRE_DIR::LEFT: return {std::max(0, x - across), y, x, y};
    case GR_WIRE_DIR::UP: return {x, y, x, std::min(m_grid.get_ny() - 1, y + along_y)};
    case GR_WIRE_DIR::DOWN: return {x, std::max(0, y - along_y), x, y};
    }
    TARVON_INTERNAL_ERROR("0");
}

GR_BOX GR_ROUTER::to_device(const GR_BOX& tiles) const
{
    const int w = m_grid.get_tile_width();
    const int h = m_grid.get_tile_height();
    // The upper edges are where the tile after the last one begins: with a tile width of 4, tiles
    // 2 to 3 become columns 8 to 16.
    return {tiles.xmin * w, tiles.ymin * h, (tiles.xmax + 1) * w, (tiles.ymax + 1) * h};
}

void GR_ROUTER::compute_global_path_bounding_boxes(const ROUTING_FOREST& forest, ROUTER_SERVICES& message_manager)
{
    const PROFILE_SECTION profile("Tarvon Global Router -- Compute Global Path Bounding Boxes");
    if (!m_grid.is_enabled()) return;
    MESSAGE_STREAM stream = message_manager.get_stream(DEBUG_GR_ROUTER);
    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        GR_BOX running;
        GR_WIRE_DIR previous = GR_WIRE_DIR::NONE;
        for (const NODE_ID start : forest.root_children(net)) {
            const GR_NODE& node = m_grid.get_node(start);
            stream << "Source ID: " << start << "\n";
            print_node_fields(stream, node);
            running = element_box(node);
            previous = static_cast<GR_WIRE_DIR>(node.dir);
        }
        // Restarts for each net, so after the walk it holds the sum for the last net, which is the
        // whole connection when the netlist has one net.
        m_total_delay = 0.0f;
        for (const std::vector<NODE_ID>& path : get_routing_forest_paths(forest, net)) {
            for (const NODE_ID id : path) {
                const GR_NODE& node = m_grid.get_node(id);
                stream << "NODE ID: " << id << "\n";
                print_node_fields(stream, node);
                m_total_delay += m_grid.get_delay(id);
                const GR_BOX box = element_box(node);
                const auto dir = static_cast<GR_WIRE_DIR>(node.dir);
                // Until a direction is known, nodes just join the box. Short wires as an example:
                // NONE at (2,3) and RIGHT at (2,3) give {2, 3, 3, 3}; UP at (3,3) then stores that
                // box and starts {3, 3, 3, 4}, so the corner tile lies in both.
                if (previous == GR_WIRE_DIR::NONE) {
                    running = unite(running, box);
                    previous = dir;
                } else if ((is_horizontal(previous) && is_vertical(dir)) ||
                           (is_vertical(previous) && is_horizontal(dir))) {
                    // The path turns: the straight run so far is one box, and the turning tile starts the next.
                    m_bounds.push_back(to_device(running));
                    running = box;
                    previous = dir;
                } else {
                    // The direction is left as it was, so a directionless node in mid-path does
                    // not hide a turn that follows it.
                    running = unite(running, box);
                }
            }
            // A box is otherwise stored only at a turn, so the last straight run has to be stored
            // here.
            m_bounds.push_back(to_device(running));
            if (stream.is_enabled()) {
                stream << "GR ROUTE BOUNDARIES:\n";
                for (const GR_BOX& b : m_bounds) {
                    stream << "xmin : " << b.xmin << "\n"
                           << "ymin : " << b.ymin << "\n"
                           << "xmax : " << b.xmax << "\n"
                           << "ymax : " << b.ymax << "\n";
                }
                stream << "GR Total LA Delay: " << m_total_delay << "\n";
            }
        }
    }
}

void GR_ROUTER::compute_global_path_grid_elements(const ROUTING_FOREST& forest, ROUTER_SERVICES& message_manager)
{
    const PROFILE_SECTION profile("Tarvon Global Router -- Compute Global Path Grid Elements List");
    if (!m_grid.is_enabled()) return;
    GR_GRID_ELEMENT current;
    float sum = 0.0f;
    float last_delay = 0.0f;
    std::int32_t id = 0;
    const auto set_fields = [&current](const GR_NODE& node) {
        current.x = node.x;
        current.y = node.y;
        current.dir = node.dir;
        current.wt = node.wt;
    };
    const auto link_child = [this](std::int32_t parent, std::int32_t child) {
        // Searches from the back because the parent is among the newest entries, and directed
        // nodes in one tile can share an id. A parent that was not stored is passed over.
        const auto it = std::find_if(m_grid_elements.rbegin(), m_grid_elements.rend(),
                                     [parent](const GR_GRID_ELEMENT& e) { return e.id == parent; });
        if (it != m_grid_elements.rend()) it->child = child;
    };
    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        for (const NODE_ID start : forest.root_children(net)) {
            current = GR_GRID_ELEMENT();
            set_fields(m_grid.get_node(start));
            current.la_delay = m_total_delay;
            sum = 0.0f;
            last_delay = 0.0f;
            id = 0;
        }
    }
    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        for (const std::vector<NODE_ID>& path : get_routing_forest_paths(forest, net)) {
            for (const NODE_ID node_id : path) {
                const GR_NODE& node = m_grid.get_node(node_id);
                // Entering a tile only opens its element; a later directed node in that tile
                // stores it. For NONE (2,3), RIGHT (2,3) with delay 278, then NONE (3,3), element
                // 0 has delay 0 and element 1 has delay 278 with parent 0.
                if (node.x != current.x || node.y != current.y) {
                    sum += last_delay;
                    current.delay = sum;
                    current.parent = id;
                    ++id;
                    current.id = id;
                    link_child(current.parent, id);
                    set_fields(node);
                    current.child = -1;
                    current.la_delay = m_total_delay - sum;
                    continue;
                }
                set_fields(node);
                current.id = id;
                current.child = -1;
                // Held back until the path leaves the tile, so an element's delay does not include
                // its own wire.
                last_delay = m_grid.get_delay(node_id);
                const auto dir = static_cast<GR_WIRE_DIR>(node.dir);
                if (dir == GR_WIRE_DIR::NONE) continue;
                if (!is_horizontal(dir) && !is_vertical(dir)) TARVON_INTERNAL_ERROR("ge.dir==GR_WIRE_DIR::NONE");
                m_grid_elements.push_back(current);
                // Short wires, and long ones under any other family code, stay a single element.
                if (!(node.is_long() && m_grid.get_family_code() == 52)) continue;
                // A long wire crosses intermediate tiles: one step each, sharing out the wire's delay.
                const int steps = is_horizontal(dir) ? 2 : 1;
                const int dx = dir == GR_WIRE_DIR::RIGHT ? 1 : dir == GR_WIRE_DIR::LEFT ? -1 : 0;
                const int dy = dir == GR_WIRE_DIR::UP ? 1 : dir == GR_WIRE_DIR::DOWN ? -1 : 0;
                float delay = current.delay;
                for (int step = 1; step <= steps; ++step) {
                    GR_GRID_ELEMENT extra = current;
                    extra.x = current.x + step * dx;
                    extra.y = current.y + step * dy;
                    delay = is_horizontal(dir) ? delay + last_delay / 3.0f : sum + last_delay / 2.0f;
                    extra.delay = delay;
                    extra.parent = id;
                    // Advancing the shared id makes the last intermediate step the parent of the
                    // next tile, which keeps the chain unbroken.
                    ++id;
                    extra.id = id;
                    link_child(extra.parent, id);
                    extra.child = -1;
                    extra.la_delay = m_total_delay - delay;
                    m_grid_elements.push_back(extra);
                }
            }
        }
    }
    // The walk stores only directed nodes, so the final tile, entered through a node without
    // direction, is added here.
    m_grid_elements.push_back(current);

    MESSAGE_STREAM stream = message_manager.get_stream(DEBUG_GR_ROUTER);
    // Only the printing depends on the stream; the elements are kept either way.
    if (!stream.is_enabled()) return;
    for (const GR_GRID_ELEMENT& e : m_grid_elements) {
        stream << "ge.id: " << e.id << ", ge.x: " << e.x << ", ge.y: " << e.y << ", ge.dir: " << e.dir
               << ", ge.wt: " << e.wt << ", ge.delay: " << e.delay << ", ge.la_delay: " << e.la_delay
               << ", ge.parent: " << e.parent << ", ge.child: " << e.child << "\n";
    }
}

}  // namespace TARVON
