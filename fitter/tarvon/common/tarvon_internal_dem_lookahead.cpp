/*
 * Estimates the remaining delay from a node to a sink. Inside the sink's fan-in cone the
 * explorer's recorded delay is the answer; elsewhere get_lookahead adds a map-based estimate to
 * the sink's interface delay and, in one mode, a penalty. The maps cover only a box of offsets
 * around the origin, so larger offsets are first reduced by whole runs of the longest wires, whose
 * delay is added. The constructor loads the maps and builds the run table, and the queries are
 * const; the explorer must hold the sink's delays before a real estimate is possible.
 */
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"

#include <climits>
#include <cstdlib>

#include <fmt/ostream.h>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace TARVON {

namespace {

constexpr const char* LOOKAHEAD_LOAD_FAILED = "INTERNAL_DEM_LOOKAHEAD_MANAGER::load_dem_lookahead_maps_jw failed!";

// n whole runs: every field times n when all four are defined, else the delay as it is.
MINMAX_DELAY runs_of(const MINMAX_DELAY& delay, std::int64_t n)
{
    // An undefined delay is passed on unscaled, because multiplying its fields would turn them
    // into meaningless numbers.
    if (!delay.is_defined()) return delay;
    return MINMAX_DELAY(delay.min_rise * n, delay.min_fall * n, delay.max_rise * n, delay.max_fall * n);
}

int run_slot(std::int32_t direction)
{
    switch (static_cast<WIRE_DIRECTION>(direction)) {
    case WIRE_DIRECTION::UP: return INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_UP;
    case WIRE_DIRECTION::DOWN: return INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_DOWN;
    case WIRE_DIRECTION::LEFT: return INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_LEFT;
    case WIRE_DIRECTION::RIGHT: return INTERNAL_DEM_LOOKAHEAD_MANAGER::RUN_RIGHT;
    // Directions outside the four axes have no slot, and build_run_table leaves such wire types
    // out.
    default: return -1;
    }
}

// Fills a map already sized by the caller. The two adjustments go together: adjust_sub is
// dereferenced whenever adjust_add is given, so pass both or neither.
void read_map(DEM_FILE_READER& reader, std::vector<MINMAX_DELAY>& map, const MINMAX_DELAY* adjust_add,
              const MINMAX_DELAY* adjust_sub)
{
    for (MINMAX_DELAY& entry : map) {
        entry = reader.read_ic_delay("a map entry");
        if (adjust_add != nullptr) entry = entry + *adjust_add - *adjust_sub;
        // The 16-byte delay and these 4 bytes make up the DEM_MAP_ENTRY_BYTES that the callers
        // check for in advance.
        reader.skip(4, "fseek(fp, sizeof(unsigned short)*2, SEEK_CUR) == 0", "a map entry's padding");
    }
}

}  // namespace

INTERNAL_DEM_LOOKAHEAD_MANAGER::INTERNAL_DEM_LOOKAHEAD_MANAGER(DEVICE_GRAPH* graph, ROUTER_SERVICES* messages,
                                                               REVERSE_EXPLORER* explorer)
    : m_rr_graph(graph), m_messages(messages), m_reverse_explorer(explorer)
{
    const CONFIG_MANAGER& config = messages->config_manager();
    m_use_long_wire_lookahead = read_use_long_wire_lookahead(config);
    m_dem_includes_avg_ll_and_leim = read_dem_includes_avg_ll_and_leim(config);
    m_penalty = LOOKAHEAD_PENALTY::read(config);
    load_dem_lookahead_maps_jw(DEM_DATA_FILE_NAME);
}

