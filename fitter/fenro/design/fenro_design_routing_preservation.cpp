/*
 * Vetoes routing preservation at an atom's location, only in a placement fix-up and only when the
 * atom is placed on a candidate location.
 */
#include "fitter/fenro/h/fenro_design.h"

#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"

void FENRO_DESIGN::veto_routing_preservation(const CDB_ATOM_NODE* atom) const
{
    if (!m_is_place_fixup)
        return;
    const int location = atom->get_location_index();
    if (location != CDB_ATOM_UNPLACED && RAPID_RECOMPILE_OP::is_candidate_for_routing_preservation(location))
        RAPID_RECOMPILE_OP::set_veto_routing_preservation(location);
}
