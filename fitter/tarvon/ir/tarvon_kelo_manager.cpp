// The kelo manager's per-connection side: constraints with their lock rules, the preparation before a
// search, the search's placement and incompatibility checks, and the nodes chosen for each kelo.

#include "fitter/tarvon/ir/tarvon_kelo_manager.h"

#include <string_view>
#include <utility>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/ksym.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/kelo_util.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/timing/h/fdi_timing_model.h"

namespace TARVON {

namespace {

// Compared with the input port that follows a kelo, to tell whether the kelo feeds a LUTRAM.
constexpr int LUTRAM_INPUT_PORT_TYPE = DB_IPORT_MLAB_DATA;
// The user's assignment of a kelo register's location, made to the register's output.
constexpr int USER_KELO_LOCATION_OPTION = 1326;

// A missing interface, a missing key and a different value all give false, so callers need no
// checks of their own.
bool metadata_is(const A2C_INTERFACE* a2c, const CDB_ATOM_NODE* atom, const char* key, std::string_view value)
{
    if (a2c == nullptr) return false;
    const KSYM found = a2c->get_atom_metadata(atom, KSYM::use(key));
    return !found.is_null() && std::string_view(found.cname()) == value;
}

}  // namespace

KELO_MANAGER::KELO_MANAGER(DYGR_GRAPH_WRAPPER* graph, MESSAGE_MANAGER* message_manager, const IR_KELO_OPTIONS& options,
                           REVERSE_EXPLORER* reverse_explorer, const CDB_RE_ROUTING* routing)
    : m_constraint_util(DMGR_UTILITY::get_current_device()), m_graph(graph), m_message_manager(message_manager),
      m_reverse_explorer(reverse_explorer), m_cdb_re_routing(routing), m_row_guardband(options.row_guardband),
      m_spine_guardband(options.spine_guardband), m_uparam_adjust(options.uparam_adjust),
      m_skew_aware_routing(options.skew_aware_routing), m_lock_p2c(options.lock_p2c)
{
    // A null graph is tolerated here and skips the family check; with a graph, an unsupported
    // family is an internal error.
    const int base_family = graph != nullptr ? graph->get_base_family_enum() : DEV_FAMILY_INVALID;
    if (graph != nullptr && !KELO::is_core_or_periphery_kelo_support_family(base_family))
        TARVON_INTERNAL_ERROR("KELO::is_core_or_periphery_kelo_support_family(env->get_base_family_code())");
    // The model is looked up only when there is a current device. register_parameter() answers a
    // null model with default delays.
    if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
        m_timing_model = FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(), 0, 0);
}

KELO_MANAGER::~KELO_MANAGER() = default;

// Constraint setup, the placement check and the placement itself all read the clock through this
// one input.
const CDB_ATOM_ITERM* KELO_MANAGER::clock_input(const CDB_ATOM_NODE* atom)
{
    return atom->get_input_term_by_type(DB_IPORT_CLK);
}

// Each arc but the last ends at a kelo and the last one ends at the sink, so three arcs give two
// kelos and a single arc gives none. Locks, clocks and the LUTRAM flag are filled in later by
// set_constraints().
std::vector<KELO_MANAGER::KELO_CONSTRAINT> KELO_MANAGER::make_constraints(const std::vector<CONNECTION_ARC>& arcs)
{
    std::vector<KELO_CONSTRAINT> constraints;
    if (arcs.size() < 2) return constraints;
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    for (std::size_t i = 0; i + 1 < arcs.size(); ++i) {
        KELO_CONSTRAINT constraint;
        constraint.kelo_atom = arcs[i].dest_iterm->get_my_node();
        // Both flags compare the value of the same metadata key, so a kelo is never C2P and P2C at
        // once.
        constraint.c2p = metadata_is(a2c, constraint.kelo_atom, "P2C_KELO", "C2P") ||
                         metadata_is(a2c, constraint.kelo_atom, "P2C_KELO", "UIB_ESRAM_C2P");
        constraint.p2c = metadata_is(a2c, constraint.kelo_atom, "P2C_KELO", "P2C");
        constraint.former_gid = arcs[i].former_kelo_gid;
        constraints.push_back(constraint);
    }
    return constraints;
}

