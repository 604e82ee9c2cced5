#pragma once
// Connections through kelo registers (pipeline registers on routing wires), as the connection manager hands
// them to the incremental router. A kelo register that lives in the routing (unplaced, or placed on a routing
// gid) has no routing of its own: the route runs from the output in front of the register chain through the
// register's site to the sink, and the router chooses the sites.

#include <cstdint>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay_budget.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class LCHIP_KELO_MANAGER;

// The site of a kelo register the router left without one.
inline constexpr std::uint32_t NO_KELO_SITE = 0xFFFFFFFFu;

// One connection of the router: from `source` through each arc's terminal, the data inputs of the kelo
// registers first (nearest the source first, each with its current routing gid or -1), the sink last.
struct REROUTE_CONNECTION
{
    const CDB_ATOM_OTERM* source = nullptr;
    std::vector<TARVON::CONNECTION_ARC> arcs;

    const CDB_ATOM_ITERM* sink() const { return arcs.back().dest_iterm; }
    // "source -> kelo ... -> sink:PORT", atoms by their names.
    std::string name() const;
};

// A kelo register that lives in the routing rather than on a placement site of its own.
bool is_routing_kelo_register(const CDB_ATOM_NODE* atom);

// The connection that ends at `sink`, traced back through the routing kelo registers that drive it; a null
// source when the terminal has no driver or the registers drive one another in a loop.
REROUTE_CONNECTION connection_through_routing_kelos(const CDB_ATOM_ITERM* sink);

// The first kelo register of the connection whose clock input has no driver (the router needs every
// register's clock), null when there is none.
const CDB_ATOM_NODE* unclocked_kelo_register(const REROUTE_CONNECTION& connection);

// Records with the chip-level kelo legality every routing kelo register of the netlist that has a site and a
// clock (a deleted register has none), except the registers of `rerouted` connections: the router chooses their
// sites again.
void place_standing_kelo_registers(const CDB_ATOM_NETLIST& netlist, const std::vector<REROUTE_CONNECTION>& rerouted,
                                   LCHIP_KELO_MANAGER& chip);

// Gives each kelo register of the connection the routing gid the router chose for it (`sites`, one per
// register, NO_KELO_SITE for one left without); answers whether every register got a site.
bool move_kelo_registers_to_sites(const REROUTE_CONNECTION& connection, const std::vector<std::uint32_t>& sites);
