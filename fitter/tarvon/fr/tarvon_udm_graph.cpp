/*
 * Presents the host's device model to the router as a graph whose node ids pack coordinates with
 * an index into a small type table. The constructor fills the element table, then the type table
 * that depends on it, and last the managers that query both. Type, length and position queries
 * decode the id and read the tables; adjacency and gid queries turn the id back into a model node
 * through to_mega_node and convert results with mega_node_to_node_id. Those two conversions must
 * stay inverses.
 */
#include "fitter/tarvon/fr/tarvon_udm_graph.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fit_router_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/place/h/lab_port_map.h"

namespace TARVON {

namespace {

// The LAB layout of the current device's base family; family 29's when there is no device or the family is
// not one the router knows. On family 29 it gives the usual indexes: ALM inputs below 80, ALM outputs
// 89..128, the further LUT outputs 129..148.
DEV_LAB_GEOMETRY current_lab_geometry(DEV_FAMILY_ENUM& base_family)
{
    // base_family is an output: it receives the family whose layout is returned, so the caller's
    // family tests and index ranges agree even after the fallback.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    base_family = device != nullptr ? device->get_basic_info()->get_base_family_enum() : DEV_FAMILY_JW;
    if (const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(base_family)) return *geometry;
    base_family = DEV_FAMILY_JW;
    return *dev_lab_geometry(DEV_FAMILY_JW);
}

// Indexed by position_of(i), so the order is the pin order within each group of eight: index 13
// has position 5 and is leimc1. Positions 1, 2, 5 and 6 are the C and D pins that is_cd_leim_index
// accepts; the two must change together.
constexpr std::array<const char*, 8> LEIM_PORTS = {"leime", "leimd0", "leimc0", "leima",
                                                   "leimb", "leimc1", "leimd1", "leimf"};
constexpr std::array<const char*, 4> LABOUT_PORTS = {"b0leout[0]", "b0leout[1]", "b1leout[0]", "b1leout[1]"};

// Signed remainder, as the LEIM position rules read it.
int position_of(int i) { return i % 8; }

}  // namespace

TARVON_UDM_GRAPH::TARVON_UDM_GRAPH(ROUTER_SERVICES* message_manager, std::shared_ptr<UDM_DB> udm_db,
                                   bool internal_dem_lookahead)
    : m_message_manager(message_manager), m_udm_db(std::move(udm_db))
{
    if (!m_udm_db) TARVON_INTERNAL_ERROR("udm_db");
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
        tarvon_debug_print("TARVON_UDM_GRAPH using %s", m_udm_db->get_name().c_str());
    m_mega_graph = m_udm_db->get_routing_mega_graph();
    m_legacy_api = m_udm_db->get_legacy_api();
    m_nx = static_cast<std::uint32_t>(m_legacy_api->get_nx(UDM_ORIENTATION_N));
    m_ny = static_cast<std::uint32_t>(m_legacy_api->get_ny(UDM_ORIENTATION_N));
    m_xy_type = FIT_ROUTER::read_udm_xy_type(m_message_manager->config_manager());
    m_lab_geometry = current_lab_geometry(m_base_family);
    m_per_swiplet_graphs.push_back(m_udm_db->get_routing_graph());
    m_per_swiplet_instances.push_back(
        m_udm_db->get_top_unfolded_module()->get_unfolded_instance(UDM_VIEW_TYPE_ROUTING));
    // Comes before the type table because udm_direction compares against the element ids set here;
    // while they are still -1, ALM pins would be entered with direction NONE.
    build_element_table();
    build_tdl_table();
    // The managers query the graph while they are built: the tables come first.
    build_managers(internal_dem_lookahead);
}

TARVON_UDM_GRAPH::~TARVON_UDM_GRAPH()
{
    // The delay manager goes last because the explorer was given a raw pointer to it. The graph's
    // tables are still intact while the managers are released.
    m_reverse_explorer.reset();
    m_lookahead_manager.reset();
    m_delay_manager.reset();
}

// The model's element id is the position in m_dev_elements, so one record must be pushed for each
// id, in order, even for a name without a symbol; element_info indexes by that id.
void TARVON_UDM_GRAPH::build_element_table()
{
    const int count = m_legacy_api->get_num_dev_element_id();
    for (int id = 0; id < count; ++id) {
        std::string name = m_legacy_api->get_name_for_dev_element_id(id);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const KSYM_SCOPED_SYMBOL<KSYM_NAMESPACE::DEV_ELEMENT> symbol(KSYM::use(KSYM_NAMESPACE::DEV_ELEMENT, name),
                                                                     "TARVON");
        // A name without a symbol, or with enum 0, falls back to the generic element, so several
        // ids can share that enum. The reverse map then keeps the last of them.
        DEV_ELEMENT_ENUM element = symbol.get().is_null() ? 0 : dsym_symbol_to_enum(symbol);
        if (element == 0) element = dsym_get_generic_dev_element_enum();
        const DEV_ELEMENT_INFO info{
            static_cast<std::int16_t>(element),
            static_cast<std::int32_t>(DYGR_UTIL::get_subgraph_of_family(DEV_FAMILY_JW, element)),
            element == 3240 || element == 297};
        m_dev_elements.push_back(info);
        m_dev_element_of_enum[static_cast<std::int32_t>(element)] = static_cast<std::int16_t>(id);
        if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
            tarvon_debug_print("Dev element ID %d enum %d name %s subgraph %d longwire %d", id,
                               static_cast<int>(element), name.c_str(), info.subgraph, info.long_wire ? 1 : 0);
    }
    // An enum the model lacks is entered with -1.
    const auto id_of = [this](std::int32_t element) {
        return m_dev_element_of_enum.insert(element, std::int16_t{-1}).first->second;
    };
    // If the model lacks an element, its id stays -1. Node element ids are unsigned, so no model
    // node matches it and tests such as is_lab_re are false throughout the graph.
    m_lab_re_id = id_of(DEV_ELEMENT_LAB_RE);
    m_lab_line_id = id_of(DEV_ELEMENT_LAB_LINE);
    m_mac_re_id = id_of(DEV_ELEMENT_MAC_RE);
    m_medium_eab_re_id = id_of(DEV_ELEMENT_MEDIUM_EAB_RE);
    m_leim_id = id_of(DEV_ELEMENT_LEIM);
}

// Numbers each distinct combination of element, direction and length in the order the nodes are
// met: the first new key gets 0, the next 1. Node ids therefore depend on the model's iteration
// order. The same pass checks that each node's coordinates fit their id fields.
void TARVON_UDM_GRAPH::build_tdl_table()
{
    std::map<int, int> top_path_counts;
    const UDM_ROUTING::NODE_RANGE range = m_mega_graph->iter_nodes();
    for (std::uint32_t index = range.begin; index != range.end; ++index) {
        const UDM_ROUTING::MEGA_NODE node = m_mega_graph->node_at(index);
        const std::uint16_t element_id = node.get_dev_element_id();
        const std::int32_t direction = udm_direction(node, element_id);
        const TDL_KEY key{element_id, direction, node.get_legacy_length()};
        if (!m_tdl_index.contains(key)) {
            // A full table would give ids no node id can carry: refused before an entry is written.
            if (!(m_tdl_index.size() < TDL_LIMIT)) TARVON_INTERNAL_ERROR("tdl < TDL_LIMIT");
            const auto tdl = static_cast<std::int32_t>(m_tdl_index.size());
            m_tdl[static_cast<std::size_t>(tdl)] = {element_id, direction, node.get_legacy_length()};
            m_tdl_index.emplace(key, tdl);
            if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
                tarvon_debug_print("TDL entry %d: type:%s(%d) dir:%d length:%d", tdl,
                                   m_legacy_api->get_name_for_dev_element_id(element_id).c_str(),
                                   static_cast<int>(element_id), direction, node.get_legacy_length());
        }
        // The cast turns a negative value into a huge one (-1 becomes 2^64 - 1), so one comparison
        // refuses both negative and oversized fields. mega_node_to_node_id packs them without
        // checking again.
        if (!(static_cast<std::uint64_t>(node.get_legacy_z()) < COMPACT_NODE64::Z_LIMIT))
            TARVON_INTERNAL_ERROR("z < COMPACT_NODE64::Z_LIMIT");
        if (!(static_cast<std::uint64_t>(node.get_legacy_xlow()) < COMPACT_NODE64::X_LIMIT))
            TARVON_INTERNAL_ERROR("xlow < COMPACT_NODE64::X_LIMIT");
        if (!(static_cast<std::uint64_t>(node.get_legacy_ylow()) < COMPACT_NODE64::Y_LIMIT))
            TARVON_INTERNAL_ERROR("ylow < COMPACT_NODE64::Y_LIMIT");
        if (!(static_cast<std::uint64_t>(node.get_legacy_i()) < COMPACT_NODE64::I_LIMIT))
            TARVON_INTERNAL_ERROR("i < COMPACT_NODE64::I_LIMIT");
        ++top_path_counts[node.get_unfolded_inst_port().get_top_path_id()];
    }
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL))
        for (const auto& [top_path, count] : top_path_counts)
            tarvon_debug_print("Saw top path ID %d %d times", top_path, count);
}

