#pragma once
// The fitter's design record: the location constraint of each atom, by atom id.

#include "host/fitcc/h/fmain_location_constraint.h"

#include <cstdint>
#include <map>

class CDB_ATOM_NODE;

class FITCC_DESIGN
{
public:
    // The atom's constraint; an empty one (no box, no region) when it has none.
    const FMAIN_LOCATION_CONSTRAINT& get_atom_location_constraint(std::uint32_t atom_id) const;
    void add_atom_location_constraint(std::uint32_t atom_id, const FMAIN_LOCATION_CONSTRAINT& constraint);
    void clear_atom_location_constraint(std::uint32_t atom_id) { m_constraints.erase(atom_id); }
    // Whether the constraint may be added on top of what the atom has: only to an atom without a constraint.
    bool may_add_atom_location_constraint(std::uint32_t atom_id, const FMAIN_LOCATION_CONSTRAINT& /*constraint*/) const
    {
        return get_atom_location_constraint(atom_id).is_empty();
    }
    // Gives `dst` the constraint of `src` (none when `src` has none).
    void copy_atom_location_constraints(const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* dst, bool, bool);

private:
    std::map<std::uint32_t, FMAIN_LOCATION_CONSTRAINT> m_constraints;
};
