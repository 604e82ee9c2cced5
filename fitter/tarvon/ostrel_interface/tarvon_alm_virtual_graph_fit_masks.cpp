// The fit router's edge masks: one mask per sink ALM for the whole netlist, from the sink rules the
// incremental router shares, constant inputs placed by the port map, the LEIM sharing of the host's ALE
// legality check (or, without it, the ALM optimization rules), and the consumed "DEDICATED_DISABLE" marks.

#include <algorithm>
#include <set>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lblk_ale.h"

namespace TARVON {

namespace {

using V = VNT;

bool fit_mode_is(KSYM mode, std::string_view name) { return mode.cname() == name; }

std::string fit_type_name(int type) { return std::string(to_string(static_cast<VNT>(type))); }

// The LUT's data inputs (ports A..H) in the atom's input order; none for an absent LUT.
std::vector<const CDB_ATOM_ITERM*> lut_data_inputs(const CDB_ATOM_NODE* lut)
{
    std::vector<const CDB_ATOM_ITERM*> inputs;
    if (lut == nullptr) return inputs;
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
        if (db_is_lut_data_input(iterm->get_port_type())) inputs.push_back(iterm);
    return inputs;
}

const CDB_ATOM_OTERM* direct_source(const CDB_ATOM_ITERM* iterm)
{
    // A null result covers both a missing terminal and a terminal without a driver;
    // compute_sink_alm_mask reads that null as a constant input.
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
}

}  // namespace

// Each ALM starts from a fresh mask, so what one ALM closes cannot leak into the next. The result
// is keyed by x, y and ALM number alone: two ids that differ only in their type bits land on the
// same entry, and the later one overwrites it.
ALM_MASK_DB ALM_VIRTUAL_GRAPH::compute_sink_alm_masks(const std::vector<ALM_VIRTUAL_ID>& alm_keys,
                                                      const ROUTED_INPUTS& routed_inputs,
                                                      const LEIM_UNROUTED_TEST& leim_unrouted,
                                                      const PORTMAP_LAB_INDEX& portmap_lab_index) const
{
    ALM_MASK_DB masks;
    for (const ALM_VIRTUAL_ID key : alm_keys) {
        EDGE_MASK mask;
        compute_sink_alm_mask(key, mask, routed_inputs, leim_unrouted, portmap_lab_index);
        masks[{ALM_ID::get_xlow(key), ALM_ID::get_ylow(key), ALM_ID::get_alm_id(key)}] = mask;
    }
    return masks;
}

// Narrows one ALM's mask in stages: LUT mode and occupancy, then inputs that keep their routing,
// then LEIM sharing or the optimization rules. The stages only clear edges, so a later one can
// narrow what an earlier one left but cannot reopen it. update_sink_alm_mask runs the same first
// stages for the incremental router, with the flags of the shared helpers set the other way.
void ALM_VIRTUAL_GRAPH::compute_sink_alm_mask(ALM_VIRTUAL_ID alm_id, EDGE_MASK& mask,
                                              const ROUTED_INPUTS& routed_inputs,
                                              const LEIM_UNROUTED_TEST& leim_unrouted,
                                              const PORTMAP_LAB_INDEX& portmap_lab_index) const
{
    MESSAGE_STREAM stream = virtual_graph_stream(static_cast<std::int32_t>(alm_id.value));
    const int x = ALM_ID::get_xlow(alm_id);
    const int y = ALM_ID::get_ylow(alm_id);
    const int alm = ALM_ID::get_alm_id(alm_id);
    stream << "Working on Sink ALM " << x << "," << y << "," << alm << "\n";
    const ALM_ATOMS atoms = get_alm_atoms(x, y, alm);
    const KSYM mode = get_alm_mode(atoms);
    if (stream.is_enabled()) report_alm_atoms(stream, "Sink", atoms, mode, [](const CDB_ATOM_NODE*) {});

    apply_sink_mode_rules(mask, mode);
    // With false, the nodes of empty slots stay open and only the wire-LUT of a half whose LUT is
    // present is closed.
    apply_sink_occupancy_rules(mask, atoms, false);

    // Inputs that keep their routing; a constant one loses the LAB input the port map gives it.
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const SINK_ALM_CONTEXT context{x, y, alm, atoms, mode, leim_unrouted, stream};
    for (int fragment = 0; fragment < NUM_FRAGMENTS; ++fragment) {
        const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(fragment)];
        if (atom == nullptr) continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            // Inputs in routed_inputs are the ones about to be routed, so they must keep their
            // choice of edges and are skipped here.
            if (!is_alm_data_input(iterm) || routed_inputs.contains(iterm)) continue;
            // The shared rule at the end of this loop leaves the LEIM of a constant input alone
            // when called for the fit router, so that LEIM has to be closed here.
            if (direct_source(iterm) == nullptr) disable_constant_input(mask, atom, iterm, portmap_lab_index, stream);
            // An input without a mapping holds no port. It is passed over, because
            // apply_preserved_input_rules insists on exactly one mapped port.
            const A2C_MAPPING mapping = a2c != nullptr ? a2c->get_atom_mapping(iterm) : A2C_MAPPING();
            if (!mapping.empty()) apply_preserved_input_rules(mask, context, fragment, iterm, mapping, true);
        }
    }

    // The two rule sets are alternatives: the first takes its LEIM assignment from the legality
    // check, the second estimates from input counts which LEIMs must be held back.
    if (m_use_lblk)
        apply_leim_sharing_rules(mask, context);
    else
        apply_alm_optimization_rules(mask, context, routed_inputs);
    // is_input_rotation_restricted pins an ALM while it finds these marks, so once this call has
    // run they no longer have that effect on the ALM.
    clear_dedicated_disable_marks(atoms);
    if (stream.is_enabled()) print_mask_edges(mask, stream);
}

