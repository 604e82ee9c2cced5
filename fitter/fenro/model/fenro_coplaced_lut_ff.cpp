/*
 * Finds the partner of a LUT or flip-flop across a data connection, provided that both have the
 * same estimated location. From a flip-flop it goes back to the driver of the data input; from a
 * LUT it searches the fanout.
 */
#include "fitter/fenro/h/fenro_coplaced_lut_ff.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

namespace
{
bool same_estimated_xy(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    int ax = 0;
    int ay = 0;
    int bx = 0;
    int by = 0;
    // An atom without an estimated location matches nothing, not even another such atom.
    return a->get_eplace_location(ax, ay) && b->get_eplace_location(bx, by) && ax == bx && ay == by;
}
} // namespace

CDB_ATOM_NODE* find_coplaced_lut_ff(const CDB_ATOM_NODE* atom)
{
    if (atom->is_ff())
    {
        const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        if (data == nullptr || !data->is_connected() || data->is_placeholder())
            return nullptr;
        const CDB_ATOM_OTERM* driver = data->get_source(CDB_TRAVERSE::FLATTEN);
        CDB_ATOM_NODE* lut = driver != nullptr ? driver->get_my_node() : nullptr;
        return lut != nullptr && lut->is_lcell_comb() && same_estimated_xy(atom, lut) ? lut : nullptr;
    }
    if (!atom->is_lcell_comb())
        return nullptr;
    // The search does not stop at a match, so when several flip-flops qualify the last one visited
    // is returned.
    CDB_ATOM_NODE* found = nullptr;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        for (const CDB_ATOM_ITERM* sink : oterm->fanout(CDB_TRAVERSE::FLATTEN))
            if (sink->get_port_type() == DB_IPORT_DATA_IN && sink->get_my_node()->is_ff() &&
                same_estimated_xy(atom, sink->get_my_node()))
                found = sink->get_my_node();
    return found;
}
