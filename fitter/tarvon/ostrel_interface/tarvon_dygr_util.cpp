/*
 * Binds the router to the host's current device and answers questions about its route elements.
 * The constructor fetches the host objects in dependency order and stops with an internal error at
 * the first one missing, so the queries use them without checking again. Classification rests on
 * per-family lists of element enums, plus a few elements looked up by name, and ALM numbers come
 * from arithmetic on a small LAB layout table. The static queries take a base family instead and
 * need no constructed object.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_driver_tile.h"

namespace TARVON {

namespace {

// Layout of a LAB's index range: eight inputs per ALM, then LAB-wide inputs up to
// num_alm_input_lab_res, then the outputs up to and including last_lab_re_index.
struct LAB_GEOMETRY {
    int num_alm_input_lab_res;
    int last_lab_re_index;
    int num_alms_per_lab;
};

// The LAB layouts the router knows; null for any other base family.
const LAB_GEOMETRY* lab_geometry_of(int base_family)
{
    // These numbers must agree with the arithmetic in alm_of_lab_index. JW has 89 inputs, 4 * 10
    // outputs and 20 further ones, 149 indexes in all, so the last is 148. SOLWENN has 110 + 48 +
    // 12 = 170, and JEXOR 94 + 40 = 134.
    static constexpr LAB_GEOMETRY JW{89, 148, 10};
    static constexpr LAB_GEOMETRY SOLWENN{110, 169, 12};
    static constexpr LAB_GEOMETRY JEXOR{94, 133, 10};
    switch (base_family) {
    case DEV_FAMILY_JW: return &JW;
    case DEV_FAMILY_SOLWENN: return &SOLWENN;
    case DEV_FAMILY_JEXOR: return &JEXOR;
    default: return nullptr;
    }
}

// ALM of a LAB index in the family's LAB layout; -1 for LAB-wide inputs and outputs.
int alm_of_lab_index(const LAB_GEOMETRY& geometry, int base_family, int lab_index)
{
    const int alms = geometry.num_alms_per_lab;
    // On JW, index 79 gives ALM 9, while 80 to 88 are LAB-wide inputs: they fail this test, make j
    // negative and end at -1.
    if (lab_index >= 0 && lab_index < 8 * alms) return lab_index / 8;
    const int j = lab_index - geometry.num_alm_input_lab_res;
    if (j >= 0 && j < 4 * alms) return j / 4;
    if (base_family == DEV_FAMILY_JW) {
        // Twenty further outputs, two per ALM: each serves ALM r mod 5 of the first or the second half.
        const int r = j - 40;
        // For JW index 141, j is 52 and r is 12, so the ALM is 12 % 5 + 5 = 7; r = 17 gives ALM 7
        // as well.
        if (r >= 0 && r <= 19) return r >= 10 ? (r % 5) + 5 : r % 5;
    } else if (base_family == DEV_FAMILY_SOLWENN) {
        // One further output per ALM follows the first 48: index 165 gives j = 55 and so ALM 7.
        if (j - 48 >= 0 && j - 48 < alms) return j - 48;
    }
    return -1;
}

int element_of_name(std::string_view name) { return dsym_symbol_to_enum(KSYM::use(KSYM_NAMESPACE::DEV_ELEMENT, name)); }

// Element types known to the router only by name, resolved through the host's symbol table once.
struct NAMED_ELEMENTS {
    int sclkmux_re = element_of_name("SCLKMUX_RE");
    int clklim_gate = element_of_name("CLKLIM_GATE");
    int delay_chain_bypass = element_of_name("DELAY_CHAIN_BYPASS");
    int vio_to_core = element_of_name("VIO_TO_CORE");
    int h_buffers[5] = {element_of_name("H1_BUF"), element_of_name("H2_BUF"), element_of_name("H4_BUF"),
                        element_of_name("H6_BUF"), element_of_name("H12_BUF")};
};

const NAMED_ELEMENTS& named_elements()
{
    // The names are looked up at the first call, not at program start, and the language guarantees
    // that concurrent first callers share one initialisation.
    static const NAMED_ELEMENTS named;
    return named;
}

bool in_range(int element, int low, int high) { return element >= low && element <= high; }

bool is_core_element(int base_family, int e)
{
    const NAMED_ELEMENTS& named = named_elements();
    switch (base_family) {
    case DEV_FAMILY_JW:
        return e == 46 || e == 270 || e == 271 || e == 273 || e == 274 || e == 294 || e == 297 || e == 2509 ||
               in_range(e, 3237, 3240) || DYGR_UTIL::is_h_buffer(e) || e == named.delay_chain_bypass ||
               e == named.vio_to_core;
    case DEV_FAMILY_SOLWENN:
        return e == 46 || e == 270 || e == 271 || e == 272 || e == 292 || e == 293 || e == 297 || e == 2509 ||
               in_range(e, 3237, 3240) || e == named.vio_to_core;
    // Any family other than the two above is treated as JEXOR, so callers must reject unsupported
    // families first, as get_subgraph_of_family does.
    default:  // DEV_FAMILY_JEXOR
        return e == 268 || e == 270 || e == 271 || e == 273 || e == 276 || e == 278 || e == 280 ||
               in_range(e, 286, 289) || e == 292 || e == 293 || e == 294 || e == 300 || e == 2509;
    }
}

bool is_lab_local_element(int base_family, int e)
{
    if (e == 266 || e == 279 || in_range(e, 281, 284) || e == 911 || e == 3287) return true;
    return (base_family == DEV_FAMILY_JW && e == 3241) || (base_family == DEV_FAMILY_JEXOR && e == 267);
}

bool is_clock_element(int base_family, int e)
{
    // JEXOR is decided by numbers alone, and unlike the other families it also counts 311 and 317
    // as clock elements.
    if (base_family == DEV_FAMILY_JEXOR)
        return e == 310 || e == 311 || in_range(e, 315, 318) || in_range(e, 1929, 1931);
    const NAMED_ELEMENTS& named = named_elements();
    return e == 310 || e == 315 || e == 316 || e == 318 || in_range(e, 1929, 1931) || e == 3120 ||
           e == named.sclkmux_re || e == named.clklim_gate;
}

bool is_supported_base_family(int base_family) { return lab_geometry_of(base_family) != nullptr; }

}  // namespace

DYGR_UTIL::DYGR_UTIL()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    m_basic_info = device ? device->get_basic_info() : nullptr;
    // Also catches a null device, which is dereferenced further down; the constructor relies on
    // TARVON_INTERNAL_ERROR not returning.
    if (!m_basic_info) TARVON_INTERNAL_ERROR("m_basic_info");
    m_device_enum = m_basic_info->get_device_enum();
    m_family_enum = m_basic_info->get_family_enum();
    m_base_family_enum = m_basic_info->get_base_family_enum();

    DEV_DIE_INFO* die = device->get_die_info();
    DYGR_DIE_INFO* dygr_die = die ? die->get_dygr_die_info() : nullptr;
    m_die_info = dygr_die;
    m_dygr_route_info = dygr_die ? dygr_die->get_route_info() : nullptr;
    // One check covers a missing die, a missing DYGR die and missing route info, since each null
    // carries through to this pointer.
    if (!m_dygr_route_info) TARVON_INTERNAL_ERROR("m_dygr_route_info");
    m_dygr_place_info = dygr_die->get_place_info();
    if (!m_dygr_place_info) TARVON_INTERNAL_ERROR("m_dygr_place_info");
    m_dygr_route_graph = m_dygr_route_info->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    if (!m_dygr_route_graph) TARVON_INTERNAL_ERROR("m_dygr_route_graph");

    // The floorplan is fetched only after this call; keep that order.
    dygr_die->prepare(5, "");
    m_dygr_floorplan_info = dygr_die->get_floorplan_info();
    if (!m_dygr_floorplan_info) TARVON_INTERNAL_ERROR("m_dygr_floorplan_info");

    m_prune_forbidden_nodes = read_prune_forbidden_nodes();
    if (m_prune_forbidden_nodes) {
        tarvon_debug_print("pruning forbidden nodes");
        // The blacklisting is set up before it is fetched. With pruning off neither happens,
        // m_forbidden_nodes stays null and is_forbidden answers false for every node.
        DYGR_BLACKLISTING_LOADER::setup_blacklisting(dygr_die);
        m_forbidden_nodes = dygr_die->get_blacklisting();
        if (!m_forbidden_nodes) TARVON_INTERNAL_ERROR("m_forbidden_nodes");
    } else {
        tarvon_debug_print("NOT pruning forbidden nodes");
    }

    const LAB_GEOMETRY* geometry = lab_geometry_of(m_base_family_enum);
    // Rejecting unknown families here is what lets get_alm_id dereference the layout without a
    // null test.
    if (!geometry) TARVON_INTERNAL_ERROR("false");
    m_num_alm_input_lab_res = geometry->num_alm_input_lab_res;
    m_last_lab_re_index = geometry->last_lab_re_index;
    m_num_alms_per_lab = geometry->num_alms_per_lab;
}

int DYGR_UTIL::get_alm_id(int lab_index) const
{
    return alm_of_lab_index(*lab_geometry_of(m_base_family_enum), m_base_family_enum, lab_index);
}

std::vector<std::int8_t> DYGR_UTIL::get_lab_index_alms(int base_family)
{
    std::vector<std::int8_t> alms;
    const LAB_GEOMETRY* geometry = lab_geometry_of(base_family);
    if (geometry == nullptr) return alms;
    // The bound is inclusive, so JW yields 149 entries. The values run from -1 to 11 and fit the
    // narrow type.
    for (int lab_index = 0; lab_index <= geometry->last_lab_re_index; ++lab_index)
        alms.push_back(static_cast<std::int8_t>(alm_of_lab_index(*geometry, base_family, lab_index)));
    return alms;
}

int DYGR_UTIL::get_first_alm_output_lab_re(int base_family)
{
    const LAB_GEOMETRY* geometry = lab_geometry_of(base_family);
    return geometry != nullptr ? geometry->num_alm_input_lab_res : -1;
}

const DYGR_ROUTE_ELEMENT& DYGR_UTIL::get_route_element(NODE_ID node) const
{
    // A negative id never reaches the host graph; it ends in the same internal error as a node the
    // graph does not hold.
    const DYGR_ROUTE_ELEMENT* element =
        node < NODE_ID{0} ? nullptr : m_dygr_route_graph->get_dygr_route_element(node.value);
    if (!element) TARVON_INTERNAL_ERROR("route_element");
    return *element;
}

int DYGR_UTIL::get_element_enum(NODE_ID node) const { return get_route_element(node).get_element_enum(); }

std::string DYGR_UTIL::get_node_name(NODE_ID node) const
{
    // Tested before the lookup, because get_route_element would raise an internal error for such
    // an id instead of letting it be printed.
    if (node == INVALID_NODE_ID ||
        (static_cast<std::uint64_t>(node.value) & DEV_ROUTING_INDEX_MASK) == DEV_ROUTING_INDEX_MASK)
        return "[ILLEGAL_GID]";
    const DYGR_ROUTE_NODE record = get_route_element(node).get_route_node();
    const DEV_ELEMENT_DESC* desc = m_basic_info->get_element_by_enum(record.element);
    const bool named = desc && desc->has_string_data(DEV_ELEMENT_STRING_NAME);
    const std::uint32_t gid = static_cast<std::uint32_t>(node.value) | DEV_ROUTING_GID_BIT;
    return "[" + std::to_string(gid) + " " + (named ? desc->get_string_data(DEV_ELEMENT_STRING_NAME) : "???") + "_X" +
           std::to_string(record.x) + "_Y" + std::to_string(record.y) + "_N" + std::to_string(record.n) + "_I" +
           std::to_string(record.index) + "]";
}

SUBGRAPH_CLASS DYGR_UTIL::get_subgraph(int element) const
{
    return get_subgraph_of_family(m_base_family_enum, element);
}

SUBGRAPH_CLASS DYGR_UTIL::get_subgraph_of_family(int base_family, int element)
{
    // Needed because the core test would otherwise take an unknown family for JEXOR.
    if (!is_supported_base_family(base_family)) TARVON_INTERNAL_ERROR("false");
    // The first matching list wins and whatever matches none is SUBGRAPH_OTHER. Element 272, for
    // example, is core on SOLWENN but falls through all three lists on JEXOR.
    if (is_core_element(base_family, element)) return SUBGRAPH_CORE;
    if (is_lab_local_element(base_family, element)) return SUBGRAPH_LAB_LOCAL;
    if (is_clock_element(base_family, element)) return SUBGRAPH_CLOCK;
    return SUBGRAPH_OTHER;
}

// Every wire listed here is also in its family's core list, and the long wires below are a subset
// of these; a change to one list has to keep the others in step.
bool DYGR_UTIL::is_wire(int e) const
{
    switch (m_base_family_enum) {
    case DEV_FAMILY_JW: return e == 271 || e == 273 || e == 274 || e == 294 || e == 297 || in_range(e, 3237, 3240);
    case DEV_FAMILY_SOLWENN: return e == 271 || e == 272 || e == 292 || e == 293 || e == 297 || in_range(e, 3237, 3240);
    case DEV_FAMILY_JEXOR:
        return e == 271 || e == 273 || e == 276 || e == 278 || e == 292 || e == 293 || e == 294 || e == 300;
    default: TARVON_INTERNAL_ERROR("false");
    }
}

bool DYGR_UTIL::is_long_wire(const DYGR_ROUTE_NODE& route_node) const { return is_long_wire(route_node.element); }

bool DYGR_UTIL::is_long_wire(int e) const
{
    switch (m_base_family_enum) {
    case DEV_FAMILY_JW:
    case DEV_FAMILY_SOLWENN: return e == 297 || e == 3240;
    case DEV_FAMILY_JEXOR: return e == 278 || e == 300;
    default: TARVON_INTERNAL_ERROR("false");
    }
}

bool DYGR_UTIL::is_h_buffer(int element)
{
    const int* buffers = named_elements().h_buffers;
    // std::find returns the end pointer when nothing matches; the 5 must equal the length of
    // h_buffers.
    return std::find(buffers, buffers + 5, element) != buffers + 5;
}

bool DYGR_UTIL::is_forbidden(NODE_ID node) const
{
    if (!m_prune_forbidden_nodes || !m_forbidden_nodes) return false;
    // The blacklisting is keyed by routing gid, so the graph index is converted first.
    return m_forbidden_nodes->is_blacklisted(dev_routing_gid_of_index(static_cast<std::uint32_t>(node.value)), -1);
}

std::pair<int, int> DYGR_UTIL::get_driver_tile(int x, int y, int length, DEV_DIRECTION direction, int nx, int ny)
{
    const bool has_direction = direction == DEV_DIRECTION_LEFT || direction == DEV_DIRECTION_RIGHT ||
                               direction == DEV_DIRECTION_UP || direction == DEV_DIRECTION_DOWN;
    // Without a direction there is no telling which end of a longer span drives it, so only
    // lengths up to 1 are accepted.
    if (!has_direction && length > 1) TARVON_INTERNAL_ERROR("length==1");
    return dygr_driver_tile(x, y, length, direction, nx, ny);
}

}  // namespace TARVON
