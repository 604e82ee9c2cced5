/*
 * Writes a finished fit result back into the host's databases. The old routing trees are erased
 * first, then the result's forest is inserted tree by tree, translating each router terminal to
 * its host terminal on the way. After the wires come the A2C directives: the port changes the
 * router made, then LUT modes, register input ports and LAB clock choices read from the host's own
 * timing and port-map data. The modifier that inserted the routing is handed back to the caller
 * rather than closed here.
 */
#include "fitter/tarvon/h/tarvon_fit_router_commit.h"

#include <string_view>
#include <variant>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/ksym.h"
#include "host/device/h/dev_device.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_re_routing_modifier.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lab_port_map.h"
#include "host/place/h/u2b2_port_map.h"

namespace FIT_ROUTER {

namespace {

// Translates a router terminal to the host's atom terminal. A terminal without a host counterpart
// is an internal error, so callers use the pointer without a null test of their own.
template <class TERM>
TERM* host_terminal(const CDB_ATOM_NETLIST* atom_netlist, const FIT::ARCH& arch, const auto& term)
{
    TERM* host = FIT::KI::to_cdb(atom_netlist, arch, term);
    if (host == nullptr) TARVON_INTERNAL_ERROR("FIT::KI::to_cdb(atom_netlist, m_arch, term) != nullptr");
    return host;
}

void erase_host_routing(CDB_RE_ROUTING& routing)
{
    // This modifier lives only for the erase and is destroyed on return, before commit_fit_result
    // creates the one that inserts the new trees.
    CDB_RE_ROUTING_MODIFIER modifier(routing, "erase_cdb_routing");
    for (const int tree : routing.get_tree_ids()) modifier.erase_tree(tree);
}

// Inserts the result's routing, parents before children; answers nothing, the modifier logs every call.
void insert_routing(const FIT::ROUTING& routing, const CDB_ATOM_NETLIST* atom_netlist, const FIT::ARCH& arch,
                    CDB_RE_ROUTING_MODIFIER& modifier, bool debug_commit)
{
    const bool print = debug_commit && TARVON::tarvon_debug_on();
    // Maps a forest element's id to the id the host's modifier gave its copy. The two numberings
    // are independent, so a child must look up its parent here and cannot reuse the forest id.
    KTL::DENSE_HASH<int, int> commit_map;
    const FIT::ROUTING_FOREST& forest = routing.forest();
    // Preorder visits a parent before its children, which is what lets the lookup of the parent
    // below succeed; another order would ask for a parent that has no host id yet.
    for (std::int32_t i = forest.first_root(); i != KGL::INVALID_ID; i = forest.preorder_next(i)) {
        const std::int32_t parent = forest[i].parent;
        if (print)
            TARVON::tarvon_debug_format("Tree id {} is_route {} parent {}", i, parent == KGL::INVALID_ID, parent);
        // A root has no host parent and gets -1; the source branch does not use the value.
        const int parent_id = parent == KGL::INVALID_ID ? -1 : commit_map.at(parent);
        const int id = std::visit(
            [&](const auto& payload) -> int {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<T, FIT::OTERM>) {
                    return modifier.insert_source(host_terminal<CDB_ATOM_OTERM>(atom_netlist, arch, payload));
                } else if constexpr (std::is_same_v<T, FIT::ITERM>) {
                    return modifier.insert_sink(parent_id, host_terminal<CDB_ATOM_ITERM>(atom_netlist, arch, payload),
                                                false);
                } else if constexpr (std::is_same_v<T, FIT::RE>) {
                    // Only the low 31 bits go to the host as the routing element: a value of
                    // 0x80000005 is appended as 5.
                    return modifier.append_child(parent_id, static_cast<std::uint32_t>(payload.value) & 0x7FFFFFFFu);
                } else {
                    // What is neither terminal nor routing element becomes a virtual sink, an open
                    // end that hangs on an existing element. As a root it would have nothing to
                    // hang on, so that is an internal error.
                    if (parent == KGL::INVALID_ID) TARVON_INTERNAL_ERROR("false");
                    return modifier.insert_virtual_sink(parent_id);
                }
            },
            forest[i].payload);
        commit_map[i] = id;
        if (print) TARVON::tarvon_debug_format("    inserted RE routing {}", id);
    }
}

// Replaces the host's port mappings by those the router chose. For each terminal the old mapping
// is deleted before the new one is set, so the change replaces the earlier port instead of adding
// to it.
void apply_port_changes(const RESULT& result, const CDB_ATOM_NETLIST* atom_netlist, const FIT::ARCH& arch,
                        A2C_INTERFACE& a2c)
{
    for (const auto& [iterm, change] : result.iterm_port_changes) {
        const CDB_ATOM_ITERM* t = host_terminal<CDB_ATOM_ITERM>(atom_netlist, arch, iterm);
        a2c.delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(t), true);
        a2c.set_atom_mapping(t, KSYM::use(change.port_name), false);
        const CDB_ATOM_NODE* atom = t->get_my_node();
        // Only registers carry the wire-LUT setting. It is written for both outcomes, so a
        // register that does not use the wire-LUT is marked disabled explicitly rather than left
        // without a setting.
        if (atom->is_ff()) {
            a2c.set_atom_metadata(atom, KSYM::use("USE_WIRELUT"),
                                  KSYM::use(change.use_wirelut ? "WIRELUT_ENABLE" : "WIRELUT_DISABLE"));
        }
    }
    for (const auto& [oterm, change] : result.oterm_port_changes) {
        const CDB_ATOM_OTERM* t = host_terminal<CDB_ATOM_OTERM>(atom_netlist, arch, oterm);
        const CDB_ATOM_NODE* atom = t->get_my_node();
        // Output port changes are accepted for combinational cells and registers only, and must
        // name at least one port; otherwise the delete below would leave the output with no
        // mapping at all.
        if (!(atom->is_lcell_comb() || atom->is_ff())) TARVON_INTERNAL_ERROR("atom->is_lcell_comb() || atom->is_ff()");
        if (change.port_names.empty()) TARVON_INTERNAL_ERROR("new_mapping.size()>=1");
        // One delete precedes the whole loop because an output may be given several ports.
        // Deleting inside the loop would remove the names set in earlier rounds.
        a2c.delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(t), false);
        for (const std::string& name : change.port_names) a2c.set_atom_mapping(t, KSYM::use(name), false);
    }
}