// Tells whether the atom has to stay where it is, and why. The rules are tried in order and the
// first that applies supplies the reason, which set_constraints() prints.
std::pair<bool, const char*> KELO_MANAGER::lock_test(const CDB_ATOM_NODE* kelo_atom) const
{
    if (!CUT_ATOM_UTIL::is_kelo_marked_reg(kelo_atom))
        TARVON_INTERNAL_ERROR("CUT_ATOM_UTIL::is_kelo_marked_reg( kelo_atom )");
    // Without a location there is nothing to hold the atom to, so this comes before all lock
    // rules, even the one for atoms that cannot be modified.
    if (kelo_atom->get_location_index() == -1) return {false, ""};
    if (!kelo_atom->is_modifiable()) return {true, " because atom is not modifiable!\n"};
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (metadata_is(a2c, kelo_atom, "SPaR_NO_TOUCH", "LOCKED")) return {true, " because of SPaR don't touch!\n"};
    const CDB_ATOM_OTERM* output = kelo_atom->get_output_term_by_type(DB_OPORT_Q);
    if (const auto user_location = HDB_DERIVED_OPTION::get_single_option(
            output != nullptr ? output->get_instance_name() : nullptr, USER_KELO_LOCATION_OPTION, false)) {
        const int user_constrained_location =
            m_constraint_util.translate_location_string_to_gid(user_location->get_value());
        // The atom must already sit at the location the user asked for; a mismatch is an internal
        // error and not a request to move it.
        if (user_constrained_location != kelo_atom->get_location_index())
            TARVON_INTERNAL_ERROR("user_constrained_location == kelo_atom->get_location_index()");
        return {true, " because it is User-locked in KSF!\n"};
    }
    // The Retimer's mark does not lock a P2C kelo. Whether such a kelo is locked is left to
    // m_lock_p2c in set_constraints().
    if (metadata_is(a2c, kelo_atom, "RETIMER_NO_TOUCH", "LOCKED") && !metadata_is(a2c, kelo_atom, "P2C_KELO", "P2C"))
        return {true, " because of Retimer don't touch!\n"};
    return {false, ""};
}

