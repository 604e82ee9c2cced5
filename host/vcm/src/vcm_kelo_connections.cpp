/*
 * Treats a path through kelo registers in the routing as one connection from a driver to a sink.
 * Tracing runs backwards from the sink but leaves the arcs in source-to-sink order: each arc
 * before the last ends at a register's data input, the last at the sink itself. The other
 * functions rely on that order to check the registers' clocks, to tell moving registers from
 * standing ones and to match sites to registers.
 */
#include "host/vcm/h/vcm_kelo_connections.h"

#include <algorithm>
#include <set>

#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lchip_kelo_manager.h"

namespace
{

CDB_ATOM_NODE* kelo_register_of(const TARVON::CONNECTION_ARC& arc)
{
    return arc.dest_iterm->get_my_node();
}

} // namespace

// Needs a non-null source. Source A, one register K and sink B give "A -> K -> B:" followed by the
// sink's port name.
std::string REROUTE_CONNECTION::name() const
{
    std::string text = source->get_my_node()->get_string_hpath();
    for (const TARVON::CONNECTION_ARC& arc : arcs)
        text += " -> " + arc.dest_iterm->get_my_node()->get_string_hpath();
    return text + ":" + sink()->get_wysiwyg_port_name();
}

bool is_routing_kelo_register(const CDB_ATOM_NODE* atom)
{
    const int location = atom->get_location_index();
    // A marked register placed at a gid outside the routing is an ordinary end of a connection.
    return CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && (location == CDB_ATOM_UNPLACED || dev_is_routing_gid(location));
}

REROUTE_CONNECTION connection_through_routing_kelos(const CDB_ATOM_ITERM* sink)
{
    REROUTE_CONNECTION connection{sink->get_source(), {{sink, -1}}};
    std::set<const CDB_ATOM_NODE*> passed;
    while (connection.source != nullptr && is_routing_kelo_register(connection.source->get_my_node()))
    {
        const CDB_ATOM_NODE* kelo = connection.source->get_my_node();
        const CDB_ATOM_ITERM* data = kelo->get_input_term_by_type(DB_IPORT_DATA_IN);
        // Meeting a register twice means a ring with no driver outside it. That, or a missing data
        // input, gives a null source and the sink's arc alone.
        if (!passed.insert(kelo).second || data == nullptr)
            return {nullptr, {{sink, -1}}};
        const int location = kelo->get_location_index();
        // Each hop goes in front: for S -> K1 -> K2 -> sink the arcs grow from {sink} to {K2,
        // sink} to {K1, K2, sink}.
        connection.arcs.insert(connection.arcs.begin(), {data, location == CDB_ATOM_UNPLACED ? -1 : location});
        connection.source = data->get_source();
    }
    return connection;
}

const CDB_ATOM_NODE* unclocked_kelo_register(const REROUTE_CONNECTION& connection)
{
    for (auto arc = connection.arcs.begin(); arc + 1 < connection.arcs.end(); ++arc)
    {
        const CDB_ATOM_ITERM* clock = kelo_register_of(*arc)->get_input_term_by_type(DB_IPORT_CLK);
        if (clock == nullptr || clock->get_source() == nullptr)
            return kelo_register_of(*arc);
    }
    return nullptr;
}

void place_standing_kelo_registers(const CDB_ATOM_NETLIST& netlist, const std::vector<REROUTE_CONNECTION>& rerouted,
                                   LCHIP_KELO_MANAGER& chip)
{
    // Registers of rerouted connections are left out, so their old sites are not recorded as
    // occupied.
    std::set<const CDB_ATOM_NODE*> moving;
    for (const REROUTE_CONNECTION& connection : rerouted)
        for (auto arc = connection.arcs.begin(); arc + 1 < connection.arcs.end(); ++arc)
            moving.insert(kelo_register_of(*arc));
    for (const CDB_ATOM_NODE* atom : cdb_atom_walk(&netlist, CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_IPORT_CLK);
        // Unplaced registers need their own test because is_routing_kelo_register accepts them,
        // yet they have no gid to record.
        if (atom->get_location_index() == CDB_ATOM_UNPLACED || !is_routing_kelo_register(atom) ||
            moving.contains(atom) || clock == nullptr || clock->get_source() == nullptr)
            continue;
        chip.place(atom->get_location_index(), clock->get_source(), clock->is_inverted(), true);
    }
}

bool move_kelo_registers_to_sites(const REROUTE_CONNECTION& connection, const std::vector<std::uint32_t>& sites)
{
    const std::size_t kelos = connection.arcs.size() - 1;
    // All sites are checked before the first set_location, so a false result leaves every register
    // where it was.
    if (sites.size() != kelos || std::ranges::find(sites, NO_KELO_SITE) != sites.end())
        return false;
    for (std::size_t k = 0; k < kelos; ++k)
        kelo_register_of(connection.arcs[k])->set_location(static_cast<int>(sites[k]));
    return true;
}
