// Follow-up moves of incremental retiming: a move that leaves hold violations, worsens a neighbour's setup
// slack or fails for want of a register or slot queues one more object at the end of its batch, tried next
// on top of the moves already on the stack (one undo reverts the whole chain).

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_fanin_edges.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keepers.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_tracer.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_edge_group.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>

namespace
{
// Picks the next object to try after the move on top of the stack and appends it to the batch. The
// hold side works on the ports left in m_dom.hold_failures and follows the worst one back to its
// launch register; the setup side collects neighbours in m_dom.setup_degraded; a failed move is
// followed up from its fail_reason and fail_port. Each path ends in queue_follow_up, after the
// kind bits on the object have been consulted so that a kind already known to fail is not queued
// again. A false result means nothing was queued, while fix_hold also returns true when no
// violation is left.
bool carries_register_flag(const TDB_NODE* node)
{
    return (node->get_flags() & TDB_NODE_KEEPER_MASK) != 0;
}

// Queues the object for a move of `kind` (the hold flag as given) and notes the kind among its follow-ups.
void queue_follow_up(IRTM_OBJ& obj, IRTM_MOVE_KIND kind, bool hold, std::vector<IRTM_OBJ*>& batch)
{
    obj.set_requested_kind(kind);
    obj.set_hold_flag(hold);
    // Kinds noted earlier are kept because the new bit is ORed in, and NONE adds no bit. fix_hold
    // reads these bits to avoid queueing a second reroute of the same pin.
    obj.set_hold_fix_kinds(obj.hold_fix_kinds() | (kind == IRTM_MOVE_KIND::NONE ? 0 : irtm_kind_bit(kind)));
    batch.push_back(&obj);
}

bool has_kind_bit(std::uint32_t kinds, IRTM_MOVE_KIND kind)
{
    return (kinds & irtm_kind_bit(kind)) != 0;
}

CDB_ATOM_NODE* atom_of_port(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port)
{
    return port.is_null() ? nullptr : netlist.get_atom_by_id(static_cast<std::uint32_t>(port.get_atom_id()));
}

// Looks the port up as an input terminal first and as an output terminal second. A null port, or
// one that matches neither, gives IRTM_SLACK_UNKNOWN.
int slack_of_port(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_LOGICAL_PORT& port)
{
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    if (port.is_null())
        return IRTM_SLACK_UNKNOWN;
    if (const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, port))
        return tdb.get_iterm_wns(iterm);
    if (const CDB_ATOM_OTERM* oterm = cdb_find_oterm(netlist, port))
        return tdb.get_oterm_wns(oterm);
    return IRTM_SLACK_UNKNOWN;
}
} // namespace

// Takes the smallest second value over the node's domains, so domains with -20 and 3 give -20. A
// missing node or an empty map gives IRTM_SLACK_UNKNOWN, which callers must test before comparing
// the result with a reference.
int IRTM_MANAGER::get_node_worst_slack(const TDB_NODE* node)
{
    if (node == nullptr)
        return IRTM_SLACK_UNKNOWN;
    const TDC_INCR_WNS_MAP map = sta_get_node_wns_map(node, true);
    if (map.empty())
        return IRTM_SLACK_UNKNOWN;
    int worst = IRTM_SLACK_UNCONSTRAINED;
    for (const auto& [domain, values] : map)
        worst = std::min(worst, values.second);
    return worst;
}

// Returns the node's worst hold slack and, if it is negative and launch is given, walks upstream
// to the register the failing path starts from. With a slack of 0 or more *launch is not written,
// so the caller has to initialise it.
int IRTM_MANAGER::trace_hold_launch(const TDB_NODE* node, const TDB_NODE** launch)
{
    const int hold = sta_get_node_worst_hold_slack(node, true);
    if (hold >= 0 || launch == nullptr)
        return hold;
    *launch = nullptr;
    const TDB_NETLIST* timing = node->get_netlist();
    while (!carries_register_flag(node))
    {
        const TDB_FANIN_EDGE_GROUP group(node, TDB_EDGE_FANIN_TYPE_ALL);
        const TDB_NODE* next = nullptr;
        // Sources on the failing path carry the same hold slack as the starting node, so equality
        // picks the way back. For a slack of -30, sources with 5 and -30 lead to the second. The
        // first match is followed, and other equally bad branches are not explored.
        for (auto it = group.begin(timing); it != group.end() && next == nullptr; ++it)
            if (const TDB_NODE* src = (*it)->get_src_node();
                src != nullptr && sta_get_node_worst_hold_slack(src, true) == hold)
                next = src;
        // The path cannot be followed further. The slack is still valid, but *launch stays null.
        if (next == nullptr)
            return hold;
        node = next;
    }
    *launch = node;
    return hold;
}

