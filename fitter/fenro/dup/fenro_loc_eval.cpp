// The location evaluator's records and its per-place estimates.

#include "fitter/fenro/h/fenro_loc_eval.h"

#include <algorithm>

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

namespace
{

// The LAB and ALE of an atom in the placer's LAB model; -1 for both when it has none or the LAB is excluded.
void lab_of(const CDB_ATOM_NODE* atom, int& lab, int& sub)
{
    lab = -1;
    sub = -1;
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (labs == nullptr || atom == nullptr)
        return;
    int ale = -1;
    const int found = labs->get_lab_of_atom(atom, &ale, nullptr);
    if (found == -1 || labs->is_lab_excluded(found))
        return;
    lab = found;
    sub = ale;
}

bool by_margin(const PIN_ESTIMATE& a, const PIN_ESTIMATE& b)
{
    return a.margin < b.margin;
}

// Read on first use.
int fanout_fix()
{
    static const int value = FENRO_KEYS::LOC_EVAL_FANOUT_FIX.read();
    return value;
}

// Tells pins on ordinary routing from those on a global signal; only the former become estimates
// in the two collectors.
bool is_local_load(const CDB_ATOM_ITERM* iterm)
{
    const int global = iterm->get_global();
    return global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

} // namespace

// The order matters: init_estimates needs the collected pins, and the bound at the end needs the
// base margin it computes. High-fanout mode starts when the collected loads reach m_hf_limit, and
// a limit or cutoff below 1 turns it off.
FENRO_LOC_EVAL::FENRO_LOC_EVAL(CDB_ATOM_OTERM* driver, const FENRO_WNS_MAP& wns_map, bool move_only, bool verbose)
    : m_wns_map(&wns_map), m_driver(driver), m_atom(driver->get_my_node()),
      m_hf_cutoff(fenro_settings().fenro_loc_eval_hf_cutoff), m_hf_limit(fenro_settings().fenro_loc_eval_hf_limit),
      m_max_edge_eval(fenro_settings().fenro_loc_eval_max_edge_eval), m_move_only(move_only), m_verbose(verbose)
{
    collect_fanins();
    collect_fanouts();
    init_estimates();
    if (m_hf_limit < 1 || m_hf_cutoff < 1 || static_cast<int>(m_fanouts.size()) < m_hf_limit)
        return;
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int allowance = fenro_settings().fenro_loc_eval_hf_allow_cnt;
    // During this recompile fixup the evaluations of an atom are counted across objects, and the
    // first ones up to the allowance stay exhaustive. With an allowance of 2, the third evaluation
    // is the first to use the high-fanout limits.
    if (RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro() && allowance != -1)
    {
        AMM_ATOM_ATTR_SPARSE<int>& counts = design.hf_cnt_attr();
        int count = 0;
        counts.get(m_atom, count);
        counts.set(m_atom, ++count);
        if (count <= allowance)
            return;
    }
    m_high_fanout = true;
    // Loads with a margin above this are left out by examines_load. A base margin of -300 and a
    // cutoff of 100 give a bound of -200.
    m_hf_margin_bound = m_base_margin + m_hf_cutoff;
}

// INT_MAX stands for a pin without a timing node, and both collectors drop pins with that value.
int FENRO_LOC_EVAL::iterm_margin(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = FENRO_DESIGN::Get()->get_tdb()->get_tdb_node_from_iterm(iterm);
    return node != nullptr ? sta_get_min_margin(*m_wns_map, node, true) : INT_MAX;
}

// Keeps the connected input pins that have a source with a known position and a usable margin. The
// position and LAB stored are those of the source, since that is the far end of the connection.
void FENRO_LOC_EVAL::collect_fanins()
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (CDB_ATOM_ITERM* iterm : m_atom->iterms())
    {
        if (iterm == nullptr || !iterm->is_connected() || !is_local_load(iterm))
            continue;
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr || source->get_my_node() == nullptr)
            continue;
        PIN_ESTIMATE est;
        if (!design.get_term_xy(source, est.x, est.y))
            continue;
        if (design.get_tdb()->get_tdb_node_from_iterm(iterm) == nullptr)
            continue;
        est.margin = iterm_margin(iterm);
        if (est.margin == INT_MAX)
            continue;
        est.iterm = iterm;
        lab_of(source->get_my_node(), est.lab_id, est.lab_sub);
        m_fanins.push_back(est);
    }
    // Puts the worst margin first, where estimate_path_delta looks for it; the stable sort keeps
    // pin order on equal margins.
    std::stable_sort(m_fanins.begin(), m_fanins.end(), by_margin);
}

