// The post-route copy and move of a register into a kelo routing register: the new kelo register feeds the
// critical pin (the copy) or every load of the register (the move); the connection manager reroutes it, and
// the change stays only when the post-route timing check keeps it, at most after one reroute with budgets.

#include "fitter/fenro/h/fenro_pr_mdup.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_pr_mdup_keys.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/vcm/h/vcm_util.h"

#include <algorithm>

namespace
{
// The connected inputs are a data input fed directly by an ordinary atom over a local connection and a
// global clock; an unconnected input does not count.
bool has_kelo_input_shape(const CDB_ATOM_NODE* reg)
{
    bool data = false;
    bool clock = false;
    // Each connected input has to fill one of two slots, data or clock, and each slot can be
    // filled once. A second data input, a clock that is not global, or a connected clear or enable
    // falls through to the final branch and rejects the register.
    for (const CDB_ATOM_ITERM* input : reg->iterms())
    {
        if (!input->is_connected())
            continue;
        // The source is looked up in the local netlist, so a data input that comes in through a
        // hierarchical node has that node as its source. It fails the data test, cannot pass the
        // clock test, and so rejects the register.
        const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::LOCAL);
        if (input->get_port_type() == DB_IPORT_DATA_IN && !data && !input->is_global() && source != nullptr &&
            !cdb_is_hierarchical(source->get_my_node()))
            data = true;
        else if (input->get_port_type() == DB_IPORT_CLK && !clock && input->is_global())
            clock = true;
        else
            return false;
    }
    return data && clock;
}
// The design's timing facade.
FENRO_TDB_API& timing_facade()
{
    return *FENRO_DESIGN::Get()->get_tdb();
}
} // namespace

// Serves two ends: it proves that the load still hangs on this output, and it turns the caller's
// const pointer into one that can be edited. Null means the load is no longer in the flattened
// fanout, and the callers then give up before they have changed anything.
CDB_ATOM_ITERM* pr_driven_load(const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* load)
{
    for (CDB_ATOM_ITERM* candidate : output->fanout(CDB_TRAVERSE::FLATTEN))
        if (candidate == load)
            return candidate;
    return nullptr;
}

// A limit of zero or less switches the test off. The limit itself is still allowed: with a limit
// of 10, a fanout of 10 passes and 11 is over.
bool pr_fanout_over_limit(const CDB_ATOM_OTERM* output, int fanout_limit, int msg_level)
{
    if (fanout_limit <= 0 || output->get_number_of_fanout() <= fanout_limit)
        return false;
    if (fenro_msg_debug_enabled(msg_level))
        fenro_msg_debug(msg_level, "Skipping atom %d as it has more than %d fanouts\n", output->get_my_node()->get_id(),
                        fanout_limit);
    return true;
}

// The common gate of the kelo copy, the kelo move and the ALM register copy, called before the
// netlist is touched. The ALM copy passes false for kelo_inputs, so a register with an enable or a
// clear can still pass there.
bool pr_register_may_be_copied(const CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* output, bool kelo_device,
                               bool kelo_inputs)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (!reg->is_ff() || design.is_kelo_reg(reg) || ff_cga_flag5(reg) || !reg->is_modifiable() ||
        output->get_port_type() != DB_OPORT_Q)
        return false;
    if (kelo_inputs && !has_kelo_input_shape(reg))
        return false;
    // Just the success of the lookup counts; the power-up value it writes is not used. On a kelo
    // device a register whose power-up state cannot be obtained is refused.
    bool power_up = false;
    return !kelo_device || FENRO_AMU::Get()->get_power_up(reg, power_up);
}

// Judges an edit that has already been made; the caller must have called save_timing_state before
// it. There are at most two rounds: a plain timing check, then, if that passes but reports a setup
// or hold failure, one reroute with delay budgets aimed at pin_wns. True means the edit stays.
bool pr_kelo_reroute_and_judge(FENRO_APPLY_POST_ROUTE_SOLN& soln, CDB_ATOM_NODE* kelo, int pin_wns)
{
    CDB_ATOM_ITERM* data = kelo->get_input_term_by_type(DB_IPORT_DATA_IN);
    // The stable handles are collected before the timing check and turned back into terminals just
    // before the reroute, so the terminal list is resolved against the netlist as the check left
    // it.
    const std::vector<VCM_STABLE_ITERM> stable =
        data != nullptr ? VCM_UTIL::get_all_stable_iterms(data) : std::vector<VCM_STABLE_ITERM>{};
    bool setup_failed = false;
    bool hold_failed = false;
    if (!soln.check_timing_cost(nullptr, &setup_failed, &hold_failed))
        return false;
    if (!setup_failed && !hold_failed)
        return true;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The keeper has to be built before the mode is switched on, and it lives through each return
    // below.
    const FENRO_REROUTE_MODE_KEEPER reroute_mode(*amu.get_vcm());
    amu.get_vcm()->set_reroute_mode(true);
    if (timing_facade().has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    // The checkpoint is taken between the two rounds, with no changes pending, so the solution
    // holds an id for the state before the budgeted reroute.
    soln.m_extra_checkpoint_id = static_cast<std::int32_t>(amu.get_vcm_checkpoint());
    VCM_IMPLEMENT_ARGS reroute;
    // If the budgets cannot be set, the second check is not run and control drops to the restore.
    // The second check gets no failure flags because its verdict is final; no third round follows.
    if (amu.set_incr_reroute_with_dbs(pin_wns, VCM_UTIL::get_iterms_from_stable_iterms(stable),
                                      FENRO_PR_REROUTE_MAX_TERMS, &reroute.budgets) &&
        soln.check_timing_cost(&reroute, nullptr, nullptr))
        return true;
    soln.restore_checkpoint();
    amu.set_mode(soln.m_saved_amu_mode);
    return false;
}

FENRO_PR_KELO_DUP_SOLN::FENRO_PR_KELO_DUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level)
    : m_msg_level(msg_level), m_wns_map(wns_map)
{
}

