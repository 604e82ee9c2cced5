/*
 * Runs the incremental retimer as one algorithm step when its key, or without one the device
 * family, turns it on. Run has the manager prepare, retime all domains and finish, handing the
 * finish step whether any domain accepted a move.
 */
#include "fitter/fenro/h/fenro_irtm.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/core/h/gen_profile.h"

namespace
{
constexpr const char* PROFILE_BIN = "Post-Route Incremental Retimer";
} // namespace

bool FENRO_IRTM::on_by_default(int family)
{
    return family == 28 || family == 29 || family == 52 || family == 67;
}

FENRO_IRTM::FENRO_IRTM(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, "fenro_irtm"),
      m_enabled(
          FENRO_KEYS::IRTM.read_or(on_by_default(static_cast<int>(FENRO_DESIGN::Get()->get_internal_family_enum()))))
{
}

bool FENRO_IRTM::Run()
{
    if (!m_enabled)
        return true;
    const GEN_PROFILE_PROFILING_ON_OFF profiling(false);
    GEN_PROFILE_BINS::open_with_tag("FENRO", PROFILE_BIN, 2147483647, nullptr);
    {
        // The inner block destroys the manager and this switch before the bin is closed, so the
        // manager's teardown still falls inside the bin.
        const GEN_PROFILE_PROFILING_ON_OFF sub_bins(
            FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()));
        IRTM_MANAGER manager(*FENRO_DESIGN::Get());
        manager.prepare();
        manager.finish(manager.retime_all_domains());
    }
    GEN_PROFILE_BINS::close(PROFILE_BIN);
    return true;
}
