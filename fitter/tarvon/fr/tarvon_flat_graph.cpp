/*
 * Builds and answers questions about a compact routing graph in which each node is a fixed-size
 * record and each edge a 32-bit node number. The constructor copies the permitted elements of the
 * host's route graph into dense node ids, then fills the fanout rows and derives the fanin rows
 * from them. Nodes added later lie above the last physical id and get their edges through a
 * pending list that is merged into both sets of rows. Finalizing closes the node list; the queries
 * after that read the records, the rows and the gid tables.
 */
#include "fitter/tarvon/fr/tarvon_flat_graph.h"

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/kelo_util.h"

namespace TARVON {

namespace {

// These values share the record's kind byte with the wire directions that kind_of() stores there,
// so a new kind must not take a number that a direction uses.
constexpr std::uint8_t KIND_NONE = 1;
constexpr std::uint8_t KIND_ALM_OUTPUT = 6;
constexpr std::uint8_t KIND_ALM_INPUT = 7;
constexpr std::uint8_t KIND_OTHER = 8;

// Stops with an internal error instead of wrapping: 32767 passes, while 32768 would otherwise turn
// into -32768 and place the node at a false location.
std::int16_t narrow16(int value)
{
    if (value < INT16_MIN || value > INT16_MAX) TARVON_INTERNAL_ERROR("value fits 16 bits");
    return static_cast<std::int16_t>(value);
}

// The pattern repeats every eight indices: index 13 gives 13 % 8 = 5 and is accepted, index 11
// gives 3 and is not.
bool is_cd_position(int lab_index)
{
    const int position = lab_index % 8;
    return position == 1 || position == 2 || position == 5 || position == 6;
}

}  // namespace

// Carries one host element from the constructor's loop to add_physical_node(), with the class and
// the kelo mark already looked up.
struct TARVON_FLAT_GRAPH::PHYSICAL_ELEMENT {
    ROUTING_GID gid;
    DYGR_ROUTE_NODE route_node;
    int element_class;
    bool is_kelo;
};

// The order matters: the device utility feeds the virtual ALM graph, nodes must all exist before
// edges can be translated to node ids, and the fanins are derived from the finished fanouts.
TARVON_FLAT_GRAPH::TARVON_FLAT_GRAPH(ROUTER_SERVICES* message_manager) : m_message_manager(message_manager)
{
    for (std::vector<MINMAX_DELAY>& table : m_delays)
        table.assign(static_cast<std::size_t>(VIRTUAL_NODE_TYPE::size() * VIRTUAL_NODE_TYPE::size()), MINMAX_DELAY());
    m_device_util = std::make_unique<DYGR_UTIL>();
    const DYGR_UTIL& util = *m_device_util;
    m_nx = util.get_route_info()->get_nx();
    m_ny = util.get_route_info()->get_ny();
    m_family = util.get_base_family_enum();
    m_num_alm_input_lab_res = util.get_num_alm_input_lab_res();
    m_alm_of_lab_index = DYGR_UTIL::get_lab_index_alms(m_family);
    m_enable_virtual_nodes = read_enable_virtual_nodes(m_message_manager->config_manager());
    m_message_manager->get_stream(TARVON_PRINT_ROUTE)
        << "TARVON_FLAT_GRAPH::m_enable_virtual_nodes: " << (m_enable_virtual_nodes ? "true" : "false") << "\n";

    m_alm_virtual_graph = std::make_unique<ALM_VIRTUAL_GRAPH>(&util, m_message_manager);
    // Each table is a flattened square matrix: the delay between two types sits at from * size +
    // to, so with 10 types the pair 2 to 3 would be entry 23.
    for (int table = 0; table < 2; ++table)
        for (int from = 0; from < VIRTUAL_NODE_TYPE::size(); ++from)
            for (int to = 0; to < VIRTUAL_NODE_TYPE::size(); ++to)
                m_delays[table][static_cast<std::size_t>(from * VIRTUAL_NODE_TYPE::size() + to)] =
                    m_alm_virtual_graph->get_delay(table, from, to);
    m_is_mlab.assign(static_cast<std::size_t>(m_nx), std::vector<bool>(static_cast<std::size_t>(m_ny)));
    for (int x = 0; x < m_nx; ++x)
        for (int y = 0; y < m_ny; ++y) m_is_mlab[x][y] = m_alm_virtual_graph->is_mlab(x, y);

    const DYGR_ROUTE_GRAPH& host = *util.get_route_graph();
    const std::shared_ptr<KELO::UTIL> kelo_util = KELO::UTIL::obtain(DMGR_UTILITY::get_current_device());
    const int num_elements = host.get_num_elements();
    // Each slot starts as invalid, and an element skipped below keeps that value. The edge loop
    // relies on this to notice a target that has no node.
    m_gid_to_node_id.assign(static_cast<std::size_t>(num_elements), static_cast<std::int32_t>(INVALID_NODE_ID.value));
    m_nodes.reserve(static_cast<std::size_t>(num_elements));
    m_node_id_to_gid.reserve(static_cast<std::size_t>(num_elements));
    for (int index = 0; index < num_elements; ++index) {
        const DYGR_ROUTE_ELEMENT* element = host.get_dygr_route_element(index);
        // Skipped elements leave no gap in the node ids, so ids and host indices drift apart: if
        // element 1 of 0, 1, 2 is forbidden, element 2 becomes node 1. Translate through the gid
        // tables and never use one number for the other.
        if (element == nullptr || util.is_forbidden(NODE_ID{index})) continue;
        PHYSICAL_ELEMENT physical{ROUTING_GID{element->get_gid()}, element->get_route_node(), 0, false};
        const DEV_ELEMENT_DESC* desc = util.get_basic_info()->get_element_by_enum(physical.route_node.element);
        physical.element_class = desc ? desc->get_int_data(DEV_ELEMENT_INT_KIND) : 0;
        physical.is_kelo = kelo_util->is_kelo(physical.gid.value, util.get_route_info(), util.get_place_info());
        add_physical_node(physical);
    }
    // Taken before any further node is added: this id is the border that node_id_to_gid() uses to
    // tell which nodes have a gid.
    m_last_physical_node_id = NODE_ID{num_nodes() - 1};
    if (m_enable_virtual_nodes && !(m_last_physical_node_id < NODE_ID{0x80000000LL}))
        TARVON_INTERNAL_ERROR("m_last_physical_node_id < 0x80000000");

    // The physical edges arrive grouped by source in node order: they fill the fanout rows directly, sized
    // once from the host's fanout counts (forbidden targets included, so an upper bound).
    const auto element_of = [&](NODE_ID node) -> const DYGR_ROUTE_ELEMENT& {
        return util.get_route_element(NODE_ID{dev_routing_index_of_gid(m_node_id_to_gid[node.index()].value)});
    };
    const auto fanout_count = [&](const DYGR_ROUTE_ELEMENT& element) {
        return host.counts_purely_redundant_edges() ? element.get_fanout_size_incl_purely_redundant_edges()
                                                    : element.get_fanout_size();
    };
    const NODE_ID physical_end{m_last_physical_node_id.value + 1};
    std::size_t edge_bound = 0;
    // This pass only counts, so that the large edge array is allocated once instead of growing
    // while it is filled.
    for (const NODE_ID node : node_ids(physical_end.value))
        edge_bound += static_cast<std::size_t>(fanout_count(element_of(node)));
    m_fanout_targets.reserve(edge_bound);
    // Row v runs from entry v to entry v + 1 of this array, hence one entry more than there are
    // nodes. Fanout counts of 2, 0 and 3 give 0, 2, 2, 5.
    m_fanout_begin.assign(m_nodes.size() + 1, 0);
    for (const NODE_ID node : node_ids(physical_end.value)) {
        const DYGR_ROUTE_ELEMENT& element = element_of(node);
        const int count = fanout_count(element);
        for (int i = 0; i < count; ++i) {
            const std::int64_t target = dev_routing_index_of_gid(element.get_fanout_incl_purely_redundant_edges(i));
            // Forbidden targets are dropped silently and must be tested first, since they have no
            // node and would otherwise trip the check below, which is meant for edges that lead
            // nowhere known.
            if (util.is_forbidden(NODE_ID{target})) continue;
            if (target < 0 || target >= num_elements || m_gid_to_node_id[target] < 0)
                throw std::out_of_range("Key not found");
            m_fanout_targets.push_back(static_cast<std::uint32_t>(m_gid_to_node_id[target]));
        }
        // Written even for a node without any fanout, whose row then starts and ends at the same
        // place.
        m_fanout_begin[node.index() + 1] = static_cast<std::uint32_t>(m_fanout_targets.size());
    }
    // Returns the space reserved for edges that turned out to lead to forbidden targets.
    m_fanout_targets.shrink_to_fit();
    build_fanins();
}

// Starts out finalized, so add_node() refuses any call on a graph made this way. Unlike the other
// constructor it opens no device utility and copies nothing from the host.
TARVON_FLAT_GRAPH::TARVON_FLAT_GRAPH(ROUTER_SERVICES* message_manager, READ_BACK)
    : m_message_manager(message_manager), m_finalized(true)
{
}

TARVON_FLAT_GRAPH::~TARVON_FLAT_GRAPH() = default;

// Packs four numbers into 16 bits each, the first one highest: 1, 2, 3, 4 give 0x0001000200030004.
// Each value is cut to 16 bits before widening; otherwise the sign bits of a negative one would
// overwrite its neighbours. Values that differ by 65536 share a key.
std::int64_t TARVON_FLAT_GRAPH::location_key(int a, int b, int c, int d)
{
    const auto field = [](int v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); };
    return static_cast<std::int64_t>((field(a) << 48) | (field(b) << 32) | (field(c) << 16) | field(d));
}

