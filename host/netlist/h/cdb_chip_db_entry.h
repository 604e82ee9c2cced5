#pragma once
// The chip database entry of the design being fitted: its atom netlist and its current routing.

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;

class CDB_CHIP_DB_ENTRY
{
public:
    CDB_CHIP_DB_ENTRY(CDB_ATOM_NETLIST* netlist, CDB_RE_ROUTING* routing) : m_netlist(netlist), m_routing(routing) {}

    CDB_ATOM_NETLIST* get_atom_netlist() const;
    CDB_RE_ROUTING* get_routing() const { return m_routing; }

private:
    CDB_ATOM_NETLIST* m_netlist;
    CDB_RE_ROUTING* m_routing;
};
