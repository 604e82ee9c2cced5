/*
 * Counts timing endpoints by the depth of the logic in front of them, prints the table in rising
 * order of depth and returns it. The netlist is brought up to date before the endpoints are
 * fetched.
 */
#include "fitter/fenro/h/fenro_depth_report.h"

#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <vector>

std::map<int, int> FENRO_DEPTH_REPORT::show_endpoint_depth_histogram() const
{
    std::vector<int> depths(static_cast<std::size_t>(m_netlist->get_node_bound()), -1);
    m_facade->update_timing_netlist();
    std::map<int, int> histogram;
    std::vector<TDB_NODE*> endpoints;
    sta_get_timing_endpoints(m_netlist, endpoints);
    for (const TDB_NODE* endpoint : endpoints)
    {
        const CDB_ATOM_ITERM* iterm = endpoint->get_iterm();
        // Clock network nodes and endpoints that are not input terminals have no data depth to
        // report.
        if (sta_is_node_in_clock_network(endpoint) || iterm == nullptr)
            continue;
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        const CDB_ATOM_NODE* driver = source != nullptr ? source->get_my_node() : nullptr;
        // Only endpoints driven directly by a LUT or a register are counted.
        if (driver == nullptr || !(driver->is_lcell_comb() || driver->is_ff()))
            continue;
        // The depths table is passed along for every endpoint. Three endpoints of depth 4 end as
        // the entry 4 with count 3.
        ++histogram[m_facade->get_fanin_depth(endpoint, depths)];
    }
    fenro_debug_printf("Endpoint Depth Histogram");
    fenro_debug_printf("------------------------");
    for (const auto& [depth, count] : histogram)
        fenro_debug_printf("DEPTH: %-5d  CNT: %-5d", depth, count);
    return histogram;
}
