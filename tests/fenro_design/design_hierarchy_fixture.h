/*
 * Extends the model design with two levels of blackbox so that tests can follow a signal through
 * the hierarchy. A blackbox input in the outer netlist is tied to the output of a port atom in the
 * child netlist, and that output drives the loads inside. The base constructor has already built
 * the timing netlist when these atoms are added.
 */
#pragma once

#include "design_fixture.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"

// Blackbox bb in the model design: its port bb.DATAA, driven by reg_a, carries the signal to l1, to the
// port of the nested blackbox bb|nb (which feeds l2) and to l3, in that order.
class DesignHierarchy : public DesignModel {
protected:
    DesignHierarchy()
    {
        CDB_ATOM_NETLIST& top = *session.get_atom_netlist();
        CDB_ATOM_NODE* bb = top.create_atom(CDB_ATOM_BLACKBOX, "bb");
        CDB_ATOM_NETLIST* inside = top.create_child_netlist(bb);
        CDB_ATOM_NODE* nb = inside->create_atom(CDB_ATOM_BLACKBOX, "bb|nb");
        CDB_ATOM_NETLIST* nested = inside->create_child_netlist(nb);
        l1 = inside->create_atom(CDB_ATOM_LCELL_COMB, "bb|l1");
        l3 = inside->create_atom(CDB_ATOM_LCELL_COMB, "bb|l3");
        l2 = nested->create_atom(CDB_ATOM_LCELL_COMB, "bb|nb|l2");

        CDB_ATOM_OTERM* p_inner =
            inside->get_or_create_oterm(inside->create_atom(CDB_ATOM_PORT, "bb|p"), DB_OPORT_COMB_OUT, 0);
        CDB_ATOM_OTERM* q_inner =
            nested->get_or_create_oterm(nested->create_atom(CDB_ATOM_PORT, "bb|nb|q"), DB_OPORT_COMB_OUT, 0);
        port = top.get_or_create_iterm(bb, DB_IPORT_DATAA, 0);
        // This link joins the levels: a walk arriving at the blackbox input continues from the
        // port atom's output inside.
        port->set_hier_equivalent_oterm(p_inner);
        CDB_ATOM_ITERM* nested_port = inside->get_or_create_iterm(nb, DB_IPORT_DATAA, 0);
        nested_port->set_hier_equivalent_oterm(q_inner);
        // The order of these three connections fixes the walk order l1, l2, l3 that tests compare
        // against, because l2 lies behind nested_port.
        inside->connect(p_inner, data_a(*inside, l1));
        inside->connect(p_inner, nested_port);
        inside->connect(p_inner, data_a(*inside, l3));
        nested->connect(q_inner, data_a(*nested, l2));
        top.connect(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q, 0), port);
    }

    static CDB_ATOM_ITERM* data_a(CDB_ATOM_NETLIST& netlist, CDB_ATOM_NODE* node)
    {
        return netlist.get_or_create_iterm(node, DB_IPORT_DATAA, 0);
    }

    CDB_ATOM_NODE* l1 = nullptr;
    CDB_ATOM_NODE* l2 = nullptr;
    CDB_ATOM_NODE* l3 = nullptr;
    CDB_ATOM_ITERM* port = nullptr;
};
