// The location evaluator's search: candidate places, their margins and the best move and copy.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fitter/fenro/h/fenro_cluster_gen.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

// Scores places for one atom and keeps those whose timing margin beats the base margin, either as
// a move of the atom or as a copy that serves part of its loads. evaluate_locations settles which
// of the two is allowed, then passes places to evaluate_location, which asks the register or LUT
// estimator and records improvements in m_best. A paired search replaces that list with places
// that suit a LUT and its register together. best_candidate reads the list, so a search has to run
// before it. The move-only and copy-only flags and the loads' to_duplicate marks must be set
// before scoring starts.
constexpr int MAX_START = -2147483647;

// Margins are differences of two ints, so they are formed in 64 bits and cut back here. For
// example, 2147483647 - (-2147483647) is 4294967294 and becomes INT_MAX.
int clamp_to_int(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN + 1, INT_MAX));
}

// Adding 0.5 and truncating rounds non-negative coordinates: 3.4 gives 3 and 3.5 gives 4.
int nearest(float value)
{
    return static_cast<int>(value + 0.5f);
}

} // namespace

// The estimators lower their margins step by step, so once this returns false no further pin can
// rescue the place and they may stop. The comparison is strict: equalling the base margin is no
// help. With neither flag set, one improving kind is enough.
bool FENRO_LOC_EVAL::can_still_help(int dup_margin, int move_margin) const
{
    if (m_move_only)
        return move_margin > m_base_margin;
    if (m_dup_only)
        return dup_margin > m_base_margin;
    return dup_margin > m_base_margin || move_margin > m_base_margin;
}

bool FENRO_LOC_EVAL::estimate_margins(int x, int y, int lab, int sub, int& dup_margin, int& move_margin) const
{
    dup_margin = INT_MAX;
    move_margin = INT_MAX;
    if (m_atom->is_ff())
        return estimate_register_margins(x, y, lab, sub, dup_margin, move_margin);
    // Working out the output side first lets the fanin loop reject a place early, which pays when
    // there are at least as many inputs as outputs. Tightened fanins force this order.
    const bool outputs_first = m_fanins_tightened || m_fanins.size() >= m_fanouts.size();
    return estimate_lut_margins(x, y, lab, sub, outputs_first, dup_margin, move_margin);
}

bool FENRO_LOC_EVAL::estimate_register_margins(int x, int y, int lab, int sub, int& dup_margin, int& move_margin) const
{
    for (const PIN_ESTIMATE& fanin : m_fanins)
    {
        // An input held by hold_fixed keeps its delay because both ends move together, so it sets
        // no limit here.
        if (fanin.fixed)
            continue;
        const int n = estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub, fanin.iterm, false);
        // A copy gets its own delay estimate; a move-only search reuses n and saves the second
        // call.
        const int n_dup = m_move_only ? n
                                      : estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub,
                                                       fanin.iterm, true);
        // The new margin is the old one plus the delay saved: margin -40, old delay 500 and new
        // estimate 430 give 30.
        move_margin = std::min(move_margin, fanin.margin + fanin.delay - n);
        dup_margin = std::min(dup_margin, fanin.margin + fanin.delay - n_dup);
        if (!can_still_help(dup_margin, move_margin))
            return false;
    }
    // The scan ends at the first index examines_load refuses, so later loads are not looked at.
    for (std::size_t i = 0; i < m_fanouts.size() && examines_load(i); ++i)
    {
        const PIN_ESTIMATE& load = m_fanouts[i];
        const int n =
            load.fixed ? load.delay
                       : estimate_delay(x, y, lab, sub, load.x, load.y, load.lab_id, load.lab_sub, load.iterm, false);
        move_margin = std::min(move_margin, load.margin + load.delay - n);
        // A copy takes over just the marked loads, so the others limit the move alone.
        if (load.to_duplicate)
            dup_margin = std::min(dup_margin, load.margin + load.delay - n);
        if (!can_still_help(dup_margin, move_margin))
            return false;
    }
    return true;
}