// Rechecks the recorded ports against current timing, keeps those that still fail and queues one
// remedy for the worst. True means either that no violation is left or that a follow-up was
// queued, so a caller can tell the two apart only by the batch. The failure list must not be empty
// on entry.
bool IRTM_MANAGER::fix_hold(std::size_t /*index*/, std::vector<IRTM_OBJ*>& batch)
{
    if (m_dom.hold_failures.empty())
        FENRO_INTERNAL_ERROR("irtm_dom->hold_failures()->size() > 0");
    // Caps how many hold moves one trial may spend.
    if (m_dom.num_hold_moves >= m_dom.hold_iterations)
        return false;
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    // Starting at 0 means that only a negative hold slack can set capture and launch.
    int worst = 0;
    const TDB_NODE* capture = nullptr;
    const TDB_NODE* launch = nullptr;
    for (auto it = m_dom.hold_failures.begin(); it != m_dom.hold_failures.end();)
    {
        // A violation without a terminal cannot be located, so the whole fix is given up instead
        // of only this entry being dropped.
        if (it->is_null())
            return false;
        // The atom may have gone since the port was recorded. Ports are resolved by id for this
        // reason, and a stale entry is simply removed.
        if (atom_of_port(netlist, *it) == nullptr)
        {
            it = m_dom.hold_failures.erase(it);
            continue;
        }
        const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, *it);
        const TDB_NODE* node = iterm != nullptr ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
        if (node == nullptr)
            return false;
        const TDB_NODE* node_launch = nullptr;
        const int hold = trace_hold_launch(node, &node_launch);
        if (hold == IRTM_SLACK_UNKNOWN)
            return false;
        // On a tie a capture on a bypassed register gives way: its register stage is no longer there.
        const auto capture_bypassed = [&] {
            const IRTM_FF* ff = capture != nullptr && capture->get_iterm() != nullptr
                                    ? find_ff(capture->get_iterm()->get_my_node())
                                    : nullptr;
            return ff != nullptr && ff->is_bypassed();
        };
        // If two ports both have -40 and the first sits on a bypassed register, the second
        // replaces it. Without the bypass the first one stays.
        if (hold < worst || (hold == worst && hold < 0 && capture_bypassed()))
        {
            worst = hold;
            capture = node;
            launch = node_launch;
        }
        // Ports that have recovered are dropped while failing ones stay for the next call. erase
        // returns the following position, so the loop must not advance again.
        it = hold < 0 ? std::next(it) : m_dom.hold_failures.erase(it);
    }
    // Past this point worst is negative, which guarantees that capture is set. launch may still be
    // null if the path could not be traced.
    if (worst >= 0)
    {
        m_dom.hold_failures.clear();
        fenro_debug_printf("    hold fix PASSED");
        return true;
    }
    const CDB_ATOM_ITERM* capture_input = capture->get_iterm();
    IRTM_FF* capture_ff = capture_input != nullptr ? get_or_create_ff(capture_input->get_my_node()) : nullptr;
    const CDB_ATOM_NODE* launch_atom = launch != nullptr ? tdb_get_atom_from_node(launch) : nullptr;
    IRTM_FF* launch_ff =
        launch_atom != nullptr ? get_or_create_ff(netlist.get_atom_by_id(launch_atom->get_id())) : nullptr;
    fenro_debug_printf(
        "    hold_slack DEGRADED: %d  ( setup = %d  %s )", worst, get_node_worst_slack(capture),
        m_design.get_location_name(capture_input != nullptr ? capture_input->get_my_node()->get_location_index() : -1));

    IRTM_PIN* pin = capture_input != nullptr ? get_or_create_pin(CDB_ATOM_LOGICAL_PORT(capture_input)) : nullptr;
    // The direction of the last move decides which register can follow it. A backward move
    // shortens the path into the moved register, so moving the launch register backward as well
    // gives delay back. A forward move shortens the path out of it, so the capture register moves
    // forward instead. A path from a register to itself is excluded in the backward case, since
    // both ends would move together.
    const IRTM_MOVE_KIND top_kind = top_move().kind;
    // Remedies are tried in a fixed order: reroute the capture pin, add a wire LUT there, then
    // move a register. The first two depend on their keys and leave the registers where they are.
    // Reroute is held back once it has been queued for the pin, the others once they have failed
    // on the object.
    if (FENRO_KEYS::KELO_FIX_HOLD_USING_REROUTE.read() && pin != nullptr &&
        !has_kind_bit(pin->hold_fix_kinds(), IRTM_MOVE_KIND::REROUTE))
        queue_follow_up(*pin, IRTM_MOVE_KIND::REROUTE, true, batch);
    else if (FENRO_KEYS::KELO_FIX_HOLD_USING_WIRELUT.read() && pin != nullptr &&
             !has_kind_bit(pin->failed_kinds(), IRTM_MOVE_KIND::WIRELUT))
        queue_follow_up(*pin, IRTM_MOVE_KIND::WIRELUT, true, batch);
    else if (top_kind == IRTM_MOVE_KIND::BACKWARD && launch_ff != nullptr && launch_ff != capture_ff &&
             !has_kind_bit(launch_ff->failed_kinds(), IRTM_MOVE_KIND::BACKWARD))
        queue_follow_up(*launch_ff, IRTM_MOVE_KIND::BACKWARD, true, batch);
    else if (top_kind == IRTM_MOVE_KIND::FORWARD && capture_ff != nullptr &&
             !has_kind_bit(capture_ff->failed_kinds(), IRTM_MOVE_KIND::FORWARD))
        queue_follow_up(*capture_ff, IRTM_MOVE_KIND::FORWARD, true, batch);
    else
    {
        fenro_debug_printf("    hold_slack DEGRADATION cannot be fixed");
        return false;
    }
    return true;
}

