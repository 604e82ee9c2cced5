// The packed partner of a register or LUT by pre-route location, as the convex-hull placement sees it.

#include "fitter/fenro/h/fenro_design.h"

#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

namespace
{

// Both atoms must have a location. Two atoms without one do not match, although their coordinates
// start out equal at -1.
bool same_location(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    int ax = -1, ay = -1, bx = -1, by = -1;
    return a->get_eplace_location(ax, ay) && b->get_eplace_location(bx, by) && ax == bx && ay == by;
}

} // namespace

// A register looks back to the LUT driving its data input; a LUT looks forward through all its
// outputs and takes the first register at its own location that it feeds on the data port. Other
// atoms, and atoms without such a partner, give null.
CDB_ATOM_NODE* FENRO_DESIGN::get_packed_partner(const CDB_ATOM_NODE* atom)
{
    if (atom->is_ff())
    {
        const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        const CDB_ATOM_OTERM* driver = data != nullptr ? data->get_source() : nullptr;
        CDB_ATOM_NODE* lut = driver != nullptr ? driver->get_my_node() : nullptr;
        return lut != nullptr && lut->is_lcell_comb() && same_location(atom, lut) ? lut : nullptr;
    }
    if (!atom->is_lcell_comb())
        return nullptr;
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (CDB_ATOM_ITERM* load : cdb_fanout_walk(output, CDB_TRAVERSE::LOCAL))
        {
            CDB_ATOM_NODE* reg = load->get_my_node();
            if (load->get_port_type() == DB_IPORT_DATA_IN && reg->is_ff() && same_location(atom, reg))
                return reg;
        }
    return nullptr;
}