// Completes the constraints of a connection and stores them with an empty placement per kelo. A
// connection without kelos gets no entry, which get_num_kelos() reports as 0. The other methods
// that take a kelo index need this call first.
void KELO_MANAGER::set_constraints(NET_ID net, std::int32_t sink_index, const std::vector<CONNECTION_ARC>& arcs)
{
    std::vector<KELO_CONSTRAINT> constraints = make_constraints(arcs);
    if (constraints.empty()) return;
    MESSAGE_STREAM stream = m_message_manager->get_stream(KELO_SCHEDULING, net, sink_index);
    stream << "Kelo constraints for " << net << ":" << sink_index << ": \n";
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        KELO_CONSTRAINT& kelo = constraints[i];
        const CDB_ATOM_NODE* atom = kelo.kelo_atom;
        const auto [locked, reason] = lock_test(atom);
        // The option can lock a P2C kelo that lock_test() leaves free. The message below gives
        // lock_test()'s reason, so it is tied to locked and not to lock.
        const bool lock = locked || (m_lock_p2c && kelo.p2c);
        if (locked && stream.is_enabled()) {
            stream << "            KeLO atom " << atom->get_string_hpath() << " is locked at GID "
                   << atom->get_location_index() << reason;
        }
        // Always in range, because there is one arc more than there are kelos.
        const CDB_ATOM_ITERM* next = arcs[i + 1].dest_iterm;
        kelo.lutram = next->get_my_node()->is_memory() && next->get_port_type() == LUTRAM_INPUT_PORT_TYPE;
        if (lock) {
            // A P2C kelo locked by the option may have no location yet and is then held at its
            // former site: location -1 with former gid 500 locks it at 500.
            const int location = atom->get_location_index() != -1 ? atom->get_location_index() : kelo.former_gid;
            const NODE_ID node = location != -1 ? m_graph->gid_to_node_id(ROUTING_GID{location}) : INVALID_NODE_ID;
            // The lock takes hold only if the gid has a node in this graph; otherwise the kelo
            // stays movable. The set of locked nodes spans all connections, so can_place_kelo()
            // can keep other kelos away from the node.
            if (node != INVALID_NODE_ID) {
                kelo.locked = true;
                kelo.locked_node = node;
                m_locked_nodes.insert(node);
            }
        }
        if (stream.is_enabled()) {
            stream << "Kelo " << i;
            if (kelo.locked) stream << " LOCKED " << kelo.locked_node;
            if (kelo.c2p) stream << " C2P";
            if (kelo.p2c) stream << " P2C";
            if (kelo.lutram) stream << " LUTRAM";
            if (kelo.former_gid != -1) stream << " former_gid: " << kelo.former_gid;
            stream << " " << atom->get_string_hpath() << "\n";
        }
        const CDB_ATOM_ITERM* clock = clock_input(atom);
        kelo.clk_oterm = clock != nullptr ? clock->get_source() : nullptr;
        // The chip-level manager is asked about sites by clock, so a kelo without a clock source
        // cannot be handled.
        if (kelo.clk_oterm == nullptr) TARVON_INTERNAL_ERROR("constraints[i].clk_oterm != nullptr");
        if (stream.is_enabled()) stream << "Clock oterm: " << kelo.clk_oterm->get_my_node()->get_string_hpath() << "\n";
        // Leaves out the kinds of kelo that get_delay_adjustments() also excludes from the
        // register adjustment.
        if (!kelo.c2p && !kelo.p2c && !kelo.locked && !kelo.lutram && kelo.former_gid != -1)
            kelo.former_rowclock_gid = m_graph->get_clock_re_gid_for_kelo(kelo.former_gid);
    }
    // Must come before the move on the next line, which leaves the vector without its size. Both
    // maps then hold the same number of entries, so a kelo index valid in one is valid in the
    // other.
    m_placements_map[{net, sink_index}].assign(constraints.size(), INVALID_NODE_ID);
    m_constraints_map[{net, sink_index}] = std::move(constraints);
}

// Null means that the connection has no kelos, which is a normal case; get_constraint() is the
// variant that treats it as an error.
const std::vector<KELO_MANAGER::KELO_CONSTRAINT>* KELO_MANAGER::find_constraints(NET_ID net,
                                                                                 std::int32_t sink_index) const
{
    const auto it = m_constraints_map.find({net, sink_index});
    return it == m_constraints_map.end() ? nullptr : &it->second;
}

int KELO_MANAGER::get_num_kelos(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints ? static_cast<int>(constraints->size()) : 0;
}

// The reference points into the stored vector, so it must not be kept across another
// set_constraints() for the same connection.
const KELO_MANAGER::KELO_CONSTRAINT& KELO_MANAGER::get_constraint(NET_ID net, std::int32_t sink_index,
                                                                  int kelo_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    if (constraints == nullptr) TARVON_INTERNAL_ERROR("it != m_constraints_map.end()");
    if (!(kelo_index >= 0 && static_cast<std::size_t>(kelo_index) < constraints->size()))
        TARVON_INTERNAL_ERROR("kelo_index < it->second.size()");
    return (*constraints)[static_cast<std::size_t>(kelo_index)];
}

KELO_MANAGER::KELO_CONSTRAINT& KELO_MANAGER::get_constraint(NET_ID net, std::int32_t sink_index, int kelo_index)
{
    // The cast selects the const overload; without it this method would call itself without end.
    std::as_const(*this).get_constraint(net, sink_index, kelo_index);  // checks that the kelo exists
    return m_constraints_map.at({net, sink_index})[static_cast<std::size_t>(kelo_index)];
}