void ALM_VIRTUAL_GRAPH::disable_constant_input(EDGE_MASK& mask, const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm,
                                               const PORTMAP_LAB_INDEX& portmap_lab_index, MESSAGE_STREAM& stream) const
{
    // An empty callback and a callback answering -1 are treated alike: no LAB input is known for
    // the constant, and the mask stays as it is.
    const int lab_index = portmap_lab_index ? portmap_lab_index(iterm) : -1;
    if (lab_index == -1) return;
    const int type = get_node_type_of_lab_index(lab_index);
    disable_node(mask, type);
    stream << "  Disabling " << fit_type_name(type) << " (constant input)\n";
    if (!atom->is_ff()) return;
    // A register can take its data through the wire-LUT of its half, so a constant on one of these
    // LEIMs closes that wire-LUT too. For example, a register constant placed on LEIM_D1 closes
    // LEIM_D1 and BOT_WIRELUT, while one on LEIM_A or LEIM_B closes just the LEIM.
    if (type == V::LEIM_C0 || type == V::LEIM_D0 || type == V::LEIM_E) disable_node(mask, V::TOP_WIRELUT);
    if (type == V::LEIM_C1 || type == V::LEIM_D1 || type == V::LEIM_F) disable_node(mask, V::BOT_WIRELUT);
}

