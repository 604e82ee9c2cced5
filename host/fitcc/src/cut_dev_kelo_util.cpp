/*
 * Decides from the base family of the facade's family code alone; a null facade answers false and
 * the netlist is ignored.
 */
#include "host/fitcc/h/cut_dev_kelo_util.h"

#include "host/core/h/host_call_log.h"
#include "host/dygr/h/kelo_util.h"
#include "host/fitcc/h/cmp_facade.h"

bool CUT_DEV_KELO_UTIL::is_rfpar_enabled(const CMP_FACADE* cmp, const CDB_ATOM_NETLIST*)
{
    host_call_log_record("CUT_DEV_KELO_UTIL::is_rfpar_enabled");
    return cmp != nullptr && KELO::is_core_kelo_support_family(dev_base_family_of(cmp->get_device_family_code()));
}
