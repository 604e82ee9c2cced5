/*
 * Collects setup slack by clock domain over the endpoints and prints it as a text report.
 * sta_domain_summaries reads each endpoint's slack map from the STA engine, so an endpoint reached
 * from two domains counts in both. sta_timing_summary formats those figures for the current corner
 * and adds the design's worst hold slack.
 */
#include "host/timing/h/sta_report.h"

#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <sstream>

std::map<TDC_INCR_WNS_DOMAIN, STA_DOMAIN_SUMMARY> sta_domain_summaries(const TDB_NETLIST& netlist)
{
    const STA_ENGINE& sta = netlist.get_sta();
    const auto& clocks = netlist.get_clocks();
    std::map<TDC_INCR_WNS_DOMAIN, STA_DOMAIN_SUMMARY> summaries;
    for (const int endpoint : sta.get_endpoints())
        for (const auto& [domain, values] : sta.get_node_wns_map(endpoint))
        {
            const auto [it, added] = summaries.try_emplace(domain);
            STA_DOMAIN_SUMMARY& summary = it->second;
            if (added)
            {
                summary.name = clocks[static_cast<std::size_t>(domain.launch_clock)].name + " -> " +
                               clocks[static_cast<std::size_t>(domain.latch_clock)].name;
                // The first endpoint seeds the WNS, so a domain whose slacks are all positive
                // reports its smallest one.
                summary.wns = values.first;
            }
            summary.wns = std::min(summary.wns, values.first);
            // Positive slack adds nothing here: slacks of -30, 10 and -5 ps add -35 to the TNS and
            // count two failures in three endpoints.
            summary.tns += std::min(values.first, 0);
            summary.failing_endpoints += values.first < 0 ? 1 : 0;
            ++summary.endpoints;
        }
    return summaries;
}

std::string sta_timing_summary(const TDB_NETLIST& netlist)
{
    const STA_ENGINE& sta = netlist.get_sta();
    std::ostringstream out;
    out << "  corner " << TDB_CORNER_MANAGER::get_corner_string(netlist.get_current_internal_corner()) << ", "
        << sta.get_endpoints().size() << " endpoints\n";
    const auto summaries = sta_domain_summaries(netlist);
    for (const auto& [domain, summary] : summaries)
        out << "  " << summary.name << ": WNS " << summary.wns << " ps, TNS " << summary.tns
            << " ps, failing endpoints " << summary.failing_endpoints << " of " << summary.endpoints << "\n";
    if (summaries.empty())
        out << "  no constrained paths\n";
    const int hold = sta.get_worst_hold_slack_of_design();
    out << "  worst hold slack ";
    // CDB_MAX_TSM_DELAY stands for no hold slack found, so it is not printed as a number.
    if (hold == CDB_MAX_TSM_DELAY)
        out << "none\n";
    else
        out << hold << " ps\n";
    return out.str();
}
