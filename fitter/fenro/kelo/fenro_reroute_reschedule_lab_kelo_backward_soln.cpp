// The Reroute and Reschedule LAB KeLo Backward solution.

#include "fitter/fenro/h/fenro_reroute_reschedule_lab_kelo_backward_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_backward_soln.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr int LAST_HOP_MIN_TIGHTENING = 300;
constexpr int LAST_HOP_MAX_TIGHTENING = 100;
constexpr int HOLD_GUARD = 150;

// Loads moved or rerouted get the budget once (the first assignment wins).
void add_budget(VCM_BUDGET_TABLE& budgets, const CDB_ATOM_ITERM* load, const std::vector<TARVON::DELAY_BUDGET>& budget)
{
    if (!budget.empty())
        budgets.insert(load, budget);
}
} // namespace

// Tightens the last hop of the old sink budget and appends one hop bounded by the hold slack of
// the output. A last hop of min 1000 and max 2000 with a slack of 500 becomes 700 and 1900,
// followed by an entry of 0 and 350. An empty budget stays empty, and add_budget() then records
// nothing for the load.
std::vector<TARVON::DELAY_BUDGET> fenro_lab_kelo_reroute_budget(std::vector<TARVON::DELAY_BUDGET> sink_budget,
                                                                int output_hold_slack)
{
    if (sink_budget.empty())
        return sink_budget;
    sink_budget.back().minDB -= LAST_HOP_MIN_TIGHTENING;
    sink_budget.back().maxDB -= LAST_HOP_MAX_TIGHTENING;
    // A hold slack of INT_MAX (no timing node) stays representable.
    const long long bound = static_cast<long long>(output_hold_slack) - HOLD_GUARD;
    // The bound does not fall below HOLD_GUARD: a slack of 200 leaves 50, which is raised to 150.
    // The wider type also keeps a very negative slack from overflowing in the subtraction.
    sink_budget.push_back({0, static_cast<std::int32_t>(std::max<long long>(bound, HOLD_GUARD))});
    return sink_budget;
}

// Merges the registers that share the sink's routing into the sink's own register, which then
// drives their loads as well. The refusals come before save_timing_state(), so a false from them
// leaves the netlist as it was.
bool FENRO_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD_SOLN::implement()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_TDB_API& tdb = *design.get_tdb();
    CDB_ATOM_ITERM* sink = fenro_writable_iterm(m_iterm);
    CDB_ATOM_NODE* reg = sink->get_my_node();
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(FENRO_PORT_REG_Q);
    if (q == nullptr)
        return false;
    const std::vector<CDB_ATOM_ITERM*> shared =
        VCM_UTIL::get_shared_tlp_iterms(sink, *design.get_chip_db_entry()->get_routing(), design.get_route_info());
    // One unsuitable register refuses the whole move. Its loads will be driven by reg, so clock
    // source and power-up value have to agree.
    for (const CDB_ATOM_ITERM* s : shared)
    {
        const CDB_ATOM_NODE* k = s->get_my_node();
        if (!k->is_ff() || !design.is_kelo_reg(k) || !can_reschedule_kelo_backward(s) ||
            !same_input_source(reg, k, FENRO_PORT_REG_CLK) || !same_power_up(reg, k) ||
            k->get_output_term_by_type(FENRO_PORT_REG_Q) == nullptr)
            return false;
    }
    const bool ccycles = design.ccycle_report();
    const int domain = ccycles ? tdb.get_register_output_clock(reg) : -1;
    int ccycle = ccycles ? design.get_ccycle(reg, domain) : 0;

    VCM_DELAY_TABLE delays;
    // The delays are read while the old connection still stands, as the edits below take the
    // register off its location.
    amu.get_vcm()->get_current_delays_for_connection(sink, delays, nullptr);
    const TDB_NODE* q_node = tdb.get_timing_netlist()->get_tdb_node_from_oterm(q);
    const std::vector<TARVON::DELAY_BUDGET> budget =
        fenro_lab_kelo_reroute_budget(delays.contains(sink) ? delays.at(sink) : std::vector<TARVON::DELAY_BUDGET>{},
                                      q_node != nullptr ? sta_get_node_worst_hold_slack(q_node, false) : INT_MAX);

    save_timing_state(true);
    amu.set_gid(reg, -1, true);
    VCM_IMPLEMENT_ARGS args;
    // The loop works on a copy of the fanout, so rerouting cannot disturb the iteration.
    const std::vector<CDB_ATOM_ITERM*> own_loads(q->fanout().begin(), q->fanout().end());
    for (CDB_ATOM_ITERM* load : own_loads)
    {
        amu.get_vcm()->reroute(load, false, false);
        add_budget(args.budgets, load, budget);
    }
    for (CDB_ATOM_ITERM* s : shared)
    {
        CDB_ATOM_NODE* k = s->get_my_node();
        // The merged register takes the largest count of its group: 2 merged with 3 gives 3.
        if (ccycles)
            ccycle = std::max(ccycle, design.get_ccycle(k, domain));
        // Redriving takes loads away from this output, so the list is copied first.
        const std::vector<CDB_ATOM_ITERM*> loads(k->get_output_term_by_type(FENRO_PORT_REG_Q)->fanout().begin(),
                                                 k->get_output_term_by_type(FENRO_PORT_REG_Q)->fanout().end());
        amu.disconnect_iterm_vcm(s);
        for (CDB_ATOM_ITERM* load : loads)
        {
            fenro_redrive(load, q);
            add_budget(args.budgets, load, budget);
        }
        // Its input is disconnected and its loads have been handed to q, so the register can go.
        amu.delete_atom(k);
    }
    tdb.set_has_vcm_pending_changes(true);
    const bool result = check_timing_cost(&args, nullptr, nullptr);
    // The count is written only once the timing check has accepted the move.
    if (result && ccycles)
        design.update_ccycle_count(reg, domain, ccycle, false);
    return result;
}
