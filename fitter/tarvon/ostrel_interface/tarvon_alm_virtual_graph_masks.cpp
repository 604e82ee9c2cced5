// Edge-mask rules of the ALM virtual graph: clearing edges, pinning LEIM groups, the tests that keep
// an ALM's inputs where they are, and the debug reports of a connection's ALMs and of a mask.

#include <map>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_atom_util.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

namespace TARVON {

namespace {

using V = VNT;

bool metadata_is(const CDB_ATOM_NODE* atom, KSYM key, std::string_view value)
{
    // Without an A2C interface every comparison fails, so callers see the atom as unmarked.
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) return false;
    return a2c->get_atom_metadata(atom, key).cname() == value;
}

bool metadata_is(const CDB_ATOM_NODE* atom, std::string_view key, std::string_view value)
{
    return metadata_is(atom, KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, key), value);
}

// The driver reached by walking back through pipeline registers; null at a missing source.
const CDB_ATOM_OTERM* final_source(const CDB_ATOM_OTERM* source)
{
    // A chain of pipeline registers is short; the bound guards a register looped onto itself.
    for (int guard = 0; source != nullptr && guard < 1024; ++guard) {
        const CDB_ATOM_NODE* atom = source->get_my_node();
        // Stops at the first driver that is not a marked register. For a LUT output feeding
        // register R1, which feeds R2, a start at R2's output steps to R1's output and then to the
        // LUT output, which is returned.
        if (!CUT_ATOM_UTIL::is_kelo_marked_reg(atom)) return source;
        const CDB_ATOM_ITERM* data_in = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        source = data_in != nullptr ? data_in->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    return source;
}

}  // namespace

bool is_alm_data_input(const CDB_ATOM_ITERM* iterm)
{
    // This is a range test on the port enumeration: DB_IPORT_DATAA through DB_IPORT_DATA_IN must
    // stay in one run, as any value placed between them counts as a data input.
    return iterm->get_port_type() >= DB_IPORT_DATAA && iterm->get_port_type() <= DB_IPORT_DATA_IN;
}

// ---- clearing edges ----

void ALM_VIRTUAL_GRAPH::disable_edge(EDGE_MASK& mask, int from, int to) const
{
    const std::int16_t id = get_edge_id(from, to);
    // Pairs with no edge in the graph give -1 and are ignored, which lets the helpers below sweep
    // whole type ranges without checking first. Bits are only ever cleared, so repeating a rule
    // does no harm.
    if (id != -1) mask.reset(id);
}

void ALM_VIRTUAL_GRAPH::disable_edges(EDGE_MASK& mask, std::span<const std::int64_t> from,
                                      std::span<const std::int64_t> to) const
{
    // Clears the full cross product: 4 sources and 2 targets try 8 pairs.
    for (const std::int64_t a : from)
        for (const std::int64_t b : to) disable_edge(mask, static_cast<int>(a), static_cast<int>(b));
}

// Closes a node by clearing its edges in both directions, so no path can end at it or pass through
// it.
void ALM_VIRTUAL_GRAPH::disable_node(EDGE_MASK& mask, int type) const
{
    for (int other = 0; other < NUM_TYPES; ++other) {
        disable_edge(mask, type, other);
        disable_edge(mask, other, type);
    }
}

void ALM_VIRTUAL_GRAPH::disable_nodes(EDGE_MASK& mask, std::span<const std::int64_t> types) const
{
    for (const std::int64_t type : types) disable_node(mask, static_cast<int>(type));
}

// Spares the edge from kept_source but does not enable it: if an earlier rule cleared that edge,
// the node ends up with no fan-in at all.
void ALM_VIRTUAL_GRAPH::disable_fanins_except(EDGE_MASK& mask, int node, int kept_source) const
{
    for (int source = 0; source < NUM_TYPES; ++source)
        if (source != kept_source) disable_edge(mask, source, node);
}

void ALM_VIRTUAL_GRAPH::disable_partner_switch_edge(EDGE_MASK& mask, int leim) const
{
    // C0 and C1 both reach C_SWITCH, and D0 and D1 both reach D_SWITCH. Holding one of a pair
    // takes the switch edge from the other; any other LEIM, or an undefined one, changes nothing.
    switch (leim) {
    case V::LEIM_C0: disable_edge(mask, V::LEIM_C1, V::C_SWITCH); break;
    case V::LEIM_C1: disable_edge(mask, V::LEIM_C0, V::C_SWITCH); break;
    case V::LEIM_D0: disable_edge(mask, V::LEIM_D1, V::D_SWITCH); break;
    case V::LEIM_D1: disable_edge(mask, V::LEIM_D0, V::D_SWITCH); break;
    default: break;
    }
}

// ---- LEIM rules ----

