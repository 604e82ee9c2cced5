#pragma once
// Conversions between the fitter core's records and the host's atom netlist and routing records.
//
// Stand-in choices: a node id is the atom's id; a cell type id is the atom's basic type number; an input
// or output port id is the host's port-type number, so the conversions need the architecture only for
// its tables. The constant-signal flags of an input terminal are (connected, tied to VCC or GND); its
// class is 0 for a global terminal, 1 otherwise.

#include "host/core/h/ksym.h"
#include "host/device/h/dev_constants.h"
#include "host/fitcore/h/fit_arch.h"
#include "host/fitcore/h/fit_netlist.h"
#include "host/fitcore/h/fit_routing.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace FIT
{

// Whether the node's cell type is a register type.
bool is_ff(const NETLIST& netlist, const ARCH& arch, NODE_ID node);

namespace KI
{

// The architecture of the host's cell types (the stand-in's cell types are the same for every family;
// the family is kept as the architecture code).
ARCH gather_arch(DEV_FAMILY_ENUM family);

// The compact netlist of the atom netlist, nodes in the netlist's order; every atom's name entry holds
// flags whose first marks LUT cells and registers as optimizable. No attribute table is gathered.
NETLIST gather_netlist(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch);

// The host routing as a forest: a root per routed driver (in the netlist's node and terminal order),
// routing elements with the host's gid (bit 31 set) as their id, sinks as input terminals and virtual
// elements as route requests. Erased host elements are looked through. Caches built.
ROUTING gather_routing(const CDB_RE_ROUTING* routing, const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch);

// The host terminal a key names; null when its atom or terminal does not exist.
CDB_ATOM_ITERM* to_cdb(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch, const ITERM& iterm);
CDB_ATOM_OTERM* to_cdb(const CDB_ATOM_NETLIST* atom_netlist, const ARCH& arch, const OTERM& oterm);
ITERM to_iterm(const ARCH& arch, const CDB_ATOM_ITERM* iterm);
OTERM to_oterm(const ARCH& arch, const CDB_ATOM_OTERM* oterm);
// The host's port-type symbol of an input port id.
KSYM to_ksym(const ARCH& arch, IPORT_ID port);

} // namespace KI
} // namespace FIT