// Puts all atoms of the ALM into one transaction, lets LBLK_ALE assign the LEIMs, and turns each
// assignment into edges: a LUT input keeps only its assigned LEIM as source, and the LEIM keeps
// only the inputs collected for it. If LEIM_A is assigned to TOP_FRAC_A and BOT_FRAC_A, those two
// lose every other fan-in and LEIM_A loses its edges to every other type.
void ALM_VIRTUAL_GRAPH::apply_leim_sharing_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm) const
{
    LBLK_TX_ON_ATOMS transaction;
    for (int fragment = 0; fragment < NUM_FRAGMENTS; ++fragment) {
        if (const CDB_ATOM_NODE* atom = alm.atoms[static_cast<std::size_t>(fragment)])
            transaction.add_atom(atom, fragment);
    }
    LBLK_ALE ale;
    // The sharing read below comes from this apply, so an ALM that fails the check stops with an
    // internal error before any edge is cut.
    if (!ale.apply(transaction, LBLK_OPTS{})) TARVON_INTERNAL_ERROR("is_legal");
    for (const LBLK_SHARED_LEIM& shared : ale.get_leim_sharing()) {
        if (!(shared.leim_index < 8)) TARVON_INTERNAL_ERROR("lblk_shared_leim.leim_index < 8");
        // The index is turned into a port symbol and then into a node type, so the mask does not
        // depend on LBLK and the graph numbering LEIMs alike.
        const int leim = get_leim_type_of_port(LALE_RESULT::get_leim_ksym(shared.leim_index));
        if (!(leim != V::UNDEFINED)) TARVON_INTERNAL_ERROR("leim_node != VIRTUAL_NODE_TYPE::UNDEFINED");
        const CDB_ATOM_ITERM* first_iterm = shared.iterms.empty() ? nullptr : shared.iterms.front();
        if (first_iterm == nullptr) TARVON_INTERNAL_ERROR("first_iterm");
        // The first terminal stands for the whole group. A constant group is skipped, as there is
        // no signal to bring in through this LEIM.
        if (first_iterm->is_vcc_or_gnd()) continue;
        // Node types this LEIM may still drive once the group is done; whatever is not collected
        // loses its edge in the closing loop.
        std::set<int> collected;
        for (const CDB_ATOM_ITERM* iterm : shared.iterms) {
            if (iterm == nullptr) TARVON_INTERNAL_ERROR("iterm");
            const CDB_ATOM_NODE* atom = iterm->get_my_node();
            if (atom == nullptr) TARVON_INTERNAL_ERROR("atom");
            const auto position = std::find(alm.atoms.begin(), alm.atoms.end(), atom) - alm.atoms.begin();
            if (!(position <= 6)) TARVON_INTERNAL_ERROR("subloc <= 6");
            // An input of an atom outside the ALM reads as position 0.
            const int subloc = position == 6 ? 0 : static_cast<int>(position);
            // The same terminal maps to a different cell input depending on its slot and the LUT
            // mode, so both are needed to find the node.
            const int cell_input = get_iterm_node_type(subloc, iterm, alm.mode);
            if (is_lut_input_type(cell_input)) {
                disable_fanins_except(mask, cell_input, leim);
            } else if (is_ff_input_type(cell_input) && is_ff_bypass_leim(leim) && edge_is_possible(leim, cell_input)) {
                // With a bypass edge the register is fed straight from the LEIM. Cutting the
                // wire-LUT edges as well removes the detour through either half.
                disable_fanins_except(mask, cell_input, leim);
                disable_edge(mask, leim, V::TOP_WIRELUT);
                disable_edge(mask, leim, V::BOT_WIRELUT);
            } else if (is_ff_input_type(cell_input)) {
                // A LEIM without a bypass edge to this register reaches it only through its half's wire-LUT: keep
                // that edge, or the register input could not be reached at all.
                collected.insert(get_wirelut_of_ff_input(cell_input));
            }
            collected.insert(cell_input);
        }
        // This must wait until the whole group is collected, or inputs later in the group would
        // lose their edge to the LEIM.
        for (int type = 0; type < NUM_TYPES; ++type)
            if (!collected.contains(type)) disable_edge(mask, leim, type);
    }
}

