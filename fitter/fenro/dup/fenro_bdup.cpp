// The B-DUP generator and its two-level BI-DUP solution.

#include "fitter/fenro/h/fenro_bdup.h"

#include <climits>

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_node.h"

// Accepts a combinational cell whose connected inputs all come straight from registers, and
// returns null otherwise. Unconnected inputs are passed over, so they do not rule a cell out.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_BDUP::visit_driver(FENRO_APPLY&, CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM*)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || !atom->is_lcell_comb())
        return nullptr;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
        if (source == nullptr || source->get_my_node() == nullptr || !source->get_my_node()->is_ff())
            return nullptr;
    }
    return std::make_unique<FENRO_APPLY_DRIVER>();
}

void FENRO_BDUP::generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    out.push_back(
        std::make_unique<FENRO_BDUP_SOLN>(*FENRO_DESIGN::Get()->get_tdb(), fenro_settings().fenro_bdup_allow_margin));
}

FENRO_BDUP_SOLN::FENRO_BDUP_SOLN(FENRO_TDB_API& tdb, int allow_margin) : m_tdb(tdb), m_allow_margin(allow_margin)
{
}

bool FENRO_BDUP_SOLN::implement()
{
    // The timing netlist is brought up to date before the snapshot. The snapshot stays in
    // m_wns_map because the second level still judges margins by the state before the LUT was
    // duplicated.
    m_tdb.update_timing_netlist();
    m_wns_map = m_tdb.get_wns_map();
    const int cost_before = FENRO_TDB_API::get_wns_cost(m_wns_map);
    const int pin_before = m_tdb.get_iterm_wns_cost(m_iterm);

    FENRO_MDUP lut_dup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    lut_dup.m_tighten_fanin_margins = true;
    lut_dup.m_keep_full_fanout_eval = true;
    FENRO_APPLY first;
    if (!first.apply_one_driver(&lut_dup, m_oterm, m_iterm, true))
        return false;
    const FENRO_WNS_MAP after = m_tdb.get_wns_map();
    const int cost_after = FENRO_TDB_API::get_wns_cost(after);
    const int pin_after = m_tdb.get_iterm_wns_cost(m_iterm);
    // A higher cost value counts as better, and the pin decides a tie: 10 to 12 stops here, as
    // does 10 to 10 with the pin going from 3 to 4. Otherwise the registers are tried as well.
    if (cost_before < cost_after || (cost_before == cost_after && pin_before < pin_after))
        return true;
    return duplicate_feeding_registers();
}

bool FENRO_BDUP_SOLN::duplicate_feeding_registers()
{
    // The driver is read again through the pin, because the first level may have given it a
    // different LUT.
    const CDB_ATOM_OTERM* driving = m_iterm->get_source(CDB_TRAVERSE::LOCAL);
    CDB_ATOM_NODE* lut = driving != nullptr ? driving->get_my_node() : nullptr;
    if (lut == nullptr || !lut->is_lcell_comb())
        return false;
    bool result = true;
    for (CDB_ATOM_ITERM* input : lut->iterms())
    {
        const TDB_NODE* node = m_tdb.get_tdb_node_from_iterm(input);
        const int margin = node != nullptr ? sta_get_min_margin(m_wns_map, node, true) : INT_MAX;
        // The limit is inclusive: with an allowance of 5, margin 5 is handled and 6 is skipped. An
        // input without a timing node counts as INT_MAX.
        if (margin > m_allow_margin)
            continue;
        CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::LOCAL);
        if (source == nullptr)
            continue;
        if (source->get_my_node() == nullptr || !source->get_my_node()->is_ff())
            return false;
        FENRO_MDUP reg_dup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
        reg_dup.m_keep_full_fanout_eval = true;
        FENRO_APPLY second;
        result = second.apply_one_driver(&reg_dup, source, input, false);
        // A failure ends the loop only for a margin below 1. After other failures the next attempt
        // overwrites the result, so the last attempt decides; with no attempt the result is true.
        if (!result && margin < 1)
            break;
    }
    return result;
}