bool FENRO_LOC_EVAL::estimate_lut_margins(int x, int y, int lab, int sub, bool outputs_first, int& dup_margin,
                                          int& move_margin) const
{
    int move_increase = MAX_START;
    int dup_increase = MAX_START;
    if (outputs_first)
        worst_fanout_deficits(x, y, lab, sub, dup_increase, move_increase);
    // The input side: the smallest margin left over the worst fanin. A LUT without recorded inputs starts
    // its paths itself, so its input side adds nothing.
    int input_side = m_fanins.empty() ? 0 : INT_MAX;
    for (const PIN_ESTIMATE& fanin : m_fanins)
    {
        const int n = fanin.fixed ? fanin.delay
                                  : estimate_delay(fanin.x, fanin.y, fanin.lab_id, fanin.lab_sub, x, y, lab, sub,
                                                   fanin.iterm, false);
        // How far this input stays above the worst fanin margin at the new place: margin 120,
        // delay 300, worst 100 and new estimate 250 leave 70.
        const int left = fanin.margin + fanin.delay - m_worst_fanin_margin - n;
        if (outputs_first && m_fanins_tightened)
        {
            // With tightened fanins each input is judged alone. One negative value rejects the
            // place, and inputs that pass add nothing to the final margin.
            if (left < 0)
                return false;
            continue;
        }
        input_side = std::min(input_side, left);
        // The output deficits are known in this order and input_side can only fall, so a failed
        // test here is final.
        if (outputs_first && !can_still_help(clamp_to_int(std::int64_t{input_side} - dup_increase),
                                             clamp_to_int(std::int64_t{input_side} - move_increase)))
            return false;
    }
    if (!outputs_first)
        worst_fanout_deficits(x, y, lab, sub, dup_increase, move_increase);
    if (outputs_first && m_fanins_tightened)
        input_side = 0;
    // An input side of -50 and a move deficit of -200 give a move margin of 150.
    move_margin = clamp_to_int(std::int64_t{input_side} - move_increase);
    dup_margin = clamp_to_int(std::int64_t{input_side} - dup_increase);
    return can_still_help(dup_margin, move_margin);
}

void FENRO_LOC_EVAL::record_candidate(LOC_KIND kind, int lab, int margin, int x, int y)
{
    m_best.push_back({kind, lab, margin, x, y, static_cast<int>(m_best.size())});
}

void FENRO_LOC_EVAL::evaluate_location(int x, int y, int lab, int sub)
{
    int dup_margin = INT_MAX;
    int move_margin = INT_MAX;
    if (!estimate_margins(x, y, lab, sub, dup_margin, move_margin))
        return;
    if (!m_dup_only && move_margin > m_base_margin)
    {
        // A place that beats the base but not the best so far is still recorded below.
        if (move_margin > m_best_move_margin)
        {
            m_best_move_margin = move_margin;
            if (m_verbose)
                fenro_debug_printf("NEW BEST MOVE [%d,%d] cl: %d  margin: %+d", x, y, lab, move_margin);
        }
        record_candidate(LOC_KIND::MOVE, lab, move_margin, x, y);
    }
    if (m_move_only)
        return;
    // Unless moves are ruled out, a copy is listed only when it beats the move at the same place.
    // With base 0 and move 80, a copy at 80 is dropped, while a copy at 90 is recorded beside the
    // move.
    if (dup_margin > m_base_margin && (m_dup_only || dup_margin > move_margin))
    {
        if (dup_margin > m_best_dup_margin)
        {
            m_best_dup_margin = dup_margin;
            if (m_verbose)
                fenro_debug_printf("NEW BEST DUP [%d,%d] cl: %d  margin: %+d", x, y, lab, dup_margin);
        }
        record_candidate(LOC_KIND::DUPLICATE, lab, dup_margin, x, y);
    }
}

void FENRO_LOC_EVAL::evaluate_locations(const CDB_ATOM_ITERM* iterm, const std::vector<CDB_ATOM_ITERM*>* subset,
                                        LOC_EVAL_MODE mode, const std::set<int>* excluded)
{
    // Candidates of an earlier run would mix with the new ones, so the list must be empty on
    // entry.
    if (!m_best.empty())
        FENRO_INTERNAL_ERROR("m_best.empty()");
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (!design.is_atom_modifiable(m_atom, true, true, true))
        return;
    if (mode == LOC_EVAL_MODE::MOVE_ONLY)
        m_move_only = true;
    if (!m_move_only)
    {
        if (mode == LOC_EVAL_MODE::DUP_SUBSET)
            m_dup_only = true;
        // A copy has to take some loads but not all of them. A null, empty or full subset turns
        // the search into a move-only one.
        if (subset != nullptr && !subset->empty() && subset->size() < m_fanouts.size())
        {
            for (PIN_ESTIMATE& load : m_fanouts)
                load.to_duplicate = std::find(subset->begin(), subset->end(), load.iterm) != subset->end();
        }
        else
        {
            m_move_only = true;
            m_dup_only = false;
        }
    }
    // A copy-only request that cannot make a copy, because of its subset or because the evaluator
    // was already move-only, ends without candidates.
    if (mode == LOC_EVAL_MODE::DUP_SUBSET && !m_dup_only)
        return;
    const FMAIN_LAB_MANAGER* labs = design.get_lab_mgr();
    // Without a LAB for the atom, places come from the search window and -1 is passed for the LAB.
    if (labs == nullptr || labs->get_lab_of_atom(m_atom, nullptr, nullptr) == -1)
    {
        for (const auto& [x, y] : init_search_window(iterm))
            if (x >= 0 && y >= 0 && design.is_usable_location(x, y))
                evaluate_location(x, y, -1, -1);
        return;
    }
    FENRO_CLUSTER_GEN generator(m_atom, nullptr);
    for (const CLUSTER_GEN_POINT& point : generator.points())
        if (excluded == nullptr || !excluded->contains(point.lab_id))
            evaluate_location(nearest(point.x), nearest(point.y), point.lab_id, -1);
}