void ALM_VIRTUAL_GRAPH::restrict_leim_rotations(const ALM_ATOMS& atoms, std::vector<KSYM> leims, KSYM mode,
                                                EDGE_MASK& mask) const
{
    // Keeps a group of LEIMs and the LUT inputs they feed now to themselves: signals may still
    // swap places inside the group, but not cross its border. An empty group has no border to
    // enforce.
    if (m_base_family == 44 || leims.empty()) return;
    MESSAGE_STREAM stream = virtual_graph_stream(0);
    stream << "Restricting rotations between leims ";
    for (const KSYM leim : leims) stream << leim.cname() << " ";
    stream << "\n";

    std::array<bool, NUM_TYPES> restricted_src{};
    std::array<bool, NUM_TYPES> restricted_dst{};
    for (const KSYM leim : leims) {
        const int type = get_leim_type_of_port(leim);
        // An undefined type must not be used as an index into the flag array.
        if (type == V::UNDEFINED) continue;
        restricted_src[static_cast<std::size_t>(type)] = true;
    }
    // Marks the cell inputs that the group's ports feed at present on the two LUTs, slots 0 and 3.
    // A port that a LUT does not use adds nothing.
    for (const int fragment : {0, 3}) {
        const CDB_ATOM_NODE* lut = atoms[static_cast<std::size_t>(fragment)];
        if (lut == nullptr) continue;
        for (const KSYM leim : leims) {
            const KSYM_SCOPED_SYMBOL<KSYM_NAMESPACE::CELL_PORT> port(leim, "TARVON");
            const CDB_ATOM_ITERM* iterm = find_iterm_by_cell_port(lut, leim);
            if (iterm != nullptr)
                restricted_dst[static_cast<std::size_t>(get_iterm_node_type(fragment, iterm, mode))] = true;
        }
    }
    for (const std::int64_t leim : s_leim_node_types) {
        for (const std::int64_t input : s_lut_input_node_types) {
            // The edge is cut when exactly one end is in the group. For the group leimc0 and
            // leimd0, LEIM_C0 may still feed the input now on leimd0, and LEIM_E may still feed
            // the input now on leimf, but LEIM_C0 to the leimf input and LEIM_E to the leimd0
            // input are cleared.
            if (restricted_src[static_cast<std::size_t>(leim)] != restricted_dst[static_cast<std::size_t>(input)])
                disable_edge(mask, static_cast<int>(leim), static_cast<int>(input));
        }
    }
}

bool ALM_VIRTUAL_GRAPH::is_wirelut_enabled(const CDB_ATOM_NODE* atom) const
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    return atom != nullptr && a2c != nullptr && a2c->uses_wirelut(atom);
}

// True means the inputs must stay where they are. Missing information counts as a restriction: a
// disabled feature, an unknown ALM, no placement data or no LAB block at the location all return
// true before any atom is looked at. After that, one atom or one pair of inputs that objects is
// enough.
bool ALM_VIRTUAL_GRAPH::is_input_rotation_restricted(int x, int y, int alm) const
{
    if (!m_enable_input_rotation || alm == -1) return true;
    if (m_place_info == nullptr || m_place_info->get_place_block_gid(DEV_ELEMENT_LAB, x, y, 0) == -1) return true;
    const ALM_ATOMS atoms = get_alm_atoms(x, y, alm);
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr) continue;
        if (!can_rotate_atom_pins(atom, m_base_family, m_check_tdb)) return true;
        // The metadata marks below count only when A2C constraints are checked; the rotation test
        // above applies either way.
        if (!m_check_a2c_constraints) continue;
        if (metadata_is(atom, "ALLOW_LEIM_SHARING", "LEIM_SHARING_DISABLE")) return true;
        const auto disabled = [atom](const auto& keys) {
            for (const KSYM& key : keys)
                if (metadata_is(atom, key, "DEDICATED_DISABLE")) return true;
            return false;
        };
        // Registers and LUTs carry the mark under different keys. An atom that is neither has no
        // keys to test and does not restrict anything here.
        if (atom->is_ff() ? disabled(s_dedicated_data_ff_keys)
                          : atom->is_lcell_comb() && disabled(s_dedicated_data_lut_keys))
            return true;
    }

    // One signal reaching the ALM twice, once directly and once through other cells, pins the inputs.
    struct INPUT {
        const CDB_ATOM_OTERM* direct;
        const CDB_ATOM_OTERM* traversed;
        const CDB_ATOM_ITERM* iterm;
    };
    // Both views of the source are stored, because the test compares where a signal enters the ALM
    // with where it really comes from.
    std::vector<INPUT> inputs;
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr) continue;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (is_alm_data_input(iterm))
                inputs.push_back(
                    {iterm->get_source(CDB_TRAVERSE::LOCAL), iterm->get_source(CDB_TRAVERSE::FLATTEN), iterm});
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t j = i + 1; j < inputs.size(); ++j) {
            if (inputs[i].iterm == inputs[j].iterm) TARVON_INTERNAL_ERROR("iterm1!=iterm2");
            // Say one input reads driver P directly and another reads a cell that passes P on: the
            // traversed sources agree, the direct ones differ, and the inputs are pinned. Two
            // inputs that both read P directly do not trigger this.
            if (inputs[i].traversed == inputs[j].traversed && inputs[i].direct != inputs[j].direct) return true;
        }
    }

    // Two inputs of one LUT fed by one driver through pipeline registers.
    for (const int fragment : {0, 3}) {
        const CDB_ATOM_NODE* lut = atoms[static_cast<std::size_t>(fragment)];
        if (lut == nullptr) continue;
        std::vector<const CDB_ATOM_OTERM*> finals;
        for (const CDB_ATOM_ITERM* iterm : lut->iterms()) {
            const CDB_ATOM_OTERM* source =
                is_alm_data_input(iterm) ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (source == nullptr) continue;
            const CDB_ATOM_OTERM* final = final_source(source);
            // This also holds with no register in between: two inputs of one LUT on the same
            // driver are enough.
            if (std::find(finals.begin(), finals.end(), final) != finals.end()) return true;
            finals.push_back(final);
        }
    }
    // Over the ALM: one driver reached through two different pipeline chains.
    std::map<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> reached_from;
    for (const INPUT& input : inputs) {
        if (input.traversed == nullptr) continue;
        const CDB_ATOM_OTERM* final = final_source(input.traversed);
        // emplace keeps the first entry point seen for each final driver, and later inputs are
        // compared with it. If one input hangs on register R1, another on R2 and both registers
        // trace back to P, the entry points differ and the ALM is restricted. Two inputs on R1 in
        // different atoms pass.
        const auto [it, is_new] = reached_from.emplace(final, input.traversed);
        if (!is_new && it->second != input.traversed) return true;
    }
    return false;
}