void TARVON_UDM_GRAPH::build_managers(bool internal_dem_lookahead)
{
    // The raw pointers passed along fix the order in both branches: the explorer takes the delay
    // manager, and the lookahead manager takes the explorer.
    if (internal_dem_lookahead) {
        m_delay_manager = std::make_shared<INTERNAL_DEM_AVERAGE_DELAY_MANAGER>(this);
        m_reverse_explorer = std::make_shared<REVERSE_EXPLORER>(m_delay_manager.get(), this, m_message_manager);
        m_lookahead_manager =
            std::make_shared<INTERNAL_DEM_LOOKAHEAD_MANAGER>(this, m_message_manager, m_reverse_explorer.get());
    } else {
        m_delay_manager = std::make_shared<SIMPLE_DELAY_MANAGER>();
        m_reverse_explorer = std::make_shared<REVERSE_EXPLORER>(m_delay_manager.get(), this, m_message_manager);
        m_lookahead_manager =
            std::make_shared<SIMPLE_LOOKAHEAD_MANAGER>(this, m_message_manager, m_reverse_explorer.get());
    }
}

// Translates the model's direction numbers into the graph's codes. The two ALM codes are stored in
// the type table, so is_lab_local and the ALM pin tests need not go back to the model.
std::int32_t TARVON_UDM_GRAPH::udm_direction(const UDM_ROUTING::MEGA_NODE& node, std::int32_t element_id) const
{
    switch (node.get_direction()) {
    case 1: return static_cast<std::int32_t>(WIRE_DIRECTION::UP);
    case 2: return static_cast<std::int32_t>(WIRE_DIRECTION::DOWN);
    case 3: return static_cast<std::int32_t>(WIRE_DIRECTION::LEFT);
    case 4: return static_cast<std::int32_t>(WIRE_DIRECTION::RIGHT);
    case 0:
    case 5:
        // These element types occur on both sides of the ALM, so the edges decide: a node with no
        // outgoing edge ends the routing and is an input, one with fan-out is an output.
        if (element_id == m_lab_re_id || element_id == m_mac_re_id || element_id == m_medium_eab_re_id)
            return node.get_num_real_edges() == 0 ? DIRECTION_ALM_INPUT : DIRECTION_ALM_OUTPUT;
        if (element_id == m_lab_line_id || element_id == m_leim_id) return DIRECTION_ALM_INPUT;
        return static_cast<std::int32_t>(WIRE_DIRECTION::NONE);
    default: TARVON_INTERNAL_ERROR("UDM Direction out of range.");
    }
}

