// LAB legalisation of retiming moves: a move adds registers to LABs, takes registers out of ALMs and
// changes LUT inputs, so the LABs it touches are re-annotated and made legal again with the LAB legaliser,
// at once or deferred to the end of the move. A failure goes back to the move, which then rolls back.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_rtm_lab_legalizer.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <memory>
#include <set>

// The LAB is the key, so scheduling it again adds nothing and prints nothing.
// LegalizeScheduledLabs later empties the collection.
void FENRO_RETIME::ScheduleLabLegalization(int lab)
{
    if (m_move_legalization_set.emplace(lab, true).second)
        fenro_rtm_debug(m_debug_level, "Schedule legalization of lab %d", lab);
}

// Succeeds at once when there is no new register or the LUT is not placed, since no LAB was
// changed. Otherwise the register and the LUT are annotated before anything else, so that the
// legaliser works on the netlist as the move left it.
bool FENRO_RETIME::LegalizeAfterMove(CDB_ATOM_NODE* lut, CDB_ATOM_NODE* reg,
                                     const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state)
{
    const int lab = fenro_rtm_lab_of(lut);
    if (!reg || lab == -1)
        return true;
    FENRO_AMU* amu = FENRO_AMU::Get();
    amu->anno_node(reg, true, true, false, false);
    amu->anno_node(lut, true, false, false, false);
    if (m_defer_legal)
    {
        ScheduleLabLegalization(lab);
        return true;
    }
    FENRO_RTM_LAB_LEGALIZER legalizer(m_legal_max_moves, reference_wns_map);
    bool result = legalizer.legalize(lab);
    // Starting with the LUT's own LAB keeps a swapped LUT there from causing a second run. With
    // the LUT in LAB 7 and swapped LUTs in 7, 9 and 9, LAB 7 is legalised once and then LAB 9
    // once.
    std::set<int> handled{lab};
    for (const CDB_ATOM_NODE* swapped : state.m_swapped_luts)
    {
        // One failure fails the whole move, so the remaining LABs are not worth the effort.
        if (!result)
            break;
        const int other = fenro_rtm_lab_of(swapped);
        if (other != -1 && handled.insert(other).second)
            result = legalizer.legalize(other);
    }
    return result;
}

// Legalises the scheduled LABs together in one call, then tests the LABs of the atoms' drivers.
// The driver LABs are tested and not repaired, so an illegal one fails the move.
bool FENRO_RETIME::LegalizeScheduledLabs(const std::vector<CDB_ATOM_NODE*>& atoms)
{
    if (m_move_legalization_set.empty())
        return true;
    std::set<int> scheduled;
    for (const auto& [lab, flag] : m_move_legalization_set)
        scheduled.insert(lab);
    FENRO_RTM_LAB_LEGALIZER legalizer(m_legal_max_moves, reference_wns_map);
    bool result = legalizer.legalize(scheduled);
    if (result && !atoms.empty() && fenro_rtm_lab_of(atoms.front()) != -1)
    {
        // The drivers' LABs lost or changed loads too: the ones not legalised above must still be legal.
        const FENRO_DESIGN* design = FENRO_DESIGN::Get();
        std::set<int> seen;
        for (const CDB_ATOM_NODE* atom : atoms)
        {
            for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            {
                if (atom->is_ff() && iterm->is_used_as(DB_IPORT_CLK))
                    continue;
                const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
                if (!source)
                    continue;
                const int lab = fenro_rtm_lab_of(source->get_my_node());
                // Each LAB is tested once however many drivers it holds, and a scheduled LAB was
                // already made legal by the call above.
                if (lab == -1 || !seen.insert(lab).second || scheduled.contains(lab))
                    continue;
                if (!design->is_lab_legal(lab, 0))
                {
                    result = false;
                    break;
                }
            }
            if (!result)
                break;
        }
    }
    // The schedule is emptied after a failure as well, so the LABs of a failed attempt do not leak
    // into the next move.
    m_move_legalization_set.clear();
    return result;
}