// Turns one host element into a record, appends it and links it with its gid in both directions.
// The kind is worked out before the flags because the flags depend on it.
void TARVON_FLAT_GRAPH::add_physical_node(const PHYSICAL_ELEMENT& physical)
{
    const DYGR_ROUTE_NODE& r = physical.route_node;
    // The class table is indexed directly by element code and grows on demand; codes not met so
    // far hold 0.
    if (r.element >= m_element_classes.size()) m_element_classes.resize(r.element + 1U, 0);
    m_element_classes[r.element] = physical.element_class;
    // The record stores the driver's tile, worked out from position, length and direction, which
    // can differ from the host's own x and y. The LAB_RE key below is made from the host's
    // coordinates, so a lookup must use those.
    const auto [x, y] = DYGR_UTIL::get_driver_tile(r.x, r.y, r.length, r.direction, m_nx, m_ny);
    FLAT_NODE record{};
    record.element = r.element;
    record.kind = kind_of(r.element, physical.element_class, r.index, r.direction);
    record.subgraph = static_cast<std::int8_t>(m_device_util->get_subgraph(r.element));
    record.virtual_type = VNT::UNDEFINED;
    record.flags = physical_flags(record.element, record.kind, physical.is_kelo);
    record.x = narrow16(x);
    record.y = narrow16(y);
    record.n = narrow16(r.n);
    record.index = narrow16(r.index);
    record.length = narrow16(r.length);
    if (r.element == DEV_ELEMENT_LAB_RE) {
        record.virtual_type = static_cast<std::uint8_t>(m_alm_virtual_graph->get_node_type_of_lab_index(r.index));
        // The insertion doubles as the uniqueness test: a second LAB_RE at the same place would
        // make the lookup by location ambiguous, so it ends in an internal error.
        const bool added =
            m_elem_enum_and_location_to_gid.insert(location_key(r.x, r.y, r.n, r.index), physical.gid).second;
        if (!added) TARVON_INTERNAL_ERROR("Two LAB_RE in dygr_route_graph have the same dev_elem_enum and location");
    }
    const NODE_ID node = add_node(record);
    // Must be pushed once for each physical node, right with add_node(), because the gid is later
    // found at the position equal to the node id.
    m_node_id_to_gid.push_back(physical.gid);
    m_gid_to_node_id[dev_routing_index_of_gid(physical.gid.value)] = static_cast<std::int32_t>(node.value);
}

