/*
 * Chooses new positions for registers from their timing slack and adjusts their clock skew after a
 * move. One path places a register between its driver and a target point, the other between its
 * critical loads and the target, where it may split off a copy. Both weigh the two ends with the
 * same slack formula and reject positions too close to the target. The skew step is independent of
 * them and works on the registers a move created.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_delay_hint.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_flop_clock_skew.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_netlist.h"

#include <cstdlib>

namespace
{

struct POINT
{
    int x = -1;
    int y = -1;
    friend bool operator==(const POINT&, const POINT&) = default;
};

int manhattan(const POINT& a, const POINT& b)
{
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// The interconnect delay estimate from `from` to `to` for the terminal.
int estimate(const FENRO_TDB_API* tdb, const POINT& from, const POINT& to, const CDB_ATOM_ITERM* iterm)
{
    // A delay of 0 makes weighted_point return its source, so without annotation data no
    // intermediate point is computed.
    const FENRO_ANNO* anno = tdb->get_anno();
    if (!anno)
        return 0;
    FENRO_DELAY_HINT hint;
    hint.x1 = from.x;
    hint.y1 = from.y;
    hint.x2 = to.x;
    hint.y2 = to.y;
    hint.iterm = iterm;
    FENRO_4_DELAYS delays;
    return anno->estimate_ic_delay(hint, delays);
}

// The point the slack allows between `source` and `target`: the source itself when the slack covers the
// whole delay (or there is no delay to weigh by), else the point that spends the missing delay.
POINT weighted_point(const POINT& source, const POINT& target, int slack, int delay)
{
    if (slack >= delay || delay <= 0)
        return source;
    // The two weights add up to 1. With slack 25, delay 100 and x going from 10 to 30, the result
    // is 10 * 0.25 + 30 * 0.75 = 25. The less slack there is, the nearer the point lies to the
    // target.
    const double near = static_cast<double>(slack) / delay;
    const double far = static_cast<double>(delay - slack) / delay;
    return POINT{static_cast<int>(source.x * near + target.x * far),
                 static_cast<int>(source.y * near + target.y * far)};
}

} // namespace

// Returns false without moving anything when the pin has no placed driver or the position would
// gain nothing over the target.
bool FENRO_RETIME::get_move_target(const FENRO_RTM_FLOP* flop, int slack, int tx, int ty)
{
    // A critical pin index outside the pin array falls back to the data pin, which keeps the
    // lookup in range.
    const unsigned pin = flop->m_crit_pin < MAX_INPUT_PINS ? flop->m_crit_pin : static_cast<unsigned>(DATA);
    const CDB_ATOM_ITERM* iterm = flop->m_pins[pin];
    const CDB_ATOM_OTERM* driver = iterm ? iterm->get_source() : nullptr;
    POINT source;
    if (!driver || !driver->get_my_node()->get_eplace_location(source.x, source.y))
        return false;
    const POINT target{tx, ty};
    POINT candidate = weighted_point(source, target, slack, estimate(m_tdb, source, target, iterm));
    // Short hops are not made at either end. With a threshold of 4, the driver at x = 0 and the
    // target at x = 20, a candidate at 10 is used, one at 3 snaps back to 0, and one at 18 is
    // refused.
    if (manhattan(candidate, source) > m_wire_retime_distant)
    {
        if (manhattan(candidate, target) <= m_wire_retime_distant)
            return false;
    }
    else
        candidate = source;
    if (candidate == target)
        return false;
    FENRO_DESIGN::Get()->set_atom_xy(flop->m_atom, candidate.x, candidate.y, false);
    return true;
}

// Finds the loads whose margin is close to the register's own and places the register, or a copy
// that drives just those loads, between them and the target. At least one load must match the
// register's margin exactly, because its position is the starting point.
bool FENRO_RETIME::move_toward_fanouts(const FENRO_RTM_FLOP* flop, int slack, int tx, int ty,
                                       FENRO_CTREE_MARKER*& marker)
{
    const int reference_margin = flop->key();
    const int window = m_wire_retime_margin_diff;
    const TDB_NETLIST* netlist = m_tdb->get_timing_netlist();
    std::vector<CDB_ATOM_ITERM*> critical;
    int non_critical = 0;
    const CDB_ATOM_ITERM* reference = nullptr;
    POINT reference_point;
    for (CDB_ATOM_ITERM* load : flop->m_q->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const TDB_NODE* node = netlist ? netlist->get_tdb_node_from_iterm(load) : nullptr;
        // A load without a timing node gets the largest margin, which normally puts it among the
        // non-critical ones.
        const int margin = node ? m_tdb->get_node_min_margin(node, reference_wns_map, false) : INT_MAX;
        // The subtraction is done in 64 bits because INT_MAX minus a negative margin would
        // overflow an int. With a window of 10, a difference of 19 is still critical and 20 is
        // not.
        if (std::llabs(static_cast<long long>(margin) - reference_margin) >= 2LL * window)
        {
            ++non_critical;
            continue;
        }
        POINT where;
        if (!load->get_my_node()->get_eplace_location(where.x, where.y))
            return false;
        // One position has to serve the critical loads, so a load more than 2 units from the
        // reference found so far ends the attempt.
        if (reference && manhattan(where, reference_point) > 2)
            return false;
        if (margin == reference_margin)
        {
            reference = load;
            reference_point = where;
        }
        critical.push_back(load);
    }
    if (!reference)
        return false;
    const POINT target{tx, ty};
    const POINT candidate =
        weighted_point(reference_point, target, slack, estimate(m_tdb, reference_point, target, reference));
    if (manhattan(candidate, target) <= m_wire_retime_distant)
        return false;
    const POINT location = manhattan(candidate, reference_point) > m_wire_retime_distant ? candidate : reference_point;
    if (location == target)
        return false;
    if (non_critical > window)
    {
        FENRO_AMU* amu = FENRO_AMU::Get();
        // The marker is taken before the copy is made, so the caller can return to the state
        // without it. When the register itself is moved, the caller's marker is left unchanged.
        marker = amu->ctree()->get_marker();
        CDB_ATOM_OTERM* copy = amu->dup_oterm(flop->m_q, critical);
        if (!copy)
            return false;
        // The copy takes the critical loads and moves; the original stays in place for the others.
        FENRO_DESIGN::Get()->set_atom_xy(copy->get_my_node(), location.x, location.y, false);
        return true;
    }
    FENRO_DESIGN::Get()->set_atom_xy(flop->m_atom, location.x, location.y, false);
    return true;
}

// The first nonzero clock edge delay among the new registers stands for all of them, and they all
// receive the same skew. If each delay is 0, nothing is set.
bool FENRO_RETIME::ApplyResultSkew(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const
{
    if (!FENRO_RACAD_MGR::is_racad_active())
        return true;
    int delay = 0;
    for (const CDB_ATOM_NODE* atom : state.m_new_atoms)
    {
        delay = m_tdb->get_clock_edge_delay(atom);
        if (delay != 0)
            break;
    }
    if (delay == 0)
        return true;
    // A forward move puts the register behind the LUT, where data arrives later, so its clock is
    // delayed by one minimum LUT delay; a backward move does the opposite. From 300 with a LUT
    // delay of 50, the result is 350 or 250.
    const int moved = state.m_is_forward ? delay + min_lut_delay() : delay - min_lut_delay();
    for (const CDB_ATOM_NODE* atom : state.m_new_atoms)
        set_flop_clock_skew(atom, moved);
    fenro_rtm_debug(2, "Set resulting skew from %d -> %d", delay, moved);
    return true;
}