// The link is an input of one atom and a load of the other, so searching both lists lets the same
// call serve either evaluator.
void FENRO_LOC_EVAL::hold_fixed(const CDB_ATOM_ITERM* iterm)
{
    for (std::vector<PIN_ESTIMATE>* records : {&m_fanins, &m_fanouts})
        for (PIN_ESTIMATE& record : *records)
            if (record.iterm == iterm)
                record.fixed = true;
}

// Both evaluators must judge against the same base margin. This leaves m_move_only set on the
// calling evaluator, so a caller that wants an earlier copy must take it out first.
void FENRO_LOC_EVAL::pair_and_evaluate(FENRO_LOC_EVAL& partner, const CDB_ATOM_ITERM* link,
                                       const std::set<int>* excluded)
{
    partner.m_base_margin = m_base_margin;
    partner.m_best_move_margin = m_base_margin;
    partner.m_best_dup_margin = m_base_margin;
    m_best_move_margin = m_base_margin;
    m_move_only = true;
    hold_fixed(link);
    partner.hold_fixed(link);
    evaluate_pair_in_hull(partner, excluded);
}

// Runs on the register's evaluator with the LUT as partner. Single-atom candidates are cleared
// before the modifiable test, so a partner that cannot be changed leaves no move at all.
void FENRO_LOC_EVAL::evaluate_paired_move(CDB_ATOM_OTERM* partner, const CDB_ATOM_ITERM* ff_iterm,
                                          const std::set<int>* excluded)
{
    if (m_dup_only)
        return;
    if (ff_iterm->get_my_node() != m_atom)
        FENRO_INTERNAL_ERROR("ff_iterm->get_my_node() == m_atom");
    m_best.clear();
    if (!FENRO_DESIGN::Get()->is_atom_modifiable(partner->get_my_node(), true, true, true))
        return;
    FENRO_LOC_EVAL lut(partner, *m_wns_map, true, m_verbose);
    pair_and_evaluate(lut, ff_iterm, excluded);
}

// The mirror case, run on the LUT's evaluator; ff_iterm is still the register's input.
void FENRO_LOC_EVAL::evaluate_paired_move_from_lut(CDB_ATOM_OTERM* ff_oterm, const CDB_ATOM_ITERM* ff_iterm,
                                                   const std::set<int>* excluded)
{
    if (m_dup_only)
        return;
    m_best.clear();
    if (!FENRO_DESIGN::Get()->is_atom_modifiable(m_atom, true, true, true))
        return;
    FENRO_LOC_EVAL reg(ff_oterm, *m_wns_map, true, m_verbose);
    pair_and_evaluate(reg, ff_iterm, excluded);
}

void FENRO_LOC_EVAL::evaluate_pair_in_hull(FENRO_LOC_EVAL& partner, const std::set<int>* excluded)
{
    FENRO_CLUSTER_GEN generator(m_atom, partner.m_atom);
    for (const CLUSTER_GEN_POINT& point : generator.points())
    {
        if (excluded != nullptr && excluded->contains(point.lab_id))
            continue;
        const int x = nearest(point.x);
        const int y = nearest(point.y);
        int own_dup = INT_MAX;
        int own_move = INT_MAX;
        int partner_dup = INT_MAX;
        int partner_move = INT_MAX;
        if (!estimate_margins(x, y, point.lab_id, -1, own_dup, own_move) ||
            !partner.estimate_margins(x, y, point.lab_id, -1, partner_dup, partner_move))
            continue;
        // A pair is as good as its weaker half: margins 120 and 70 over a base of 50 are recorded
        // as 70.
        const int move_margin = std::min(own_move, partner_move);
        if (move_margin <= m_base_margin)
            continue;
        if (move_margin > m_best_move_margin)
        {
            m_best_move_margin = move_margin;
            partner.m_best_move_margin = move_margin;
            if (m_verbose)
                fenro_debug_printf("NEW BEST MOVE [%d,%d] cl: %d  margin: %+d", x, y, point.lab_id, move_margin);
        }
        record_candidate(LOC_KIND::MOVE, point.lab_id, move_margin, x, y);
    }
}

// Returns the highest margin of this kind, the earliest one on a tie, or null if there is none.
// The pointer leads into m_best and must not be used after that vector grows or is cleared.
const LOC_CANDIDATE* FENRO_LOC_EVAL::best_candidate(LOC_KIND kind) const
{
    const LOC_CANDIDATE* best = nullptr;
    for (const LOC_CANDIDATE& candidate : m_best)
        if (candidate.kind == kind && (best == nullptr || candidate.margin > best->margin))
            best = &candidate;
    return best;
}