// Works in a fixed order: annotate the LUT's edges, defer or improve the register margins,
// legalise, retry with the LUT taken out, and finally test the fanout LABs. The result speaks of
// legality; a cost that got worse during legalisation is logged and left to the caller.
bool FENRO_RETIME::LegalizeBackwardMove(CDB_ATOM_OTERM* lut_output, const FENRO_RTM_FLOP* flop,
                                        const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool improve_margin)
{
    CDB_ATOM_NODE* lut = lut_output->get_my_node();
    const int lab = fenro_rtm_lab_of(lut);
    if (lab == -1)
    {
        if (m_stgy->stgy() == FENRO_STRATEGY_POST_QUENCH)
            FENRO_INTERNAL_ERROR("m_stgy->stgy() != FENRO_POST_QUENCH");
        return true;
    }
    FENRO_AMU* amu = FENRO_AMU::Get();
    // An expired flop no longer stands for a register on this output, so the annotation is
    // skipped. With tracking on, the change tree gets its record before the annotation is made.
    if (flop && !FENRO_RTM_FLOP::IsExpired(flop))
    {
        if (!amu->in_vcm_mode() && amu->is_tracking_enabled())
            amu->ctree()->push_change(
                std::make_unique<FENRO_CTREE_ANNO_RECORD>(lut, lut_output, false, true, false, false));
        amu->annotate_edges(lut, false, true, lut_output);
    }
    // Improving the margin needs the positions now, so it rules out deferral.
    if (!improve_margin && m_defer_bwd_legal)
    {
        ScheduleLabLegalization(lab);
        return true;
    }
    FENRO_RTM_LAB_LEGALIZER legalizer(m_legal_max_moves, reference_wns_map);
    if (improve_margin)
    {
        if (!state.IsNotWorseThanLast())
        {
            // Registers with a margin above the saved cost are left alone. With a bound of -50, a
            // register at -20 is skipped, while one at -80 or exactly -50 is moved to a better
            // place if possible.
            const int bound = state.get_saved_cost();
            for (CDB_ATOM_NODE* atom : state.m_new_atoms)
            {
                const int margin = m_tdb->get_atom_min_margin(atom, reference_wns_map);
                if (bound < margin)
                    continue;
                fenro_rtm_debug(m_debug_level, "Try to improve ff margin (%d <= %d)", margin, bound);
                if (!legalizer.improve_loc(atom, lab, bound))
                    break;
            }
        }
        // The moves above may have repaired the cost, so it is tested again. If it is still worse,
        // legalising would be wasted work.
        if (!state.IsNotWorseThanLast())
        {
            fenro_rtm_debug(m_debug_level, "BAIL before blegal");
            return false;
        }
    }
    bool result = legalizer.legalize(lab);
    // A chain member has to keep its place in the chain, so this retry is for LUTs outside chains.
    if (!result && !is_lcell_part_of_a_chain(lut))
    {
        // The LUT out of its ALM slot gives the legaliser a free hand with it.
        fenro_rtm_debug(m_debug_level, "DUDE: Blegal fails at backwards legalize");
        fenro_rtm_debug(m_debug_level, "DUDE: Try again with comb");
        amu->remove_from_lab(lut);
        amu->add_atom_to_lab(lut, lab, -1, -1);
        result = legalizer.legalize(lab);
        fenro_rtm_debug(m_debug_level, result ? "DUDE: With comb succeeds" : "DUDE: With comb fails");
    }
    // Legalising one LAB says nothing about the LABs of the loads or of swapped LUTs, so these are
    // tested after the last placement change.
    if (result && !IsCarryChainFanoutLegal({lut_output}, state))
    {
        fenro_rtm_debug(m_debug_level, "Fanout became illegal");
        result = false;
    }
    if (!state.IsNotWorseThanLast())
        fenro_rtm_debug(m_debug_level, "Cost worse after legalize");
    return result;
}

// The deferred counterpart of the margin step in LegalizeBackwardMove: register positions are
// improved first, and the scheduled LABs are legalised afterwards because those moves can disturb
// them.
bool FENRO_RETIME::LegalizeScheduledLabsWithMargin(const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                                                   const std::vector<CDB_ATOM_NODE*>& atoms)
{
    if (m_move_legalization_set.empty())
        return true;
    const int bound = state.get_saved_cost();
    if (!state.IsNotWorseThanLast())
    {
        FENRO_RTM_LAB_LEGALIZER legalizer(m_legal_max_moves, reference_wns_map);
        // The flag selects whether the caller's atoms or the registers created by the move are
        // tried. The loop ends at the first register that cannot be improved.
        for (CDB_ATOM_NODE* atom : m_bwd_legalize_fix ? atoms : state.m_new_atoms)
        {
            const int margin = m_tdb->get_atom_min_margin(atom, reference_wns_map);
            if (bound < margin)
                continue;
            fenro_rtm_debug(m_debug_level, "Try to improve ff margin (%d <= %d)", margin, bound);
            if (!legalizer.improve_loc(atom, -1, bound))
                break;
        }
        if (!state.IsNotWorseThanLast())
        {
            fenro_rtm_debug(m_debug_level, "BAIL before blegal");
            return false;
        }
    }
    const bool result = LegalizeScheduledLabs(atoms);
    if (!state.IsNotWorseThanLast())
        fenro_rtm_debug(m_debug_level, "Cost worse after legalize");
    return result;
}