// The element is tested before its class, so a LEIM or LAB_RE never counts as a wire. For a LAB_RE
// that belongs to an ALM the index decides: below the number of input LAB_REs it is an input, from
// that number on an output.
std::uint8_t TARVON_FLAT_GRAPH::kind_of(int element, int element_class, int index, int host_direction) const
{
    if (element == DEV_ELEMENT_LEIM) return KIND_ALM_INPUT;
    if (element == DEV_ELEMENT_LAB_RE) {
        if (alm_of_lab_index(index) < 0) return KIND_OTHER;
        return index < m_num_alm_input_lab_res ? KIND_ALM_INPUT : KIND_ALM_OUTPUT;
    }
    if (element_class == DEV_ELEMENT_KIND_H_WIRE || element_class == DEV_ELEMENT_KIND_V_WIRE ||
        element == DEV_ELEMENT_LAB_LINE || element == DEV_ELEMENT_LAB_OUT_RE) {
        // For wires the kind is the direction itself, so one byte serves both purposes. A host
        // direction outside the four falls back to no kind.
        switch (host_direction) {
        case DEV_DIRECTION_LEFT: return static_cast<std::uint8_t>(WIRE_DIRECTION::LEFT);
        case DEV_DIRECTION_RIGHT: return static_cast<std::uint8_t>(WIRE_DIRECTION::RIGHT);
        case DEV_DIRECTION_UP: return static_cast<std::uint8_t>(WIRE_DIRECTION::UP);
        case DEV_DIRECTION_DOWN: return static_cast<std::uint8_t>(WIRE_DIRECTION::DOWN);
        default: return KIND_NONE;
        }
    }
    return KIND_NONE;
}

