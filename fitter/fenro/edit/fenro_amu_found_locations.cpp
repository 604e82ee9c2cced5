// Free sites for an atom in one tile, as the connection manager lists them.

#include "fitter/fenro/h/fenro_amu.h"

std::vector<VCM_FOUND_GID> FENRO_AMU::find_all_locations_at_xy(const CDB_ATOM_NODE* atom, int x, int y) const
{
    return m_vcm != nullptr ? m_vcm->find_all_locations_at_xy(atom, {x, y}) : std::vector<VCM_FOUND_GID>{};
}