// Pins one register input to the LAB port it occupies by the port map. A register without that
// input, an input that already has a constraint and an input without a port map are all left as
// they are; the last two only show up in the debug output.
void map_lab_register_input(const DEV_DEVICE& device, const U2B2_PORT_MAP_DB& port_map_db, const CDB_ATOM_NODE* reg,
                            int port_type, A2C_INTERFACE& a2c, bool debug_a2c)
{
    const CDB_ATOM_ITERM* t = reg->get_input_term_by_type(port_type, 0);
    if (t == nullptr) return;
    const bool print = debug_a2c && TARVON::tarvon_debug_on();
    // An existing constraint wins over the port looked up here, so this step fills gaps and does
    // not override a mapping.
    if (!a2c.get_atom_mapping(CDB_ATOM_LOGICAL_PORT(t), true).empty()) {
        if (print) {
            TARVON::tarvon_debug_print("A2C directive: Skipping %u:%u because it already has an A2C constraint",
                                       reg->get_id(), port_type);
        }
        return;
    }
    const KSYM port = lookup_input_port_map_name(device, port_map_db, t);
    if (port.is_null()) {
        if (print)
            TARVON::tarvon_debug_print("A2C directive: Could not find port map for %u:%u", reg->get_id(), port_type);
        return;
    }
    if (print) TARVON::tarvon_debug_print("A2C directive: Mapping %u:%u to %s", reg->get_id(), port_type, port.cname());
    a2c.set_atom_mapping(t, port, true);
}

// The LAB-internal clock setting of a LAB register's reported clock line.
const char* lab_internal_clock_of(KSYM lab_clock)
{
    const std::string_view name = lab_clock.cname();
    if (name == "NCLK_0") return "LAB_CLK0";
    if (name == "NCLK_1") return "LAB_CLK1";
    if (name == "NCLK_2") return "LAB_CLK2";
    // The three names above are the only ones accepted, and NCLK_1 for example gives LAB_CLK1. A
    // new LAB clock line needs its own case here, or the commit ends up at this internal error.
    TARVON::report_internal_error(TARVON::safe_sprintf("Unknown lab clock %s", lab_clock.cname()).c_str(), __FILE__,
                                  __LINE__);
}

