// The trial of one retiming object: its move is pushed on the retiming stack, implemented through the
// connection manager, judged, and accepted or undone to the checkpoint taken before it.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_irtm_wirelut.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"

#include <algorithm>

namespace
{
FENRO_AMU& amu()
{
    return *FENRO_AMU::Get();
}

// Edits still queued would belong to no recorded move, so this is required at the start and end of
// a batch and before a move takes its checkpoint.
void require_no_pending_changes()
{
    if (FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
}
} // namespace

// Runs one object and whatever its trial adds to the vector. The moves pile up on the retiming
// stack until they are accepted together or undone, so the stack is empty again on return.
bool IRTM_MANAGER::try_batch(std::vector<IRTM_OBJ*>& objs)
{
    if (objs.size() != 1)
        FENRO_INTERNAL_ERROR("obj_vec->size() == 1");
    // The records of a trial that was undone are withdrawn now.
    m_hints.rollback();
    m_rtm_stack.clear();
    const int slack = objs.front()->get_slack();
    // These values are the baseline of the trial: the cost and slack before any move of this
    // batch.
    m_dom.ref_cost = m_dom.cost;
    m_dom.ref_slack = slack;
    m_dom.at_wns = slack == m_dom.domain_wns;
    m_dom.num_hold_moves = 0;
    // Keeps the largest distance seen from the starting slack: with a start of -500, an object at
    // -420 gives 80.
    m_dom.max_slack_distance = std::max(m_dom.max_slack_distance, slack - m_dom.start_slack);
    m_dom.hold_failures.clear();
    m_dom.setup_degraded.clear();
    m_changed_ff_ids.clear();
    ++(m_dom.at_wns ? m_dom.num_crit_trials : m_dom.num_non_crit_trials);
    require_no_pending_changes();
    if (amu().get_vcm_checkpoint() != 0)
        FENRO_INTERNAL_ERROR("FENRO_AMU::Get()->get_vcm_checkpoint() == 0");

    bool result = true;
    // The size is read again on each pass and elements are reached by index, because try_move
    // takes the vector by non-const reference and may append follow-up objects to it.
    for (std::size_t i = 0; i < objs.size(); ++i)
        if (!try_move(i, objs))
        {
            // Checkpoint 0 is not above any move's checkpoint, so this empties the whole stack.
            undo_moves(0);
            result = false;
            break;
        }
    // Acceptance empties the stack and so does the undo in the loop, so a move found here was left
    // waiting for a follow-up that never accepted it.
    if (!rtm_stack_empty())
    {
        fenro_debug_printf("     Failed to accept results, inconsistent timing update");
        undo_moves(0);
        result = false;
    }
    // Slacks taken during the trial describe a netlist that has been undone. The set holds ids
    // instead of pointers because the undo can delete or bring back atoms.
    if (!result && !m_changed_ff_ids.empty())
    {
        const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
        int refreshed = 0;
        for (const int id : m_changed_ff_ids)
            if (IRTM_FF* ff = find_ff(netlist.get_atom_by_id(static_cast<std::uint32_t>(id))))
                refreshed += ff->update_slacks(true) ? 1 : 0;
        if (refreshed > 0)
            fenro_debug_printf("    Re-updating %d updated FF slacks", refreshed);
    }
    if (!m_dom.hold_failures.empty())
        fenro_debug_printf("    hold fix FAILED");
    require_no_pending_changes();
    // Done only once the stack is empty, since the checkpoints are what undo_top_move restores
    // from; the next batch requires checkpoint 0 at its start.
    amu().clear_vcm_checkpoint_data();
    return result;
}

// True lets the batch continue and does not by itself mean that the move was accepted: a failed
// setup move returns true when queue_neighbour found another object to try. Acceptance covers the
// whole stack, including earlier moves that did not improve on their own.
bool IRTM_MANAGER::try_move(std::size_t index, std::vector<IRTM_OBJ*>& batch)
{
    if (index >= batch.size())
        FENRO_INTERNAL_ERROR("index < obj_vec->size()");
    IRTM_OBJ* obj = batch[index];
    if (obj->get_atom() == nullptr)
        FENRO_INTERNAL_ERROR("obj->get_atom() != nullptr");
    if (obj->is_deleted())
        FENRO_INTERNAL_ERROR("!obj->is_deleted()");
    obj->update_slacks(true);
    m_dom.record_trial(*obj);
    // Budgets that reroute_load stored for an earlier object of the batch must not reach this
    // object's implement.
    m_implement_args = VCM_IMPLEMENT_ARGS{};
    const int atom_id = static_cast<int>(obj->get_atom()->get_id());
    if (obj->type() == IRTM_OBJ::FF)
        m_changed_ff_ids.insert(atom_id);
    if (atom_id == m_debug_atom_id)
        fenro_debug_printf("Found debug ID: %d", atom_id);

    // Read once before the move runs, so that the branches below agree even if the object's state
    // changes.
    const bool hold_move = obj->is_hold_move();
    const bool applied = apply_move(obj);
    // apply_move pushes an entry before it tries anything, so there is a top move even after a
    // failure. The checkpoint is copied because the undo pops that entry.
    const std::uint64_t checkpoint = top_move().checkpoint;
    if (!applied)
    {
        // Copied for the same reason: the object is marked after the undo in the hold case.
        const IRTM_MOVE_KIND kind = top_move().kind;
        if (hold_move)
        {
            // Only this hold move goes; the setup moves beneath it stay, and fix_hold looks for
            // another way to repair them.
            undo_moves(checkpoint);
            if (kind != IRTM_MOVE_KIND::NONE)
                obj->mark_failed(kind);
            return fix_hold(index, batch);
        }
        if (top_move().fail_reason != IRTM_FAIL_NONE)
            print_failure(top_move());
        // Runs before the undo, while the failed move with its reason and port is still on top of
        // the stack.
        const bool queued = queue_neighbour(index, batch);
        obj->mark_failed(kind);
        undo_moves(checkpoint);
        return queued;
    }
    // The new kelo registers' power-ups are made legal; that may queue changes of its own.
    IRTM_MOVE& move = top_move();
    if (!implement_moves(move) || !check_move_ports(move) ||
        (m_design.get_tdb()->has_vcm_pending_changes() && !implement_moves(move)))
    {
        if (hold_move)
        {
            undo_moves(checkpoint);
            return fix_hold(index, batch);
        }
        // A setup move may rest on earlier moves that were kept only in the hope of this repair,
        // so the whole stack is given up.
        undo_moves(0);
        return false;
    }
    if (m_dump_verilog)
        top_move().dump_verilog("improved");
    if (!evaluate_move())
    {
        // A move that did not improve stays on the stack under the setup repair queued on top of it.
        if (!hold_move)
            return repair_setup(index, batch);
        undo_moves(checkpoint);
        return fix_hold(index, batch);
    }
    bool result = true;
    // The move improved but left hold failures. If fix_hold clears the list, the stack can be
    // accepted now; otherwise it stays in place, because accept_moves requires an empty list.
    if (!m_dom.hold_failures.empty())
    {
        result = fix_hold(index, batch);
        // The queued hold move runs as the next element of the batch.
        if (!m_dom.hold_failures.empty())
            return result;
    }
    if (!m_convert_to_alm)
    {
        accept_moves(nullptr);
        keep_accepted_moves();
        return result;
    }
    // Collected during acceptance, since the stack that names the created registers is gone
    // afterwards.
    std::vector<CDB_ATOM_NODE*> kelos;
    accept_moves(&kelos);
    // A failed conversion takes the netlist back to the start of the batch: the batch's moves are gone, so they
    // neither count as accepted nor leave hints.
    if (!convert_kelos_to_alm(kelos))
    {
        m_hints.rollback();
        return false;
    }
    keep_accepted_moves();
    return result;
}

IRTM_MOVE& IRTM_MANAGER::push_move()
{
    require_no_pending_changes();
    // The id is taken before the move edits anything, so restoring it brings back the state just
    // before this move.
    return m_rtm_stack.emplace_back(amu().get_vcm()->get_checkpoint_id());
}

IRTM_MOVE& IRTM_MANAGER::top_move()
{
    if (m_rtm_stack.empty())
        FENRO_INTERNAL_ERROR("!rtm_stack_empty()");
    return m_rtm_stack.back();
}

// The entry is pushed first, so a failed attempt still leaves its kind, reason and checkpoint for
// try_move. An entry whose kind stays NONE is later popped without a restore.
bool IRTM_MANAGER::apply_move(IRTM_OBJ* obj)
{
    IRTM_MOVE& move = push_move();
    // Trees are rebuilt from the current routing.
    clear_routed_trees();
    if (obj->type() == IRTM_OBJ::PIN)
        return apply_pin_move(static_cast<IRTM_PIN&>(*obj), move);
    IRTM_FF& ff = static_cast<IRTM_FF&>(*obj);
    if (!is_retimeable_register(ff.get_atom(), true))
    {
        // Rules out every kind at once, whereas mark_failed records the one kind it is given.
        ff.set_failed_kinds(IRTM_ALL_KINDS_FAILED);
        return false;
    }
    if (ff.is_hold_move())
    {
        // A hold move takes the direction it was asked for and goes straight to m_register_move,
        // without the opposite-step test that apply_register_move makes for setup moves.
        const IRTM_MOVE_KIND kind = ff.requested_kind();
        if (kind != IRTM_MOVE_KIND::BACKWARD && kind != IRTM_MOVE_KIND::FORWARD)
            FENRO_INTERNAL_ERROR("0");
        move.kind = kind;
        return m_register_move && m_register_move(ff, kind, move);
    }
    const IRTM_MOVE_KIND direction = ff.get_direction();
    return direction != IRTM_MOVE_KIND::NONE && apply_register_move(ff, direction);
}

bool IRTM_MANAGER::apply_pin_move(IRTM_PIN& pin, IRTM_MOVE& move)
{
    const IRTM_MOVE_KIND kind = pin.requested_kind();
    if (kind != IRTM_MOVE_KIND::REROUTE && kind != IRTM_MOVE_KIND::WIRELUT)
        return false;
    // The kind is set before the attempt, so that a failed attempt marks the pin failed for it.
    move.kind = kind;
    if (kind == IRTM_MOVE_KIND::REROUTE)
        return reroute_load(pin, move);
    CDB_ATOM_ITERM* iterm = m_design.get_iterm(pin.port());
    // insert_wirelut can return null after it has queued edits, when no legal site is found. As
    // the kind is already set, undo_top_move does not skip the restore while changes are pending.
    CDB_ATOM_NODE* lut = iterm != nullptr ? insert_wirelut(m_design, iterm, false) : nullptr;
    if (lut == nullptr)
        return false;
    move.add_new_atom(lut);
    move.ports.push_back(pin.port());
    m_hints.record_atom_creation(lut);
    return true;
}

bool IRTM_MANAGER::apply_register_move(IRTM_FF& ff, IRTM_MOVE_KIND direction)
{
    if (direction != IRTM_MOVE_KIND::BACKWARD && direction != IRTM_MOVE_KIND::FORWARD)
        FENRO_INTERNAL_ERROR("0");
    IRTM_MOVE& move = top_move();
    const bool backward = direction == IRTM_MOVE_KIND::BACKWARD;
    // A register does not move back over the step its last accepted move took.
    if (ff.last_accepted_kind() == (backward ? IRTM_MOVE_KIND::FORWARD : IRTM_MOVE_KIND::BACKWARD))
    {
        move.fail_reason = IRTM_FAIL_OPPOSITE_MOVE;
        // The port marks the side the register would have moved through: its data input going
        // backward, its Q output going forward. It stays null if that side is unconnected, and
        // print_failure then prints the reason alone.
        move.fail_port = CDB_ATOM_LOGICAL_PORT();
        const CDB_ATOM_NODE* atom = ff.get_atom();
        if (backward)
        {
            const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            if (data != nullptr && data->get_source() != nullptr)
                move.fail_port = CDB_ATOM_LOGICAL_PORT(data);
        }
        else if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q); q != nullptr && q->has_fanout())
            move.fail_port = CDB_ATOM_LOGICAL_PORT(q);
        return false;
    }
    // Set only after the opposite-step test, so a refused step does not record the direction as
    // attempted.
    move.kind = direction;
    return m_register_move && m_register_move(ff, direction, move);
}