// The reads must follow the file's order: header, wire-type records, box half sizes, placer maps,
// then router maps, one pair per wire-type record.
void INTERNAL_DEM_LOOKAHEAD_MANAGER::load_dem_lookahead_maps_jw(const std::string& file_name)
{
    DEM_FILE_READER reader(file_name, LOOKAHEAD_LOAD_FAILED);
    const DEM_FILE_HEADER header = read_dem_file_header(reader, *m_rr_graph, "INTERNAL_DEM_LOOKAHEAD_MANAGER");
    delta_average_driver_delay = header.delta_average_driver_delay;
    average_labline_delay = header.average_labline_delay;

    m_wire_type_keys.resize(static_cast<std::size_t>(header.num_wiretypes));
    for (std::int32_t i = 0; i < header.num_wiretypes; ++i) {
        const DEM_WIRE_TYPE_RECORD record = read_dem_wire_type_record(reader, i);
        // Keeps the file order, which the hash table does not; the router maps further on carry no
        // key and are matched to their wire type by position alone.
        m_wire_type_keys[static_cast<std::size_t>(i)] = record.key();
        // The record's values replace an earlier one's; the maps are read later.
        static_cast<DEM_WIRE_TYPE&>(m_wire_types[record.key()]) = record.wire_type;
    }

    read_or_fail(reader, &m_box_qw, 1, "m_box_qw");
    read_or_fail(reader, &m_box_qh, 1, "m_box_qh");
    // read_or_fail left the average manager's failure text in the reader; the remaining reads must
    // report this loader's.
    reader.set_short_read_text(LOOKAHEAD_LOAD_FAILED);
    if (!(m_box_qw >= 0 && m_box_qw < INT_MAX)) TARVON_INTERNAL_ERROR("m_box_qw >= 0 && m_box_qw < INT_MAX");
    if (!(m_box_qh >= 0 && m_box_qh < INT_MAX)) TARVON_INTERNAL_ERROR("m_box_qh >= 0 && m_box_qh < INT_MAX");
    // Unsigned 64 bits hold the product of any two valid sides: a huge box cannot wrap into a small count.
    const std::uint64_t entries = (2 * std::uint64_t(m_box_qw) + 1) * (2 * std::uint64_t(m_box_qh) + 1);
    if (!(entries < INT_MAX)) TARVON_INTERNAL_ERROR("m_entries >= 0 && m_entries < INT_MAX");
    // Half sizes 2 and 1 give 5 * 3 = 15 entries per map, so a pair of maps has 30 entries and
    // takes 600 bytes in the file.
    m_entries = static_cast<std::int32_t>(entries);
    const auto map_pair = 2 * static_cast<std::uint64_t>(m_entries);

    // Comes before the maps are allocated, so a false box size ends in the load failure instead of
    // a huge allocation.
    reader.require(map_pair, DEM_MAP_ENTRY_BYTES, "the placer maps");
    for (auto& map : m_placer_maps) {
        map.assign(static_cast<std::size_t>(m_entries), MINMAX_DELAY());
        read_map(reader, map, nullptr, nullptr);
    }
    tarvon_debug_print("Read placer maps. m_box_qw:%d, m_box_qh:%d", m_box_qw, m_box_qh);

    for (std::size_t l = 0; l < m_wire_type_keys.size(); ++l) {
        // The key was inserted while the records were read, so this finds an existing entry. For a
        // repeated key, the later pair of maps overwrites the earlier one.
        DEM_LOOKAHEAD_WIRE_TYPE& entry = m_wire_types[m_wire_type_keys[l]];
        reader.require(map_pair, DEM_MAP_ENTRY_BYTES, "a wire type's router maps");
        for (auto& map : entry.router_maps) {
            map.assign(static_cast<std::size_t>(m_entries), MINMAX_DELAY());
            // The wire's own full-length delay replaces the average driver delay in each entry at
            // load time, so a lookup needs no correction: 500 ps in the file with 100 full length
            // and 40 driver is stored as 560.
            read_map(reader, map, &entry.full_length_delay, &delta_average_driver_delay);
        }
        tarvon_debug_print("Read router map[%d] ", static_cast<int>(l));
    }
    build_run_table();
}

// Picks the longest wire for each direction and class, short (0) or long (1). A length of 0
// remains where the file has no such wire, and runs_needed relies on that as its mark for a
// missing one.
void INTERNAL_DEM_LOOKAHEAD_MANAGER::build_run_table()
{
    for (int d = 0; d < 4; ++d)
        for (int c = 0; c < 2; ++c) {
            m_run_length[d][c] = 0;
            m_run_delay[d][c] = MINMAX_DELAY::zero();
        }
    for (const DEM_WIRE_TYPE_KEY& key : m_wire_type_keys) {
        const DEM_LOOKAHEAD_WIRE_TYPE& e = m_wire_types[key];
        const int d = run_slot(e.direction);
        if (d < 0) continue;
        if (e.length > m_run_length[d][e.is_long]) {
            m_run_length[d][e.is_long] = e.length;
            m_run_delay[d][e.is_long] = e.full_length_delay;
        }
    }
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) {
        for (const int c : {1, 0}) {
            std::string line;
            try_format(line, "wires to run to box (len,delay) {}:  up:{},{} down:{},{} left:{},{} right:{},{}",
                       c == 1 ? "long" : "short", m_run_length[RUN_UP][c], fmt::streamed(m_run_delay[RUN_UP][c]),
                       m_run_length[RUN_DOWN][c], fmt::streamed(m_run_delay[RUN_DOWN][c]), m_run_length[RUN_LEFT][c],
                       fmt::streamed(m_run_delay[RUN_LEFT][c]), m_run_length[RUN_RIGHT][c],
                       fmt::streamed(m_run_delay[RUN_RIGHT][c]));
            tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", line.c_str());
        }
    }
}

const DEM_LOOKAHEAD_WIRE_TYPE* INTERNAL_DEM_LOOKAHEAD_MANAGER::find_wire_type(std::int32_t direction,
                                                                              std::int32_t length) const
{
    const auto it = m_wire_types.find({direction, length});
    return it == m_wire_types.end() ? nullptr : &it->second;
}

