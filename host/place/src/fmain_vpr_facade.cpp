#include "host/place/h/fmain_vpr_facade.h"

#include "host/core/h/host_call_log.h"

FMAIN_LAB_MANAGER* FMAIN_VPR_FACADE::get_lab_manager() const
{
    host_call_log_record("FMAIN_VPR_FACADE::get_lab_manager");
    return m_lab_manager;
}
