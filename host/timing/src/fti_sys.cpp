/*
 * Derives a setup slack ratio and a clock-network flag for each edge of the timing netlist, and
 * records guardband settings. run_flow brings the timing analysis up to date, then walks the edge
 * ids and reads the results at each edge's destination node. The guardband setters compute
 * nothing; they append tagged records to a list that preserves call order.
 */
#include "host/timing/h/fti_sys.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

namespace FTI_SYS
{

namespace
{

float slack_ratio_at(const STA_ENGINE& sta, int node)
{
    // NaN stands for no usable clock pair so far, and it is returned if none turns up.
    float ratio = std::numeric_limits<float>::quiet_NaN();
    for (int launch = 0; launch < sta.num_clocks(); ++launch)
        for (int latch = 0; latch < sta.num_clocks(); ++latch)
        {
            const int slack = sta.get_setup_slack(node, launch, latch);
            const int relationship = sta.get_setup_relationship(launch, latch);
            // Pairs without a real slack or relationship are skipped, which also rules out
            // division by zero.
            if (slack == CDB_MAX_TSM_DELAY || relationship <= 0 || relationship == CDB_MAX_TSM_DELAY)
                continue;
            // The worst pair wins by ratio, not by slack: 200 of 1000 gives 0.2, -100 of 500 gives
            // -0.2, and -0.2 is kept.
            const float value = static_cast<float>(slack) / static_cast<float>(relationship);
            ratio = std::isnan(ratio) ? value : std::min(ratio, value);
        }
    return ratio;
}

} // namespace

FLOW_RESULT run_flow(const FLOW_OPTIONS& options)
{
    FLOW_RESULT result;
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    // Set before the early return, so a caller that skips criticality still receives the netlist,
    // but with no per-edge results filled in.
    result.m_tdb_netlist = netlist;
    if (netlist == nullptr || !options.compute_criticality)
        return result;
    // Must run before any slack is read, or the ratios would come from outdated analysis.
    sta_update_if_stale(netlist);
    const STA_ENGINE& sta = netlist->get_sta();
    const auto bound = static_cast<std::size_t>(netlist->get_edge_bound());
    // Both vectors are indexed by edge id up to the bound. Ids with no edge keep NaN and false.
    result.m_slack_ratio_vec.assign(bound, std::numeric_limits<float>::quiet_NaN());
    result.m_edge_is_in_clk_network = std::make_unique<std::vector<bool>>(bound, false);
    for (std::size_t id = 0; id < bound; ++id)
    {
        const TDB_EDGE* edge = netlist->get_edge(static_cast<int>(id));
        if (edge == nullptr)
            continue;
        // The ratio belongs to the destination node, so edges ending at the same node receive the
        // same value.
        result.m_slack_ratio_vec[id] = slack_ratio_at(sta, edge->get_dst_id());
        const TDB_NODE* destination = edge->get_dst_node();
        (*result.m_edge_is_in_clk_network)[id] = destination != nullptr && destination->is_in_clock_network();
    }
    return result;
}

} // namespace FTI_SYS

std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS> FTI_RACAD_GB_OVERRIDE_SYS::make_instance(bool enabled,
                                                                                    TDC_RTM_UTILITY* utility)
{
    return std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS>(new FTI_RACAD_GB_OVERRIDE_SYS(enabled, utility));
}

std::unique_ptr<FTI_SLACK_GUARDBAND_PARAMS_SYS> FTI_SLACK_GUARDBAND_PARAMS_SYS::make_instance()
{
    return std::unique_ptr<FTI_SLACK_GUARDBAND_PARAMS_SYS>(new FTI_SLACK_GUARDBAND_PARAMS_SYS());
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_a(std::uint32_t value, int index, bool flag)
{
    m_calls.push_back({'A', value, index, flag, false});
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_b(std::uint32_t value, int index, bool first_flag, bool second_flag)
{
    m_calls.push_back({'B', value, index, first_flag, second_flag});
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_c(std::uint32_t value, int index, bool flag)
{
    m_calls.push_back({'C', value, index, flag, false});
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_d(std::uint32_t value, int index, bool flag)
{
    m_calls.push_back({'D', value, index, flag, false});
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_e(std::uint32_t value)
{
    // This setter takes no index or flags, so the record holds 0 and false in their place.
    m_calls.push_back({'E', value, 0, false, false});
}

void FTI_SLACK_GUARDBAND_PARAMS_SYS::set_racad_override(std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS> racad_override)
{
    // The enabled state must be read before the next line moves the pointer away. A null override
    // is recorded as false and replaces any earlier one.
    m_calls.push_back({'F', 0, 0, racad_override != nullptr && racad_override->enabled(), false});
    m_racad_override = std::move(racad_override);
}

namespace FTI_NETLIST_INTERNAL
{

FTI_NETLIST_LIFETIME_MANAGER_BASE& FTI_NETLIST_LIFETIME_MANAGER_BASE::get_inst()
{
    static FTI_NETLIST_LIFETIME_MANAGER_BASE instance;
    return instance;
}

void FTI_NETLIST_LIFETIME_MANAGER_BASE::acquire(int)
{
    ++m_acquired;
}

void FTI_NETLIST_LIFETIME_MANAGER_BASE::release(int)
{
    ++m_released;
}

} // namespace FTI_NETLIST_INTERNAL