// Returns the tiles covered by enough whole runs to close `excess`, which must be positive, or -1
// if no wire runs that way. With `add` false the previous result is overwritten.
int INTERNAL_DEM_LOOKAHEAD_MANAGER::runs_needed(RUN_DIRECTION d, bool long_wires, int excess, MINMAX_DELAY& result,
                                                bool add) const
{
    int c = long_wires ? 1 : 0;
    // The other class stands in when the preferred one has no wire in this direction.
    if (m_run_length[d][c] == 0) c = 1 - c;
    const std::int32_t length = m_run_length[d][c];
    if (length == 0) {
        // No wire of the file runs this way: the offset cannot be closed, so the node is priced out.
        result = MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS);
        return -1;
    }
    // Rounds up, so the runs may overshoot: length 4 and excess 5 give (3 + 5) / 4 = 2 runs
    // covering 8 tiles.
    const int n = (length - 1 + excess) / length;
    const MINMAX_DELAY runs = runs_of(m_run_delay[d][c], n);
    result = add ? result + runs : runs;
    return n * length;
}

// Changes dx and dy in place to the offset left after the runs. With half size 6 and runs of 4, an
// offset of 13 exceeds the box by 7, takes 2 runs and becomes 5.
void INTERNAL_DEM_LOOKAHEAD_MANAGER::run_wires_to_box(MINMAX_DELAY& result, int& dx, int& dy, bool long_wires) const
{
    result = MINMAX_DELAY::zero();
    bool unreachable = false;
    const auto cover = [&](int& offset, int half, RUN_DIRECTION towards_plus, RUN_DIRECTION towards_minus, bool add) {
        if (offset > half) {
            const int covered = runs_needed(towards_plus, long_wires, offset - half, result, add);
            if (covered < 0) unreachable = true;
            // An offset that cannot be covered is clamped to the box edge, so the range checks
            // below still hold and the caller can still index a map.
            offset = covered < 0 ? half : offset - covered;
        } else if (offset < -half) {
            const int covered = runs_needed(towards_minus, long_wires, -half - offset, result, add);
            if (covered < 0) unreachable = true;
            offset = covered < 0 ? -half : offset + covered;
        }
    };
    // The x axis sets the result and the y axis adds to it, so this order matters: swapped, the x
    // runs would discard the y delay.
    cover(dx, m_box_qw, RUN_RIGHT, RUN_LEFT, false);
    cover(dy, m_box_qh, RUN_UP, RUN_DOWN, true);
    // Set again because the y runs may have been added on top of an unreachable x axis.
    if (unreachable) result = MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS);
    // Overshoot can reach length - 1 tiles past the near edge, so this holds as long as the run
    // used is no longer than the box's full width, 2 * m_box_qw + 1.
    if (!(dx >= -m_box_qw && dx <= m_box_qw)) TARVON_INTERNAL_ERROR("dx >= -m_box_qw && dx <= m_box_qw");
    if (!(dy >= -m_box_qh && dy <= m_box_qh)) TARVON_INTERNAL_ERROR("dy >= -m_box_qh && dy <= m_box_qh");
}

bool INTERNAL_DEM_LOOKAHEAD_MANAGER::lookup_router_map(std::int32_t direction, std::int32_t length, bool long_wires,
                                                       std::pair<int, int> from, std::pair<int, int> to,
                                                       MINMAX_DELAY& result) const
{
    const DEM_LOOKAHEAD_WIRE_TYPE* entry = find_wire_type(direction, length);
    // On false, `result` is left untouched and the caller falls back to the placer map.
    if (entry == nullptr) return false;
    int dx = to.first - from.first, dy = to.second - from.second;
    run_wires_to_box(result, dx, dy, long_wires);
    result = result + entry->router_maps[long_wires][static_cast<std::size_t>(get_box_index(dx, dy))];
    return true;
}

