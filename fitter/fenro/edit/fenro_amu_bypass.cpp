// The register bypass setting through the connection manager.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"

// Stores the bypass as an atom parameter, 1 or 0, in connection-manager mode only. The register's
// id is remembered even when the bypass is switched off, and no change record is pushed.
void FENRO_AMU::set_register_bypass_vcm(CDB_ATOM_NODE* reg, bool bypass)
{
    if (!m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("m_vcm == nullptr");
    m_vcm->set_atom_parameter(reg, FENRO_BOOL_PARAM_REGISTER_BYPASS, bypass ? 1 : 0);
    m_vcm_bypass_register_ids.insert(reg->get_id());
    m_tdb_api->note_atom_changed(reg);
    mark_vcm_pending();
}
