// Judging a retiming move: timing is brought up to date incrementally and the move counts as an
// improvement when the design's WNS cost rose, or stayed while no touched object fell below the trial's
// reference slack. Hold violations around the changed registers are gathered for the hold fix.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_fanin_edges.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keepers.h"
#include "fitter/fenro/h/fenro_irtm_kelo_util.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_edge_group.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

// Carries out the move on top of m_rtm_stack and decides whether it is kept. implement_moves
// applies the pending m_implement_args and folds the reported atom ids into the move's id sets;
// evaluate_move relies on those ids, and on the move's ports, to find the objects whose slack
// matters. The verdict comes from m_dom.cost and m_dom.worst_touched_slack against ref_cost and
// ref_slack. When hold costing is on, collect_hold_failures also appends to m_dom.hold_failures,
// which fix_hold consumes later.
bool IRTM_MANAGER::evaluate_move()
{
    if (m_rtm_stack.empty())
        FENRO_INTERNAL_ERROR("!rtm_stack_empty()");
    // Must come before the cost and slacks are read, or they would describe the design before the
    // move.
    sta_increm_update_timing();
    m_dom.worst_touched_slack = IRTM_SLACK_UNKNOWN;
    m_dom.cost = get_wns_cost();
    const IRTM_MOVE& move = m_rtm_stack.back();
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    const IRTM_OBJ* best = nullptr;
    const auto touch = [&](const IRTM_OBJ& obj) {
        const int slack = obj.get_slack();
        // The first object is taken without a comparison, so the placeholder set above does not
        // compete with a real slack. On a tie the earlier object stays.
        if (best == nullptr || slack < m_dom.worst_touched_slack)
        {
            m_dom.worst_touched_slack = slack;
            best = &obj;
        }
    };
    for (const int id : move.created_ids)
    {
        IRTM_FF* ff = find_ff(netlist.get_atom_by_id(static_cast<std::uint32_t>(id)));
        if (ff == nullptr)
            continue;
        // touch reads the slack of this object, so it is refreshed first.
        ff->update_slacks(true);
        m_changed_ff_ids.insert(id);
        touch(*ff);
    }
    for (const CDB_ATOM_LOGICAL_PORT& port : move.ports)
        if (const IRTM_PIN* pin = get_or_create_pin(port))
            touch(*pin);
    // The count only feeds the debug output. Hold violations do not change the returned verdict.
    const unsigned hold = m_hold_costing ? collect_hold_failures() : 0;
    if (best != nullptr)
    {
        const CDB_ATOM_NODE* atom = best->get_atom();
        fenro_debug_printf("    Update[%d]: input = %d  q = %d  WNS_COST = %d (bypased=%d hold=%d) -- %s",
                           m_update_counter, best->get_input_slack(), best->get_output_slack(), m_dom.cost,
                           move.num_bypassed_ff(), static_cast<int>(hold),
                           atom != nullptr ? m_design.get_location_name(atom->get_location_index()) : std::string("?"));
    }
    else
        fenro_debug_printf("    Update[%d]: WNS_COST = %d (bypased=%d hold=%d)", m_update_counter, m_dom.cost,
                           move.num_bypassed_ff(), static_cast<int>(hold));
    bool improved = true;
    // With ref_cost -100 and ref_slack -50, a cost of -120 is rejected and -80 is accepted
    // whatever the touched slacks are. At exactly -100 a worst touched slack of -60 rejects the
    // move, while -50 keeps it.
    if (m_dom.cost < m_dom.ref_cost)
    {
        fenro_debug_printf("    cost DEGRADED (%d/%d)", m_dom.ref_cost, m_dom.cost);
        improved = false;
    }
    else if (m_dom.cost > m_dom.ref_cost)
        fenro_debug_printf("    cost IMPROVED (%d/%d)", m_dom.ref_cost, m_dom.cost);
    // Without a touched object of known slack an equal cost is no loss.
    else if (m_dom.worst_touched_slack != IRTM_SLACK_UNKNOWN && m_dom.worst_touched_slack < m_dom.ref_slack)
    {
        fenro_debug_printf("    min_slack DEGRADED (%d/%d)", m_dom.ref_slack, m_dom.worst_touched_slack);
        improved = false;
    }
    ++m_update_counter;
    return improved;
}