MINMAX_DELAY INTERNAL_DEM_LOOKAHEAD_MANAGER::get_dem_lookahead(NODE_ID node, NODE_ID target, bool long_wires,
                                                               bool& used_placer_map) const
{
    const SINK_INFO* sink_info = m_reverse_explorer->find_cached_delays(target);
    if (sink_info == nullptr) TARVON_INTERNAL_ERROR("sink_info");
    // Offsets are measured to the sink's entry point, not to the target node's own position.
    const std::pair<int, int> to{sink_info->entry_point.first, sink_info->entry_point.second};
    const std::pair<int, int> from = m_rr_graph->get_xy(node);
    MINMAX_DELAY result = MINMAX_DELAY::zero();
    used_placer_map = false;
    if (lookup_router_map(static_cast<std::int32_t>(m_rr_graph->get_direction(node)), m_rr_graph->get_length(node),
                          long_wires, from, to, result)) {
        if (!m_dem_includes_avg_ll_and_leim) {
            // In this mode get_lookahead adds the sink's fastest interface delay, so the average
            // LAB line share is taken out first. Each field is floored at zero: 300 - 340 gives 0,
            // not -40.
            result = result - average_labline_delay;
            for (std::int64_t* f : {&result.min_rise, &result.min_fall, &result.max_rise, &result.max_fall})
                if (*f < 1) *f = 0;
        }
        return result;
    }
    const SUBGRAPH_CLASS subgraph = m_rr_graph->get_subgraph(node);
    // Other subgraphs get no map estimate; used_placer_map stays false, so the caller may still
    // add its penalty.
    if (subgraph != SUBGRAPH_CORE && subgraph != SUBGRAPH_CLOCK) return MINMAX_DELAY::zero();
    used_placer_map = true;
    int dx = to.first - from.first, dy = to.second - from.second;
    run_wires_to_box(result, dx, dy, long_wires);
    return result + m_placer_maps[long_wires][static_cast<std::size_t>(get_box_index(dx, dy))];
}

MINMAX_DELAY INTERNAL_DEM_LOOKAHEAD_MANAGER::get_lookahead(NODE_ID node, NODE_ID target) const
{
    if (node == target) return MINMAX_DELAY::zero();
    TARVON_ASSERT(m_reverse_explorer);
    const SINK_INFO* sink_info = m_reverse_explorer->find_cached_delays(target);
    // A sink that has not been explored gives no guidance, so the estimate is zero. This also
    // keeps get_dem_lookahead from raising its internal error below.
    if (sink_info == nullptr) return MINMAX_DELAY::zero();
    const CONE_NODE_INFO* cone = sink_info->find_cone_node(node);
    // A LAB-local node can reach the sink only through the cone; outside it the node is priced
    // out, in line with is_reachable.
    if (cone == nullptr && m_rr_graph->is_lab_local(node)) return MINMAX_DELAY(UNREACHABLE_LOOKAHEAD_PS);

    const auto [x, y] = m_rr_graph->get_xy(node);
    // Used only in the printed breakdown; the returned delay does not depend on it.
    const int distance = std::abs(x - sink_info->entry_point.first) + std::abs(y - sink_info->entry_point.second);
    MESSAGE_STREAM stream = m_messages->get_stream(TARVON_DELAY);
    if (cone != nullptr) {
        const MINMAX_DELAY la = cone->la.to_minmax();
        if (stream.is_enabled()) {
            stream << "Lookahead breakdown:\n";
            const MESSAGE_INDENT_GUARD indent(m_messages);
            stream << "LA from the fanin cone: " << la << "\n"
                   << "Distance: " << distance << "\n";
        }
        return la;
    }

    bool used_placer_map = false;
    const MINMAX_DELAY dem = get_dem_lookahead(node, target, m_use_long_wire_lookahead, used_placer_map);
    // The penalty applies only when the delay did not come from a placer map and the data leaves
    // out the average LAB line share.
    const MINMAX_DELAY penalty = !used_placer_map && !m_dem_includes_avg_ll_and_leim
                                     ? m_penalty.for_node(*m_rr_graph, node, sink_info->entry_point)
                                     : MINMAX_DELAY::zero();
    const MINMAX_DELAY interface_delay =
        (m_dem_includes_avg_ll_and_leim ? sink_info->missing_from_dem : sink_info->fastest_interface_delay).to_minmax();
    const MINMAX_DELAY result = dem + interface_delay + penalty;
    if (stream.is_enabled()) {
        stream << "Lookahead breakdown:\n";
        const MESSAGE_INDENT_GUARD indent(m_messages);
        stream << "DEM Delta LA:       " << dem << "\n"
               << (m_dem_includes_avg_ll_and_leim ? "Missing from dem:   " : "Fastest Interface:  ") << interface_delay
               << "\n"
               << "penalty: " << penalty << "\n"
               << "Distance: " << distance << "\n";
    }
    return result;
}

// True for a node that is not LAB-local means only that it is not ruled out, not that a route
// exists.
bool INTERNAL_DEM_LOOKAHEAD_MANAGER::is_reachable(NODE_ID node, NODE_ID target) const
{
    if (node == target || !m_rr_graph->is_lab_local(node)) return true;
    return m_reverse_explorer->find_cone_delays(node, target) != nullptr;
}

bool INTERNAL_DEM_LOOKAHEAD_MANAGER::is_lookahead_node(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("node_id != KGL::INVALID_ID");
    // Narrower than get_dem_lookahead, which also prices clock nodes from the placer maps.
    return m_rr_graph->get_subgraph(node) == SUBGRAPH_CORE;
}

}  // namespace TARVON
