#pragma once
// Small timing fixtures: an atom netlist built by hand (unplaced, so interconnect costs nothing unless a
// test writes it) and its timing netlist.

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TIMING_TEST {
// LUT mask of a function of the inputs that are high (bit k = input k high), in the host's active-low rows.
inline std::uint64_t lut_mask(const std::function<bool(unsigned)>& function)
{
    std::uint64_t mask = 0;
    for (unsigned row = 0; row < 64; ++row)
        if (function(~row & 63u)) mask |= std::uint64_t{1} << row;
    return mask;
}

inline const std::uint64_t BUFFER_A = lut_mask([](unsigned in) { return (in & 1u) != 0; });
inline const std::uint64_t INVERTER_A = lut_mask([](unsigned in) { return (in & 1u) == 0; });

class FIXTURE {
public:
    CDB_ATOM_NODE* lut(const std::string& name, std::uint64_t mask)
    {
        CDB_ATOM_NODE* atom = atoms.create_atom(CDB_ATOM_LCELL_COMB, name);
        atom->set_lutmask(mask);
        atoms.get_or_create_oterm(atom, DB_OPORT_COMB_OUT, 0);
        return atom;
    }
    CDB_ATOM_NODE* ff(const std::string& name)
    {
        CDB_ATOM_NODE* atom = atoms.create_atom(CDB_ATOM_FF, name);
        atoms.get_or_create_oterm(atom, DB_OPORT_Q, 0);
        return atom;
    }
    // A clock buffer with a clock of this period on it (no clock when the period is 0).
    CDB_ATOM_NODE* clock(const std::string& name, int period_ps)
    {
        CDB_ATOM_NODE* atom = atoms.create_atom(CDB_ATOM_CLKBUF, name);
        atoms.get_or_create_oterm(atom, DB_OPORT_COMB_OUT, 0);
        if (period_ps != 0) clocks.push_back({name, period_ps, atom});
        return atom;
    }
    CDB_ATOM_ITERM* connect(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, int port)
    {
        CDB_ATOM_ITERM* iterm = atoms.get_or_create_iterm(to, port, 0);
        atoms.connect(from->oterms().front(), iterm);
        return iterm;
    }
    void clock_all(CDB_ATOM_NODE* clock_buffer, std::initializer_list<CDB_ATOM_NODE*> registers)
    {
        for (CDB_ATOM_NODE* reg : registers) connect(clock_buffer, reg, DB_IPORT_CLK)->set_global(2);
    }
    TDB_NETLIST& build()
    {
        tdb = std::make_unique<TDB_NETLIST>(&atoms, nullptr, clocks);
        return *tdb;
    }

    TDB_NODE* input_node(CDB_ATOM_NODE* atom, int port) const
    {
        return tdb->get_tdb_node_from_iterm(atom->get_input_term_by_type(port));
    }
    TDB_EDGE* ic_edge(CDB_ATOM_NODE* atom, int port) const
    {
        return tdb->get_ic_edge_to_iterm(atom->get_input_term_by_type(port));
    }

    CDB_ATOM_NETLIST atoms;
    std::vector<TDB_CLOCK_DEFINITION> clocks;
    std::unique_ptr<TDB_NETLIST> tdb;
};
}  // namespace TIMING_TEST
