#pragma once
// The delay-budget arithmetic of the post-route rerouting moves, apart from the timing reads: each rule
// takes the load's min margin m and worst hold slack h (FENRO_NO_TIMING_VALUE, the largest int, when the
// load has no timing node) and changes the budget in place. Sums that would leave the int range saturate.

#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <climits>

inline constexpr int FENRO_NO_TIMING_VALUE = INT_MAX;

// Moving or swapping a late-arriving input: half the margin beyond 200 widens the maximum; a load with
// hold slack beyond 50 also gives half of that to the minimum (not below 0). `has_node` false means the
// load has no timing node: its hold slack counts as the largest int.
void fenro_late_arrival_move_budget(int margin, bool has_node, int hold, TARVON::DELAY_BUDGET& budget);
// Duplicating the driver of a late-arriving input: margin beyond 200 widens the maximum by half and lowers
// a minimum above 50 by 50 (unless the load's hold slack is at most 50); a load on the worst path (margin
// 0) gives up to 50 of its minimum from both ends.
void fenro_late_arrival_dup_budget(int margin, bool has_node, int hold, TARVON::DELAY_BUDGET& budget);
// The incremental reroute's relaxation: the minimum drops by a met hold slack and the maximum takes the
// margin less 30, never below the new minimum.
void fenro_incr_route_relax_budget(int margin, int hold, TARVON::DELAY_BUDGET& budget);
// A budget from the four delays of the edge into the load ({max rise, min rise, max fall, min fall}): the
// faster maximum and the slower minimum, the minimum lowered by a positive hold slack, and a maximum other
// than the largest int scaled by the stress factor (truncated, never below the minimum).
void fenro_budget_from_edge_delays(int d1, int d2, int d3, int d4, int hold, double stress_factor,
                                   TARVON::DELAY_BUDGET& budget);
// The kelo budget of a load by its margin: on the worst path (margin 0) with met hold the maximum is
// stressed and the minimum lowered by the hold slack; with margin above 300 the maximum grows by 50.
// False (budget unchanged) otherwise.
bool fenro_budget_by_margin(int margin, int hold, double stress_factor, TARVON::DELAY_BUDGET& budget);
