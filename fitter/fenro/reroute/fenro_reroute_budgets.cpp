/*
 * Adjusts the maxDB and minDB delay limits of a load from its margin and hold slack. Each budget
 * function edits the caller's budget in place, and none of them keeps state between calls. Sums
 * that could leave the int range are formed in long long and saturated, so extreme limits do not
 * wrap around.
 */
#include "fitter/fenro/h/fenro_reroute_budgets.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int LATE_ARRIVAL_MARGIN_RESERVE = 200;
constexpr int LATE_ARRIVAL_HOLD_RESERVE = 50;
constexpr int DUP_MIN_STEP = 50;
constexpr int RELAX_MARGIN_RESERVE = 30;
constexpr int MARGIN_WIDENING_THRESHOLD = 300;
constexpr int MARGIN_WIDENING = 50;

int saturate(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int stressed(int max_db, double stress_factor)
{
    return saturate(static_cast<long long>(std::trunc(static_cast<double>(max_db) * stress_factor)));
}
} // namespace

// Half of the margin above 200 is added to maxDB: a margin of 300 gives (300 - 200) / 2 = 50 more.
// Half of the hold slack above 50 then comes off minDB, which stops at 0. If a node's hold slack
// is 50 or less, only maxDB changes.
void fenro_late_arrival_move_budget(int margin, bool has_node, int hold, TARVON::DELAY_BUDGET& budget)
{
    if (margin <= LATE_ARRIVAL_MARGIN_RESERVE)
        return;
    budget.maxDB = saturate(budget.maxDB + (static_cast<long long>(margin) - LATE_ARRIVAL_MARGIN_RESERVE) / 2);
    const long long h = has_node ? hold : FENRO_NO_TIMING_VALUE;
    if (has_node && h <= LATE_ARRIVAL_HOLD_RESERVE)
        return;
    budget.minDB = saturate(std::max(0LL, budget.minDB - (h - LATE_ARRIVAL_HOLD_RESERVE) / 2));
}

void fenro_late_arrival_dup_budget(int margin, bool has_node, int hold, TARVON::DELAY_BUDGET& budget)
{
    if (margin > LATE_ARRIVAL_MARGIN_RESERVE)
    {
        budget.maxDB = saturate(budget.maxDB + (static_cast<long long>(margin) - LATE_ARRIVAL_MARGIN_RESERVE) / 2);
        if (has_node && hold <= LATE_ARRIVAL_HOLD_RESERVE)
            return;
        if (budget.minDB > DUP_MIN_STEP)
            budget.minDB -= DUP_MIN_STEP;
    }
    else if (margin == 0)
    {
        // At zero margin both limits drop by the same amount, so the window keeps its width: minDB
        // 30 and maxDB 400 become 0 and 370.
        const int d = std::min(budget.minDB, DUP_MIN_STEP);
        budget.maxDB = saturate(static_cast<long long>(budget.maxDB) - d);
        budget.minDB -= d;
    }
}

void fenro_incr_route_relax_budget(int margin, int hold, TARVON::DELAY_BUDGET& budget)
{
    const int new_min = hold >= 0 ? saturate(static_cast<long long>(budget.minDB) - hold) : budget.minDB;
    // Taking at least new_min keeps the window from inverting when a small margin pulls maxDB
    // down.
    budget.maxDB = std::max(saturate(static_cast<long long>(margin) + budget.maxDB - RELAX_MARGIN_RESERVE), new_min);
    budget.minDB = new_min;
}

void fenro_budget_from_edge_delays(int d1, int d2, int d3, int d4, int hold, double stress_factor,
                                   TARVON::DELAY_BUDGET& budget)
{
    budget.maxDB = std::min(d1, d3);
    budget.minDB = std::max(d2, d4);
    if (hold > 0)
        budget.minDB = saturate(static_cast<long long>(budget.minDB) - hold);
    // INT_MAX passes through unscaled; any other limit is scaled but never ends up below minDB.
    if (budget.maxDB != INT_MAX)
        budget.maxDB = std::max(stressed(budget.maxDB, stress_factor), budget.minDB);
}

// True means a rule was applied. Negative margins and those from 1 to 300 leave the budget alone,
// as does zero margin with negative hold.
bool fenro_budget_by_margin(int margin, int hold, double stress_factor, TARVON::DELAY_BUDGET& budget)
{
    if (margin == 0)
    {
        if (hold < 0)
            return false;
        budget.maxDB = stressed(budget.maxDB, stress_factor);
        budget.minDB = saturate(static_cast<long long>(budget.minDB) - hold);
        return true;
    }
    if (margin > MARGIN_WIDENING_THRESHOLD)
    {
        budget.maxDB = saturate(static_cast<long long>(budget.maxDB) + MARGIN_WIDENING);
        return true;
    }
    return false;
}
