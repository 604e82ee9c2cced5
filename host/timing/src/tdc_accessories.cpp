#include "host/timing/h/tdc_accessories.h"

#include "host/core/h/host_call_log.h"
#include "host/timing/h/sta_report.h"

#include <cstdio>

#include "host/timing/h/tdb_manager.h"

TDB_NETLIST* TDC_ACCESSORIES::get_tdb_netlist() const
{
    return TDB_MANAGER::get()->get_tdb_netlist();
}

TDC_RTM_UTILITY* TDC_ACCESSORIES::create_rtm_utility(const TDC_RTM_PARAMETERS& parameters)
{
    m_rtm = std::make_unique<TDC_RTM_UTILITY>(parameters);
    return m_rtm.get();
}

void TDC_ACCESSORIES::prepare_for_full_update()
{
    host_call_log_record("TDC_ACCESSORIES::prepare_for_full_update");
}

void TDC_ACCESSORIES::set_edge_untimed(const TDB_EDGE* edge, bool untimed)
{
    if (untimed)
        m_untimed_edges.insert(edge);
    else
        m_untimed_edges.erase(edge);
}

std::string TDC_ACCESSORIES::report_critical_path(const std::string& title, bool)
{
    const TDB_NETLIST* netlist = get_tdb_netlist();
    const std::string report = title + ": critical paths\n" + (netlist != nullptr ? sta_timing_summary(*netlist) : "");
    std::fputs(report.c_str(), stdout);
    return report;
}

TDC_ACCESSORIES* tdc_get_accessories()
{
    static TDC_ACCESSORIES accessories;
    return &accessories;
}
