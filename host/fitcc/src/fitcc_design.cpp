/*
 * Keeps at most one constraint per atom id in a sparse map; a missing entry reads the same as an
 * empty constraint.
 */
#include "host/fitcc/h/fitcc_design.h"

#include "host/netlist/h/cdb_atom_node.h"

const FMAIN_LOCATION_CONSTRAINT& FITCC_DESIGN::get_atom_location_constraint(std::uint32_t atom_id) const
{
    // Static, because a reference to it is returned.
    static const FMAIN_LOCATION_CONSTRAINT none;
    const auto it = m_constraints.find(atom_id);
    return it == m_constraints.end() ? none : it->second;
}

void FITCC_DESIGN::add_atom_location_constraint(std::uint32_t atom_id, const FMAIN_LOCATION_CONSTRAINT& constraint)
{
    // Replaces any earlier constraint without asking may_add_atom_location_constraint.
    m_constraints[atom_id] = constraint;
}

void FITCC_DESIGN::copy_atom_location_constraints(const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* dst, bool, bool)
{
    const FMAIN_LOCATION_CONSTRAINT constraint = get_atom_location_constraint(src->get_id());
    // Erasing keeps an old constraint of dst from surviving the copy.
    if (constraint.is_empty())
        clear_atom_location_constraint(dst->get_id());
    else
        add_atom_location_constraint(dst->get_id(), constraint);
}