// Pops the moves from the top down to and including the one with the given checkpoint, and returns
// how many of them needed a restore. With checkpoints 10, 14 and 20 on the stack, 14 removes 20
// and 14 and keeps 10, while 0 removes all three.
unsigned IRTM_MANAGER::undo_moves(std::uint64_t checkpoint)
{
    if (!m_rtm_stack.empty())
    {
        std::size_t count = m_rtm_stack.size();
        if (checkpoint != 0)
        {
            const auto found = std::find_if(m_rtm_stack.rbegin(), m_rtm_stack.rend(),
                                            [checkpoint](const IRTM_MOVE& m) { return m.checkpoint == checkpoint; });
            if (found == m_rtm_stack.rend())
                FENRO_INTERNAL_ERROR("0");
            // The distance from the top is zero-based: in that example 14 is found at distance 1,
            // which gives a count of 2.
            count = static_cast<std::size_t>(found - m_rtm_stack.rbegin()) + 1;
        }
        fenro_debug_printf("    UNDO retiming moves: %d", static_cast<int>(count));
    }
    unsigned restored = 0;
    while (!m_rtm_stack.empty() && m_rtm_stack.back().checkpoint >= checkpoint)
        restored += undo_top_move() ? 1 : 0;
    // try_batch copies this cost as its next reference, so it has to describe the netlist that the
    // undo leaves.
    m_dom.cost = get_wns_cost();
    return restored;
}

