// Rerouting with delay budgets and implementing it in one step.

#include "fitter/fenro/h/fenro_amu.h"

VCM_RESULT FENRO_AMU::reroute_and_implement(int slack_threshold, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                            unsigned max_terms)
{
    VCM_IMPLEMENT_ARGS args;
    if (!set_incr_reroute_with_dbs(slack_threshold, iterms, max_terms, &args.budgets))
    {
        VCM_RESULT no_route;
        no_route.status = VCM_STATUS_NO_ROUTE;
        return no_route;
    }
    return implement_vcm_changes(&args);
}