// The key must be derived just as in build_tdl_table. A combination the table has not seen is an
// internal error, not an invalid id.
NODE_ID TARVON_UDM_GRAPH::mega_node_to_node_id(const UDM_ROUTING::MEGA_NODE& node) const
{
    const std::uint16_t element_id = node.get_dev_element_id();
    const auto it = m_tdl_index.find(TDL_KEY{element_id, udm_direction(node, element_id), node.get_legacy_length()});
    if (it == m_tdl_index.end()) TARVON_INTERNAL_ERROR("tdl_it != m_tdl_index.end()");
    const auto field = [](int v) { return static_cast<std::uint64_t>(v); };
    return static_cast<NODE_ID>(COMPACT_NODE64::encode(field(it->second), field(node.get_legacy_xlow()),
                                                       field(node.get_legacy_ylow()), field(node.get_legacy_z()),
                                                       field(node.get_legacy_i()))
                                    .value());
}

// Element id, x, y, z and i identify the node, so direction and length take no part in the search.
// An id without a model node raises an internal error, so callers must pass ids of existing nodes.
UDM_ROUTING::MEGA_NODE TARVON_UDM_GRAPH::to_mega_node(NODE_ID node) const
{
    const COMPACT_NODE64 id(static_cast<std::uint64_t>(node.value));
    const UDM_ROUTING::NODE routing_node = m_per_swiplet_graphs.front()->find_node(
        static_cast<std::uint16_t>(tdl_entry(node).element_id), static_cast<int>(id.x()), static_cast<int>(id.y()),
        static_cast<int>(id.z()), static_cast<int>(id.i()));
    if (!routing_node.is_valid()) TARVON_INTERNAL_ERROR("node");
    return UDM_ROUTING::MEGA_NODE(routing_node, m_per_swiplet_instances.front());
}

