// The edges a connection may use inside its sink ALM: LUT mode and occupancy, inputs that keep their
// routing, LEIM groups and the optional single-LEIM reservation.

#include <map>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

namespace TARVON {

namespace {

using V = VNT;

// Indexed by slot, this gives the other register of the same half: 1 and 2 belong together, as do
// 4 and 5. LUT slots 0 and 3 have no partner and hold -1, which must be tested before it is used
// as an index.
constexpr std::array<int, 6> PARTNER_FF = {-1, 2, 1, -1, 5, 4};

bool mode_is(KSYM mode, std::string_view name) { return mode.cname() == name; }

// Both ends are included and the node type enumeration supplies the order. TOP_FRAC_A to
// BOT_FRAC_E therefore spans both halves, and the occupancy rules take the top and bottom parts
// separately; reordering the enumeration would change what the rules close.
std::vector<std::int64_t> type_range(int first, int last)
{
    std::vector<std::int64_t> types;
    for (int type = first; type <= last; ++type) types.push_back(type);
    return types;
}

std::string name_of(int type) { return std::string(to_string(static_cast<VNT>(type))); }

}  // namespace

// Clears from the caller's mask whatever a connection may not use in its sink ALM. Mode and
// occupancy go first, then inputs that keep their routing, then groups of LEIMs that may not mix.
// The optional reservation comes last, because it counts the edges that remain and would draw
// wrong conclusions from a mask that is still to be narrowed.
void ALM_VIRTUAL_GRAPH::update_sink_alm_mask(ALM_VIRTUAL_ID sink, EDGE_MASK& mask, const ROUTED_INPUTS* routed_inputs,
                                             const LEIM_UNROUTED_TEST& leim_unrouted) const
{
    // An undefined type names no ALM node, so the mask is left as the caller passed it.
    if (ALM_ID::get_type_bits(sink) == V::UNDEFINED) return;
    if (routed_inputs == nullptr) TARVON_INTERNAL_ERROR("netlist");
    MESSAGE_STREAM stream = virtual_graph_stream(static_cast<std::int32_t>(sink.value));
    const int x = ALM_ID::get_xlow(sink);
    const int y = ALM_ID::get_ylow(sink);
    const int alm = ALM_ID::get_alm_id(sink);
    stream << "Working on Sink ALM " << x << "," << y << "," << alm << "\n";
    const ALM_ATOMS atoms = get_alm_atoms(x, y, alm);
    const KSYM mode = get_alm_mode(atoms);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const auto mapping_of = [a2c](const CDB_ATOM_ITERM* iterm) {
        return a2c != nullptr ? a2c->get_atom_mapping(iterm) : A2C_MAPPING();
    };
    const auto is_routed = [routed_inputs](const CDB_ATOM_ITERM* iterm) { return routed_inputs->contains(iterm); };

    if (stream.is_enabled()) {
        report_alm_atoms(stream, "Sink", atoms, mode, [&](const CDB_ATOM_NODE* atom) {
            for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
                if (!is_alm_data_input(iterm)) continue;
                stream << "  iport " << iterm->get_port_type() << " " << iterm->get_wysiwyg_port_name() << ": ";
                for (const KSYM port : mapping_of(iterm)) stream << port.cname() << " ";
                stream << (is_routed(iterm) ? "[rerouted]" : "[preserved]");
                if (is_wirelut_enabled(atom)) stream << "[wirelut]";
                stream << "\n";
            }
        });
    }

    apply_sink_mode_rules(mask, mode);
    // With true, the nodes of empty slots are closed as well, unlike in the fit router's pass.
    apply_sink_occupancy_rules(mask, atoms, true);
    const auto present = [&atoms](int fragment) { return atoms[static_cast<std::size_t>(fragment)] != nullptr; };