bool IRTM_MANAGER::undo_top_move()
{
    // The reference points into the stack, so the entry is popped only after its id and port lists
    // have been used.
    const IRTM_MOVE& move = top_move();
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    // Nothing was carried out, or nothing changed since the move's checkpoint: no restore.
    if (move.kind == IRTM_MOVE_KIND::NONE ||
        (!tdb.has_vcm_pending_changes() && amu().get_vcm()->get_checkpoint_id() == move.checkpoint))
    {
        m_rtm_stack.pop_back();
        return false;
    }
    // The restore must come before the loops below: they look ids up in the restored netlist,
    // where created atoms may be gone and removed ones are back.
    amu().restore_vcm_checkpoint(move.checkpoint);
    sta_reset_incremental_updatability();
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    for (const int id : move.created_ids)
    {
        CDB_ATOM_NODE* atom = netlist.get_atom_by_id(static_cast<std::uint32_t>(id));
        if (atom == nullptr)
        {
            // A created register's object goes with it (a created LUT never had one).
            erase_ff(static_cast<std::uint32_t>(id));
            continue;
        }
        // A created atom that still exists must not be a kelo register; if it has a register
        // object, only its slacks need refreshing.
        if (m_design.is_kelo_reg(atom))
            FENRO_INTERNAL_ERROR("!util()->is_kelo(atom)");
        if (IRTM_FF* ff = find_ff(atom))
            ff->update_slacks(true);
        m_changed_ff_ids.insert(id);
    }
    for (const int id : move.removed_ids)
    {
        CDB_ATOM_NODE* atom = netlist.get_atom_by_id(static_cast<std::uint32_t>(id));
        if (atom == nullptr)
            continue;
        IRTM_FF* ff = find_ff(atom);
        // A restored kelo register must have no object yet and gets a new one. Another register
        // must still have its object, and that object must not be bypassed.
        if (m_design.is_kelo_reg(atom))
        {
            if (ff != nullptr)
                FENRO_INTERNAL_ERROR("!ff");
            ff = get_or_create_ff(atom);
        }
        else if (ff == nullptr || ff->is_bypassed())
            FENRO_INTERNAL_ERROR("ff && !ff->is_bypassed()");
        if (ff != nullptr)
        {
            ff->mark_failed(move.kind);
            ff->update_slacks(true);
        }
        m_changed_ff_ids.insert(id);
    }
    // The pin object is created if it does not exist yet, so that the failure is recorded in
    // either case.
    for (const CDB_ATOM_LOGICAL_PORT& port : move.ports)
        if (IRTM_PIN* pin = get_or_create_pin(port))
            pin->mark_failed(move.kind);
    if (move.dump != nullptr)
        move.dump->remove_dump_files();
    m_rtm_stack.pop_back();
    return true;
}

