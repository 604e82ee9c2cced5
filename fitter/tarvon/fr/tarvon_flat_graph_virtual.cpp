// The flat graph's ALM virtual nodes: their construction from the sink-ALM masks, the LAB_RE lookups
// that join them to the physical nodes, virtual terminals, delays inside an ALM and the second route
// of a 6-input LUT input.

#include <array>

#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lut6_route_start.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"

namespace TARVON {

namespace {

constexpr int FIRST_INNER_TYPE = 8;  // types below are the LEIMs, physical LAB_REs in the flat graph

// Every in-ALM type but the LEIMs and the LAB outputs (physical LAB_REs in the flat graph): the input
// side a virtual sink lies on and the cell outputs a virtual source is.
bool has_flat_virtual_node(int type)
{
    return type >= FIRST_INNER_TYPE && type < VNT::UNDEFINED && !is_lab_output_type(type);
}
// LAB position of each LEIM type (A, B, C0, C1, D0, D1, E, F) within its ALM's eight inputs.
constexpr std::array<int, 8> LEIM_LAB_POSITION{3, 4, 2, 5, 1, 6, 0, 7};

}  // namespace

// alm_virtual_graph() runs this check before it dereferences the pointer, so a method that fetches
// the graph after its release stops with an internal error.
void TARVON_FLAT_GRAPH::require_alm_virtual_graph() const
{
    if (!m_alm_virtual_graph) TARVON_INTERNAL_ERROR("m_alm_virtual_graph");
}

const ALM_VIRTUAL_GRAPH& TARVON_FLAT_GRAPH::alm_virtual_graph() const
{
    require_alm_virtual_graph();
    return *m_alm_virtual_graph;
}

// After this, masks, virtual nodes and virtual terminals can no longer be computed.
// get_virtual_edge_delay still works, because it reads only flat node records and the delay
// tables, and enters_register_directly answers true for every pin.
void TARVON_FLAT_GRAPH::release_alm_virtual_graph()
{
    m_alm_virtual_graph.reset();
    m_device_util.reset();
}

// Handles one masked ALM at a time: first a flat node for each inner type, whether or not the mask
// enables an edge on it, then the enabled edges, which look those nodes up by location and type.
void TARVON_FLAT_GRAPH::add_alm_virtual_nodes(const ALM_MASK_DB& masks)
{
    const ALM_VIRTUAL_GRAPH& alm_graph = alm_virtual_graph();
    for (const auto& [key, mask] : masks) {
        const auto [x, y, alm] = key;
        for (int type = 0; type < VIRTUAL_NODE_TYPE::size(); ++type) {
            if (!has_flat_virtual_node(type)) continue;
            FLAT_NODE record{};
            record.element = 0;
            record.kind = 8;
            record.subgraph = static_cast<std::int8_t>(SUBGRAPH_LAB_LOCAL);
            record.virtual_type = static_cast<std::uint8_t>(type);
            record.x = static_cast<std::int16_t>(x);
            record.y = static_cast<std::int16_t>(y);
            // For a virtual node n holds the ALM index, which get_virtual_edge_delay reads back to
            // check that both ends share an ALM.
            record.n = static_cast<std::int16_t>(alm);
            const NODE_ID node = add_node(record);
            // The node must be in this map before the edge loops run, since virtual_node_id raises
            // an internal error on a missing key.
            m_xya_node_type_to_node_id.insert(location_key(x, y, alm, type), node);
        }
        // The LEIMs and LAB outputs at either end of an in-ALM edge are the physical LAB_REs.
        const auto node_of_type = [&, x = x, y = y, alm = alm](int type) {
            if (has_flat_virtual_node(type)) return virtual_node_id(x, y, alm, type);
            // Each ALM owns eight consecutive LAB indices, so D0 (position 1) of ALM 3 is LAB
            // index 1 + 8 * 3 = 25. The type itself indexes the table, which therefore has to keep
            // the order of the LEIM types.
            if (is_leim_type(type)) return lab_re_node_id(x, y, 0, LEIM_LAB_POSITION[type] + 8 * alm);
            return alm_virtual_id_to_node_id(ALM_VIRTUAL_GRAPH::get_virtual_node_id(x, y, alm, type));
        };
        for (int source = 0; source < VNT::UNDEFINED; ++source) {
            // Targets start past the LEIMs, so a LEIM can only be the source of an in-ALM edge.
            for (int target = FIRST_INNER_TYPE; target < VNT::UNDEFINED; ++target) {
                if (!alm_graph.is_edge_enabled(mask, source, target)) continue;
                // A LEIM joined straight to a LAB output would have two physical ends. Skipping it
                // leaves each queued edge with at least one virtual end, as get_virtual_edge_delay
                // requires.
                if (!has_flat_virtual_node(source) && !has_flat_virtual_node(target)) continue;
                m_pending_edges.emplace_back(static_cast<std::uint32_t>(node_of_type(source).value),
                                             static_cast<std::uint32_t>(node_of_type(target).value));
            }
        }
    }
    // Edges are queued over all ALMs and appended once here, after the last node has been added.
    append_pending_edges();
}

// LEIMs and LAB outputs resolve to physical LAB_REs by LAB index. Any other type needs a flat
// virtual node, so it resolves only for ALMs that add_alm_virtual_nodes has already processed.
NODE_ID TARVON_FLAT_GRAPH::alm_virtual_id_to_node_id(ALM_VIRTUAL_ID alm_virtual_id) const
{
    const ALM_VIRTUAL_GRAPH& alm_graph = alm_virtual_graph();
    const int x = ALM_ID::get_xlow(alm_virtual_id);
    const int y = ALM_ID::get_ylow(alm_virtual_id);
    const int type = ALM_VIRTUAL_GRAPH::get_node_type(alm_virtual_id);
    if (is_leim_type(type) || (type >= VNT::LABOUT0 && type <= VNT::LUT6LABOUT))
        return lab_re_node_id(x, y, 0, alm_graph.get_location_index(alm_virtual_id));
    return virtual_node_id(x, y, ALM_ID::get_alm_id(alm_virtual_id), type);
}

NODE_ID TARVON_FLAT_GRAPH::lab_re_node_id(int x, int y, int n, int index) const
{
    // The last part of this key is a LAB index, while in the virtual node map it is a node type;
    // the two maps share location_key but not its meaning.
    const auto it = m_elem_enum_and_location_to_gid.find(location_key(x, y, n, index));
    if (it == m_elem_enum_and_location_to_gid.end())
        TARVON_INTERNAL_ERROR("it != m_elem_enum_and_location_to_gid.end()");
    return gid_to_node_id(it->second);
}

NODE_ID TARVON_FLAT_GRAPH::virtual_node_id(int x, int y, int alm, int type) const
{
    const auto it = m_xya_node_type_to_node_id.find(location_key(x, y, alm, type));
    if (it == m_xya_node_type_to_node_id.end()) TARVON_INTERNAL_ERROR("it != m_xya_node_type_to_node_id.end()");
    return it->second;
}

// An index outside the table gives -1 instead of an error.
int TARVON_FLAT_GRAPH::alm_of_lab_index(int lab_index) const
{
    if (lab_index < 0 || lab_index >= static_cast<int>(m_alm_of_lab_index.size())) return -1;
    return m_alm_of_lab_index[static_cast<std::size_t>(lab_index)];
}

NODE_ID TARVON_FLAT_GRAPH::get_twin_lut6_lab_re(NODE_ID node) const
{
    if (!is_alm_input_lab_re(node))
        TARVON_INTERNAL_ERROR("In get_twin_lut6_lab_re, trying to convert a node that is not a lab_re");
    const FLAT_NODE& r = node_record(node);
    int twin_index = r.index;
    // Within an ALM's eight inputs, positions 1 and 6 (D0, D1) are twins, as are 2 and 5 (C0, C1).
    // LAB index 10 is position 2 of ALM 1 and gives 10 + 3 = 13, position 5 of the same ALM; 13 -
    // 3 leads back to 10.
    switch (r.index % 8) {
    case 1: twin_index += 5; break;
    case 2: twin_index += 3; break;
    case 5: twin_index -= 3; break;
    case 6: twin_index -= 5; break;
    default:
        TARVON_INTERNAL_ERROR(
            "In get_twin_lut6_lab_re, trying to convert a node that is not a C0, D0, C1, or D1 lab_re");
    }
    // The key holds the route record's low corner, which is the driver tile of a LAB_RE (no direction).
    const auto it = m_elem_enum_and_location_to_gid.find(location_key(r.x, r.y, r.n, twin_index));
    if (it == m_elem_enum_and_location_to_gid.end())
        TARVON_INTERNAL_ERROR("In get_twin_lut6_lab_re, can not find twin lab_re in m_elem_enum_and_location_to_gid");
    return gid_to_node_id(it->second);
}

VIRTUAL_ENDPOINT TARVON_FLAT_GRAPH::get_virtual_sink(NODE_ID node, const CDB_ATOM_ITERM* iterm) const
{
    // Fetched before the early return, so the ALM virtual graph must exist even for a node that is
    // handed back unchanged.
    const ALM_VIRTUAL_GRAPH& alm_graph = alm_virtual_graph();
    if (!is_lab_re(node) || node_record(node).kind != 7) return {node, MINMAX_DELAY::zero()};
    const VIRTUAL_TERMINAL terminal = alm_graph.get_virtual_sink(iterm, node_record(node).index, get_node_name(node));
    return virtual_endpoint(node, terminal, "sink");
}

bool TARVON_FLAT_GRAPH::enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const
{
    // The order of the tests matters: the graph is dereferenced only when present, and asked only
    // about ALM input LAB_REs. Everything else counts as entering directly.
    return !m_alm_virtual_graph || !is_alm_input_lab_re(pin) ||
           m_alm_virtual_graph->enters_register_directly(iterm, node_record(pin).index);
}

VIRTUAL_ENDPOINT TARVON_FLAT_GRAPH::get_virtual_source(NODE_ID node, const CDB_ATOM_OTERM* oterm) const
{
    const ALM_VIRTUAL_GRAPH& alm_graph = alm_virtual_graph();
    // Mirrors get_virtual_sink: only a LAB_RE of kind 6 can move to a cell output inside the ALM;
    // other nodes stay their own source with no extra delay.
    if (!is_lab_re(node) || node_record(node).kind != 6) return {node, MINMAX_DELAY::zero()};
    const VIRTUAL_TERMINAL terminal = alm_graph.get_virtual_source(oterm, node_record(node).index, get_node_name(node));
    return virtual_endpoint(node, terminal, "source");
}

// The ALM-virtual-graph id of the terminal's pin in the ALM of the LAB_RE; the preparation turns it into
// a flat node once the virtual nodes exist.
VIRTUAL_ENDPOINT TARVON_FLAT_GRAPH::virtual_endpoint(NODE_ID node, const VIRTUAL_TERMINAL& terminal,
                                                     const char* side) const
{
    if (is_virtual(node)) TARVON_INTERNAL_ERROR("!is_virtual(node_id)");
    // An undefined terminal type means the route ends at the LAB_RE itself.
    if (terminal.type == VNT::UNDEFINED) return {node, MINMAX_DELAY::zero()};
    const FLAT_NODE& r = node_record(node);
    const ALM_VIRTUAL_ID id =
        ALM_VIRTUAL_GRAPH::get_virtual_node_id(r.x, r.y, alm_of_lab_index(r.index), static_cast<int>(terminal.type));
    const std::string label = side;
    m_message_manager->get_stream(TARVON_VIRTUAL_GRAPH)
        << label << " tlp_id: " << node << " " << get_node_name(node) << "\n"
        << "  --> Virtual " << label << " id=" << alm_virtual_graph().get_node_name(id) << "\n"
        << "  --> Extra " << label << " delay=" << terminal.delay << "\n";
    return {provisional_flat_node_of(id), terminal.delay};
}

MINMAX_DELAY TARVON_FLAT_GRAPH::get_virtual_edge_delay(NODE_ID curr, NODE_ID child) const
{
    if (!(is_virtual(curr) || is_virtual(child))) TARVON_INTERNAL_ERROR("is_virtual(curr) || is_virtual(child)");
    // A virtual node stores its ALM, while a LAB_RE's ALM is derived from its LAB index.
    const auto alm_of = [this](NODE_ID node, const char* lab_re_check) {
        if (is_virtual(node)) return static_cast<int>(node_record(node).n);
        if (!is_lab_re(node)) TARVON_INTERNAL_ERROR(lab_re_check);
        return alm_of_lab_index(node_record(node).index);
    };
    const int curr_alm = alm_of(curr, "is_lab_re(curr)");
    const int child_alm = alm_of(child, "is_lab_re(child)");
    if (curr_alm != child_alm) TARVON_INTERNAL_ERROR("curr_alm == child_alm");
    const FLAT_NODE& from = node_record(curr);
    const int table = m_is_mlab[static_cast<std::size_t>(from.x)][static_cast<std::size_t>(from.y)] ? 1 : 0;
    // The table is flat with one row per source type: source type 2 and target type 10 select
    // entry 2 * size() + 10. Physical LAB_REs take part too, so their records must carry a virtual
    // type.
    return m_delays[table][static_cast<std::size_t>(from.virtual_type * VIRTUAL_NODE_TYPE::size() +
                                                    node_record(child).virtual_type)];
}

// Builds the route to the twin input backwards, following the first fanin of each node until a LAB
// line is met. With a twin T fed by a LEIM M, the result grows from [T] to [M, T] to [lab_line, M,
// T]. It is empty when the path has no LUT6 route start.
std::vector<NODE_ID> TARVON_FLAT_GRAPH::get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const
{
    std::vector<NODE_ID> result;
    result.reserve(4);
    const std::optional<LUT6_ROUTE_START> start = find_lut6_route_start(*this, path);
    if (!start) return result;
    result.push_back(get_twin_lut6_lab_re(start->lab_re));
    while (true) {
        const std::span<const std::uint32_t> fanins = fanin_span(result.front());
        // A LAB_RE is always fed through a LEIM from LAB lines; a node without fanins breaks that.
        if (fanins.empty()) TARVON_INTERNAL_ERROR("!fanins.empty()");
        const NODE_ID previous{fanins.front()};
        if (is_lab_line(previous)) {
            // The line met here only ends the walk; the head of the result is the LAB line found
            // on the first route, so both routes branch from the same line.
            result.insert(result.begin(), start->lab_line);
            return result;
        }
        result.insert(result.begin(), previous);
    }
}

}  // namespace TARVON
