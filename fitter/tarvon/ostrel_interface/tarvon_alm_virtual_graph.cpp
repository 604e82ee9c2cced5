// Nodes, edges and masks of the ALM virtual graph: ids, LAB indexes, names, and fanouts under a mask.

#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"

#include <sstream>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/place/h/u2b2_port_map.h"

namespace TARVON {

namespace {

constexpr int FAMILY_29 = 29;
constexpr int FAMILY_43 = 43;
constexpr int FAMILY_44 = 44;
constexpr int FAMILY_52 = 52;

// Ordered as LEIM_A to LEIM_F, since port_name_of_type indexes it by type and
// get_leim_type_of_port returns the index as the type.
constexpr std::array<std::string_view, 8> LEIM_PORTS = {"leima",  "leimb",  "leimc0", "leimc1",
                                                        "leimd0", "leimd1", "leime",  "leimf"};
constexpr std::string_view LEIM_PORT_PREFIX_44 = "m_lab_to_rt_";
constexpr std::array<std::string_view, 4> LABOUT_PORTS = {"b0leout[0]", "b0leout[1]", "b1leout[0]", "b1leout[1]"};

KSYM cell_port(std::string_view name) { return KSYM::use(KSYM_NAMESPACE::CELL_PORT, name); }

}  // namespace

// ---- ids and types ----

ALM_VIRTUAL_ID ALM_VIRTUAL_GRAPH::get_virtual_node_id(int x, int y, int alm_id, int type)
{
    // The unsigned cast turns a negative coordinate into a huge value, so one comparison rejects
    // both ends of the range. An x of 1024 would otherwise shift into the virtual bit.
    if (!(static_cast<std::uint32_t>(x) <= ALM_ID::MAX_XLOW_VAL)) TARVON_INTERNAL_ERROR("x<=MAX_XLOW_VAL");
    if (!(static_cast<std::uint32_t>(y) <= ALM_ID::MAX_YLOW_VAL)) TARVON_INTERNAL_ERROR("y<=MAX_YLOW_VAL");
    if (!(static_cast<std::uint32_t>(alm_id) <= ALM_ID::MAX_ALM_ID)) TARVON_INTERNAL_ERROR("alm_id<=MAX_ALM_ID");
    // For example, x 3, y 5, ALM 2 and type 4 (LEIM_D0) pack to 0x80602904.
    const ALM_VIRTUAL_ID id{ALM_ID::VIRTUAL_BIT | (static_cast<std::uint32_t>(x) << 21) |
                            (static_cast<std::uint32_t>(y) << 11) | (static_cast<std::uint32_t>(alm_id) << 7) |
                            (static_cast<std::uint32_t>(type) & ALM_ID::TYPE_BITS)};
    if (!(ALM_ID::get_xlow(id) == x)) TARVON_INTERNAL_ERROR("get_xlow(node_id)==x");
    if (!(ALM_ID::get_ylow(id) == y)) TARVON_INTERNAL_ERROR("get_ylow(node_id)==y");
    if (!(ALM_ID::get_alm_id(id) == alm_id)) TARVON_INTERNAL_ERROR("get_alm_id(node_id)==alm_id");
    // The type has no range test above and is masked when packed, so this check has to catch it:
    // 200 would be stored as 72 and fail here.
    if (!(ALM_ID::get_type_bits(id) == type)) TARVON_INTERNAL_ERROR("get_node_type(node_id)==type");
    return id;
}

int ALM_VIRTUAL_GRAPH::get_node_type(ALM_VIRTUAL_ID id)
{
    // With bit 31 clear, the low bits are no node type and must not be decoded as one.
    if (!ALM_ID::is_virtual(id)) TARVON_INTERNAL_ERROR("is_virtual(node_id)");
    return ALM_ID::get_type_bits(id);
}

ALM_NODE_KIND ALM_VIRTUAL_GRAPH::get_node_kind(ALM_VIRTUAL_ID id) const
{
    if (!ALM_ID::is_virtual(id)) return ALM_NODE_KIND::OUTSIDE_ALM;
    return kind_of_type(ALM_ID::get_type_bits(id));
}

bool ALM_VIRTUAL_GRAPH::is_cell_input(ALM_VIRTUAL_ID id)
{
    // The virtual test comes first, so an id from outside the ALMs answers false here, whereas
    // is_wirelut_node ends in an internal error for it.
    return ALM_ID::is_virtual(id) && kind_of_type(ALM_ID::get_type_bits(id)) == ALM_NODE_KIND::ALM_INPUT_SIDE;
}

bool ALM_VIRTUAL_GRAPH::is_cell_output(ALM_VIRTUAL_ID id)
{
    return ALM_ID::is_virtual(id) && kind_of_type(ALM_ID::get_type_bits(id)) == ALM_NODE_KIND::ALM_OUTPUT_SIDE;
}

bool ALM_VIRTUAL_GRAPH::is_wirelut_node(ALM_VIRTUAL_ID id) const { return is_wirelut_type(get_node_type(id)); }

bool ALM_VIRTUAL_GRAPH::is_lut6_virtual_sink(ALM_VIRTUAL_ID id)
{
    const int type = ALM_ID::get_type_bits(id);
    // Spans LUT6_A to LUT6_F (26 to 31) and their second sinks (32 to 37), which follow without a
    // gap.
    return ALM_ID::is_virtual(id) && type >= VNT::LUT6_A && type <= VNT::LUT6_F_2ND_SINK;
}

ALM_VIRTUAL_ID ALM_VIRTUAL_GRAPH::get_twin_lut6_virtual_sink(ALM_VIRTUAL_ID sink) const
{
    if (!is_lut6_virtual_sink(sink)) TARVON_INTERNAL_ERROR("is_lut6_virtual_sink(sink_id)");
    const int type = ALM_ID::get_type_bits(sink);
    // The two groups lie six apart: LUT6_B, 27, gives LUT6_B_2ND_SINK, 33, and 33 gives 27 back,
    // so twice the twin is the starting sink.
    const ALM_VIRTUAL_ID twin = ALM_ID::with_type(sink, type <= VNT::LUT6_F ? type + 6 : type - 6);
    if (!is_lut6_virtual_sink(twin)) TARVON_INTERNAL_ERROR("is_lut6_virtual_sink(twin_sink_id)");
    return twin;
}

bool ALM_VIRTUAL_GRAPH::is_lab_re_node(ALM_VIRTUAL_ID id) const
{
    const int type = get_node_type(id);
    return is_leim_type(type) || is_lab_output_type(type);
}

bool ALM_VIRTUAL_GRAPH::is_ff_bypass_leim(int leim_type) const
{
    if (m_base_family == FAMILY_43 || m_base_family == FAMILY_44)
        return leim_type == VNT::LEIM_C0 || leim_type == VNT::LEIM_D0;
    return leim_type == VNT::LEIM_A || leim_type == VNT::LEIM_B;
}

// ---- LAB indexes and ports ----

int ALM_VIRTUAL_GRAPH::get_location_index(ALM_VIRTUAL_ID id) const
{
    const int alm = ALM_ID::get_alm_id(id);
    const int type = get_node_type(id);
    const int base = m_num_alm_input_lab_res;
    // get_node_type_of_lab_index accepts the same three families and reverses this layout for
    // LEIMs and LAB outputs, so a change to the numbering has to be made in both.
    if (m_base_family != FAMILY_29 && m_base_family != FAMILY_44 && m_base_family != FAMILY_52)
        TARVON_INTERNAL_ERROR("false");
    // Eight indexes per ALM in position order, not in enumerator order: LEIM_C0 of ALM 2 has
    // position 2 and gets 18.
    if (is_leim_type(type)) return alm * 8 + get_leim_position(type);
    // Four outputs per ALM follow from the base on: LABOUT3 of ALM 2 is base + 11.
    if (type >= VNT::LABOUT0 && type <= VNT::LABOUT3) return base + alm * 4 + (type - VNT::LABOUT0);
    // LUT5 and LUT6 outputs alternate in blocks of five ALMs. From the base, offsets 40 to 44 are
    // LUT5 of ALMs 0 to 4, 45 to 49 their LUT6, 50 to 54 LUT5 of ALMs 5 to 9, and 55 to 59 their
    // LUT6.
    if (m_base_family == FAMILY_29 && type == VNT::LUT5LABOUT) return base + (alm < 5 ? 40 + alm : 45 + alm);
    if (m_base_family == FAMILY_29 && type == VNT::LUT6LABOUT) return base + (alm < 5 ? 45 + alm : 50 + alm);
    if (m_base_family == FAMILY_44 && type == VNT::LUT6LABOUT) return 158 + alm;
    // Cell-side nodes get the number of their fragment in the LAB. These numbers overlap the LEIM
    // indexes: FF1_D and LEIM_D0 of ALM 0 both give 1, so an index alone does not identify a node.
    // A LAB output the family lacks, such as LUT5LABOUT in family 44, ends in the internal error
    // of get_subloc.
    return alm * NUM_FRAGMENTS + get_subloc(type);
}

int ALM_VIRTUAL_GRAPH::get_node_type_of_lab_index(int lab_index) const
{
    const int base = m_num_alm_input_lab_res;
    const auto is_leim_index = [lab_index](int count) {
        // The unsigned comparison also rejects negative indexes, so the remainder passed to
        // get_leim_type_of_position stays within 0 to 7.
        return static_cast<unsigned>(lab_index) < static_cast<unsigned>(count);
    };
    const auto labout = [lab_index, base](int count) {
        // Types start at 0, so -1 can stand for "not in this range". Offset 11 from the base
        // leaves remainder 3 and gives LABOUT3.
        return lab_index >= base && lab_index < base + count ? VNT::LABOUT0 + (lab_index - base) % 4 : -1;
    };
    switch (m_base_family) {
    case FAMILY_29:
        if (is_leim_index(80)) return get_leim_type_of_position(lab_index % 8);
        if (labout(40) >= 0) return labout(40);
        // These bounds are fixed numbers and agree with get_location_index when the base is 89: 89
        // + 40 is 129, so LUT5 takes 129 to 133 and 139 to 143, and LUT6 takes 134 to 138 and 144
        // to 148.
        if (lab_index >= 129 && lab_index <= 148)
            return (lab_index >= 134 && lab_index <= 138) || lab_index >= 144 ? VNT::LUT6LABOUT : VNT::LUT5LABOUT;
        return VNT::UNDEFINED;
    case FAMILY_44:
        if (is_leim_index(96)) return get_leim_type_of_position(lab_index % 8);
        if (labout(48) >= 0) return labout(48);
        // Twelve ALMs counted from a fixed 158 instead of the base, as in get_location_index.
        if (lab_index >= 158 && lab_index < 170) return VNT::LUT6LABOUT;
        return VNT::UNDEFINED;
    case FAMILY_52:
        if (is_leim_index(80)) return get_leim_type_of_position(lab_index % 8);
        if (labout(40) >= 0) return labout(40);
        return VNT::UNDEFINED;
    default: TARVON_INTERNAL_ERROR("false");
    }
}

// The ALM number is used as given and not derived from lab_index, so the caller must pass a pair
// that belongs together. An index that names no LAB node yields an id of type UNDEFINED, not an
// error.
ALM_VIRTUAL_ID ALM_VIRTUAL_GRAPH::get_lab_re_node_id(int x, int y, int alm_id, int lab_index) const
{
    return get_virtual_node_id(x, y, alm_id, get_node_type_of_lab_index(lab_index));
}

KSYM ALM_VIRTUAL_GRAPH::get_port_name(int lab_index) const
{
    // An index without a LAB node passes UNDEFINED on and ends in the internal error of
    // port_name_of_type.
    return port_name_of_type(m_base_family, get_node_type_of_lab_index(lab_index));
}

KSYM ALM_VIRTUAL_GRAPH::port_name_of_type(int base_family, int type)
{
    if (base_family != FAMILY_29 && base_family != FAMILY_44 && base_family != FAMILY_52)
        TARVON_INTERNAL_ERROR("false");
    if (is_leim_type(type)) {
        const std::string_view name = LEIM_PORTS[static_cast<std::size_t>(type)];
        // LEIM_C0 becomes "m_lab_to_rt_leimc0" in family 44 and "leimc0" in the other two.
        return base_family == FAMILY_44 ? cell_port(std::string(LEIM_PORT_PREFIX_44) + std::string(name))
                                        : cell_port(name);
    }
    if (type >= VNT::LABOUT0 && type <= VNT::LABOUT3)
        return cell_port(LABOUT_PORTS[static_cast<std::size_t>(type - VNT::LABOUT0)]);
    // Family 44 has no port name for this type and falls through to the error at the end.
    if (type == VNT::LUT5LABOUT && base_family != FAMILY_44) return cell_port("lut5out");
    if (type == VNT::LUT6LABOUT) return cell_port("lut6out");
    TARVON_INTERNAL_ERROR("false");
}

int ALM_VIRTUAL_GRAPH::get_leim_type_of_port(KSYM port)
{
    std::string_view name = port.cname();
    // The prefix is dropped whenever present, so both spellings map to the same type and no family
    // argument is needed.
    if (name.starts_with(LEIM_PORT_PREFIX_44)) name.remove_prefix(LEIM_PORT_PREFIX_44.size());
    for (std::size_t i = 0; i < LEIM_PORTS.size(); ++i)
        if (LEIM_PORTS[i] == name) return static_cast<int>(i);
    return VNT::UNDEFINED;
}

std::string ALM_VIRTUAL_GRAPH::get_node_name(ALM_VIRTUAL_ID id) const
{
    // get_location_index raises an internal error for a type or family without an index, so such a
    // node cannot be named either.
    const int lab_index = get_location_index(id);
    std::ostringstream name;
    // The id is printed as a signed number, so virtual ids show up negative: 0x80602904 appears as
    // -2141181692.
    name << "[Virtual " << static_cast<std::int32_t>(id.value) << " " << to_string(static_cast<VNT>(get_node_type(id)))
         << "_X" << ALM_ID::get_xlow(id) << "_Y" << ALM_ID::get_ylow(id) << "_N0_I" << lab_index << " alm"
         << ALM_ID::get_alm_id(id) << " " << to_string(get_node_kind(id)) << "]";
    return name.str();
}

bool ALM_VIRTUAL_GRAPH::is_mlab(int x, int y) const
{
    // Outside the map (no device loaded) a location counts as a LAB.
    if (x < 0 || y < 0 || x >= m_mlab_rows || y >= m_mlab_columns) return false;
    // The map is stored x by x: with 50 columns, x 2 and y 5 is entry 105.
    return m_is_mlab[static_cast<std::size_t>(x) * static_cast<std::size_t>(m_mlab_columns) +
                     static_cast<std::size_t>(y)];
}

bool ALM_VIRTUAL_GRAPH::is_mlab_node(ALM_VIRTUAL_ID id) const
{
    if (!ALM_ID::is_virtual(id)) TARVON_INTERNAL_ERROR("is_virtual(node)");
    return is_mlab(ALM_ID::get_xlow(id), ALM_ID::get_ylow(id));
}

// ---- edges and masks ----

std::int16_t ALM_VIRTUAL_GRAPH::get_edge_id(int a, int b) const
{
    if (!(a >= 0)) TARVON_INTERNAL_ERROR("a>=0");
    if (!(a < NUM_TYPES)) TARVON_INTERNAL_ERROR("a<VIRTUAL_NODE_TYPE::size()");
    if (!(b >= 0)) TARVON_INTERNAL_ERROR("b>=0");
    if (!(b < NUM_TYPES)) TARVON_INTERNAL_ERROR("b<VIRTUAL_NODE_TYPE::size()");
    // A flat square table in which a picks the row and b the column, so the order of the arguments
    // matters: with 71 types, the pair 2, 5 is entry 147.
    return m_edge_ids[static_cast<std::size_t>(a * NUM_TYPES + b)];
}

bool ALM_VIRTUAL_GRAPH::is_edge_enabled(const EDGE_MASK& mask, int a, int b) const
{
    const std::int16_t id = get_edge_id(a, b);
    // An id of -1 marks a pair without an edge and must be sorted out before it reaches the mask
    // test.
    return id != -1 && mask.test(id);
}

EDGE_MASK ALM_VIRTUAL_GRAPH::get_mask(ALM_VIRTUAL_ID id) const
{
    // Without the mask table, one default mask serves every ALM. With it, an ALM that has no entry
    // is an internal error, so a caller that may meet such an ALM has to look first, as get_fanins
    // does.
    if (!m_use_mask_db) return m_default_mask;
    if (!ALM_ID::is_virtual(id)) TARVON_INTERNAL_ERROR("is_virtual(node_id)");
    const auto it = m_mask_db.find({ALM_ID::get_xlow(id), ALM_ID::get_ylow(id), ALM_ID::get_alm_id(id)});
    if (!(it != m_mask_db.end())) TARVON_INTERNAL_ERROR("it!=m_mask_db.end()");
    return it->second;
}

void ALM_VIRTUAL_GRAPH::list_edges(const std::vector<EDGE>& edges, const EDGE_MASK& mask,
                                   std::vector<int>& result) const
{
    // Clearing lets a caller reuse one vector over many calls. The results keep the order of the
    // edge list.
    result.clear();
    for (const EDGE& edge : edges)
        if (mask.test(edge.id)) result.push_back(static_cast<int>(edge.type));
}

void ALM_VIRTUAL_GRAPH::get_adjacent_nodes(const EDGE_MASK& mask, int type, std::vector<int>& result) const
{
    // at() throws for a type beyond the table, so an invalid type never reads past its end.
    list_edges(m_adjacent_nodes.at(static_cast<std::size_t>(type)), mask, result);
}

void ALM_VIRTUAL_GRAPH::get_inv_adjacent_nodes(const EDGE_MASK& mask, int type, std::vector<int>& result) const
{
    list_edges(m_inv_adjacent_nodes.at(static_cast<std::size_t>(type)), mask, result);
}

int ALM_VIRTUAL_GRAPH::get_num_adjacent_nodes(const EDGE_MASK& mask, int type) const
{
    int count = 0;
    // Counts under the same mask test as get_adjacent_nodes, but without filling a vector.
    for (const EDGE& edge : m_adjacent_nodes.at(static_cast<std::size_t>(type))) count += mask.test(edge.id) ? 1 : 0;
    return count;
}

int ALM_VIRTUAL_GRAPH::get_num_inv_adjacent_nodes(const EDGE_MASK& mask, int type) const
{
    int count = 0;
    for (const EDGE& edge : m_inv_adjacent_nodes.at(static_cast<std::size_t>(type)))
        count += mask.test(edge.id) ? 1 : 0;
    return count;
}

void ALM_VIRTUAL_GRAPH::get_fanouts(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const
{
    result.clear();
    const int type = get_node_type(id);
    const EDGE_MASK mask = get_mask(id);
    // Edges are stored per type, not per ALM. with_type puts the target type into this id's own x,
    // y and ALM, so the fanouts stay in the same ALM and one mask is enough.
    for (const EDGE& edge : m_adjacent_nodes[static_cast<std::size_t>(type)])
        if (mask.test(edge.id)) result.push_back(ALM_ID::with_type(id, static_cast<int>(edge.type)));
}

void ALM_VIRTUAL_GRAPH::get_fanins(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const
{
    result.clear();
    // A fan-in cone walked back from a sink no LAB line feeds (an I/O pad's input) reaches the outputs of ALMs that
    // no connection uses: with the mask table in use such an ALM has no entry, and no path crosses it.
    if (m_use_mask_db && ALM_ID::is_virtual(id) &&
        !m_mask_db.contains({ALM_ID::get_xlow(id), ALM_ID::get_ylow(id), ALM_ID::get_alm_id(id)}))
        return;
    // The test above skips ids that are not virtual, and these end in an internal error here. For
    // the others get_mask now finds its entry.
    const int type = get_node_type(id);
    const EDGE_MASK mask = get_mask(id);
    for (const EDGE& edge : m_inv_adjacent_nodes[static_cast<std::size_t>(type)])
        if (mask.test(edge.id)) result.push_back(ALM_ID::with_type(id, static_cast<int>(edge.type)));
}

// ---- atoms ----

ALM_ATOMS ALM_VIRTUAL_GRAPH::get_alm_atoms(int x, int y, int alm) const
{
    ALM_ATOMS atoms{};
    // Without a placement database the result is an ALM with empty slots, not an error.
    if (m_place_db == nullptr) return atoms;
    for (const CDB_ATOM_NODE* atom : m_place_db->get_atoms_at(x, y, PLACE_DB_ALL_ATOMS)) {
        const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(atom->get_location_index());
        // Atoms on routing gids and LAB-wide pipeline sites belong to no ALM.
        if (block == nullptr || block->is_lab_kelo() || block->get_z() / NUM_FRAGMENTS != alm) continue;
        // The database was asked for this tile, so a block with other coordinates means that the
        // two sources disagree about the placement.
        if (!(block->get_x() == x)) TARVON_INTERNAL_ERROR("place_block->get_x() == x");
        if (!(block->get_y() == y)) TARVON_INTERNAL_ERROR("place_block->get_y() == y");
        const CDB_ATOM_NODE*& slot = atoms[static_cast<std::size_t>(block->get_z() % NUM_FRAGMENTS)];
        // A second atom in the same slot would silently replace the first.
        if (!(slot == nullptr)) TARVON_INTERNAL_ERROR("atom_vector[z%num_fragments] == nullptr");
        slot = atom;
    }
    return atoms;
}

KSYM ALM_VIRTUAL_GRAPH::get_alm_mode(const ALM_ATOMS& atoms) const
{
    KSYM mode;
    for (const int fragment : {0, 3}) {
        const CDB_ATOM_NODE* lut = atoms[static_cast<std::size_t>(fragment)];
        // The bottom LUT comes second, so its mode replaces the top one's when both are present.
        // With no LUT or no timing helper, the default symbol is returned.
        if (lut != nullptr && m_u2b2_timing_util) mode = m_u2b2_timing_util->get_lut_mode(lut);
    }
    return mode;
}

bool ALM_VIRTUAL_GRAPH::ff_needs_routing(const CDB_ATOM_NODE* ff, const ALM_ATOMS& atoms,
                                         const ROUTED_INPUTS& routed_inputs)
{
    if (ff == nullptr || !ff->is_ff()) return false;
    const CDB_ATOM_ITERM* data_in = ff->get_input_term_by_type(DB_IPORT_DATA_IN);
    // A flip-flop without a data input needs no routing, while one whose data input has no source
    // is reported below as needing it.
    if (data_in == nullptr) return false;
    const CDB_ATOM_OTERM* source = data_in->get_source();
    if (source == nullptr) return true;
    const CDB_ATOM_NODE* driver = source->get_my_node();
    // Slots 0 and 3 hold the top and bottom LUTs, the fragments get_subloc returns for them.
    // Another driver counts as routed in, even a flip-flop of the same ALM.
    if (driver != atoms[0] && driver != atoms[3]) return true;
    // Fed from its own ALM's LUT: only a rerouted input leaves the ALM's internal path.
    return routed_inputs.contains(data_in);
}

const CDB_ATOM_ITERM* ALM_VIRTUAL_GRAPH::find_iterm_by_cell_port(const CDB_ATOM_NODE* atom, KSYM port) const
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    // A null result therefore means no atom, no mapping interface or no matching terminal, and the
    // caller cannot tell which.
    if (atom == nullptr || a2c == nullptr) return nullptr;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
        // Names are compared as text, so the symbols need not come from the same namespace. One
        // terminal may map to several ports, and the first terminal with a match wins.
        for (const KSYM mapped : a2c->get_atom_mapping(iterm))
            if (std::string_view(mapped.cname()) == port.cname()) return iterm;
    }
    return nullptr;
}

}  // namespace TARVON
