// Terminals inside the ALM: the cell pin a connection may end on or start from, given the LAB_RE its
// route reaches, and the delays between pins and LAB_REs.

#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_atom_util.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/u2b2_port_map.h"

namespace TARVON {

namespace {

using V = VNT;

// z counts positions along the whole LAB, so the ALM and the position inside it are both worked
// out from it by dividing by NUM_FRAGMENTS.
struct PLACE {
    int x = 0;
    int y = 0;
    int z = 0;
};

// A null place_info and an atom without a placed block end in the same internal error, so callers
// can use the coordinates without a test of their own.
PLACE place_of(const DYGR_PLACE_INFO* place_info, const CDB_ATOM_NODE* atom)
{
    const DYGR_PLACE_BLOCK* block =
        place_info != nullptr ? place_info->get_place_block(atom->get_location_index()) : nullptr;
    if (block == nullptr) TARVON_INTERNAL_ERROR("place_block");
    return {block->get_x(), block->get_y(), block->get_z()};
}

bool lut_mode_is(KSYM mode, std::string_view name) { return mode.cname() == name; }

// Picks among four candidates by the name of the mode. All four arguments are evaluated before the
// choice, which is harmless because they are plain node type numbers and the three not chosen are
// dropped. A name outside these four stops with an internal error.
int by_lut_mode(KSYM mode, int frac, int arith, int lut6, int lut8)
{
    if (lut_mode_is(mode, "FRAC")) return frac;
    if (lut_mode_is(mode, "ARITH")) return arith;
    if (lut_mode_is(mode, "LUT6")) return lut6;
    if (lut_mode_is(mode, "LUT8")) return lut8;
    TARVON_INTERNAL_ERROR("Unknown lut mode");
}

// Indexed directly by z % NUM_FRAGMENTS. Positions 0 and 3 are the two LUT halves; they hold
// UNDEFINED as fillers so that the register positions need no index shift, and both callers handle
// them before they look here.
constexpr std::array<int, 6> FF_INPUT_OF_SUBLOC = {V::UNDEFINED, V::FF1_D, V::FF2_D, V::UNDEFINED, V::FF4_D, V::FF5_D};
constexpr std::array<int, 6> FF_OUTPUT_OF_SUBLOC = {V::UNDEFINED, V::FF1_OUT, V::FF2_OUT,
                                                    V::UNDEFINED, V::FF4_OUT, V::FF5_OUT};

}  // namespace

// The sink, source and delay queries below all ask through here, so they judge an atom with the
// same family and timing setting. If they differed, a pin could be rotated and then priced as
// fixed.
bool ALM_VIRTUAL_GRAPH::is_optimisable(const CDB_ATOM_NODE* atom) const
{
    return can_rotate_atom_pins(atom, m_base_family, m_check_tdb);
}

// Register positions go through the table. LUT positions add the port's distance from DATAA to the
// first input type of the mode, so the input types of a mode must stay consecutive and in port
// order. Port DATAA + 2 at position 3 in FRAC mode gives BOT_FRAC_A + 2. LUT6 and LUT8 have one
// set of inputs, shared by both halves.
int ALM_VIRTUAL_GRAPH::get_iterm_node_type(int subloc, const CDB_ATOM_ITERM* iterm, KSYM mode) const
{
    if (iterm == nullptr) TARVON_INTERNAL_ERROR("iterm");
    const int port_type = iterm->get_port_type();
    if (port_type < 0) TARVON_INTERNAL_ERROR("optional_port");
    if (subloc != 0 && subloc != 3) {
        // The table knows the D pin of a register and no other, so any other register port is an
        // error rather than a silent D.
        if (!(port_type == DB_IPORT_DATA_IN)) TARVON_INTERNAL_ERROR("port_id_int == DB_IPORT_DATA_IN");
        return FF_INPUT_OF_SUBLOC.at(static_cast<std::size_t>(subloc));
    }
    const int offset = port_type - DB_IPORT_DATAA;
    if (!(offset >= 0)) TARVON_INTERNAL_ERROR("port_offset>=0");
    if (!(offset <= 8)) TARVON_INTERNAL_ERROR("port_offset<=8");
    const bool top = subloc == 0;
    return by_lut_mode(mode, (top ? V::TOP_FRAC_A : V::BOT_FRAC_A) + offset,
                       (top ? V::TOP_ARITH_A : V::BOT_ARITH_A) + offset, V::LUT6_A + offset, V::LUT8_A + offset);
}

// Position and mode settle the output type on their own; the oterm is checked for null but its
// port is not read.
int ALM_VIRTUAL_GRAPH::get_oterm_node_type(int subloc, const CDB_ATOM_OTERM* oterm, KSYM mode) const
{
    if (oterm == nullptr) TARVON_INTERNAL_ERROR("oterm");
    if (subloc != 0 && subloc != 3) return FF_OUTPUT_OF_SUBLOC.at(static_cast<std::size_t>(subloc));
    const bool top = subloc == 0;
    return by_lut_mode(mode, top ? V::TOP_FRAC_OUT : V::BOT_FRAC_OUT, top ? V::TOP_ARITH_OUT : V::BOT_ARITH_OUT,
                       V::LUT6_OUT, V::LUT8_OUT);
}

namespace {

// LUT mode of one atom: the timing utility's symbol for LUT fragments, none for registers.
KSYM atom_mode(const U2B2_TIMING_UTIL* util, const CDB_ATOM_NODE* atom, int subloc);

}  // namespace

// Tries the reasons against rotation first and returns an empty terminal for them, which the
// packed form further down turns into nullopt. What remains is a pin type and the delay from the
// LAB_RE to that pin, read from the table of the atom's tile.
VIRTUAL_TERMINAL ALM_VIRTUAL_GRAPH::get_virtual_sink(const CDB_ATOM_ITERM* iterm, int lab_index,
                                                     const std::string& tlp_name) const
{
    // This return comes before the null checks, so with input rotation off a null iterm is
    // accepted.
    if (!m_enable_input_rotation) return {};
    if (iterm == nullptr) TARVON_INTERNAL_ERROR("iterm");
    MESSAGE_STREAM stream = virtual_graph_stream(0);
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
    if (!is_optimisable(atom)) {
        stream << "sink: " << tlp_name << "\n"
               << "  --> No input rotation (atom non optimizable)\n";
        return {};
    }
    const PLACE place = place_of(m_place_info, atom);
    // With six positions to an ALM, the size of the register tables above, z = 15 is ALM 2,
    // position 3, which is the bottom LUT.
    const int alm = place.z / NUM_FRAGMENTS;
    const int subloc = place.z % NUM_FRAGMENTS;
    get_alm_atoms(place.x, place.y, alm);
    // Registers and LUTs have separate switches, so one kind may rotate while the other keeps its
    // pins.
    const bool rotatable =
        (atom->is_ff() && m_enable_input_rotation_for_ff) || (atom->is_lcell_comb() && m_enable_input_rotation_for_lut);
    if (!rotatable) {
        stream << "sink: " << tlp_name << "\n"
               << "  --> No input rotation on this iterm\n";
        return {};
    }
    // This restriction belongs to the whole ALM: it overrides an atom and a switch that would both
    // allow rotation.
    if (is_input_rotation_restricted(place.x, place.y, alm)) {
        stream << "sink: " << tlp_name << "\n"
               << "  --> No input rotation on this alm\n";
        return {};
    }
    const int sink = get_iterm_node_type(subloc, iterm, atom_mode(m_u2b2_timing_util.get(), atom, subloc));
    const int tlp = get_node_type_of_lab_index(lab_index);
    const DELAY_TABLE& table = table_at(place.x, place.y);
    const auto entry = [&table](int from, int to) {
        return table[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
    };
    MINMAX_DELAY delay;
    // With the wire LUT enabled the signal takes two hops, LAB_RE to wire LUT and wire LUT to pin,
    // and the delay is their sum. A pin that has no wire LUT leaves the delay at its default,
    // without indexing the table by UNDEFINED, and is left to the check below.
    if (is_wirelut_enabled(atom)) {
        const int wirelut = get_wirelut_of_ff_input(sink);
        delay = wirelut == V::UNDEFINED ? MINMAX_DELAY() : entry(tlp, wirelut) + entry(wirelut, sink);
    } else {
        delay = entry(tlp, sink);
    }
    // A pair without a defined delay cannot be priced, so it stops here instead of entering the
    // cost of a route.
    if (!delay.is_defined()) TARVON_INTERNAL_ERROR("delay_from_tlp_to_sink.is_defined()");
    return {sink, delay};
}

// Mirrors the sink lookup for outputs, with two differences: no restriction per ALM is consulted,
// and no wire LUT can lie on the way out, so one table entry is the whole delay.
VIRTUAL_TERMINAL ALM_VIRTUAL_GRAPH::get_virtual_source(const CDB_ATOM_OTERM* oterm, int lab_index,
                                                       const std::string& tlp_name) const
{
    if (!m_enable_output_rotation) return {};
    if (oterm == nullptr) TARVON_INTERNAL_ERROR("oterm");
    MESSAGE_STREAM stream = virtual_graph_stream(0);
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    // A null atom passes over this test and is caught by the check that follows.
    if (atom != nullptr && !is_optimisable(atom)) {
        stream << "source tlp: " << tlp_name << "\n"
               << "  --> No output rotation (atom non optimizable)\n";
        return {};
    }
    if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
    const bool rotatable = (atom->is_ff() && m_enable_output_rotation_for_ff) ||
                           (atom->is_lcell_comb() && m_enable_output_rotation_for_lut);
    if (!rotatable) {
        stream << "source tlp: " << tlp_name << "\n"
               << "  --> No output rotation on this oterm\n";
        return {};
    }
    const PLACE place = place_of(m_place_info, atom);
    const int subloc = place.z % NUM_FRAGMENTS;
    const int source = get_oterm_node_type(subloc, oterm, atom_mode(m_u2b2_timing_util.get(), atom, subloc));
    const int tlp = get_node_type_of_lab_index(lab_index);
    // Rows are where the signal starts and columns where it ends, so the pin comes first here and
    // the LAB_RE comes first for a sink.
    return {source, table_at(place.x, place.y)[static_cast<std::size_t>(source)][static_cast<std::size_t>(tlp)]};
}

// Prices a pin without choosing one. Here the caller decides whether the path uses the wire LUT.
// Pins that may not rotate cost zero, not an undefined delay, so the result can still be added to
// a route's delay.
MINMAX_DELAY ALM_VIRTUAL_GRAPH::get_iterm_delay(const CDB_ATOM_ITERM* iterm, bool through_wirelut, int lab_index) const
{
    if (iterm == nullptr) TARVON_INTERNAL_ERROR("iterm");
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
    if (!is_optimisable(atom)) return MINMAX_DELAY::zero();
    const PLACE place = place_of(m_place_info, atom);
    if (is_input_rotation_restricted(place.x, place.y, place.z / NUM_FRAGMENTS)) return MINMAX_DELAY::zero();
    const int subloc = place.z % NUM_FRAGMENTS;
    const int sink = get_iterm_node_type(subloc, iterm, atom_mode(m_u2b2_timing_util.get(), atom, subloc));
    const int tlp = get_node_type_of_lab_index(lab_index);
    const DELAY_TABLE& table = table_at(place.x, place.y);
    const auto entry = [&table](int from, int to) {
        // UNDEFINED is no table index. Testing both ends here lets the two-hop sum below ask for a
        // wire LUT that may not exist without reading outside the table.
        if (from == V::UNDEFINED || to == V::UNDEFINED) return MINMAX_DELAY();
        return table[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
    };
    if (!through_wirelut) return entry(tlp, sink);
    const int wirelut = get_wirelut_of_ff_input(sink);
    return entry(tlp, wirelut) + entry(wirelut, sink);
}

// Output rotation being off gives zero as well, since the route then starts at the LAB_RE and has
// no part inside the ALM to price.
MINMAX_DELAY ALM_VIRTUAL_GRAPH::get_oterm_delay(const CDB_ATOM_OTERM* oterm, int lab_index) const
{
    if (oterm == nullptr) TARVON_INTERNAL_ERROR("oterm");
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
    if (!is_optimisable(atom) || !m_enable_output_rotation) return MINMAX_DELAY::zero();
    const PLACE place = place_of(m_place_info, atom);
    const int subloc = place.z % NUM_FRAGMENTS;
    const int source = get_oterm_node_type(subloc, oterm, atom_mode(m_u2b2_timing_util.get(), atom, subloc));
    const int tlp = get_node_type_of_lab_index(lab_index);
    return table_at(place.x, place.y)[static_cast<std::size_t>(source)][static_cast<std::size_t>(tlp)];
}

// Reads the table from the node towards the LAB_RE, the direction of an output. The tile comes
// from the id itself, so no atom or placement is needed.
MINMAX_DELAY ALM_VIRTUAL_GRAPH::get_delay_to_lab_re(ALM_VIRTUAL_ID id, int lab_index) const
{
    if (!ALM_ID::is_virtual(id)) TARVON_INTERNAL_ERROR("is_virtual(node_id)");
    const int tlp = get_node_type_of_lab_index(lab_index);
    const int type = ALM_ID::get_type_bits(id);
    // A LAB_RE has no edge to itself, so equal types mean that the caller passed the wrong node.
    if (!(type != tlp)) TARVON_INTERNAL_ERROR("src_type!=tlp_type");
    return table_at(ALM_ID::get_xlow(id),
                    ALM_ID::get_ylow(id))[static_cast<std::size_t>(type)][static_cast<std::size_t>(tlp)];
}

// Prices one step between two nodes of the same ALM. Through the wire LUT the step becomes two
// entries, curr to wire LUT and wire LUT to child; a child that has no wire LUT gets a default
// delay.
MINMAX_DELAY ALM_VIRTUAL_GRAPH::get_edge_delay(ALM_VIRTUAL_ID curr, ALM_VIRTUAL_ID child, bool through_wirelut) const
{
    if (!ALM_ID::is_virtual(curr)) TARVON_INTERNAL_ERROR("is_virtual(curr)");
    if (!ALM_ID::is_virtual(child)) TARVON_INTERNAL_ERROR("is_virtual(child)");
    if (!ALM_ID::are_in_same_alm(curr, child)) TARVON_INTERNAL_ERROR("are_in_same_alm(curr,child)");
    // Entry 1 is for MLABs and entry 0 for the others. Testing curr is enough, because the check
    // above has put child in the same ALM.
    const DELAY_TABLE& table = (*m_delays)[is_mlab_node(curr) ? 1 : 0];
    const auto from = static_cast<std::size_t>(ALM_ID::get_type_bits(curr));
    const int to = ALM_ID::get_type_bits(child);
    if (!through_wirelut) return table.at(from).at(static_cast<std::size_t>(to));
    const int wirelut = get_wirelut_of_ff_input(to);
    if (wirelut == V::UNDEFINED) return MINMAX_DELAY();
    return table.at(from).at(static_cast<std::size_t>(wirelut)) +
           table.at(static_cast<std::size_t>(wirelut)).at(static_cast<std::size_t>(to));
}

// ---- the seam's packed forms ----

std::optional<ALM_TERMINAL> ALM_VIRTUAL_GRAPH::get_virtual_sink(const CDB_ATOM_ITERM* iterm, int x, int y,
                                                                int lab_index, const std::string& tlp_name) const
{
    // Type and delay come from the form above, which looks up the atom's placement itself; x, y
    // and lab_index are the caller's and go into the packed id.
    const VIRTUAL_TERMINAL terminal = get_virtual_sink(iterm, lab_index, tlp_name);
    if (terminal.type == V::UNDEFINED) return std::nullopt;
    // Without a device utility the ALM follows from eight inputs to an ALM: index 19 gives ALM 2.
    const int alm = m_util != nullptr ? m_util->get_alm_id(lab_index) : lab_index / 8;
    return ALM_TERMINAL{get_virtual_node_id(x, y, alm, static_cast<int>(terminal.type)), terminal.delay};
}

std::optional<ALM_TERMINAL> ALM_VIRTUAL_GRAPH::get_virtual_source(const CDB_ATOM_OTERM* oterm, int x, int y,
                                                                  int lab_index, const std::string& tlp_name) const
{
    const VIRTUAL_TERMINAL terminal = get_virtual_source(oterm, lab_index, tlp_name);
    if (terminal.type == V::UNDEFINED) return std::nullopt;
    const int alm = m_util != nullptr ? m_util->get_alm_id(lab_index) : -1;
    return ALM_TERMINAL{get_virtual_node_id(x, y, alm, static_cast<int>(terminal.type)), terminal.delay};
}

namespace {

KSYM atom_mode(const U2B2_TIMING_UTIL* util, const CDB_ATOM_NODE* atom, int subloc)
{
    // Registers leave before the utility is checked, so they work without one; LUT positions 0 and
    // 3 need it.
    if (subloc != 0 && subloc != 3) return KSYM::NULL_VALUE;
    if (util == nullptr) TARVON_INTERNAL_ERROR("m_u2b2_timing_util");
    return util->get_lut_mode(atom);
}

}  // namespace

}  // namespace TARVON
