// Rerouting a pin with delay budgets: the budgets start from the pin's current routed delays and are
// adjusted for its hold and setup state; the pin and the loads sharing its top-level routing port are
// rerouted at the next implement.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_irtm_delay_budget.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_shared_routing.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include "host/timing/h/sta.h"

#include <algorithm>
#include <climits>

namespace
{
// The most of its routed sinks a rerouted pin gets budgets for.
constexpr unsigned IRTM_REROUTE_MAX_SINKS = 10;
// The share of its maximum a setup-critical pin may lose.
constexpr double IRTM_SETUP_BUDGET_REDUCTION = 0.95;
} // namespace

bool irtm_adjust_delay_budget(int hold_slack, int setup_margin, TARVON::DELAY_BUDGET& budget)
{
    if (hold_slack < 0)
    {
        const int add = std::min(setup_margin, -hold_slack);
        budget.minDB += add;
        budget.maxDB += add;
        fenro_debug_printf("    Delay Budget (hold): {%d, %d} +%d", budget.minDB, budget.maxDB, add);
        return true;
    }
    if (setup_margin != 0)
        return false;
    const auto sub = static_cast<std::int32_t>(budget.maxDB * IRTM_SETUP_BUDGET_REDUCTION);
    budget.minDB -= sub;
    fenro_debug_printf("    Delay Budget (setup): {%d, %d} +%d", budget.minDB, budget.maxDB, sub);
    return true;
}

bool IRTM_MANAGER::reroute_load(IRTM_PIN& pin, IRTM_MOVE& move)
{
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    // The margins are measured against the domain WNS of when the reroute starts.
    const FENRO_WNS_MAP wns_map = m_design.get_tdb()->get_wns_map();
    const FENRO_DELAY_BUDGET_UPDATE adjust = [&tdb, wns_map](const CDB_ATOM_ITERM* iterm,
                                                             TARVON::DELAY_BUDGET& budget) {
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
        const int hold_slack = node != nullptr ? sta_get_node_worst_hold_slack(node, true) : 0;
        const int margin = node != nullptr ? tdb.get_iterm_min_margin(iterm, wns_map, true) : INT_MAX;
        return irtm_adjust_delay_budget(hold_slack, margin, budget);
    };
    CDB_ATOM_ITERM* iterm = m_design.get_iterm(pin.port());
    if (iterm == nullptr || !m_design.get_tdb()->set_delay_budgets(iterm, IRTM_REROUTE_MAX_SINKS,
                                                                   m_implement_args.budgets, adjust, true, true))
        return false;
    move.ports.push_back(pin.port());
    fenro_reroute_with_shared_iterms(iterm, FENRO_SHARED_REROUTE::TLP_SHARING, &m_implement_args.budgets);
    return true;
}