// With a single kelo, this method and is_last_kelo_c2p() look at the same constraint.
bool KELO_MANAGER::is_first_kelo_p2c(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints && !constraints->empty() && constraints->front().p2c;
}

bool KELO_MANAGER::is_last_kelo_c2p(NET_ID net, std::int32_t sink_index) const
{
    const auto* constraints = find_constraints(net, sink_index);
    return constraints && !constraints->empty() && constraints->back().c2p;
}

bool KELO_MANAGER::is_kelo_locked(NET_ID net, std::int32_t sink_index, int kelo_index) const
{
    return get_constraint(net, sink_index, kelo_index).locked;
}

// Clears the placements of the previous search and, where the sink dictates the site of the last
// kelo, locks that kelo there. It has to run before the search, since can_place_kelo() reads the
// lock and the delay adjustments read the spine taps.
void KELO_MANAGER::prepare_connection_kelos(NET_ID net, std::int32_t sink_index, NODE_ID sink_node, ROUTER_STATE& rs)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(KELO_SCHEDULING, net, sink_index);
    const int k = get_num_kelos(net, sink_index);
    stream << k << " kelos to place\n";
    if (k == 0) return;
    std::vector<NODE_ID>& placements = m_placements_map[{net, sink_index}];
    placements.assign(static_cast<std::size_t>(k), INVALID_NODE_ID);

    // Only the last kelo borders on the sink, so only its site can follow from the sink node.
    KELO_CONSTRAINT& last = get_constraint(net, sink_index, k - 1);
    NODE_ID chosen = INVALID_NODE_ID;
    if (last.lutram) {
        // On other families, or when the sink node has no kelo of its own, the last kelo is left
        // to the search.
        if (m_graph->get_base_family_enum() == DEV_FAMILY_JEXOR && m_graph->is_kelo(sink_node)) {
            if (stream.is_enabled())
                stream << "The sink is a lutram. Scheduling last kelo on LAB_RE: " << m_graph->get_node_name(sink_node)
                       << "\n";
            chosen = sink_node;
        }
    } else if (last.c2p) {
        if (m_reverse_explorer == nullptr) TARVON_INTERNAL_ERROR("m_reverse_explorer");
        // The exploration has to come first: the lookup below expects the sink's entry to exist
        // and treats a missing one as an internal error.
        m_reverse_explorer->explore_fanin_cone(sink_node, net, sink_index, rs);
        const SINK_INFO* sink_info = m_reverse_explorer->find_cached_delays(sink_node);
        if (sink_info == nullptr) TARVON_INTERNAL_ERROR("sink_info");
        chosen = sink_info->kelo_target;
        if (stream.is_enabled())
            stream << "This is a c2p connection. Scheduling last kelo on IO LEIM: " << m_graph->get_node_name(chosen)
                   << "\n";
    }
    // Replaces a lock that set_constraints() may have set. Without a chosen node, the earlier lock
    // state stands.
    if (chosen != INVALID_NODE_ID) {
        last.locked = true;
        last.locked_node = chosen;
    }
    if (m_uparam_adjust) prepare_spine_taps(m_constraints_map.at({net, sink_index}));
}

