/*
 * Appends the design's WNS domains to the caller's vector, keeping only those with equal launch
 * and latch clocks when either same_clock_only or m_skip_cross_domains is set.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/sta.h"

void FENRO_TDB_API::get_wns_domains(std::vector<TDC_INCR_WNS_DOMAIN>& out, bool same_clock_only) const
{
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    sta_get_wns_domains(m_tdb_netlist, domains);
    for (const TDC_INCR_WNS_DOMAIN& d : domains)
        if (!(same_clock_only || m_skip_cross_domains) || d.launch_clock == d.latch_clock)
            out.push_back(d);
}
