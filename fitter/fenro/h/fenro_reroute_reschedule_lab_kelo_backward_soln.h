#pragma once
// "Reroute and Reschedule LAB KeLo Backward": the critical sink is a kelo register in a LAB kelo position.
// The kelo registers fed through the same shared routing merge into it, it leaves its position, and its
// loads are rerouted with delay budgets derived from its own input connection's, so that the router places
// the stage again further back along the route.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <cstdint>
#include <vector>

class FENRO_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    explicit FENRO_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD_SOLN(std::int32_t debug_level) : m_debug_level(debug_level)
    {
    }

    const char* name() const override { return "Reroute and Reschedule LAB KeLo Backward"; }
    std::int32_t type_id() const override { return FENRO_SOLN_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD; }
    bool implement() override;

    std::int32_t m_debug_level;
};

// The budget the moved stage's loads are rerouted with: the sink connection's hops with the last one
// tightened by 300 (minimum) and 100 (maximum), then a hop bounded by the output's worst hold slack less
// 150, at least 150. Empty for a sink connection without recorded delays.
std::vector<TARVON::DELAY_BUDGET> fenro_lab_kelo_reroute_budget(std::vector<TARVON::DELAY_BUDGET> sink_budget,
                                                                int output_hold_slack);