void IRTM_MANAGER::keep_accepted_moves()
{
    // Counts one acceptance however many stacked moves it covered. With conversion to ALM enabled,
    // this is reached only after the conversion succeeds.
    ++m_dom.num_accepted;
    m_hints.accept();
}

void IRTM_MANAGER::accept_moves(std::vector<CDB_ATOM_NODE*>* kelo_out)
{
    if (!m_dom.hold_failures.empty())
        FENRO_INTERNAL_ERROR("irtm_dom->hold_failures()->size() == 0");
    // The old value is saved before the next line overwrites it.
    m_dom.prev_domain_wns = m_dom.domain_wns;
    m_dom.domain_wns = m_dom.get_domain_wns();
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    while (!m_rtm_stack.empty())
    {
        const IRTM_MOVE& move = m_rtm_stack.back();
        for (const int id : move.created_ids)
        {
            CDB_ATOM_NODE* atom = netlist.get_atom_by_id(static_cast<std::uint32_t>(id));
            // The atom is null when a later move on the stack removed it again; atoms that are not
            // kelo registers, such as an inserted LUT, carry no move history.
            if (atom == nullptr || !m_design.is_kelo_reg(atom))
                continue;
            if (IRTM_FF* ff = find_ff(atom))
            {
                // apply_register_move compares this kind with the next direction to refuse an
                // immediate step back.
                ff->set_last_accepted_kind(move.kind);
                ff->clear_failed(move.kind);
            }
            if (kelo_out != nullptr)
                kelo_out->push_back(atom);
        }
        for (const int id : move.removed_ids)
            if (IRTM_FF* ff = find_ff(netlist.get_atom_by_id(static_cast<std::uint32_t>(id))))
                ff->set_last_accepted_kind(IRTM_MOVE_KIND::NONE);
        for (const CDB_ATOM_LOGICAL_PORT& port : move.ports)
            if (IRTM_PIN* pin = get_or_create_pin(port))
                pin->clear_failed(move.kind);
        m_rtm_stack.pop_back();
    }
}