// Collects the neighbours on the side that lost slack, prunes those that have recovered or can no
// longer move, and queues the worst. After a forward move it looks downstream, otherwise upstream.
bool IRTM_MANAGER::repair_setup(std::size_t /*index*/, std::vector<IRTM_OBJ*>& batch)
{
    // Setup repair is limited to trials at WNS and stops once a hold move has been made, so the
    // two kinds of repair do not alternate within one chain. The batch size bounds the chain's
    // length.
    if (!m_dom.at_wns || m_dom.num_hold_moves != 0 || batch.size() >= static_cast<std::size_t>(m_dom.setup_iterations))
        return false;
    const bool forward = top_move().kind == IRTM_MOVE_KIND::FORWARD;
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    const TDB_NETLIST* timing = tdb.get_timing_netlist();
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();

    m_changed_atoms.clear();
    // After a forward move the starting points are the fanins of the changed registers, otherwise
    // the changed registers themselves. The first source can be null, hence the check before the
    // loop.
    const FENRO_FLOP_MAP* changed = forward ? tdb.get_changed_flop_fanins(false, true) : &sta_incr_get_changed_flops();
    if (changed != nullptr)
        for (const auto& [id, atom] : *changed)
            if (atom != nullptr)
                m_changed_atoms.push_back(netlist.get_atom_by_id(atom->get_id()));

    // The neighbours whose setup slack fell below the reference, named by their terminals.
    const auto degraded = [&](const TDB_NODE* node) {
        // The unknown value is ruled out first, so a node without timing is not mistaken for one
        // that got worse.
        return node != nullptr && get_node_worst_slack(node) != IRTM_SLACK_UNKNOWN &&
               get_node_worst_slack(node) < m_dom.ref_slack;
    };
    const auto add = [&](const TDB_NODE* node) {
        if (!degraded(node))
            return;
        // Downstream nodes are named by their output terminal, upstream nodes by their input
        // terminal. A node without that terminal is looked through by one level, and the nodes
        // behind it must be below the reference themselves.
        if (forward ? node->get_oterm() != nullptr : node->get_iterm() != nullptr)
        {
            m_dom.setup_degraded.push_back(forward ? CDB_ATOM_LOGICAL_PORT(node->get_oterm())
                                                   : CDB_ATOM_LOGICAL_PORT(node->get_iterm()));
            return;
        }
        if (forward)
        {
            // A node here without an output terminal leaves a null port in the list. The pruning
            // loop below removes it, because atom_of_port gives nullptr for it.
            for (const TDB_EDGE* edge : node->get_fanout_edges())
                if (const TDB_NODE* dst = edge->get_dst_node(); degraded(dst))
                    m_dom.setup_degraded.push_back(dst->get_oterm() != nullptr ? CDB_ATOM_LOGICAL_PORT(dst->get_oterm())
                                                                               : CDB_ATOM_LOGICAL_PORT());
        }
        else
            for (const TDB_EDGE* edge : get_fanin_edges(node, timing))
                if (const TDB_NODE* src = edge->get_src_node(); degraded(src))
                    m_dom.setup_degraded.push_back(src->get_iterm() != nullptr ? CDB_ATOM_LOGICAL_PORT(src->get_iterm())
                                                                               : CDB_ATOM_LOGICAL_PORT());
    };
    // Keepers are the starting points and are not tested themselves; only the nodes one edge away
    // are.
    irtm_for_each_keeper(*timing, m_changed_atoms, [&](const TDB_NODE* keeper) {
        if (forward)
            for (const TDB_EDGE* edge : keeper->get_fanout_edges())
                add(edge->get_dst_node());
        else
            for (const TDB_EDGE* edge : get_fanin_edges(keeper, timing))
                add(edge->get_src_node());
    });

    auto best = m_dom.setup_degraded.end();
    int best_slack = 0;
    for (auto it = m_dom.setup_degraded.begin(); it != m_dom.setup_degraded.end();)
    {
        const CDB_ATOM_NODE* atom = atom_of_port(netlist, *it);
        if (atom == nullptr)
        {
            fenro_debug_printf("    Setup degradation atom with atom-id %d missing", it->get_atom_id());
            it = m_dom.setup_degraded.erase(it);
            continue;
        }
        const int slack = slack_of_port(netlist, *it);
        const IRTM_FF* ff = atom->is_ff() ? find_ff(atom) : nullptr;
        // The list can hold entries from earlier calls, so each is tested again with current
        // timing. A register must also be tracked, not deleted and not bypassed, because otherwise
        // it has no stage to move.
        if (slack < m_dom.ref_slack && (!atom->is_ff() || (ff != nullptr && !ff->is_deleted() && !ff->is_bypassed())))
        {
            // best_slack starts at 0, so only a negative slack can win. With a reference of 50, a
            // neighbour at 20 stays in the list but is not chosen, and of -10 and -35 the second
            // is taken.
            if (slack < best_slack)
            {
                best_slack = slack;
                best = it;
            }
            ++it;
        }
        else
            it = m_dom.setup_degraded.erase(it);
    }
    if (best == m_dom.setup_degraded.end())
        return false;
    CDB_ATOM_NODE* atom = atom_of_port(netlist, *best);
    if (atom->is_ff())
    {
        IRTM_FF* ff = get_or_create_ff(atom);
        if (ff == nullptr)
            return false;
        // The register's slacks are refreshed and its id is noted as changed before it is queued,
        // as evaluate_move does for created registers.
        ff->update_slacks(true);
        m_changed_ff_ids.insert(static_cast<int>(atom->get_id()));
        queue_follow_up(*ff, ff->get_direction(), false, batch);
    }
    else
    {
        // A neighbour that is not a register can only be helped by rerouting, which needs the key
        // to be on and an input terminal to route to.
        if (!FENRO_KEYS::KELO_REROUTE_SETUP_FIX.read() || cdb_find_iterm(netlist, *best) == nullptr)
            return false;
        IRTM_PIN* pin = get_or_create_pin(*best);
        if (pin == nullptr || has_kind_bit(pin->failed_kinds(), IRTM_MOVE_KIND::REROUTE))
            return false;
        queue_follow_up(*pin, IRTM_MOVE_KIND::REROUTE, false, batch);
    }
    // Removing the chosen entry lets the next call go on to the next worst one. It comes last
    // because the iterator is still read above.
    m_dom.setup_degraded.erase(best);
    fenro_debug_printf("    Added setup degrading ff to queue=%zu", batch.size());
    return true;
}