// The new node's id is its position in the list, so records must never be removed or reordered.
// The edge rows do not grow here; append_pending_edges() extends them later.
NODE_ID TARVON_FLAT_GRAPH::add_node(const FLAT_NODE& record)
{
    if (m_finalized) TARVON_INTERNAL_ERROR("!is_finalized()");
    m_nodes.push_back(record);
    return NODE_ID{num_nodes() - 1};
}

// Builds the fanin rows by counting: it counts sources per target, turns the counts into row
// starts, then places each source. Edges 0 to 2, 0 to 1 and 1 to 2 give starts 0, 0, 1, 3 and
// sources 0, 0, 1.
void TARVON_FLAT_GRAPH::build_fanins()
{
    const std::size_t count = m_nodes.size();
    m_fanin_begin.assign(count + 1, 0);
    // Counted one place ahead, so that the running sum on the next line leaves each row's start in
    // its own entry.
    for (const std::uint32_t target : m_fanout_targets) ++m_fanin_begin[target + 1];
    for (std::size_t v = 0; v < count; ++v) m_fanin_begin[v + 1] += m_fanin_begin[v];
    m_fanin_sources.assign(m_fanout_targets.size(), 0);
    // Sources in node order are the edges' insertion order, which each fanin row keeps.
    std::vector<std::uint32_t> fill(m_fanin_begin.begin(), m_fanin_begin.end() - 1);
    for (std::size_t v = 0; v < count; ++v)
        for (const std::uint32_t target : fanout_span(NODE_ID{static_cast<std::int64_t>(v)}))
            m_fanin_sources[fill[target]++] = static_cast<std::uint32_t>(v);
}