// Takes the graphs one after another and visits each one's nodes in parallel, so visit can be
// called concurrently and must tolerate that.
void TARVON_UDM_GRAPH::visit_nodes_parallel(std::function<void(NODE_ID)> visit) const
{
    if (m_per_swiplet_graphs.empty()) TARVON_INTERNAL_ERROR("m_per_swiplet_graphs.size() > 0");
    for (std::size_t g = 0; g < m_per_swiplet_graphs.size(); ++g) {
        const UDM_ROUTING::GRAPH& graph = *m_per_swiplet_graphs[g];
        const UDM_UNFOLDED_INSTANCE instance = m_per_swiplet_instances[g];
        const UDM_ROUTING::NODE_RANGE range = graph.iter_nodes();
        visit_index_range_parallel(range.begin, range.end, [&](std::int64_t index) {
            visit(mega_node_to_node_id(
                UDM_ROUTING::MEGA_NODE(graph.node_at(static_cast<std::uint32_t>(index)), instance)));
        });
    }
}

ROUTING_GID TARVON_UDM_GRAPH::node_id_to_gid(NODE_ID node) const
{
    // Bit 31 is set on each gid handed out, which makes it negative as a signed number: model gid
    // 5 becomes 0x80000005, or -2147483643.
    return ROUTING_GID{static_cast<std::int32_t>(to_mega_node(node).get_node().gid() | 0x80000000U)};
}

// Clears bit 31 before the search, which undoes node_id_to_gid. Unlike in to_mega_node, finding no
// node is an ordinary outcome here and gives INVALID_NODE_ID.
NODE_ID TARVON_UDM_GRAPH::gid_to_node_id(ROUTING_GID gid) const
{
    const UDM_ROUTING::NODE routing_node =
        m_per_swiplet_graphs.front()->node_of_gid(static_cast<std::uint32_t>(gid.value) & 0x7FFFFFFFU);
    if (!routing_node.is_valid()) return INVALID_NODE_ID;
    return mega_node_to_node_id(UDM_ROUTING::MEGA_NODE(routing_node, m_per_swiplet_instances.front()));
}

void TARVON_UDM_GRAPH::get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    for (const UDM_ROUTING::MEGA_EDGE& edge : to_mega_node(node).iter_real_fanout())
        result.push_back(mega_node_to_node_id(edge.get_fanout_node()));
}

void TARVON_UDM_GRAPH::get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    for (const UDM_ROUTING::MEGA_EDGE& edge : to_mega_node(node).iter_real_fanin())
        result.push_back(mega_node_to_node_id(edge.get_fanin_node()));
}

// Lists the parent's fan-outs and searches them linearly, so the cost grows with the fan-out. The
// reserve of 10 is a starting size, not a limit.
bool TARVON_UDM_GRAPH::is_children_of(NODE_ID node, NODE_ID parent) const
{
    std::vector<NODE_ID> fanouts;
    fanouts.reserve(10);
    get_fanouts(parent, fanouts);
    return std::find(fanouts.begin(), fanouts.end(), node) != fanouts.end();
}

int TARVON_UDM_GRAPH::get_num_fanouts(NODE_ID node) const { return to_mega_node(node).get_num_real_edges(); }

int TARVON_UDM_GRAPH::get_fanout_limit(NODE_ID) const { return INT_MAX; }