    // Inputs that keep their routing hold their LEIM and their cell input.
    const SINK_ALM_CONTEXT context{x, y, alm, atoms, mode, leim_unrouted, stream};
    for (int fragment = 0; fragment < NUM_FRAGMENTS; ++fragment) {
        const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(fragment)];
        if (atom == nullptr) continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            // A rerouted input stays free to choose its LEIM; only inputs outside the set are
            // fixed below.
            if (!is_alm_data_input(iterm) || is_routed(iterm)) continue;
            const A2C_MAPPING mapping = mapping_of(iterm);
            if (!mapping.empty()) apply_preserved_input_rules(mask, context, fragment, iterm, mapping, false);
        }
    }

    // Signals that both LUTs read, and the fixed LEIM groups of an eight-input LUT.
    const auto port = [](std::string_view name) { return KSYM::use(KSYM_NAMESPACE::CELL_PORT, name); };
    if ((mode_is(mode, "FRAC") || mode_is(mode, "ARITH")) && present(0) && present(3)) {
        std::vector<KSYM> group;
        for (const std::string_view name : {"leima", "leimb"}) {
            // Only a LEIM that feeds both LUTs joins the group, as moving it would affect both
            // halves at once. If neither does, the group stays empty and the restriction returns
            // without touching the mask.
            if (find_iterm_by_cell_port(atoms[0], port(name)) != nullptr &&
                find_iterm_by_cell_port(atoms[3], port(name)) != nullptr) {
                stream << name << " feeds both LUTs.";
                group.push_back(port(name));
            }
        }
        restrict_leim_rotations(atoms, group, mode, mask);
    } else if (mode_is(mode, "LUT8")) {
        // The four calls split the eight LEIMs into groups of 1, 3, 2 and 2. LEIM_F is alone, so
        // the input it feeds can come from no other LEIM, while LEIM_A, LEIM_B and LEIM_E may
        // still trade inputs among themselves.
        restrict_leim_rotations(atoms, {port("leimf")}, mode, mask);
        restrict_leim_rotations(atoms, {port("leima"), port("leimb"), port("leime")}, mode, mask);
        restrict_leim_rotations(atoms, {port("leimc0"), port("leimd0")}, mode, mask);
        restrict_leim_rotations(atoms, {port("leimc1"), port("leimd1")}, mode, mask);
    }

    if (m_sink_alm_optimization) {
        // Maps between node types and terminals for the atoms present: the register step looks up
        // a node by terminal, the reservation loop a terminal by node.
        std::map<int, const CDB_ATOM_ITERM*> type_to_iterm;
        std::map<const CDB_ATOM_ITERM*, int> iterm_to_type;
        for (int fragment = 0; fragment < NUM_FRAGMENTS; ++fragment) {
            const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(fragment)];
            if (atom == nullptr) continue;
            for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
                if (!is_alm_data_input(iterm)) continue;
                const int type = get_iterm_node_type(fragment, iterm, mode);
                type_to_iterm[type] = iterm;
                iterm_to_type[iterm] = type;
            }
        }
        for (int fragment = 0; fragment < NUM_FRAGMENTS; ++fragment) {
            const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(fragment)];
            if (atom == nullptr || !atom->is_ff()) continue;
            const CDB_ATOM_ITERM* data_in = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            // A register whose data input has a mapped port is left alone here; one without a
            // mapping does not need routing and its node is closed.
            if (data_in != nullptr && !mapping_of(data_in).empty()) continue;
            const auto it = iterm_to_type.find(data_in);
            // The data input was collected in the loop above, so a failed lookup means the
            // register has no such terminal, and the pass stops.
            if (!(it != iterm_to_type.end())) TARVON_INTERNAL_ERROR("it!=iterm_to_type_map.end()");
            disable_node(mask, it->second);
            stream << "ALM Optimization: disabling FF node " << name_of(it->second)
                   << " (because does not require routing)\n";
        }
        // A wire-LUT only passes a signal on, so it is useless once either side has no edges. This
        // runs after the register nodes are closed, since that may have removed its last fan-out.
        for (const int wirelut : {V::TOP_WIRELUT, V::BOT_WIRELUT}) {
            if (get_num_adjacent_nodes(mask, wirelut) == 0) {
                disable_node(mask, wirelut);
                stream << "ALM Optimization: disabling WL node " << name_of(wirelut) << " (no fanouts)\n";
            } else if (get_num_inv_adjacent_nodes(mask, wirelut) == 0) {
                disable_node(mask, wirelut);
                stream << "ALM Optimization: disabling WL node " << name_of(wirelut) << " (no fanins)\n";
            }
        }
        // A used input left with one LEIM reserves it for its own signal.
        std::vector<int> fanins;
        std::vector<int> fanouts;
        // Repeats because one cut can create the next reservation. Suppose input X has only LEIM_A
        // left and input Y has LEIM_A and LEIM_B, with different signals: LEIM_A to Y is cut, Y is
        // left with LEIM_B alone, and LEIM_B is then reserved for Y. Another pass follows only
        // after an edge was removed, so the loop ends.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [type, iterm] : type_to_iterm) {
                if (get_num_inv_adjacent_nodes(mask, type) != 1) continue;
                get_inv_adjacent_nodes(mask, type, fanins);
                const int only_source = fanins.front();
                // A source with a single fan-out already serves this input alone.
                if (get_num_adjacent_nodes(mask, only_source) <= 1) continue;
                // The fan-outs are copied into a list first, so cutting edges inside the loop does
                // not disturb the walk.
                get_adjacent_nodes(mask, only_source, fanouts);
                for (const int other : fanouts) {
                    const auto other_it = type_to_iterm.find(other);
                    // Targets that are not inputs of an atom, such as a wire-LUT, carry no signal
                    // of their own to compare and keep their edge.
                    if (other_it == type_to_iterm.end()) continue;
                    // Inputs on the same signal can share the source, so only a different driver
                    // costs the other input its edge.
                    if (other_it->second->get_source(CDB_TRAVERSE::FLATTEN) !=
                        iterm->get_source(CDB_TRAVERSE::FLATTEN)) {
                        disable_edge(mask, only_source, other);
                        stream << "ALM Optimization: delete edge " << name_of(only_source) << " --> " << name_of(other)
                               << "\n";
                        changed = true;
                    }
                    // If the other input also had nothing but this source, two signals compete for
                    // one node. The cut leaves that input without a fan-in, and the pass stops
                    // here.
                    if (!(get_num_inv_adjacent_nodes(mask, other) >= 1))
                        TARVON_INTERNAL_ERROR("get_num_inv_adjacent_nodes(mask,fanout_of_f0)>=1");
                }
            }
        }
    }

    if (stream.is_enabled()) print_mask_edges(mask, stream);
}