void FENRO_LOC_EVAL::collect_fanouts()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_TDB_API& tdb = *design.get_tdb();
    bool fix_checked = false;
    for (CDB_ATOM_ITERM* load : m_driver->fanout(CDB_TRAVERSE::FLATTEN))
    {
        // Ends the scan instead of skipping the load, so nothing after the first load on a global
        // signal is collected.
        if (!is_local_load(load))
            break;
        const CDB_ATOM_NODE* atom = load->get_my_node();
        PIN_ESTIMATE est;
        if (atom == nullptr || !design.get_term_xy(load, est.x, est.y))
            continue;
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(load);
        if (node == nullptr)
            continue;
        // Done once per driver, at the first load with an interconnect edge. If the edge's source
        // has more fanout edges than the setting, the timing netlist is updated before this load's
        // margin is read: with a setting of 10, 11 edges trigger it and 10 do not. A setting below
        // 1 disables it.
        if (!fix_checked)
            for (const TDB_EDGE* edge : node->get_fanin_edges())
            {
                if (!edge->is_ic())
                    continue;
                fix_checked = true;
                const TDB_NODE* source = edge->get_src_node();
                const int fix = fanout_fix();
                if (fix >= 1 && source != nullptr && fix < static_cast<int>(source->get_fanout_edges().size()))
                {
                    tdb.update_timing_netlist();
                    (void)tdb.get_wns_map();
                }
                break;
            }
        est.margin = iterm_margin(load);
        if (est.margin == INT_MAX)
            continue;
        est.iterm = load;
        lab_of(atom, est.lab_id, est.lab_sub);
        m_fanouts.push_back(est);
    }
    // Ascending margins are a requirement, not a convenience: the loops guarded by examines_load
    // stop at the first load it rejects.
    std::stable_sort(m_fanouts.begin(), m_fanouts.end(), by_margin);
}

// Records the delay of each connection at the atom's present place, the baseline from which later
// estimates take their change. The smallest margin over all pins becomes the base that a new place
// has to beat.
void FENRO_LOC_EVAL::init_estimates()
{
    int x = -1;
    int y = -1;
    FENRO_DESIGN::Get()->get_term_xy(m_driver, x, y);
    int lab = -1;
    int sub = -1;
    lab_of(m_atom, lab, sub);
    for (PIN_ESTIMATE& fanin : m_fanins)
    {
        fanin.delay = estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub, fanin.iterm, false);
        m_base_margin = std::min(m_base_margin, fanin.margin);
        m_worst_fanin_margin = std::min(m_worst_fanin_margin, fanin.margin);
    }
    for (PIN_ESTIMATE& load : m_fanouts)
    {
        load.delay = estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, false);
        m_base_margin = std::min(m_base_margin, load.margin);
    }
    // Both bests start at the present margin, so a place that merely equals it is no gain.
    m_best_dup_margin = m_base_margin;
    m_best_move_margin = m_base_margin;
    estimate_path_delta(x, y, lab, sub);
}

// Estimates the delay of one connection from source place 1 to sink place 2, with -1 for an
// unknown LAB or ALE. It returns 0 when there is no sink pin or no annotation object.
int FENRO_LOC_EVAL::estimate_delay(int x1, int y1, int lab1, int sub1, int x2, int y2, int lab2, int sub2,
                                   const CDB_ATOM_ITERM* sink, bool duplicate)
{
    if (sink == nullptr)
        return 0;
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const FENRO_ANNO* anno = tdb.get_anno();
    if (anno == nullptr)
        return 0;
    FENRO_DELAY_HINT hint;
    hint.x1 = x1;
    hint.y1 = y1;
    hint.x2 = x2;
    hint.y2 = y2;
    hint.src_lab = lab1;
    hint.src_ale = sub1;
    hint.dst_lab = lab2;
    hint.dst_ale = sub2;
    hint.iterm = sink;
    // A copy's connection is new: the sink's present packing with its driver does not carry over.
    hint.ignore_packing = duplicate;
    FENRO_4_DELAYS delays;
    const int estimate = anno->estimate_ic_delay(hint, delays);
    const TDB_NODE* node = tdb.get_tdb_node_from_iterm(sink);
    if (!anno->use_curr_anno() || node == nullptr)
        return estimate;
    const FENRO_4_DELAYS delta = anno->get_node_delta(node->get_id());
    // Corrects the rise and fall maxima by the node's own deltas and averages them. Delays of 100
    // and 120 with deltas of 10 each give (110 + 130) / 2 = 120.
    return ((delays.max_rise + delta.max_rise) + (delays.max_fall + delta.max_fall)) / 2;
}