// Walks the flattened netlist and records cell settings as metadata. Combinational cells get at
// most a LUT mode; LAB and MLAB registers get their clock, enable and clear ports and their LAB
// clock line. Atoms that may not be modified are passed over before anything is read from them.
void apply_cell_settings(const CDB_ATOM_NETLIST* atom_netlist, const DEV_DEVICE& device, A2C_INTERFACE& a2c,
                         bool debug_a2c)
{
    const std::unique_ptr<U2B2_TIMING_UTIL> timing_util = U2B2_TIMING_UTIL::create_util();
    if (timing_util == nullptr) TARVON_INTERNAL_ERROR("u2b2_timing_util");
    const U2B2_PORT_MAP_DB& port_map_db = *U2B2_PORT_MAP_DB::get_instance();
    const bool print = debug_a2c && TARVON::tarvon_debug_on();
    for (const CDB_ATOM_NODE* atom : cdb_atom_walk(atom_netlist, CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_modifiable()) continue;
        if (atom->is_lcell_comb()) {
            const std::string_view mode = timing_util->get_lut_mode(atom).cname();
            // Only these two modes are written down; a cell in another mode gets no LUT_MODE
            // entry.
            if (mode == "LUT6" || mode == "FRACTURED") {
                a2c.set_atom_metadata(atom, KSYM::use("LUT_MODE"), KSYM::use(mode));
            }
            continue;
        }
        if (!atom->is_ff() || !(CUT_ATOM_UTIL::is_lab_marked_reg(atom) || CUT_ATOM_UTIL::is_mlab_marked_reg(atom))) {
            continue;
        }
        for (const int port_type : {DB_IPORT_CLK, DB_IPORT_ENA, DB_IPORT_ACLR}) {
            map_lab_register_input(device, port_map_db, atom, port_type, a2c, debug_a2c);
        }
        const KSYM lab_clock = timing_util->get_lab_clock(atom);
        // A register without a reported LAB clock is skipped here, before the name lookup, because
        // that lookup treats an unknown name as an internal error. Its input ports have already
        // been mapped by then.
        if (lab_clock.is_null()) {
            if (print) TARVON::tarvon_debug_print("A2C directive: Could not find LAB Clock for %u", atom->get_id());
            continue;
        }
        const char* setting = lab_internal_clock_of(lab_clock);
        if (print) {
            TARVON::tarvon_debug_print("A2C directive: Setting LAB_INTERNAL_CLOCK_ROUTING to %s for atom %u", setting,
                                       atom->get_id());
        }
        a2c.set_atom_metadata(atom, KSYM::use("LAB_INTERNAL_CLOCK_ROUTING"), KSYM::use(setting));
    }
}

}  // namespace

// Finds the LAB port name of an atom input through its routing port map. No map gives the null
// symbol, which callers must test for; more than one map is an internal error, since the input
// would then have no single port to name.
KSYM lookup_input_port_map_name(const DEV_DEVICE& device, const U2B2_PORT_MAP_DB& port_map_db,
                                const CDB_ATOM_ITERM* iterm)
{
    if (iterm == nullptr) TARVON_INTERNAL_ERROR("iterm != nullptr");
    const std::vector<U2B2_BLOCK_PORT> maps = port_map_db.get(iterm, U2B2_PORT_MAP_TYPE_ROUTING);
    if (maps.empty()) return KSYM::NULL_VALUE;
    if (maps.size() > 1) TARVON_INTERNAL_ERROR("Node has multiple input port maps");
    const KSYM name = LAB_PORT_MAP(device).get_lab_re_cell_port(maps.front().m_top_level_gid);
    return name.is_null() ? KSYM::NULL_VALUE : KSYM::use(name.cname());
}

// Runs the commit on the current host environment and device, all of which must exist. The host's
// previous routing is gone once this starts, so the result has to hold the complete routing, not a
// difference. The caller owns the returned modifier and decides how long it stays open.
std::unique_ptr<CDB_RE_ROUTING_MODIFIER> commit_fit_result(const RESULT& result, const FIT::ARCH& arch,
                                                           COMMIT_DEBUG debug)
{
    const FITCC_ENV* env = FITCC_ENV::get_env();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    if (env == nullptr || device == nullptr || a2c == nullptr) TARVON_INTERNAL_ERROR("env && device && a2c");
    const CDB_ATOM_NETLIST* atom_netlist = env->get_atom_netlist();
    CDB_RE_ROUTING& routing = *env->get_chip_db_entry()->get_routing();

    erase_host_routing(routing);
    auto modifier = std::make_unique<CDB_RE_ROUTING_MODIFIER>(routing, "commit_fit_routing");
    insert_routing(result.routing, atom_netlist, arch, *modifier, debug.commit);
    apply_port_changes(result, atom_netlist, arch, *a2c);
    apply_cell_settings(atom_netlist, *device, *a2c, debug.a2c);
    return modifier;
}

}  // namespace FIT_ROUTER