// Follows a register move that could not be completed by queueing the register that stood in its
// way. Only the immediate neighbour is considered, and only while the trial is at WNS and the
// batch has room.
bool IRTM_MANAGER::queue_neighbour(std::size_t index, std::vector<IRTM_OBJ*>& batch)
{
    // The empty test must come first because top_move needs an entry. The entry at index must be a
    // register, since pins have no retiming direction to pass on.
    if (m_rtm_stack.empty() || top_move().kind == IRTM_MOVE_KIND::NONE || !m_dom.at_wns ||
        batch.size() >= static_cast<std::size_t>(m_dom.max_batch_size) || batch[index]->type() != IRTM_OBJ::FF)
        return false;
    const IRTM_MOVE& move = top_move();
    const bool forward = move.kind == IRTM_MOVE_KIND::FORWARD;
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    IRTM_KELO_UTIL& util = *irtm_util();
    CDB_ATOM_NODE* neighbour = nullptr;
    // A register already occupies the place the stage was meant for. Moving that neighbour in its
    // own direction can clear the way, so the atom owning the failed port is chosen: by input
    // terminal for a forward move, by output terminal for a backward one.
    if (move.fail_reason == IRTM_FAIL_NO_SLOT)
    {
        if (forward)
        {
            const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, move.fail_port);
            neighbour = iterm != nullptr ? iterm->get_my_node() : nullptr;
        }
        else if (move.kind == IRTM_MOVE_KIND::BACKWARD)
        {
            const CDB_ATOM_OTERM* oterm = cdb_find_oterm(netlist, move.fail_port);
            neighbour = oterm != nullptr ? oterm->get_my_node() : nullptr;
        }
    }
    else if (move.fail_reason == IRTM_FAIL_NO_REGISTER && forward)
    {
        const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, move.fail_port);
        const CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
        const CDB_ATOM_NODE* driver = source != nullptr ? source->get_my_node() : nullptr;
        const bool lut = util.is_retimeable_lut(driver);
        // When the driver is a retimeable cell, the search goes one cell further up and takes the
        // atom behind its first driven input. The carry input of an arithmetic cell is passed
        // over, as it is fed by the chain and not by a register.
        if (lut || util.is_retimeable_arith(driver))
            for (const CDB_ATOM_ITERM* input : driver->iterms())
                if (CDB_ATOM_OTERM* from = input->get_source(CDB_TRAVERSE::LOCAL);
                    from != nullptr && (lut || input->get_port_type() != DB_IPORT_CARRY_IN))
                {
                    neighbour = from->get_my_node();
                    break;
                }
    }
    else if (move.fail_reason == IRTM_FAIL_NO_REGISTER && move.kind == IRTM_MOVE_KIND::BACKWARD)
    {
        const CDB_ATOM_ITERM* iterm = cdb_find_iterm(netlist, move.fail_port);
        CDB_ATOM_NODE* cell = iterm != nullptr ? iterm->get_my_node() : nullptr;
        // Each cell type has its own output to follow: the combinational output for a LUT, the sum
        // output for an arithmetic cell. Anything else leaves output null and can only qualify as
        // a register itself.
        const CDB_ATOM_OTERM* output = util.is_retimeable_lut(cell) ? cell->get_output_term_by_type(DB_OPORT_COMB_OUT)
                                       : util.is_retimeable_arith(cell) ? cell->get_output_term_by_type(DB_SUM_OUT)
                                                                        : nullptr;
        // Only the first fanout is tried. If it turns out not to be a usable register, the checks
        // below end the attempt.
        if (output != nullptr)
            neighbour = output->has_fanout() ? output->get_first_fanout()->get_my_node() : nullptr;
        else if (is_retimeable_register(cell, true))
            neighbour = cell;
    }
    IRTM_FF* ff = get_or_create_ff(neighbour);
    // A bypassed register has no stage to move, and one that already failed in its own direction
    // would most likely fail again and use up the batch.
    if (ff == nullptr || ff->is_bypassed() || has_kind_bit(ff->failed_kinds(), ff->get_direction()))
        return false;
    queue_follow_up(*ff, ff->get_direction(), false, batch);
    fenro_debug_printf("    Batched moves, queue_size = %zu", batch.size());
    return true;
}