// Decides whether the search may put this kelo on the node. The graph and lock tests come first
// and the chip-level manager is asked last, about the clock and its inversion. Asking changes no
// placement; set_kelo_placement() records the choice.
bool KELO_MANAGER::can_place_kelo(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node) const
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_DUMP_HOPS, net, sink_index);
    if (!m_graph->is_kelo(node)) {
        stream << "Cannot place kelo bc node does not have a kelo\n";
        return false;
    }
    const auto constraints_it = m_constraints_map.find({net, sink_index});
    if (constraints_it == m_constraints_map.end()) TARVON_INTERNAL_ERROR("constraints_it != m_constraints_map.end()");
    if (!(kelo_index >= 0 && static_cast<std::size_t>(kelo_index) < constraints_it->second.size()))
        TARVON_INTERNAL_ERROR("kelo_index < constraints_it->second.size()");
    const KELO_CONSTRAINT& kelo = constraints_it->second[static_cast<std::size_t>(kelo_index)];
    // A locked kelo fits on its own node and nowhere else.
    if (kelo.locked && node != kelo.locked_node) {
        stream << "Cannot place kelo bc kelo is locked elsewhere\n";
        return false;
    }
    // Applies to unlocked kelos only. A locked kelo usually finds its own node in the set and
    // would otherwise be turned away from it.
    if (!kelo.locked && m_locked_nodes.contains(node)) {
        stream << "Cannot place kelo bc another kelo is locked here\n";
        return false;
    }
    if (kelo.kelo_atom == nullptr) TARVON_INTERNAL_ERROR("kelo_atom != nullptr");
    if (m_lchip_kelo_manager == nullptr) TARVON_INTERNAL_ERROR("m_lchip_kelo_manager");
    const CDB_ATOM_ITERM* clock = clock_input(kelo.kelo_atom);
    const auto [allowed, conflict] = m_lchip_kelo_manager->can_place(m_graph->node_id_to_gid(node).value,
                                                                     clock->get_source(), clock->is_inverted(), true);
    if (allowed) return true;
    // Overuse is the one conflict let through, so that kelos can compete for a site while routing
    // is still being negotiated. Every other conflict rejects the node.
    if (conflict != LCHIP_KELO_CONFLICT_OVERUSE) {
        stream << "Cannot place kelo bc " << LCHIP_KELO_CONFLICT::describe_conflict_type(conflict) << "\n";
        return false;
    }
    stream << "Allowing kelo overuse, hopefully temporary";
    return true;
}

// True at a node where a leading P2C kelo can wait no longer: the path has reached core routing or
// a kelo site. Later kelos and other kinds are never forced. is_kelo_incompatible() upholds the
// same rule by refusing core routing before the first kelo.
bool KELO_MANAGER::must_place_first_p2c_kelo(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node) const
{
    return kelo_index == 0 && is_first_kelo_p2c(net, sink_index) &&
           (m_graph->is_core_routing(node) || m_graph->is_kelo(node));
}

// Tells whether a connection that has passed kelos_so_far kelos would clash with the kelo its own
// net already has at the node. Branches of a net can share a node only if the register there suits
// both of them. A node without a kelo of this net is compatible, apart from the P2C rule tested
// first.
bool KELO_MANAGER::is_kelo_incompatible(NET_ID net, std::int32_t sink_index, NODE_ID node, int kelos_so_far)
{
    const std::vector<KELO_CONSTRAINT>* constraints = find_constraints(net, sink_index);
    // A P2C kelo has to sit ahead of core routing, so a path on core routing with no kelo placed
    // is already wrong.
    if (constraints != nullptr && !constraints->empty() && constraints->front().p2c && kelos_so_far == 0 &&
        m_graph->is_core_routing(node))
        return true;
    // The accessor has to live until the end of the method, because found points into the record
    // it holds.
    NET_RECORDS::accessor access;
    access_net(access, net, nullptr);
    NET_KELO_INFO& info = access->second;
    const KELO_CONSTRAINT* found = nullptr;
    // Preserved kelos take precedence; a speculative one counts only if the node has no preserved
    // kelo.
    if (const auto it = info.preserved.find(node); it != info.preserved.end()) {
        found = &it->second;
    } else if (const auto speculative_it = info.speculative.find(node); speculative_it != info.speculative.end()) {
        found = &speculative_it->second;
    }
    if (found == nullptr) return false;
    // The kelo at this node must already be included in the count. With 0, the index below would
    // be -1.
    if (!(kelos_so_far > 0)) TARVON_INTERNAL_ERROR("kelos_so_far > 0");
    // The path has passed more registers than the connection owns, for example three where it has
    // two constraints.
    if (constraints == nullptr || static_cast<int>(constraints->size()) < kelos_so_far) return true;
    // The count includes the kelo at this node, so a count of 2 is compared with the constraint at
    // index 1.
    const KELO_CONSTRAINT& expected = (*constraints)[static_cast<std::size_t>(kelos_so_far - 1)];
    if (found->kelo_atom == expected.kelo_atom) return false;
    // Two different atoms may still share the site if they have the same representative in this
    // net. A lock on either one rules that out, since a locked atom has to remain itself.
    if (!found->locked && !expected.locked &&
        representative(info, found->kelo_atom) == representative(info, expected.kelo_atom))
        return false;
    return true;
}