// Merges the pending edges into both directions and gives nodes added since the last merge their
// rows. Within a row the old edges stay first, followed by the new ones in the order they were
// recorded.
void TARVON_FLAT_GRAPH::append_pending_edges()
{
    const std::size_t count = m_nodes.size();
    const auto append = [&](std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>& ends, bool by_source) {
        const std::size_t old_count = begin.size() - 1;
        std::vector<std::uint32_t> merged_begin(count + 1, 0);
        // Recovers the length of each old row from its two ends. With old starts 0, 2, 3, a third
        // node and pending edges 2 to 0 and 0 to 2, the fanout lengths become 3, 1, 1 and the new
        // starts 0, 3, 4, 5.
        for (std::size_t v = 0; v < old_count; ++v) merged_begin[v + 1] = begin[v + 1] - begin[v];
        for (const auto& [from, to] : m_pending_edges) ++merged_begin[(by_source ? from : to) + 1];
        for (std::size_t v = 0; v < count; ++v) merged_begin[v + 1] += merged_begin[v];
        std::vector<std::uint32_t> merged(merged_begin[count]);
        // A moving write position for each row; the row starts themselves must stay intact, as
        // they replace the old ones at the end.
        std::vector<std::uint32_t> fill(merged_begin.begin(), merged_begin.end() - 1);
        for (std::size_t v = 0; v < old_count; ++v)
            for (std::uint32_t e = begin[v]; e < begin[v + 1]; ++e) merged[fill[v]++] = ends[e];
        for (const auto& [from, to] : m_pending_edges) merged[fill[by_source ? from : to]++] = by_source ? to : from;
        begin = std::move(merged_begin);
        ends = std::move(merged);
    };
    // An empty pending list alone is not enough to stop: new nodes without edges still need empty
    // rows, or reading their span would run past the end of the array.
    if (m_pending_edges.empty() && m_fanout_begin.size() == count + 1) return;
    // Both directions take the same pending list, so it may be emptied only after the second call.
    append(m_fanout_begin, m_fanout_targets, true);
    append(m_fanin_begin, m_fanin_sources, false);
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(m_pending_edges);
}

// From here on add_node() ends in an internal error, so all nodes must have been added. The
// pending edges are not merged here.
void TARVON_FLAT_GRAPH::finalize()
{
    m_finalized = true;
    m_nodes.shrink_to_fit();
}

// Replaces all three managers, a null argument included. The previous ones move into the
// parameters, so this graph lets go of them only after the new ones are in place.
void TARVON_FLAT_GRAPH::set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager,
                                     std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                                     std::shared_ptr<REVERSE_EXPLORER> reverse_explorer)
{
    m_delay_manager.swap(delay_manager);
    m_lookahead_manager.swap(lookahead);
    m_reverse_explorer.swap(reverse_explorer);
}

// Counts used entries, not reserved capacity, and only the records and edge rows; delay tables,
// gid maps and managers are left out.
std::size_t TARVON_FLAT_GRAPH::hot_bytes() const
{
    return m_nodes.size() * sizeof(FLAT_NODE) +
           (m_fanout_begin.size() + m_fanin_begin.size() + m_fanout_targets.size() + m_fanin_sources.size()) *
               sizeof(std::uint32_t);
}

// ---- adjacency ----

void TARVON_FLAT_GRAPH::visit_nodes_parallel(std::function<void(NODE_ID)> visit) const
{
    // The same callable serves the whole range in parallel, so it must tolerate being called from
    // several threads at once and must not rely on node order.
    visit_index_range_parallel(0, num_nodes(), [&visit](std::int64_t index) { visit(NODE_ID{index}); });
}

// Empties the caller's vector first, so one vector can be reused over many nodes without
// allocating each time.
void TARVON_FLAT_GRAPH::get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    for (const std::uint32_t target : fanout_span(node)) result.emplace_back(target);
}

void TARVON_FLAT_GRAPH::get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    for (const std::uint32_t source : fanin_span(node)) result.emplace_back(source);
}

// Scans the parent's fanout row from the start, so the cost grows with its fanout; the rows are
// not sorted by target.
bool TARVON_FLAT_GRAPH::is_children_of(NODE_ID node, NODE_ID parent) const
{
    const std::span<const std::uint32_t> targets = fanout_span(parent);
    return std::find(targets.begin(), targets.end(), static_cast<std::uint32_t>(node.value)) != targets.end();
}

int TARVON_FLAT_GRAPH::get_fanout_limit(NODE_ID) const { return INT_MAX; }

// ---- gids, names and places ----

ROUTING_GID TARVON_FLAT_GRAPH::node_id_to_gid(NODE_ID node) const
{
    // Nodes above the last physical id have no gid, and without this test they would read past the
    // end of the table.
    if (node < NODE_ID{0} || node > m_last_physical_node_id) return INVALID_ROUTING_GID;
    return m_node_id_to_gid[node.index()];
}