// Leaves open only the cell inputs of the mode the LUTs are in: FRAC closes the ARITH, LUT6 and
// LUT8 inputs. A null mode closes every LUT input type and returns early, so the wire-LUTs are not
// touched.
void ALM_VIRTUAL_GRAPH::apply_sink_mode_rules(EDGE_MASK& mask, KSYM mode) const
{
    if (mode.is_null()) {
        disable_nodes(mask, s_lut_input_node_types);
        return;
    }
    if (!mode_is(mode, "FRAC")) disable_nodes(mask, type_range(V::TOP_FRAC_A, V::BOT_FRAC_E));
    if (!mode_is(mode, "ARITH")) disable_nodes(mask, type_range(V::TOP_ARITH_A, V::BOT_ARITH_D));
    if (!mode_is(mode, "LUT6")) disable_nodes(mask, type_range(V::LUT6_A, V::LUT6_F));
    if (!mode_is(mode, "LUT8")) disable_nodes(mask, type_range(V::LUT8_A, V::LUT8_H));
    // In these two modes both wire-LUTs are closed, whichever LUT slots are filled.
    if (mode_is(mode, "LUT6") || mode_is(mode, "LUT8")) disable_nodes(mask, s_wirelut_node_types);
}

// A wire-LUT takes the place of its half's LUT, so it is closed wherever that LUT is present. With
// with_absent_rows set, empty slots also lose their nodes; without it, they stay open.
void ALM_VIRTUAL_GRAPH::apply_sink_occupancy_rules(EDGE_MASK& mask, const ALM_ATOMS& atoms, bool with_absent_rows) const
{
    const auto present = [&atoms](int fragment) { return atoms[static_cast<std::size_t>(fragment)] != nullptr; };
    if (present(0)) {
        disable_node(mask, V::TOP_WIRELUT);
    } else if (with_absent_rows) {
        disable_nodes(mask, type_range(V::TOP_ARITH_A, V::TOP_ARITH_D));
        disable_nodes(mask, type_range(V::TOP_FRAC_A, V::TOP_FRAC_E));
    }
    if (present(3)) {
        disable_node(mask, V::BOT_WIRELUT);
    } else if (with_absent_rows) {
        disable_nodes(mask, type_range(V::BOT_ARITH_A, V::BOT_ARITH_D));
        disable_nodes(mask, type_range(V::BOT_FRAC_A, V::BOT_FRAC_E));
    }
    if (!with_absent_rows) return;
    if (!present(1)) disable_node(mask, V::FF1_D);
    if (!present(2)) disable_node(mask, V::FF2_D);
    if (!present(4)) disable_node(mask, V::FF4_D);
    if (!present(5)) disable_node(mask, V::FF5_D);
    // With neither register present the half's wire-LUT has nothing to feed. One register is
    // enough to keep it: with FF1 present and LUT 0 and FF2 absent, FF2_D is closed and
    // TOP_WIRELUT stays.
    if (!present(1) && !present(2)) disable_node(mask, V::TOP_WIRELUT);
    if (!present(4) && !present(5)) disable_node(mask, V::BOT_WIRELUT);
}

