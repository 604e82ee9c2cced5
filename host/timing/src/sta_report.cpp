#include "host/timing/h/sta_report.h"

#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"

#include <map>
#include <sstream>

std::string sta_timing_summary(const TDB_NETLIST& netlist)
{
    const STA_ENGINE& sta = netlist.get_sta();
    const auto& clocks = netlist.get_clocks();
    std::ostringstream out;
    out << "  corner " << TDB_CORNER_MANAGER::get_corner_string(netlist.get_current_internal_corner()) << ", "
        << sta.get_endpoints().size() << " endpoints\n";
    const TDC_INCR_WNS_MAP wns = sta.get_wns_map();
    const TDC_INCR_WNS_MAP tns = sta.get_tns_map();
    std::map<TDC_INCR_WNS_DOMAIN, std::pair<int, int>> failing_of_all;
    for (const int endpoint : sta.get_endpoints())
        for (const auto& [domain, values] : sta.get_node_wns_map(endpoint))
        {
            auto& [failing, all] = failing_of_all[domain];
            failing += values.first < 0 ? 1 : 0;
            ++all;
        }
    for (const auto& [domain, values] : wns)
        out << "  " << clocks[static_cast<std::size_t>(domain.launch_clock)].name << " -> "
            << clocks[static_cast<std::size_t>(domain.latch_clock)].name << ": WNS " << values.first << " ps, TNS "
            << tns.at(domain).first << " ps, failing endpoints " << failing_of_all[domain].first << " of "
            << failing_of_all[domain].second << "\n";
    if (wns.empty())
        out << "  no constrained paths\n";
    const int hold = sta.get_worst_hold_slack_of_design();
    out << "  worst hold slack ";
    if (hold == CDB_MAX_TSM_DELAY)
        out << "none\n";
    else
        out << hold << " ps\n";
    return out.str();
}