// Compares a direct hop from the worst fanin's source to the worst load with the two hops through
// the atom. Estimates of 500 direct, 300 out and 400 in give -200, so a negative value means the
// detour costs time. Without fanins or loads the member is left alone.
void FENRO_LOC_EVAL::estimate_path_delta(int x, int y, int lab, int sub)
{
    if (m_fanins.empty() || m_fanouts.empty())
        return;
    const PIN_ESTIMATE& fanin = m_fanins.front();
    const PIN_ESTIMATE& load = m_fanouts.front();
    const int direct = estimate_delay(fanin.x, fanin.y, -1, -1, load.x, load.y, -1, -1, fanin.iterm, false);
    const int out = estimate_delay(x, y, -1, -1, load.x, load.y, -1, -1, load.iterm, false);
    const int in = estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub, load.iterm, false);
    m_path_delta = direct - out - in;
}

// Outside high-fanout mode every load counts. Otherwise the margin must not exceed the bound, and
// a positive m_max_edge_eval also caps the index. Once an index is rejected, all later ones are
// too, because margins ascend.
bool FENRO_LOC_EVAL::examines_load(std::size_t index) const
{
    if (!m_high_fanout)
        return true;
    if (m_fanouts[index].margin > m_hf_margin_bound)
        return false;
    return m_max_edge_eval <= 0 || static_cast<int>(index) < m_max_edge_eval;
}

// Gives the largest deficit over the examined loads, a deficit being the negated margin the load
// would have from the new place. With margin -200 and a delay going from 500 to 450, it is 450 -
// 500 + 200 = 150, so the new margin is -150. Duplicate deficits cover only the loads marked
// to_duplicate.
void FENRO_LOC_EVAL::worst_fanout_deficits(int x, int y, int lab, int sub, int& worst_dup, int& worst_move) const
{
    // Left in place when no load contributes; unlike INT_MIN, this value can be negated without
    // overflow.
    worst_dup = INT_MIN + 1;
    worst_move = INT_MIN + 1;
    for (std::size_t i = 0; i < m_fanouts.size() && examines_load(i); ++i)
    {
        const PIN_ESTIMATE& load = m_fanouts[i];
        // A fixed load keeps its recorded delay, so its deficit is just the negated margin
        // wherever the atom goes.
        const int move =
            load.fixed ? load.delay
                       : estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, false);
        worst_move = std::max(worst_move, move - load.delay - load.margin);
        if (!load.to_duplicate)
            continue;
        const int dup =
            load.fixed ? load.delay
                       : estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, true);
        worst_dup = std::max(worst_dup, dup - load.delay - load.margin);
    }
}

// Computes the same deficits but tests after each load whether the place still beats the base
// margin. With no load examined the answer is false. On an early false, the two outputs cover only
// the loads seen so far.
bool FENRO_LOC_EVAL::fanouts_beat_base(int x, int y, int lab, int sub, int dup_base, int move_base, int& worst_dup,
                                       int& worst_move) const
{
    worst_dup = INT_MIN + 1;
    worst_move = INT_MIN + 1;
    bool dup_set = false;
    bool move_set = false;
    bool examined = false;
    bool qualifies = false;
    for (std::size_t i = 0; i < m_fanouts.size() && examines_load(i); ++i)
    {
        examined = true;
        const PIN_ESTIMATE& load = m_fanouts[i];
        const int move =
            load.fixed ? load.delay
                       : estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, false);
        worst_move = std::max(worst_move, move - load.delay - load.margin);
        move_set = true;
        if (load.to_duplicate)
        {
            const int dup = load.fixed ? load.delay
                                       : estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub,
                                                        load.iterm, true);
            worst_dup = std::max(worst_dup, dup - load.delay - load.margin);
            dup_set = true;
        }
        const int move_margin = move_set ? move_base - worst_move : INT_MAX;
        // Until a load marked to_duplicate has been seen there is no deficit to subtract, so the
        // copy's margin counts as unlimited.
        const int dup_margin = dup_set ? dup_base - worst_dup : INT_MAX;
        if (m_move_only)
            qualifies = m_base_margin < move_margin;
        else
            qualifies = m_base_margin < dup_margin || (!m_dup_only && m_base_margin < move_margin);
        // The worst deficits can only grow, so a later load cannot make a failed place qualify
        // again. The comparison is strict: with base margin -200 and dup_base 0, a deficit of 150
        // passes with -150, while 200 gives -200 and fails.
        if (!qualifies)
            return false;
    }
    return examined && qualifies;
}