// Returns the whole vector after checking that the kelo index fits, so the caller can index it
// directly.
std::vector<NODE_ID>& KELO_MANAGER::placements_of(NET_ID net, std::int32_t sink_index, int kelo_index)
{
    const auto it = m_placements_map.find({net, sink_index});
    if (it == m_placements_map.end()) TARVON_INTERNAL_ERROR("placement_itr != m_placements_map.end()");
    if (!(kelo_index >= 0 && static_cast<std::size_t>(kelo_index) < it->second.size()))
        TARVON_INTERNAL_ERROR("kelo_index < placement_itr->second.size()");
    return m_placements_map.at({net, sink_index});
}

// Records where the search put a kelo, in three places: the connection's placements, the net's
// speculative kelos and the chip-level manager. INVALID_NODE_ID touches the first alone and marks
// the kelo as unplaced.
void KELO_MANAGER::set_kelo_placement(NET_ID net, std::int32_t sink_index, int kelo_index, NODE_ID node)
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(KELO_SCHEDULING, net, sink_index);
    stream << "Set kelo placement for net " << net << ", sink " << sink_index << ", kelo index " << kelo_index
           << ", at node " << node << (node == INVALID_NODE_ID ? "[node_id is KGL::INVALID_ID!!!]" : "") << "\n";
    placements_of(net, sink_index, kelo_index)[static_cast<std::size_t>(kelo_index)] = node;
    // An unplaced kelo names no site: nothing to record with the chip-level manager.
    if (node == INVALID_NODE_ID) return;
    const KELO_CONSTRAINT& kelo = get_constraint(net, sink_index, kelo_index);
    {
        // The block gives the net's record back before the chip-level manager is called.
        NET_RECORDS::accessor access;
        access_net(access, net, nullptr);
        // The insert fails when the net already has a speculative kelo at this node, as when two
        // sinks share a register. The first entry stays and the site is not placed a second time,
        // which would count one register twice.
        if (!access->second.speculative.insert(node, kelo).second) return;
    }
    if (m_lchip_kelo_manager == nullptr) TARVON_INTERNAL_ERROR("m_lchip_kelo_manager");
    const CDB_ATOM_ITERM* clock = clock_input(kelo.kelo_atom);
    // Passes the same gid, clock source and inversion that can_place_kelo() asked about.
    m_lchip_kelo_manager->place(m_graph->node_id_to_gid(node).value, clock->get_source(), clock->is_inverted(), true);
}

// Before any placement is set, a kelo that set_constraints() registered reports 0xFFFFFFFF; a
// connection without constraints is an internal error.
std::uint32_t KELO_MANAGER::get_kelo_placement_gid(NET_ID net, std::int32_t sink_index, int kelo_index) const
{
    const auto it = m_placements_map.find({net, sink_index});
    if (it == m_placements_map.end()) TARVON_INTERNAL_ERROR("placement_itr != m_placements_map.end()");
    if (!(kelo_index >= 0 && static_cast<std::size_t>(kelo_index) < it->second.size()))
        TARVON_INTERNAL_ERROR("kelo_index < placement_itr->second.size()");
    const NODE_ID node = it->second[static_cast<std::size_t>(kelo_index)];
    // The unplaced value is -1 seen as unsigned, so it has to be tested for before the result is
    // used as a gid.
    return node == INVALID_NODE_ID ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m_graph->node_id_to_gid(node).value);
}

}  // namespace TARVON