std::string TARVON_UDM_GRAPH::get_node_name(NODE_ID node) const
{
    const COMPACT_NODE64 id(static_cast<std::uint64_t>(node.value));
    return m_legacy_api->get_name_for_dev_element_id(tdl_entry(node).element_id) + "_X" + std::to_string(id.x()) +
           "_Y" + std::to_string(id.y()) + "_N" + std::to_string(id.z()) + "_I" + std::to_string(signed_i(node));
}

NODE_LOCATION TARVON_UDM_GRAPH::get_location(NODE_ID node) const
{
    const COMPACT_NODE64 id(static_cast<std::uint64_t>(node.value));
    return {signed_i(node), static_cast<std::int32_t>(id.y()), static_cast<std::int32_t>(id.x()),
            static_cast<std::uint32_t>(tdl_entry(node).element_id)};
}

// The id holds the low corner, and m_xy_type selects which point is reported. Type 0 is the corner
// itself. For a LEFT wire of length 4 at x 10, type 1 gives x 13 and other nonzero types give 14.
// A RIGHT wire at x 10 gives 9 under type 1 and 10 otherwise.
std::pair<int, int> TARVON_UDM_GRAPH::get_xy(NODE_ID node) const
{
    const COMPACT_NODE64 id(static_cast<std::uint64_t>(node.value));
    const int x0 = static_cast<int>(id.x());
    const int y0 = static_cast<int>(id.y());
    const TDL_ENTRY& entry = tdl_entry(node);
    const int length = entry.length;
    const auto direction = static_cast<WIRE_DIRECTION>(entry.direction);
    const bool is_wire_direction = direction == WIRE_DIRECTION::LEFT || direction == WIRE_DIRECTION::RIGHT ||
                                   direction == WIRE_DIRECTION::DOWN || direction == WIRE_DIRECTION::UP;
    if (!is_wire_direction && length != 0) TARVON_INTERNAL_ERROR("length == 0");
    if (m_xy_type == 0) return {x0, y0};
    if (m_xy_type == 1) {
        // A wire of length 0 counts as one tile, so a LEFT one stays at x0 + 1 - 1 = x0.
        const int tiles = std::max(length, 1);
        switch (direction) {
        case WIRE_DIRECTION::LEFT: return {x0 + tiles - 1, y0};
        case WIRE_DIRECTION::RIGHT: return {x0 - 1, y0};
        case WIRE_DIRECTION::DOWN: return {x0, y0 + tiles};
        case WIRE_DIRECTION::UP: return {x0, y0 - 1};
        default: return {x0, y0};
        }
    }
    switch (direction) {
    case WIRE_DIRECTION::LEFT: return {x0 + length, y0};
    case WIRE_DIRECTION::DOWN: return {x0, y0 + length};
    default: return {x0, y0};
    }
}

// The direction alone is not enough: a LAB_RE whose index lies past the ALM inputs, such as 85 on
// family 29, is refused even if it has no fan-out.
bool TARVON_UDM_GRAPH::is_alm_input_lab_re(NODE_ID node) const
{
    return is_lab_re(node) && signed_i(node) < m_lab_geometry.num_alm_inputs &&
           tdl_entry(node).direction == DIRECTION_ALM_INPUT;
}

// The graph holds no ALM inside: which LEIM is wired to which register is the host's port map's answer.
bool TARVON_UDM_GRAPH::enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || !is_alm_input_lab_re(pin)) return true;
    // Without the atom (a route run away from the host's netlist) only the LEIM is known: it is taken as direct
    // when it is wired straight to any register of an ALM.
    if (iterm == nullptr) {
        // The pin's position in its group of eight is compared with the direct LEIM of each listed
        // sub-location: pin 13 passes if one of them reports 5.
        return std::ranges::any_of(std::array{1, 2, 4, 5}, [&](int sub_location) {
            return dev_register_direct_leim(m_base_family, sub_location) == position_of(signed_i(pin));
        });
    }
    const LAB_PORT_MAP ports(*device);
    // A register wired to no LEIM enters through its half's wire-LUT whatever pin it takes.
    return ports.get_register_wirelut_tlps(iterm).empty() ||
           node_id_to_gid(pin).value == ports.get_register_direct_tlp(iterm);
}

bool TARVON_UDM_GRAPH::is_alm_output_lab_re(NODE_ID node) const
{
    return is_lab_re(node) && tdl_entry(node).direction == DIRECTION_ALM_OUTPUT;
}

