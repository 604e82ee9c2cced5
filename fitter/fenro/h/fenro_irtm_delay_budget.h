#pragma once
// The delay budgets post-route retiming asks the router for when it reroutes a pin: a pin with a hold
// violation asks for more delay (at most its setup margin), a pin on a setup-critical path (no margin) may
// take up to 95 % less than its current maximum, any other pin keeps its budget.

namespace TARVON
{
struct DELAY_BUDGET;
}

// Adjusts one budget from the pin's worst hold slack and its setup margin; true when it changed it.
bool irtm_adjust_delay_budget(int hold_slack, int setup_margin, TARVON::DELAY_BUDGET& budget);