// All tests that can refuse the copy come before save_timing_state, so an early false leaves the
// netlist as it was. Here m_iterm is a load of the register, not one of its own inputs.
bool FENRO_PR_KELO_DUP_SOLN::implement()
{
    CDB_ATOM_NODE* driver = m_oterm->get_my_node();
    if (m_iterm == nullptr || !pr_register_may_be_copied(driver, m_oterm, m_kelo_device, true) ||
        m_iterm->get_my_node()->get_parent_netlist() != driver->get_parent_netlist())
        return false;
    CDB_ATOM_ITERM* load = pr_driven_load(m_oterm, m_iterm);
    if (load == nullptr)
        return false;
    if (fenro_msg_debug_enabled(m_msg_level))
        fenro_msg_debug(m_msg_level, "try_dup_reg_to_kelo %s", driver->get_string_hpath().c_str());
    // Read while the load is still fed by the original register, because duplicate_for_load
    // reconnects it to the copy. The value later goes to the budgeted reroute.
    const int pin_wns = timing_facade().get_iterm_wns(load);
    save_timing_state(true);
    // The driver may be deleted inside duplicate_for_load when it loses its last load, so it must
    // not be used after this call.
    return pr_kelo_reroute_and_judge(*this, duplicate_for_load(driver, load, true), pin_wns);
}

FENRO_PR_KELO_MOVE_SOLN::FENRO_PR_KELO_MOVE_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level)
    : m_fanout_limit(FENRO_KEYS::PR_KELO_MOVE_FANOUT_LIMIT.read()), m_msg_level(msg_level), m_wns_map(wns_map)
{
}

// Unlike the copy, the move wants m_iterm to be an input of the register itself. The new kelo
// register takes over the loads and the original is deleted.
bool FENRO_PR_KELO_MOVE_SOLN::implement()
{
    CDB_ATOM_NODE* driver = m_oterm->get_my_node();
    if (pr_fanout_over_limit(m_oterm, m_fanout_limit, m_msg_level))
        return false;
    if (m_iterm == nullptr || !pr_register_may_be_copied(driver, m_oterm, m_kelo_device, true) ||
        m_iterm->get_my_node() != driver)
        return false;
    // Moving the register into the routing only helps when its own input is worse than its output.
    if (!(timing_facade().get_iterm_wns(m_iterm) < timing_facade().get_oterm_wns(m_oterm)))
        return false;
    const auto& all_loads = m_oterm->fanout(CDB_TRAVERSE::FLATTEN);
    if (std::any_of(all_loads.begin(), all_loads.end(),
                    [](const CDB_ATOM_ITERM* load) { return !load->get_my_node()->is_modifiable(); }))
        return false;
    // This is a copy of the fanout, not a reference, so the list stays whole while
    // change_iterms_driver takes the loads off the original output. A load on a hierarchical node
    // stops the move.
    const std::vector<CDB_ATOM_ITERM*> loads = m_oterm->fanout(CDB_TRAVERSE::LOCAL);
    if (std::any_of(loads.begin(), loads.end(),
                    [](const CDB_ATOM_ITERM* load) { return cdb_is_hierarchical(load->get_my_node()); }))
        return false;
    if (fenro_msg_debug_enabled(m_msg_level))
        fenro_msg_debug(m_msg_level, "try_move_reg_to_kelo %s", driver->get_string_hpath().c_str());
    const int pin_wns = timing_facade().get_iterm_wns(m_iterm);
    save_timing_state(true);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Raised before the first edit. The judging step treats a flag that is still set after its
    // first timing check as an internal error.
    timing_facade().set_has_vcm_pending_changes(true);
    CDB_ATOM_NODE* copy = amu.get_vcm()->duplicate_atom(driver, nullptr, DEV_PHYS_IMPL_KELO_REGISTER);
    if (copy == nullptr)
        FENRO_INTERNAL_ERROR("new_atom != nullptr");
    // The loads must change over before the original is deleted, or they would lose their source.
    amu.change_iterms_driver(loads, copy->get_output_term_by_type(DB_OPORT_Q));
    amu.delete_atom(driver);
    return pr_kelo_reroute_and_judge(*this, copy, pin_wns);
}
