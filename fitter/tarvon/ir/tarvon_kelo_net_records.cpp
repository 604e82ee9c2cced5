// The kelo manager's per-net side: the registers already on a net's routing (preserved), those its
// searches placed in this run (speculative), equivalent registers, and their release.

#include <oneapi/tbb/parallel_for.h>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lchip_kelo_manager.h"

namespace TARVON {

namespace {

// Atom parameter standing for the register's don't-care attribute: registers that set it are interchangeable.
constexpr int DONT_CARE_PARAMETER = 240;
// Registers chained deeper than this through one another are not followed (a loop of kelo registers).
constexpr int MAX_PRESERVED_DEPTH = 64;

// A register that lacks the parameter counts the same as one that sets it to zero: not don't-care.
bool dont_care(const CDB_ATOM_NODE* atom)
{
    long long value = 0;
    return atom->get_parameter(DONT_CARE_PARAMETER, value) && value != 0;
}

}  // namespace

// The preserved registers are gathered once, by the call that inserts the record. A record first
// inserted with a null source, as net_has_kelos does, keeps its preserved table as it is when a
// later call passes a source. The accessor holds the write lock on the record until the caller
// drops it.
void KELO_MANAGER::access_net(NET_RECORDS::accessor& access, NET_ID net, const CDB_ATOM_OTERM* net_source)
{
    if (!m_net_records.insert(access, net) || net_source == nullptr) return;
    collect_preserved_kelos(access->second, net_source, 0);
}

// Walks the fanout recursively: each placed kelo register found is recorded, and the search goes
// on from its Q output. A register that is not marked as a kelo, has no location, or sits outside
// the graph ends its branch, so nothing behind it is collected.
void KELO_MANAGER::collect_preserved_kelos(NET_KELO_INFO& info, const CDB_ATOM_OTERM* oterm, int depth)
{
    // A null oterm is the normal end of a chain, since a register may have no Q terminal. The
    // depth limit bounds the recursion when registers feed each other in a ring.
    if (oterm == nullptr || depth > MAX_PRESERVED_DEPTH) return;
    MESSAGE_STREAM stream = m_message_manager->get_stream(KELO_SCHEDULING);
    for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        if (!CUT_ATOM_UTIL::is_kelo_marked_reg(atom) || atom->get_location_index() == -1) continue;
        const NODE_ID node = m_graph->gid_to_node_id(ROUTING_GID{atom->get_location_index()});
        if (node == INVALID_NODE_ID) continue;
        KELO_CONSTRAINT preserved;
        preserved.kelo_atom = atom;
        preserved.locked = lock_test(atom).first;
        preserved.former_gid = atom->get_location_index();
        // The table is keyed by node, so a register met later at the same node replaces the
        // earlier entry.
        info.preserved[node] = preserved;
        if (stream.is_enabled()) {
            stream << "Found preserved kelo on node " << m_graph->get_node_name(node) << " with name "
                   << atom->get_string_hpath() << "\n";
        }
        collect_preserved_kelos(info, atom->get_output_term_by_type(DB_OPORT_Q), depth + 1);
    }
}

// Tests whether one register can stand in for another: same netlist, same clock source and
// inversion, and the same power-up level unless both are don't-care. Both atoms must be kelo
// registers.
bool KELO_MANAGER::are_equivalent(const CDB_ATOM_NODE* listed, const CDB_ATOM_NODE* atom) const
{
    if (!CUT_ATOM_UTIL::is_kelo_marked_reg(listed))
        TARVON_INTERNAL_ERROR("CUT_ATOM_UTIL::is_kelo_marked_reg( kelo_atom_1 )");
    if (!CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        TARVON_INTERNAL_ERROR("CUT_ATOM_UTIL::is_kelo_marked_reg( kelo_atom_2 )");
    if (listed == atom) return true;
    if (listed->get_parent_netlist() != atom->get_parent_netlist()) return false;
    // Interchangeable registers share their clock and its inversion.
    const CDB_ATOM_ITERM* clock_1 = clock_input(listed);
    const CDB_ATOM_ITERM* clock_2 = clock_input(atom);
    // A register without a clock input matches no register but itself.
    if (clock_1 == nullptr || clock_2 == nullptr || clock_1->get_source() != clock_2->get_source() ||
        clock_1->is_inverted() != clock_2->is_inverted())
        return false;
    const bool dont_care_1 = dont_care(listed);
    const bool dont_care_2 = dont_care(atom);
    // Two registers that got this far must agree on don't-care; a mix is an internal error, not a
    // plain mismatch.
    if (dont_care_1 != dont_care_2) TARVON_INTERNAL_ERROR("dont_care_1 == dont_care_2");
    return dont_care_1 || listed->get_power_up() == atom->get_power_up();
}

// Maps each register to the first one seen of its equivalence class, so that classes can be
// compared by pointer. If A and B are equivalent and C is not, asking in the order A, B, C gives
// A, A, C and leaves the list as [A, C]. The answer is cached, so each atom scans the list once.
const CDB_ATOM_NODE* KELO_MANAGER::representative(NET_KELO_INFO& info, const CDB_ATOM_NODE* atom) const
{
    if (const auto cached = info.representative_of.find(atom); cached != info.representative_of.end())
        return cached->second;
    for (const CDB_ATOM_NODE* listed : info.representatives) {
        if (are_equivalent(listed, atom)) {
            info.representative_of.insert(atom, listed);
            return listed;
        }
    }
    info.representatives.push_back(atom);
    info.representative_of.insert(atom, atom);
    return atom;
}

// Passing a null source means a net seen here for the first time gets an empty record and the
// answer false.
bool KELO_MANAGER::net_has_kelos(NET_ID net)
{
    NET_RECORDS::accessor access;
    access_net(access, net, nullptr);
    return !access->second.speculative.empty() || !access->second.preserved.empty();
}

const CDB_ATOM_NODE* KELO_MANAGER::get_kelo_atom_at_node(NET_ID net, NODE_ID node) const
{
    // A shared read lock lets several workers query the same net at once, and find, unlike
    // access_net, adds no record for an unknown net.
    NET_RECORDS::const_accessor access;
    if (!m_net_records.find(access, net)) return nullptr;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_DUMP_HOPS);
    const NET_KELO_INFO& info = access->second;
    if (const auto it = info.speculative.find(node); it != info.speculative.end()) {
        stream << "Found speculative kelo for net " << net << " node " << node << "\n";
        return it->second.kelo_atom;
    }
    if (const auto it = info.preserved.find(node); it != info.preserved.end()) {
        stream << "Found preserved kelo for net " << net << " node " << node << "\n";
        return it->second.kelo_atom;
    }
    return nullptr;
}