// Queued edits count as a change even though the checkpoint id has not moved yet; with an empty
// stack there is no move to compare with, so the answer is false.
bool IRTM_MANAGER::changed_since_last_move() const
{
    if (m_rtm_stack.empty())
        return false;
    if (m_design.get_tdb()->has_vcm_pending_changes())
        return true;
    return amu().get_vcm_checkpoint() != m_rtm_stack.back().checkpoint;
}

void IRTM_MANAGER::print_failure(const IRTM_MOVE& move) const
{
    const char* reason = move.fail_reason_name();
    const CDB_ATOM_LOGICAL_PORT& port = move.fail_port;
    if (port.is_null())
    {
        fenro_debug_printf("    Failed reason: %s", reason);
        return;
    }
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    const CDB_ATOM_NODE* atom = nullptr;
    std::string name;
    // The port may name an input or an output, so both lookups are tried. If neither finds a
    // terminal, only the atom id can be printed.
    if (const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, port))
    {
        atom = iterm->get_my_node();
        name = m_design.get_iterm_name(iterm);
    }
    else if (const CDB_ATOM_OTERM* oterm = cdb_find_oterm(netlist, port))
    {
        atom = oterm->get_my_node();
        name = m_design.get_oterm_name(oterm);
    }
    if (atom == nullptr)
    {
        fenro_debug_printf("    Failed reason: %s at atom_id %d", reason, port.get_atom_id());
        return;
    }
    fenro_debug_printf("    Failed reason: %s at %s -- (%d) %s", reason,
                       m_design.get_location_name(atom->get_location_index()), static_cast<int>(atom->get_id()), name);
}