// Works in two steps. First LEIM_A and LEIM_B are held for registers that need routing, then, in a
// crowded ARITH or FRAC ALM, signals read by both LUTs are steered onto whichever of the two is
// left. Without a top LUT nothing is done, and without a bottom LUT the mask stays unchanged as
// well.
void ALM_VIRTUAL_GRAPH::apply_alm_optimization_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm,
                                                     const ROUTED_INPUTS& routed_inputs) const
{
    const ALM_ATOMS& atoms = alm.atoms;
    if (atoms[0] == nullptr) return;
    MESSAGE_STREAM& stream = alm.stream;
    const auto needs_routing = [&](int fragment) {
        return ff_needs_routing(atoms[static_cast<std::size_t>(fragment)], atoms, routed_inputs);
    };
    const bool needs_top = needs_routing(1) || needs_routing(2);
    const bool needs_bot = needs_routing(4) || needs_routing(5);
    // Picks the first register of the half if it needs routing, otherwise the second. The result
    // is null when that slot is empty or its data input has no direct source.
    const auto ff_signal = [&](int first, int second) {
        const CDB_ATOM_NODE* ff = atoms[static_cast<std::size_t>(needs_routing(first) ? first : second)];
        return ff != nullptr ? direct_source(ff->get_input_term_by_type(DB_IPORT_DATA_IN)) : nullptr;
    };
    const bool has_bottom = atoms[3] != nullptr;
    const std::vector<const CDB_ATOM_ITERM*> top_inputs = lut_data_inputs(atoms[0]);
    const std::vector<const CDB_ATOM_ITERM*> bot_inputs = lut_data_inputs(atoms[3]);
    struct LUT_INPUT {
        const CDB_ATOM_ITERM* iterm;
        int cell_input;
    };
    std::vector<LUT_INPUT> inputs;
    // The slot numbers 0 and 3 matter: the same port gives a top or a bottom cell input depending
    // on which LUT it belongs to.
    for (const CDB_ATOM_ITERM* iterm : top_inputs) inputs.push_back({iterm, get_iterm_node_type(0, iterm, alm.mode)});
    for (const CDB_ATOM_ITERM* iterm : bot_inputs) inputs.push_back({iterm, get_iterm_node_type(3, iterm, alm.mode)});

    // LEIM_A stays for the top registers' signal, LEIM_B for the bottom registers'.
    const auto reserve = [&](int leim, const CDB_ATOM_OTERM* signal) {
        // LUT inputs that read the register's own signal keep their edge, since they can share the
        // LEIM with it; the others are cut off from it.
        for (const LUT_INPUT& input : inputs) {
            if (direct_source(input.iterm) == signal) continue;
            disable_edge(mask, leim, input.cell_input);
            stream << "ALM Optimization: delete edge " << fit_type_name(leim) << " --> "
                   << fit_type_name(input.cell_input) << "\n";
        }
    };
    if (has_bottom && needs_top) reserve(V::LEIM_A, ff_signal(1, 2));
    if (has_bottom && needs_bot) reserve(V::LEIM_B, ff_signal(4, 5));
    // When both halves claim a LEIM, neither LEIM_A nor LEIM_B is free for the shared signals, so
    // the second step is dropped.
    if (!has_bottom || (needs_top && needs_bot)) return;

    const std::size_t n_top = top_inputs.size();
    const std::size_t n_bot = bot_inputs.size();
    const bool arith = fit_mode_is(alm.mode, "ARITH");
    const bool frac = fit_mode_is(alm.mode, "FRAC");
    const bool one_side = needs_top != needs_bot;
    const std::size_t used = n_top + n_bot;
    // The bar is one input lower when a register already holds a LEIM. A FRAC pair with 4 + 4 = 8
    // inputs goes on if exactly one half needs routing but returns here if neither does; 5 + 4 = 9
    // goes on in both cases. For ARITH the same holds at 6 and 7. Other modes return.
    if (one_side ? !((arith && used >= 6) || (frac && used >= 8)) : !((arith && used > 6) || (frac && used > 8)))
        return;
    // Cell inputs of the signals both LUTs read, top input then bottom input per pair.
    std::vector<std::int64_t> shared;
    for (const CDB_ATOM_ITERM* top : top_inputs) {
        for (const CDB_ATOM_ITERM* bot : bot_inputs) {
            // Each match adds two entries, so more than 3 means two pairs are found. That is one
            // pair each for LEIM_A and LEIM_B, and further pairs are left unrestricted.
            if (!one_side && shared.size() > 3) break;
            if (direct_source(top) != direct_source(bot)) continue;
            shared.push_back(get_iterm_node_type(0, top, alm.mode));
            shared.push_back(get_iterm_node_type(3, bot, alm.mode));
        }
    }
    if (shared.empty()) return;
    const auto is_shared = [&shared](int type) {
        return std::find(shared.begin(), shared.end(), type) != shared.end();
    };
    const auto print_shared = [&](std::string_view leims) {
        stream << "ALM Optimization: delete edges " << leims << " --> ";
        for (const std::int64_t type : shared) stream << fit_type_name(static_cast<int>(type)) << " ";
        stream << "\n";
    };
    if (one_side) {
        // Entries come in twos, so fewer than 3 means a single shared signal. Only then are its
        // two cell inputs cut off from the C and D LEIMs; with two or more pairs those edges stay.
        if (shared.size() < 3) {
            print_shared("LEIM_C0, LEIM_D0, LEIM_C1, LEIM_D1");
            const std::array<std::int64_t, 4> from{V::LEIM_C0, V::LEIM_D0, V::LEIM_C1, V::LEIM_D1};
            disable_edges(mask, from, shared);
        }
        // The LEIM not held by a register is kept for the shared signals. If the top half needs
        // routing, LEIM_A is taken and inputs that are not shared lose their edge from LEIM_B.
        const int other_leim = needs_top ? V::LEIM_B : V::LEIM_A;
        for (const LUT_INPUT& input : inputs) {
            if (is_shared(input.cell_input)) continue;
            disable_edge(mask, other_leim, input.cell_input);
            stream << "ALM Optimization: delete edge " << fit_type_name(other_leim) << " --> "
                   << fit_type_name(input.cell_input) << "\n";
        }
        return;
    }
    print_shared("LEIM_C0, LEIM_D0, LEIM_C1, LEIM_D1, LEIM_E, LEIM_F");
    const std::array<std::int64_t, 6> from{V::LEIM_C0, V::LEIM_D0, V::LEIM_C1, V::LEIM_D1, V::LEIM_E, V::LEIM_F};
    // With these six closed, LEIM_A and LEIM_B are the LEIMs left to feed the shared inputs.
    disable_edges(mask, from, shared);
    // Only two full LUTs go further. In FRAC, 5 + 5 = 10 inputs with two shared pairs leave 6
    // inputs that are not shared, and these must fit on the six LEIMs other than LEIM_A and
    // LEIM_B. An ARITH pair with 4 + 3 inputs stops here.
    if (!((arith && n_top == 4 && n_bot == 4) || (frac && n_top == 5 && n_bot == 5))) return;
    const std::array<std::int64_t, 2> a_and_b{V::LEIM_A, V::LEIM_B};
    for (const LUT_INPUT& input : inputs) {
        if (is_shared(input.cell_input)) continue;
        const std::array<std::int64_t, 1> to{input.cell_input};
        disable_edges(mask, a_and_b, to);
        stream << "ALM Optimization: delete edges LEIM_A, LEIM_B --> " << fit_type_name(input.cell_input) << "\n";
    }
}

// Deletes a key only if its value is exactly the disable mark, so other values under the same keys
// survive. Registers and LUTs have separate key tables, and atoms of other kinds are left alone.
void ALM_VIRTUAL_GRAPH::clear_dedicated_disable_marks(const ALM_ATOMS& atoms) const
{
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) return;
    const auto clear = [a2c](const CDB_ATOM_NODE* atom, const auto& keys) {
        for (const KSYM& key : keys)
            if (std::string_view(a2c->get_atom_metadata(atom, key).cname()) == "DEDICATED_DISABLE")
                a2c->delete_atom_metadata(atom, key);
    };
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr) continue;
        if (atom->is_ff())
            clear(atom, s_dedicated_data_ff_keys);
        else if (atom->is_lcell_comb())
            clear(atom, s_dedicated_data_lut_keys);
    }
}

}  // namespace TARVON
