#include "host/place/h/fmain_vpr_facade.h"

#include "host/core/h/host_call_log.h"

FMAIN_LAB_MANAGER* FMAIN_VPR_FACADE::get_lab_manager() const
{
    host_call_log_record("FMAIN_VPR_FACADE::get_lab_manager");
    return m_lab_manager;
}

FMAIN_ATOM_PLACER_DATA FMAIN_VPR_FACADE::save_placer_data(const CDB_ATOM_NODE* atom) const
{
    const auto found = m_placer_data.find(atom);
    return found != m_placer_data.end() ? found->second : FMAIN_ATOM_PLACER_DATA{};
}

void FMAIN_VPR_FACADE::restore_placer_data(const CDB_ATOM_NODE* atom, const FMAIN_ATOM_PLACER_DATA& data)
{
    m_placer_data[atom] = data;
}