// Three cases give the invalid id: a gid that is not a routing gid, an index outside the table,
// and an element that was skipped when the graph was built.
NODE_ID TARVON_FLAT_GRAPH::gid_to_node_id(ROUTING_GID gid) const
{
    if (!dev_is_routing_gid(gid.value)) return INVALID_NODE_ID;
    const std::int64_t index = dev_routing_index_of_gid(gid.value);
    if (index < 0 || index >= static_cast<std::int64_t>(m_gid_to_node_id.size())) return INVALID_NODE_ID;
    return NODE_ID{m_gid_to_node_id[static_cast<std::size_t>(index)]};
}

std::string TARVON_FLAT_GRAPH::element_type_name(std::uint16_t element)
{
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 23> NAMES{{
        {271, "H2"},
        {272, "H3"},
        {273, "H4"},
        {274, "H6"},
        {275, "H8"},
        {276, "H10"},
        {277, "H20"},
        {278, "H24"},
        {279, "LAB_LINE"},
        {281, "LEIM"},
        {282, "LAB_RE"},
        {283, "MAC_RE"},
        {284, "MEDIUM_EAB_RE"},
        {292, "V2"},
        {293, "V3"},
        {294, "V4"},
        {297, "V8"},
        {298, "V12"},
        {299, "V14"},
        {300, "V16"},
        {3237, "V1"},
        {3238, "H0"},
        {3239, "H1"},
    }};
    for (const auto& [code, name] : NAMES)
        if (code == element) return name;
    // A code outside the table still gives a usable name: 280 becomes "unknown_type:280_".
    return "unknown_type:" + std::to_string(element) + "_";
}

// A physical node reads like "[123 H4_X5_Y6_N0_I7]", starting with its gid. A virtual node has no
// gid and shows its node id instead; its N is always 0, and the record's n is printed as the ALM
// number.
std::string TARVON_FLAT_GRAPH::get_node_name(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) return INVALID_NODE_NAME;
    const FLAT_NODE& r = node_record(node);
    if (is_virtual(node)) {
        return "[Internal ALM " + std::to_string(node.value) + " " +
               std::string(to_string(static_cast<VNT>(r.virtual_type))) + "_X" + std::to_string(r.x) + "_Y" +
               std::to_string(r.y) + "_N0 alm" + std::to_string(r.n) + "]";
    }
    const ROUTING_GID gid = node_id_to_gid(node);
    if (gid == INVALID_ROUTING_GID) return "[ILLEGAL_GID]";
    return "[" + std::to_string(static_cast<std::uint32_t>(gid.value)) + " " + element_type_name(r.element) + "_X" +
           std::to_string(r.x) + "_Y" + std::to_string(r.y) + "_N" + std::to_string(r.n) + "_I" +
           std::to_string(r.index) + "]";
}

// The fields are given in the order index, y, x, element. The invalid id gives zeros and no
// element instead of an error.
NODE_LOCATION TARVON_FLAT_GRAPH::get_location(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) return {0, 0, 0, ELEMENT_NONE};
    const FLAT_NODE& r = node_record(node);
    return {r.index, r.y, r.x, r.element};
}

WIRE_DIRECTION TARVON_FLAT_GRAPH::get_direction(NODE_ID node) const { return node_record(node).direction(); }

// Unlike get_location(), this stops on the invalid id, and is_core_routing() inherits that.
SUBGRAPH_CLASS TARVON_FLAT_GRAPH::get_subgraph(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("id != KGL::INVALID_ID");
    return static_cast<SUBGRAPH_CLASS>(node_record(node).subgraph);
}

// ---- element tests ----

bool TARVON_FLAT_GRAPH::is_lab_line(NODE_ID node) const { return node_record(node).element == DEV_ELEMENT_LAB_LINE; }

bool TARVON_FLAT_GRAPH::is_lab_re(NODE_ID node) const { return node_record(node).element == DEV_ELEMENT_LAB_RE; }

