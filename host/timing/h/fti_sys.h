#pragma once
// The fitter timing interface's flow: one timing analysis of the current timing netlist that answers a slack
// ratio per edge and the edges of the clock network.

#include <memory>
#include <vector>

class TDB_NETLIST;

namespace FTI_SYS
{

struct FLOW_OPTIONS
{
    // Slack ratios and the clock-network edges are computed only when asked for.
    bool compute_slack_ratios = false;
};

struct FLOW_RESULT
{
    // The netlist space of the result: the timing netlist itself (FTI edge index = timing-edge id).
    TDB_NETLIST* m_tdb_netlist = nullptr;
    // Per edge the smallest ratio of setup slack to setup relationship over its destination's domains; NaN for
    // an edge no constrained path crosses and for a free slot.
    std::vector<float> m_slack_ratio_vec;
    // Per edge whether it ends in the clock network; null unless slack ratios were asked for.
    std::unique_ptr<std::vector<bool>> m_edge_is_in_clk_network;
};

// Runs on the current timing netlist (TDB_MANAGER), brought up to date first; an empty result without one.
FLOW_RESULT run_flow(const FLOW_OPTIONS& options);

} // namespace FTI_SYS