// A negative i needs no test of its own, because its signed remainder is never positive. On family
// 29 the bound itself, 80, has position 0 and is refused too.
bool TARVON_UDM_GRAPH::is_cd_leim_index(int i) const
{
    const int position = position_of(i);
    return i <= m_lab_geometry.num_alm_inputs && (position == 1 || position == 2 || position == 5 || position == 6);
}

bool TARVON_UDM_GRAPH::is_cd_leim_lab_re(NODE_ID node) const
{
    return is_lab_re(node) && is_cd_leim_index(signed_i(node));
}

KSYM TARVON_UDM_GRAPH::get_port_name(NODE_ID node) const
{
    if (!is_lab_re(node)) return KSYM();
    const int i = signed_i(node);
    const std::int32_t direction = tdl_entry(node).direction;
    const auto port = [](const char* name) { return KSYM::use(KSYM_NAMESPACE::CELL_PORT, name); };
    const DEV_LAB_GEOMETRY& lab = m_lab_geometry;
    if (i < lab.num_alm_inputs && direction == DIRECTION_ALM_INPUT) {
        // Must precede the table access: -1 % 8 is -1, which would index outside LEIM_PORTS.
        if (i < 0) return KSYM();
        // Base 44 names its LEIM pins after the routing that reaches them.
        const std::string prefix = m_base_family == DEV_FAMILY_SOLWENN ? "m_lab_to_rt_" : "";
        return port((prefix + LEIM_PORTS[static_cast<std::size_t>(position_of(i))]).c_str());
    }
    if (direction != DIRECTION_ALM_OUTPUT) return KSYM();
    // On family 29 index 91 is offset 2 from the first output, so it is b1leout[0].
    if (i >= lab.num_alm_input_res && i < lab.first_further_output())
        return port(LABOUT_PORTS[static_cast<std::size_t>((i - lab.num_alm_input_res) % 4)]);
    // Family 29 has five fractured-LUT then five six-input outputs per half LAB; the others one six-input
    // output per ALM.
    if (i >= lab.first_further_output() && i <= lab.last_lab_re_index)
        return port(m_base_family != DEV_FAMILY_JW || (i - lab.first_further_output()) % 10 > 4 ? "lut6out"
                                                                                                : "lut5out");
    return KSYM();
}

// For a path that ends at a C or D pin, finds the hops to its twin pin from the same LAB line: the
// LAB line, the twin's first fan-in, the twin. The result is empty if the path has no LAB line, no
// LAB_RE after it, or a LAB_RE after it that is not a C or D pin.
std::vector<NODE_ID> TARVON_UDM_GRAPH::get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const
{
    NODE_ID cd_lab_re = INVALID_NODE_ID;
    NODE_ID lab_line = INVALID_NODE_ID;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const NODE_ID node = (*it)->node_id;
        if (is_lab_re(node)) {
            if (!is_cd_leim_lab_re(node)) return {};
            cd_lab_re = node;
        } else if (is_lab_line(node)) {
            lab_line = node;
            // Stopping here keeps LAB_REs nearer the start, such as an ALM output, from being
            // tested; one of those would make the result empty.
            break;
        }
    }
    if (lab_line == INVALID_NODE_ID || cd_lab_re == INVALID_NODE_ID) return {};
    // Positions 1 and 6 pair up (+5, -5), as do 2 and 5 (+3, -3), so the twin's twin is the pin
    // itself. Index 10 has position 2 and leads to 13. The zeros belong to positions that
    // is_cd_leim_lab_re has already refused.
    static constexpr std::array<int, 8> TWIN_OFFSET = {0, 5, 3, 0, 0, -3, -5, 0};
    const int i = signed_i(cd_lab_re);
    const COMPACT_NODE64 id(static_cast<std::uint64_t>(cd_lab_re.value));
    // Only i changes, so the twin must share the pin's type entry, x, y and z. If the model has no
    // such node, get_fanins ends in an internal error.
    const auto twin =
        static_cast<NODE_ID>(id.with_i(i + TWIN_OFFSET[static_cast<std::size_t>(position_of(i))]).value());
    std::vector<NODE_ID> fanins;
    get_fanins(twin, fanins);
    if (fanins.empty()) TARVON_INTERNAL_ERROR("fanins.size() > 0");
    return {lab_line, fanins.front(), twin};
}

}  // namespace TARVON