// The host identifies a placement by gid, clock source and clock inversion, so the register needs
// a clock input and the chip-level manager must be set.
void KELO_MANAGER::unplace(NODE_ID node, const KELO_CONSTRAINT& kelo) const
{
    const CDB_ATOM_ITERM* clock = clock_input(kelo.kelo_atom);
    m_lchip_kelo_manager->unplace(m_graph->node_id_to_gid(node).value, clock->get_source(), clock->is_inverted());
}

// Frees the site in the host's manager and remembers the location, so that update_after_routing
// can place the register back. If the net has no record yet, access_net first collects its
// preserved registers, and this one is then erased from them.
void KELO_MANAGER::release_preserved_kelo(const CDB_ATOM_ITERM* kelo_iterm, NET_ID net,
                                          const CDB_ATOM_OTERM* net_source)
{
    const CDB_ATOM_NODE* atom = kelo_iterm->get_my_node();
    const int location = atom->get_location_index();
    if (m_lchip_kelo_manager == nullptr) TARVON_INTERNAL_ERROR("m_lchip_kelo_manager");
    const CDB_ATOM_ITERM* clock = clock_input(atom);
    m_lchip_kelo_manager->unplace(location, clock->get_source(), clock->is_inverted());
    m_released_preserved[kelo_iterm] = location;
    NET_RECORDS::accessor access;
    access_net(access, net, net_source);
    access->second.preserved.erase(m_graph->gid_to_node_id(ROUTING_GID{location}));
}

// The set names the nodes to give up, not those to keep: a speculative kelo is released when its
// node is in it.
void KELO_MANAGER::release_kelos_off_route(const KTL::DENSE_HASH_SET<NODE_ID>& nodes, NET_ID net,
                                           const CDB_ATOM_OTERM* net_source)
{
    NET_RECORDS::accessor access;
    access_net(access, net, net_source);
    auto& speculative = access->second.speculative;
    // Erasing inside the loop would disturb the hash table being iterated, so the nodes are
    // gathered first and erased afterwards.
    std::vector<NODE_ID> released;
    for (const auto& [node, kelo] : speculative) {
        if (!nodes.contains(node)) continue;
        unplace(node, kelo);
        released.push_back(node);
    }
    for (const NODE_ID node : released) speculative.erase(node);
}

void KELO_MANAGER::clear_speculative_kelos(NET_ID net, bool rerouted, const CDB_ATOM_OTERM* net_source)
{
    if (!rerouted) return;
    NET_RECORDS::accessor access;
    access_net(access, net, net_source);
    // The host must be told before the table is cleared, because the entries hold the clock data
    // that unplace needs.
    for (const auto& [node, kelo] : access->second.speculative) unplace(node, kelo);
    access->second.speculative.clear();
}

// Unplacing finishes for all nets before any preserved register is placed back, since a
// speculative kelo may occupy the same site. The net records themselves are left unchanged.
void KELO_MANAGER::update_after_routing()
{
    if (m_lchip_kelo_manager == nullptr) return;
    const auto unplace_range = [this](const NET_RECORDS::range_type& nets) {
        for (auto it = nets.begin(); it != nets.end(); ++it)
            for (const auto& [node, kelo] : it->second.speculative) unplace(node, kelo);
    };
#if defined(__SANITIZE_THREAD__)
    // The threading library is not instrumented: its loops read as races to the thread checker.
    unplace_range(m_net_records.range());
#else
    // Iterating a concurrent_hash_map takes no locks, so no search may touch the records now. Each
    // net falls into one subrange, and its kelos are therefore unplaced once.
    oneapi::tbb::parallel_for(m_net_records.range(), unplace_range, oneapi::tbb::auto_partitioner());
#endif
    for (const auto& [iterm, location] : m_released_preserved) {
        const CDB_ATOM_ITERM* clock = clock_input(iterm->get_my_node());
        m_lchip_kelo_manager->place(location, clock->get_source(), clock->is_inverted(), true);
    }
}

}  // namespace TARVON