// Compares predicted margins with those now in the timing map and prints the outcome, changing
// nothing. The atom is either the evaluated one after a move or a copy of it, which is told by
// comparing pointers.
void FENRO_LOC_EVAL::check_margin_estimates(const CDB_ATOM_NODE* atom) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    int x = -1;
    int y = -1;
    if (const CDB_ATOM_OTERM* output = design.single_oterm(atom); output != nullptr)
        design.get_term_xy(output, x, y);
    else
        atom->get_eplace_location(x, y);
    int lab = -1;
    int sub = -1;
    lab_of(atom, lab, sub);
    const bool duplicate = atom != m_atom;
    // A register ends the path at its input and starts a new one at its output, so the change on
    // each side is checked by itself. A combinational cell needs both sides combined, as done
    // below.
    if (m_atom->is_ff())
    {
        for (const PIN_ESTIMATE& fanin : m_fanins)
        {
            const CDB_ATOM_ITERM* iterm = duplicate ? design.find_matching_iterm(atom, fanin.iterm) : fanin.iterm;
            const int delta =
                estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub, iterm, duplicate) -
                fanin.delay;
            show_margin_check(duplicate ? atom : nullptr, fanin, delta, 0, 0);
        }
        for (const PIN_ESTIMATE& load : m_fanouts)
        {
            // The copy drives only the loads marked for it, so the others say nothing about its
            // place.
            if (duplicate && !load.to_duplicate)
                continue;
            const int delta =
                estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, false) -
                load.delay;
            const int estimate = load.margin - delta;
            const int real = iterm_margin(load.iterm);
            const TDB_NODE* node = design.get_tdb()->get_tdb_node_from_iterm(load.iterm);
            fenro_debug_printf("CHECK %s delta-delay: %d  margin: %d  real: %d  edge: %s",
                               estimate == real ? "OK" : "** Mismatch", delta, estimate, real,
                               node != nullptr ? node->get_string_name() : design.get_iterm_name(load.iterm));
        }
        return;
    }
    int worst_dup = 0;
    int worst_move = 0;
    worst_fanout_deficits(x, y, lab, sub, worst_dup, worst_move);
    // A copy answers for the loads handed to it, a moved atom for all examined loads.
    const int extra = duplicate ? worst_dup : worst_move;
    for (const PIN_ESTIMATE& fanin : m_fanins)
    {
        const CDB_ATOM_ITERM* iterm = duplicate ? design.find_matching_iterm(atom, fanin.iterm) : fanin.iterm;
        const int delta =
            estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub, iterm, false) - fanin.delay;
        show_margin_check(duplicate ? atom : nullptr, fanin, delta, extra, m_worst_fanin_margin);
    }
}

// Subtracts the delay change d1, the load deficit d2 and the worst fanin margin d3 from the pin's
// margin. With margin -100, d3 = -200, d2 = 150 and d1 = 20, the estimate is -70: the pin is 100
// better than the worst fanin, on a path now at -150, and loses 20. A null atom selects the
// original's own pin.
void FENRO_LOC_EVAL::show_margin_check(const CDB_ATOM_NODE* atom, const PIN_ESTIMATE& est, int d1, int d2, int d3) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int estimate = est.margin - d3 - d2 - d1;
    const CDB_ATOM_ITERM* iterm = atom != nullptr ? design.find_matching_iterm(atom, est.iterm) : est.iterm;
    const TDB_NODE* node = iterm != nullptr ? design.get_tdb()->get_tdb_node_from_iterm(iterm) : nullptr;
    // With no pin or timing node there is no measured margin, and INT_MAX is printed in its place.
    const int real = node != nullptr ? sta_get_min_margin(*m_wns_map, node, true) : INT_MAX;
    // A terminal without a timing node is named by its pin.
    const std::string name = node != nullptr    ? node->get_string_name()
                             : iterm != nullptr ? design.get_iterm_name(iterm)
                                                : std::string("(no terminal)");
    fenro_debug_printf("CHECK %s delta-delay: %d  margin: %d  real: %d  edge: %s",
                       estimate == real ? "OK" : "** Mismatch", d1, estimate, real, name);
}