// ---- reports ----

void ALM_VIRTUAL_GRAPH::report_source_alm(ALM_VIRTUAL_ID source, const EDGE_MASK& /*mask*/,
                                          const ROUTED_INPUTS* routed_inputs) const
{
    if (!ALM_ID::is_virtual(source)) TARVON_INTERNAL_ERROR("is_virtual(node_id)");
    // An id with an undefined type has no ALM node to report on.
    if (ALM_ID::get_type_bits(source) == V::UNDEFINED) return;
    if (routed_inputs == nullptr) TARVON_INTERNAL_ERROR("netlist");
    MESSAGE_STREAM stream = virtual_graph_stream(static_cast<std::int32_t>(source.value));
    const int x = ALM_ID::get_xlow(source);
    const int y = ALM_ID::get_ylow(source);
    const int alm = ALM_ID::get_alm_id(source);
    stream << "Working on Source ALM " << x << "," << y << "," << alm << "\n";
    // With debug output off the atom lookup and name building are skipped, since nothing after
    // this point has an effect beyond the report.
    if (!stream.is_enabled()) return;
    const ALM_ATOMS atoms = get_alm_atoms(x, y, alm);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    report_alm_atoms(stream, "Source", atoms, get_alm_mode(atoms), [&stream, a2c](const CDB_ATOM_NODE* atom) {
        for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
            stream << "  " << oterm->get_instance_name()->get_short_hpath() << " ";
            if (a2c != nullptr)
                for (const KSYM port : a2c->get_atom_mapping(oterm)) stream << port.cname() << " ";
            stream << "\n";
        }
    });
}

// Prints the slots on one line and then one entry per slot. The terminals callback runs for
// occupied slots only, so it may use the atom without a null test; each caller decides there what
// to list below the atom.
void ALM_VIRTUAL_GRAPH::report_alm_atoms(MESSAGE_STREAM& stream, std::string_view side, const ALM_ATOMS& atoms,
                                         KSYM mode, const std::function<void(const CDB_ATOM_NODE*)>& terminals) const
{
    stream << side << " ALM Atoms ( ";
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom == nullptr) {
            stream << "-- ";
        } else {
            stream << atom->get_id() << " ";
        }
    }
    stream << ")\n";
    for (std::size_t fragment = 0; fragment < atoms.size(); ++fragment) {
        const CDB_ATOM_NODE* atom = atoms[fragment];
        stream << s_alm_fragment_names[fragment] << ": ";
        if (atom == nullptr) {
            stream << "Empty\n";
            continue;
        }
        // The mode belongs to the LUTs, so register slots are printed without it.
        if (atom->is_lcell_comb()) stream << mode.cname();
        stream << "\n";
        terminals(atom);
    }
}

void ALM_VIRTUAL_GRAPH::print_mask_edges(const EDGE_MASK& mask, MESSAGE_STREAM& stream) const
{
    for (int from = 0; from < NUM_TYPES; ++from) {
        bool any = false;
        for (int to = 0; to < NUM_TYPES; ++to) {
            if (!is_edge_enabled(mask, from, to)) continue;
            // The row's heading is written at the first enabled edge, so a node with no edges left
            // produces no output.
            if (!any) stream << to_string(static_cast<VNT>(from)) << " --> ";
            any = true;
            stream << to_string(static_cast<VNT>(to)) << " ";
        }
        if (any) stream << "\n";
    }
}

}  // namespace TARVON