// Element lists exist for two families only; on any other the question ends in an internal error
// instead of a plain no. Mind the argument order: the JW list comes first.
bool TARVON_FLAT_GRAPH::is_family_element(NODE_ID node, std::span<const int> jw_elements,
                                          std::span<const int> jexor_elements) const
{
    std::span<const int> elements;
    if (m_family == DEV_FAMILY_JEXOR)
        elements = jexor_elements;
    else if (m_family == DEV_FAMILY_JW)
        elements = jw_elements;
    else
        TARVON_INTERNAL_ERROR("Device family is neither JX or JW");
    const int element = node_record(node).element;
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

bool TARVON_FLAT_GRAPH::is_long_wire(NODE_ID node) const
{
    static constexpr std::array<int, 2> JW{3240, 297};
    static constexpr std::array<int, 2> JEXOR{DEV_ELEMENT_H24, DEV_ELEMENT_V16};
    return is_family_element(node, JW, JEXOR);
}

bool TARVON_FLAT_GRAPH::is_wire(NODE_ID node) const
{
    // The lists are not interchangeable: 274 counts as a wire only for JW, 276 only for JEXOR.
    static constexpr std::array<int, 9> JW{271, 273, 274, 294, 297, 3237, 3238, 3239, 3240};
    static constexpr std::array<int, 8> JEXOR{271, 273, 276, 278, 292, 293, 294, 300};
    return is_family_element(node, JW, JEXOR);
}

std::uint8_t TARVON_FLAT_GRAPH::physical_flags(std::uint16_t element, std::uint8_t kind, bool is_kelo)
{
    const bool lab_local = [&] {
        switch (element) {
        case 266:
        case DEV_ELEMENT_LAB_LINE:
        case DEV_ELEMENT_LEIM:
        case 911:
        case 3287: return true;
        // A LAB_RE is local only on the input side of an ALM, which is why the kind has to be
        // known by now.
        case DEV_ELEMENT_LAB_RE: return kind == KIND_ALM_INPUT;
        default: return false;
        }
    }();
    return static_cast<std::uint8_t>((is_kelo ? FLAT_NODE::IS_KELO : 0) | (lab_local ? FLAT_NODE::IS_LAB_LOCAL : 0));
}

bool TARVON_FLAT_GRAPH::is_core_routing(NODE_ID node) const { return get_subgraph(node) == SUBGRAPH_CORE; }

bool TARVON_FLAT_GRAPH::is_alm_input_lab_re(NODE_ID node) const
{
    return is_lab_re(node) && node_record(node).kind == KIND_ALM_INPUT;
}

bool TARVON_FLAT_GRAPH::is_alm_output_lab_re(NODE_ID node) const
{
    return is_lab_re(node) && node_record(node).kind == KIND_ALM_OUTPUT;
}

// Every node qualifies outside JEXOR. Within it the ranges include both ends, so 307 is refused
// and 308 is accepted.
bool TARVON_FLAT_GRAPH::supports_congestion_rebate(NODE_ID node) const
{
    if (m_family != DEV_FAMILY_JEXOR) return true;
    const int e = node_record(node).element;
    return !((e >= 302 && e <= 307) || (e >= 2887 && e <= 2889) || e == 2907 || e == 2908);
}

bool TARVON_FLAT_GRAPH::is_cd_leim_lab_re(NODE_ID node) const
{
    // The index is looked at only for ALM input LAB_REs, since the position pattern would also
    // match unrelated elements.
    return is_alm_input_lab_re(node) && is_cd_position(node_record(node).index);
}

bool TARVON_FLAT_GRAPH::is_wirelut_node(NODE_ID node) const
{
    const int type = node_record(node).virtual_type;
    // The type alone does not settle it, because a physical LAB_RE carries a virtual type as well.
    return is_virtual(node) && (type == VNT::TOP_WIRELUT || type == VNT::BOT_WIRELUT);
}

// The name follows from the virtual type that was recorded for the LAB_RE when its node was added.
// Other nodes, virtual ones included unless they pass as a LAB_RE, get an empty symbol.
KSYM TARVON_FLAT_GRAPH::get_port_name(NODE_ID node) const
{
    if (is_alm_input_lab_re(node) || is_alm_output_lab_re(node))
        return ALM_VIRTUAL_GRAPH::port_name_of_type(m_family, node_record(node).virtual_type);
    return KSYM();
}

}  // namespace TARVON