// Visits the keepers of the registers changed by the incremental timing update and tests the
// source of each fanin edge. Entries are appended without clearing the list or dropping
// duplicates, so the return value counts this call's additions and not the list's length.
unsigned IRTM_MANAGER::collect_hold_failures()
{
    const TDB_NETLIST* timing = m_design.get_tdb()->get_timing_netlist();
    unsigned count = 0;
    const auto append = [&](const TDB_NODE* node) {
        const CDB_ATOM_ITERM* iterm = node != nullptr ? node->get_iterm() : nullptr;
        // A node without an input terminal is recorded as a null port and still counted; fix_hold
        // gives up when it meets one.
        m_dom.hold_failures.push_back(iterm != nullptr ? CDB_ATOM_LOGICAL_PORT(iterm) : CDB_ATOM_LOGICAL_PORT());
        ++count;
    };
    std::vector<const CDB_ATOM_NODE*> registers;
    for (const auto& [id, atom] : sta_incr_get_changed_flops())
        registers.push_back(atom);
    irtm_for_each_keeper(*timing, registers, [&](const TDB_NODE* keeper) {
        for (const TDB_EDGE* edge : get_fanin_edges(keeper, timing))
        {
            const TDB_NODE* src = edge->get_src_node();
            // A missing source counts as 0 and is skipped by the next test, so src is known to be
            // non-null below it.
            const int hold = src != nullptr ? sta_get_node_worst_hold_slack(src, true) : 0;
            if (hold >= 0)
                continue;
            if (src->get_iterm() != nullptr)
            {
                append(src);
                continue;
            }
            // Behind a cell: every fanin source as bad as the node itself.
            const bool register_node = (src->get_flags() & (TDB_NODE_REGISTER_KEEPER | TDB_NODE_BLOCK_KEEPER)) != 0;
            // For register and block keepers the clock fanin is left out, so only non-clock
            // sources are compared.
            const TDB_FANIN_EDGE_GROUP group(src,
                                             register_node ? TDB_EDGE_FANIN_TYPE_NON_CLOCK : TDB_EDGE_FANIN_TYPE_ALL);
            for (auto it = group.begin(timing); it != group.end(); ++it)
            {
                const TDB_NODE* source = (*it)->get_src_node();
                // If the node has -30 and its sources have -30 and 12, only the first source is
                // appended.
                if (source != nullptr && sta_get_node_worst_hold_slack(source, true) == hold)
                    append(source);
            }
        }
    });
    return count;
}

// Returns true only if the VCM reports success and timing stayed incrementally updatable. The id
// sets are updated on failure too, so the move still records what the VCM reported as deleted and
// created.
bool IRTM_MANAGER::implement_moves(IRTM_MOVE& move)
{
    const VCM_RESULT result = FENRO_AMU::Get()->implement_vcm_changes(&m_implement_args);
    bool ok = result.status == VCM_STATUS_SUCCESS;
    if (!ok)
        fenro_debug_printf("VCM implement result: %s", fenro_vcm_status_text(result.status));
    // A nonzero state fails the move even after a successful VCM result. It is reset here so that
    // it does not also fail the next one.
    if (sta_get_incremental_updatability() != 0)
    {
        ok = false;
        sta_reset_incremental_updatability();
        fenro_debug_printf("DAT failed due to stale STA update");
    }
    int deleted = 0;
    int created = 0;
    // Deletions are handled before creations, so an id present in both lists ends up in
    // created_ids. An atom created earlier by this move and deleted now leaves created_ids.
    for (const std::uint32_t id : result.deleted_atom_ids)
    {
        deleted += erase_ff(id);
        move.removed_ids.insert(static_cast<int>(id));
        move.created_ids.erase(static_cast<int>(id));
    }
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    for (const std::uint32_t id : result.created_atom_ids)
    {
        move.created_ids.insert(static_cast<int>(id));
        CDB_ATOM_NODE* atom = netlist.get_atom_by_id(id);
        m_hints.record_atom_creation(atom);
        created += get_or_create_ff(atom) != nullptr ? 1 : 0;
    }
    if (ok)
    {
        // Covers every id the move holds, including those kept from an earlier call on the same
        // move.
        for (const int id : move.created_ids)
            irtm_util()->record_kelo_tco(netlist.get_atom_by_id(static_cast<std::uint32_t>(id)));
    }
    if (deleted > 0 || created > 0)
        fenro_debug_printf("    KELO reroute, Deleted: %d Created: %d", deleted, created);
    // Cleared on success and on failure alike, so the next move starts from empty arguments.
    m_implement_args = VCM_IMPLEMENT_ARGS{};
    return ok;
}
