/*
 * Starts the shared skew optimisation for two kinds of run, under separate profile bins, when
 * ShouldRun agrees. The global kind also needs one of two flow keys, read once at construction.
 * Run returns true even when nothing was started.
 */
#include "fitter/fenro/h/fenro_skew_kinds.h"

#include "fitter/fenro/h/fenro_skew_keys.h"

FENRO_GLOBAL_SKEW::FENRO_GLOBAL_SKEW(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_SKEW_OPT(stgy, domain, FENRO_SKEW_KIND_GLOBAL),
      m_run_flag(FENRO_KEYS::FLOW_CALL_GLOBAL_SKEW_OPT.read() || FENRO_KEYS::FLOW_CALL_ENHANCE_SKEW_OPT.read())
{
}

bool FENRO_GLOBAL_SKEW::Run()
{
    if (m_run_flag && ShouldRun())
        RunInProfileBin("Post Route Skew Optimization", "FENRO SkewOpt");
    return true;
}

FENRO_SKEW_BASED_RACAD::FENRO_SKEW_BASED_RACAD(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_SKEW_OPT(stgy, domain, FENRO_SKEW_KIND_RACAD)
{
}

bool FENRO_SKEW_BASED_RACAD::Run()
{
    if (ShouldRun())
        RunInProfileBin("FENRO skew-based RACAD", "FENRO SkewRACAD");
    return true;
}