// Fixes the resources of one input that keeps its routing: its cell input is always closed to
// other connections, its LEIM only under the conditions at the end, and a wire-LUT it passes
// through is tied to its LEIM.
void ALM_VIRTUAL_GRAPH::apply_preserved_input_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm, int fragment,
                                                    const CDB_ATOM_ITERM* iterm, const A2C_MAPPING& mapping,
                                                    bool fit_router) const
{
    MESSAGE_STREAM& stream = alm.stream;
    const ALM_ATOMS& atoms = alm.atoms;
    const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(fragment)];
    stream << "Atom " << (fragment == 0 || fragment == 3 ? "LUT" : "FF") << fragment << " has preserved iterm on port "
           << iterm->get_wysiwyg_port_name() << "\n";
    // Callers skip inputs with an empty mapping, so this rejects an input mapped to several ports,
    // where no single LEIM could be held.
    if (!(mapping.size() == 1)) TARVON_INTERNAL_ERROR("mapping.size()==1");
    const KSYM mapped = *mapping.begin();
    const int leim = get_leim_type_of_port(mapped);
    const int preserved_sink = get_iterm_node_type(fragment, iterm, alm.mode);
    if (m_base_family == 44 && fragment == 0) disable_partner_switch_edge(mask, leim);

    // A port that is not a LEIM is accepted only as QFB, a signal fed back from an atom of the
    // same ALM.
    if (leim == V::UNDEFINED) {
        if (!mode_is(mapped, "QFB")) TARVON_INTERNAL_ERROR("l_is_qfb(mapping)");
        if (fit_router && m_base_family != 52)
            TARVON_INTERNAL_ERROR("l_quick_feedback_supported_for_family(m_base_family)");
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        int source_fragment = -1;
        for (int f = 0; f < NUM_FRAGMENTS; ++f) {
            const CDB_ATOM_NODE* other = atoms[static_cast<std::size_t>(f)];
            // The atom is recognised by its first output. Exactly one slot must match, as the slot
            // decides which LEIM is given up.
            if (other == nullptr || other->oterms().empty() || other->oterms().front() != source) continue;
            if (!(source_fragment == -1)) TARVON_INTERNAL_ERROR("src_atom_index==-1");
            source_fragment = f;
        }
        if (!(source_fragment != -1)) TARVON_INTERNAL_ERROR("src_atom_index!=-1");
        // Slots 0 to 2 are the top half and give up LEIM_A; slots 3 to 5 give up LEIM_B. Feedback
        // from the register in slot 4 thus cuts LEIM_B off from the LUT inputs and wire-LUTs,
        // while its direct edges to register inputs are not touched.
        const int feedback = source_fragment <= 2 ? V::LEIM_A : V::LEIM_B;
        stream << "  with QFB from atom " << source_fragment << " => Disabling edges from " << name_of(feedback)
               << " to LUT and WL nodes\n";
        const std::array<std::int64_t, 1> from{feedback};
        disable_edges(mask, from, s_lut_input_node_types);
        disable_edges(mask, from, s_wirelut_node_types);
    }

    bool shared_wirelut = false;
    // Only a register input can pass through a wire-LUT, and the cell input tells which half's one
    // it is.
    if (atom->is_ff() && is_wirelut_enabled(atom)) {
        const int wirelut = get_wirelut_of_ff_input(preserved_sink);
        stream << "  using wirelut " << name_of(wirelut) << "\n";
        const int partner = PARTNER_FF[static_cast<std::size_t>(fragment)];
        const CDB_ATOM_NODE* partner_atom = partner >= 0 ? atoms[static_cast<std::size_t>(partner)] : nullptr;
        if (m_base_family == 29 && partner_atom != nullptr) {
            const CDB_ATOM_ITERM* partner_in = partner_atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            // If the partner register reads the same signal, both can use one wire-LUT, and the
            // LEIM feeding it must stay usable for the partner.
            if (partner_in != nullptr &&
                partner_in->get_source(CDB_TRAVERSE::FLATTEN) == iterm->get_source(CDB_TRAVERSE::FLATTEN)) {
                stream << "  Sharing WL with FF" << partner << "\n";
                shared_wirelut = true;
            }
        }
        // The wire-LUT already carries this signal, so no other source may drive it.
        disable_fanins_except(mask, wirelut, leim);
    }

    stream << "  Disabling " << name_of(preserved_sink) << " (preserved sink)";
    // The cell input is occupied by a connection that stays, so no new path may end there.
    disable_node(mask, preserved_sink);
    // The test callback is optional, and it is asked only for a real LEIM; otherwise the LEIM
    // counts as routed.
    const bool leim_unrouted = leim != V::UNDEFINED && alm.leim_unrouted &&
                               alm.leim_unrouted(get_virtual_node_id(alm.x, alm.y, alm.alm, leim));
    // The order decides: a shared wire-LUT keeps the LEIM open even if the input is constant or
    // the LEIM unrouted. The constant case is left to disable_constant_input for the fit router.
    // If no branch applies, only the cell input is closed and the LEIM stays available.
    if (shared_wirelut) {
        stream << " (keep " << name_of(leim) << " to feed wirelut)";
    } else if (!fit_router && iterm->get_source(CDB_TRAVERSE::LOCAL) == nullptr) {
        if (leim != V::UNDEFINED) disable_node(mask, leim);
        stream << " and " << name_of(leim) << " (constant input)";
    } else if (leim_unrouted) {
        disable_node(mask, leim);
        stream << " and " << name_of(leim) << " (unrouted leim)";
    }
    stream << "\n";
}

}  // namespace TARVON
